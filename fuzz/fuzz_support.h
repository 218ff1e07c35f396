// Pieces the whole-program targets share: a failure that stops the fuzzer, the check
// that a movie is complete, and a scratch folder a target works in for one input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzzing {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

inline std::uint32_t readU32le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// A finished movie: its FileLength is its size and its tags, walked from after the header,
// end exactly at the End tag.
inline bool wellFormedMovie(std::string_view movie) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(movie.data());
  const auto size = static_cast<std::int64_t>(movie.size());
  if (size < 21 || std::memcmp(d, "FWS", 3) != 0 || readU32le(d + 4) != static_cast<std::uint64_t>(size)) return false;
  const int rectBits = 5 + 4 * (d[8] >> 3);
  std::int64_t at = 8 + (rectBits + 7) / 8 + 4;
  while (at + 2 <= size) {
    const unsigned codeAndLength = d[at] | (d[at + 1] << 8);
    at += 2;
    std::int64_t length = codeAndLength & 63;
    if (length == 63) {
      if (at + 4 > size) return false;
      length = readU32le(d + at);
      at += 4;
    }
    if (at + length > size) return false;
    at += length;
    if ((codeAndLength >> 6) == 0) return at == size;
  }
  return false;
}

// A folder of this process under the temporary folder, removed when the fuzzer ends
// normally. A target enters it for one input and leaves it after, so that libFuzzer's own
// relative paths (corpus, artifacts, the inputs it replays) keep their meaning.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_((std::filesystem::temp_directory_path() / ("zorbe-fuzz-" + std::to_string(getpid()))).string()) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

  // Enters the folder, emptied; returns the folder to go back to.
  int enter() const {
    const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
    if (back < 0 || chdir(path_.c_str()) != 0) fail("cannot enter the scratch folder");
    return back;
  }
  static void leave(int back) {
    if (fchdir(back) != 0) fail("cannot leave the scratch folder");
    close(back);
  }

 private:
  std::string path_;
};

// The front ends take over the signals that end a process (so that an interrupted run
// leaves no half-written file) and give some back to their default action; libFuzzer uses
// several of them itself (SIGALRM for its timeout, SIGTERM and SIGINT to stop, SIGUSR1 and
// SIGUSR2). Saved before the first input and put back after every input.
class FuzzerSignals {
 public:
  FuzzerSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
  }
  void restore() const {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

 private:
  static constexpr std::array<int, 12> kSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                                   SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ};
  std::array<struct sigaction, kSignals.size()> saved_{};
};

inline const FuzzerSignals& fuzzerSignals() {
  static const FuzzerSignals signals;
  return signals;
}

inline void writeFile(const std::string& name, std::string_view bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) fail("cannot write a scratch file");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace fuzzing
