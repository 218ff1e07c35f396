#include "text/url.h"

#include <gtest/gtest.h>

namespace zorbe::text {
namespace {

// The player's pages name songs, covers and fonts by these paths, from the command line and
// from the browser alike.
TEST(Url, KeepsUnreservedBytesAndSlashesAndEncodesEveryOther) {
  EXPECT_EQ(urlPath("music/a-b_c.~1.swf"), "music/a-b_c.~1.swf");
  EXPECT_EQ(urlPath("my song #1?.swf"), "my%20song%20%231%3F.swf");
  EXPECT_EQ(urlPath("caf\xC3\xA9%"), "caf%C3%A9%25");
  EXPECT_EQ(urlPath(std::string_view("a\0b", 3)), "a%00b");
}

}  // namespace
}  // namespace zorbe::text
