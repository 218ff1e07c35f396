// The tags at both ends of an MP3 file: the song's texts from its ID3v1 and ID3v2 tags,
// and where its audio ends before the tags that close it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "convert/id3v2.h"
#include "convert/song_texts.h"

namespace zorbe {

// Reads the tags `preference` asks for and chooses the song's texts; then the stream
// stands at the start of the file.
SongTexts readSongTexts(std::FILE* stream, TagPreference preference);

// The front cover of the file's ID3v2 tag (see readId3v2Cover), at most `maxBytes`; then
// the stream stands at the start of the file.
std::optional<CoverPicture> readCover(std::FILE* stream, std::size_t maxBytes);

// Where the audio of a file of `fileLength` bytes (0: not known) ends, before its
// trailing tags (INT64_MAX when the length is not known); then the stream stands at the
// start of the file.
std::int64_t audioEndOf(std::FILE* stream, std::int64_t fileLength);

}  // namespace zorbe
