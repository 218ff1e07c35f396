// What each kind of output name gets: a device or a FIFO the movie itself, a link to a file
// its target replaced, a movie a new movie with the old one's mode and group, and anything
// else (a directory, a song, a page of someone else's) a refusal before converting that
// leaves it byte for byte. Run as the invoking user and, where permissions matter, as a
// normal user (nobody, when the tests run as root).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/swf_reader.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

bool isRoot() { return geteuid() == 0; }

struct stat statOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

class OutputKinds : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    const fs::path a = makeMp3("kinds-a.mp3", "1 sine 440", 44100, 2, "-b 128");
    const fs::path b = makeMp3("kinds-b.mp3", "1 sine 660", 22050, 1, "-m m -b 32");
    ASSERT_FALSE(a.empty() || b.empty());
    fs::copy_file(a, dir_ / "a.mp3");
    fs::copy_file(b, dir_ / "b.mp3");
    // A normal user may write here, as in a shared folder.
    fs::permissions(dir_.path(), fs::perms::all);
    reference_ = movieOf("a.mp3");
  }

  // The movie of `song` as a plain run writes it to a file.
  std::string movieOf(const std::string& song) {
    ScratchDir other;
    fs::copy_file(dir_ / song, other / song);
    ProcessOptions options;
    options.workingDirectory = other.path();
    EXPECT_EQ(runProcess(programPath(), {"-out", "movie.swf", song}, options).exitStatus, 0);
    return readFile(other / "movie.swf");
  }

  // The program in the scratch folder; `asUser` drops root to nobody first.
  ProcessResult run(const std::vector<std::string>& args, bool asUser = false) {
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    if (!asUser || !isRoot()) return runProcess(programPath(), args, options);
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", programPath()};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess("setpriv", all, options);
  }

  // No temporary file stays anywhere in the scratch folder.
  void expectNoTemporaryFile() {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }

  ScratchDir dir_;
  std::string reference_;
};

