// The page's scripts as JavaScript: each file of src/player/page/js/ alone, and the closure
// the written page runs, with the contract's names filled in, parse (node --check).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "player/player_page.h"
#include "support/process.h"

namespace zorbe::player {
namespace {

namespace fs = std::filesystem;

// The errors node finds in `file`; empty when it parses.
std::string parseErrors(const fs::path& file) {
  const test::ProcessResult result = test::runProcess("node", {"--check", file.string()});
  return result.exitStatus == 0 ? std::string() : result.err + " (exit status " + std::to_string(result.exitStatus) + ")";
}

class PageScript : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveTool("node")) GTEST_SKIP() << "node (Debian package nodejs) is needed";
  }
};

TEST_F(PageScript, EveryFileParsesAlone) {
  const fs::path folder = fs::path(ZORBE_SOURCE_DIR) / "src/player/page/js";
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".js") continue;
    ++files;
    EXPECT_EQ(parseErrors(entry.path()), "") << entry.path();
  }
  EXPECT_GT(files, 0);
}

TEST_F(PageScript, ThePageScriptParses) {
  const std::string page = playerPage({"list.swf", "list", {{"a.swf", "A", ""}}, {{"list.font.ttf", "IPAGothic"}}});
  // The page's own script is its last script element; the one before holds the configuration.
  const std::size_t open = page.rfind("<script>");
  const std::size_t close = page.rfind("</script>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_LT(open, close);
  const fs::path dir = fs::temp_directory_path() / ("zorbe-page-script-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  test::writeFile(dir / "page.js", page.substr(open + 8, close - open - 8));
  const std::size_t config = page.rfind("<script>", open - 1);
  const std::size_t configEnd = page.find("</script>", config);
  test::writeFile(dir / "config.js", page.substr(config + 8, configEnd - config - 8));
  EXPECT_EQ(parseErrors(dir / "page.js"), "");
  // Every name of the contract is filled in: a ZORBE. name left over would parse, and fail.
  EXPECT_EQ(page.find("ZORBE."), std::string::npos);
  EXPECT_EQ(parseErrors(dir / "config.js"), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zorbe::player
