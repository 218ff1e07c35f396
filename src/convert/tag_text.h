// Text of song tags on its way into a movie: Unicode in, the bytes of the movie's strings
// out. Independent of any tag format, so that every source of song texts follows the
// same rules.
#pragma once

#include <string>
#include <string_view>

#include "swf/movie_tags.h"

namespace zorbe {

// Unicode text (UTF-8) as a movie string in `encoding`. Windows-1252: each character it
// lacks becomes one '?', each control character a blank. UTF-8: as it is, ill-formed
// sequences as U+FFFD, NUL (which would end the string) as a blank.
std::string movieStringFromUtf8(std::string_view utf8, StringEncoding encoding);

}  // namespace zorbe
