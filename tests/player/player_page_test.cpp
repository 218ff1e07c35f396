/*
 * Checks the HTML page around a player movie as plain text, by searching for exact fragments. One
 * test pins down how jsonString escapes text for use inside a script element; the other builds a
 * whole page, first without and then with a title font, and uses jsonString to form the fragment
 * it expects.
 */
#include "player/player_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorbe::player {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PlayerPage, JsonStringsCannotLeaveTheirScript) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", "\"plain\""},
           {"Caf\xC3\xA9 \xE6\x97\xA5", "\"Caf\xC3\xA9 \xE6\x97\xA5\""},
           {"a\"b\\c'd", "\"a\\u0022b\\u005cc\\u0027d\""},
           {"</script><b>&amp;", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026amp;\""},
           {std::string("tab\tline\nnul\0", 13), "\"tab\\u0009line\\u000anul\\u0000\""},
           {"sep\xE2\x80\xA8par\xE2\x80\xA9", "\"sep\\u2028par\\u2029\""},
           {"\xE2\x80", "\"\xE2\x80\""},
       }) {
    EXPECT_EQ(jsonString(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(PlayerPage, CarriesTheSongsTheFontAndTheFallbacks) {
  const std::string hostile = "</script><img src=x onerror=alert(1)>";
  PlayerPage page{"my%20list.swf", "my list", {{"a.swf", hostile, "a.cover.jpg"}, {"b%20c.swf", "", ""}}, {}};
  const std::string plain = playerPage(page);
  // Two script elements of its own; titles reach neither the markup nor a script's end.
  EXPECT_EQ(count(plain, "</script>"), 2u);
  EXPECT_EQ(count(plain, "<img"), 0u);
  EXPECT_NE(plain.find("movie: \"my%20list.swf\""), std::string::npos);
  EXPECT_NE(plain.find("{ url: \"a.swf\", title: " + jsonString(hostile) + ", cover: \"a.cover.jpg\" }"), std::string::npos);
  // Without JavaScript: the songs, escaped, a song without a title by its URL, and how to serve the page.
  EXPECT_NE(plain.find("<li>&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;</li><li>b%20c.swf</li>"), std::string::npos);
  // The page address is expected to follow from the movie name, my%20list.swf giving
  // my%20list.html.
  EXPECT_NE(plain.find("<code>http://localhost:8000/my%20list.html</code>"), std::string::npos);
  EXPECT_EQ(plain.find("fontSources"), std::string::npos);
  // The same page is rendered again with only the fonts changed, so the font lines can come from
  // nothing else.
  page.fonts = {{"my%20list.font.ttf", "IPAGothic"}};
  const std::string withFont = playerPage(page);
  EXPECT_NE(withFont.find("fontSources: [\"my%20list.font.ttf\"],\n  defaultFonts: { sans: [\"IPAGothic\"] },"),
            std::string::npos);
  EXPECT_NE(withFont.find("@font-face { font-family: zorbe-titles; src: url(\"my%20list.font.ttf\"); }"),
            std::string::npos);
}

}  // namespace
}  // namespace zorbe::player
