#include "layer3/spectrum_meter.h"

#include <cmath>

#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {

namespace {

constexpr float kCeiling = 32.0f;
constexpr int kTimeSlots = 18;

}  // namespace

void updateSpectrumLevels(const float* samples, SpectrumLevels& levels) {
  const auto& gains = decoderTables().MeterGains;
  for (int t = 0; t < kTimeSlots; ++t) {
    const float* slot = samples + kSpectrumBands * t;
    for (int k = 0; k < kSpectrumBands; ++k) {
      float v = static_cast<float>(static_cast<double>(std::fabs(slot[k])) * 32.0 * gains[k]);
      if (v > kCeiling) v = kCeiling;
      float& level = levels.band[k];
      // Equal values take the smoothing path, which then leaves the level unchanged.
      if (v > level)
        level = v;
      else
        level = static_cast<float>((static_cast<double>(level) * 999.0 + v) * 0.001);
    }
  }
}

}  // namespace zorbe::layer3
