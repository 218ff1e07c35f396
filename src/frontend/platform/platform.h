// The few system services that differ between POSIX and Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zorbe::platform {

// Switches standard output to binary mode, so no newline translation touches a response.
// Call before anything is written to standard output.
void setBinaryStdout();
// Widens the pipe standard output is, where it is one (Linux), to 1 MiB: a response
// written through the default 64 KiB pipe wakes a reader on another processor for every
// few blocks. Quietly nothing where standard output is no pipe, where it is that wide
// already, where the system refuses (a lower /proc/sys/fs/pipe-max-size, the user's pipe
// quota spent) and on other systems.
void widenStdoutPipe();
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

// What stat() tells of a file without opening it: enough to tell one file from another
// (device and inode, on Windows volume and file index) and to notice that it changed.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;      // since 1970, UTC
  std::int64_t modifiedNanoseconds = 0;  // within that second, as fine as the file system keeps it
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // When the file's inode last changed: every write and every setting of the times moves it,
  // so a tagger that puts the modification time back still shows. Windows: the ChangeTime of
  // FILE_BASIC_INFO (0 where the file system keeps none).
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
};
// The stamp of the file `path` names, links followed; nothing when there is none, or it
// is a directory.
std::optional<FileStamp> fileStamp(const std::string& path);
// The stamp of the running program's own executable; nothing when it cannot be told.
std::optional<FileStamp> programStamp();

// True for a character that separates the components of a path: '/', and on Windows '\\'.
bool isPathSeparator(char c);

// What a name is on the file system, links followed, found without opening it.
enum class PathKind {
  Absent,        // nothing of that name, or an empty file
  File,          // a file with bytes in it
  Stream,        // a character device, a FIFO or (Windows) a device name
  Directory,
  DanglingLink,  // a symbolic link to nothing
  Other,         // a block device, a socket
};
struct PathFacts {
  PathKind kind = PathKind::Absent;
  // The name itself, or, for a symbolic link to a regular file, the file it leads to.
  std::string file;
};
PathFacts examinePath(const std::string& name);
// 0 when `path` may be replaced by this process, or is not there; else the errno value
// (EACCES for a read-only file). A folder that cannot be searched counts as not there.
int replaceAccessError(const std::string& path);
// Gives the file open as `descriptor` the mode and group of `existing` (POSIX; no-op on Windows).
void keepAttributesOf(const std::string& existing, int descriptor);
// Opens an existing device or FIFO for writing, never making or emptying it; -1 with errno.
int openExistingForWriting(const std::string& path);
// True when `path` names the file standard output already is (POSIX: the same device and
// inode; never on Windows).
bool isStandardOutput(const std::string& path);

// Creates (or empties) `path` for writing in binary mode, and returns its descriptor; -1
// with errno set on failure. On Windows the file may be deleted while open, so that an
// interrupt can remove it.
int createForWriting(const std::string& path);
// Closes a descriptor; 0 or the errno value of the failure (a delayed write error).
int closeFile(int descriptor);
// The command line's interrupts: while registered, `path` is removed when a signal ends the
// process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF; on Windows Ctrl-C, Ctrl-Break or a closed console), which
// then ends as the signal would have ended it (exit status 128 + its number). A signal
// ignored at the start stays ignored. The SIGXFSZ of a write beyond the file size limit
// does not end the process: the write fails with EFBIG. A few paths at a time.
void removeOnInterrupt(const std::string& path);
void keepOnInterrupt(const std::string& path);

// The CGI's stop signals: from now on SIGTERM and SIGPIPE end the process at once, after
// writing the line given for each (copied, cut at 511 bytes) to standard error; the exit
// status tells the signal. No-op on Windows, where a server ends a CGI program with
// TerminateProcess.
void endOnStopSignals(std::string_view termLine, std::string_view pipeLine);
// Gives SIGTERM, or both, their default actions again: once the response is out, a server
// that ends the process (lighttpd does, once it has the whole response) ends it without a
// word.
void defaultTermSignal();
void defaultStopSignals();

}  // namespace zorbe::platform
