// The fixture cache: a fixture is keyed on the command that makes it, so a changed command
// never finds the file the old one made, and the same command finds the same file.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

TEST(FixtureCache, AChangedCommandMakesItsFileAnew) {
  const fs::path first = makeFixture("cache-key.txt", "printf first > $OUT");
  const fs::path second = makeFixture("cache-key.txt", "printf second > $OUT");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(readFile(first), "first");
  EXPECT_EQ(readFile(second), "second");
}

TEST(FixtureCache, TheSameCommandFindsTheFileItMade) {
  // The command counts its runs in a file beside the cache: a second call must not run it.
  ScratchDir dir;
  const std::string command = "echo run >> '" + (dir / "runs").string() + "' && printf made > $OUT";
  const fs::path made = makeFixture("cache-shared.txt", command);
  const fs::path found = makeFixture("cache-shared.txt", command);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(found, made);
  EXPECT_EQ(readFile(found), "made");
  EXPECT_EQ(readFile(dir / "runs"), "run\n");
  fs::remove(made);  // its command names this run's scratch folder: no later run asks for it
}

TEST(FixtureCache, TheCachedFileKeepsTheNameAndItsExtension) {
  const fs::path made = makeFixture("cache-name.wav", "printf RIFF > $OUT");
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.parent_path(), fixtureDir());
  EXPECT_EQ(made.extension(), ".wav");
  EXPECT_EQ(made.stem().string().rfind("cache-name.", 0), 0u) << made;
}

}  // namespace
}  // namespace zorbe::test
