#include "support/fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/process.h"

namespace zorbe::test {

namespace fs = std::filesystem;

fs::path fixtureDir() {
  fs::path dir = ZORBE_FIXTURE_DIR;
  fs::create_directories(dir);
  return dir;
}

namespace {

// `name` with a hash of the command before the extension: a changed command never finds the
// file the old one made. The extension stays last for the tools that read the type from it.
std::string cachedName(const std::string& name, const std::string& command) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : command) hash = (hash ^ c) * 1099511628211ull;
  char key[9];
  // The upper half of the hash is folded into the lower by XOR, leaving 32 bits: eight hex digits,
  // plus the closing zero that makes key 9 long.
  std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>((hash >> 32) ^ hash));
  const fs::path path(name);
  return path.stem().string() + "." + key + path.extension().string();
}

}  // namespace

fs::path makeFixture(const std::string& name, const std::string& command) {
  const std::string cached = cachedName(name, command);
  fs::path target = fixtureDir() / cached;
  if (fs::exists(target)) return target;
  // The process id keeps two processes that make the same fixture from writing to one partial
  // file.
  const std::string suffix = ".part" + std::to_string(getpid());
  fs::path partial = fixtureDir() / (cached + suffix);
  fs::path errors = fixtureDir() / (cached + suffix + ".err");
  std::string expanded = command;
  // The search restarts at the front after each replacement, so the path put in must not contain
  // $OUT itself. The quotes still allow a suffix: the shell joins '...'.clip into one word.
  for (std::size_t at = expanded.find("$OUT"); at != std::string::npos; at = expanded.find("$OUT"))
    expanded.replace(at, 4, "'" + partial.string() + "'");
  // The parentheses make both redirections cover a whole pipeline or command chain, not just its
  // last command.
  const int status = runShell("cd '" + fixtureDir().string() + "' && (" + expanded + ") >/dev/null 2>'" +
                              errors.string() + "'");
  const std::string errorOutput = readFile(errors);
  fs::remove(errors);
  // A command that reports success but writes no file counts as failed too.
  if (status != 0 || !fs::exists(partial)) {
    fs::remove(partial);
    ADD_FAILURE() << "fixture " << name << ": the command failed with status " << status << "\n  " << command
                  << "\nits error output:\n" << errorOutput;
    return {};
  }
  // Both names are in the same folder, so the rename is one step: other processes see no file or a
  // complete one. If another process got there first, its file is replaced.
  fs::rename(partial, target);
  return target;
}

fs::path makeMp3(const std::string& name, const std::string& soxSignal, int rate, int channels,
                 const std::string& lameOptions) {
  // -R: repeatable dither and noise, so that test processes racing to make a fixture make the same file.
  std::string command = "sox -R -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                        " -b 16 -t wav - synth " + soxSignal + " | lame --quiet " + lameOptions + " - $OUT";
  return makeFixture(name, command);
}

fs::path longNoiseMp3() {
  return makeFixture("long-noise-320k.mp3",
                     "sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 20 pinknoise | lame --quiet -b 320 -t - $OUT.clip"
                     " && for i in $(seq 16); do cat $OUT.clip; done > $OUT && rm $OUT.clip");
}

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("zorbe-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Process ids get reused, so a folder left by an earlier process may have this name and must be
  // emptied.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // An exception leaving a destructor would end the test program, so the overload that reports
  // through an error code is used.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string programPath() { return ZORBE_EXECUTABLE; }

fs::path sharedDir() {
  fs::path dir = ZORBE_SHARED_DIR;
  return fs::exists(dir / "vectors") ? dir : fs::path{};
}

// Unset, empty and exactly "0" mean no; any other value, even "false", means yes.
bool sharedRequired() {
  const char* value = std::getenv("ZORBE_REQUIRE_SHARED");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

fs::path optionalSharedDir() {
  fs::path dir = sharedDir();
  if (dir.empty() && sharedRequired())
    ADD_FAILURE() << ZORBE_NO_SHARED_REASON " and ZORBE_REQUIRE_SHARED is set (looked for " << sharedDirLookedAt()
                  << ")";
  return dir;
}

std::string sharedDirLookedAt() { return (fs::path(ZORBE_SHARED_DIR) / "vectors").string(); }

}  // namespace zorbe::test
