#include "convert/file_tags.h"

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <optional>
#include <vector>

#include "convert/id3v1.h"
#include "convert/id3v2.h"
#include "convert/trailing_tags.h"

namespace zorbe {
namespace {

// Reads the ID3v1 tag from the last 128 bytes (a shorter file is probed at its start),
// then goes back to the start of the file, tag or no tag.
bool readId3v1FromStream(std::FILE* stream, Id3v1Tag& tag) {
  std::array<std::uint8_t, kId3v1Length> probe{};
  if (std::fseek(stream, -kId3v1Length, SEEK_END) != 0) std::fseek(stream, 0, SEEK_SET);
  const std::size_t got = std::fread(probe.data(), 1, probe.size(), stream);
  std::clearerr(stream);
  std::fseek(stream, 0, SEEK_SET);
  return readId3v1Tag(probe.data(), static_cast<std::int64_t>(got), tag);
}

// Bytes asked of the stream per read of an ID3v2 tag; memory grows only with what arrives.
constexpr std::size_t kTagReadSize = 65536;

// The ID3v2 tag at the start of the file, as far as the file holds it, then back to the
// start. A file with no tag gives no bytes; so does one whose tag cannot be held in memory.
std::vector<std::uint8_t> readId3v2Bytes(std::FILE* stream) {
  std::vector<std::uint8_t> tag(kId3v2HeaderLength);
  std::fseek(stream, 0, SEEK_SET);
  const std::size_t got = std::fread(tag.data(), 1, tag.size(), stream);
  const std::optional<Id3v2Header> header = parseId3v2Header(tag.data(), static_cast<std::int64_t>(got));
  if (header) {
    const std::size_t wanted = static_cast<std::size_t>(kId3v2HeaderLength + header->size);
    try {
      while (tag.size() < wanted) {
        const std::size_t before = tag.size();
        tag.resize(std::min(wanted, before + kTagReadSize));
        const std::size_t more = std::fread(tag.data() + before, 1, tag.size() - before, stream);
        tag.resize(before + more);
        if (more == 0) break;
      }
    } catch (const std::bad_alloc&) {
      tag.clear();
    }
  } else {
    tag.clear();
  }
  std::clearerr(stream);
  std::fseek(stream, 0, SEEK_SET);
  return tag;
}

Id3v2Texts readId3v2FromStream(std::FILE* stream) {
  const std::vector<std::uint8_t> tag = readId3v2Bytes(stream);
  return tag.empty() ? Id3v2Texts{} : readId3v2Texts(tag.data(), static_cast<std::int64_t>(tag.size()));
}

}  // namespace

SongTexts readSongTexts(std::FILE* stream, TagPreference preference) {
  Id3v1Tag id3v1{};
  const bool hasId3v1 = readId3v1FromStream(stream, id3v1);
  std::optional<Id3v2Texts> id3v2;
  if (needsId3v2(preference, hasId3v1)) id3v2 = readId3v2FromStream(stream);
  return chooseSongTexts(preference, hasId3v1 ? &id3v1 : nullptr, id3v2 ? &*id3v2 : nullptr);
}

std::optional<CoverPicture> readCover(std::FILE* stream, std::size_t maxBytes) {
  const std::vector<std::uint8_t> tag = readId3v2Bytes(stream);
  if (tag.empty()) return std::nullopt;
  return readId3v2Cover(tag.data(), static_cast<std::int64_t>(tag.size()), maxBytes);
}

std::int64_t audioEndOf(std::FILE* stream, std::int64_t fileLength) {
  const ReadAt readAt = [stream](std::int64_t offset, std::uint8_t* into, std::size_t count) -> std::size_t {
    if (offset > LONG_MAX || std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(into, 1, count, stream);
  };
  const std::int64_t end = fileLength > 0 ? audioEndBeforeTrailingTags(fileLength, readAt) : INT64_MAX;
  std::clearerr(stream);
  std::fseek(stream, 0, SEEK_SET);
  return end;
}

}  // namespace zorbe
