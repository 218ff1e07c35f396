// Cuts MP3 files into seed inputs: whole files and runs of frames for the conversion
// target, frame records for the analyze_frame target, and the file's last frames under
// each kind of tag that ends files (ID3v1, APEv2 with and without header, Lyrics3 v1 and
// v2, ID3v2.4 with a footer, and chains of them), assembled as their formats lay them out.
//   make_fuzz_seeds CONVERT_DIR ANALYZE_DIR file.mp3...
// The frame parser here is deliberately separate from the program's own, so seeds do
// not depend on the code under test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_records.h"
#include "mpeg/frame_header.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxSeedBytes = 16384;  // the conversion target's -max_len
constexpr std::size_t kFramesPerRecordSeed = 12;

struct Frame {
  std::size_t offset;
  std::size_t length;  // header included
};

// Frame length in bytes for a Layer I-III header, 0 for free format or no header.
std::size_t frameLength(const std::uint8_t* p) {
  const std::optional<zorbe::mpeg::FrameHeader> header = zorbe::mpeg::decodeFrameHeader(zorbe::mpeg::readBigEndian32(p));
  return header ? static_cast<std::size_t>(header->frameLength()) : 0;
}

// Frames found by walking from one header to the next; a free-format frame ends at the
// next header with the same first three bytes (padding aside).
std::vector<Frame> findFrames(const Bytes& file) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  while (at + 4 <= file.size()) {
    const std::uint8_t* p = &file[at];
    bool sync = p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && ((p[1] >> 1) & 3) != 0;
    if (!sync) { ++at; continue; }
    std::size_t length = frameLength(p);
    if (length == 0 && (p[2] >> 4) == 0) {
      for (std::size_t next = at + 4; next + 3 <= file.size(); ++next)
        if (file[next] == p[0] && file[next + 1] == p[1] && (file[next + 2] & 0xFD) == (p[2] & 0xFD)) {
          length = next - at;
          break;
        }
    }
    if (length < 4) { ++at; continue; }
    length = std::min(length, file.size() - at);
    frames.push_back({at, length});
    at += length;
  }
  return frames;
}

void writeSeed(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(std::min(size, kMaxSeedBytes)));
}

Bytes frameRun(const Bytes& file, const std::vector<Frame>& frames, std::size_t first, std::size_t count) {
  std::size_t begin = frames[first].offset;
  const Frame& last = frames[first + count - 1];
  return Bytes(file.begin() + static_cast<long>(begin), file.begin() + static_cast<long>(last.offset + last.length));
}

Bytes frameRecords(const Bytes& file, const std::vector<Frame>& frames, std::size_t first, std::size_t count) {
  Bytes out;
  for (std::size_t i = first; i < first + count; ++i) {
    const std::uint8_t* p = &file[frames[i].offset];
    int bodyLength = static_cast<int>(frames[i].length) - 4;
    out.insert(out.end(), p, p + 4);
    out.push_back(static_cast<std::uint8_t>(bodyLength >> 8));
    out.push_back(static_cast<std::uint8_t>(bodyLength));
    out.insert(out.end(), p + 4, p + frames[i].length);
  }
  return out;
}

void append(Bytes& to, std::string_view text) { to.insert(to.end(), text.begin(), text.end()); }

