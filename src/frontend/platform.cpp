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
#include <unistd.h>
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

std::string systemErrorText(int error) { return std::strerror(error); }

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
