// The meter handles bands in pairs or fours where the processor allows; its levels must
// equal, bit for bit, those of the formula applied one band at a time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "layer3/decoder_tables.h"
#include "layer3/spectrum_meter.h"
#include "layer3/vector_forms.h"

namespace zorbe::layer3 {
namespace {

void referenceUpdate(const float* samples, SpectrumLevels& levels) {
  const auto& gains = decoderTables().MeterGains;
  for (int t = 0; t < 18; ++t) {
    for (int k = 0; k < kSubbands; ++k) {
      float v = static_cast<float>(static_cast<double>(std::fabs(samples[32 * t + k])) * 32.0 * gains[k]);
      if (v > 32.0f) v = 32.0f;
      float& level = levels.band[k];
      level = v > level ? v : static_cast<float>((static_cast<double>(level) * 999.0 + v) * 0.001);
    }
  }
}

TEST(SpectrumMeterExactness, EqualsTheFormulaBandByBand) {
  forEachVectorForm([] {
    std::mt19937 random(20261222);
    // Magnitudes from far below to far above the ceiling, both signs, and runs of silence;
    // every fifth granule spans the whole float range, subnormals to products that overflow.
    std::uniform_real_distribution<float> exponent(-12.0f, 4.0f);
    std::uniform_real_distribution<float> anyExponent(-149.0f, 127.0f);
    std::bernoulli_distribution silent(0.2);
    SpectrumLevels metered;
    SpectrumLevels reference;
    std::array<float, 576> samples{};
    for (int granule = 0; granule < 2000; ++granule) {
      for (float& s : samples) {
        const float e = granule % 5 == 3 ? anyExponent(random) : exponent(random);
        const float magnitude = silent(random) ? 0.0f : std::pow(2.0f, e);
        s = (random() & 1u) != 0 ? -magnitude : magnitude;
      }
      if (granule % 7 == 0) samples.fill(0.0f);  // long decays, where v equals the level
      updateSpectrumLevels(samples.data(), metered);
      referenceUpdate(samples.data(), reference);
      ASSERT_EQ(std::memcmp(metered.band.data(), reference.band.data(), sizeof metered.band), 0)
          << "granule " << granule;
    }
  });
}

}  // namespace
}  // namespace zorbe::layer3
