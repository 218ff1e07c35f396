/*
 * Converts UTF-8 text code point by code point into the movie's encoding, so a character of
 * several bytes yields a single replacement.
 */
#include "convert/tag_text.h"

#include "text/utf8.h"
#include "text/windows1252.h"

namespace zorbe {

std::string movieStringFromUtf8(std::string_view utf8, StringEncoding encoding) {
  std::string out;
  out.reserve(utf8.size());
  if (encoding == StringEncoding::Utf8) {
    text::forEachCodePoint(utf8, [&](char32_t c) { text::appendUtf8(out, c == 0 ? U' ' : c); });
    return out;
  }
  text::forEachCodePoint(utf8, [&](char32_t c) {
    const std::uint8_t b = text::isControlCharacter(c) ? ' ' : text::windows1252Byte(c);
    // A zero from windows1252Byte means no equivalent, hence the '?'.
    out += b != 0 ? static_cast<char>(b) : '?';
  });
  return out;
}

}  // namespace zorbe
