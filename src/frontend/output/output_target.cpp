#include "frontend/output/output_target.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "frontend/platform/platform.h"

namespace zorbe {
namespace {

// What the player page always holds, near its start, whatever its songs.
constexpr std::string_view kPageMark = "<div id=\"zorbe-stage\"></div>";
// A page's head is short; its mark is within these bytes.
constexpr std::size_t kPageLook = 64 * 1024;

bool isSeparator(char c) { return platform::isPathSeparator(c); }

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

OutputTarget::Kind kindOf(platform::PathKind kind) {
  switch (kind) {
    case platform::PathKind::Absent: return OutputTarget::Kind::Absent;
    case platform::PathKind::File: return OutputTarget::Kind::File;
    case platform::PathKind::Stream: return OutputTarget::Kind::Stream;
    case platform::PathKind::Directory: return OutputTarget::Kind::Directory;
    case platform::PathKind::DanglingLink: return OutputTarget::Kind::DanglingLink;
    case platform::PathKind::Other: break;
  }
  return OutputTarget::Kind::Other;
}

OutputTarget examineFile(const std::string& name) {
  const platform::PathFacts facts = platform::examinePath(name);
  return {kindOf(facts.kind), facts.file};
}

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
  // An empty file is replaced like a movie.
  return platform::replaceAccessError(target.file);
}

void keepAttributesOf(const std::string& existing, int descriptor) { platform::keepAttributesOf(existing, descriptor); }

int openStream(const OutputTarget& target) {
  if (target.kind == OutputTarget::Kind::StandardOutput) {
    platform::setBinaryStdout();
    return kStandardOutput;
  }
  // Never made, never emptied.
  return platform::openExistingForWriting(target.file);
}

bool reachesStandardOutput(const std::string& name) { return name == "-" || platform::isStandardOutput(name); }

std::string folderNameOf(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && !isSeparator(name[end - 1])) --end;
  return end == 0 ? std::string("./") : name.substr(0, end);
}

}  // namespace zorbe