void appendLe32(Bytes& to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendSynchsafe(Bytes& to, std::uint32_t value) {
  for (int shift = 21; shift >= 0; shift -= 7) to.push_back(static_cast<std::uint8_t>(value >> shift & 0x7F));
}

// Title, artist, album, year, comment and genre in 128 bytes.
Bytes id3v1Tag() {
  Bytes tag;
  append(tag, "TAG");
  for (std::string_view field : {"End Title", "End Artist", "End Album"}) {
    append(tag, field);
    tag.resize(tag.size() + 30 - field.size());
  }
  append(tag, "2026");
  append(tag, "comment");
  tag.resize(tag.size() + 23);
  tag.push_back(12);
  return tag;
}

// APEv2: items of value size, flags, key, NUL and value, then a footer (and before them a
// header when `withHeader`) whose size counts the items and the footer.
Bytes apeTag(bool withHeader) {
  Bytes items;
  std::uint32_t count = 0;
  for (auto [key, value] : {std::pair<std::string_view, std::string_view>{"Title", "Ape Title"},
                            {"Artist", "Ape Artist"}, {"Album", "Ape Album \xC3\xA9"}}) {
    appendLe32(items, static_cast<std::uint32_t>(value.size()));
    appendLe32(items, 0);
    append(items, key);
    items.push_back(0);
    append(items, value);
    ++count;
  }
  const auto size = static_cast<std::uint32_t>(items.size() + 32);
  const auto headerOrFooter = [&](std::uint32_t flags) {
    Bytes part;
    append(part, "APETAGEX");
    appendLe32(part, 2000);
    appendLe32(part, size);
    appendLe32(part, count);
    appendLe32(part, flags);
    part.resize(part.size() + 8);
    return part;
  };
  const std::uint32_t hasHeader = withHeader ? 0x80000000u : 0;
  Bytes tag = withHeader ? headerOrFooter(hasHeader | 0x20000000u) : Bytes();
  tag.insert(tag.end(), items.begin(), items.end());
  const Bytes footer = headerOrFooter(hasHeader);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

// Lyrics3 version 1: the text between its markers; an ID3v1 tag must follow it.
Bytes lyrics3v1Tag() {
  Bytes tag;
  append(tag, "LYRICSBEGIN[00:01]la la\r\n[00:02]la\r\nLYRICSEND");
  return tag;
}

// Lyrics3 version 2: fields of a three-letter ID and five digits of length, then six digits
// giving the size from LYRICSBEGIN up to them, then LYRICS200.
Bytes lyrics3v2Tag() {
  std::string body = "LYRICSBEGIN";
  for (auto [id, value] : {std::pair<std::string_view, std::string_view>{"IND", "10"},
                           {"ETT", "Lyrics Title"}, {"EAR", "Lyrics Artist"}, {"LYR", "[00:01]la la"}}) {
    char length[6];
    std::snprintf(length, sizeof length, "%05zu", value.size());
    body += std::string(id) + length + std::string(value);
  }
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", body.size());
  Bytes tag;
  append(tag, body + size + "LYRICS200");
  return tag;
}

// ID3v2.4 with a footer, as appended to the end of a file: header, a title frame, footer.
Bytes id3v24WithFooter() {
  Bytes frames;
  append(frames, "TIT2");
  const std::string_view title = "\x03Footer Title";
  appendSynchsafe(frames, static_cast<std::uint32_t>(title.size()));
  frames.push_back(0);
  frames.push_back(0);
  append(frames, title);
  Bytes tag;
  for (std::string_view marker : {"ID3", "3DI"}) {
    append(tag, marker);
    tag.push_back(4);
    tag.push_back(0);
    tag.push_back(0x10);  // footer present
    appendSynchsafe(tag, static_cast<std::uint32_t>(frames.size()));
    if (marker == "ID3") tag.insert(tag.end(), frames.begin(), frames.end());
  }
  return tag;
}

// The file's last frames (as many as fit beside the tags) followed by each chain of tags.
void writeEndTagSeeds(const Bytes& file, const std::vector<Frame>& frames, const std::string& base,
                      const fs::path& convertDir) {
  const std::vector<std::pair<std::string, std::vector<Bytes>>> chains = {
      {"id3v1", {id3v1Tag()}},
      {"ape", {apeTag(true)}},
      {"ape-footer-only-id3v1", {apeTag(false), id3v1Tag()}},
      {"lyrics3v1-id3v1", {lyrics3v1Tag(), id3v1Tag()}},
      {"lyrics3v2-id3v1", {lyrics3v2Tag(), id3v1Tag()}},
      {"id3v24-footer", {id3v24WithFooter()}},
      {"id3v24-footer-ape-lyrics3v2-id3v1", {id3v24WithFooter(), apeTag(true), lyrics3v2Tag(), id3v1Tag()}},
  };
  std::size_t first = frames.size();
  while (first > 0 && file.size() - frames[first - 1].offset < kMaxSeedBytes / 2) --first;
  if (first == frames.size()) return;
  for (const auto& [name, tags] : chains) {
    Bytes seed(file.begin() + static_cast<long>(frames[first].offset),
               file.begin() + static_cast<long>(frames.back().offset + frames.back().length));
    for (const Bytes& tag : tags) seed.insert(seed.end(), tag.begin(), tag.end());
    writeSeed(convertDir / (base + "-end-" + name), seed.data(), seed.size());
  }
}

void makeSeeds(const fs::path& mp3, const fs::path& convertDir, const fs::path& analyzeDir) {
  std::ifstream in(mp3, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string base = mp3.stem().string();
  writeSeed(convertDir / (base + "-whole"), file.data(), file.size());
  if (file.size() > kMaxSeedBytes)  // the end too, where tags and cut frames live
    writeSeed(convertDir / (base + "-tail"), file.data() + file.size() - kMaxSeedBytes, kMaxSeedBytes);
  std::vector<Frame> frames = findFrames(file);
  if (frames.empty()) return;
  writeEndTagSeeds(file, frames, base, convertDir);
  // Single frames and short runs from the start, the middle and the end.
  std::size_t starts[] = {0, frames.size() / 2, frames.size() - 1};
  for (std::size_t start : starts) {
    for (std::size_t count : {std::size_t{1}, std::size_t{3}}) {
      if (start + count > frames.size()) continue;
      Bytes run = frameRun(file, frames, start, count);
      std::string tag = base + "-f" + std::to_string(start) + "x" + std::to_string(count);
      writeSeed(convertDir / tag, run.data(), run.size());
    }
  }
  for (std::size_t start = 0; start < frames.size(); start += frames.size() / 3 + 1) {
    std::size_t count = std::min(kFramesPerRecordSeed, frames.size() - start);
    Bytes records = frameRecords(file, frames, start, count);
    writeSeed(analyzeDir / (base + "-r" + std::to_string(start)), records.data(), records.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_fuzz_seeds CONVERT_DIR ANALYZE_DIR file.mp3...\n");
    return 2;
  }
  fs::create_directories(argv[1]);
  fs::create_directories(argv[2]);
  for (int i = 3; i < argc; ++i) makeSeeds(argv[i], argv[1], argv[2]);
  return 0;
}
