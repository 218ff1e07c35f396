// Title, Artist and Album from a container's metadata, which the libraries give as UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "convert/mp3_fallback.h"

namespace zorbe {

// A metadata text's longest length kept, in bytes: a movie string travels in an action
// record of 16-bit length, and a tag may hold megabytes.
inline constexpr std::size_t kMaxSongTextLength = 1024;

// The texts as read, cut to kMaxSongTextLength; the driver makes them the movie's strings
// and the console's lines by the same rules as ID3v2 text.
SongTexts songTextsFromUtf8(const std::string& title, const std::string& artist, const std::string& album);

}  // namespace zorbe
