/*
 * Reads and writes UTF-8 one character at a time. Every reader here steps with decodeUtf8At, whose
 * length is at least 1 even on ill-formed bytes, so their loops always advance. The two functions
 * that return a new string decode with forEachCodePoint and encode again with appendUtf8, so their
 * output is well formed whatever came in. Nothing keeps state between calls.
 */
#include "text/utf8.h"

#include <cstdint>

namespace zorbe::text {
namespace {

bool inRange(std::uint8_t byte, int low, int high) { return byte >= low && byte <= high; }

}  // namespace

Utf8Step decodeUtf8At(std::string_view utf8, std::size_t at) {
  // The cast matters where char is signed: 0xE2 would otherwise come out negative and fail every
  // range test.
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
    // Lands here for a continuation byte without a lead (80 to BF), for C0 and C1, which could
    // only begin overlong forms, and for F5 to FF.
    return {kReplacementCharacter, 1, false};
  }
  int length = 1;
  // `length` counts the bytes accepted so far. E2 82 41 stops at the 41 with length 2, so the "A"
  // is read next as itself.
  for (int k = 0; k < continuations; ++k) {
    const std::size_t i = at + static_cast<std::size_t>(length);
    const int low = k == 0 ? secondLow : 0x80;
    const int high = k == 0 ? secondHigh : 0xBF;
    // The ill-formed part ends before the first byte that cannot continue the sequence.
    if (i >= utf8.size() || !inRange(byte(i), low, high)) return {kReplacementCharacter, length, false};
    // Each continuation byte brings six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    ++length;
  }
  return {codePoint, length, true};
}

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
  // A first guess, not a bound: one ill-formed byte becomes the three bytes of U+FFFD.
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&](char32_t c) { appendUtf8(out, c); });
  return out;
}

bool isWellFormedUtf8(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = decodeUtf8At(utf8, at);
    // Tests the flag, not the code point, because a U+FFFD written in the text is itself well
    // formed.
    if (!step.wellFormed) return false;
    at += static_cast<std::size_t>(step.length);
  }
  return true;
}

std::string_view cutUtf8(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit) return utf8;
  std::size_t end = 0;
  // `end` trails `at` by one step and so stays the last boundary within the limit. With 61 E2 82
  // AC 62 and limit 3, `at` goes 0, 1, 4 and `end` stops at 1.
  for (std::size_t at = 0; at <= limit;) {
    end = at;
    at += static_cast<std::size_t>(decodeUtf8At(utf8, at).length);
  }
  return utf8.substr(0, end);
}

bool isControlCharacter(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

std::string printableUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Works on code points, since the bytes 80 to 9F also occur inside ordinary characters. Tabs and
  // line breaks become blanks too.
  forEachCodePoint(utf8, [&](char32_t c) { appendUtf8(out, isControlCharacter(c) ? U' ' : c); });
  return out;
}

}  // namespace zorbe::text
