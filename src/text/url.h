// Names as URL paths: how the player's pages refer to songs, covers and fonts.
#pragma once

#include <string>
#include <string_view>

namespace zorbe::text {

// `path` as a URL path: bytes other than ASCII letters, digits, "-._~" and "/" percent-encoded.
std::string urlPath(std::string_view path);

}  // namespace zorbe::text
