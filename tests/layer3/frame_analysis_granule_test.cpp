// The frame driver on hand-built frames: granule counts, failure cases and what a failed
// frame leaves behind.
#include "layer3/frame_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "layer3/decoder_tables.h"
#include "support/fixtures.h"
#include "support/stream_frames.h"
#include "support/process.h"

namespace zorbe::layer3 {
namespace {

constexpr std::uint32_t kMpeg1Mono = 0xFFFB90C0;    // MPEG-1 Layer III, 44.1 kHz, no CRC, mode 3
constexpr std::uint32_t kMpeg1Stereo = 0xFFFB9000;  // mode 0 (stereo)
constexpr std::uint32_t kMpeg2Mono = 0xFFF390C0;    // MPEG-2, 22.05 kHz
constexpr std::uint32_t kMpeg25Mono = 0xFFE390C0;   // MPEG-2.5, 11.025 kHz

// Writes bits most-significant first into a frame body of a chosen length.
class BodyWriter {
 public:
  explicit BodyWriter(int length) : bytes_(static_cast<std::size_t>(length), 0) {}
  BodyWriter& put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if ((value >> i) & 1) bytes_[static_cast<std::size_t>(position_ >> 3)] |= static_cast<std::uint8_t>(0x80 >> (position_ & 7));
      ++position_;
    }
    return *this;
  }
  BodyWriter& at(int bytePosition) {
    position_ = 8 * bytePosition;
    return *this;
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int position_ = 0;
};

// One MPEG-1 granule-channel of side information: long blocks, table 1 for region 0.
struct Granule {
  int part2_3_length = 0;
  int big_values = 0;
  int global_gain = 210;  // a gain of 1
  bool windowSwitchingWithType0 = false;
};

void putMpeg1Granule(BodyWriter& w, const Granule& g) {
  w.put(g.part2_3_length, 12).put(g.big_values, 9).put(g.global_gain, 8).put(0, 4);  // scalefac_compress 0
  if (g.windowSwitchingWithType0) {
    w.put(1, 1).put(0, 2).put(0, 1).put(1, 5).put(0, 5).put(0, 9);  // block_type 0: refused
  } else {
    w.put(0, 1).put(1, 5).put(0, 5).put(0, 5).put(15, 4).put(7, 3);
  }
  w.put(0, 3);  // preflag, scalefac_scale, count1table_select
}

// A mono MPEG-1 body: side information, then main data starting main_data_begin bytes back.
BodyWriter mono(int length, int mainDataBegin, const Granule& g0, const Granule& g1) {
  BodyWriter w(length);
  w.put(mainDataBegin, 9).put(0, 5).put(0, 4);
  putMpeg1Granule(w, g0);
  putMpeg1Granule(w, g1);
  return w;
}

// The pair (1, 0) of table 1: codeword 01, then a plus sign.
constexpr std::uint32_t kPairOneZero = 0b010;
// The pair (1, 1): codeword 000 and two sign bits, five bits in all.
constexpr std::uint32_t kPairOneOne = 0b00000;

class CountingObserver : public GranuleObserver {
 public:
  void granuleSynthesised(const HybridOutput&) override { ++granules; }
  int granules = 0;
};

struct GranuleCountCase {
  std::uint32_t header;
  int sideInfoLength;
  int granules;
};

TEST(FrameAnalysis, MovesTheMeterOncePerGranule) {
  for (const GranuleCountCase c : {GranuleCountCase{kMpeg1Mono, 17, 2}, GranuleCountCase{kMpeg1Stereo, 32, 2},
                                   GranuleCountCase{kMpeg2Mono, 9, 1}, GranuleCountCase{kMpeg25Mono, 9, 1}}) {
    FrameAnalyzer analyzer;
    CountingObserver observer;
    analyzer.setGranuleObserver(&observer);
    const std::vector<std::uint8_t> silent(200, 0);  // all-zero side information is sound
    EXPECT_NE(analyzer.analyzeFrame(c.header, silent.data(), 200), nullptr) << std::hex << c.header;
    EXPECT_EQ(observer.granules, c.granules) << std::hex << c.header;
  }
}

TEST(FrameAnalysis, RefusesBodiesTheReservoirCannotHold) {
  FrameAnalyzer analyzer;
  const std::vector<std::uint8_t> body(4000, 0);
  EXPECT_EQ(analyzer.analyzeFrame(kMpeg1Mono, body.data(), 1793), nullptr);
  EXPECT_EQ(analyzer.analyzeFrame(kMpeg1Mono, body.data(), -1), nullptr);
  EXPECT_NE(analyzer.analyzeFrame(kMpeg1Mono, body.data(), 1792), nullptr);
}

// A 100-byte frame whose one coded pair lies 10 bytes back in the reservoir: it moves the
// meter only if the reservoir ended where the refused frame before it says.
void expectTheNextFrameFindsItsPair(FrameAnalyzer& analyzer) {
  const Granule silent;
  Granule oneLine;
  oneLine.part2_3_length = 3;
  oneLine.big_values = 1;
  BodyWriter third = mono(100, 10, oneLine, silent);
  const SpectrumLevels* levels = analyzer.analyzeFrame(kMpeg1Mono, third.bytes().data(), 100);
  ASSERT_NE(levels, nullptr);
  EXPECT_GT(levels->band[0], 1.0f);
}

// A frame refused for block_type 0 under window switching yields nothing and moves nothing;
// the reservoir still counts the frame before it as the last one located, so the next frame's
// main_data_begin reaches back from the end of that earlier length inside the refused body.
TEST(FrameAnalysis, WindowSwitchingWithBlockType0LeavesTheReservoirLengthAlone) {
  FrameAnalyzer analyzer;
  const Granule silent;
  BodyWriter first = mono(100, 0, silent, silent);
  ASSERT_NE(analyzer.analyzeFrame(kMpeg1Mono, first.bytes().data(), 100), nullptr);

  Granule refused;
  refused.windowSwitchingWithType0 = true;
  BodyWriter second = mono(200, 0, refused, silent);
  // Main data for the next frame at bytes 90..99, where a reservoir that kept the length of
  // the frame before (100) finds it; bytes 190..199 stay zero, which decodes over budget.
  second.at(90).put(kPairOneZero, 3);
  const SpectrumLevels before = analyzer.levels();
  EXPECT_EQ(analyzer.analyzeFrame(kMpeg1Mono, second.bytes().data(), 200), nullptr);
  EXPECT_EQ(analyzer.levels().band, before.band);

  expectTheNextFrameFindsItsPair(analyzer);
}

// A frame refused in its main data was located first: the next frame's main_data_begin
// reaches back from the end of the refused body itself.
TEST(FrameAnalysis, AFrameRefusedInItsMainDataEndsTheReservoir) {
  FrameAnalyzer analyzer;
  const Granule silent;
  BodyWriter first = mono(100, 0, silent, silent);
  ASSERT_NE(analyzer.analyzeFrame(kMpeg1Mono, first.bytes().data(), 100), nullptr);

  Granule overBudget;  // zero bits decode as the pair (1, 1), five bits where one is allowed
  overBudget.part2_3_length = 1;
  overBudget.big_values = 1;
  BodyWriter second = mono(200, 0, overBudget, silent);
  // Only bytes 190..199 hold the next frame's pair; at 90..99 it would find zeros, over budget.
  second.at(190).put(kPairOneZero, 3);
  const SpectrumLevels before = analyzer.levels();
  EXPECT_EQ(analyzer.analyzeFrame(kMpeg1Mono, second.bytes().data(), 200), nullptr);
  EXPECT_EQ(analyzer.levels().band, before.band);

  expectTheNextFrameFindsItsPair(analyzer);
}

// Channel 1 of the second granule runs over its budget: the frame yields nothing, but the
// first granule has already moved the meter and that stays.
TEST(FrameAnalysis, SecondGranuleFailureKeepsTheFirstGranulesMeterUpdate) {
  FrameAnalyzer analyzer;
  CountingObserver observer;
  analyzer.setGranuleObserver(&observer);
  BodyWriter w(300);
  w.put(0, 9).put(0, 3).put(0, 4).put(0, 4);  // main_data_begin, private_bits, scfsi of both channels
  Granule loud;
  loud.part2_3_length = 3;
  loud.big_values = 1;
  Granule overBudget;
  overBudget.part2_3_length = 1;
  overBudget.big_values = 1;
  putMpeg1Granule(w, loud);        // granule 0, channel 0
  putMpeg1Granule(w, Granule{});   // granule 0, channel 1
  putMpeg1Granule(w, Granule{});   // granule 1, channel 0
  putMpeg1Granule(w, overBudget);  // granule 1, channel 1
  w.at(32).put(kPairOneZero, 3).put(kPairOneOne, 5);
  EXPECT_EQ(analyzer.analyzeFrame(kMpeg1Stereo, w.bytes().data(), 300), nullptr);
  EXPECT_EQ(observer.granules, 1);
  EXPECT_GT(analyzer.levels().band[0], 1.0f);
}

// Intensity stereo begins above the right channel's last non-zero band, wherever that lies;
// the metered analysis, which decodes only the lines below 332 elsewhere, must decode that
// channel in full. Here its only non-zero value is at line 332: cut there, the right channel
// would look silent and intensity stereo would rewrite the left channel's band 0.
TEST(FrameAnalysis, IntensityStereoTakesTheRightChannelsWholeZeroBoundary) {
  constexpr std::uint32_t kJointMidSideIntensity = 0xFFFB9070;  // mode 1, mode_extension 3
  BodyWriter w(200);
  w.put(0, 9).put(0, 3).put(0, 4).put(0, 4);  // main_data_begin, private_bits, scfsi of both channels
  // Table 1 in regions 0 and 1 (pairs 0..80 and 81..287), no scale-factor bits.
  const auto putGranule = [&w](int part2_3_length, int big_values) {
    w.put(part2_3_length, 12).put(big_values, 9).put(210, 8).put(0, 4).put(0, 1);
    w.put(1, 5).put(1, 5).put(0, 5).put(15, 4).put(7, 3).put(0, 3);
  };
  putGranule(3, 1);          // granule 0, left: (1, 0) at line 0
  putGranule(166 + 3, 167);  // granule 0, right: 166 pairs (0, 0), then (1, 0) at line 332
  putGranule(0, 0);
  putGranule(0, 0);
  w.at(32).put(kPairOneZero, 3);
  for (int pair = 0; pair < 166; ++pair) w.put(1, 1);
  w.put(kPairOneZero, 3);

  FrameAnalyzer metered;
  FrameAnalyzer full;
  CountingObserver observer;
  full.setGranuleObserver(&observer);
  const SpectrumLevels* a = metered.analyzeFrame(kJointMidSideIntensity, w.bytes().data(), 200);
  const SpectrumLevels* b = full.analyzeFrame(kJointMidSideIntensity, w.bytes().data(), 200);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_GT(b->band[0], 1.0f);
  EXPECT_EQ(a->band, b->band);
}

// Real frames with flipped bits, cut short or pointing their main data anywhere, through the
// whole chain: nothing may be read or written outside a buffer (the sanitizer build checks),
// and whatever comes out stays a level between 0 and 32.
TEST(FrameAnalysis, CorruptedStreamsGiveBoundedLevels) {
  ZORBE_REQUIRE_SHARED();
  for (const char* name : {"l3-he_mode", "l3-si_block", "l3-test46", "M2L3_noise"}) {
    const auto frames = test::scanStreamFrames(test::readFile(test::sharedDir() / "vectors" / (std::string(name) + ".bit")));
    ASSERT_FALSE(frames.empty()) << name;
    std::mt19937 random(7);
    for (int trial = 0; trial < 3; ++trial) {
      FrameAnalyzer analyzer;
      for (std::size_t i = 0; i < frames.size() && i < 150; ++i) {
        std::vector<std::uint8_t> body = frames[i].body;
        for (auto& byte : body)
          if (random() % 64 == 0) byte ^= static_cast<std::uint8_t>(1u << (random() % 8));
        if (random() % 16 == 0) body[0] = 0xFF;  // main_data_begin far back
        const int length = random() % 20 == 0 ? static_cast<int>(random() % (body.size() + 1)) : static_cast<int>(body.size());
        // Now and then other stereo flags or another channel count than the body was made for.
        std::uint32_t header = frames[i].header;
        if (random() % 8 == 0) header ^= 0x30u;
        if (random() % 16 == 0) header ^= 0xC0u;
        const SpectrumLevels* levels = analyzer.analyzeFrame(header, body.data(), length);
        if (levels == nullptr) continue;
        for (float level : levels->band) ASSERT_TRUE(level >= 0.0f && level <= 32.0f) << name << " frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zorbe::layer3
