// The platform services on POSIX systems; compiled only there.
#include "frontend/platform/platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "frontend/platform/interrupt_files.h"

namespace zorbe::platform {

namespace {

constexpr std::size_t kDirectoryRoom = 1024;  // including the terminator

}  // namespace

void setBinaryStdout() {}

void widenStdoutPipe() {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  constexpr int kWidePipe = 1 << 20;
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  if (fcntl(STDOUT_FILENO, F_GETPIPE_SZ) >= kWidePipe) return;
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kWidePipe);  // a refusal keeps the pipe as it was
#endif
}

void setBinaryStdin() {}

std::string currentDirectory() {
  char buffer[kDirectoryRoom];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

int processId() { return static_cast<int>(getpid()); }

bool namesDevice(std::string_view) { return false; }

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::string utf8FromArgument(std::string_view argument) { return std::string(argument); }

std::string consoleTextFromUtf8(std::string_view utf8) { return std::string(utf8); }

bool isPathSeparator(char c) { return c == '/'; }

PathFacts examinePath(const std::string& name) {
  PathFacts facts;
  facts.file = name;
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return facts;  // a new file; making it tells what fails
  if (S_ISLNK(info.st_mode)) {
    if (stat(name.c_str(), &info) != 0) {
      facts.kind = PathKind::DanglingLink;
      return facts;
    }
    // A file replaced through a link is replaced where it is, beside its own folder's files.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(name, error);
    if (!error && S_ISREG(info.st_mode)) facts.file = resolved.string();
  }
  if (S_ISDIR(info.st_mode)) {
    facts.kind = PathKind::Directory;
  } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    facts.kind = PathKind::Stream;
  } else if (S_ISREG(info.st_mode)) {
    if (info.st_size > 0) facts.kind = PathKind::File;
  } else {
    facts.kind = PathKind::Other;
  }
  return facts;
}

int replaceAccessError(const std::string& path) {
  // Nothing at all needs no permission here.
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return 0;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  const int error = errno;
  // A folder that cannot be searched is reported when the file is made.
  return error == ENOENT || error == ENOTDIR ? 0 : error;
}

void keepAttributesOf(const std::string& existing, int descriptor) {
  struct stat info;
  if (stat(existing.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // The group first: a change of group may clear bits the mode then sets again.
  [[maybe_unused]] const int grouped = fchown(descriptor, static_cast<uid_t>(-1), info.st_gid);
  fchmod(descriptor, info.st_mode & 0777);
}

// A device or a FIFO takes the bytes as they come.
int openExistingForWriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }

bool isStandardOutput(const std::string& path) {
  struct stat named;
  struct stat standard;
  if (stat(path.c_str(), &named) != 0 || fstat(STDOUT_FILENO, &standard) != 0) return false;
  return !S_ISDIR(named.st_mode) && named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
}

namespace {

std::optional<FileStamp> stampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return stamp;
}

// In static storage, so that a signal during the process's exit, when destructors have
// run, still finds them.
char termLine[512];
char pipeLine[512];

void keepLine(char (&line)[512], std::string_view text) {
  const std::size_t length = std::min(text.size(), sizeof line - 1);
  std::memcpy(line, text.data(), length);
  line[length] = '\0';
}

// Only async-signal-safe calls: the line was made before, then the default action ends
// the process as the signal would have.
extern "C" void endOnSignal(int signalNumber) {
  const char* line = signalNumber == SIGPIPE ? pipeLine : termLine;
  std::size_t length = 0;
  while (line[length] != '\0') ++length;
  for (std::size_t done = 0; done < length;) {
    const ssize_t written = write(STDERR_FILENO, line + done, length - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return stampOf(info);
}

std::optional<FileStamp> programStamp() {
  struct stat info;
  // The link names the executable itself, also when it was started through a link.
  if (stat("/proc/self/exe", &info) != 0) return std::nullopt;
  return stampOf(info);
}

void endOnStopSignals(std::string_view term, std::string_view pipe) {
  // Blocked while the lines change, so that no handler reads half of one.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGPIPE);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stops, &before);
  keepLine(termLine, term);
  keepLine(pipeLine, pipe);
  struct sigaction action {};
  action.sa_handler = endOnSignal;
  // Each stops the other: one line, however the two arrive.
  action.sa_mask = stops;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void defaultTermSignal() { signal(SIGTERM, SIG_DFL); }

void defaultStopSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

bool consoleReadsUtf8() {
  // The environment's character set, asked without leaving the process in that locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset == "UTF-8";
}

int replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int createForWriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

int closeFile(int descriptor) {
  if (close(descriptor) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

namespace {

// Every catchable signal whose default action ends the process.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

void endAsTheSignalEnds(int signalNumber) {
  detail::removeRegisteredFiles();
  // Delivered again once this handler returns, now with the default action, so the
  // process ends by the signal as its parent expects.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

extern "C" void onInterrupt(int signalNumber) { endAsTheSignalEnds(signalNumber); }

// SIGXFSZ that the kernel sends for a write beyond the file size limit comes from the
// process itself; the write then fails with EFBIG, which the writer reports like any other
// failed write. Sent by another process, it ends the run as the other signals do.
extern "C" void onFileSizeSignal(int signalNumber, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  endAsTheSignalEnds(signalNumber);
}

// A signal ignored by whoever started the process (nohup) stays ignored.
bool ignoredAtStart(int signalNumber) {
  struct sigaction before {};
  return sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
}

}  // namespace

void detail::removeFileNow(const char* path) { unlink(path); }

void detail::installInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kEndingSignals) {
    if (ignoredAtStart(signalNumber)) continue;
    sigaction(signalNumber, &action, nullptr);
  }
  if (!ignoredAtStart(SIGXFSZ)) {
    struct sigaction fileSize {};
    fileSize.sa_sigaction = onFileSizeSignal;
    fileSize.sa_flags = SA_SIGINFO;
    sigemptyset(&fileSize.sa_mask);
    sigaction(SIGXFSZ, &fileSize, nullptr);
  }
}

}  // namespace zorbe::platform
