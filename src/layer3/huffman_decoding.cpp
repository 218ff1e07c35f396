#include "layer3/huffman_decoding.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "layer3/decoder_tables.h"
#include "layer3/huffman_lookup.h"
#include "layer3/huffman_tables.h"
#include "layer3/vector_path.h"

namespace zorbe::layer3 {

namespace {

// The Huffman data's bits, with the codeword reads of the lookup tables. Each step first
// ensure()s the most bits it can take (a table index, a codeword with its signs, a linbits
// field with its sign).
class HuffmanBits : public BitWindow {
 public:
  using BitWindow::BitWindow;

  // Consumes n = 0 or 1 bits.
  void drop(std::uint32_t n) { skip(static_cast<int>(n)); }
  // Walks a code tree to its leaf: a node -s is followed by its 0-subtree of s entries.
  int walk(const std::int16_t* node) {
    while (*node < 0) node += bit() ? 1 - *node : 1;
    return *node;
  }
  // The index into HuffmanLookup's pair arrays for the next bits; nothing is consumed.
  std::size_t pairIndex(const PairLookupTable& table) const {
    return static_cast<std::size_t>(table.offset) + peekIndex(64 - table.width);
  }
  QuadEntry peekQuad(int select) const { return HuffmanLookup.quad[select][peekIndex(64 - kQuadLookupBits)]; }
  // Consumes the codeword of a leaf or node entry (`entry` read at the current bits) and
  // returns its leaf: the same leaf and bits as walk() from the tree's root.
  int finishCodeword(PairEntry entry) {
    skip(pairEntryLength(entry));
    const int target = pairEntryTarget(entry);
    return (entry & kPairKindMask) == kPairLeafKind ? target : walk(HuffmanTrees.data() + target);
  }
  // ±product when `nonZero` (its sign bit follows, and is consumed), else the product as
  // it is. Without branches on the data, whose zeros and signs no predictor guesses;
  // (−m)·g is −(m·g) exactly, so applying the sign to the product gives the same float.
  float applySign(bool nonZero, float product) {
    const std::uint32_t taken = nonZero ? 1u : 0u;
    const std::uint32_t sign = (peekBit() & taken) << 31;
    drop(taken);
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(product) ^ sign);
  }
};

// Multiplies the unscaled values [first, last) of one band by `gain` into `lines`, in
// chunks from `first` whose last one ends at `last`. Chunks may overlap: each line is
// computed from `unscaled` alone, so one written twice gets the same value, and no chunk
// leaves its band.
inline void scaleBand(const float* unscaled, float* lines, int first, int last, float gain) {
  int i = first;
#if defined(__SSE2__)
  if (last - first >= 4) {
    const __m128 factor = _mm_set1_ps(gain);
    for (; i + 4 < last; i += 4) _mm_storeu_ps(lines + i, _mm_mul_ps(_mm_loadu_ps(unscaled + i), factor));
    _mm_storeu_ps(lines + last - 4, _mm_mul_ps(_mm_loadu_ps(unscaled + last - 4), factor));
    return;
  }
#endif
  for (; i < last; ++i) lines[i] = unscaled[i] * gain;
}

// The gains of a long block's bands: for bands 0..20 an index into GainPowers (from its
// first entry), looked up where a band is scaled; band 21 has a gain of its own.
struct LongGains {
  const float* powers;
  std::array<std::int16_t, 24> index;
  float band21;

