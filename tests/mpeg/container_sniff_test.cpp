// Containers told from raw MPEG audio by their first bytes, on files real tools write, and
// what the program does with each: a container of other audio is refused whatever chance
// syncs its samples hold, MP3 in a WAV file and every raw MP3 stream stay as they were.
#include "mpeg/container_sniff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/swf_reader.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;
using mpeg::ContainerKind;
using mpeg::kContainerProbeLength;
using mpeg::SniffedContainer;
using mpeg::sniffContainer;

// Checks what a file is taken for by its first bytes and how the program treats it afterwards.
// containerCases pairs shell commands with the kind expected of their output. For each pair
// SniffedFile makes the file, gives its start to sniffContainer, then runs the program on a copy
// and looks at exit status, messages and movie. Another test compares the movies made from bare
// and WAV-wrapped MP3, and the last feeds hand-written bytes to sniffContainer without any outside
// tool.
struct ContainerCase {
  std::string name;
  std::string command;  // writes $OUT
  ContainerKind kind;
};

// GoogleTest finds this function by the argument's type and prints the name in place of the
// object's raw bytes.
void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

// sox's -R keeps its random numbers the same from run to run, so the noise is repeatable. The WAV
// goes to standard output for the next command to read.
const std::string kNoise = "sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 5 brownnoise gain -3";

// The codec alone does not settle the kind: MP3 inside MP4 or FLV is Foreign, inside WAV it is
// MpegAudio. Raw MP3 at 44.1 and 22.05 kHz is None, while at 48 and 32 kHz it is OtherMpeg, like
// Layer II.
std::vector<ContainerCase> containerCases() {
  // Ends after the input option, so each entry adds only its codec, output format and $OUT.
  const std::string ff = kNoise + " | ffmpeg -v error -y -f wav -i - ";
  return {
      {"SoxWav", kNoise + " > $OUT", ContainerKind::Foreign},
      {"SoxWav8Bit", "sox -R -q -n -r 8000 -c 1 -b 8 -t wav $OUT synth 5 brownnoise", ContainerKind::Foreign},
      {"FfmpegWavExtensible", ff + "-c:a pcm_s24le -ac 2 -f wav -rf64 auto $OUT", ContainerKind::Foreign},
      {"FfmpegFloatWav", ff + "-c:a pcm_f32le -f wav $OUT", ContainerKind::Foreign},
      {"Aiff", kNoise + " | sox -t wav - -t aiff $OUT", ContainerKind::Foreign},
      {"Flac", kNoise + " | sox -t wav - -t flac $OUT", ContainerKind::Foreign},
      {"OggVorbis", ff + "-c:a libvorbis -f ogg $OUT", ContainerKind::Foreign},
      {"Opus", ff + "-c:a libopus -f opus $OUT", ContainerKind::Foreign},
      {"M4a", ff + "-c:a aac -f ipod $OUT", ContainerKind::Foreign},
      {"Mp4", ff + "-c:a aac -f mp4 $OUT", ContainerKind::Foreign},
      {"Mp4HoldingMp3", ff + "-c:a libmp3lame -f mp4 $OUT", ContainerKind::Foreign},
      {"Matroska", ff + "-c:a flac -f matroska $OUT", ContainerKind::Foreign},
      {"Wma", ff + "-c:a wmav2 -f asf $OUT", ContainerKind::Foreign},
      {"Caf", ff + "-c:a pcm_s16le -f caf $OUT", ContainerKind::Foreign},
      {"Au", kNoise + " | sox -t wav - -t au $OUT", ContainerKind::Foreign},
      {"Adts", ff + "-c:a aac -f adts $OUT", ContainerKind::Foreign},
      {"Flv", ff + "-c:a libmp3lame -ar 44100 -f flv $OUT", ContainerKind::Foreign},
      {"MpegTs", ff + "-c:a mp2 -f mpegts $OUT", ContainerKind::Foreign},
      {"WavHoldingMp3", ff + "-c:a libmp3lame -f wav $OUT", ContainerKind::MpegAudio},
      {"RawMp3", kNoise + " | lame --quiet -b 128 - $OUT", ContainerKind::None},
      {"RawMp3At22k", kNoise + " | lame --quiet --resample 22.05 -b 64 - $OUT", ContainerKind::None},
      {"RawMp3At48k", kNoise + " | lame --quiet --resample 48 -b 128 - $OUT", ContainerKind::OtherMpeg},
      {"RawMp3At32k", kNoise + " | lame --quiet --resample 32 -b 128 - $OUT", ContainerKind::OtherMpeg},
      {"RawLayerII",
       "sox -R -q -n -r 44100 -c 2 -b 16 -t raw - synth 5 brownnoise gain -3 | twolame --quiet -r -s 44100 -N 2 -b 192 "
       "- $OUT",
       ContainerKind::OtherMpeg},
  };
}

