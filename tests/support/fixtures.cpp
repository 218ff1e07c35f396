#include "support/fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "support/process.h"

namespace zorbe::test {

namespace fs = std::filesystem;

fs::path fixtureDir() {
  fs::path dir = ZORBE_FIXTURE_DIR;
  fs::create_directories(dir);
  return dir;
}

fs::path makeFixture(const std::string& name, const std::string& command) {
  fs::path target = fixtureDir() / name;
  if (fs::exists(target)) return target;
  fs::path partial = fixtureDir() / (name + ".part" + std::to_string(getpid()));
  std::string expanded = command;
  for (std::size_t at = expanded.find("$OUT"); at != std::string::npos; at = expanded.find("$OUT"))
    expanded.replace(at, 4, "'" + partial.string() + "'");
  if (runShell("cd '" + fixtureDir().string() + "' && (" + expanded + ") >/dev/null 2>&1") != 0) {
    fs::remove(partial);
    return {};
  }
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

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("zorbe-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string programPath() { return ZORBE_EXECUTABLE; }

fs::path sharedDir() {
  fs::path dir = ZORBE_SHARED_DIR;
  return fs::exists(dir / "vectors") ? dir : fs::path{};
}

}  // namespace zorbe::test
