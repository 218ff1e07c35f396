#include "frontend/cli/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "transcode/transcoder.h"

namespace zorbe::diagnostics {
namespace {

// One write of the whole line, after what standard output holds.
void say(const char* prefix, const char* format, std::va_list arguments) {
  std::va_list counting;
  va_copy(counting, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  std::string line = prefix;
  if (length > 0) {
    const std::size_t start = line.size();
    line.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, arguments);
    line.resize(start + static_cast<std::size_t>(length));
  }
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void note(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  say("Hint: ", format, arguments);
  va_end(arguments);
}

void warning(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  say("Warning: ", format, arguments);
  va_end(arguments);
}

void problem(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  say("", format, arguments);
  va_end(arguments);
}

void drawProgress(void*, int percent) {
  if (percent == kProgressDone)
    std::fputs("\r    \r", stderr);
  else
    std::fprintf(stderr, "\r%3d%%", percent);
  std::fflush(stderr);
}

}  // namespace zorbe::diagnostics
