// The files -player writes beside the songs replace only their own kind: a picture the user
// put beside a song is its cover, and the player's movie, page and font replace a movie, a
// page this program wrote and a font, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/swf_reader.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

class PlayerFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    song_ = makeMp3("player-files-a.mp3", "1 sine 440", 44100, 1, "-b 64");
    ASSERT_FALSE(song_.empty());
    fs::copy_file(song_, dir_ / "a.mp3");
  }

  ProcessResult run(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    return runProcess(programPath(), args, options);
  }

  // Whether the player's set-up pushes `text` (its playlist among them).
  bool pushes(const std::string& player, const std::string& text) const {
    const SwfMovie movie = readSwfFile((dir_ / player).string());
    EXPECT_TRUE(movie.ok()) << movie.error;
    const std::vector<const SwfTag*> actions = movie.tagsWithCode(12);
    if (actions.empty()) return false;
    const std::vector<std::string> all = pushedStrings(actions.front()->body);
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  ScratchDir dir_;
  fs::path song_;  // a.mp3 in the fixture cache, from which tagged songs are made
};

// A picture already beside the song wins over its tag's, and serves a song whose tag has
// none: it is listed and left byte for byte.
TEST_F(PlayerFiles, APictureBesideTheSongIsItsCover) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const fs::path jpeg = makeFixture("cover-red.jpg", "ffmpeg -v error -f lavfi -i color=c=red:s=32x32 -frames:v 1 -f mjpeg $OUT");
  ASSERT_FALSE(jpeg.empty());
  const fs::path covered = makeFixture(
      "player-files-covered.mp3", "ffmpeg -v error -i '" + song_.string() + "' -i '" + jpeg.string() +
                                      "' -map 0 -map 1 -c copy -disposition:v attached_pic -id3v2_version 3 -f mp3 $OUT");
  ASSERT_FALSE(covered.empty());
  fs::copy_file(covered, dir_ / "covered.mp3");
  writeFile(dir_ / "covered.cover.jpg", "the user's own picture");
  writeFile(dir_ / "a.cover.png", "a picture for a song without one");

  const ProcessResult r = run({"covered.mp3", "a.mp3", "-player", "list"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\tWrote file: covered.swf\n\tCover: covered.cover.jpg (found beside the song)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\tWrote file: a.swf\n\tCover: a.cover.png (found beside the song)\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(dir_ / "covered.cover.jpg"), "the user's own picture");
  EXPECT_EQ(readFile(dir_ / "a.cover.png"), "a picture for a song without one");
  EXPECT_TRUE(pushes("list.swf", "covered.cover.jpg"));
  EXPECT_TRUE(pushes("list.swf", "a.cover.png"));

  // An empty file is no picture: the tag's takes its place.
  writeFile(dir_ / "covered.cover.jpg", "");
  ASSERT_EQ(run({"covered.mp3", "-player", "list"}).exitStatus, 0);
  EXPECT_EQ(readFile(dir_ / "covered.cover.jpg"), readFile(jpeg));
}

// The player's movie and page are written both or neither, each over a file of its kind
// alone; a page the program wrote before is replaced.
TEST_F(PlayerFiles, TheMovieAndThePageReplaceOnlyTheirOwnKind) {
  ASSERT_EQ(run({"a.mp3", "-player", "list"}).exitStatus, 0);
  const ProcessResult again = run({"a.mp3", "-player", "list"});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_NE(again.out.find("\tWrote file: list.swf\n\tWrote file: list.html\n"), std::string::npos);

  struct Case {
    std::string file;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"list.html", "it is not a page this program wrote, and only such a page is replaced"},
           {"list.swf", "it is not a Flash movie, and only a movie is replaced"},
       }) {
    SCOPED_TRACE(c.file);
    fs::remove(dir_ / "list.swf");
    fs::remove(dir_ / "list.html");
    writeFile(dir_ / c.file, "<html>someone's own</html>\n");
    const ProcessResult r = run({"a.mp3", "-player", "list"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, c.file + ": refused as output: " + c.reason + "; no player was written\n");
    EXPECT_EQ(readFile(dir_ / c.file), "<html>someone's own</html>\n");
    EXPECT_EQ(fs::exists(dir_ / "list.swf") + fs::exists(dir_ / "list.html"), 1) << "the other is not written";
  }
}

#ifdef ZORBE_HAVE_PLAYER_FONTS
// A file of the font's name that is not a font stays; the page goes without the font.
TEST_F(PlayerFiles, TheTitleFontReplacesOnlyAFont) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("fc-list");
  if (runShell("fc-list ':charset=41f 435 441 43d 44f' | grep -q .") != 0) GTEST_SKIP() << "no font here has Cyrillic";
  const fs::path tagged = makeFixture(
      "player-files-cyrillic.mp3", "export LC_ALL=C.UTF-8 && ffmpeg -v error -i '" + song_.string() +
                                       "' -c copy -f mp3 -id3v2_version 4 -write_id3v1 0 -metadata "
                                       "'title=\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F' $OUT");
  ASSERT_FALSE(tagged.empty());
  fs::copy_file(tagged, dir_ / "cyrillic.mp3");
  for (const std::string name : {"list.font.ttf", "list.font.otf"}) writeFile(dir_ / name, "not a font");
  const ProcessResult r = run({"-utf8", "1", "cyrillic.mp3", "-player", "list"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find(": refused as output: it is not a font, and only a font is replaced; the titles go without it\n"),
            std::string::npos)
      << r.err;
  for (const std::string name : {"list.font.ttf", "list.font.otf"}) EXPECT_EQ(readFile(dir_ / name), "not a font");
  EXPECT_EQ(readFile(dir_ / "list.html").find("fontSources"), std::string::npos);

  // A font there is replaced.
  for (const std::string name : {"list.font.ttf", "list.font.otf"}) fs::remove(dir_ / name);
  ASSERT_EQ(run({"-utf8", "1", "cyrillic.mp3", "-player", "list"}).exitStatus, 0);
  const std::string font = fs::exists(dir_ / "list.font.ttf") ? "list.font.ttf" : "list.font.otf";
  const std::string first = readFile(dir_ / font);
  writeFile(dir_ / font, first.substr(0, 4) + "an older font");
  const ProcessResult again = run({"-utf8", "1", "cyrillic.mp3", "-player", "list"});
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(readFile(dir_ / font), first);
}
#endif

}  // namespace
}  // namespace zorbe::test
