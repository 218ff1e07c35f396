// Spectrum meter: turns the 32 subband signals of a granule into smoothed levels.
#pragma once

#include <array>

namespace zorbe::layer3 {

inline constexpr int kSpectrumBands = 32;

// One level per subband, between 0 and 32, written only by the meter.
struct SpectrumLevels {
  std::array<float, kSpectrumBands> band{};
};

}  // namespace zorbe::layer3
