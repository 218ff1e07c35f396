// Test inputs made on demand by real encoders (sox, lame, twolame) and cached per build.
#pragma once

#include <filesystem>
#include <string>

namespace zorbe::test {

// The build's fixture folder (created on first use).
std::filesystem::path fixtureDir();

// Returns the fixture `name` made by `command`, running the command first when no earlier
// run made it. The cached file is keyed on the command: its name is `name` with a short hash
// of the command before the extension. In the command, $OUT stands for the file to write,
// and the working directory is fixtureDir(); a command that reads another fixture names it
// by the path makeFixture returned. The file appears atomically, so test processes running
// side by side can share it. On failure the current test fails with the command and its
// error output, and the result is an empty path.
std::filesystem::path makeFixture(const std::string& name, const std::string& command);

// A lame-made MP3 of a sox signal: `soxSignal` are sox "synth" arguments (for example
// "3 sine 440"), `rate` and `channels` the PCM fed to lame, `lameOptions` lame's flags.
std::filesystem::path makeMp3(const std::string& name, const std::string& soxSignal, int rate, int channels,
                              const std::string& lameOptions);

// 16 copies of 20 s of lame-made noise at 320 kbit/s without an information frame: a
// 12.8 MB song (a movie over 10 MB), made in about a second.
std::filesystem::path longNoiseMp3();

// Skips the current test when a tool is not installed.
#define ZORBE_REQUIRE_TOOL(tool)                                          \
  do {                                                                    \
    if (!::zorbe::test::haveTool(tool)) GTEST_SKIP() << tool " is not installed"; \
  } while (0)

// A scratch directory removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Path of the zorbe-mp3 executable under test.
std::string programPath();
// The shared conformance material, or an empty path when this checkout has none beside it.
std::filesystem::path sharedDir();
// For a test that uses the shared material where it is there and other inputs otherwise:
// sharedDir(), except that where the material is required and missing, the current test
// fails (and the result is empty), so that such a build never passes without it.
std::filesystem::path optionalSharedDir();
// True when ZORBE_REQUIRE_SHARED is set (and not 0): the material must be there.
bool sharedRequired();
// Where sharedDir() looks, for messages.
std::string sharedDirLookedAt();

// Why a test skips without the shared material; scripts/test.sh reports the skips by reason.
#define ZORBE_NO_SHARED_REASON "../shared/vectors is not beside the checkout"

// Skips the current test when there is no shared material, or fails it where the material is
// required (scripts/test.sh sets ZORBE_REQUIRE_SHARED when ../shared is there, .ci/run always),
// so that a build that cannot find it never passes by skipping.
#define ZORBE_REQUIRE_SHARED()                                                                   \
  do {                                                                                           \
    if (::zorbe::test::sharedDir().empty()) {                                                    \
      if (::zorbe::test::sharedRequired()) {                                                     \
        GTEST_FAIL() << ZORBE_NO_SHARED_REASON " and ZORBE_REQUIRE_SHARED is set (looked for "   \
                     << ::zorbe::test::sharedDirLookedAt() << ")";                               \
      }                                                                                          \
      GTEST_SKIP() << ZORBE_NO_SHARED_REASON;                                                    \
    }                                                                                            \
  } while (0)

}  // namespace zorbe::test
