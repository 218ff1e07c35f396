#include "convert/tag_text.h"

#include <array>

namespace zorbe {
namespace {

// Windows-1252 bytes 0x80 to 0x9F (code page 1252 as Microsoft defines it); 0 marks the
// five bytes it leaves undefined. Every other byte is the Unicode character of its value.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// The Windows-1252 byte of a character above U+00FF, or 0 when the code page lacks it.
std::uint8_t windows1252ByteOf(char32_t codePoint) {
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i)
    if (kWindows1252High[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
  return 0;
}

bool inRange(std::uint8_t byte, int low, int high) { return byte >= low && byte <= high; }

}  // namespace

namespace tag_text_detail {

Utf8Step decodeUtf8At(std::string_view utf8, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  int continuations = 0;
  char32_t codePoint = 0;
  // The range of the second byte narrows for E0, ED, F0 and F4: no overlong forms, no
  // surrogates, nothing beyond U+10FFFF (Unicode, table 3-7).
  int secondLow = 0x80, secondHigh = 0xBF;
  if (inRange(lead, 0xC2, 0xDF)) {
    continuations = 1;
    codePoint = lead & 0x1F;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    continuations = 2;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (inRange(lead, 0xF0, 0xF4)) {
    continuations = 3;
    codePoint = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  int length = 1;
  for (int k = 0; k < continuations; ++k) {
    const std::size_t i = at + static_cast<std::size_t>(length);
    const int low = k == 0 ? secondLow : 0x80;
    const int high = k == 0 ? secondHigh : 0xBF;
    // The ill-formed part ends before the first byte that cannot continue the sequence.
    if (i >= utf8.size() || !inRange(byte(i), low, high)) return {kReplacementCharacter, length, false};
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    ++length;
  }
  return {codePoint, length, true};
}

}  // namespace tag_text_detail

void appendUtf8(std::string& out, char32_t codePoint) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = kReplacementCharacter;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string wellFormedUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&](char32_t c) { appendUtf8(out, c); });
  return out;
}

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const tag_text_detail::Utf8Step step = tag_text_detail::decodeUtf8At(text, at);
    if (!step.wellFormed) return false;
    at += static_cast<std::size_t>(step.length);
  }
  return true;
}

char32_t windows1252Character(std::uint8_t byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  const char32_t mapped = kWindows1252High[byte - 0x80];
  return mapped != 0 ? mapped : byte;
}

std::string utf8FromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) appendUtf8(out, windows1252Character(static_cast<std::uint8_t>(b)));
  return out;
}

bool isControlCharacter(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

std::string movieStringFromUtf8(std::string_view utf8, StringEncoding encoding) {
  std::string out;
  out.reserve(utf8.size());
  if (encoding == StringEncoding::Utf8) {
    forEachCodePoint(utf8, [&](char32_t c) { appendUtf8(out, c == 0 ? U' ' : c); });
    return out;
  }
  forEachCodePoint(utf8, [&](char32_t c) {
    if (isControlCharacter(c)) {
      out += ' ';
    } else if (c <= 0xFF) {
      out += static_cast<char>(c);
    } else {
      const std::uint8_t b = windows1252ByteOf(c);
      out += b != 0 ? static_cast<char>(b) : '?';
    }
  });
  return out;
}

std::string printableUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&](char32_t c) { appendUtf8(out, isControlCharacter(c) ? U' ' : c); });
  return out;
}

}  // namespace zorbe
