// -transcode 1 as a user meets it: sources in every kind Debian's sox and ffmpeg write,
// each converted and read back by ffprobe and ffmpeg, and its sound held against the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A chord with tremolo over a little pink noise: tonal enough that MP3 keeps its waveform,
// varied enough that a wrong alignment cannot correlate. Mono sources take the mix.
std::string musicLike(double seconds, int rate, int channels, const std::string& type = "wav") {
  return "sox -R -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -t " + type +
         " - synth " +
         std::to_string(seconds) + " sine 330 sine 523 pinknoise synth " + std::to_string(seconds) +
         " sine amod 4 gain -12 ";
}

struct SourceKind {
  std::string name;     // test name and fixture stem
  std::string command;  // writes $OUT
  std::string codec;    // what the console line names
  int sourceRate;
  std::string layout;   // as the console names it
  int movieRate;
  int movieChannels;
  int movieBitrate;
};

void PrintTo(const SourceKind& k, std::ostream* out) { *out << k.name; }

// ffmpeg reads sox's WAV from a pipe and writes the kind under test.
std::string viaFfmpeg(double seconds, int rate, int channels, const std::string& output) {
  return musicLike(seconds, rate, channels) + " | ffmpeg -v error -y -f wav -i - " + output;
}

std::vector<SourceKind> sourceKinds() {
  const double s = 4;
  return {
      {"Mp3At48k", musicLike(s, 48000, 2) + "| lame --quiet -b 192 - $OUT", "MP3", 48000, "stereo", 44100, 2, 128},
      {"Mp3At32kMono", musicLike(s, 32000, 1) + "| lame --quiet -m m -b 64 - $OUT", "MP3", 32000, "mono", 44100, 1, 96},
      {"Mp3At24k", musicLike(s, 24000, 2) + "| lame --quiet -b 64 - $OUT", "MP3", 24000, "stereo", 22050, 2, 64},
      {"Mp3At8kMono", musicLike(s, 8000, 1) + "| lame --quiet -m m -b 24 - $OUT", "MP3", 8000, "mono", 11025, 1, 32},
      {"LayerII", musicLike(s, 48000, 2, "raw") + "| twolame --quiet -r -s 48000 -N 2 -b 224 - $OUT", "MP2", 48000,
       "stereo", 44100, 2, 128},
      {"Wav16At48k", musicLike(s, 48000, 2) + "> $OUT", "PCM signed 16-bit little-endian", 48000, "stereo", 44100, 2,
       128},
      {"Wav24At96k", viaFfmpeg(s, 96000, 2, "-c:a pcm_s24le -f wav $OUT"), "PCM signed 24-bit little-endian", 96000,
       "stereo", 44100, 2, 128},
      {"WavFloatAt44kMono", viaFfmpeg(s, 44100, 1, "-c:a pcm_f32le -f wav $OUT"),
       "PCM 32-bit floating point little-endian", 44100, "mono", 44100, 1, 96},
      {"WavAt11kMono", musicLike(s, 11025, 1) + "> $OUT", "PCM signed 16-bit little-endian", 11025, "mono", 11025, 1,
       32},
      {"WavAt8k", musicLike(s, 8000, 2) + "> $OUT", "PCM signed 16-bit little-endian", 8000, "stereo", 11025, 2, 32},
      {"Aiff", musicLike(s, 44100, 2) + "| sox -t wav - -t aiff $OUT", "PCM signed 16-bit big-endian", 44100, "stereo",
       44100, 2, 128},
      {"FlacAt48k", musicLike(s, 48000, 2) + "| sox -t wav - -t flac $OUT", "FLAC", 48000, "stereo", 44100, 2, 128},
      {"FlacAt16kMono", musicLike(s, 16000, 1) + "| sox -t wav - -t flac $OUT", "FLAC", 16000, "mono", 22050, 1, 64},
      {"Flac51", musicLike(s, 48000, 6) + "| ffmpeg -v error -y -f wav -i - -channel_layout 5.1 -f flac $OUT", "FLAC",
       48000, "5.1", 44100, 2, 128},
      {"Alac", viaFfmpeg(s, 44100, 2, "-c:a alac -f ipod $OUT"), "ALAC", 44100, "stereo", 44100, 2, 128},
      {"OggVorbis", viaFfmpeg(s, 44100, 2, "-c:a libvorbis -q:a 6 -f ogg $OUT"), "Vorbis", 44100, "stereo", 44100, 2,
       128},
      {"Opus", viaFfmpeg(s, 48000, 2, "-c:a libopus -b:a 160k -f opus $OUT"), "Opus", 48000, "stereo", 44100, 2, 128},
      {"AacM4a", viaFfmpeg(s, 48000, 2, "-c:a aac -b:a 192k -f ipod $OUT"), "AAC", 48000, "stereo", 44100, 2, 128},
      {"AacM4aAt22kMono", viaFfmpeg(s, 22050, 1, "-c:a aac -b:a 96k -f ipod $OUT"), "AAC", 22050, "mono", 22050, 1,
       64},
      {"Wma", viaFfmpeg(s, 44100, 2, "-c:a wmav2 -b:a 192k -f asf $OUT"), "Windows Media Audio 2", 44100, "stereo",
       44100, 2, 128},
      {"VideoMp4", musicLike(s, 48000, 2) +
                       "| ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -f wav -i - -map 0:v -map 1:a "
                       "-shortest -c:v mpeg4 -c:a aac -b:a 192k -f mp4 $OUT",
       "AAC", 48000, "stereo", 44100, 2, 128},
      {"VideoWebm", musicLike(s, 48000, 2) +
                        "| ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -f wav -i - -map 0:v -map 1:a "
                        "-shortest -c:v libvpx -c:a libopus -b:a 160k -f webm $OUT",
       "Opus", 48000, "stereo", 44100, 2, 128},
  };
}

