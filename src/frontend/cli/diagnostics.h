// The command line's voice on standard error. Each line comes after the console lines
// before it: standard output is flushed first, whichever stream the console is (with
// -out - the console itself is standard error, and standard output holds the movie).
#pragma once

// mingw's C library is told to format as C99 does (%zu, %lld), as the C++ library asks.
#if defined(__MINGW32__)
#define ZORBE_PRINTF_FORMAT(text, first) [[gnu::format(gnu_printf, text, first)]]
#else
#define ZORBE_PRINTF_FORMAT(text, first) [[gnu::format(printf, text, first)]]
#endif

namespace zorbe::diagnostics {

// A hint at what the user may do instead: "Hint: " and the text.
ZORBE_PRINTF_FORMAT(1, 2) void note(const char* format, ...);
// Something done, but not as the user may expect: "Warning: " and the text.
ZORBE_PRINTF_FORMAT(1, 2) void warning(const char* format, ...);
// Something not done, or not done whole; the text says what.
ZORBE_PRINTF_FORMAT(1, 2) void problem(const char* format, ...);

// Draws a transcoder's progress (transcode/transcoder.h's ProgressReport) on standard
// error, for a terminal: the percentage in place, and the line cleared when done.
void drawProgress(void* context, int percent);

}  // namespace zorbe::diagnostics
