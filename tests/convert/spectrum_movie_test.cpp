// "-spectrum 1" movies as a user sees them: which band lights up for a tone, how fast the
// levels fall in silence, what a second file in the same run starts from, and that the values
// are the same in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/memory_conversion.h"
#include "support/fixtures.h"
#include "support/movie_layout.h"
#include "support/process.h"
#include "support/swf_reader.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;

// The whole-number value of every band as the movie's variables hold it after each frame
// (bands never sent hold 0), and what each frame's spectrum action sent.
struct SpectrumTrack {
  std::vector<std::array<int, 32>> afterFrame;
  std::vector<std::map<int, int>> sent;
};

SpectrumTrack trackSpectrum(const test::SwfMovie& movie) {
  SpectrumTrack track;
  std::array<int, 32> current{};
  std::map<int, int> sentThisFrame;
  bool afterBlock = false;
  for (const test::SwfTag& tag : movie.tags) {
    if (tag.code == 19) afterBlock = true;
    if (tag.code == 12 && afterBlock) {
      for (const auto& [name, value] : test::decodeDoAction(tag).variables) {
        if (name.size() < 2 || name[0] != 's') continue;
        const int band = std::stoi(name.substr(1));
        if (band < 0 || band >= 32) continue;
        current[band] = std::stoi(value);
        sentThisFrame[band] = current[band];
      }
    }
    if (tag.code == 1) {
      track.afterFrame.push_back(current);
      track.sent.push_back(sentThisFrame);
      sentThisFrame.clear();
    }
  }
  return track;
}

std::string convertToBytes(const fs::path& mp3, RunState& run) {
  ConversionSettings settings;
  settings.mp3Path = mp3.string();
  settings.spectrum = 1;
  return test::convertInMemory(settings, run).movie;
}

std::string convertToBytes(const fs::path& mp3) {
  auto run = std::make_unique<RunState>();
  return convertToBytes(mp3, *run);
}

// Frequency at the middle of a subband: subbands are rate / 64 wide.
int subbandCentre(int rate, int band) { return static_cast<int>((band + 0.5) * rate / 64); }

struct ToneCase {
  int rate;
  int channels;
  int band;
  const char* lameOptions;
};

void PrintTo(const ToneCase& c, std::ostream* out) {
  *out << c.rate << " Hz, " << c.channels << (c.channels == 1 ? " channel" : " channels") << ", band " << c.band
       << ", lame " << c.lameOptions;
}

class SteadyTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(SteadyTone, LightsUpItsOwnSubbandMost) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  const ToneCase& c = GetParam();
  const int frequency = subbandCentre(c.rate, c.band);
  const std::string name = "tone-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + "-" +
                           std::to_string(c.band) + ".mp3";
  const fs::path mp3 =
      test::makeMp3(name, "3 sine " + std::to_string(frequency) + " vol 0.2", c.rate, c.channels, c.lameOptions);
  ASSERT_FALSE(mp3.empty());
  const test::SwfMovie movie = test::parseSwf(convertToBytes(mp3));
  ASSERT_TRUE(movie.ok()) << movie.error;
  test::MovieExpectation expected;
  expected.sampleRate = c.rate;
  expected.stereo = c.channels == 2;
  const test::MovieLayout layout = test::checkMovieLayout(movie, expected);
  EXPECT_TRUE(layout.ok()) << layout.problem;
  const SpectrumTrack track = trackSpectrum(movie);
  ASSERT_GT(track.afterFrame.size(), 25u);
  // From one second in until shortly before the end the tone is steady.
  for (std::size_t frame = 10; frame + 3 < track.afterFrame.size(); ++frame) {
    const auto& levels = track.afterFrame[frame];
    for (int k = 0; k < 32; ++k) {
      if (k != c.band) {
        ASSERT_GT(levels[c.band], levels[k]) << frequency << " Hz, frame " << frame << ", band " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SteadyTone,
                         ::testing::Values(ToneCase{44100, 1, 2, "-t -b 96"}, ToneCase{44100, 2, 7, "-t -b 128 -m j"},
                                           ToneCase{44100, 2, 15, "-t -b 160 -m s"},
                                           ToneCase{22050, 1, 11, "-t -b 48"}, ToneCase{22050, 2, 4, "-t -b 64 -m j"},
                                           ToneCase{11025, 2, 5, "-t -b 32 -m j"}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                           return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
                                  "ch_band" + std::to_string(info.param.band);
                         });

// The spectrum actions sit between the sound blocks without disturbing them: ffmpeg still
// reads the movie back as the very MP3 frames that went in.
TEST(SpectrumMovie, FfmpegReadsTheSoundBackUnchanged) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  test::ScratchDir scratch;
  for (const ToneCase& c : {ToneCase{44100, 2, 7, "-t -b 128 -m j"}, ToneCase{22050, 1, 11, "-t -b 48"},
                            ToneCase{11025, 2, 5, "-t -b 32 -m j"}}) {
    SCOPED_TRACE(c.rate);
    const fs::path mp3 = test::makeMp3("roundtrip-" + std::to_string(c.rate) + ".mp3",
                                       "2 pluck 220 pluck 330", c.rate, c.channels, c.lameOptions);
    ASSERT_FALSE(mp3.empty());
    const std::string bytes = convertToBytes(mp3);
    const test::SwfMovie movie = test::parseSwf(bytes);
    test::MovieExpectation expected;
    expected.sampleRate = c.rate;
    expected.stereo = c.channels == 2;
    const test::MovieLayout layout = test::checkMovieLayout(movie, expected);
    EXPECT_TRUE(layout.ok()) << layout.problem;
    const auto blocksWithFrames =
        std::count_if(layout.framesPerBlock.begin(), layout.framesPerBlock.end(), [](int n) { return n > 0; });
    EXPECT_EQ(layout.spectrumActions, blocksWithFrames) << "every movie frame with an MP3 frame has levels";
    const fs::path swf = scratch / (std::to_string(c.rate) + ".swf");
    const fs::path extracted = scratch / (std::to_string(c.rate) + ".mp3");
    test::writeFile(swf, bytes);
    const auto copy = test::runProcess("ffmpeg", {"-v", "error", "-y", "-f", "swf", "-i", swf.string(), "-c:a", "copy",
                                                  "-f", "mp3", "-id3v2_version", "0", "-write_xing", "0",
                                                  extracted.string()});
    ASSERT_EQ(copy.exitStatus, 0) << copy.err;
    EXPECT_TRUE(test::readFile(extracted) == test::mp3FramesWithoutTags(test::readFile(mp3)));
  }
}

// A loud tone, then silence: each 32-sample time slot moves a level a thousandth of the way
// down, so it halves in ln 2 / -ln 0.999 = 693 slots, about five movie frames of 4,410 samples
// at 44,100 Hz and ten of 2,205 at 22,050 Hz.
TEST(SpectrumLevels, FallAtTheMetersRateInSilence) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  for (const int rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    const int band = 2;
    const fs::path mp3 = test::makeMp3("tone-then-silence-" + std::to_string(rate) + ".mp3",
                                       "1 sine " + std::to_string(subbandCentre(rate, band)) + " vol 0.9 pad 0 3", rate,
                                       1, "-t -b 64");
    ASSERT_FALSE(mp3.empty());
    const SpectrumTrack track = trackSpectrum(test::parseSwf(convertToBytes(mp3)));
    std::size_t lastFull = 0;
    for (std::size_t f = 0; f < track.afterFrame.size(); ++f)
      if (track.afterFrame[f][band] == 32) lastFull = f;
    ASSERT_GT(lastFull, 5u) << "the tone holds its band at the ceiling";
    std::size_t halved = lastFull;
    while (halved < track.afterFrame.size() && track.afterFrame[halved][band] >= 16) ++halved;
    ASSERT_LT(halved, track.afterFrame.size());
    const double expectedFrames = 693.0 * 32 / (rate / 10);
    EXPECT_NEAR(static_cast<double>(halved - lastFull), expectedFrames, 1.5);
    // Further down, the same rate: from 16 to 8 takes another half-life.
    std::size_t quartered = halved;
    while (quartered < track.afterFrame.size() && track.afterFrame[quartered][band] >= 8) ++quartered;
    ASSERT_LT(quartered, track.afterFrame.size());
    EXPECT_NEAR(static_cast<double>(quartered - halved), expectedFrames, 1.5);
  }
}

