// The -player option of the command line: which songs the player lists and how it names
// them, what the run prints, and what it leaves when something fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/swf_reader.h"
#include "support/transcoding.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// An ID3v1 tag with the title's bytes as given (Windows-1252 in practice).
std::string id3v1Tag(const std::string& title) {
  std::string tag = "TAG" + title;
  tag.resize(128, '\0');
  return tag;
}

class PlayerOption : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveTool("lame") || !test::haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    const fs::path a = test::makeMp3("player-a.mp3", "1 sine 440", 44100, 1, "-b 64");
    const fs::path b = test::makeMp3("player-b.mp3", "1 sine 330", 22050, 1, "-b 32");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // "Café" as a tagger of the ID3v1 era writes it.
    test::writeFile(dir_ / "a.mp3", test::readFile(a) + id3v1Tag("Caf\xE9"));
    fs::copy_file(b, dir_ / "b.mp3");
    test::writeFile(dir_ / "bad.mp3", "no MPEG audio in here\n");
    fs::create_directories(dir_ / "sub dir");
    fs::create_directories(dir_ / "web");
  }

  ProcessResult run(const std::vector<std::string>& args) {
    test::ProcessOptions options;
    options.workingDirectory = dir_.path();
    return test::runProcess(test::programPath(), args, options);
  }

  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

  // The strings the player's set-up pushes: its playlist among them.
  std::vector<std::string> strings(const std::string& player) const {
    const test::SwfMovie movie = test::readSwfFile((dir_ / player).string());
    EXPECT_TRUE(movie.ok()) << movie.error;
    const std::vector<const test::SwfTag*> actions = movie.tagsWithCode(12);
    return actions.empty() ? std::vector<std::string>{} : test::pushedStrings(actions.front()->body);
  }

  bool pushes(const std::string& player, const std::string& text) const {
    const std::vector<std::string> all = strings(player);
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  test::ScratchDir dir_;
};

TEST_F(PlayerOption, WritesThePlayerAndItsPageForTheSongsOfTheRun) {
  const ProcessResult result =
      run({"-spectrum", "1", "-goto", "next", "-stop", "2", "a.mp3", "-out", "sub dir/b%.swf", "b.mp3", "-player", "list"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string tail = "\tWrote file: sub dir/b%.swf\nPlayer: 2 songs at 10 frames per second\n"
                           "\tWrote file: list.swf\n\tWrote file: list.html\n";
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  // In command-line order, as URLs relative to the page; the title as UTF-8.
  EXPECT_TRUE(pushes("list.swf", "a.swf"));
  EXPECT_TRUE(pushes("list.swf", "sub%20dir/b%25.swf"));
  EXPECT_TRUE(pushes("list.swf", "Caf\xC3\xA9"));
  const std::string page = test::readFile(dir_ / "list.html");
  EXPECT_NE(page.find("movie: \"list.swf\""), std::string::npos);
  EXPECT_NE(page.find("<title>list</title>"), std::string::npos);
}

// The playlist carries each title as the song movie shows it: a Windows-1252 movie's
// bytes read back as Windows-1252, a UTF-8 movie's as they are.
TEST_F(PlayerOption, TitlesAreWhatTheSongMoviesShow) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const std::string title = "D\xC3\xA9j\xC3\xA0 vu \xE2\x80\x93 5 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC";
  const fs::path tagged = test::makeFixture(
      "player-id3v2.mp3", "export LC_ALL=C.UTF-8 && ffmpeg -v error -i '" +
                              test::makeMp3("player-b.mp3", "1 sine 330", 22050, 1, "-b 32").string() +
                              "' -c copy -f mp3 -id3v2_version 4 -write_id3v1 0 -metadata 'title=" + title + "' $OUT");
  ASSERT_FALSE(tagged.empty());
  fs::copy_file(tagged, dir_ / "tagged.mp3");
  struct Case {
    std::vector<std::string> options;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "D\xC3\xA9j\xC3\xA0 vu \xE2\x80\x93 5 \xE2\x82\xAC ??"},
           {{"-utf8", "1"}, title},
       }) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"tagged.mp3", "-player", "list"});
    ASSERT_EQ(run(args).exitStatus, 0);
    EXPECT_TRUE(pushes("list.swf", c.shown)) << testing::PrintToString(strings("list.swf"));
  }
}

