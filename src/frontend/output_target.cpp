#include "frontend/output_target.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "frontend/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorbe {
namespace {

namespace fs = std::filesystem;

// What the player page always holds, near its start, whatever its songs.
constexpr std::string_view kPageMark = "<div id=\"zorbe-stage\"></div>";
// A page's head is short; its mark is within these bytes.
constexpr std::size_t kPageLook = 64 * 1024;

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// "dir/", ".", "a/..": names that can only be a directory.
bool namesDirectoryOnly(const std::string& name) {
  if (name.empty()) return false;
  if (isSeparator(name.back())) return true;
  std::size_t start = name.size();
  while (start > 0 && !isSeparator(name[start - 1])) --start;
  const std::string_view last = std::string_view(name).substr(start);
  return last == "." || last == "..";
}

// The first bytes of `path` (up to `room`), or the errno value of the failure.
int readStart(const std::string& path, std::string& bytes, std::size_t room) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno != 0 ? errno : EIO;
  bytes.resize(room);
  bytes.resize(std::fread(bytes.data(), 1, room, file));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? EIO : 0;
}

bool startsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

bool holds(std::string_view bytes, OutputContent content) {
  switch (content) {
    case OutputContent::Movie:
      return startsWith(bytes, "FWS") || startsWith(bytes, "CWS") || startsWith(bytes, "ZWS");
    case OutputContent::Page:
      return bytes.find(kPageMark) != std::string_view::npos;
    case OutputContent::Font:
      return startsWith(bytes, std::string_view("\0\1\0\0", 4)) || startsWith(bytes, "OTTO") ||
             startsWith(bytes, "true") || startsWith(bytes, "ttcf");
    case OutputContent::Picture:
      return false;
  }
  return false;
}

const char* notHeld(OutputContent content) {
  switch (content) {
    case OutputContent::Movie:
      return "it is not a Flash movie, and only a movie is replaced";
    case OutputContent::Page:
      return "it is not a page this program wrote, and only such a page is replaced";
    case OutputContent::Font:
      return "it is not a font, and only a font is replaced";
    case OutputContent::Picture:
      break;
  }
  return "it is there already";
}

#ifdef _WIN32
OutputTarget examineFile(const std::string& name) {
  OutputTarget target;
  target.file = name;
  if (platform::namesDevice(name)) {
    target.kind = OutputTarget::Kind::Stream;
    return target;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) == 0) return target;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.kind = OutputTarget::Kind::Directory;
  } else if (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0) {
    target.kind = OutputTarget::Kind::File;
  }
  return target;
}
#else
OutputTarget examineFile(const std::string& name) {
  OutputTarget target;
  target.file = name;
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return target;  // a new file; making it tells what fails
  if (S_ISLNK(info.st_mode)) {
    if (stat(name.c_str(), &info) != 0) {
      target.kind = OutputTarget::Kind::DanglingLink;
      return target;
    }
    // A file replaced through a link is replaced where it is, beside its own folder's files.
    std::error_code error;
    const fs::path resolved = fs::canonical(name, error);
    if (!error && S_ISREG(info.st_mode)) target.file = resolved.string();
  }
  if (S_ISDIR(info.st_mode)) {
    target.kind = OutputTarget::Kind::Directory;
  } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    target.kind = OutputTarget::Kind::Stream;
  } else if (S_ISREG(info.st_mode)) {
    if (info.st_size > 0) target.kind = OutputTarget::Kind::File;
  } else {
    target.kind = OutputTarget::Kind::Other;
  }
  return target;
}
#endif

}  // namespace

OutputTarget examineOutput(const std::string& name) {
  if (name == "-") return {OutputTarget::Kind::StandardOutput, name};
  if (namesDirectoryOnly(name)) return {OutputTarget::Kind::Directory, name};
  return examineFile(name);
}

std::optional<std::string> outputRefusal(const OutputTarget& target, OutputContent content) {
  switch (target.kind) {
    case OutputTarget::Kind::Absent:
    case OutputTarget::Kind::Stream:
      return std::nullopt;
    case OutputTarget::Kind::StandardOutput:
      if (content == OutputContent::Movie) return std::nullopt;
      return "standard output takes only a song's movie";
    case OutputTarget::Kind::Directory:
      if (content == OutputContent::Movie) return "it is a directory; -out takes a file name";
      return "it is a directory";
    case OutputTarget::Kind::DanglingLink:
      return "it is a symbolic link to nothing, and like cp this program does not write through one";
    case OutputTarget::Kind::Other:
      return "it is neither a file, a character device nor a FIFO";
    case OutputTarget::Kind::File:
      break;
  }
  std::string start;
  if (const int error = readStart(target.file, start, content == OutputContent::Page ? kPageLook : 4); error != 0)
    return "what it holds cannot be read (" + platform::systemErrorText(error) + "), and only a file of its kind is replaced";
  if (holds(start, content)) return std::nullopt;
  return notHeld(content);
}

int replacementError(const OutputTarget& target) {
  if (target.kind != OutputTarget::Kind::File && target.kind != OutputTarget::Kind::Absent) return 0;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(target.file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  return 0;
#else
  if (target.kind == OutputTarget::Kind::Absent) {
    // An empty file is replaced like a movie; nothing at all needs no permission here.
    struct stat info;
    if (lstat(target.file.c_str(), &info) != 0) return 0;
  }
  if (faccessat(AT_FDCWD, target.file.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  const int error = errno;
  // A folder that cannot be searched is reported when the file is made.
  return error == ENOENT || error == ENOTDIR ? 0 : error;
#endif
}

void keepAttributesOf([[maybe_unused]] const std::string& existing, [[maybe_unused]] int descriptor) {
#ifndef _WIN32
  struct stat info;
  if (stat(existing.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // The group first: a change of group may clear bits the mode then sets again.
  [[maybe_unused]] const int grouped = fchown(descriptor, static_cast<uid_t>(-1), info.st_gid);
  fchmod(descriptor, info.st_mode & 0777);
#endif
}

int openStream(const OutputTarget& target) {
  if (target.kind == OutputTarget::Kind::StandardOutput) {
    platform::setBinaryStdout();
    return kStandardOutput;
  }
#ifdef _WIN32
  return _open(target.file.c_str(), _O_WRONLY | _O_BINARY);
#else
  // Never made, never emptied: a device or a FIFO takes the bytes as they come.
  return open(target.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
}

bool reachesStandardOutput(const std::string& name) {
  if (name == "-") return true;
#ifdef _WIN32
  return false;
#else
  struct stat named;
  struct stat standard;
  if (stat(name.c_str(), &named) != 0 || fstat(kStandardOutput, &standard) != 0) return false;
  return !S_ISDIR(named.st_mode) && named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
#endif
}

std::string folderNameOf(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && !isSeparator(name[end - 1])) --end;
  return end == 0 ? std::string("./") : name.substr(0, end);
}

}  // namespace zorbe
