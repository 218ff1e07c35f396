#include "layer3/scale_factors.h"

#include <algorithm>

#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {

namespace {

// `count` values of Width bits from the reader into `out`; the shifts are constants.
template <int Width>
void readValuesOf(BitReader& reader, std::int32_t* out, int count) {
  constexpr int kPerLoad = 57 / Width;  // values one 64-bit load surely holds
  for (int i = 0; i < count;) {
    const int take = std::min(count - i, kPerLoad);
    std::uint64_t window = reader.peek64();
    for (const int end = i + take; i < end; ++i, window <<= Width) out[i] = static_cast<std::int32_t>(window >> (64 - Width));
    reader.skipBits(take * Width);
  }
}

// Reads `count` values of `width` bits (0..8) into scaleFactors from `first` on; returns the
// bits. The values are cut from one 64-bit load for as many as its 57 sure bits hold.
int readValues(BitReader& reader, ScaleFactors& scaleFactors, int first, int count, int width) {
  std::int32_t* out = scaleFactors.data() + first;
  switch (width) {
    case 0: std::fill_n(out, count, 0); break;
    case 1: readValuesOf<1>(reader, out, count); break;
    case 2: readValuesOf<2>(reader, out, count); break;
    case 3: readValuesOf<3>(reader, out, count); break;
    case 4: readValuesOf<4>(reader, out, count); break;
    case 5: readValuesOf<5>(reader, out, count); break;
    case 6: readValuesOf<6>(reader, out, count); break;
    case 7: readValuesOf<7>(reader, out, count); break;
    default: readValuesOf<8>(reader, out, count); break;
  }
  return count * width;
}

void clearFrom(ScaleFactors& scaleFactors, int first) {
  std::fill(scaleFactors.begin() + first, scaleFactors.end(), 0);
}

}  // namespace

int readScaleFactors(BitReader& reader, ScaleFactors& scaleFactors, const GranuleInfo& gi) {
  const int compress = gi.scalefac_compress & 15;
  const int slen1 = Slen1Table[compress];
  const int slen2 = Slen2Table[compress];
  int bits = 0;
  if (gi.block_type == BlockType::shortWindows) {
    if (gi.mixed_block_flag) {
      bits += readValues(reader, scaleFactors, 0, 17, slen1);  // long bands 0..7, short bands 3..5
      bits += readValues(reader, scaleFactors, 17, 18, slen2);  // short bands 6..11
      clearFrom(scaleFactors, 35);
    } else {
      bits += readValues(reader, scaleFactors, 0, 18, slen1);  // short bands 0..5
      bits += readValues(reader, scaleFactors, 18, 18, slen2);  // short bands 6..11
      clearFrom(scaleFactors, 36);
    }
    return bits;
  }
  if (gi.scfsi < 0) {
    bits += readValues(reader, scaleFactors, 0, 11, slen1);
    bits += readValues(reader, scaleFactors, 11, 10, slen2);
  } else {
    // Groups of bands whose scfsi bit (8, 4, 2, 1 in this order) keeps granule 0's values.
    struct Group {
      int first, count, keepBit;
      bool wide;
    };
    constexpr Group kGroups[4] = {{0, 6, 8, false}, {6, 5, 4, false}, {11, 5, 2, true}, {16, 5, 1, true}};
    for (const Group& group : kGroups)
      if (!(gi.scfsi & group.keepBit))
        bits += readValues(reader, scaleFactors, group.first, group.count, group.wide ? slen2 : slen1);
  }
  clearFrom(scaleFactors, 21);
  return bits;
}

int readScaleFactorsLsf(BitReader& reader, ScaleFactors& scaleFactors, GranuleInfo& gi, bool intensityRight) {
  const std::uint32_t packed = intensityRight ? LsfSlenIntensity[(gi.scalefac_compress >> 1) & 255]
                                              : LsfSlenNormal[gi.scalefac_compress & 511];
  gi.preflag = static_cast<std::int32_t>(packed >> 15 & 1);
  const int kind = gi.block_type == BlockType::shortWindows ? (gi.mixed_block_flag ? 2 : 1) : 0;
  const std::uint8_t* counts = LsfBandCounts[kind][packed >> 12 & 7];
  // Cleared at once: the zeros stand for the parts of width 0 and for the bands without a
  // scale factor (long band 21, short band 12).
  scaleFactors.fill(0);
  int bits = 0;
  int next = 0;
  for (int p = 0; p < 4; ++p) {
    const int width = static_cast<int>(packed >> (3 * p) & 7);
    if (width != 0) bits += readValues(reader, scaleFactors, next, counts[p], width);
    next += counts[p];
  }
  return bits;
}

}  // namespace zorbe::layer3