std::string bytesOf(const fs::path& file) { return readFile(file); }

class SniffedFile : public testing::TestWithParam<ContainerCase> {};

TEST_P(SniffedFile, IsJudgedByItsFirstBytes) {
  // All four tools are required for every case, even where the command uses just one of them.
  ZORBE_REQUIRE_TOOL("sox");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("twolame");
  const ContainerCase& c = GetParam();
  const fs::path file = makeFixture("sniff-" + c.name, c.command);
  ASSERT_FALSE(file.empty());
  const std::string bytes = bytesOf(file);
  // Read as unsigned bytes, so that values such as 0xFF do not turn negative.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // A file shorter than the probe length is passed with its real size.
  const std::int64_t probe = std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), kContainerProbeLength);
  EXPECT_EQ(sniffContainer(data, probe).kind, c.kind);
  // A probe cut short never reads past it and never calls MP3 what is not.
  for (std::int64_t cut = 0; cut < std::min<std::int64_t>(probe, 64); ++cut) {
    // The copy holds exactly cut bytes, so a read beyond them leaves its allocation, where a
    // memory checker can notice it. At cut 0 the pointer may be null.
    const std::vector<std::uint8_t> head(data, data + cut);
    const SniffedContainer shortProbe = sniffContainer(head.data(), cut);
    // Only raw streams are checked at every length. For the other kinds the answer may change once
    // enough of the signature is there.
    if (c.kind == ContainerKind::None) {
      EXPECT_EQ(shortProbe.kind, ContainerKind::None) << cut;
    }
  }

  // Without -transcode, a refused kind is "Unsupported format" whatever a scan would find;
  // the others convert as before.
  ScratchDir dir;
  // Every case gets the same .mp3 name, so the extension cannot help to tell them apart.
  fs::copy_file(file, dir / "song.mp3");
  ProcessOptions inDir;
  inDir.workingDirectory = dir.path();
  const ProcessResult run = runProcess(programPath(), {"song.mp3"}, inDir);
  // None and MpegAudio are the two kinds that go on to conversion.
  const bool refused = c.kind == ContainerKind::Foreign || c.kind == ContainerKind::OtherMpeg;
  if (refused) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("song.mp3:\nUnsupported format\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, unsupportedFormatHint());
    // A refusal must not leave a movie behind, not even a partial one.
    EXPECT_FALSE(fs::exists(dir / "song.swf"));
  } else {
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(readSwfFile((dir / "song.swf").string()).ok());
  }
}

// The generator turns each case's name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, SniffedFile, testing::ValuesIn(containerCases()),
                         [](const testing::TestParamInfo<ContainerCase>& info) { return info.param.name; });

// The MP3 frames inside a WAV file (format tag 0x55) make the movie the bare frames make.
TEST(SniffedFile, Mp3InWavStreamsTheSameFramesAsTheBareMp3) {
  ZORBE_REQUIRE_TOOL("sox");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("lame");
  // lame's -t leaves out the info tag it would otherwise write as an extra first frame.
  const fs::path mp3 = makeFixture("sniff-bare.mp3", kNoise + " | lame --quiet -t -b 128 - $OUT");
  ASSERT_FALSE(mp3.empty());
  const fs::path wav =
      makeFixture("sniff-wrapped.wav", "ffmpeg -v error -y -i '" + mp3.string() + "' -c:a copy -f wav $OUT");
  ASSERT_FALSE(wav.empty());
  ScratchDir dir;
  fs::copy_file(wav, dir / "wrapped.mp3");
  ProcessOptions inDir;
  inDir.workingDirectory = dir.path();
  // The first input is written to the name given with -out, the second to wrapped.swf after its
  // own name.
  const ProcessResult run = runProcess(programPath(), {"-out", "bare.swf", mp3.string(), "wrapped.mp3"}, inDir);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  // The movies are compared byte for byte, so neither the container nor the input's name may leave
  // a trace in them.
  EXPECT_EQ(readFile(dir / "bare.swf"), readFile(dir / "wrapped.swf"));
}

