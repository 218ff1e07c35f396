#include "frontend/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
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

void widenStdoutPipe() {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  constexpr int kWidePipe = 1 << 20;
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  if (fcntl(STDOUT_FILENO, F_GETPIPE_SZ) >= kWidePipe) return;
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kWidePipe);  // a refusal keeps the pipe as it was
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

#ifdef _WIN32
namespace {

// FILETIME counts 100 ns steps since 1601-01-01.
constexpr std::int64_t kFiletimeUnixEpoch = 116444736000000000LL;

FileStamp stampOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp stamp;
  stamp.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::int64_t ticks =
      ((static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) -
      kFiletimeUnixEpoch;
  stamp.modifiedSeconds = ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
  stamp.modifiedNanoseconds = (ticks - stamp.modifiedSeconds * 10000000) * 100;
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
  CloseHandle(handle);
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return stampOfInformation(info);
}

std::optional<FileStamp> programStamp() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return std::nullopt;
  return fileStamp(path);
}

void endOnStopSignals(std::string_view, std::string_view) {}

void defaultTermSignal() {}

void defaultStopSignals() {}
#else
namespace {

std::optional<FileStamp> stampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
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
#endif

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

int createForWriting(const std::string& path) {
#ifdef _WIN32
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
#else
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
}

int closeFile(int descriptor) {
#ifdef _WIN32
  if (_close(descriptor) == 0) return 0;
#else
  if (close(descriptor) == 0) return 0;
#endif
  return errno != 0 ? errno : EIO;
}

namespace {

// Names kept in fixed storage, so that a signal handler reads them without allocating or
// locking; a slot's name is complete whenever its flag is set.
constexpr std::size_t kInterruptSlots = 4;
constexpr std::size_t kInterruptPathRoom = 4096;
struct InterruptSlot {
  std::atomic<bool> used{false};
  char path[kInterruptPathRoom];
};
InterruptSlot interruptSlots[kInterruptSlots];
std::atomic<bool> interruptHandlersInstalled{false};

void removeRegisteredFiles() {
  for (InterruptSlot& slot : interruptSlots) {
    if (!slot.used.load()) continue;
#ifdef _WIN32
    DeleteFileA(slot.path);  // opened with sharing for deletion: gone when the process ends
#else
    unlink(slot.path);
#endif
  }
}

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  removeRegisteredFiles();
  ExitProcess(128 + (event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM));
}
#else
// Every catchable signal whose default action ends the process.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

void endAsTheSignalEnds(int signalNumber) {
  removeRegisteredFiles();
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
#endif

void installInterruptHandlers() {
  if (interruptHandlersInstalled.exchange(true)) return;
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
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
#endif
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
  if (path.size() >= kInterruptPathRoom) return;
  installInterruptHandlers();
  for (InterruptSlot& slot : interruptSlots) {
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return;
  }
}

void keepOnInterrupt(const std::string& path) {
  for (InterruptSlot& slot : interruptSlots)
    if (slot.used.load() && path == slot.path) slot.used.store(false);
}

}  // namespace zorbe::platform
