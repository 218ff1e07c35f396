// Which tag names the song, and its texts as chosen: what the driver and a maker of an MP3
// stream (the transcoder) share, with no movie format in it. How the texts become the
// movie's strings and the console's lines is song_text_forms.h.
#pragma once

#include <string>

#include "convert/id3v1.h"
#include "convert/id3v2.h"

namespace zorbe {

// The -id3v2 setting.
enum class TagPreference {
  Id3v1Only,               // 0: as the program always did
  Id3v2WhenNoId3v1,        // 1: a file with an ID3v1 tag is handled as always
  Id3v2FirstFieldByField,  // 2: each field from ID3v2 where it is non-empty, else from ID3v1
};

// 0 and 2 as above; any other value is the default, 1.
TagPreference tagPreferenceFrom(int setting);
// Whether the ID3v2 tag has to be read at all.
bool needsId3v2(TagPreference preference, bool hasId3v1);

// One text of the song. ID3v1 bytes have no stated character set and go into a
// Windows-1252 movie unchanged; everything else is Unicode, held as UTF-8.
struct SongText {
  std::string text;
  bool fromId3v1 = false;
};

struct SongTexts {
  SongText title;
  SongText artist;
  SongText album;
  bool fromTag = false;  // a tag that names the song supplied them: the console shows them
};

// ID3v1 fields (`id3v1` null when the file has no such tag) and ID3v2 texts (null when
// not read, or no tag) combined as `preference` says. An ID3v2 tag counts only when it
// names at least one of the three; texts from an ID3v1 tag whose three fields hold nothing
// but blanks are the movie's (empty) texts, but not `fromTag`.
SongTexts chooseSongTexts(TagPreference preference, const Id3v1Tag* id3v1, const Id3v2Texts* id3v2);

}  // namespace zorbe
