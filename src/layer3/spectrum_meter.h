// Spectrum meter: turns the subband signals of a granule into smoothed levels.
#pragma once

#include <array>

#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {

// One level per subband, between 0 and 32, written only by the meter.
struct SpectrumLevels {
  std::array<float, kSubbands> band{};
};

// Moves the levels through the 18 time slots of one granule's subband samples
// (element 32t + k is band k at slot t): instant rise, a thousandth of the way down per slot.
// Only the kMeteredBands lowest have a gain (MeterGains); the others stay at 0, as players expect.
void updateSpectrumLevels(const float* samples, SpectrumLevels& levels);
// The same, given bandsThatMove(levels).
void updateSpectrumLevels(const float* samples, SpectrumLevels& levels, int bands);

// How many of the lowest bands the next update can change: every band above them has no
// gain and a level of 0, which no input moves (its value is 0, and smoothing 0 toward 0
// stays 0). So only these bands' subband signals are ever needed.
int bandsThatMove(const SpectrumLevels& levels);

}  // namespace zorbe::layer3