// The picture of a song's tag, or of a transcoded file's picture stream, lands beside the
// song movie byte for byte, and the player names it; only with -player.
TEST_F(PlayerOption, WritesEachSongsCoverBesideIt) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const std::string mp3 = test::makeMp3("player-b.mp3", "1 sine 330", 22050, 1, "-b 32").string();
  const fs::path jpeg = test::makeFixture("cover-red.jpg", "ffmpeg -v error -f lavfi -i color=c=red:s=32x32 -frames:v 1 -f mjpeg $OUT");
  const fs::path png = test::makeFixture("cover-blue.png", "ffmpeg -v error -f lavfi -i color=c=blue:s=32x32 -frames:v 1 -f apng -plays 1 $OUT");
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(png.empty());
  const std::string attach = " -map 0 -map 1 -c copy -disposition:v attached_pic -metadata:s:v 'comment=Cover (front)' ";
  struct Case {
    std::string name;
    std::string command;  // makes the song from $OUT
    fs::path picture;
    std::string cover;  // its name beside the song
    bool transcoded;
  };
  for (const Case& c : std::vector<Case>{
           {"covered-v23.mp3", "ffmpeg -v error -i '" + mp3 + "' -i '" + jpeg.string() + "'" + attach + "-id3v2_version 3 -f mp3 $OUT",
            jpeg, "covered-v23.cover.jpg", false},
           {"covered-v24.mp3", "ffmpeg -v error -i '" + mp3 + "' -i '" + png.string() + "'" + attach + "-id3v2_version 4 -f mp3 $OUT",
            png, "covered-v24.cover.png", false},
           {"covered.flac", "ffmpeg -v error -f lavfi -i sine=f=440:d=1 -i '" + jpeg.string() + "'" + attach + "-c:a flac -f flac $OUT",
            jpeg, "covered.cover.jpg", true},
       }) {
    if (c.transcoded && !test::kCanTranscode) continue;
    const fs::path song = test::makeFixture("player-" + c.name, c.command);
    ASSERT_FALSE(song.empty()) << c.name;
    fs::copy_file(song, dir_ / c.name, fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {"-transcode", "1", c.name};
    ASSERT_EQ(run(args).exitStatus, 0) << c.name;
    EXPECT_FALSE(exists(c.cover)) << c.name << ": a cover without -player";
    args.insert(args.end(), {"-player", "list"});
    const ProcessResult result = run(args);
    ASSERT_EQ(result.exitStatus, 0) << c.name << result.err;
    EXPECT_NE(result.out.find("\tWrote file: " + c.cover + "\n"), std::string::npos) << result.out;
    EXPECT_EQ(test::readFile(dir_ / c.cover), test::readFile(c.picture)) << c.name;
    EXPECT_TRUE(pushes("list.swf", c.cover)) << c.name;
  }
  // A song without a picture has none.
  ASSERT_EQ(run({"b.mp3", "-player", "list"}).exitStatus, 0);
  EXPECT_FALSE(exists("b.cover.jpg"));
  EXPECT_FALSE(exists("b.cover.png"));
}

