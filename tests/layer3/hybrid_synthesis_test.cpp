// The fast transforms against the textbook formulas of the Layer III hybrid filter bank.
#include "layer3/hybrid_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "layer3/decoder_tables.h"
#include "layer3/side_info.h"

namespace zorbe::layer3 {
namespace {

constexpr double kPi = std::numbers::pi;

// The standard's window of a block type, without the transform's output factor.
double standardWindow(int blockType, int i) {
  // Half a sine period spread over all 36 samples; types 1 and 3 keep only one half of it.
  const double longWindow = std::sin(kPi / 36 * (i + 0.5));
  // Type 3 is type 1 mirrored, sample i against 35 - i: sample 6 of type 3 and sample 29 of type 1
  // are both sin(pi/24). Type 2 has no window here, as plainShort applies its own.
  switch (blockType) {
    case 1:
      if (i < 18) return longWindow;
      if (i < 24) return 1;
      if (i < 30) return std::sin(kPi / 12 * (i - 18 + 0.5));
      return 0;
    case 3:
      if (i < 6) return 0;
      if (i < 12) return std::sin(kPi / 12 * (i - 6 + 0.5));
      if (i < 18) return 1;
      return longWindow;
    default:
      return longWindow;
  }
}

// z[0..35] of one subband: the windowed inverse MDCT, frequency-inverted in odd subbands.
std::vector<double> plainLong(const std::vector<float>& lines, int blockType, bool oddSubband) {
  std::vector<double> z(36);
  for (int i = 0; i < 36; ++i) {
    double x = 0;
    for (int k = 0; k < 18; ++k) x += lines[k] * std::cos(kPi / 72 * (2 * i + 19) * (2 * k + 1));
    // Output slot t adds z[t] to the previous granule's z[18 + t]. Both indices have the same
    // parity, so flipping signs before the overlap equals flipping them after it.
    z[i] = x * standardWindow(blockType, i) * (oddSubband && (i & 1) ? -1 : 1);
  }
  return z;
}

// Three 12-sample transforms start at samples 6, 12 and 18 and are summed where they overlap. The
// last one ends at 6 + 12 + 11 = 29, so samples 0..5 and 30..35 stay zero.
std::vector<double> plainShort(const std::vector<float>& lines, bool oddSubband) {
  std::vector<double> z(36, 0.0);
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 12; ++i) {
      double y = 0;
      for (int k = 0; k < 6; ++k) y += lines[3 * k + w] * std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1));
      z[6 + 6 * w + i] += y * std::sin(kPi / 12 * (i + 0.5));
    }
  if (oddSubband)
    for (int i = 1; i < 36; i += 2) z[i] = -z[i];
  return z;
}

std::vector<float> randomValues(std::mt19937& random, int count, float scale = 1.0f) {
  std::uniform_real_distribution<float> value(-scale, scale);
  std::vector<float> v(count);
  for (float& x : v) x = value(random);
  return v;
}

