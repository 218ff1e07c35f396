// UTF-8 as the program reads and writes it, wherever text comes from (tags, container
// metadata, the command line) and goes to (movie strings, the player, the console).
// Ill-formed input is read as the Unicode standard's "maximal subpart" practice says:
// each longest start of a well-formed sequence, or else one byte, is one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbe::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kByteOrderMark = 0xFEFF;

struct Utf8Step {
  char32_t codePoint;  // kReplacementCharacter when not well formed
  int length;          // bytes taken, at least 1
  bool wellFormed;
};
// The character that starts at `at` (< utf8.size()), or the ill-formed part there.
Utf8Step decodeUtf8At(std::string_view utf8, std::size_t at);

// Calls visit(codePoint) for each character of `utf8` in order, each ill-formed part as
// one U+FFFD.
template <typename Visit>
void forEachCodePoint(std::string_view utf8, Visit&& visit) {
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = decodeUtf8At(utf8, at);
    visit(step.codePoint);
    at += static_cast<std::size_t>(step.length);
  }
}

// Appends the UTF-8 form of a code point; surrogates and values beyond U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// The text with every ill-formed part replaced by U+FFFD.
std::string wellFormedUtf8(std::string_view utf8);
bool isWellFormedUtf8(std::string_view utf8);

// The longest start of `utf8` of at most `limit` bytes that ends where a character (or an
// ill-formed part) ends: half a character would show as a replacement character, or
// swallow the next one.
std::string_view cutUtf8(std::string_view utf8, std::size_t limit);

// C0 and C1 control characters and DEL, which could steer a terminal and show as nothing
// useful in a movie.
bool isControlCharacter(char32_t codePoint);
// The text well formed, each control character a blank.
std::string printableUtf8(std::string_view utf8);

}  // namespace zorbe::text