// A cover is written under the rules of the movies: never over an input, nor over what the
// run wrote before.
TEST_F(PlayerOption, ACoverReplacesNoFileOfTheRun) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const std::string mp3 = test::makeMp3("player-b.mp3", "1 sine 330", 22050, 1, "-b 32").string();
  const fs::path jpeg = test::makeFixture("cover-red.jpg", "ffmpeg -v error -f lavfi -i color=c=red:s=32x32 -frames:v 1 -f mjpeg $OUT");
  ASSERT_FALSE(jpeg.empty());
  const fs::path song = test::makeFixture(
      "player-covered-v23.mp3", "ffmpeg -v error -i '" + mp3 + "' -i '" + jpeg.string() +
                                    "' -map 0 -map 1 -c copy -disposition:v attached_pic -metadata:s:v 'comment=Cover (front)' "
                                    "-id3v2_version 3 -f mp3 $OUT");
  ASSERT_FALSE(song.empty());
  fs::copy_file(song, dir_ / "song.mp3", fs::copy_options::overwrite_existing);
  ProcessResult result;
  // With -transcode 1 a file named as given is read as it is: an input of the run.
  if (test::kCanTranscode) {
    test::writeFile(dir_ / "song.cover.jpg", "an input, not to be lost");
    result = run({"-transcode", "1", "-keep-going", "1", "song.mp3", "song.cover.jpg", "-player", "list"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(test::readFile(dir_ / "song.cover.jpg"), "an input, not to be lost");
    EXPECT_NE(result.err.find("song.cover.jpg: refused as output: it is song.cover.jpg, an input named later on the "
                              "command line; no cover written\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(exists("song.swf")) << "the movie itself is written";
    fs::remove(dir_ / "song.cover.jpg");
  }
  result = run({"song.mp3", "-out", "song.cover.jpg", "b.mp3", "-player", "list"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(test::readFile(dir_ / "song.cover.jpg"), test::readFile(jpeg)) << "the cover stays";
  EXPECT_NE(result.err.find("song.cover.jpg: refused as output: this run already wrote it from song.mp3"), std::string::npos)
      << result.err;
}

// Whether fontconfig's charset text ("20-7e a0-ff 41f ...") holds the character.
bool charsetHas(const std::string& charset, unsigned long c) {
  std::istringstream ranges(charset);
  std::string range;
  while (ranges >> range) {
    const std::size_t dash = range.find('-');
    const unsigned long low = std::stoul(range.substr(0, dash), nullptr, 16);
    const unsigned long high = dash == std::string::npos ? low : std::stoul(range.substr(dash + 1), nullptr, 16);
    if (c >= low && c <= high) return true;
  }
  return false;
}

// A font beside the page for titles in scripts the runtime's own font lacks, cut down to
// the characters the player shows; none for Latin titles.
TEST_F(PlayerOption, WritesAFontForTitlesInOtherScripts) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("fc-list");
  const std::string cyrillic = "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F";  // Песня
  if (test::runShell("fc-list ':charset=41f 435 441 43d 44f' | grep -q .") != 0)
    GTEST_SKIP() << "no font here has Cyrillic";
  const fs::path tagged = test::makeFixture(
      "player-cyrillic.mp3", "export LC_ALL=C.UTF-8 && ffmpeg -v error -i '" +
                                 test::makeMp3("player-b.mp3", "1 sine 330", 22050, 1, "-b 32").string() +
                                 "' -c copy -f mp3 -id3v2_version 4 -write_id3v1 0 -metadata 'title=" + cyrillic + "' $OUT");
  ASSERT_FALSE(tagged.empty());
  fs::copy_file(tagged, dir_ / "cyrillic.mp3");
  ASSERT_EQ(run({"a.mp3", "-player", "latin"}).exitStatus, 0);
  EXPECT_FALSE(exists("latin.font.ttf"));
  EXPECT_EQ(test::readFile(dir_ / "latin.html").find("fontSources"), std::string::npos);
  const ProcessResult result = run({"-utf8", "1", "cyrillic.mp3", "-player", "list"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
#ifdef ZORBE_HAVE_PLAYER_FONTS
  const std::string font = exists("list.font.ttf") ? "list.font.ttf" : "list.font.otf";
  ASSERT_TRUE(exists(font)) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  const std::string bytes = test::readFile(dir_ / font);
  EXPECT_LT(bytes.size(), 200000u) << "the font is not cut down";
  EXPECT_NE(test::readFile(dir_ / "list.html").find("fontSources: [\"" + font + "\"]"), std::string::npos);
  // fontconfig reads the file back with the characters it was cut to, and no others.
  const test::ProcessResult scan = test::runProcess("fc-scan", {"--format", "%{charset}", (dir_ / font).string()});
  EXPECT_TRUE(charsetHas(scan.out, 0x41F)) << scan.out;
  EXPECT_TRUE(charsetHas(scan.out, 0xE9)) << "Latin-1 for titles that come later: " << scan.out;
  EXPECT_FALSE(charsetHas(scan.out, 0x410)) << scan.out;
  EXPECT_FALSE(charsetHas(scan.out, 0x4E00)) << scan.out;
#else
  EXPECT_FALSE(exists("list.font.ttf"));
#endif
}

TEST_F(PlayerOption, LeavesTheSongMoviesAsTheyAre) {
  const std::vector<std::string> songs = {"-spectrum", "1", "-fps", "25", "a.mp3", "b.mp3"};
  ASSERT_EQ(run(songs).exitStatus, 0);
  const std::string a = test::readFile(dir_ / "a.swf");
  const std::string b = test::readFile(dir_ / "b.swf");
  std::vector<std::string> withPlayer = songs;
  withPlayer.insert(withPlayer.end(), {"-player", "list"});
  const ProcessResult result = run(withPlayer);
  ASSERT_EQ(result.exitStatus, 0);
  EXPECT_EQ(test::readFile(dir_ / "a.swf"), a);
  EXPECT_EQ(test::readFile(dir_ / "b.swf"), b);
  EXPECT_EQ(test::readSwfFile((dir_ / "list.swf").string()).frameRate, 25);
}

TEST_F(PlayerOption, NamesSongsRelativeToThePagesFolder) {
  const std::string elsewhere = (dir_ / "sub dir" / "c.swf").string();  // absolute
  const ProcessResult result = run({"a.mp3", "-out", elsewhere, "b.mp3", "-player", "web/list.html"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(exists("web/list.swf"));
  EXPECT_TRUE(exists("web/list.html"));
  EXPECT_FALSE(exists("web/list.html.html"));
  EXPECT_TRUE(pushes("web/list.swf", "../a.swf"));
  EXPECT_TRUE(pushes("web/list.swf", "../sub%20dir/c.swf"));
}

TEST_F(PlayerOption, TheLastNameCountsAndEverySongOfTheRunIsListed) {
  const ProcessResult result = run({"-player", "first", "a.mp3", "-player", "second", "b.mp3"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_FALSE(exists("first.swf"));
  EXPECT_TRUE(pushes("second.swf", "a.swf"));
  EXPECT_TRUE(pushes("second.swf", "b.swf"));
}

TEST_F(PlayerOption, SongsAtOtherFrameRatesAreWarnedOf) {
  const ProcessResult result = run({"-fps", "12", "a.mp3", "-fps", "25", "b.mp3", "-player", "list"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err,
            "Warning: b.swf was converted at 25 frames per second, but the player plays every song at 12 "
            "(the first song's rate), so it plays out of step\n");
  EXPECT_NE(result.out.find("Player: 2 songs at 12 frames per second\n"), std::string::npos);
  EXPECT_EQ(test::readSwfFile((dir_ / "list.swf").string()).frameRate, 12);
}

// Failures: the run says what happened, its status is 1, and what was written stays.
TEST_F(PlayerOption, FailuresAreReportedAndDestroyNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // what standard error holds
    std::vector<std::string> written;
    std::vector<std::string> absent;
  };
  const std::string none = "-player: no song was converted, so no player was written\n";
  for (const Case& c : std::vector<Case>{
           {{"-player", "list", "missing.mp3"}, "missing.mp3: No such file or directory\n" + none, {}, {"list.swf", "list.html"}},
           {{"-player", "list"}, none, {}, {"list.swf", "list.html"}},
           // An unsupported file still ends the run, but the songs before it get their player.
           {{"-player", "list", "a.mp3", "bad.mp3", "b.mp3"}, test::filesNotReached(1),
            {"a.swf", "list.swf", "list.html"}, {"b.swf"}},
           {{"a.mp3", "-player", "no-such-folder/list"},
            "no-such-folder/: cannot make a temporary file: No such file or directory; no-such-folder/list.swf not "
            "written\nno-such-folder/: cannot make a temporary file: No such file or directory; "
            "no-such-folder/list.html not written\n",
            {"a.swf"}, {}},
       }) {
    test::ScratchDir scratch;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.is_regular_file() && entry.path().extension() == ".mp3")
        fs::copy_file(entry.path(), scratch / entry.path().filename().string());
    test::ProcessOptions options;
    options.workingDirectory = scratch.path();
    const ProcessResult result = test::runProcess(test::programPath(), c.args, options);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(result.exitStatus, 1) << what;
    EXPECT_EQ(result.err, c.err) << what;
    for (const std::string& name : c.written) EXPECT_TRUE(fs::exists(scratch / name)) << what << " " << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(scratch / name)) << what << " " << name;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << what << " left " << entry.path();
  }
}

}  // namespace
}  // namespace zorbe