  float operator[](int band) const { return band == kLongBands - 1 ? band21 : powers[index[band]]; }
};

// The whole bands of four to seven lines at the bottom of every rate's table, two chunks of
// four each (one chunk twice for a band of four): no loop per band. Returns the first band
// left.
inline int scaleNarrowBands([[maybe_unused]] const float* unscaled, [[maybe_unused]] float* lines,
                            [[maybe_unused]] const std::int32_t* bound, [[maybe_unused]] const LongGains& gains,
                            [[maybe_unused]] int end) {
  int band = 0;
#if defined(__SSE2__)
  for (; bound[band + 1] <= end && bound[band + 1] - bound[band] >= 4 && bound[band + 1] - bound[band] < 8; ++band) {
    const __m128 factor = _mm_set1_ps(gains[band]);
    const int first = bound[band], last = bound[band + 1];
    _mm_storeu_ps(lines + first, _mm_mul_ps(_mm_loadu_ps(unscaled + first), factor));
    _mm_storeu_ps(lines + last - 4, _mm_mul_ps(_mm_loadu_ps(unscaled + last - 4), factor));
  }
#endif
  return band;
}

#if ZORBE_AVX_FORMS
// The c-th of a band's chunks of `width` lines: the last one ends at the band's end.
constexpr int chunkStart(int first, int last, int width, int c) { return std::min(first + width * c, last - width); }

template <int kFirst, int kLast, int... kChunk>
ZORBE_AVX inline void scaleChunksOfEight(const float* unscaled, float* lines, __m256 factor,
                                         std::integer_sequence<int, kChunk...>) {
  ((_mm256_storeu_ps(lines + chunkStart(kFirst, kLast, 8, kChunk),
                     _mm256_mul_ps(_mm256_loadu_ps(unscaled + chunkStart(kFirst, kLast, 8, kChunk)), factor))),
   ...);
}

// One whole band of the table, its bounds constants: chunks of eight where it is that wide,
// else of four (every band has at least four lines).
template <int kFirst, int kLast>
ZORBE_AVX inline void scaleWholeBand(const float* unscaled, float* lines, float gain) {
  static_assert(kLast - kFirst >= 4);
  if constexpr (kLast - kFirst >= 8) {
    scaleChunksOfEight<kFirst, kLast>(unscaled, lines, _mm256_set1_ps(gain),
                                      std::make_integer_sequence<int, (kLast - kFirst + 7) / 8>{});
  } else {
    const __m128 factor = _mm_set1_ps(gain);
    _mm_storeu_ps(lines + kFirst, _mm_mul_ps(_mm_loadu_ps(unscaled + kFirst), factor));
    _mm_storeu_ps(lines + kLast - 4, _mm_mul_ps(_mm_loadu_ps(unscaled + kLast - 4), factor));
  }
}

// scaleBand for the part of a band below the end, eight lines at a time where it can.
ZORBE_AVX inline void scaleBandInEights(const float* unscaled, float* lines, int first, int last, float gain) {
  if (last - first < 8) {
    scaleBand(unscaled, lines, first, last, gain);
    return;
  }
  const __m256 factor = _mm256_set1_ps(gain);
  for (int i = first; i + 8 < last; i += 8)
    _mm256_storeu_ps(lines + i, _mm256_mul_ps(_mm256_loadu_ps(unscaled + i), factor));
  _mm256_storeu_ps(lines + last - 8, _mm256_mul_ps(_mm256_loadu_ps(unscaled + last - 8), factor));
}

// The bands of one rate row's table, unrolled: every chunk's offset is a constant, and a
// band costs its chunks and one test of the end. The whole bands below `end` go first (the
// fold stops at the first that is not), then what of the next lies below `end`.
template <int kRow, int... kBand>
ZORBE_AVX void scaleBandsOfRow(const float* unscaled, float* lines, const LongGains& gains, int end,
                               std::integer_sequence<int, kBand...>) {
  constexpr const auto& bound = ScaleFactorBands[kRow].longBound;
  int band = 0;
  (void)((bound[kBand + 1] <= end &&
          (scaleWholeBand<bound[kBand], bound[kBand + 1]>(unscaled, lines, gains[kBand]), ++band, true)) &&
         ...);
  if (band < kLongBands && bound[band] < end) scaleBandInEights(unscaled, lines, bound[band], end, gains[band]);
}

ZORBE_AVX void scaleBandsInEights(const float* unscaled, float* lines, int row, const LongGains& gains, int end) {
  constexpr auto kBands = std::make_integer_sequence<int, kLongBands>{};
  if (row == 0)
    scaleBandsOfRow<0>(unscaled, lines, gains, end, kBands);
  else if (row == 1)
    scaleBandsOfRow<1>(unscaled, lines, gains, end, kBands);
  else
    scaleBandsOfRow<2>(unscaled, lines, gains, end, kBands);
}
#endif

// Scales the unscaled values [0, end) of a long block into `lines`, each band of the rate
// row's table by its gain.
void scaleBands(const float* unscaled, float* lines, int row, const LongGains& gains, int end) {
#if ZORBE_AVX_FORMS
  if (avxInUse()) {
    scaleBandsInEights(unscaled, lines, row, gains, end);
    return;
  }
#endif
  const std::int32_t* bound = ScaleFactorBands[row].longBound.data();
  for (int band = scaleNarrowBands(unscaled, lines, bound, gains, end); bound[band] < end; ++band)
    scaleBand(unscaled, lines, bound[band], std::min(bound[band + 1], end), gains[band]);
}

// A short band's three windows of `count` (at least 4) unscaled values each, one after the
// other from `unscaled`, into the lines from `lines` on as k-th line of window w at 3k + w,
// each window scaled by its gain; `seen` gets each window's value bits or-ed together. With
// SSE four lines of every window go at once, the last four of a window ending at its end
// (lines written twice get the same products).
inline void interleaveWindows(const float* unscaled, int count, const float* gains, float* lines,
                              std::uint32_t* seen) {
#if defined(__SSE2__)
  const __m128 g0 = _mm_set1_ps(gains[0]), g1 = _mm_set1_ps(gains[1]), g2 = _mm_set1_ps(gains[2]);
  __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128(), s2 = _mm_setzero_si128();
  for (int k = 0;; k += 4) {
    if (k > count - 4) k = count - 4;
    const __m128 u0 = _mm_loadu_ps(unscaled + k), u1 = _mm_loadu_ps(unscaled + count + k);
    const __m128 u2 = _mm_loadu_ps(unscaled + 2 * count + k);
    s0 = _mm_or_si128(s0, _mm_castps_si128(u0));
    s1 = _mm_or_si128(s1, _mm_castps_si128(u1));
    s2 = _mm_or_si128(s2, _mm_castps_si128(u2));
    const __m128 a = _mm_mul_ps(u0, g0), b = _mm_mul_ps(u1, g1), c = _mm_mul_ps(u2, g2);
    const __m128 low = _mm_unpacklo_ps(a, b), high = _mm_unpackhi_ps(a, b);  // a0 b0 a1 b1, a2 b2 a3 b3
    float* out = lines + 3 * k;
    _mm_storeu_ps(out, _mm_shuffle_ps(low, _mm_shuffle_ps(c, low, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(_mm_shuffle_ps(low, c, _MM_SHUFFLE(1, 1, 3, 3)), high, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(_mm_shuffle_ps(c, high, _MM_SHUFFLE(2, 2, 2, 2)),
                                          _mm_shuffle_ps(high, c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
    if (k == count - 4) break;
  }
  const __m128i zero = _mm_setzero_si128();
  seen[0] = _mm_movemask_epi8(_mm_cmpeq_epi32(s0, zero)) != 0xFFFF;
  seen[1] = _mm_movemask_epi8(_mm_cmpeq_epi32(s1, zero)) != 0xFFFF;
  seen[2] = _mm_movemask_epi8(_mm_cmpeq_epi32(s2, zero)) != 0xFFFF;
#else
  for (int w = 0; w < 3; ++w) {
    seen[w] = 0;
    for (int k = 0; k < count; ++k) {
      seen[w] |= std::bit_cast<std::uint32_t>(unscaled[w * count + k]);
      lines[3 * k + w] = unscaled[w * count + k] * gains[w];
    }
  }
#endif
}

// The most bits a value's linbits field and its sign take.
constexpr int kLinbitsWithSign = 14;

// A region's pair table: entries and values from its first index, the shift that leaves an
// index of the window, the linbits of its escapes, and the table of k^(4/3).
struct PairRegion {
  const PairEntry* entries;
  const std::uint64_t* values;
  int shift;
  int linbits;
  const float* powers;
};

// One value of a leaf, unscaled: after a 15 in a table with linbits its extra bits, then its
// sign; an escaped value is never zero, so its sign bit is always there.
template <bool kHasLinbits>
inline float leafValue(HuffmanBits& bits, int value, const PairRegion& region) {
  if (kHasLinbits && value == 15) {
    value += static_cast<int>(bits.bits(region.linbits));
    const std::uint32_t sign = bits.bit() << 31;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(region.powers[value]) ^ sign);
  }
  return bits.applySign(value != 0, region.powers[value]);
}

// A pair whose entry is a leaf or a node, unscaled. One top-up check covers the longest
// codeword and both values' linbits and signs.
template <bool kHasLinbits>
inline void decodeEntryPair(HuffmanBits& bits, PairEntry entry, const PairRegion& region, float* out) {
  static_assert(kLongestCodeword + 2 * kLinbitsWithSign <= BitWindow::kSureBits);
  // The window still shows the same bits after a top-up, so `entry` stays valid.
  bits.ensure(kLongestCodeword + 2 * kLinbitsWithSign);
  const int leaf = bits.finishCodeword(entry);
  out[0] = leafValue<kHasLinbits>(bits, leaf >> 4, region);
  out[1] = leafValue<kHasLinbits>(bits, leaf & 15, region);
}

// The two floats of a pairValues entry, the first value in its low half.
inline void storePair(const std::uint64_t* values, float* out) {
#if defined(__SSE2__)
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
#else
  out[0] = std::bit_cast<float>(static_cast<std::uint32_t>(*values));
  out[1] = std::bit_cast<float>(static_cast<std::uint32_t>(*values >> 32));
#endif
}

// Complete pairs one load of the window surely holds.
constexpr int kPairsPerLoad = BitWindow::kSureBits / kPairLookupBits;

// One pair, unscaled, the next of a run of at most kPairsPerLoad from one load: a pair that
// is not complete ensures its own bits, and afterwards those of the rest of the run.
// A complete entry's low byte is its length (its kind bits are zero). kWidth is the table's
// index width, or 0 for region.shift.
template <bool kHasLinbits, int kWidth>
inline void decodePair(HuffmanBits& bits, const PairRegion& region, float* out) {
  const std::size_t index = bits.peekIndex(kWidth != 0 ? 64 - kWidth : region.shift);
  const PairEntry entry = region.entries[index];
  if ((entry & kPairKindMask) != 0) {
    decodeEntryPair<kHasLinbits>(bits, entry, region, out);
    bits.ensure((kPairsPerLoad - 1) * kPairLookupBits);
    return;
  }
  bits.skip(static_cast<std::uint8_t>(entry));
  storePair(region.values + index, out);
}

// `pairs` pairs of one region, unscaled (±k^(4/3), whole from the table for most), into
// `out`, five to a load of the window: the loads come at fixed places, not after a test of
// the bits left, which the branch predictor could not guess. Out of line, on copies of the
// bits and the region: inlined into the decoder, or with them behind references that the
// stores may alias, the loop reloaded its table pointers for every pair.
template <bool kHasLinbits, int kWidth>
[[gnu::noinline]] void decodePairs(HuffmanBits& state, const PairRegion region, float* out, int pairs) {
  HuffmanBits bits = state;
  float* const end = out + 2 * pairs;
  for (; end - out >= 2 * kPairsPerLoad; out += 2 * kPairsPerLoad) {
    bits.topUp();
#pragma GCC unroll 5
    for (int i = 0; i < kPairsPerLoad; ++i) decodePair<kHasLinbits, kWidth>(bits, region, out + 2 * i);
  }
  bits.topUp();
  for (; out != end; out += 2) decodePair<kHasLinbits, kWidth>(bits, region, out);
  state = bits;
}

// decodePairs with the index width a constant where the tables in use have it: the shift
// then leaves the register the codeword lengths need free.
template <bool kHasLinbits>
void decodePairsOfWidth(HuffmanBits& bits, const PairRegion& region, float* out, int pairs) {
  switch (64 - region.shift) {
    case kPairLookupBits:
      return decodePairs<kHasLinbits, kPairLookupBits>(bits, region, out, pairs);
    case 10:
      return decodePairs<kHasLinbits, kHasLinbits ? 0 : 10>(bits, region, out, pairs);
    case 9:
      return decodePairs<kHasLinbits, kHasLinbits ? 0 : 9>(bits, region, out, pairs);
    case 8:
      return decodePairs<kHasLinbits, kHasLinbits ? 0 : 8>(bits, region, out, pairs);
    default:
      return decodePairs<kHasLinbits, 0>(bits, region, out, pairs);
  }
}

// A pair the step table leaves out, stepped over: its codeword, linbits and signs. One
// top-up check covers the longest codeword and both values' linbits and signs.
template <bool kHasLinbits>
inline void skipPair(HuffmanBits& bits, const PairLookupTable& lookup, int linbits) {
  bits.ensure(kLongestCodeword + 2 * kLinbitsWithSign);
  const PairEntry entry = HuffmanLookup.pairEntries[bits.pairIndex(lookup)];
  if ((entry & kPairKindMask) == 0) {
    bits.skip(pairEntryLength(entry));
    return;
  }
  const int leaf = bits.finishCodeword(entry);
  for (const int value : {leaf >> 4, leaf & 15}) {
    if (kHasLinbits && value == 15) bits.skip(linbits);
    bits.skip(value != 0 ? 1 : 0);
  }
}

// Big-values pairs past the wanted lines: their codewords, linbits and signs are only
// stepped over, so that a granule whose big values run beyond part2_3_length is refused
// just as a decode of every line refuses it. Runs of short pairs go by the step table,
// several to a look-up; a pair the step table leaves out is stepped over alone. Out of line,
// as decodePairs.
template <bool kHasLinbits>
[[gnu::noinline]] void skipPairs(HuffmanBits& state, int select, int linbits, int pairs) {
  HuffmanBits bits = state;
  constexpr int kStepsPerLoad = BitWindow::kSureBits / kStepLookupBits;
  const StepEntry* steps = PairSteps[static_cast<std::size_t>(select)];
  const PairLookupTable lookup = HuffmanLookup.pair[static_cast<std::size_t>(select)];
  while (pairs > 0) {
    // Up to four steps from one load; a step with no whole pair, or more than are left,
    // ends the run, and its first pair is stepped over alone.
    bits.topUp();
    int taken = 0;
#pragma GCC unroll 4
    for (; taken < kStepsPerLoad; ++taken) {
      const StepEntry step = steps[bits.peekIndex(64 - kStepLookupBits)];
      if (static_cast<unsigned>(stepEntryPairs(step) - 1) >= static_cast<unsigned>(pairs)) break;
      bits.skip(stepEntryLength(step));
      pairs -= stepEntryPairs(step);
    }
    if (taken == kStepsPerLoad || pairs == 0) continue;
    skipPair<kHasLinbits>(bits, lookup, linbits);
    --pairs;
  }
  state = bits;
}

class GranuleDecoder {
 public:
  GranuleDecoder(BitReader& reader, SpectralLines& lines, const ScaleFactors& scaleFactors, GranuleInfo& gi,
                 int sampleRateIndex, bool decodeBand21, int linesWanted)
      : tables_(decoderTables()), row_(rateRow(sampleRateIndex)), lines_(lines), scaleFactors_(scaleFactors),
        gi_(gi), bits_(reader), decodeBand21_(decodeBand21) {
    shift_ = 1 + (gi.scalefac_scale & 1);
    if (gi.block_type == BlockType::shortWindows) {
      longMap_ = false;
      if (gi.mixed_block_flag) {
        next_ = tables_.BandMapMixed[row_].data();
        end_ = next_ + kBandMapMixedEntries;
        lastNonZero_ = {2, 2, 2, -1};  // a mixed block's short part starts at band 3
      } else {
        next_ = tables_.BandMapShort[row_].data();
        end_ = next_ + kBandMapShortEntries;
      }
    } else {
      next_ = tables_.BandMapLong[row_].data();
      end_ = next_ + kBandMapLongEntries;
    }
    pairsWanted_ = pairsBelow(linesWanted);
  }

  // Returns the bits consumed from the first Huffman bit on; the reader is given them.
  // Every value is decoded unscaled into a buffer of its own, in the order of the Huffman
  // data, and then placed: a long block's values run from line 0 without gaps and each
  // band is scaled into the lines in one pass; a short or mixed block's go band by band
  // and window by window to their interleaved lines.
  int decode(int budget) {
    decodeBigValues();
    const int consumed = decodeQuadruples(budget);
    if (longMap_)
      scaleLongBands();
    else
      placeShortBands();
    bits_.giveBack(consumed);
    recordActiveBands();
    return consumed;
  }

 private:
  void decodeBigValues() {
    const int bigValues = std::clamp(gi_.big_values, 0, 288);
    const int region1 = std::clamp(gi_.region1Start, 0, 288);
    const int region2 = std::clamp(gi_.region2Start, 0, 288);
    int lengths[3];
    if (bigValues <= region1) {
      lengths[0] = bigValues, lengths[1] = 0, lengths[2] = 0;
    } else if (bigValues <= region2) {
      lengths[0] = region1, lengths[1] = bigValues - region1, lengths[2] = 0;
    } else {
      lengths[0] = region1, lengths[1] = region2 - region1, lengths[2] = bigValues - region2;
    }
    // Short and mixed blocks have no region 2.
    const int regions = gi_.block_type == BlockType::shortWindows ? 2 : 3;
    int wanted = pairsWanted_;
    for (int i = 0; i < regions; ++i) {
      const int select = gi_.table_select[i] & 31;
      const PairLookupTable& lookup = HuffmanLookup.pair[select];
      const int linbits = PairTables[select].linbits;
      const int decoded = std::min(lengths[i], wanted);
      const int skipped = lengths[i] - decoded;
      wanted -= decoded;
      if (PairTables[select].treeOffset == 0) {  // tables 0, 4 and 14: zeros, in no bits
        std::fill_n(unscaled_.data() + position_, 2 * decoded, 0.0f);
        position_ += 2 * decoded;
      } else if (linbits > 0) {
        if (decoded > 0) decodeUnscaledPairs<true>(lookup, linbits, decoded);
        if (skipped > 0) skipPairs<true>(bits_, select, linbits, skipped);
      } else {
        if (decoded > 0) decodeUnscaledPairs<false>(lookup, 0, decoded);
        if (skipped > 0) skipPairs<false>(bits_, select, 0, skipped);
      }
    }
    // Each quadruple fills two pairs' lines.
    quadruplesAllowed_ = std::min((288 - bigValues) >> 1, (wanted + 1) >> 1);
  }

  // The pairs of the band-map entries that begin below line `lines`, in decoding order.
  // A long block's lines run on, so it may stop inside a band; short windows interleave
  // within a band, so short and mixed blocks stop at a band's end.
  int pairsBelow(int lines) const {
    if (lines >= kGranuleLines) return kGranuleLines / 2;
    if (longMap_) return (std::max(lines, 0) + 1) / 2;
    int pairs = 0;
    for (const BandMapEntry* entry = next_; entry != end_; ++entry) {
      const int bandStart = entry->window == kLongWindow ? entry->firstLine : entry->firstLine - entry->window;
      if (bandStart >= lines) break;
      pairs += entry->pairs;
    }
    return pairs;
  }

  template <bool kHasLinbits>
  void decodeUnscaledPairs(const PairLookupTable& lookup, int linbits, int pairs) {
    const PairRegion region{HuffmanLookup.pairEntries.data() + lookup.offset,
                            HuffmanLookup.pairValues.data() + lookup.offset, 64 - lookup.width, linbits,
                            tables_.PowFourThirds.data()};
    decodePairsOfWidth<kHasLinbits>(bits_, region, unscaled_.data() + position_, pairs);
    position_ += 2 * pairs;
  }

  // The quadruples, unscaled (±1 or 0), while allowed and the budget lasts. A quadruple
  // whose code reaches the end of the budget is dropped; one whose sign bits no longer fit
  // ends the region there.
  int decodeQuadruples(int budget) {
    const int select = gi_.count1table_select & 1;
    decodeQuadruplesFarFromTheEnds(select, budget);
    for (; quadruplesAllowed_ > 0 && bits_.consumed() < budget; --quadruplesAllowed_) {
      bits_.ensure(kQuadLookupBits);
      // A codeword takes at most 6 bits and its signs 4: with 10 bits of budget left neither
      // reaches the end.
      if (bits_.consumed() + 10 <= budget && position_ + 4 <= kGranuleLines) {
        putUnscaledQuadruple(bits_.peekQuad(select));
        continue;
      }
      const QuadEntry entry = bits_.peekQuad(select);
      bits_.skip(quadEntryCodeLength(entry));
      const int leaf = quadEntryLeaf(entry);
      if (bits_.consumed() >= budget) return budget;
      for (int set = 8; set != 0; set >>= 1)
        if (!putUnscaledQuadValue(leaf & set, budget)) return bits_.consumed();
    }
    return bits_.consumed();
  }

  // Far from every end, one load of at least 57 bits serves five quadruples of at most 10.
  void decodeQuadruplesFarFromTheEnds(int select, int budget) {
    constexpr int kPerLoad = 5;
    HuffmanBits bits = bits_;
    float* out = unscaled_.data() + position_;
    float* const last = unscaled_.data() + kGranuleLines - 4 * kPerLoad;
    int allowed = quadruplesAllowed_;
    for (; allowed >= kPerLoad && out <= last; allowed -= kPerLoad) {
      bits.topUp();
      if (bits.consumed() + 10 * kPerLoad > budget) break;
      for (int i = 0; i < kPerLoad; ++i, out += 4) {
        const QuadEntry entry = bits.peekQuad(select);
        bits.skip(quadEntryLength(entry));
        std::memcpy(out, quadrupleRow(entry), sizeof(float) * 4);
      }
    }
    bits_ = bits;
    position_ = static_cast<int>(out - unscaled_.data());
    quadruplesAllowed_ = allowed;
  }

  void putUnscaledQuadruple(QuadEntry entry) {
    const auto& values = QuadrupleValues.values[quadEntryValues(entry)];
    bits_.skip(quadEntryLength(entry));
    std::copy_n(values.data(), 4, unscaled_.data() + position_);
    position_ += 4;
  }

  // The four values of a quadruple entry. Its bits 4-11 number rows of four floats, so
  // the entry masked is the row's byte offset, which saves the shifts of an index.
  static const unsigned char* quadrupleRow(QuadEntry entry) {
    static_assert(sizeof QuadrupleValues.values[0] == 16 && quadEntryValues(0xFF0) == 0xFF);
    return reinterpret_cast<const unsigned char*>(QuadrupleValues.values.data()) + (entry & 0xFF0);
  }

  // One value of a quadruple near the end of the budget; false when its sign bit no longer
  // fits, which ends the region with this value unwritten but its band counted as non-zero.
  bool putUnscaledQuadValue(int set, int budget) {
    const bool nonZero = set != 0;
    if (nonZero && bits_.consumed() >= budget) {
      unwrittenNonZero_ = position_;
      return false;
    }
    const float value = bits_.applySign(nonZero, nonZero ? 1.0f : 0.0f);
    if (position_ < kGranuleLines) unscaled_[position_] = value;
    ++position_;
    return true;
  }

  // Notes the last long band that holds a non-zero value, then scales the unscaled values
  // below position_ into the lines, band by band, and clears the lines above. Each line
  // becomes the product the decoder of short blocks forms as it stores: (±m)·g is ±(m·g)
  // exactly.
  void scaleLongBands() {
    const auto& bound = ScaleFactorBands[row_].longBound;
    const int end = std::min(position_, kGranuleLines);
    const int lastLine = std::max(lastNonZeroLine(end), unwrittenNonZero_);
    int band = kLongBands - 1;
    while (band > 0 && bound[band] > lastLine) --band;
    lastNonZero_[kLongWindow] = lastLine >= 0 ? band : -1;
    scaleBands(unscaled_.data(), lines_.data(), row_, longGains(), end);
    std::fill(lines_.begin() + end, lines_.end(), 0.0f);
  }

  // The last of the unscaled values below `end` that is not zero, or -1.
  int lastNonZeroLine(int end) const {
    const float* values = unscaled_.data();
    int i = end;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i >= 4 && _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i - 4)), zero))) == 0xF)
      i -= 4;
#endif
    while (i > 0 && std::bit_cast<std::uint32_t>(values[i - 1]) == 0) --i;
    return i - 1;
  }

