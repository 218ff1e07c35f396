// M/S, intensity stereo and the down-mix on hand-made granules.
#include "layer3/stereo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "layer3/decoder_tables.h"
#include "layer3/huffman_decoding.h"
#include "layer3/scale_factors.h"
#include "layer3/side_info.h"
#include "layer3/vector_forms.h"

namespace zorbe::layer3 {
namespace {

// Checks the stage that turns the two decoded channels into one: undoing M/S, splitting
// intensity-coded bands and adding the right channel to the left. Each test fills 576 lines per
// channel by hand, sets the side information that steers the stage, runs it in place and compares
// the lines with a copy or a calculation made from the old values. Tests that go through
// StereoGranule::run see the mixed sum in the left channel. Those that need the share of each
// channel call applyIntensityStereo directly, before any mix.
constexpr int kLines = 576;

// Joins both channels into one copy: line i of the left channel is at i, that of the right at
// kLines + i. The tests need a copy because the stage overwrites its input.
std::vector<float> flat(const std::array<SpectralLines, 2>& lines) {
  std::vector<float> v(lines[0].begin(), lines[0].end());
  v.insert(v.end(), lines[1].begin(), lines[1].end());
  return v;
}

// One granule's input to the stage. The lines start at zero, so a channel that a test does not
// fill is silent.
struct StereoGranule {
  std::array<SpectralLines, 2> lines{};
  GranuleInfo gi0{};
  GranuleInfo gi1{};
  ScaleFactors sf1{};

