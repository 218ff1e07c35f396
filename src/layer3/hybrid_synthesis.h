// Antialias butterflies and the hybrid filter bank (IMDCT, windows, overlap-add): turns one
// granule's 576 frequency lines into 18 time slots of the 32 subband signals.
#pragma once

#include <array>
#include <cstdint>

#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {

struct GranuleInfo;
enum class BlockType : std::int32_t;

inline constexpr int kTimeSlots = kLinesPerSubband;

// 18 time slots of 32 subbands, time-slot major: subband s at slot t is element 32t + s.
using HybridOutput = std::array<float, kGranuleLines>;

// Second halves of the previous granule's windowed transforms, per channel, laid out as
// HybridOutput (slot t of subband s at 32t + s), so neighbouring subbands' values of a slot
// lie side by side. Two halves alternate so a granule reads one while it writes the other.
// Zero at the start of a run and never reset: it carries over between frames and files.
struct OverlapStore {
  std::array<std::array<std::array<float, kGranuleLines>, 2>, 2> half{};  // [half][channel]
  std::array<int, 2> overlapHalf{};                                       // per channel
};

// Alias reduction over the subband boundaries below activeSubbands (one for mixed blocks,
// none for pure short blocks). With `subbandsWanted` below 32 only the boundaries that
// reach subbands 0 .. subbandsWanted - 1 are treated.
void applyAntialias(float* lines, const GranuleInfo& granuleInfo, int subbandsWanted = kSubbands);

// Transforms the active subbands (in even/odd pairs) and overlaps them with the stored halves;
// inactive subbands hand out their stored values once and store zeros. Writes all of `output`.
// With an even `subbandsWanted` below 32, subbands from there up are left alone: neither
// their output nor their stored halves are written, so a caller that sometimes wants them
// must always want them.
void hybridSynthesis(float* lines, HybridOutput& output, int channel, const GranuleInfo& granuleInfo,
                     OverlapStore& store, int subbandsWanted = kSubbands);

// One subband, long block: `in` 18 lines (destroyed), `previous`/`next` 18 overlap values and
// `out` 18 output values, each 32 apart (a column of OverlapStore and HybridOutput), `window`
// a 36-entry row.
void imdctLong(float* in, const float* previous, float* next, const float* window, float* out);

// imdctLong for subbands s and s + 1 together (the same results): `in` holds both subbands'
// 18 lines one after the other (left unchanged); `previous`, `next` and `out` are subband s's
// columns.
void imdctLongPair(float* in, const float* previous, float* next, const float* evenWindow, const float* oddWindow,
                   float* out);
// The same with the rows of ImdctWindows and ImdctWindowsOdd for a long block's `blockType`.
void imdctLongPairOfType(float* in, const float* previous, float* next, BlockType blockType, float* out);

// One subband, short block: three 12-point transforms of the interleaved windows, laid out as
// for imdctLong; `window` a 12-entry row.
void imdctShort(float* in, const float* previous, float* next, const float* window, float* out);

}  // namespace zorbe::layer3
