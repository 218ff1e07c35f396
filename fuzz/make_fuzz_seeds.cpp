// Cuts MP3 files into seed inputs: whole files and runs of frames for the conversion
// target, frame records for the analyze_frame target.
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

void makeSeeds(const fs::path& mp3, const fs::path& convertDir, const fs::path& analyzeDir) {
  std::ifstream in(mp3, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string base = mp3.stem().string();
  writeSeed(convertDir / (base + "-whole"), file.data(), file.size());
  if (file.size() > kMaxSeedBytes)  // the end too, where tags and cut frames live
    writeSeed(convertDir / (base + "-tail"), file.data() + file.size() - kMaxSeedBytes, kMaxSeedBytes);
  std::vector<Frame> frames = findFrames(file);
  if (frames.empty()) return;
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
