#include "convert/tag_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zorbe {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TagText, IllFormedUtf8BecomesOneReplacementPerMaximalPart) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"ASCII and two-, three-, four-byte forms", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
      {"lone continuation byte", "a\x80z", "a" + kFffd + "z"},
      {"truncated three-byte form is one character", "a\xE2\x82z", "a" + kFffd + "z"},
      {"truncated at the end", "a\xF0\x9F\x8E", "a" + kFffd},
      {"overlong two-byte form: two parts", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte form", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"UTF-8 encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"bytes no form starts with", "\xFE\xFF", kFffd + kFffd},
      {"Latin-1 bytes are no UTF-8", "Caf\xE9!", "Caf" + kFffd + "!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wellFormedUtf8(c.in), c.out) << c.what;
    EXPECT_EQ(isWellFormedUtf8(c.in), c.in == c.out) << c.what;
  }
}

TEST(TagText, Windows1252ReadsEveryByte) {
  EXPECT_EQ(utf8FromWindows1252("A\x80\x9F\xA0\xE9\xFF"), "A\xE2\x82\xAC\xC5\xB8\xC2\xA0\xC3\xA9\xC3\xBF");
  // The five undefined bytes read as the C1 controls of their value.
  for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) EXPECT_EQ(windows1252Character(static_cast<std::uint8_t>(b)), b);
  EXPECT_EQ(windows1252Character(0x8C), U'\u0152');
  EXPECT_EQ(windows1252Character(0x99), U'\u2122');
}

TEST(TagText, MovieStringsInWindows1252) {
  struct Case {
    const char* what;
    std::string utf8, movie;
  };
  const Case cases[] = {
      {"ASCII unchanged", "Plain Title", "Plain Title"},
      {"Latin-1 accents", "Caf\xC3\xA9 \xC3\x84\xC3\xB6\xC3\xBF", "Caf\xE9 \xC4\xF6\xFF"},
      {"the euro sign and the other 0x80-0x9F characters", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\x92",
       "\x80 \x93q\x94 \x8C"},
      {"one '?' per Japanese character", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "???"},
      {"one '?' per character beyond the BMP", "\xF0\x9F\x8E\xB5!", "?!"},
      {"control characters become blanks", "a\tb\nc\x7F" "d\xC2\x85" "e", "a b c d e"},
      {"ill-formed UTF-8 is one '?' per part", "x\xE2\x82y\xFF", "x?y?"},
  };
  for (const Case& c : cases) EXPECT_EQ(movieStringFromUtf8(c.utf8, StringEncoding::Windows1252), c.movie) << c.what;
}

TEST(TagText, MovieStringsInUtf8AreTheTextWellFormed) {
  EXPECT_EQ(movieStringFromUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC\tx", StringEncoding::Utf8),
            "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC\tx");
  EXPECT_EQ(movieStringFromUtf8("a\xC3", StringEncoding::Utf8), "a" + kFffd);
  // A NUL would end the movie's string.
  EXPECT_EQ(movieStringFromUtf8(std::string("a\0b", 3), StringEncoding::Utf8), "a b");
}

TEST(TagText, PrintableTextHasNoControlCharacters) {
  EXPECT_EQ(printableUtf8("\x1B[31mred\xC2\x9B" "2J"), " [31mred 2J");
  EXPECT_EQ(printableUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
}

TEST(TagText, AppendUtf8RefusesWhatIsNoCharacter) {
  std::string out;
  for (char32_t c : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xD800}, char32_t{0xFFFF}, char32_t{0x10FFFF},
                     char32_t{0x110000}})
    appendUtf8(out, c);
  EXPECT_EQ(out, "A\xDF\xBF" + kFffd + "\xEF\xBF\xBF\xF4\x8F\xBF\xBF" + kFffd);
}

}  // namespace
}  // namespace zorbe
