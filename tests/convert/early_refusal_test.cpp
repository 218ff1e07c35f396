// An input whose audio cannot fit the 4 GiB of an SWF movie is refused from its size,
// before a byte of the movie is written: on the command line and in the CGI's first pass.
// The inputs are sparse files (an MP3, a hole, the MP3 again), which cost no disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "convert/conversion.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

// The song, a hole up to `holeEnd`, and the song again.
void writeSparseSong(const fs::path& path, const std::string& song, std::int64_t holeEnd) {
  writeFile(path, song);
  fs::resize_file(path, static_cast<std::uintmax_t>(holeEnd));
  std::ofstream(path, std::ios::binary | std::ios::app).write(song.data(), static_cast<std::streamsize>(song.size()));
}

class EarlyRefusal : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    const fs::path made = makeMp3("early-refusal.mp3", "1 sine 440", 44100, 2, "-b 128");
    ASSERT_FALSE(made.empty());
    song_ = readFile(made);
  }

  ConversionSettings settingsFor(const fs::path& path) const {
    ConversionSettings settings;
    settings.mp3Path = path.string();
    return settings;
  }

  std::string song_;
  ScratchDir dir_;
};

TEST_F(EarlyRefusal, AudioBeyondFourGiBIsRefusedBeforeAnythingIsWritten) {
  const fs::path huge = dir_ / "huge.mp3";
  writeSparseSong(huge, song_, kFourGiB + (1 << 20));
  RunState run;
  MemorySink sink;
  MovieOutput output;
  output.sink = &sink;
  const ConversionResult result = convertMp3ToSwf(settingsFor(huge), run, output);
  EXPECT_EQ(result.status, ConversionStatus::TooLarge);
  EXPECT_EQ(sink.bytes().length(), 0) << "not a byte of the movie";

  MeasuredMovie measured(settingsFor(huge), nullptr);
  EXPECT_EQ(measured.measure().status, ConversionStatus::TooLarge) << "the CGI's first pass";
}

TEST_F(EarlyRefusal, ASpanThatFitsIsConvertedWhenItsJunkIsPassedOver) {
  // Under 4 GiB from the first frame to the end, nearly all of it a hole: a small movie.
  const fs::path junk = dir_ / "junk.mp3";
  writeSparseSong(junk, song_, kFourGiB - (1 << 20));
  RunState run;
  MemorySink sink;
  MovieOutput output;
  output.sink = &sink;
  const ConversionResult result = convertMp3ToSwf(settingsFor(junk), run, output);
  EXPECT_EQ(result.status, ConversionStatus::Ok);
  EXPECT_LT(result.movieLength, 4 * static_cast<std::int64_t>(song_.size()));
}

TEST_F(EarlyRefusal, TheCommandLineSaysSoAndWritesNothing) {
  writeSparseSong(dir_ / "huge.mp3", song_, 5 * kFourGiB / 4);
  writeFile(dir_ / "small.mp3", song_);
  // A file size limit of 1 MiB: had the movie been begun, it would fail as too large a file.
  const ProcessResult result =
      runProcess("sh", {"-c", "trap '' XFSZ; ulimit -f 2048; cd \"$1\" && exec \"$2\" huge.mp3 small.mp3", "sh",
                        dir_.path().string(), programPath()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "huge.mp3: the movie would exceed the 4 GiB an SWF file can hold; huge.swf not written\n");
  EXPECT_NE(result.out.find("\tWrote file: small.swf\n"), std::string::npos) << "the run goes on";
  EXPECT_FALSE(fs::exists(dir_ / "huge.swf"));
  for (const auto& entry : fs::directory_iterator(dir_.path())) EXPECT_NE(entry.path().extension(), ".tmp");
}

}  // namespace
}  // namespace zorbe::test
