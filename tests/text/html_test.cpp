#include "text/html.h"

#include <gtest/gtest.h>

namespace zorbe::text {
namespace {

// The player's page and the CGI program's pages put song titles, file names and messages
// into HTML through this one escaper.
TEST(Html, EscapesTheCharactersWithMeaningAndKeepsEveryOtherByte) {
  EXPECT_EQ(escapeHtml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(escapeHtml("plain \x80\xff"), "plain \x80\xff");
  EXPECT_EQ(escapeHtml(std::string_view("nul\0&", 5)), std::string("nul\0&amp;", 9));
  EXPECT_EQ(escapeHtml("&amp;"), "&amp;amp;");
  EXPECT_EQ(escapeHtml(""), "");
}

}  // namespace
}  // namespace zorbe::text
