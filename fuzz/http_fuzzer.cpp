// The HTTP header values the CGI front end reads from a request: Range, If-None-Match,
// If-Range and the dates of If-Modified-Since, each over arbitrary bytes. The first byte
// picks the body length the Range is read against.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontend/http/http.h"

namespace {

// 9999-12-31 23:59:59 UTC, where formatHttpDate clamps.
constexpr std::int64_t kLastFormattableSecond = 253402300799;

constexpr std::array<std::int64_t, 8> kLengths = {0, 1, 2, 100, 65536, 10000000, 4294967295LL, 9223372036854775807LL};

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

void checkRange(std::string_view header, std::int64_t length) {
  const zorbe::RangeRequest range = zorbe::parseRange(header, length);
  if (range.kind != zorbe::RangeRequest::Kind::Single) return;
  if (range.first < 0 || range.first > range.last || range.last >= length) fail("a range outside the body");
}

void checkDate(std::string_view text) {
  const std::optional<std::int64_t> seconds = zorbe::parseHttpDate(text);
  if (!seconds || *seconds < 0) return;
  // Every date read is one the formatter writes back to the same second (a leap second
  // reads as the next second's start, which formats as a real time), except that the
  // formatter stops at the last second of year 9999: the leap second that closes that year
  // reads as the first second of 10000, which formats as that last second.
  const std::int64_t formattable = std::min(*seconds, kLastFormattableSecond);
  if (zorbe::parseHttpDate(zorbe::formatHttpDate(*seconds)) != formattable) fail("a date does not survive its format");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int64_t length = kLengths[data[0] & 7];
  // The value on the heap at its exact size: any read past it shows.
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view header(value);
  checkRange(header, length);
  checkDate(header);
  const std::string etag = "\"0123456789abcdef0123456789abcdef\"";
  zorbe::ifNoneMatchMatches(header, etag);
  zorbe::ifRangeMatches(header, etag, 784111777);
  if (!zorbe::ifNoneMatchMatches(etag + ", " + value, etag)) fail("a list that starts with the tag does not match");
  return 0;
}
