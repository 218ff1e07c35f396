// What one command-line run may write and how it goes on: no output replaces an input of
// the run or a movie the run wrote, an interrupt leaves no temporary file, and
// -keep-going 1 converts the rest of a batch past an unsupported file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/transcoding.h"

extern char** environ;

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

class RunFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    const fs::path a = makeMp3("run-a.mp3", "1 sine 440", 44100, 2, "-b 128");
    const fs::path b = makeMp3("run-b.mp3", "1 sine 660", 22050, 1, "-m m -b 32");
    ASSERT_FALSE(a.empty() || b.empty());
    fs::copy_file(a, dir_ / "a.mp3");
    fs::copy_file(b, dir_ / "b.mp3");
  }

  ProcessResult run(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    return runProcess(programPath(), args, options);
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
    return names;
  }

  ScratchDir dir_;
};

TEST_F(RunFiles, AnOutputThatIsAnInputOrWasWrittenIsRefused) {
  const std::string a = readFile(dir_ / "a.mp3"), b = readFile(dir_ / "b.mp3");
  fs::create_directory(dir_ / "sub");
  fs::create_hard_link(dir_ / "a.mp3", dir_ / "link.mp3");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::set<std::string> movies;  // written by the run
  };
  const Case cases[] = {
      {{"-out", "a.mp3", "a.mp3"}, "a.mp3: refused as output: it is the input itself; a.mp3 not converted\n", {}},
      {{"-out", "sub/../a.mp3", "a.mp3"},
       "sub/../a.mp3: refused as output: it is the input itself; a.mp3 not converted\n", {}},
      {{"-out", "link.mp3", "a.mp3"}, "link.mp3: refused as output: it is the input itself; a.mp3 not converted\n", {}},
      {{"-out", "b.mp3", "a.mp3", "b.mp3"},
       "b.mp3: refused as output: it is b.mp3, an input named later on the command line; a.mp3 not converted\n",
       {"b.swf"}},
      {{"-out", "b.mp3", "a.mp3", "b"},
       "b.mp3: refused as output: it is b.mp3, an input named later on the command line; a.mp3 not converted\n",
       {"b.swf"}},
      {{"a.mp3", "-out", "a.mp3", "b.mp3"},
       "a.mp3: refused as output: it is a.mp3, an input of this run; b.mp3 not converted\n", {"a.swf"}},
      {{"-out", "x.swf", "a.mp3", "-out", "x.swf", "b.mp3"},
       "x.swf: refused as output: this run already wrote it from a.mp3; b.mp3 not converted\n", {"x.swf"}},
      {{"a.mp3", "-player", "a"}, "-player: a.swf is a file of this run; no player was written\n", {"a.swf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    for (const std::string& name : files())
      if (fs::path(name).extension() == ".swf") fs::remove(dir_ / name);
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(readFile(dir_ / "a.mp3") == a && readFile(dir_ / "b.mp3") == b) << "an input changed";
    std::set<std::string> movies;
    for (const std::string& name : files())
      if (fs::path(name).extension() == ".swf") movies.insert(name);
    EXPECT_EQ(movies, c.movies);
  }
}

TEST_F(RunFiles, TwoInputsOfOneNameGetOneMovie) {
  if (!kCanTranscode) GTEST_SKIP() << "this build cannot transcode";
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ASSERT_EQ(runShell("ffmpeg -v error -f lavfi -i sine=f=300:d=1 '" + (dir_ / "a.flac").string() + "'"), 0);
  const ProcessResult r = run({"-transcode", "1", "a.flac", "a.mp3"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "a.swf: refused as output: this run already wrote it from a.flac; a.mp3 not converted\n");
  EXPECT_NE(r.out.find("Transcoded from FLAC"), std::string::npos) << "a.swf is a.flac's movie";
}

TEST_F(RunFiles, KeepGoingConvertsTheRestOfTheBatch) {
  const fs::path mpeg48 = makeMp3("run-48k.mp3", "1 sine 440", 48000, 1, "-b 64");
  ASSERT_FALSE(mpeg48.empty());
  fs::copy_file(mpeg48, dir_ / "48k.mp3");
  writeFile(dir_ / "empty.mp3", "");
  fs::create_directory(dir_ / "Old.mp3");
  const std::vector<std::string> batch = {"a.mp3", "48k.mp3", "empty.mp3", "Old.mp3", "b.mp3"};

  const ProcessResult stopped = run(batch);
  EXPECT_EQ(stopped.exitStatus, 1);
  EXPECT_EQ(stopped.err, unsupportedFormatHint() + filesNotReached(3));
  EXPECT_TRUE(fs::exists(dir_ / "a.swf"));
  EXPECT_FALSE(fs::exists(dir_ / "b.swf"));

  std::vector<std::string> keepGoing = {"-keep-going", "1"};
  keepGoing.insert(keepGoing.end(), batch.begin(), batch.end());
  const ProcessResult all = run(keepGoing);
  EXPECT_EQ(all.exitStatus, 1);
  // The hint once, for 48k.mp3: an empty file holds nothing -transcode 1 could convert.
  EXPECT_EQ(all.err, unsupportedFormatHint() + "Old.mp3: Is a directory\n" +
                         "Converted 2 of 5 files; not converted: 48k.mp3, empty.mp3, Old.mp3\n");
  EXPECT_NE(all.out.find("48k.mp3:\nUnsupported format\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "b.swf"));

  const ProcessResult clean = run({"-keep-going", "1", "a.mp3", "b.mp3"});
  EXPECT_EQ(clean.exitStatus, 0);
  EXPECT_EQ(clean.err, "Converted 2 of 2 files\n");
}

TEST_F(RunFiles, AFileUnderAnotherExtensionGetsAHint) {
  writeFile(dir_ / "song.flac", "not read");
  const ProcessResult r = run({"song.flac"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "song.flac.mp3: No such file or directory\nHint: song.flac is not an .mp3 name, so song.flac.mp3 "
                   "was looked for; " +
                       std::string(kCanTranscode ? "-transcode 1 converts song.flac as it is"
                                                 : "this build cannot transcode: it was built without FFmpeg's "
                                                   "libraries and LAME") +
                       "\n");
  EXPECT_EQ(run({"missing.flac"}).err, "missing.flac.mp3: No such file or directory\n") << "no hint without the file";
}

// Starts the program on `args` with the default action for every signal, as a terminal
// would, and returns its process id.
pid_t startProgram(const std::vector<std::string>& args) {
  std::vector<std::string> argv{programPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

bool holdsTemporaryFile(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".tmp") return true;
  return false;
}

TEST_F(RunFiles, AnInterruptLeavesNoTemporaryFile) {
  // Long enough with the spectrum analysis to be caught while its movie is being made.
  std::string song;
  const std::string a = readFile(dir_ / "a.mp3");
  while (song.size() < (40u << 20)) song += a;
  writeFile(dir_ / "long.mp3", song);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const pid_t pid = startProgram({"-spectrum", "1", "-out", (dir_ / "long.swf").string(), (dir_ / "long.mp3").string()});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holdsTemporaryFile(dir_.path()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(holdsTemporaryFile(dir_.path())) << "the conversion never started its movie";
    kill(pid, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "ended as the signal ends a process";
    EXPECT_FALSE(holdsTemporaryFile(dir_.path()));
    EXPECT_FALSE(fs::exists(dir_ / "long.swf"));
  }
}

}  // namespace
}  // namespace zorbe::test
