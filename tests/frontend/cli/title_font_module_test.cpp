// The title font's libraries live in a module the program loads only when -player writes a
// font: the program links the C and C++ runtime alone, other runs load nothing more, and a
// program without its module still writes the player, without the font.
#include <gtest/gtest.h>

#ifdef ZORBE_HAVE_PLAYER_FONTS
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

const std::string kModule = "zorbe-title-font.so";
const std::string kCyrillic = "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F";  // Песня

class TitleFontModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORBE_REQUIRE_TOOL("ffmpeg");
    ZORBE_REQUIRE_TOOL("fc-list");
    if (test::runShell("fc-list ':charset=41f 435 441 43d 44f' | grep -q .") != 0)
      GTEST_SKIP() << "no font here has Cyrillic";
    const fs::path plain = test::makeMp3("player-b.mp3", "1 sine 330", 22050, 1, "-b 32");
    const fs::path tagged = test::makeFixture(
        "player-cyrillic.mp3", "export LC_ALL=C.UTF-8 && ffmpeg -v error -i '" + plain.string() +
                                   "' -c copy -f mp3 -id3v2_version 4 -write_id3v1 0 -metadata 'title=" + kCyrillic +
                                   "' $OUT");
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(tagged.empty());
    fs::copy_file(plain, dir_ / "latin.mp3");
    fs::copy_file(tagged, dir_ / "cyrillic.mp3");
  }

  // Runs `program` in the scratch folder with the loader's record of what it loads.
  ProcessResult run(const std::string& program, const std::vector<std::string>& args) {
    test::ProcessOptions options;
    options.workingDirectory = dir_.path();
    options.setEnv = {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (dir_ / "loaded").string()}};
    return test::runProcess(program, args, options);
  }

  // What the dynamic loader opened in the last run.
  std::string loaded() const {
    std::string all;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind("loaded.", 0) == 0) {
        all += test::readFile(entry.path());
        fs::remove(entry.path());
      }
    return all;
  }

  // The program copied to `folder` (with its module at `module`, when given).
  std::string copyOfProgram(const fs::path& folder, const fs::path& module = {}) {
    fs::create_directories(folder);
    fs::copy_file(test::programPath(), folder / "zorbe-mp3");
    if (!module.empty()) {
      fs::create_directories(module.parent_path());
      fs::copy_file(fs::path(test::programPath()).parent_path() / kModule, module);
    }
    return (folder / "zorbe-mp3").string();
  }

  test::ScratchDir dir_;
};

TEST_F(TitleFontModule, OnlyARunThatWritesAFontLoadsTheFontLibraries) {
  const std::string program = test::programPath();
  ASSERT_EQ(run(program, {"latin.mp3"}).exitStatus, 0);
  EXPECT_EQ(loaded().find("fontconfig"), std::string::npos) << "a conversion loads the font libraries";
  ASSERT_EQ(run(program, {"latin.mp3", "-player", "plain"}).exitStatus, 0);
  EXPECT_EQ(loaded().find("fontconfig"), std::string::npos) << "a player of Latin titles loads the font libraries";

  const ProcessResult result = run(program, {"-utf8", "1", "cyrillic.mp3", "-player", "list"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string record = loaded();
  EXPECT_NE(record.find(kModule), std::string::npos) << record;
  EXPECT_NE(record.find("libfontconfig"), std::string::npos) << record;
  EXPECT_TRUE(fs::exists(dir_ / "list.font.ttf") || fs::exists(dir_ / "list.font.otf"));
}

TEST_F(TitleFontModule, IsFoundBesideTheProgramAndInTheInstalledFolder) {
  ASSERT_EQ(run(test::programPath(), {"-utf8", "1", "cyrillic.mp3", "-player", "built"}).exitStatus, 0);
  const std::string font = fs::exists(dir_ / "built.font.ttf") ? ".font.ttf" : ".font.otf";
  const std::string made = test::readFile(dir_ / ("built" + font));
  ASSERT_FALSE(made.empty());

  struct Layout {
    const char* name;
    fs::path program;
    fs::path module;
  };
  const fs::path root = dir_ / "copies";
  for (const Layout& layout : {Layout{"beside", root / "beside", root / "beside" / kModule},
                               Layout{"installed", root / "usr/bin", root / "usr/lib/zorbe-mp3/modules" / kModule}}) {
    const std::string program = copyOfProgram(layout.program, layout.module);
    const ProcessResult result = run(program, {"-utf8", "1", "cyrillic.mp3", "-player", layout.name});
    EXPECT_EQ(result.exitStatus, 0) << layout.name << result.err;
    EXPECT_EQ(result.err, "") << layout.name;
    EXPECT_EQ(test::readFile(dir_ / (layout.name + font)), made) << layout.name;
    loaded();
  }
}

TEST_F(TitleFontModule, AProgramWithoutItsModuleWritesThePlayerWithoutTheFont) {
  const std::string program = copyOfProgram(dir_ / "alone");
  const ProcessResult result = run(program, {"-utf8", "1", "cyrillic.mp3", "-player", "list"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "-player: no font on this machine has 5 of the characters of the titles; the player leaves them out\n");
  EXPECT_TRUE(fs::exists(dir_ / "list.swf"));
  EXPECT_TRUE(fs::exists(dir_ / "list.html"));
  EXPECT_FALSE(fs::exists(dir_ / "list.font.ttf") || fs::exists(dir_ / "list.font.otf"));
  loaded();
}

}  // namespace
}  // namespace zorbe
#endif