  // The gains of the long bands; long band 21 has no scale factor of its own, so its lines
  // are stored as zero. With SSE2 the gain indices are found eight at a time in 16 bits,
  // which hold them (the scale factors are fields of at most 8 bits) and have a vector min
  // and max.
  LongGains longGains() const {
    LongGains gains{tables_.GainPowers.data(), {}, decodeBand21_ ? gainOf(gi_.gainIndex) : 0.0f};
#if defined(__SSE2__)
    static constexpr auto kPretab = [] {
      std::array<std::int16_t, 24> padded{};
      for (int band = 0; band < kLongBands - 1; ++band) padded[band] = static_cast<std::int16_t>(Pretab[band]);
      return padded;
    }();
    static_assert(std::tuple_size_v<ScaleFactors> >= 24);
    const __m128i pre = _mm_set1_epi16(static_cast<std::int16_t>(-(gi_.preflag & 1)));
    const __m128i base = _mm_set1_epi16(static_cast<std::int16_t>(gi_.gainIndex));
    const __m128i shift = _mm_cvtsi32_si128(shift_);
    const __m128i low = _mm_set1_epi16(kGainIndexMin), high = _mm_set1_epi16(kGainIndexMax);
    const __m128i first = _mm_set1_epi16(-kGainIndexMin);
    for (int band = 0; band < 24; band += 8) {
      const auto* factors = reinterpret_cast<const __m128i*>(scaleFactors_.data() + band);
      const __m128i scale = _mm_packs_epi32(_mm_loadu_si128(factors), _mm_loadu_si128(factors + 1));
      const __m128i pretab = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kPretab.data() + band)), pre);
      const __m128i sum = _mm_add_epi16(base, _mm_sll_epi16(_mm_add_epi16(scale, pretab), shift));
      const __m128i clamped = _mm_max_epi16(low, _mm_min_epi16(sum, high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(gains.index.data() + band), _mm_add_epi16(clamped, first));
    }