  float* left() { return lines[0].data(); }
  float* right() { return lines[1].data(); }
  // Writes a ramp that climbs from base by 0.001 a line and restarts after 97 lines. As 97 shares
  // no factor with the 18 lines of a subband, a value taken from a neighbouring line or subband
  // shows up. Lines from count on keep what they held. With the bases used here the ramp never
  // crosses zero: -0.125 rises only to -0.029.
  void fill(float* channel, int count, float base) {
    for (int i = 0; i < count; ++i) channel[i] = base + 0.001f * static_cast<float>(i % 97);
  }
  // Runs the whole stage including the mix, so afterwards the left channel holds the sum. The rate
  // index comes last here but before the flags in the call below.
  void run(bool ms, bool intensity, bool lsf = false, int rateIndex = 0) {
    applyMidSideAndDownmix(lines, gi0, gi1, sf1, rateIndex, ms, intensity, lsf);
  }
};

TEST(MidSide, SilentSideChannelDoublesTheMiddleOverTheActiveLines) {
  StereoGranule g;
  // Three subbands of 18 lines make 54 active lines.
  g.gi0.activeSubbands = g.gi1.activeSubbands = 3;
  g.fill(g.left(), kLines, 0.5f);
  const SpectralLines before = g.lines[0];
  g.run(true, false);
  // With r at zero, l + r and l - r are both l and their sum is 2l. Doubling a float is exact, so
  // equality can be asked for.
  for (int i = 0; i < 54; ++i) ASSERT_EQ(g.left()[i], 2 * before[i]) << i;
  for (int i = 54; i < kLines; ++i) ASSERT_EQ(g.left()[i], before[i]) << "untouched beyond the active lines " << i;
}

TEST(MidSide, CoversTheLargerActiveRangeOfTheTwoChannels) {
  StereoGranule g;
  g.gi0.activeSubbands = 4;
  g.gi1.activeSubbands = 10;
  g.fill(g.left(), 72, 0.25f);
  g.fill(g.right(), 180, -0.125f);
  const SpectralLines l = g.lines[0];
  g.run(true, false);
  // (l + r) + (l - r): the side channel cancels wherever M/S was undone.
  for (int i = 0; i < 180; ++i) ASSERT_NEAR(g.left()[i], 2 * l[i], 1e-6) << i;
  // The stage writes the larger count back to both channels, so that later steps cover every line
  // it has filled.
  EXPECT_EQ(g.gi0.activeSubbands, 10);
  EXPECT_EQ(g.gi1.activeSubbands, 10);
}

TEST(Downmix, AlignsActiveSubbandsAndAddsPlainly) {
  struct Case {
    int active0, active1;
  };
  // The longer channel is once the right and once the left, then both are full, then both are at
  // one subband.
  for (const Case c : {Case{4, 9}, Case{9, 4}, Case{32, 32}, Case{1, 1}}) {
    StereoGranule g;
    g.gi0.activeSubbands = c.active0;
    g.gi1.activeSubbands = c.active1;
    const int n = 18 * std::max(c.active0, c.active1);
    g.fill(g.left(), 18 * c.active0, 1.0f);
    g.fill(g.right(), 18 * c.active1, 2.0f);
    const std::vector<float> before = flat(g.lines);
    g.run(false, false);
    EXPECT_EQ(g.gi0.activeSubbands, std::max(c.active0, c.active1));
    EXPECT_EQ(g.gi1.activeSubbands, std::max(c.active0, c.active1));
    for (int i = 0; i < n; ++i) ASSERT_EQ(g.left()[i], before[i] + before[kLines + i]) << i;
  }
}

// M/S and the mix run in one pass, several lines at a time: every line of both channels must
// be the float of the two passes (l + r and l - r, then their sum), and lines from
// linesWanted on stay as they were.
TEST(MidSide, OnePassEqualsUndoingThenMixing) {
  forEachVectorForm([] {
    // Seeded inside the check, so each vector form meets the same granules.
    std::mt19937 random(12);
    std::uniform_real_distribution<float> value(-1e4f, 1e4f);
    // The limits are 576, 332, 62 and 5 lines. 332 is no multiple of 8 and 62 none of 4, so a loop
    // over blocks of lines has a remainder to finish.
    for (const bool ms : {false, true})
      for (const int linesWanted : {kLines, 18 * 18 + 8, 18 * 3 + 8, 5}) {
        StereoGranule g;
        g.gi0.activeSubbands = 1 + static_cast<int>(random() % 32);
        g.gi1.activeSubbands = 1 + static_cast<int>(random() % 32);
        for (int i = 0; i < kLines; ++i) {
          g.left()[i] = value(random);
          g.right()[i] = value(random);
        }
        // Starts as a full copy, so the comparison also covers the lines from n on, which must not
        // change in either channel.
        std::array<SpectralLines, 2> expected = g.lines;
        // With 7 and 12 active subbands the range is 216 lines, cut to 62 when linesWanted is 62.
        const int n = std::min(18 * std::max(g.gi0.activeSubbands, g.gi1.activeSubbands), linesWanted);
        for (int i = 0; i < n; ++i) {
          // Both values are read first, because the next assignment overwrites the left one that l
          // - r still needs.
          const float l = expected[0][i], r = expected[1][i];
          if (ms) {
            expected[0][i] = l + r;
            expected[1][i] = l - r;
          }
          expected[0][i] += expected[1][i];
        }
        applyMidSideAndDownmix(g.lines, g.gi0, g.gi1, g.sf1, 0, ms, false, false, linesWanted);
        // Comparing bytes is stricter than comparing floats: 0 and -0 would count as different.
        ASSERT_EQ(std::memcmp(g.lines.data(), expected.data(), sizeof expected), 0)
            << "ms " << ms << " linesWanted " << linesWanted;
      }
  });
}

// Sets every intensity position of channel 1 (long bands 0..20, short bands by window).
void setPositions(ScaleFactors& sf, int position) {
  sf.fill(position);
}

TEST(IntensityStereo, Mpeg1PositionsBelowSevenKeepTheSumOfTheBand) {
  for (int position = 0; position <= 6; ++position) {
    StereoGranule g;
    g.gi0.activeSubbands = 32;
    g.gi1.activeSubbands = 4;
    g.gi1.longBandEnd = 10;  // right channel's last non-zero band is 9
    g.fill(g.left(), kLines, 0.3f);
    g.fill(g.right(), 36, -0.2f);
    setPositions(g.sf1, position);
    const std::vector<float> before = flat(g.lines);
    g.run(false, true);
    // Bands from longBandEnd on are intensity-coded, those below it are plain stereo and simply
    // add up.
    const int firstCoded = ScaleFactorBands[0].longBound[10];
    for (int i = 0; i < firstCoded; ++i) ASSERT_EQ(g.left()[i], before[i] + before[kLines + i]) << i;
    // The two shares of the left value add up to one at each of these positions, so the mix gives
    // that value back, apart from the rounding of two products and a sum.
    for (int i = firstCoded; i < kLines; ++i)
      ASSERT_NEAR(g.left()[i], before[i], 2e-7 * std::fabs(before[i]) + 1e-7) << "position " << position << " line " << i;
  }
}

TEST(IntensityStereo, PositionSevenLeavesBothChannelsAsDecoded) {
  StereoGranule g;
  g.gi0.activeSubbands = g.gi1.activeSubbands = 32;
  // An end of 0 offers every long band for intensity coding, so only position 7 keeps the right
  // channel's own values. A split would replace them and lose the -0.7.
  g.gi1.longBandEnd = 0;
  g.fill(g.left(), kLines, 0.3f);
  g.fill(g.right(), kLines, -0.7f);
  setPositions(g.sf1, 7);
  const std::vector<float> before = flat(g.lines);
  g.run(false, true);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(g.left()[i], before[i] + before[kLines + i]) << i;
}

TEST(IntensityStereo, Mpeg1FactorsSplitTheLeftValue) {
  const DecoderTables& t = decoderTables();
  for (bool ms : {false, true}) {
    StereoGranule g;
    g.gi0.activeSubbands = g.gi1.activeSubbands = 32;
    g.gi1.longBandEnd = 21;  // only band 21 is intensity-coded, at band 20's position
    g.fill(g.left(), kLines, 0.5f);
    setPositions(g.sf1, 7);
    // Band 21 has no position of its own. All other positions are 7, so a changed line shows that
    // band 20's was used.
    g.sf1[20] = 2;
    const std::vector<float> before = flat(g.lines);
    applyIntensityStereo(g.lines, g.sf1, g.gi1, 0, ms, false);
    const int band21 = ScaleFactorBands[0].longBound[21];
    const float left = ms ? t.IntensityTanLeftMs[2] : t.IntensityTanLeft[2];
    const float right = ms ? t.IntensityTanRightMs[2] : t.IntensityTanRight[2];
    for (int i = 0; i < band21; ++i) ASSERT_EQ(g.left()[i], before[i]);
    for (int i = band21; i < kLines; ++i) {
      ASSERT_FLOAT_EQ(g.left()[i], before[i] * left) << i;
      ASSERT_FLOAT_EQ(g.right()[i], before[i] * right) << i;
    }
  }
}

TEST(IntensityStereo, NonZeroLinesInBand21LeaveTheGranuleAlone) {
  StereoGranule g;
  g.gi1.longBandEnd = 22;
  g.fill(g.left(), kLines, 0.5f);
  g.fill(g.right(), kLines, 0.25f);
  // Position 0 would move the left values to the right channel, so a band wrongly treated as coded
  // could not go unnoticed.
  setPositions(g.sf1, 0);
  const std::vector<float> before = flat(g.lines);
  applyIntensityStereo(g.lines, g.sf1, g.gi1, 0, false, false);
  EXPECT_EQ(flat(g.lines), before);
}

TEST(IntensityStereo, ShortBlocksStartPerWindowAndBand12TakesBand11sPosition) {
  StereoGranule g;
  g.gi1.block_type = BlockType::shortWindows;
  g.gi1.shortBandEnd = {13, 5, 12};
  g.fill(g.left(), kLines, 0.5f);
  setPositions(g.sf1, 7);
  g.sf1[33 + 0] = 0;  // band 11 of window 0: position 0 moves everything to the right
  // Short positions lie at 3 * band + window: index 16 is band 5 of window 1.
  g.sf1[3 * 5 + 1] = 6;
  const std::vector<float> before = flat(g.lines);
  applyIntensityStereo(g.lines, g.sf1, g.gi1, 0, false, false);
  const auto& bands = ScaleFactorBands[0];
  // The three windows are interleaved line by line: line j = 2 of window 1 is 1 + 3 * 2 = 7 past
  // the start of its band.
  auto lineOf = [&](int band, int window, int j) { return bands.shortBound[band] + window + 3 * j; };
  // Window 0: only band 12 is coded (shortBandEnd 13), at band 11's position 0.
  for (int j = 0; j < bands.shortWidth[12]; ++j) {
    ASSERT_EQ(g.left()[lineOf(12, 0, j)], 0.0f);
    ASSERT_EQ(g.right()[lineOf(12, 0, j)], before[lineOf(12, 0, j)]);
  }
  for (int j = 0; j < bands.shortWidth[11]; ++j) ASSERT_EQ(g.left()[lineOf(11, 0, j)], before[lineOf(11, 0, j)]);
  // Window 1 from band 5 on: position 6 (tangent infinite) keeps the value on the left too.
  for (int j = 0; j < bands.shortWidth[5]; ++j) {
    ASSERT_FLOAT_EQ(g.left()[lineOf(5, 1, j)], before[lineOf(5, 1, j)]);
    ASSERT_NEAR(g.right()[lineOf(5, 1, j)], 0.0f, 1e-6f);
  }
}

TEST(IntensityStereo, MixedLongPartOnlyWhenNoShortWindowHasNonZeroLines) {
  for (int window1End : {3, 4}) {
    StereoGranule g;
    g.gi1.block_type = BlockType::shortWindows;
    g.gi1.mixed_block_flag = 1;
    g.gi1.shortBandEnd = {3, window1End, 3};
    g.gi1.longBandEnd = 2;
    g.fill(g.left(), kLines, 0.5f);
    setPositions(g.sf1, 0);  // a coded band moves to the right channel entirely
    const std::vector<float> before = flat(g.lines);
    applyIntensityStereo(g.lines, g.sf1, g.gi1, 0, false, false);
    const auto& bands = ScaleFactorBands[0];
    const bool longCoded = window1End == 3;
    // The long part of a mixed granule ends at band 8. The right channel starts silent, so bands 2
    // to 7 hold the left values there if coded and zeros if not.
    for (int i = bands.longBound[2]; i < bands.longBound[8]; ++i)
      ASSERT_EQ(g.right()[i], longCoded ? before[i] : before[kLines + i]) << "end " << window1End << " line " << i;
    for (int i = 0; i < bands.longBound[2]; ++i) ASSERT_EQ(g.right()[i], before[kLines + i]);
  }
}

TEST(IntensityStereo, LowRatePositionsContinueThePowerFormula) {
  struct Case {
    int scalefacCompress, position;
    bool ms;
  };
  const Case cases[] = {{0, 1, false}, {1, 2, false}, {0, 15, true}, {0, 17, false}, {1, 24, true}, {1, 31, false}};
  for (const Case& c : cases) {
    StereoGranule g;
    g.gi1.scalefac_compress = c.scalefacCompress;
    g.gi1.longBandEnd = 20;  // bands 20 and 21 are coded
    g.fill(g.left(), kLines, 1.0f);
    setPositions(g.sf1, 7);
    g.sf1[20] = c.position;
    const std::vector<float> before = flat(g.lines);
    applyIntensityStereo(g.lines, g.sf1, g.gi1, 3, c.ms, true);
    // The lowest bit of scalefac_compress picks the step: 0 gives 2^(-1/4) = 0.8409, 1 gives
    // 2^(-1/2) = 0.7071.
    const double base = std::pow(2.0, -(c.scalefacCompress % 2 + 1) / 4.0);
    const double gain = c.ms ? std::numbers::sqrt2 : 1.0;
    // Odd positions weaken the left channel, even ones the right, and the other channel keeps its
    // full value. Position 15 with step 0.8409 under M/S gives left = 1.4142 * 0.8409^8 = 0.3536
    // and right = 1.4142. Position 2 with step 0.7071 leaves the left alone and scales the right
    // by 0.7071.
    const double left = gain * (c.position % 2 ? std::pow(base, (c.position + 1) / 2) : 1.0);
    const double right = gain * (c.position % 2 ? 1.0 : std::pow(base, c.position / 2));
    const int first = ScaleFactorBands[1].longBound[20];
    for (int i = first; i < kLines; ++i) {
      ASSERT_NEAR(g.left()[i], before[i] * left, 1e-6 * before[i]) << c.position << " line " << i;
      ASSERT_NEAR(g.right()[i], before[i] * right, 1e-6 * before[i]) << c.position << " line " << i;
    }
  }
}

}  // namespace
}  // namespace zorbe::layer3
