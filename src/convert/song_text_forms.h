// The song's texts in the forms they take: the movie's strings in its string encoding, and
// the console's lines.
#pragma once

#include <string>
#include <string_view>

#include "convert/song_texts.h"
#include "swf/action_tags.h"
#include "swf/movie_tags.h"

namespace zorbe {

// The bytes a movie string of `encoding` holds for the text.
std::string movieString(const SongText& text, StringEncoding encoding);
MetadataTexts movieTexts(const SongTexts& texts, StringEncoding encoding);

// How texts are written to the console: Unicode text (UTF-8) through `fromUtf8` (null: as
// it is: POSIX), and ID3v1 bytes, which name no character set, either as they are or, for
// a console that reads UTF-8, as the Windows-1252 text they nearly always hold.
struct ConsoleTextEncoder {
  std::string (*fromUtf8)(std::string_view utf8) = nullptr;
  bool id3v1AsWindows1252 = false;
};

// The console form of a text: ID3v1 bytes of a Windows-1252 movie unchanged, unless the
// console reads them as Windows-1252 text; otherwise the text the movie shows; control
// characters of Unicode text as blanks.
std::string consoleString(const SongText& text, StringEncoding encoding, ConsoleTextEncoder encoder);

}  // namespace zorbe
