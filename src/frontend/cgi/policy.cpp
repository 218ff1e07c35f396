// The site's policy: which paths a request may name, whether it may transcode, how long
// caches keep a movie, which labels the conversion refuses.
#include "frontend/cgi/policy.h"

#include <algorithm>
#include <cstdlib>

#include "frontend/cgi/cgi.h"
#include "frontend/platform/platform.h"

namespace zorbe {
namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Transcoding costs seconds of processor time per request: only a site that sets
// ZORBE_CGI_TRANSCODE to a non-zero number in the server's configuration allows it.
bool siteAllowsTranscoding() {
  const char* allowed = std::getenv("ZORBE_CGI_TRANSCODE");
  return allowed != nullptr && saturatingAtoi(allowed) != 0;
}
// A label the conversion refuses gets its error page whatever the request's conditions say.
bool labelIsRefused(const ConversionSettings& settings) { return gotoLabelStatus(settings) != ConversionStatus::Ok; }

bool isRefusedCgiPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/') return true;
  // A device such as COM1 or AUX would be opened instead of a file, and may never answer.
  if (platform::namesDevice(path)) return true;
  if (path.find('\\') != std::string_view::npos) return true;
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

int movieMaxAge() {
  const char* setting = std::getenv("ZORBE_CGI_MAX_AGE");
  if (setting == nullptr || *setting == '\0') return kDefaultMovieMaxAge;
  return std::max(saturatingAtoi(setting), 0);
}

}  // namespace zorbe