// Each is refused before its song is read, is left as it was, and the run goes on.
TEST_F(OutputKinds, NamesThatAreNotAMovieAreRefusedAndLeftAsTheyWere) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ASSERT_EQ(runShell("ffmpeg -v error -f lavfi -i sine=f=300:d=0.2 '" + (dir_ / "song.flac").string() + "'"), 0);
  fs::copy_file(dir_ / "b.mp3", dir_ / "song2.mp3");
  writeFile(dir_ / "notes.swf", "a list of songs\n");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("nowhere.swf", dir_ / "dangling.swf");
  const std::string directory = "it is a directory; -out takes a file name";
  struct Case {
    std::string output;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"song2.mp3", "it is not a Flash movie, and only a movie is replaced"},
           {"song.flac", "it is not a Flash movie, and only a movie is replaced"},
           {"notes.swf", "it is not a Flash movie, and only a movie is replaced"},
           {"folder", directory},
           {"folder/", directory},
           {".", directory},
           {"new-folder/", directory},
           {"dangling.swf", "it is a symbolic link to nothing, and like cp this program does not write through one"},
       }) {
    SCOPED_TRACE(c.output);
    const std::string before = fs::is_regular_file(dir_ / c.output) ? readFile(dir_ / c.output) : "";
    const ProcessResult r = run({"-out", c.output, "a.mp3", "b.mp3"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, c.output + ": refused as output: " + c.reason + "; a.mp3 not converted\n");
    EXPECT_EQ(r.out.find("a.mp3:"), std::string::npos) << "a.mp3 was read";
    EXPECT_NE(r.out.find("\tWrote file: b.swf\n"), std::string::npos) << "the run goes on";
    if (!before.empty()) {
      EXPECT_EQ(readFile(dir_ / c.output), before);
    }
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_FALSE(fs::exists(dir_ / "new-folder"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.swf"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.swf"));
  expectNoTemporaryFile();
}

// A device and a FIFO get the movie itself, measured first (their header cannot be patched
// afterwards), and stay what they were: for every user, as no file is made beside them.
TEST_F(OutputKinds, DevicesAndFifosAreWrittenToAndStayWhatTheyWere) {
  for (const bool asUser : {false, true}) {
    SCOPED_TRACE(asUser ? "as a normal user" : "as the invoking user");
    const ProcessResult r = run({"-out", "/dev/null", "a.mp3"}, asUser);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\tWrote file: /dev/null\n"), std::string::npos);
    EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));

    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir_ / "fifo").c_str(), 0666), 0);  // whatever the umask
    std::string received;
    std::thread reader([&] { received = readFile(dir_ / "fifo"); });
    const ProcessResult f = run({"-out", "fifo", "a.mp3"}, asUser);
    // Lets the reader go, should the program never have opened the FIFO.
    const int release = open((dir_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(f.exitStatus, 0) << f.err;
    EXPECT_TRUE(received == reference_) << "the FIFO got " << received.size() << " bytes, not the movie";
    EXPECT_TRUE(S_ISFIFO(statOf(dir_ / "fifo").st_mode));
    fs::remove(dir_ / "fifo");
  }
  if (!isRoot()) GTEST_SKIP() << "mknod needs root";
  ASSERT_EQ(mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const ProcessResult r = run({"-out", "null", "a.mp3"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(S_ISCHR(statOf(dir_ / "null").st_mode));
  expectNoTemporaryFile();
}

// -out - writes to standard output exactly the movie a file gets; the console then goes to
// standard error, banner included, and a second -out - in the run is refused.
TEST_F(OutputKinds, StandardOutputGetsTheMovieAndTheConsoleMovesToStandardError) {
  const ProcessResult r = run({"-out", "-", "a.mp3", "-out", "-", "b.mp3"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(r.out == reference_) << "standard output holds " << r.out.size() << " bytes, not the movie";
  EXPECT_EQ(r.err.find("--------------------------------------------\n            Zorbe-MP3 Version"), 0u) << r.err;
  EXPECT_NE(r.err.find("a.mp3:\n\tStereo  44100 hz  128 kbps\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\tWrote file: -\n-: refused as output: this run already wrote it from a.mp3; b.mp3 not "
                       "converted\n"),
            std::string::npos)
      << r.err;

  // Second in a -spectrum run, it carries on the analysis of the song before, as a file does.
  ASSERT_EQ(run({"-spectrum", "1", "b.mp3", "-out", "second.swf", "a.mp3"}).exitStatus, 0);
  const ProcessResult s = run({"-spectrum", "1", "b.mp3", "-out", "-", "a.mp3"});
  EXPECT_EQ(s.exitStatus, 0) << s.err;
  EXPECT_TRUE(s.out == readFile(dir_ / "second.swf")) << "not the movie the file got";

  // /dev/stdout is standard output too, for a normal user as well.
  const ProcessResult u = run({"-out", "/dev/stdout", "a.mp3"}, true);
  EXPECT_EQ(u.exitStatus, 0) << u.err;
  EXPECT_TRUE(u.out == reference_) << "standard output holds " << u.out.size() << " bytes, not the movie";
  EXPECT_NE(u.err.find("\tWrote file: /dev/stdout\n"), std::string::npos) << u.err;
}

// A replaced movie keeps what cp keeps: its permission bits and group, and a link to it
// stays a link, its target replaced. An empty file counts as none; any name the file
// system takes can be written, however long.
TEST_F(OutputKinds, ReplacingAMovieKeepsWhatCpKeeps) {
  writeFile(dir_ / "old.swf", "FWS an older movie");
  ASSERT_EQ(chmod((dir_ / "old.swf").c_str(), 0664), 0);
  if (isRoot()) {
    ASSERT_EQ(chown((dir_ / "old.swf").c_str(), static_cast<uid_t>(-1), 1), 0);
  }
  const gid_t group = statOf(dir_ / "old.swf").st_gid;
  fs::create_directory(dir_ / "web");
  writeFile(dir_ / "web/target.swf", "CWS compressed, once");
  fs::create_symlink("web/target.swf", dir_ / "link.swf");
  writeFile(dir_ / "empty.swf", "");
  const std::string longest = std::string(251, 'n') + ".swf";
  for (const std::string& output : {std::string("old.swf"), std::string("link.swf"), std::string("empty.swf"), longest}) {
    SCOPED_TRACE(output.substr(0, 20));
    const ProcessResult r = run({"-out", output, "a.mp3"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(readFile(dir_ / output) == reference_);
  }
  EXPECT_EQ(statOf(dir_ / "old.swf").st_mode & 07777, 0664u);
  EXPECT_EQ(statOf(dir_ / "old.swf").st_gid, group);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.swf"));
  EXPECT_TRUE(readFile(dir_ / "web/target.swf") == reference_);
  expectNoTemporaryFile();
}

// Permissions are the user's, as with cp: a movie without write permission is refused
// (root may replace it), and a folder where the temporary file cannot be made is named.
TEST_F(OutputKinds, PermissionsAreThoseOfTheUser) {
  writeFile(dir_ / "locked.swf", "FWS read only");
  ASSERT_EQ(chmod((dir_ / "locked.swf").c_str(), 0444), 0);
  fs::create_directory(dir_ / "ro");
  writeFile(dir_ / "ro/open.swf", "FWS writable, in a read-only folder");
  ASSERT_EQ(chmod((dir_ / "ro/open.swf").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);

  ProcessResult r = run({"-out", "locked.swf", "a.mp3", "-out", "ro/open.swf", "a.mp3"}, true);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err,
            "locked.swf: cannot be replaced: Permission denied; a.mp3 not converted\n"
            "ro/: cannot make the movie's temporary file: Permission denied; a.mp3 not converted\n");
  EXPECT_EQ(readFile(dir_ / "locked.swf"), "FWS read only");
  EXPECT_EQ(readFile(dir_ / "ro/open.swf"), "FWS writable, in a read-only folder");
  EXPECT_EQ(r.out.find("a.mp3:"), std::string::npos) << "nothing was converted";

  if (isRoot()) {
    r = run({"-out", "locked.swf", "a.mp3"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(readFile(dir_ / "locked.swf") == reference_) << "root replaces it, as with cp";
    EXPECT_EQ(statOf(dir_ / "locked.swf").st_mode & 07777, 0444u);
  }
  chmod((dir_ / "ro").c_str(), 0755);
  expectNoTemporaryFile();
}

}  // namespace
}  // namespace zorbe::test
