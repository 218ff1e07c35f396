/*
 * Fixes what the UTF-8 helpers make of good and broken input, and how Windows-1252 bytes map to
 * characters and back. Most tests run a table of literal byte strings through the functions under
 * test. The repairing functions replace ill-formed parts, while the cutting one keeps them as they
 * are and only avoids splitting them.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/windows1252.h"

namespace zorbe::text {
namespace {

// The replacement character U+FFFD in its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

// One answer per input, whoever asks: the tag readers, the movie strings, the player's
// titles, the transcoder's metadata and the console.
struct Utf8Case {
  const char* what;
  std::string in;
  std::string wellFormed;  // ill-formed parts as U+FFFD
  std::string printable;   // and control characters as blanks
};

TEST(Utf8, EveryIllFormedPartIsOneReplacementAndEveryControlABlank) {
  // A part is the longest start of a possible form: E2 82 is one part, but 80 cannot follow E0, so
  // E0 80 AF makes three. Some literals are split because a hex escape swallows every hex digit
  // after it, as in "\x82" before "b". The strings with a NUL inside need their size of 9, or they
  // would end at it.
  const Utf8Case cases[] = {
      {"ASCII and two-, three-, four-byte forms", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
       "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
      {"lone continuation byte", "a\x80z", "a" + kFffd + "z", "a" + kFffd + "z"},
      {"truncated three-byte form is one part", "a\xE2\x82" "b", "a" + kFffd + "b", "a" + kFffd + "b"},
      {"truncated at the end", "a\xF0\x9F\x8E", "a" + kFffd, "a" + kFffd},
      {"overlong two-byte form: two parts", "\xC0\xAF", kFffd + kFffd, kFffd + kFffd},
      {"overlong three-byte form", "\xE0\x80\xAF", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},
      {"UTF-8 encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd},
      {"bytes no form starts with", "\xFE\xFF", kFffd + kFffd, kFffd + kFffd},
      {"Latin-1 bytes are no UTF-8", "Caf\xE9!", "Caf" + kFffd + "!", "Caf" + kFffd + "!"},
      {"C0 controls, DEL and NUL", std::string("a\tb\nc\x7F" "d\0e", 9), std::string("a\tb\nc\x7F" "d\0e", 9),
       "a b c d e"},
      {"C1 controls (U+0085, U+009B)", "d\xC2\x85" "e\xC2\x9B" "2J", "d\xC2\x85" "e\xC2\x9B" "2J", "d e 2J"},
      {"a terminal escape", "\x1B[31mred", "\x1B[31mred", " [31mred"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wellFormedUtf8(c.in), c.wellFormed);
    // Text counts as well formed exactly when repairing it changes nothing.
    EXPECT_EQ(isWellFormedUtf8(c.in), c.in == c.wellFormed);
    EXPECT_EQ(printableUtf8(c.in), c.printable);
  }
}

TEST(Utf8, CutsOnlyWhereACharacterOrAnIllFormedPartEnds) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  // The limit counts bytes, and the cut moves back to the last boundary at or before it: 5 of the
  // six bytes in three two-byte characters leaves 4. In the a, E2 82, b, c rows the broken part
  // covers offsets 1 and 2, so a limit of 3 keeps it and a limit of 2 drops all of it.
  const std::vector<Case> cases = {
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9"},
      {"a\xE2\x82\xAC", 3, "a"},
      {"a\xF0\x9F\x8E\xB5z", 4, "a"},
      {"a\xF0\x9F\x8E\xB5z", 5, "a\xF0\x9F\x8E\xB5"},
      {"a\xE2\x82" "bc", 3, "a\xE2\x82"},  // the ill-formed part ends at 3
      {"a\xE2\x82" "bc", 2, "a"},
      {"\x80\x80\x80", 2, "\x80\x80"},
      {"\xC3\xA9", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cutUtf8(c.in, c.limit), c.out) << testing::PrintToString(c.in) << c.limit;
}

TEST(Utf8, AppendRefusesWhatIsNoCharacter) {
  std::string out;
  // 0xD800 is a surrogate and 0x110000 lies past the last code point, so both become U+FFFD.
  // 0xFFFF is encoded as it stands.
  for (char32_t c : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xD800}, char32_t{0xFFFF}, char32_t{0x10FFFF},
                     char32_t{0x110000}})
    appendUtf8(out, c);
  EXPECT_EQ(out, "A\xDF\xBF" + kFffd + "\xEF\xBF\xBF\xF4\x8F\xBF\xBF" + kFffd);
}

TEST(Windows1252, ReadsEveryByteAndWritesWhatItHas) {
  EXPECT_EQ(utf8FromWindows1252("A\x80\x9F\xA0\xE9\xFF"), "A\xE2\x82\xAC\xC5\xB8\xC2\xA0\xC3\xA9\xC3\xBF");
  // The five undefined bytes read as the C1 controls of their value.
  for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) EXPECT_EQ(windows1252Character(static_cast<std::uint8_t>(b)), b);
  EXPECT_EQ(windows1252Character(0x8C), U'\u0152');
  EXPECT_EQ(windows1252Character(0x99), U'\u2122');
  // The round trip starts at 1 because 0 is also the answer for a character with no byte, as the
  // next check shows.
  for (unsigned b = 1; b < 256; ++b) EXPECT_EQ(windows1252Byte(windows1252Character(static_cast<std::uint8_t>(b))), b);
  EXPECT_EQ(windows1252Byte(U'\u65E5'), 0);
}

}  // namespace
}  // namespace zorbe::text
