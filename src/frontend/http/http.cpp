#include "frontend/http/http.h"

#include <array>
#include <cstdio>

namespace zorbe {
namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::int64_t kSecondsPerDay = 86400;
// 9999-12-31 23:59:59 UTC: the last second a four-digit year can show.
constexpr std::int64_t kLastFormattableSecond = 253402300799;

// Days from 1970-01-01 to the given civil date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int daysInMonth(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// A cursor over the text of one header value; every step checks what is left.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool atEnd() const { return at_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  void skip() { ++at_; }
  bool take(char c) {
    if (atEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Exactly `count` decimal digits.
  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (atEnd() || text_[at_] < '0' || text_[at_] > '9') return false;
      value = value * 10 + (text_[at_++] - '0');
    }
    return true;
  }
  // One of `names`, giving its index.
  template <std::size_t N>
  bool oneOf(const std::array<const char*, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i) {
      if (take(std::string_view(names[i]))) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  void skipBlanks() {
    while (!atEnd() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  std::size_t position() const { return at_; }
  std::string_view rest() const { return atEnd() ? std::string_view() : text_.substr(at_); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool timeOfDay(Scanner& in, int& hour, int& minute, int& second) {
  return in.digits(2, hour) && in.take(':') && in.digits(2, minute) && in.take(':') && in.digits(2, second);
}

std::optional<std::int64_t> secondsOf(std::int64_t year, int month, int day, int hour, int minute, int second) {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  // 60 is a leap second; it is read as the next second's start.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> imfFixdate(Scanner in) {
  int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!in.oneOf(kWeekdays, weekday) || !in.take(", ") || !in.digits(2, day) || !in.take(' ') ||
      !in.oneOf(kMonths, month) || !in.take(' ') || !in.digits(4, year) || !in.take(' ') ||
      !timeOfDay(in, hour, minute, second) || !in.take(" GMT") || !in.atEnd())
    return std::nullopt;
  return secondsOf(year, month + 1, day, hour, minute, second);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<std::int64_t> rfc850Date(Scanner in) {
  int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!in.oneOf(kLongWeekdays, weekday) || !in.take(", ") || !in.digits(2, day) || !in.take('-') ||
      !in.oneOf(kMonths, month) || !in.take('-') || !in.digits(2, year) || !in.take(' ') ||
      !timeOfDay(in, hour, minute, second) || !in.take(" GMT") || !in.atEnd())
    return std::nullopt;
  return secondsOf(year < 70 ? 2000 + year : 1900 + year, month + 1, day, hour, minute, second);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<std::int64_t> asctimeDate(Scanner in) {
  int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!in.oneOf(kWeekdays, weekday) || !in.take(' ') || !in.oneOf(kMonths, month) || !in.take(' ')) return std::nullopt;
  if (in.take(' ')) {
    if (!in.digits(1, day)) return std::nullopt;
  } else if (!in.digits(2, day)) {
    return std::nullopt;
  }
  if (!in.take(' ') || !timeOfDay(in, hour, minute, second) || !in.take(' ') || !in.digits(4, year) || !in.atEnd())
    return std::nullopt;
  return secondsOf(year, month + 1, day, hour, minute, second);
}

bool isEtagCharacter(unsigned char c) { return c == 0x21 || (c >= 0x23 && c != 0x7F); }

struct EntityTag {
  bool weak = false;
  std::string_view opaque;  // with its quotes
};

// One entity tag at the scanner's position: [W/] DQUOTE *etagc DQUOTE.
std::optional<EntityTag> entityTag(Scanner& in, std::string_view text) {
  EntityTag tag;
  tag.weak = in.take("W/");
  const std::size_t start = in.position();
  if (!in.take('"')) return std::nullopt;
  while (!in.atEnd() && isEtagCharacter(static_cast<unsigned char>(in.peek()))) in.skip();
  if (!in.take('"')) return std::nullopt;
  tag.opaque = text.substr(start, in.position() - start);
  return tag;
}

// A run of digits as a number, capped so that it never overflows; false without a digit.
bool rangeNumber(std::string_view text, std::size_t& at, std::int64_t& value) {
  constexpr std::int64_t kCap = std::int64_t{1} << 62;
  const std::size_t start = at;
  value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = value >= kCap / 10 ? kCap : value * 10 + (text[at] - '0');
  return at > start;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::uint64_t fnv1aStep(std::uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
}

}  // namespace

std::string formatHttpDate(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds > kLastFormattableSecond) seconds = kLastFormattableSecond;
  const std::int64_t days = seconds / kSecondsPerDay;
  const std::int64_t secondOfDay = seconds % kSecondsPerDay;
  const CivilDate date = civilFromDays(days);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kWeekdays[static_cast<std::size_t>((days + 4) % 7)],
                date.day, kMonths[static_cast<std::size_t>(date.month - 1)], static_cast<int>(date.year),
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60));
  return text;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
  text = trimmedBlanks(text);
  if (auto seconds = imfFixdate(Scanner(text))) return seconds;
  if (auto seconds = rfc850Date(Scanner(text))) return seconds;
  return asctimeDate(Scanner(text));
}

bool ifNoneMatchMatches(std::string_view header, std::string_view etag) {
  header = trimmedBlanks(header);
  if (header == "*") return true;
  Scanner in(header);
  for (;;) {
    in.skipBlanks();
    while (in.take(',')) in.skipBlanks();
    if (in.atEnd()) return false;
    std::optional<EntityTag> tag = entityTag(in, header);
    if (!tag) return false;
    if (tag->opaque == etag) return true;
    in.skipBlanks();
    if (!in.atEnd() && !in.take(',')) return false;
  }
}

bool ifRangeMatches(std::string_view header, std::string_view etag, std::optional<std::int64_t> lastModified) {
  header = trimmedBlanks(header);
  if (header.substr(0, 2) == "W/") return false;  // a weak tag never passes the strong comparison
  if (!header.empty() && header.front() == '"') {
    Scanner in(header);
    std::optional<EntityTag> tag = entityTag(in, header);
    return tag && in.atEnd() && tag->opaque == etag;
  }
  std::optional<std::int64_t> date = parseHttpDate(header);
  return date && lastModified && *date == *lastModified;
}

RangeRequest parseRange(std::string_view header, std::int64_t length) {
  RangeRequest none;
  const std::size_t equals = header.find('=');
  if (equals == std::string_view::npos || !equalsIgnoringCase(trimmedBlanks(header.substr(0, equals)), "bytes"))
    return none;
  const std::string_view set = header.substr(equals + 1);
  int ranges = 0;
  bool satisfiable = false;
  RangeRequest single;
  single.kind = RangeRequest::Kind::Single;
  for (std::size_t start = 0; start <= set.size();) {
    std::size_t comma = set.find(',', start);
    if (comma == std::string_view::npos) comma = set.size();
    const std::string_view item = trimmedBlanks(set.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;  // empty list elements are allowed
    std::size_t at = 0;
    std::int64_t first = 0, last = 0;
    if (item[0] == '-') {
      at = 1;
      std::int64_t suffix = 0;
      if (!rangeNumber(item, at, suffix) || at != item.size()) return none;
      ++ranges;
      if (suffix > 0 && length > 0) {
        satisfiable = true;
        single.first = suffix >= length ? 0 : length - suffix;
        single.last = length - 1;
      }
      continue;
    }
    if (!rangeNumber(item, at, first) || at >= item.size() || item[at] != '-') return none;
    ++at;
    const bool open = at == item.size();
    if (!open && (!rangeNumber(item, at, last) || at != item.size() || last < first)) return none;
    ++ranges;
    if (first < length) {
      satisfiable = true;
      single.first = first;
      single.last = open || last >= length ? length - 1 : last;
    }
  }
  if (ranges == 0) return none;
  if (!satisfiable) return {RangeRequest::Kind::Unsatisfiable, 0, 0};
  if (ranges > 1) return {RangeRequest::Kind::Several, 0, 0};
  return single;
}

bool isNotModified(const HttpConditions& conditions, std::string_view etag, std::optional<std::int64_t> lastModified) {
  if (conditions.ifNoneMatch) return ifNoneMatchMatches(*conditions.ifNoneMatch, etag);
  if (!conditions.ifModifiedSince || !lastModified) return false;
  std::optional<std::int64_t> since = parseHttpDate(*conditions.ifModifiedSince);
  return since && *lastModified <= *since;
}

std::string movieCacheControl(int maxAge) {
  if (maxAge <= 0) return "no-cache";
  return "public, max-age=" + std::to_string(maxAge);
}

std::string entityTagOf(std::string_view identity) {
  // Two 64-bit FNV-1a hashes, forwards and backwards. Not proof against chosen collisions,
  // which would only ever earn their sender a 304 for its own request.
  std::uint64_t a = 0xcbf29ce484222325ULL;
  for (char c : identity) a = fnv1aStep(a, c);
  std::uint64_t b = 0x84222325cbf29ce4ULL;
  for (auto c = identity.rbegin(); c != identity.rend(); ++c) b = fnv1aStep(b, *c);
  char text[40];
  std::snprintf(text, sizeof text, "\"%016llx%016llx\"", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return text;
}

}  // namespace zorbe
