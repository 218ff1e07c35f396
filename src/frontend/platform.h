// The few system services that differ between POSIX and Windows.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zorbe::platform {

// Switches standard output to binary mode, so no newline translation touches a response.
// Call before anything is written to standard output.
void setBinaryStdout();
// Switches standard input to binary mode, so a request body arrives byte for byte
// (no CR LF folding, no end at a 0x1A byte). Call before anything is read.
void setBinaryStdin();
// The process's current working directory, or an empty string when it cannot be had.
std::string currentDirectory();
// The system's text for an errno value.
std::string systemErrorText(int error);
// The process id, to name temporary files no other process uses.
int processId();
// True when a path component names a Windows device (CON, NUL, AUX, PRN, COM1, LPT1,
// CONIN$ ...) whatever its extension or case: Windows opens the device, not a file.
bool isWindowsDeviceName(std::string_view component);
// True when opening `path` on this system may reach a device instead of a file: a
// component of it is a Windows device name. Always false on POSIX.
bool namesDevice(std::string_view path);
// Unicode text (UTF-8) as the console shows it: unchanged on POSIX; on Windows in the
// console's output code page (the ANSI code page without a console), '?' for what it lacks.
std::string consoleTextFromUtf8(std::string_view utf8);
// True when the console reads UTF-8: on POSIX, a locale (LC_ALL, LC_CTYPE, LANG) of the
// UTF-8 character set; on Windows never, where byte-oriented text keeps its old form.
bool consoleReadsUtf8();
// A command-line argument as UTF-8: unchanged on POSIX (the bytes typed, in a UTF-8 locale
// UTF-8); on Windows read in the ANSI code page, in which the C runtime hands arguments over.
std::string utf8FromArgument(std::string_view argument);
// True when `stream` is a terminal (not a file or a pipe).
bool isTerminal(std::FILE* stream);
// Moves `from` over `to`, replacing an existing file; returns 0 or an errno value.
int replaceFile(const std::string& from, const std::string& to);

}  // namespace zorbe::platform
