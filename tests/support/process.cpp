/*
 * Runs a child process to completion with its three standard streams bound to files in a scratch
 * directory, then returns what it wrote and how it ended. The input file is written before the
 * spawn and the output files are read only after the wait, so large output cannot block the child
 * as a full pipe would. The shell helpers take a separate path through std::system and capture
 * nothing.
 */
#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zorbe::test {
namespace {

// A variable that setEnv replaces is dropped from the inherited list first, so its key appears
// once. A name in both options ends up set, because setEnv is appended last.
std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string key = text.substr(0, text.find('='));
    bool dropped = options.setEnv.count(key) != 0;
    for (const auto& name : options.unsetEnv) dropped = dropped || name == key;
    if (!dropped) env.push_back(text);
  }
  for (const auto& [key, value] : options.setEnv) env.push_back(key + "=" + value);
  return env;
}

// The pointers reach into `texts`, which must outlive them and stay unmodified; the closing null
// is how the spawn call finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent test programs apart, and the random number separates runs
  // within one program.
  fs::path scratch = fs::temp_directory_path() / ("zorbe-proc-" + std::to_string(getpid()) + "-" +
                                                  std::to_string(std::rand()));
  fs::create_directories(scratch);
  writeFile(scratch / "in", options.input);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = buildEnvironment(options);
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (scratch / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string cwd = options.workingDirectory.empty() ? "" : options.workingDirectory.string();
  // posix_spawn has no portable chdir action before glibc 2.29's addchdir_np; use a shell-free exec via /usr/bin/env -C.
  std::vector<std::string> launch;
  // With a working directory, env changes to it and then executes the program, so a relative
  // program path is resolved from there.
  if (!cwd.empty()) launch = {"/usr/bin/env", "-C", cwd, "--"};
  launch.insert(launch.end(), argv.begin(), argv.end());
  auto launchPointers = pointers(launch);

  pid_t pid = 0;
  ProcessResult result;
  // posix_spawnp: tools may be named bare and are looked up on PATH.
  if (posix_spawnp(&pid, launch[0].c_str(), &actions, nullptr, launchPointers.data(), envPointers.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137. If the spawn fails, this is skipped and exitStatus
    // stays -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  (void)argvPointers;
  result.out = readFile(scratch / "out");
  result.err = readFile(scratch / "err");
  fs::remove_all(scratch);
  return result;
}

int runShell(const std::string& command) {
  int status = std::system(command.c_str());
  // Unlike runProcess, this gives a plain 128 for any end other than a normal exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool haveTool(const std::string& name) { return runShell("command -v " + name + " >/dev/null 2>&1") == 0; }

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zorbe::test
