// Joint-stereo decoding and the down-mix that brings every two-channel granule to one channel.
#pragma once

#include <array>

#include "layer3/huffman_decoding.h"
#include "layer3/scale_factors.h"
#include "layer3/side_info.h"

namespace zorbe::layer3 {

// Undoes M/S and intensity stereo on both channels' lines, raises both channels'
// activeSubbands to the larger one and adds channel 1 into channel 0. The 1/2 of the average
// and the 1/sqrt(2) of M/S are already in both channels' gains, so this only adds and subtracts.
void applyMidSideAndDownmix(std::array<SpectralLines, 2>& lines, GranuleInfo& granuleInfo0,
                            GranuleInfo& granuleInfo1, const ScaleFactors& scaleFactors1, int sampleRateIndex,
                            bool msStereo, bool intensityStereo, bool lsf);

// Rebuilds both channels of the intensity-coded bands (those above channel 1's last non-zero
// band) from channel 0's lines and channel 1's intensity positions.
void applyIntensityStereo(std::array<SpectralLines, 2>& lines, const ScaleFactors& scaleFactors1,
                          const GranuleInfo& granuleInfo1, int sampleRateIndex, bool msStereo, bool lsf);

}  // namespace zorbe::layer3
