#include "frontend/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <string>
#endif

namespace zorbe::platform {

namespace {

constexpr std::size_t kDirectoryRoom = 1024;  // including the terminator

#ifdef _WIN32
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
#endif

}  // namespace

void setBinaryStdout() {
#ifdef _WIN32
  setBinaryMode(stdout);
#endif
}

void setBinaryStdin() {
#ifdef _WIN32
  setBinaryMode(stdin);
#endif
}

std::string currentDirectory() {
  char buffer[kDirectoryRoom];
#ifdef _WIN32
  if (_getcwd(buffer, sizeof buffer) == nullptr) return {};
#else
  if (getcwd(buffer, sizeof buffer) == nullptr) return {};
#endif
  return buffer;
}

int processId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

bool isWindowsDeviceName(std::string_view component) {
  // Windows looks only at the text before the first '.' or ':', without trailing blanks:
  // "nul.txt", "COM1 .mp3" and "aux:" are all devices.
  std::string_view base = component.substr(0, component.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
    if (upper == device) return true;
  if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  // COM0 to COM9 and LPT0 to LPT9, also with the superscript digits 1 to 3 of code page 1252.
  const unsigned char digit = static_cast<unsigned char>(upper[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool namesDevice([[maybe_unused]] std::string_view path) {
#ifdef _WIN32
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (isWindowsDeviceName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
#endif
  return false;
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

std::string systemErrorText(int error) { return std::strerror(error); }

#ifdef _WIN32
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
#endif

std::string utf8FromArgument(std::string_view argument) {
#ifdef _WIN32
  return recoded(argument, CP_ACP, CP_UTF8);
#else
  return std::string(argument);
#endif
}

std::string consoleTextFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetACP();
  if (codePage == CP_UTF8) return std::string(utf8);
  return recoded(utf8, CP_UTF8, codePage);
#else
  return std::string(utf8);
#endif
}

bool consoleReadsUtf8() {
#ifdef _WIN32
  return false;
#else
  // The environment's character set, asked without leaving the process in that locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset == "UTF-8";
#endif
}

int replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // rename() on Windows refuses an existing target; MoveFileEx replaces it in one step.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return errnoFromWin32(GetLastError());
#else
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

}  // namespace zorbe::platform
