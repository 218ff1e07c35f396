// HTTP semantics the CGI front end applies itself (RFC 9110): dates, entity tags,
// conditional requests and byte ranges. Every parser here takes bytes from the request
// as they come and reads nothing outside the view it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbe {

// Seconds since 1970-01-01 00:00:00 UTC as an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT");
// clamped to the years 1970 to 9999.
std::string formatHttpDate(std::int64_t seconds);
// An HTTP-date in any of its three forms (IMF-fixdate, RFC 850, asctime) as seconds since
// 1970; nothing for any other text. Two-digit RFC 850 years below 70 are 20xx.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

// True when the If-None-Match value `header` ("*" or a list of entity tags) matches `etag`
// (a quoted strong tag) by the weak comparison. A malformed list matches only through the
// tags before the fault.
bool ifNoneMatchMatches(std::string_view header, std::string_view etag);
// True when the If-Range value names this representation: an entity tag equal to `etag` by
// the strong comparison, or a date equal to `lastModified`. Without `lastModified` (a date
// too recent to be a strong validator) no date matches.
bool ifRangeMatches(std::string_view header, std::string_view etag, std::optional<std::int64_t> lastModified);

// What a Range header asks of a body of `length` bytes (GET only).
struct RangeRequest {
  enum class Kind {
    None,           // no Range header, or one that is malformed or not in bytes: ignored
    Single,         // one satisfiable range: [first, last]
    Several,        // more than one range: answered with the whole body
    Unsatisfiable,  // no range of it starts within the body
  };
  Kind kind = Kind::None;
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive, below length
};
RangeRequest parseRange(std::string_view header, std::int64_t length);

// The request's validators and preconditions, as the server passed them on (HTTP_* variables).
struct HttpConditions {
  std::optional<std::string> ifNoneMatch;
  std::optional<std::string> ifModifiedSince;
  std::optional<std::string> range;
  std::optional<std::string> ifRange;
};

// True when a GET or HEAD with these conditions is answered 304 Not Modified for a
// representation with `etag` and `lastModified` (If-None-Match wins over If-Modified-Since).
// Without `lastModified` (a date too recent to tell two versions apart) If-Modified-Since
// never gives a 304.
bool isNotModified(const HttpConditions& conditions, std::string_view etag, std::optional<std::int64_t> lastModified);

// Cache-Control for a movie kept `maxAge` seconds by caches; 0 or less: revalidated every time.
std::string movieCacheControl(int maxAge);

// A strong entity tag, quoted, that changes whenever any byte of `identity` does.
std::string entityTagOf(std::string_view identity);

}  // namespace zorbe
