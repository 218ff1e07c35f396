// ID3v1 tag: the 128 bytes at the end of many MP3 files that name the song.
#pragma once

#include <cstdint>

namespace zorbe {

inline constexpr std::int64_t kId3v1Length = 128;

// Each text is the field's bytes as the file has them, ended by a zero byte that the
// reader never writes (the record is zeroed first): a field without NUL keeps all its bytes.
struct Id3v1Tag {
  char title[31];
  char artist[31];
  char album[31];
  char year[5];
  char comment[31];
  std::uint8_t genre;
};

// Zeroes `tag`, then reads it when the 128 bytes before the end of `file` start with "TAG".
// A file shorter than that is probed at its start. Returns whether a tag was found.
bool readId3v1Tag(const std::uint8_t* file, std::int64_t size, Id3v1Tag& tag);

}  // namespace zorbe
