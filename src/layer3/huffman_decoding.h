// Huffman decoding and requantisation of one granule of one channel.
#pragma once

#include <array>

#include "layer3/bit_reader.h"
#include "layer3/decoder_tables.h"
#include "layer3/scale_factors.h"
#include "layer3/side_info.h"

namespace zorbe::layer3 {

// 576 requantised frequency lines. Long blocks hold line i at i; short blocks hold the
// three windows interleaved (line k of window w of short band b at shortBound[b] + 3k + w).
using SpectralLines = std::array<float, 576>;

// Decodes the big-values pairs and count1 quadruples that follow the scale factors and
// requantises them into `lines`, all 576 of which are written. Records shortBandEnd,
// longBandEnd and activeSubbands in `granuleInfo`. The reader ends part2_3_length bits
// after the granule's first scale-factor bit, given the `part2Bits` the scale factors took.
// False when the Huffman data ran beyond part2_3_length (the frame is then unusable).
// Long band 21 is stored as zero unless `decodeBand21` (used only where the lines are
// compared with a full decoder) gives it the granule's own gain, as the standard does.
//
// With `linesWanted` below 576, decoding stops once the lines below it are done (short and
// mixed blocks at the end of the band holding that line) and the lines above are stored as
// zero; the big-values codewords beyond are still stepped over, so the same granules are
// refused. The band ends and activeSubbands count only the lines decoded: they can be lower
// than a full decode's, but only where every line below linesWanted is zero.
bool decodeSpectralValues(BitReader& reader, SpectralLines& lines, const ScaleFactors& scaleFactors,
                          GranuleInfo& granuleInfo, int sampleRateIndex, int part2Bits, bool decodeBand21 = false,
                          int linesWanted = kGranuleLines);

}  // namespace zorbe::layer3
