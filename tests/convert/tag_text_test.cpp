/*
 * Checks how movieStringFromUtf8 turns UTF-8 tag text into movie strings, for both encodings and
 * for characters or bytes that the target cannot hold.
 */
#include "convert/tag_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zorbe {
namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(TagText, MovieStringsInWindows1252) {
  struct Case {
    const char* what;
    std::string utf8, movie;
  };
  // Literals are split after some hex escapes because an escape takes in every hex digit that
  // follows: \x7F and d would become one. In the last case the cut-off pair E2 82 gives one '?'
  // and the lone FF another.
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
  // C3 opens a two-byte sequence that never ends.
  EXPECT_EQ(movieStringFromUtf8("a\xC3", StringEncoding::Utf8), "a" + kFffd);
  // A NUL would end the movie's string.
  EXPECT_EQ(movieStringFromUtf8(std::string("a\0b", 3), StringEncoding::Utf8), "a b");
}

}  // namespace
}  // namespace zorbe
