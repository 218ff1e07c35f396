// Windows-1252, the code page of ID3v1 fields, ID3v2 text of encoding 0 and the strings
// of a version 5 movie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorbe::text {

// The character that Windows-1252 gives a byte. The five bytes it leaves undefined read as
// the C1 control characters of the same value, as web browsers read them.
char32_t windows1252Character(std::uint8_t byte);
// The byte of a character, or 0 when the code page lacks it (or it is NUL).
std::uint8_t windows1252Byte(char32_t codePoint);
// Bytes read as Windows-1252, as UTF-8.
std::string utf8FromWindows1252(std::string_view bytes);

}  // namespace zorbe::text
