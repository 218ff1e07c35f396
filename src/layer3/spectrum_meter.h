// Spectrum meter: turns the 32 subband signals of a granule into smoothed levels.
#pragma once

#include <array>

namespace zorbe::layer3 {

inline constexpr int kSpectrumBands = 32;

// One level per subband, between 0 and 32, written only by the meter.
struct SpectrumLevels {
  std::array<float, kSpectrumBands> band{};
};

// Moves the levels through the 18 time slots of one granule's subband samples
// (element 32t + k is band k at slot t): instant rise, a thousandth of the way down per slot.
// Only bands 0 to 17 have a gain (MeterGains); the others stay at 0, as players expect.
void updateSpectrumLevels(const float* samples, SpectrumLevels& levels);

}  // namespace zorbe::layer3