#else
    const std::int32_t pre = -(gi_.preflag & 1);
    for (int band = 0; band < kLongBands - 1; ++band) {
      const int index = gi_.gainIndex + ((scaleFactors_[band] + (Pretab[band] & pre)) << shift_);
      gains.index[band] = static_cast<std::int16_t>(std::clamp(index, kGainIndexMin, kGainIndexMax) - kGainIndexMin);
    }
#endif
    return gains;
  }

  // A short or mixed block's unscaled values below position_ to their lines, entry by entry
  // of the band map, each scaled by its entry's gain; the other lines are cleared. Notes
  // per window the last band holding a non-zero value, or the quadruple value left
  // unwritten.
  void placeShortBands() {
    lines_.fill(0.0f);
    const int end = std::min(position_, kGranuleLines);
    int first = 0;
    const BandMapEntry* entry = next_;
    float gains[3];
    std::uint32_t seen[3];
    // A short band's three windows follow one another, each of its lines interleaved.
    while (entry + 3 <= end_ && entry->window == 0 && first + 6 * entry->pairs <= end) {
      const int* factors = scaleFactors_.data() + (entry - next_);  // in the map's order
      for (int w = 0; w < 3; ++w) gains[w] = gainOf(gi_.windowGainIndex[w] + (factors[w] << shift_));
      const int count = 2 * entry->pairs;
      interleaveWindows(unscaled_.data() + first, count, gains, lines_.data() + entry->firstLine, seen);
      for (int w = 0; w < 3; ++w) noteBand(entry + w, first + w * count, seen[w]);
      first += 3 * count;
      entry += 3;
    }
    for (; entry != end_ && first < end; ++entry) first = placeEntry(entry, first, end);
  }

  // One band-map entry's values from `first` on, those below `end`; returns the first after
  // the entry. The mixed map at the low rates reaches line 593: nothing is stored past 575.
  int placeEntry(const BandMapEntry* entry, int first, int end) {
    const int count = 2 * entry->pairs;
    const float gain = entryGain(entry);
    const int step = entry->window == kLongWindow ? 1 : 3;
    const int last = std::min(first + count, end);
    std::uint32_t seen = 0;
    for (int i = first, line = entry->firstLine; i < last; ++i, line += step) {
      seen |= std::bit_cast<std::uint32_t>(unscaled_[i]);
      if (line < kGranuleLines) lines_[line] = unscaled_[i] * gain;
    }
    noteBand(entry, first, seen);
    return first + count;
  }

  // The gain of a band-map entry; the scale factors are stored in the map's order.
  float entryGain(const BandMapEntry* entry) const {
    const bool isLong = entry->window == kLongWindow;
    const int gainIndex = isLong ? gi_.gainIndex : gi_.windowGainIndex[entry->window];
    return gainOf(gainIndex + (scaleFactors_[entry - next_] << shift_));
  }

  // `seen`: the bits of the entry's values or-ed together.
  void noteBand(const BandMapEntry* entry, int first, std::uint32_t seen) {
    const bool unwritten = unwrittenNonZero_ >= first && unwrittenNonZero_ < first + 2 * entry->pairs;
    if (seen != 0 || unwritten) lastNonZero_[entry->window] = entry->band;
  }

  // A small global_gain with large scale factors (or intensity positions) passes the end
  // of GainPowers; such lines take its last entry, about 1.2e-25, which is silence.
  float gainOf(int gainIndex) const {
    return tables_.gainPower(std::clamp(gainIndex, kGainIndexMin, kGainIndexMax));
  }

  void recordActiveBands() {
    const auto& longSubbands = tables_.LongBandSubbands[row_];
    gi_.longBandEnd = lastNonZero_[kLongWindow] + 1;
    if (gi_.block_type != BlockType::shortWindows) {
      gi_.activeSubbands = longSubbands[gi_.longBandEnd];
      return;
    }
    for (int w = 0; w < 3; ++w) gi_.shortBandEnd[w] = lastNonZero_[w] + 1;
    const int highest = *std::max_element(gi_.shortBandEnd.begin(), gi_.shortBandEnd.end());
    gi_.activeSubbands = highest > 0 ? tables_.ShortBandSubbands[row_][highest] : longSubbands[gi_.longBandEnd];
  }

  const DecoderTables& tables_;
  const int row_;
  SpectralLines& lines_;
  const ScaleFactors& scaleFactors_;
  GranuleInfo& gi_;
  HuffmanBits bits_;
  const bool decodeBand21_;

  bool longMap_ = true;
  const BandMapEntry* next_ = nullptr;  // the band map, in the order of the Huffman data
  const BandMapEntry* end_ = nullptr;
  int shift_ = 1;
  int quadruplesAllowed_ = 0;
  int pairsWanted_ = kGranuleLines / 2;  // pairs decoded into lines; the rest are skipped
  int unwrittenNonZero_ = -1;            // position of a quadruple value left unwritten
  // The values before scaling, in the order of the Huffman data; only those below
  // position_ are ever read.
  std::array<float, kGranuleLines> unscaled_;
  int position_ = 0;
  // Last band with a non-zero value, per short window 0..2 and for the long part (3).
  std::array<int, 4> lastNonZero_ = {-1, -1, -1, -1};
};

}  // namespace

bool decodeSpectralValues(BitReader& reader, SpectralLines& lines, const ScaleFactors& scaleFactors,
                          GranuleInfo& granuleInfo, int sampleRateIndex, int part2Bits, bool decodeBand21,
                          int linesWanted) {
  const int budget = granuleInfo.part2_3_length - part2Bits;
  GranuleDecoder decoder(reader, lines, scaleFactors, granuleInfo, sampleRateIndex, decodeBand21, linesWanted);
  const int consumed = decoder.decode(budget);
  // What the granule holds beyond its last quadruple is stuffing.
  if (consumed < budget) reader.skipBits(budget - consumed);
  return consumed <= budget;
}

}  // namespace zorbe::layer3
