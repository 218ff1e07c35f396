// Dates, entity tags, conditional requests and byte ranges as the CGI front end reads them.
#include "frontend/http/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorbe {
namespace {

using std::nullopt;
using std::optional;
using std::string;

constexpr std::int64_t kRfcExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDate, FormatsImfFixdate) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {kRfcExample, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {4107542399, "Sun, 28 Feb 2100 23:59:59 GMT"},
      {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},  // 2100 is no leap year
      {-5, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {999999999999, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatHttpDate(seconds), text) << seconds;
}

TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
  const std::pair<const char*, optional<std::int64_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kRfcExample},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kRfcExample},
      {"Sun Nov  6 08:49:37 1994", kRfcExample},
      {"Sun Nov 16 08:49:37 1994", kRfcExample + 10 * 86400},
      {"  Sun, 06 Nov 1994 08:49:37 GMT ", kRfcExample},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Monday, 01-Mar-38 00:00:00 GMT", 2151014400},  // two-digit years below 70 are 20xx
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Wed, 29 Feb 2001 00:00:00 GMT", nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT junk", nullopt},
      {"Sun, 06 Nov 1994 08:49:3", nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", nullopt},
      {"Sun Nov  6 08:49:37", nullopt},
      {"1994-11-06T08:49:37Z", nullopt},
      {"", nullopt},
      {"Sun", nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parseHttpDate(text), seconds) << '"' << text << '"';
  for (std::int64_t seconds : {std::int64_t{0}, kRfcExample, std::int64_t{1798761599}, std::int64_t{253402300799}})
    EXPECT_EQ(parseHttpDate(formatHttpDate(seconds)), seconds);
}

TEST(HttpConditions, IfNoneMatchComparesWeaklyOverTheList) {
  const string etag = "\"abc\"";
  const std::pair<const char*, bool> cases[] = {
      {"\"abc\"", true},
      {"W/\"abc\"", true},
      {"*", true},
      {" * ", true},
      {"\"x\", \"abc\"", true},
      {"\"x\",W/\"abc\"", true},
      {" , ,\"abc\" ,", true},
      {"\"abcd\"", false},
      {"\"ab\"", false},
      {"abc", false},
      {"\"abc", false},
      {"\"x\" \"abc\"", false},  // no comma: malformed after the first tag
      {"\"x\", junk, \"abc\"", false},
      {"w/\"abc\"", false},
      {"", false},
      {"**", false},
  };
  for (const auto& [header, matches] : cases) EXPECT_EQ(ifNoneMatchMatches(header, etag), matches) << header;
}

TEST(HttpConditions, IfRangeNeedsTheStrongTagOrTheExactDate) {
  const string etag = "\"abc\"";
  const std::pair<const char*, bool> cases[] = {
      {"\"abc\"", true},
      {" \"abc\" ", true},
      {"W/\"abc\"", false},
      {"\"abd\"", false},
      {"\"abc\", \"x\"", false},
      {"Sun, 06 Nov 1994 08:49:37 GMT", true},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true},
      {"Sun, 06 Nov 1994 08:49:38 GMT", false},
      {"Sun, 06 Nov 1994 08:49:36 GMT", false},
      {"yesterday", false},
      {"", false},
  };
  for (const auto& [header, matches] : cases)
    EXPECT_EQ(ifRangeMatches(header, etag, kRfcExample), matches) << header;
}

TEST(HttpConditions, NotModifiedByTagFirstThenByDate) {
  const string etag = "\"abc\"";
  const string before = "Sun, 06 Nov 1994 08:49:36 GMT";
  const string at = "Sun, 06 Nov 1994 08:49:37 GMT";
  const string after = "Sun, 06 Nov 1994 08:49:38 GMT";
  const struct {
    optional<string> ifNoneMatch;
    optional<string> ifModifiedSince;
    bool notModified;
  } cases[] = {
      {nullopt, nullopt, false},
      {"\"abc\"", nullopt, true},
      {"\"old\"", nullopt, false},
      {nullopt, at, true},
      {nullopt, after, true},
      {nullopt, before, false},
      {nullopt, "not a date", false},
      // If-None-Match decides alone when present, whatever the date says.
      {"\"old\"", after, false},
      {"\"abc\"", before, true},
  };
  for (const auto& c : cases) {
    HttpConditions conditions;
    conditions.ifNoneMatch = c.ifNoneMatch;
    conditions.ifModifiedSince = c.ifModifiedSince;
    EXPECT_EQ(isNotModified(conditions, etag, kRfcExample), c.notModified)
        << c.ifNoneMatch.value_or("-") << " / " << c.ifModifiedSince.value_or("-");
  }
}

TEST(HttpRange, OneRangeOfEachFormAndEveryRefusal) {
  using Kind = RangeRequest::Kind;
  constexpr std::int64_t length = 10000;
  const struct {
    const char* header;
    Kind kind;
    std::int64_t first;
    std::int64_t last;
  } cases[] = {
      {"bytes=0-99", Kind::Single, 0, 99},
      {"bytes=100-", Kind::Single, 100, 9999},
      {"bytes=-500", Kind::Single, 9500, 9999},
      {"bytes=-20000", Kind::Single, 0, 9999},
      {"bytes=9999-9999", Kind::Single, 9999, 9999},
      {"bytes=5000-99999999999999999999999", Kind::Single, 5000, 9999},
      {"Bytes=0-0", Kind::Single, 0, 0},
      {"bytes= 0-99 ,", Kind::Single, 0, 99},
      {"bytes=0-99,200-299", Kind::Several, 0, 0},
      {"bytes=0-99,20000-", Kind::Several, 0, 0},
      {"bytes=10000-", Kind::Unsatisfiable, 0, 0},
      {"bytes=10000-20000", Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", Kind::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", Kind::Unsatisfiable, 0, 0},
      {"bytes=10000-,20000-", Kind::Unsatisfiable, 0, 0},
      {"bytes=99-0", Kind::None, 0, 0},
      {"bytes=a-b", Kind::None, 0, 0},
      {"bytes=0-99,x", Kind::None, 0, 0},
      {"bytes=-", Kind::None, 0, 0},
      {"bytes=--5", Kind::None, 0, 0},
      {"bytes=0--5", Kind::None, 0, 0},
      {"bytes=", Kind::None, 0, 0},
      {"bytes=,", Kind::None, 0, 0},
      {"bytes 0-99", Kind::None, 0, 0},
      {"items=0-99", Kind::None, 0, 0},
      {"bytes=+0-99", Kind::None, 0, 0},
      {"", Kind::None, 0, 0},
  };
  for (const auto& c : cases) {
    const RangeRequest range = parseRange(c.header, length);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    if (range.kind == Kind::Single && c.kind == Kind::Single) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

TEST(HttpCaching, MaxAgeOrRevalidateEveryTime) {
  EXPECT_EQ(movieCacheControl(300), "public, max-age=300");
  EXPECT_EQ(movieCacheControl(0), "no-cache");
  EXPECT_EQ(movieCacheControl(-5), "no-cache");
}

}  // namespace
}  // namespace zorbe
