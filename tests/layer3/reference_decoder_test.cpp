// The analysis chain, completed with a polyphase synthesis filter bank, against mpg123 and
// against the reference PCM of the conformance streams.
//
// mpg123 --mono mixes like the analysis does (channel 1's lines added into channel 0's before
// the hybrid stage, the halving folded into the gains), so its output is a like-for-like
// reference. Limits per file: RMS difference 2^-15/sqrt(12) of full scale and largest
// difference 2^-14, the full-accuracy criterion of the standard's conformance test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "layer3/decoder_tables.h"
#include "layer3/frame_analysis.h"
#include "support/fixtures.h"
#include "support/stream_frames.h"
#include "support/polyphase_synthesis.h"
#include "support/process.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

const double kRmsLimit = std::ldexp(1.0, -15) / std::sqrt(12.0);
const double kMaxLimit = std::ldexp(1.0, -14);

// Our decode of one file: PCM per frame and which frames are fit for comparison.
struct OurDecode {
  std::vector<std::vector<float>> framePcm;
  std::vector<bool> comparable;
  std::vector<int> channels;
  bool firstFrameIsInfoTag = false;
};

class PcmCollector : public layer3::GranuleObserver {
 public:
  void granuleSynthesised(const layer3::HybridOutput& subbands) override {
    std::vector<float> pcm(layer3::kGranuleLines);
    synthesis_.synthesizeGranule(subbands.data(), pcm.data());
    current_.insert(current_.end(), pcm.begin(), pcm.end());
  }
  std::vector<float> takeFrame(int samples) {
    std::vector<float> frame = std::move(current_);
    current_.clear();
    frame.resize(static_cast<std::size_t>(samples), 0.0f);
    return frame;
  }

 private:
  PolyphaseSynthesis synthesis_;
  std::vector<float> current_;
};

bool isInfoTagFrame(const StreamFrame& frame) {
  const int at = frame.sideInfoLength();
  if (static_cast<int>(frame.body.size()) < at + 4) return false;
  const char* tag = reinterpret_cast<const char*>(frame.body.data() + at);
  return std::memcmp(tag, "Info", 4) == 0 || std::memcmp(tag, "Xing", 4) == 0;
}

OurDecode decodeWithAnalysis(const std::vector<StreamFrame>& frames) {
  auto analyzer = std::make_unique<layer3::FrameAnalyzer>();
  PcmCollector collector;
  analyzer->setGranuleObserver(&collector);
  analyzer->setDecodeBand21(true);
  OurDecode decode;
  long long mainDataSoFar = 0;
  bool previousBad = false;
  int previousChannels = 0;
  for (const StreamFrame& frame : frames) {
    const bool ok = analyzer->analyzeFrame(frame.header, frame.body.data(), static_cast<int>(frame.body.size()));
    // Frames whose reservoir bytes the stream lacks, frames after a failed one (its overlap
    // differs), and the first frame after a change between one and two channels (whose
    // overlap the analysis carries across from channel 0) are left out. A cut-off last frame
    // is not among the frames at all.
    const bool lacksReservoir = frame.mainDataBegin() > mainDataSoFar;
    const bool bad = !ok || lacksReservoir;
    const bool channelChange = previousChannels != 0 && previousChannels != frame.channels;
    decode.comparable.push_back(!bad && !previousBad && !channelChange);
    decode.framePcm.push_back(collector.takeFrame(frame.samples));
    decode.channels.push_back(frame.channels);
    mainDataSoFar += std::max(0, frame.mainDataBytes());
    previousBad = bad;
    previousChannels = frame.channels;
  }
  decode.firstFrameIsInfoTag = !frames.empty() && isInfoTagFrame(frames[0]);
  return decode;
}

std::vector<float> decodeWithMpg123(const fs::path& file) {
  const ProcessResult result = runProcess("/usr/bin/env", {"mpg123", "-q", "--mono", "--no-gapless", "-e", "f32", "-s", file.string()});
  std::vector<float> pcm(result.out.size() / sizeof(float));
  std::memcpy(pcm.data(), result.out.data(), pcm.size() * sizeof(float));
  return pcm;
}

struct Figures {
  double rms = 0;
  double max = 0;
  int worstFrame = -1;
  int framesCompared = 0;
  std::vector<int> framesOverLimit;  // frames whose own largest difference passes the limit
};

