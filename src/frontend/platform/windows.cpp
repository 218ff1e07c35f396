// The platform services on Windows; compiled only there.
#include "frontend/platform/platform.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "frontend/platform/interrupt_files.h"

namespace zorbe::platform {

namespace {

constexpr std::size_t kDirectoryRoom = 1024;  // including the terminator

// The errno value closest to a Win32 error code, so callers report every failure alike.
int errnoFromWin32(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// Text mode on Windows translates line ends and treats 0x1A as the end of input.
void setBinaryMode(std::FILE* stream) {
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace

void setBinaryStdout() { setBinaryMode(stdout); }

// A Windows pipe's size is its creator's to choose.
void widenStdoutPipe() {}

void setBinaryStdin() { setBinaryMode(stdin); }

std::string currentDirectory() {
  char buffer[kDirectoryRoom];
  if (_getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

int processId() { return _getpid(); }

bool namesDevice(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (isWindowsDeviceName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

PathFacts examinePath(const std::string& name) {
  PathFacts facts;
  facts.file = name;
  if (namesDevice(name)) {
    facts.kind = PathKind::Stream;
    return facts;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) == 0) return facts;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = PathKind::Directory;
  } else if (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0) {
    facts.kind = PathKind::File;
  }
  return facts;
}

int replaceAccessError(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  return 0;
}

void keepAttributesOf(const std::string&, int) {}

int openExistingForWriting(const std::string& path) { return _open(path.c_str(), _O_WRONLY | _O_BINARY); }

bool isStandardOutput(const std::string&) { return false; }

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

namespace {

// Text in one code page to another, through UTF-16; the text as it is when either step fails.
std::string recoded(std::string_view text, UINT from, UINT to) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
  if (wideLength <= 0) return std::string(text);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);
  // No best-fit mapping: a character the code page lacks shows as '?', not as a look-alike.
  // Some code pages take no flags (and no default character, as UTF-8); they get the system's.
  const bool plain = to == CP_UTF8;
  DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* defaultChar = plain ? nullptr : "?";
  int narrowLength = WideCharToMultiByte(to, flags, wide.data(), wideLength, nullptr, 0, defaultChar, nullptr);
  if (narrowLength <= 0 && !plain) {
    flags = 0;
    defaultChar = nullptr;
    narrowLength = WideCharToMultiByte(to, flags, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  }
  if (narrowLength <= 0) return std::string(text);
  std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
  WideCharToMultiByte(to, flags, wide.data(), wideLength, narrow.data(), narrowLength, defaultChar, nullptr);
  return narrow;
}

}  // namespace

std::string utf8FromArgument(std::string_view argument) { return recoded(argument, CP_ACP, CP_UTF8); }

std::string consoleTextFromUtf8(std::string_view utf8) {
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetACP();
  if (codePage == CP_UTF8) return std::string(utf8);
  return recoded(utf8, CP_UTF8, codePage);
}

namespace {

// FILETIME counts 100 ns steps since 1601-01-01.
constexpr std::int64_t kFiletimeUnixEpoch = 116444736000000000LL;

// 100 ns steps since 1601 as seconds and nanoseconds since 1970, rounded down.
void splitFiletime(std::int64_t filetime, std::int64_t& seconds, std::int64_t& nanoseconds) {
  const std::int64_t ticks = filetime - kFiletimeUnixEpoch;
  seconds = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
  nanoseconds = (ticks - seconds * 10000000) * 100;
}

FileStamp stampOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp stamp;
  stamp.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  splitFiletime(
      (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime,
      stamp.modifiedSeconds, stamp.modifiedNanoseconds);
  // The volume and the file index tell one file from another, as device and inode do.
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return stamp;
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  // Only this call tells the change time; a file system without one leaves it 0.
  FILE_BASIC_INFO basic{};
  const bool changeKnown = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
  CloseHandle(handle);
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  FileStamp stamp = stampOfInformation(info);
  if (changeKnown && basic.ChangeTime.QuadPart > 0)
    splitFiletime(basic.ChangeTime.QuadPart, stamp.changedSeconds, stamp.changedNanoseconds);
  return stamp;
}

std::optional<FileStamp> programStamp() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return std::nullopt;
  return fileStamp(path);
}

// A server ends a CGI program with TerminateProcess: there is no signal to take.
void endOnStopSignals(std::string_view, std::string_view) {}

void defaultTermSignal() {}

void defaultStopSignals() {}

// Byte-oriented text keeps its old form on a Windows console.
bool consoleReadsUtf8() { return false; }

int replaceFile(const std::string& from, const std::string& to) {
  // rename() on Windows refuses an existing target; MoveFileEx replaces it in one step.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return errnoFromWin32(GetLastError());
}

int createForWriting(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoFromWin32(GetLastError());
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    errno = EIO;
  }
  return descriptor;
}

int closeFile(int descriptor) {
  if (_close(descriptor) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

namespace {

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  detail::removeRegisteredFiles();
  ExitProcess(128 + (event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM));
}

}  // namespace

// Opened with sharing for deletion: gone when the process ends.
void detail::removeFileNow(const char* path) { DeleteFileA(path); }

void detail::installInterruptHandlers() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

}  // namespace zorbe::platform
