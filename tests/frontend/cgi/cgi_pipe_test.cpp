// A CGI response through a pipe, as web servers read it: the program widens the pipe so
// that the reader is woken seldom, and the bytes are those it writes to a file.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform/platform.h"
#include "support/fixtures.h"
#include "support/process.h"

extern char** environ;

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using std::string;

constexpr int kWidePipe = 1 << 20;

// Whether this user may have pipes of kWidePipe bytes: the program's widening is then seen.
bool wideningAllowed() {
  if (geteuid() == 0) return true;
  const string limit = readFile("/proc/sys/fs/pipe-max-size");
  return !limit.empty() && std::stol(limit) >= kWidePipe;
}

// Runs widenStdoutPipe with `descriptor` as standard output, then puts standard output back.
void widenWithStdoutAt(int descriptor) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(descriptor, STDOUT_FILENO), STDOUT_FILENO);
  platform::widenStdoutPipe();
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

TEST(CgiPipe, StandardOutputPipeIsWidenedNeverNarrowed) {
  if (!wideningAllowed()) GTEST_SKIP() << "pipes of 1 MiB are above this system's limit";
  struct Case {
    const char* name;
    int before;  // 0: as the system makes it
    int after;
  };
  for (const Case& c : {Case{"default pipe", 0, kWidePipe}, Case{"pipe of 2 MiB", 2 * kWidePipe, 2 * kWidePipe}}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A pipe wider than the system's limit can be had only with the right to pass it.
    const bool made = c.before == 0 || fcntl(ends[1], F_SETPIPE_SZ, c.before) >= 0;
    if (made) {
      widenWithStdoutAt(ends[1]);
      EXPECT_EQ(fcntl(ends[0], F_GETPIPE_SZ), c.after) << c.name;
    }
    close(ends[0]);
    close(ends[1]);
  }
}

TEST(CgiPipe, StandardOutputThatIsNoPipeIsLeftAsItIs) {
  ScratchDir dir;
  const fs::path path = dir / "out";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  widenWithStdoutAt(file);
  ASSERT_EQ(write(file, "movie", 5), 5);
  close(file);
  EXPECT_EQ(readFile(path), "movie");
}

// The program as a server starts it, its response read from a pipe; what the pipe held
// at most is its size.
struct PipedResponse {
  string bytes;
  int pipeSize = 0;
  int status = -1;
};

PipedResponse requestThroughPipe(const fs::path& dir, const string& query) {
  PipedResponse response;
  std::vector<string> environment = {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET", "QUERY_STRING=" + query};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const string entry = *variable;
    if (entry.rfind("GATEWAY_INTERFACE=", 0) != 0 && entry.rfind("REQUEST_METHOD=", 0) != 0 &&
        entry.rfind("QUERY_STRING=", 0) != 0 && entry.rfind("CONTENT_LENGTH=", 0) != 0)
      environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const string program = programPath();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  int ends[2];
  if (pipe(ends) != 0) return response;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned == 0) {
    char block[1 << 16];
    for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;) response.bytes.append(block, static_cast<std::size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    response.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  response.pipeSize = fcntl(ends[0], F_GETPIPE_SZ);
  close(ends[0]);
  return response;
}

TEST(CgiPipe, ResponseThroughAPipeIsTheOneWrittenToAFile) {
  ScratchDir dir;
  const fs::path song = makeMp3("cgi-pipe-44k.mp3", "8 sine 440", 44100, 2, "-b 320");
  ASSERT_FALSE(song.empty());
  fs::copy_file(song, dir / "song.mp3");
  for (const string query : {"mp3=song", "mp3=song&spectrum=1", "mp3=missing"}) {
    ProcessOptions options;
    options.workingDirectory = dir.path();
    options.setEnv = {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
    options.unsetEnv = {"CONTENT_LENGTH"};
    const ProcessResult toFile = runProcess(programPath(), {}, options);
    const PipedResponse piped = requestThroughPipe(dir.path(), query);
    EXPECT_EQ(piped.status, toFile.exitStatus) << query;
    EXPECT_EQ(piped.bytes, toFile.out) << query;
    if (wideningAllowed()) {
      EXPECT_EQ(piped.pipeSize, kWidePipe) << query;
    }
  }
}

}  // namespace
}  // namespace zorbe::test
#endif