// Hand-made starts: the signature decides, and a WAV whose format the probe cannot see is
// left to the scan as before.
TEST(SniffContainer, SignaturesAndWaveFormats) {
  using namespace std::string_literals;
  // Builds the start of a WAV file with the given format tag, with a JUNK chunk of junkChunk bytes
  // before "fmt " unless that is 0.
  auto wave = [](std::uint16_t tag, std::uint32_t junkChunk) {
    // The RIFF size stays at 36 whatever follows. With 100 junk bytes "fmt " starts at 12 + 8 +
    // 100 = 120, beyond that size, and must still be found.
    std::string b = "RIFF\x24\x00\x00\x00WAVE"s;
    if (junkChunk > 0) {
      b += "JUNK";
      // Chunk sizes are stored low byte first: 10000, or 0x2710, becomes 10 27 00 00.
      for (int i = 0; i < 4; ++i) b += static_cast<char>(junkChunk >> (8 * i));
      // Chunks are padded to an even length that the size field does not count: 101 junk bytes
      // take up 102, and a search that ignored the padding would miss "fmt " by one byte.
      b += std::string(junkChunk + (junkChunk & 1), '\0');
    }
    // The explicit length keeps the zero bytes; without it the string would end after \x10.
    b += std::string("fmt \x10\x00\x00\x00", 8);
    b += static_cast<char>(tag & 0xFF);
    b += static_cast<char>(tag >> 8);
    // With the two tag bytes this makes the 16 bytes that the chunk size announces.
    b += std::string(14, '\0');
    return b;
  };
  struct Case {
    std::string bytes;
    ContainerKind kind;
  };
  // Among the starts are a signature cut short, an empty input and a chunk size of 0xFFFFFFFF,
  // which the walk over chunks must survive without wrapping round. All three give None.
  const std::vector<Case> cases = {
      {wave(1, 0), ContainerKind::Foreign},
      {wave(0x55, 0), ContainerKind::MpegAudio},
      {wave(0x50, 0), ContainerKind::MpegAudio},
      {wave(1, 100), ContainerKind::Foreign},
      {wave(0x55, 101), ContainerKind::MpegAudio},
      {wave(1, 10000), ContainerKind::None},  // "fmt " lies beyond the probe
      {"RIFF\x24\x00\x00\x00WAVEdata\x00\x00\x00\x00"s, ContainerKind::None},
      {"RIFF\x24\x00\x00\x00WAVE\xff\xff\xff\xff\xff\xff\xff\xff"s, ContainerKind::None},
      {"RIFF\x24\x00\x00\x00RMP3"s, ContainerKind::MpegAudio},
      {"fLaC", ContainerKind::Foreign},
      {"OggS", ContainerKind::Foreign},
      {"Ogg", ContainerKind::None},
      // Movies, uncompressed, zlib- and LZMA-compressed: their sound blocks hold MP3 frames.
      {"FWS\x0A\x1A\x00\x00\x00"s, ContainerKind::NotAudio},
      {"CWS\x06\x1A\x00\x00\x00\x78\x9C"s, ContainerKind::NotAudio},
      {"ZWS\x0D\x1A\x00\x00\x00"s, ContainerKind::NotAudio},
      {"FW", ContainerKind::None},
      {std::string("\xFF\xFB\x90\x64", 4), ContainerKind::None},
      {"", ContainerKind::None},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    const std::int64_t probe = std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), kContainerProbeLength);
    // Only the first 24 bytes go into the message, since the longest case has over 10000.
    EXPECT_EQ(sniffContainer(bytes.data(), probe).kind, c.kind)
        << testing::PrintToString(c.bytes.substr(0, 24));
  }
}

}  // namespace
}  // namespace zorbe::test