// Compares our frames with a reference laid out frame after frame; `scale` maps our samples
// to the reference's units, `round` rounds them to whole units first.
Figures compare(const OurDecode& ours, const std::vector<float>& reference, std::size_t firstFrame, double scale,
                bool round, double frameLimit) {
  Figures f;
  double sumSquares = 0;
  long long count = 0;
  std::size_t at = 0;
  for (std::size_t i = firstFrame; i < ours.framePcm.size(); ++i) {
    const auto& pcm = ours.framePcm[i];
    if (at + pcm.size() > reference.size()) break;
    if (ours.comparable[i]) {
      double frameMax = 0;
      for (std::size_t j = 0; j < pcm.size(); ++j) {
        double ourValue = pcm[j] * scale;
        if (round) ourValue = std::clamp(std::nearbyint(ourValue), -32768.0, 32767.0);
        const double d = ourValue - reference[at + j];
        sumSquares += d * d;
        frameMax = std::max(frameMax, std::fabs(d));
      }
      count += static_cast<long long>(pcm.size());
      ++f.framesCompared;
      if (frameMax > f.max) {
        f.max = frameMax;
        f.worstFrame = static_cast<int>(i);
      }
      if (frameMax > frameLimit) f.framesOverLimit.push_back(static_cast<int>(i));
    }
    at += pcm.size();
  }
  f.rms = count ? std::sqrt(sumSquares / static_cast<double>(count)) : 0;
  return f;
}

std::string describe(const Figures& f) {
  std::ostringstream text;
  text << "RMS " << f.rms << ", max " << f.max << " (frame " << f.worstFrame << "), " << f.framesCompared
       << " frames compared";
  if (!f.framesOverLimit.empty()) {
    text << "; frames over the limit:";
    for (std::size_t i = 0; i < f.framesOverLimit.size() && i < 40; ++i) text << ' ' << f.framesOverLimit[i];
    if (f.framesOverLimit.size() > 40) text << " ... (" << f.framesOverLimit.size() << ")";
  }
  return text.str();
}

Figures compareWithMpg123(const fs::path& file) {
  const std::vector<StreamFrame> frames = scanStreamFrames(readFile(file));
  const OurDecode ours = decodeWithAnalysis(frames);
  const std::vector<float> reference = decodeWithMpg123(file);
  // mpg123 gives no output for a LAME/Xing tag frame; the analysis decodes it as silence.
  const std::size_t first = ours.firstFrameIsInfoTag ? 1 : 0;
  return compare(ours, reference, first, 1.0, false, kMaxLimit);
}

struct ReferenceCase {
  std::string name;
  bool gated;  // false where the analysis' algorithm and mpg123 knowingly disagree
};

std::ostream& operator<<(std::ostream& out, const ReferenceCase& c) { return out << c.name; }

class ConformanceStreams : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ConformanceStreams, MatchMpg123) {
  ZORBE_REQUIRE_TOOL("mpg123");
  ZORBE_REQUIRE_SHARED();
  const fs::path file = sharedDir() / "vectors" / (GetParam().name + ".bit");
  const Figures f = compareWithMpg123(file);
  std::cout << "[reference] " << GetParam().name << " vs mpg123: " << describe(f) << std::endl;
  RecordProperty("rms", std::to_string(f.rms));
  RecordProperty("max", std::to_string(f.max));
  ASSERT_GT(f.framesCompared, 10);
  if (!GetParam().gated) return;
  EXPECT_LE(f.rms, kRmsLimit) << describe(f);
  EXPECT_LE(f.max, kMaxLimit) << describe(f);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, ConformanceStreams,
    ::testing::Values(ReferenceCase{"l3-he_mode", true}, ReferenceCase{"l3-si", true},
                      ReferenceCase{"l3-si_block", true}, ReferenceCase{"l3-si_huff", true},
                      ReferenceCase{"l3-sin1k0db", true}, ReferenceCase{"l3-nonstandard-sin1k0db_lame_vbrtag", true},
                      ReferenceCase{"M2L3_bitrate_22_all", true}, ReferenceCase{"M2L3_noise", true},
                      ReferenceCase{"l3-test45", false}, ReferenceCase{"l3-test46", false}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) {
      std::string name = info.param.name;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

std::vector<float> readPcm16(const fs::path& file) {
  const std::string bytes = readFile(file);
  std::vector<float> pcm(bytes.size() / 2);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                          (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8)));
  return pcm;
}

