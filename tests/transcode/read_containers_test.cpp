// The containers the transcoder reads beyond those its movie tests hold against their
// source: each one that Debian's ffmpeg writes is read, whatever the file is called, so a
// name missing from the transcoder's list shows here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

struct Container {
  std::string name;
  std::string output;  // ffmpeg's output options
  std::string codec;   // what the console line names
  bool video = false;  // with a picture stream before the sound
};

void PrintTo(const Container& c, std::ostream* out) { *out << c.name; }

std::vector<Container> containers() {
  return {
      {"Wave64", "-f w64", "PCM signed 16-bit little-endian"},
      {"Rf64", "-rf64 always -f wav", "PCM signed 16-bit little-endian"},
      {"SunAu", "-f au", "PCM signed 16-bit big-endian"},
      {"Caf", "-f caf", "PCM signed 16-bit big-endian"},
      {"AacAdts", "-c:a aac -f adts", "AAC"},
      {"AacLatm", "-c:a aac -f latm", "AAC LATM"},
      {"Ac3", "-f ac3", "ATSC A/52A"},
      {"WavPack", "-f wv", "WavPack"},
      {"TrueAudio", "-f tta", "TTA"},
      {"FlacInOgg", "-c:a flac -f ogg", "FLAC"},
      {"MatroskaAudio", "-c:a flac -f matroska", "FLAC"},
      {"Avi", "-c:v mpeg4 -c:a libmp3lame -f avi", "MP3", true},
      {"Flv", "-c:v flv -c:a aac -f flv", "AAC", true},
      {"MpegProgramStream", "-c:v mpeg2video -c:a mp2 -f vob", "MP2", true},
      {"MpegTransportStream", "-c:v mpeg2video -c:a ac3 -f mpegts", "ATSC A/52A", true},
      {"Nut", "-c:v mpeg4 -c:a pcm_s16le -f nut", "PCM signed 16-bit little-endian", true},
  };
}

class ReadContainer : public testing::TestWithParam<Container> {};

TEST_P(ReadContainer, IsTranscoded) {
  if (!kCanTranscode) GTEST_SKIP() << "this build cannot transcode";
  ZORBE_REQUIRE_TOOL("sox");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const Container& c = GetParam();
  const std::string picture = c.video ? "-f lavfi -i testsrc=size=160x120:rate=10 " : "";
  const std::string maps = c.video ? "-map 0:v -map 1:a -shortest " : "";
  const fs::path source = makeFixture(
      "container-" + c.name, "sox -R -q -n -r 48000 -c 2 -b 16 -t wav - synth 2 sine 440 sine 660 | ffmpeg -v error -y " +
                                 picture + "-f wav -i - " + maps + c.output + " $OUT");
  ASSERT_FALSE(source.empty());
  ScratchDir dir;
  fs::copy_file(source, dir / "song.mp3");
  ProcessOptions inDir;
  inDir.workingDirectory = dir.path();
  const ProcessResult r = runProcess(programPath(), {"-transcode", "1", "song.mp3"}, inDir);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\tTranscoded from " + c.codec + " 48000 hz stereo\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "song.swf"));
}

INSTANTIATE_TEST_SUITE_P(Listed, ReadContainer, testing::ValuesIn(containers()),
                         [](const testing::TestParamInfo<Container>& info) { return info.param.name; });

}  // namespace
}  // namespace zorbe::test
