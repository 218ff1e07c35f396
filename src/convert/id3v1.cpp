#include "convert/id3v1.h"

#include <algorithm>
#include <cstring>

namespace zorbe {
namespace {

// Copies up to `length` bytes of the next field and moves past it.
void takeField(const std::uint8_t*& source, std::int64_t& available, void* field, std::int64_t length) {
  const std::int64_t taken = std::clamp<std::int64_t>(available, 0, length);
  if (taken > 0) std::memcpy(field, source, static_cast<std::size_t>(taken));
  source += taken;
  available -= taken;
}

// Fills the fields from the bytes that follow the "TAG" marker; bytes past `available`
// stay as they are (zero in a zeroed record).
void readId3v1Fields(const std::uint8_t* fields, std::int64_t available, Id3v1Tag& tag) {
  takeField(fields, available, tag.title, 30);
  takeField(fields, available, tag.artist, 30);
  takeField(fields, available, tag.album, 30);
  takeField(fields, available, tag.year, 4);
  takeField(fields, available, tag.comment, 30);
  takeField(fields, available, &tag.genre, 1);
}

}  // namespace

bool readId3v1Tag(const std::uint8_t* file, std::int64_t size, Id3v1Tag& tag) {
  tag = Id3v1Tag{};
  // A short file cannot be probed 128 bytes before its end, so the probe reads its start.
  const std::int64_t probe = size >= kId3v1Length ? size - kId3v1Length : 0;
  if (size - probe < 3 || std::memcmp(file + probe, "TAG", 3) != 0) return false;
  readId3v1Fields(file + probe + 3, size - probe - 3, tag);
  return true;
}

}  // namespace zorbe
