#include "frontend/platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe::platform {
namespace {

TEST(PlatformDeviceName, RecognisesWindowsDevicesWhateverTheirExtensionAndCase) {
  const char* devices[] = {"CON", "con", "Nul", "nul.txt", "NUL.tar.gz", "aux.mp3", "prn", "COM1",
                           "com9.mp3", "LPT0", "lpt3", "CONIN$", "conout$.mp3", "clock$", "COM1 .mp3",
                           "nul  ", "aux:", "COM\xB9", "lpt\xB2.mp3"};
  // "\xB9\x43OM" is a superscript one followed by "COM".
  const char* files[] = {"", "song.mp3", "console", "nul_", "nuls.mp3", "xnul", "COM", "COM10", "LPT",
                         "COMA", "COM1x", ".nul", "a.nul", "CON$", "\xB9\x43OM", "com\xB4"};
  for (const char* name : devices) EXPECT_TRUE(isWindowsDeviceName(name)) << name;
  for (const char* name : files) EXPECT_FALSE(isWindowsDeviceName(name)) << name;
}

TEST(Platform, ReplaceFileReplacesAnExistingTargetAndKeepsItOnFailure) {
  test::ScratchDir dir;
  test::writeFile(dir / "new", "new movie");
  test::writeFile(dir / "target", "old movie");
  ASSERT_EQ(replaceFile((dir / "new").string(), (dir / "target").string()), 0);
  EXPECT_EQ(test::readFile(dir / "target"), "new movie");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));

  EXPECT_EQ(replaceFile((dir / "absent").string(), (dir / "target").string()), ENOENT);
  EXPECT_EQ(test::readFile(dir / "target"), "new movie");
}

}  // namespace
}  // namespace zorbe::platform
