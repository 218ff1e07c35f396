// Scale-factor readers for MPEG-1 and for the low sampling frequencies.
#pragma once

#include <array>
#include <cstdint>

#include "layer3/bit_reader.h"
#include "layer3/side_info.h"

namespace zorbe::layer3 {

// 39 values per channel, in the order the Huffman decoder's band map enters the bands:
// long blocks: band b at b (0..20), 21 = 0; short: 3b + w (b = 0..11), 36..38 = 0;
// mixed: long bands 0..7, then 8 + 3(b - 3) + w for short bands 3..11, 35..38 = 0.
// For the intensity-coded right channel the values are intensity positions.
using ScaleFactors = std::array<std::int32_t, 39>;

// MPEG-1: reads one granule's scale factors; granule 1 of a long block keeps the groups
// its scfsi marks from granule 0's values in `scaleFactors`. Returns the bits read.
int readScaleFactors(BitReader& reader, ScaleFactors& scaleFactors, const GranuleInfo& granuleInfo);

// MPEG-2 and MPEG-2.5: reads the packed-slen partitions and sets granuleInfo.preflag.
// `intensityRight` selects the variant for channel 1 of an intensity-stereo frame.
// Returns the bits read.
int readScaleFactorsLsf(BitReader& reader, ScaleFactors& scaleFactors, GranuleInfo& granuleInfo, bool intensityRight);

}  // namespace zorbe::layer3
