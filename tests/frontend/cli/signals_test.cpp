// Signals that end a command-line run: whichever it is, the temporary file of the movie
// being written goes, the process ends as the signal ends it, and the log of the files it
// finished is in the file standard output went to. A file size limit fails the one movie.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

extern char** environ;

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

class Signals : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    const fs::path a = makeMp3("signals-a.mp3", "1 sine 440", 44100, 2, "-b 128");
    const fs::path b = makeMp3("signals-b.mp3", "1 sine 660", 22050, 1, "-m m -b 32");
    ASSERT_FALSE(a.empty() || b.empty());
    fs::copy_file(a, dir_ / "a.mp3");
    fs::copy_file(b, dir_ / "b.mp3");
    // Long enough with the spectrum analysis to be caught while its movie is being made.
    const std::string one = readFile(a);
    std::string song;
    while (song.size() < (40u << 20)) song += one;
    writeFile(dir_ / "long.mp3", song);
  }

  bool holdsTemporaryFile() const {
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().extension() == ".tmp") return true;
    return false;
  }

  // Starts `shell` under sh in the scratch folder, with the default action for every
  // signal (as a terminal gives it) and standard output to log.txt.
  pid_t start(const std::string& shell) const {
    const std::string folder = dir_.path().string();
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$1\" && " + shell, "sh", folder, programPath()};
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "log.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
  }

  void removeMovies() const {
    for (const char* movie : {"a.swf", "b.swf", "long.swf"}) fs::remove(dir_ / movie);
  }

  // Waits until the movie of long.mp3 is being made: b.swf is in place, and a temporary
  // file is there, which can only be long.mp3's.
  bool waitForLongMovie() const {
    const auto begun = [this] { return fs::exists(dir_ / "b.swf") && holdsTemporaryFile(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!begun() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return begun();
  }

  ScratchDir dir_;
};

constexpr const char* kBatch = "exec \"$2\" a.mp3 b.mp3 -spectrum 1 long.mp3";

TEST_F(Signals, EachEndsTheRunWithoutItsTemporaryFileAndKeepsTheLog) {
  // SIGQUIT's default action also dumps core: not here.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(signalNumber));
    removeMovies();
    const pid_t pid = start(kBatch);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForLongMovie()) << "the conversion never started its movie";
    kill(pid, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
        << "ended as the signal ends a process (exit status 128 + " << signalNumber << "), not " << status;
    EXPECT_FALSE(holdsTemporaryFile());
    EXPECT_FALSE(fs::exists(dir_ / "long.swf"));
    const std::string log = readFile(dir_ / "log.txt");
    // The files done before the signal have their lines in the log, up to the last.
    EXPECT_NE(log.find("\tWrote file: a.swf\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tWrote file: b.swf\n"), std::string::npos) << log;
  }
}

TEST_F(Signals, OneIgnoredAtTheStartStaysIgnored) {
  const struct {
    const char* name;  // as the shell's trap knows it
    int number;
  } ignored[] = {{"HUP", SIGHUP}, {"USR1", SIGUSR1}, {"XFSZ", SIGXFSZ}};
  for (const auto& each : ignored) {
    SCOPED_TRACE(each.name);
    removeMovies();
    const pid_t pid = start(std::string("trap '' ") + each.name + "; " + kBatch);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForLongMovie());
    kill(pid, each.number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(readFile(dir_ / "log.txt").find("\tWrote file: long.swf\n"), std::string::npos);
    EXPECT_FALSE(holdsTemporaryFile());
  }
}

TEST_F(Signals, AFileSizeLimitFailsTheMovieThatPassesIt) {
  // 1 MiB: a.swf and b.swf fit, long.swf does not. SIGXFSZ keeps its default action here.
  const ProcessResult result =
      runProcess("sh", {"-c", "ulimit -f 2048; cd \"$1\" && exec \"$2\" a.mp3 long.mp3 b.mp3", "sh",
                        dir_.path().string(), programPath()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "long.swf: File too large\n");
  EXPECT_NE(result.out.find("\tWrote file: a.swf\n"), std::string::npos);
  EXPECT_NE(result.out.find("\tWrote file: b.swf\n"), std::string::npos) << "the run goes on";
  EXPECT_FALSE(fs::exists(dir_ / "long.swf"));
  EXPECT_FALSE(holdsTemporaryFile());
}

}  // namespace
}  // namespace zorbe::test