// Interleaved samples as ffmpeg decodes `input` at `rate` with `channels` (its standard
// down-mix, the one the converter uses too).
std::vector<float> decodeFloats(const std::vector<std::string>& inputArgs, int rate, int channels) {
  std::vector<std::string> args{"-v", "error"};
  args.insert(args.end(), inputArgs.begin(), inputArgs.end());
  for (const std::string& a : {std::string("-ac"), std::to_string(channels), std::string("-ar"), std::to_string(rate),
                               std::string("-f"), std::string("f32le"), std::string("-")})
    args.push_back(a);
  const ProcessResult decoded = runProcess("ffmpeg", args);
  std::vector<float> samples(decoded.out.size() / sizeof(float));
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * sizeof(float));
  return samples;
}

// The normalised correlation of `b` delayed by `lag` frames against `a`, over `count`
// samples of `a` from `from` on (all that overlap when `count` is 0).
double correlationAt(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag, int channels,
                     std::size_t from = 0, std::size_t count = 0) {
  const std::size_t offset = lag * static_cast<std::size_t>(channels);
  if (from >= a.size() || from + offset >= b.size()) return 0;
  std::size_t n = std::min(a.size() - from, b.size() - offset - from);
  if (count != 0) n = std::min(n, count);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    ab += double{a[i]} * b[i + offset];
    aa += double{a[i]} * a[i];
    bb += double{b[i + offset]} * b[i + offset];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct Alignment {
  std::size_t lag = 0;
  double correlation = 0;
};

// The movie runs behind its source by the encoder's and decoder's delays (1105 samples
// at every rate): the lag, up to 3000 samples, at which the source's second second correlates best (the first
// holds the encoder's start), and the correlation of the whole at that lag.
Alignment align(const std::vector<float>& source, const std::vector<float>& movie, int rate, int channels) {
  Alignment best;
  const std::size_t second = static_cast<std::size_t>(rate) * channels;
  for (std::size_t lag = 0; lag < 3000; ++lag) {
    const double c = correlationAt(source, movie, lag, channels, second, second);
    if (c > best.correlation) best = {lag, c};
  }
  best.correlation = correlationAt(source, movie, best.lag, channels);
  return best;
}

class TranscodedMovie : public testing::TestWithParam<SourceKind> {};

TEST_P(TranscodedMovie, PlaysItsSourceAtTheStatedFormat) {
  if (!kCanTranscode) GTEST_SKIP() << "this build cannot transcode";
  ZORBE_REQUIRE_TOOL("sox");
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("twolame");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("ffprobe");
  const SourceKind& k = GetParam();
  const fs::path source = makeFixture("transcode-" + k.name, k.command);
  ASSERT_FALSE(source.empty());
  ScratchDir dir;
  // Named .mp3 on purpose: the container decides, not the name.
  fs::copy_file(source, dir / "song.mp3");
  ProcessOptions inDir;
  inDir.workingDirectory = dir.path();
  const ProcessResult run = runProcess(programPath(), {"-transcode", "1", "song.mp3"}, inDir);
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::string formatLine = std::string("\t") + (k.movieChannels == 2 ? "Stereo" : "Mono") + "  " +
                                 std::to_string(k.movieRate) + " hz  " + std::to_string(k.movieBitrate) + " kbps\n";
  const std::string originLine =
      "\tTranscoded from " + k.codec + " " + std::to_string(k.sourceRate) + " hz " + k.layout + "\n";
  EXPECT_NE(run.out.find(formatLine + originLine), std::string::npos) << run.out;

  const fs::path movie = dir / "song.swf";
  const SwfMovie parsed = readSwfFile(movie.string());
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const ProcessResult probe = runProcess(
      "ffprobe", {"-v", "error", "-f", "swf", "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate", "-of",
                  "default=noprint_wrappers=1", movie.string()});
  EXPECT_EQ(probe.out, "codec_name=mp3\nsample_rate=" + std::to_string(k.movieRate) + "\nchannels=" +
                           std::to_string(k.movieChannels) + "\nbit_rate=" + std::to_string(k.movieBitrate * 1000) +
                           "\n");

  const std::vector<float> reference = decodeFloats({"-i", source.string()}, k.movieRate, k.movieChannels);
  const std::vector<float> decoded = decodeFloats({"-f", "swf", "-i", movie.string()}, k.movieRate, k.movieChannels);
  ASSERT_FALSE(reference.empty());
  ASSERT_FALSE(decoded.empty());
  // Longer by the encoder's delay (576 + 529 samples) and at most one frame of padding,
  // as no encoder information frame tells a player to trim them.
  const std::int64_t sourceFrames = static_cast<std::int64_t>(reference.size()) / k.movieChannels;
  const std::int64_t movieFrames = static_cast<std::int64_t>(decoded.size()) / k.movieChannels;
  const std::int64_t frameSamples = k.movieRate == 44100 ? 1152 : 576;
  EXPECT_GE(movieFrames - sourceFrames, 1105 - frameSamples) << "movie " << movieFrames << ", source " << sourceFrames;
  EXPECT_LE(movieFrames - sourceFrames, 1105 + frameSamples + 576) << "movie " << movieFrames << ", source " << sourceFrames;

  const Alignment a = align(reference, decoded, k.movieRate, k.movieChannels);
  EXPECT_GE(a.correlation, 0.99) << "lag " << a.lag;
  RecordProperty("correlation", std::to_string(a.correlation));
  RecordProperty("lengthDifference", std::to_string(movieFrames - sourceFrames));
  std::printf("%s: %s%s  duration +%lld samples, correlation %.4f at lag %zu\n", k.name.c_str(),
              formatLine.substr(1, formatLine.size() - 2).c_str(), (" | " + originLine.substr(1, originLine.size() - 2)).c_str(),
              static_cast<long long>(movieFrames - sourceFrames), a.correlation, a.lag);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TranscodedMovie, testing::ValuesIn(sourceKinds()),
                         [](const testing::TestParamInfo<SourceKind>& info) { return info.param.name; });

}  // namespace
}  // namespace zorbe::test
