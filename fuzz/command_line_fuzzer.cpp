// A whole command line through runCommandLine, its only entry: arguments from the input,
// files from the input, run in a folder of its own that is emptied for every input.
// The run must return; it may leave nothing beside its folder, nor in the fuzzer's working
// folder, and no temporary file in its own; every file it made or changed is a complete
// movie, a page or a player's cover or font, so no input is lost.
//
// Input: arguments, one a line, up to a NUL byte; "@0" to "@9" name the files f0.mp3 to
// f9.mp3, and a '/' becomes '_' (no argument reaches outside the folder). After the NUL,
// the files' bytes, one after another, split at "FiLe".
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cli/command_line.h"
#include "frontend/options/options.h"
#include "fuzz_support.h"

namespace {

using fuzzing::fail;

constexpr std::size_t kMaxArguments = 24;
constexpr std::size_t kMaxFiles = 10;

const fuzzing::ScratchFolder& scratch() {
  static const fuzzing::ScratchFolder folder;
  return folder;
}

// The program's console output goes nowhere: only what it leaves in its folder counts.
void quietStandardOutput() {
  static const bool done = [] {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) fail("cannot silence standard output");
    close(null);
    return true;
  }();
  (void)done;
}

std::string argumentFrom(std::string_view line) {
  if (line.size() == 2 && line[0] == '@' && line[1] >= '0' && line[1] <= '9') return "f" + std::string(1, line[1]) + ".mp3";
  std::string argument(line);
  for (char& c : argument)
    if (c == '/') c = '_';
  if (argument == "." || argument == "..") argument = "_";
  return argument;
}

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t entriesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

void checkFolder(const std::map<std::string, std::string>& inputs) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file()) fail("the run left something other than a file");
    // The program's own temporary names (an output may well be called x.tmp).
    if (name.find(".zorbe-") != std::string::npos && name.ends_with(".tmp")) fail("the run left a temporary file");
    const std::string bytes = contentsOf(entry.path());
    const auto input = inputs.find(name);
    if (input != inputs.end() && input->second == bytes) continue;
    if (name.ends_with(".html")) continue;
    // A player's companions: the cover taken from a song and the font cut for its titles.
    const auto startsWith = [&bytes](std::string_view magic) { return bytes.starts_with(magic); };
    if (name.ends_with(".cover.png") && startsWith("\x89PNG")) continue;
    if (name.ends_with(".cover.jpg") && startsWith("\xFF\xD8\xFF")) continue;
    if (name.ends_with(".font.ttf") && (startsWith(std::string_view("\0\1\0\0", 4)) || startsWith("true"))) continue;
    if (name.ends_with(".font.otf") && startsWith("OTTO")) continue;
    if (!fuzzing::wellFormedMovie(bytes)) fail("a file the run wrote or changed is not a complete movie");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quietStandardOutput();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view lines = input.substr(0, nul);
  std::string_view files = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  std::vector<std::string> arguments = {"zorbe-mp3"};
  for (std::size_t at = 0; at <= lines.size() && arguments.size() <= kMaxArguments;) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    arguments.push_back(argumentFrom(lines.substr(at, end - at)));
    at = end + 1;
  }

  // The fuzzer's own working folder, where a name that escaped the run's folder would land.
  const std::filesystem::path home = std::filesystem::current_path();
  const std::size_t homeEntries = entriesIn(home);
  const int back = scratch().enter();
  std::filesystem::create_directory("work");
  if (chdir("work") != 0) fail("cannot enter the work folder");
  std::map<std::string, std::string> inputs;
  for (std::size_t k = 0; k < kMaxFiles && !files.empty(); ++k) {
    const std::size_t cut = files.find("FiLe");
    const std::string name = "f" + std::to_string(k) + ".mp3";
    inputs[name] = std::string(files.substr(0, cut));
    fuzzing::writeFile(name, inputs[name]);
    files = cut == std::string_view::npos ? std::string_view() : files.substr(cut + 4);
  }

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  zorbe::Options options;
  const fuzzing::FuzzerSignals& signals = fuzzing::fuzzerSignals();
  zorbe::runCommandLine(static_cast<int>(argv.size() - 1), argv.data(), options);
  signals.restore();
  std::fflush(stdout);

  checkFolder(inputs);
  if (chdir("..") != 0) fail("cannot leave the work folder");
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename() != "work") fail("the run wrote outside its folder");
  fuzzing::ScratchFolder::leave(back);
  if (entriesIn(home) != homeEntries) fail("the run wrote into the fuzzer's working folder");
  return 0;
}