class MonoReferencePcm : public ::testing::TestWithParam<std::string> {};

// Rounded to 16 bits, the limits become an RMS of 1/sqrt(12) and a maximum of 2 units.
TEST_P(MonoReferencePcm, MatchesTheShippedDecode) {
  ZORBE_REQUIRE_SHARED();
  const fs::path base = sharedDir() / "vectors" / GetParam();
  const OurDecode ours = decodeWithAnalysis(scanStreamFrames(readFile(base.string() + ".bit")));
  const Figures f = compare(ours, readPcm16(base.string() + ".pcm"), 0, 32768.0, true, 2.0);
  std::cout << "[reference] " << GetParam() << " vs shipped PCM (16-bit units): " << describe(f) << std::endl;
  ASSERT_GT(f.framesCompared, 10);
  EXPECT_LE(f.rms, 1 / std::sqrt(12.0)) << describe(f);
  EXPECT_LE(f.max, 2.0) << describe(f);
}

INSTANTIATE_TEST_SUITE_P(Vectors, MonoReferencePcm,
                         ::testing::Values("l3-si", "l3-si_block", "l3-si_huff", "M2L3_bitrate_22_all"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

struct LameCase {
  std::string name;
  std::string signal;
  int rate;
  int channels;
  std::string options;
};

std::ostream& operator<<(std::ostream& out, const LameCase& c) { return out << c.name; }

class LameFiles : public ::testing::TestWithParam<LameCase> {};

// lame-made files without the info frame (-t), so every frame is audio.
TEST_P(LameFiles, MatchMpg123) {
  ZORBE_REQUIRE_TOOL("mpg123");
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  const LameCase& c = GetParam();
  const fs::path file = makeMp3("reference-" + c.name + ".mp3", c.signal, c.rate, c.channels, "-t " + c.options);
  ASSERT_FALSE(file.empty());
  const Figures f = compareWithMpg123(file);
  std::cout << "[reference] " << c.name << " vs mpg123: " << describe(f) << std::endl;
  ASSERT_GT(f.framesCompared, 10);
  EXPECT_LE(f.rms, kRmsLimit) << describe(f);
  EXPECT_LE(f.max, kMaxLimit) << describe(f);
}

// Plucked strings and noise bursts give lame's block switching its transients.
const char* const kTransients = "1.5 pluck 220 pluck 330 : synth 0.3 whitenoise : synth 1 pluck 440 pluck 660";
const char* const kTransientsMono = "1.5 pluck 220 : synth 0.3 whitenoise : synth 1 pluck 440";

INSTANTIATE_TEST_SUITE_P(
    Encoded, LameFiles,
    ::testing::Values(LameCase{"44k-mono", kTransientsMono, 44100, 1, "-m m -b 96"},
                      LameCase{"44k-stereo", kTransients, 44100, 2, "-m s -b 160"},
                      LameCase{"44k-joint", kTransients, 44100, 2, "-m j -b 128"},
                      LameCase{"44k-joint-ms", kTransients, 44100, 2, "-m f -b 128"},
                      LameCase{"44k-allshort", kTransients, 44100, 2, "-m j -b 128 --allshort"},
                      LameCase{"22k-mono", kTransientsMono, 22050, 1, "-m m -b 48"},
                      LameCase{"22k-joint", kTransients, 22050, 2, "-m j -b 64"},
                      LameCase{"22k-stereo-short", kTransients, 22050, 2, "-m s -b 96 --allshort"},
                      LameCase{"11k-mono", kTransientsMono, 11025, 1, "-m m -b 24"},
                      LameCase{"11k-joint", kTransients, 11025, 2, "-m j -b 32"}),
    [](const ::testing::TestParamInfo<LameCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return "r" + name;
    });

TEST(SynthesisWindow, AgreesWithTheSharedTable) {
  ZORBE_REQUIRE_SHARED();
  std::array<double, 512> shared{};
  ASSERT_TRUE(readSynthesisWindow(sharedDir() / "tables" / "synthesis-window.txt", shared));
  EXPECT_EQ(shared, synthesisWindow());
  EXPECT_EQ(synthesisWindow()[256], 1.144989014);
}

}  // namespace
}  // namespace zorbe::test