// Two files in one command line: the second movie starts from the levels and the last sent
// values the first one left. A silent file converted on its own sets no band at all.
TEST(SpectrumLevels, SecondFileOfARunContinuesFromTheFirst) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  const int band = 3;
  const fs::path tone = test::makeMp3("loud-tone.mp3", "2 sine " + std::to_string(subbandCentre(44100, band)) + " vol 0.9",
                                      44100, 2, "-t -b 128");
  const fs::path silence = test::makeMp3("silence.mp3", "2 sine 1000 vol 0", 44100, 2, "-t -b 128");
  ASSERT_FALSE(tone.empty());
  ASSERT_FALSE(silence.empty());

  const SpectrumTrack alone = trackSpectrum(test::parseSwf(convertToBytes(silence)));
  for (const auto& sent : alone.sent) EXPECT_TRUE(sent.empty());

  test::ScratchDir scratch;
  fs::copy_file(tone, scratch / "first.mp3");
  fs::copy_file(silence, scratch / "second.mp3");
  const test::ProcessResult run = test::runProcess(
      test::programPath(), {"-spectrum", "1", (scratch / "first.mp3").string(), (scratch / "second.mp3").string()});
  ASSERT_EQ(run.exitStatus, 0) << run.out;
  const SpectrumTrack first = trackSpectrum(test::parseSwf(test::readFile(scratch / "first.swf")));
  const SpectrumTrack second = trackSpectrum(test::parseSwf(test::readFile(scratch / "second.swf")));
  ASSERT_FALSE(first.afterFrame.empty());
  ASSERT_FALSE(second.afterFrame.empty());
  const std::array<int, 32>& lastOfFirst = first.afterFrame.back();
  EXPECT_GE(lastOfFirst[band], 28);

  // Nothing in the second movie's first action repeats a value the first movie sent last.
  const auto firstSent = std::find_if(second.sent.begin(), second.sent.end(), [](auto& s) { return !s.empty(); });
  ASSERT_NE(firstSent, second.sent.end()) << "the levels carried over must fall, so they are sent";
  for (const auto& [k, value] : *firstSent) EXPECT_NE(value, lastOfFirst[k]) << "band " << k;
  // The carried level falls from where the first file left it.
  ASSERT_TRUE(firstSent->count(band));
  EXPECT_LT(firstSent->at(band), lastOfFirst[band]);
  EXPECT_GT(firstSent->at(band), 20);
  int previous = lastOfFirst[band];
  for (const auto& levels : second.afterFrame) {
    EXPECT_LE(levels[band], previous);
    previous = levels[band];
  }
  EXPECT_LT(previous, 8);
}

// FNV-1a over every spectrum action of a movie: the same bits in every build of the program.
std::uint64_t spectrumDigest(const test::SwfMovie& movie, int& actions) {
  std::uint64_t hash = 14695981039346656037ull;
  bool afterBlock = false;
  actions = 0;
  for (const test::SwfTag& tag : movie.tags) {
    if (tag.code == 19) afterBlock = true;
    if (tag.code != 12 || !afterBlock) continue;
    ++actions;
    for (std::uint8_t byte : tag.body) hash = (hash ^ byte) * 1099511628211ull;
    hash = (hash ^ 0xFF) * 1099511628211ull;
  }
  return hash;
}

// The expected digests were taken from one build; the normal and the sanitizer build both
// check against them, so their spectrum values agree to the bit.
TEST(SpectrumLevels, AreTheSameInEveryBuild) {
  ZORBE_REQUIRE_SHARED();
  std::ifstream expectedFile(fs::path(ZORBE_SOURCE_DIR) / "tests/convert/data/spectrum-digests.txt");
  ASSERT_TRUE(expectedFile) << "expected digests missing";
  test::ScratchDir scratch;
  std::string line;
  int checked = 0;
  std::ostringstream actualAll;
  while (std::getline(expectedFile, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string stream, digest;
    int actions = 0;
    fields >> stream >> actions >> digest;
    // The converter insists on the .mp3 extension.
    const fs::path mp3 = scratch / (stream + ".mp3");
    fs::copy_file(test::sharedDir() / "vectors" / (stream + ".bit"), mp3);
    const test::SwfMovie movie = test::parseSwf(convertToBytes(mp3));
    ASSERT_TRUE(movie.ok()) << stream << ": " << movie.error;
    int gotActions = 0;
    std::ostringstream got;
    got << std::hex << spectrumDigest(movie, gotActions);
    actualAll << stream << ' ' << gotActions << ' ' << got.str() << '\n';
    EXPECT_EQ(gotActions, actions) << stream;
    EXPECT_EQ(got.str(), digest) << stream;
    ++checked;
  }
  EXPECT_GT(checked, 0);
  if (HasFailure()) std::cout << "actual digests:\n" << actualAll.str();
}

}  // namespace
}  // namespace zorbe
