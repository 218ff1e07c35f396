// The meter's rise, fall, ceilings and gains.
#include "layer3/spectrum_meter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layer3/hybrid_synthesis.h"

namespace zorbe::layer3 {
namespace {

// A granule whose only non-zero sample is band `band` in the last time slot.
HybridOutput lastSlotSample(int band, float magnitude) {
  HybridOutput samples{};
  samples[32 * 17 + band] = magnitude;
  return samples;
}

// Each silent slot multiplies a level by 0.999 (32 becomes 31.968, 20 becomes 19.98); a
// granule holds 18 slots.
TEST(SpectrumMeter, SilenceLowersEveryLevelByAThousandthPerSlot) {
  for (float start : {32.0f, 20.0f, 1.0f}) {
    SpectrumLevels levels;
    levels.band.fill(start);
    const HybridOutput silence{};
    updateSpectrumLevels(silence.data(), levels);
    for (int k = 0; k < kSubbands; ++k) EXPECT_NEAR(levels.band[k], start * std::pow(0.999, 18), 2e-5 * start);
  }
}

TEST(SpectrumMeter, RisesAtOnceAndCapsAt32) {
  struct Case {
    int band;
    float magnitude;
    float expected;
  };
  const Case cases[] = {
      {0, 1.0f, 22.18071f},   // 32 ln 2: the variable reads "22"
      {0, -1.0f, 22.18071f},  // the sign does not matter
      {0, 1.4427f, 32.0f},    // band 0 reaches the ceiling from 1.4427
      {0, 1.44f, 31.94022f},
      {17, 0.34f, 32.0f},     // band 17 (gain ln 19) from 0.34
      {17, 0.33f, 31.09328f},
      {5, 0.5f, 31.13456f},   // 16 ln 7
  };
  for (const Case& c : cases) {
    SpectrumLevels levels;
    const HybridOutput samples = lastSlotSample(c.band, c.magnitude);
    updateSpectrumLevels(samples.data(), levels);
    EXPECT_NEAR(levels.band[c.band], c.expected, 1e-4) << "band " << c.band << " magnitude " << c.magnitude;
    EXPECT_LE(levels.band[c.band], 32.0f);
  }
  SpectrumLevels levels;
  const HybridOutput samples = lastSlotSample(0, 1.0f);
  updateSpectrumLevels(samples.data(), levels);
  EXPECT_EQ(static_cast<int>(levels.band[0]), 22);
}

TEST(SpectrumMeter, BandsAbove17NeverMove) {
  HybridOutput loud;
  loud.fill(1000.0f);
  SpectrumLevels levels;
  updateSpectrumLevels(loud.data(), levels);
  for (int k = 18; k < kSubbands; ++k) EXPECT_EQ(levels.band[k], 0.0f) << k;
  for (int k = 0; k < 18; ++k) EXPECT_EQ(levels.band[k], 32.0f) << k;
}

TEST(SpectrumMeter, AValueEqualToTheLevelLeavesItUnchanged) {
  // A steady magnitude: the first slot raises the level to v, the 17 after it meet v equal to
  // the level, take the smoothing path and must leave it exactly where it is.
  HybridOutput steady;
  for (int t = 0; t < 18; ++t)
    for (int k = 0; k < 18; ++k) steady[32 * t + k] = (t % 2 ? -0.1f : 0.1f) * static_cast<float>(k + 1) / 18;
  SpectrumLevels levels;
  updateSpectrumLevels(steady.data(), levels);
  SpectrumLevels again = levels;
  updateSpectrumLevels(steady.data(), again);
  for (int k = 0; k < 18; ++k) {
    EXPECT_GT(levels.band[k], 0.0f);
    EXPECT_EQ(again.band[k], levels.band[k]) << k;
  }
}

}  // namespace
}  // namespace zorbe::layer3
