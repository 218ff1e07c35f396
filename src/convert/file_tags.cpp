#include "convert/file_tags.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "convert/id3v1.h"
#include "convert/id3v2.h"
#include "convert/trailing_tags.h"

namespace zorbe {
namespace {

void backToStart(std::FILE* stream) {
  std::clearerr(stream);
  std::fseek(stream, 0, SEEK_SET);
}

// Reads the ID3v1 tag from the last 128 bytes (a shorter file is probed at its start),
// then goes back to the start of the file, tag or no tag.
bool readId3v1FromStream(std::FILE* stream, Id3v1Tag& tag) {
  std::array<std::uint8_t, kId3v1Length> probe{};
  if (std::fseek(stream, -kId3v1Length, SEEK_END) != 0) std::fseek(stream, 0, SEEK_SET);
  const std::size_t got = std::fread(probe.data(), 1, probe.size(), stream);
  backToStart(stream);
  return readId3v1Tag(probe.data(), static_cast<std::int64_t>(got), tag);
}

// Reads the texts from the ID3v2 tag at the start of the file, then goes back to the start.
Id3v2Texts readId3v2FromStream(std::FILE* stream) {
  FileTagSource source(stream);
  const Id3v2Texts texts = readId3v2Texts(source);
  backToStart(stream);
  return texts;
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
  FileTagSource source(stream);
  std::optional<CoverPicture> cover = readId3v2Cover(source, maxBytes);
  backToStart(stream);
  return cover;
}

std::int64_t audioEndOf(std::FILE* stream, std::int64_t fileLength) {
  const ReadAt readAt = [stream](std::int64_t offset, std::uint8_t* into, std::size_t count) -> std::size_t {
    if (offset > LONG_MAX || std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(into, 1, count, stream);
  };
  const std::int64_t end = fileLength > 0 ? audioEndBeforeTrailingTags(fileLength, readAt) : INT64_MAX;
  backToStart(stream);
  return end;
}

}  // namespace zorbe
