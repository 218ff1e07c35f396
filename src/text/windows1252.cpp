#include "text/windows1252.h"

#include <array>

#include "text/utf8.h"

namespace zorbe::text {
namespace {

// Windows-1252 bytes 0x80 to 0x9F (code page 1252 as Microsoft defines it); 0 marks the
// five bytes it leaves undefined. Every other byte is the Unicode character of its value.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace

char32_t windows1252Character(std::uint8_t byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  const char32_t mapped = kWindows1252High[byte - 0x80];
  return mapped != 0 ? mapped : byte;
}

std::uint8_t windows1252Byte(char32_t codePoint) {
  if (codePoint <= 0xFF) return static_cast<std::uint8_t>(codePoint);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i)
    if (kWindows1252High[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
  return 0;
}

std::string utf8FromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) appendUtf8(out, windows1252Character(static_cast<std::uint8_t>(b)));
  return out;
}

}  // namespace zorbe::text
