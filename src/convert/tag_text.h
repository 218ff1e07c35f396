// Text of song tags on its way into a movie: Unicode in, the bytes of the movie's strings
// out. Independent of any tag format, so that every source of song texts follows the
// same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "swf/movie_tags.h"

namespace zorbe {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kByteOrderMark = 0xFEFF;

// Appends the UTF-8 form of a code point; surrogates and values beyond U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// Calls visit(codePoint) for each character of `utf8` in order; every ill-formed sequence
// (its longest well-formed start, or one byte) is visited as one U+FFFD.
template <typename Visit>
void forEachCodePoint(std::string_view utf8, Visit&& visit);

// UTF-8 text as well formed: every ill-formed sequence replaced by one U+FFFD.
std::string wellFormedUtf8(std::string_view utf8);
bool isWellFormedUtf8(std::string_view text);

// The character that Windows-1252 gives a byte. The five bytes it leaves undefined read as
// the C1 control characters of the same value, as web browsers read them.
char32_t windows1252Character(std::uint8_t byte);
// Bytes read as Windows-1252 (ID3v1 fields, ID3v2 text of encoding 0), as UTF-8.
std::string utf8FromWindows1252(std::string_view bytes);

// C0 and C1 control characters and DEL: a movie or console shows them as a blank.
bool isControlCharacter(char32_t codePoint);

// Unicode text (UTF-8) as a movie string in `encoding`. Windows-1252: each character it
// lacks becomes one '?', each control character a blank. UTF-8: as it is, ill-formed
// sequences as U+FFFD, NUL (which would end the string) as a blank.
std::string movieStringFromUtf8(std::string_view utf8, StringEncoding encoding);

// Unicode text (UTF-8) for a console or log: control characters, which could steer a
// terminal, become blanks; the result is well-formed UTF-8.
std::string printableUtf8(std::string_view utf8);

// ---- template definitions -------------------------------------------------------------

namespace tag_text_detail {
// Length of the well-formed sequence starting at `at`, with its code point; 0 when the
// bytes there form none, `length` then telling how many bytes the ill-formed part takes.
struct Utf8Step {
  char32_t codePoint;
  int length;
  bool wellFormed;
};
Utf8Step decodeUtf8At(std::string_view utf8, std::size_t at);
}  // namespace tag_text_detail

template <typename Visit>
void forEachCodePoint(std::string_view utf8, Visit&& visit) {
  for (std::size_t at = 0; at < utf8.size();) {
    const tag_text_detail::Utf8Step step = tag_text_detail::decodeUtf8At(utf8, at);
    visit(step.wellFormed ? step.codePoint : kReplacementCharacter);
    at += static_cast<std::size_t>(step.length);
  }
}

}  // namespace zorbe