double largest(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

struct TransformCase {
  int blockType;
  bool odd;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of TransformCase.
void PrintTo(const TransformCase& c, std::ostream* out) {
  *out << "block type " << c.blockType << (c.odd ? ", odd subbands" : ", even subbands");
}

class ImdctAgainstFormula : public ::testing::TestWithParam<TransformCase> {};

TEST_P(ImdctAgainstFormula, MatchesThePlainTransformWithOverlap) {
  const auto [blockType, odd] = GetParam();
  const DecoderTables& t = decoderTables();
  // The transforms get no parity argument; the choice of window table is all that tells them a
  // subband is odd.
  const float* window = odd ? t.ImdctWindowsOdd[blockType].data() : t.ImdctWindows[blockType].data();
  // Gives each case its own repeatable sequence, with seeds from 17 (type 0, even) to 24 (type 3,
  // odd).
  std::mt19937 random(17 + blockType * 2 + odd);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<float> lines = randomValues(random, 18, trial % 2 ? 1.0f : 1e-3f);
    // The overlap values are columns, 32 apart, as in the filter bank's store.
    const std::vector<float> previousValues = randomValues(random, 18, 0.5f);
    std::vector<float> previous(18 * kSubbands, 0.0f);
    for (int i = 0; i < 18; ++i) previous[kSubbands * i] = previousValues[i];
    const std::vector<double> z = blockType == 2 ? plainShort(lines, odd) : plainLong(lines, blockType, odd);
    // The 99 makes a slot of next that is left unwritten, or added to instead of set, fail the
    // check.
    std::vector<float> next(18 * kSubbands, 99.0f), out(18 * kSubbands, 0.0f);
    // The transforms take their input through a non-const pointer, so they work on a copy.
    std::vector<float> in = lines;
    if (blockType == 2)
      imdctShort(in.data(), previous.data(), next.data(), window, out.data());
    else
      imdctLong(in.data(), previous.data(), next.data(), window, out.data());
    // The allowed error grows with the result; the 0.5 is the bound of the overlap values, which
    // keeps the tolerance sensible when the lines are scaled to 1e-3.
    const double tolerance = 4e-6 * (largest(z) + 0.5);
    for (int i = 0; i < 18; ++i) {
      // The first half of z goes out with the overlap added, while the second half is stored alone
      // for the next granule.
      EXPECT_NEAR(out[kSubbands * i], previousValues[i] + z[i], tolerance) << "slot " << i << " trial " << trial;
      EXPECT_NEAR(next[kSubbands * i], z[18 + i], tolerance) << "next " << i << " trial " << trial;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockTypes, ImdctAgainstFormula,
                         ::testing::Values(TransformCase{0, false}, TransformCase{0, true}, TransformCase{1, false},
                                           TransformCase{1, true}, TransformCase{2, false}, TransformCase{2, true},
                                           TransformCase{3, false}, TransformCase{3, true}),
                         [](const ::testing::TestParamInfo<TransformCase>& info) {
                           // Test names may not contain spaces or commas, so the PrintTo text
                           // can't serve here; this gives names such as "type1odd".
                           return "type" + std::to_string(info.param.blockType) + (info.param.odd ? "odd" : "even");
                         });

GranuleInfo granule(int blockType, int mixed, int activeSubbands) {
  GranuleInfo gi{};
  gi.block_type = static_cast<BlockType>(blockType);
  gi.mixed_block_flag = mixed;
  gi.activeSubbands = activeSubbands;
  return gi;
}

// Butterflies of the standard at every boundary s in [1, boundaries].
std::vector<float> plainAntialias(std::vector<float> lines, int boundaries) {
  // Boundary s lies between subbands s - 1 and s, and its butterflies pair lines outwards: for s =
  // 1, 17 with 18 down to 10 with 25. Each subband has 18 lines and gives at most 8 to either
  // side, so no line is used twice and the order of boundaries doesn't matter.
  for (int s = 1; s <= boundaries; ++s)
    for (int i = 0; i < 8; ++i) {
      const double c = AntialiasC[i];
      // cs and ca satisfy cs² + ca² = 1, so each butterfly is a rotation.
      const double cs = 1 / std::sqrt(1 + c * c), ca = c / std::sqrt(1 + c * c);
      // Both old values are read first because each result needs both.
      const double a = lines[18 * s - 1 - i], b = lines[18 * s + i];
      lines[18 * s - 1 - i] = static_cast<float>(a * cs - b * ca);
      lines[18 * s + i] = static_cast<float>(b * cs + a * ca);
    }
  return lines;
}

TEST(Antialias, TreatsOnlyTheBoundariesOfTheBlockKind) {
  struct Case {
    int blockType, mixed, active, boundaries;
  };
  // Long kinds treat active - 1 boundaries, pure short blocks none, and mixed short blocks only
  // the one between the two long subbands. The last row shows that the mixed flag changes nothing
  // when the block type isn't short.
  const Case cases[] = {{0, 0, 32, 31}, {0, 0, 1, 0}, {1, 0, 7, 6}, {3, 0, 12, 11},
                        {2, 0, 32, 0},  {2, 1, 32, 1}, {1, 1, 20, 19}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    std::vector<float> lines = randomValues(random, kGranuleLines);
    const std::vector<float> expected = plainAntialias(lines, c.boundaries);
    applyAntialias(lines.data(), granule(c.blockType, c.mixed, c.active));
    // Running over all lines also catches a butterfly at a boundary that should have been left
    // alone.
    for (int i = 0; i < kGranuleLines; ++i)
      ASSERT_NEAR(lines[i], expected[i], 2e-7) << "type " << c.blockType << " mixed " << c.mixed << " line " << i;
  }
}

struct HybridRun {
  OverlapStore store;
  HybridOutput output;
};

TEST(HybridSynthesis, TransformsActivePairsAndFadesTheRestOverOneGranule) {
  std::mt19937 random(9);
  HybridRun run;
  // A value no transform should give, so that an output slot left unwritten shows up.
  run.output.fill(123.0f);
  // First granule: all 32 subbands active, long blocks; the stored values are zero.
  std::vector<float> lines = randomValues(random, kGranuleLines);
  const std::vector<float> first = lines;
  hybridSynthesis(lines.data(), run.output, 0, granule(0, 0, 32), run.store);
  for (int s = 0; s < 32; ++s) {
    const auto z = plainLong(std::vector<float>(first.begin() + 18 * s, first.begin() + 18 * s + 18), 0, s & 1);
    for (int t = 0; t < 18; ++t) ASSERT_NEAR(run.output[32 * t + s], z[t], 2e-5) << s << "/" << t;
  }
  // Second granule: only subband 0 active, so subbands 0 and 1 are transformed as a pair and
  // subbands 2..31 hand out the stored second halves, then store zeros.
  std::vector<float> second(kGranuleLines, 0.0f);
  for (int k = 0; k < 18; ++k) second[k] = 0.25f * static_cast<float>(k % 5);
  std::vector<float> in = second;
  hybridSynthesis(in.data(), run.output, 0, granule(0, 0, 1), run.store);
  for (int s = 0; s < 32; ++s) {
    // What the second granule overlaps with is the latter half of the first granule's z, hence the
    // index 18 + t below.
    const auto zPrevious = plainLong(std::vector<float>(first.begin() + 18 * s, first.begin() + 18 * s + 18), 0, s & 1);
    const auto zNow = plainLong(std::vector<float>(second.begin() + 18 * s, second.begin() + 18 * s + 18), 0, s & 1);
    for (int t = 0; t < 18; ++t)
      ASSERT_NEAR(run.output[32 * t + s], zPrevious[18 + t] + (s < 2 ? zNow[t] : 0.0), 2e-5) << s << "/" << t;
  }
  // Third granule, silent and inactive above subband 0: subbands 2..31 are now exactly zero.
  std::vector<float> silent(kGranuleLines, 0.0f);
  hybridSynthesis(silent.data(), run.output, 0, granule(0, 0, 1), run.store);
  // Subbands 0 and 1 are left out: they are transformed again, and subband 0 still carries the
  // second granule's tail.
  for (int s = 2; s < 32; ++s)
    for (int t = 0; t < 18; ++t) ASSERT_EQ(run.output[32 * t + s], 0.0f) << s << "/" << t;
}

TEST(HybridSynthesis, MixedBlockUsesNormalLongWindowsBelowSubbandTwoAndShortAbove) {
  std::mt19937 random(11);
  HybridRun run;
  std::vector<float> lines = randomValues(random, kGranuleLines);
  const std::vector<float> original = lines;
  hybridSynthesis(lines.data(), run.output, 0, granule(2, 1, 8), run.store);
  // Subbands 8..31 hold random lines too, yet z stays zero for them: activeSubbands decides what
  // is transformed, not the contents of the lines. Nothing was stored before, so the output is
  // just the first half of z.
  for (int s = 0; s < 32; ++s) {
    const std::vector<float> sub(original.begin() + 18 * s, original.begin() + 18 * s + 18);
    std::vector<double> z(36, 0.0);
    if (s < 2)
      z = plainLong(sub, 0, s & 1);
    else if (s < 8)
      z = plainShort(sub, s & 1);
    for (int t = 0; t < 18; ++t) ASSERT_NEAR(run.output[32 * t + s], z[t], 2e-5) << s << "/" << t;
  }
}

TEST(HybridSynthesis, ChannelsAndHalvesAreKeptApart) {
  std::mt19937 random(13);
  HybridRun run;
  std::vector<float> lines = randomValues(random, kGranuleLines);
  hybridSynthesis(lines.data(), run.output, 1, granule(0, 0, 32), run.store);
  // overlapHalf tells, for each channel, which half holds the values for its next granule. It
  // switches with every granule of that channel, so only entry 1 may have moved.
  EXPECT_EQ(run.store.overlapHalf[1], 1);
  EXPECT_EQ(run.store.overlapHalf[0], 0);
  // Channel 0 has seen nothing: silent lines give silent output.
  std::vector<float> silent(kGranuleLines, 0.0f);
  hybridSynthesis(silent.data(), run.output, 0, granule(0, 0, 32), run.store);
  // The output still held channel 1's samples, so exact zeros show both that it was overwritten
  // and that channel 0 read none of channel 1's overlap.
  for (float v : run.output) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace zorbe::layer3
