// Antialias butterflies and the hybrid filter bank (IMDCT, windows, overlap-add): turns one
// granule's 576 frequency lines into 18 time slots of the 32 subband signals.
#pragma once

#include <array>

#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {

struct GranuleInfo;

inline constexpr int kSubbands = kSubbandCount;
inline constexpr int kTimeSlots = kLinesPerSubband;

// 18 time slots of 32 subbands, time-slot major: subband s at slot t is element 32t + s.
using HybridOutput = std::array<float, kGranuleLines>;

// Second halves of the previous granule's windowed transforms, per channel, subband s at
// 18s..18s + 17. Two halves alternate so a granule reads one while it writes the other.
// Zero at the start of a run and never reset: it carries over between frames and files.
struct OverlapStore {
  std::array<std::array<std::array<float, kGranuleLines>, 2>, 2> half{};  // [half][channel]
  std::array<int, 2> overlapHalf{};                                       // per channel
};

// Alias reduction over the subband boundaries below activeSubbands (one for mixed blocks,
// none for pure short blocks).
void applyAntialias(float* lines, const GranuleInfo& granuleInfo);

// Transforms the active subbands (in even/odd pairs) and overlaps them with the stored halves;
// inactive subbands hand out their stored values once and store zeros. Writes all of `output`.
void hybridSynthesis(float* lines, HybridOutput& output, int channel, const GranuleInfo& granuleInfo,
                     OverlapStore& store);

// One subband, long block: `in` 18 lines (destroyed), `previous`/`next` 18 overlap values,
// `window` a 36-entry row, `out` 18 values written 32 apart.
void imdctLong(float* in, const float* previous, float* next, const float* window, float* out);

// One subband, short block: three 12-point transforms of the interleaved windows; `window`
// a 12-entry row.
void imdctShort(float* in, const float* previous, float* next, const float* window, float* out);

}  // namespace zorbe::layer3
