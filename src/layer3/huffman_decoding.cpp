#include "layer3/huffman_decoding.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "layer3/decoder_tables.h"
#include "layer3/huffman_lookup.h"
#include "layer3/huffman_tables.h"
#include "layer3/vector_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ZORBE_AVX_FORMS
#include <immintrin.h>
#endif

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

// Scales the two values of complete pair entries (pairValues, two floats' bits) by one gain
// and notes whether any was non-zero. With SSE both products come from one multiply,
// each rounded as alone.
class PairScaler {
 public:
#if defined(__SSE2__)
  explicit PairScaler(float gain) : gain_(_mm_set1_ps(gain)) {}
  template <int kStep>
  void store(const std::uint64_t* values, float* out) {
    const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values));
    seen_ = _mm_or_si128(seen_, bits);
    const __m128 products = _mm_mul_ps(_mm_castsi128_ps(bits), gain_);
    if constexpr (kStep == 1) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(products));
    } else {
      _mm_store_ss(out, products);
      _mm_store_ss(out + kStep, _mm_shuffle_ps(products, products, 1));
    }
  }
  bool anyNonZero() const { return _mm_movemask_epi8(_mm_cmpeq_epi8(seen_, _mm_setzero_si128())) != 0xFFFF; }

 private:
  const __m128 gain_;
  __m128i seen_ = _mm_setzero_si128();
#else
  explicit PairScaler(float gain) : gain_(gain) {}
  template <int kStep>
  void store(const std::uint64_t* values, float* out) {
    seen_ |= *values;
    out[0] = std::bit_cast<float>(static_cast<std::uint32_t>(*values)) * gain_;
    out[kStep] = std::bit_cast<float>(static_cast<std::uint32_t>(*values >> 32)) * gain_;
  }
  bool anyNonZero() const { return seen_ != 0; }

 private:
  const float gain_;
  std::uint64_t seen_ = 0;
#endif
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

// The whole bands of four to seven lines at the bottom of every rate's table, two chunks of
// four each (one chunk twice for a band of four): no loop per band. Returns the first band
// left.
inline int scaleNarrowBands(const float* unscaled, float* lines, const std::int32_t* bound, const float* gains,
                            int end) {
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
// scaleBand eight lines at a time (the products are the same).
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

ZORBE_AVX void scaleBandsInEights(const float* unscaled, float* lines, const std::int32_t* bound, const float* gains,
                                  int end) {
  for (int band = scaleNarrowBands(unscaled, lines, bound, gains, end); bound[band] < end; ++band)
    scaleBandInEights(unscaled, lines, bound[band], std::min(bound[band + 1], end), gains[band]);
}
#endif

// Scales the unscaled values [0, end) of a long block into `lines`, each band by its gain;
// `bound` holds the 23 band boundaries.
void scaleBands(const float* unscaled, float* lines, const std::int32_t* bound, const float* gains, int end) {
#if ZORBE_AVX_FORMS
  if (avxInUse()) {
    scaleBandsInEights(unscaled, lines, bound, gains, end);
    return;
  }
#endif
  for (int band = scaleNarrowBands(unscaled, lines, bound, gains, end); bound[band] < end; ++band)
    scaleBand(unscaled, lines, bound[band], std::min(bound[band + 1], end), gains[band]);
}

// The most bits a value's linbits field and its sign take.
constexpr int kLinbitsWithSign = 14;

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
  // Every value decoded is stored, zeros included. A long block's values run from line 0
  // without gaps: they are stored unscaled, and then each band is scaled by its gain into
  // the lines in one pass. Short and mixed blocks jump between windows and are cleared
  // first, each value scaled as it is stored.
  int decode(int budget) {
    int consumed = 0;
    if (longMap_) {
      decodeBigValues();
      consumed = decodeLongQuadruples(budget);
      scaleLongBands();
    } else {
      lines_.fill(0.0f);
      decodeBigValues();
      consumed = decodeCount1(budget);
    }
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
      wanted -= decoded;
      if (lengths[i] == 0) continue;
      if (linbits > 0) {
        decodeRegionOfMap<true>(lookup, linbits, decoded);
        skipPairs<true>(select, linbits, lengths[i] - decoded);
      } else {
        decodeRegionOfMap<false>(lookup, 0, decoded);
        skipPairs<false>(select, 0, lengths[i] - decoded);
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

  // Big-values pairs past the wanted lines: their codewords, linbits and signs are only
  // stepped over, so that a granule whose big values run beyond part2_3_length is refused
  // just as a decode of every line refuses it. Runs of short pairs go by the step table,
  // several to a look-up; a pair the step table leaves out is stepped over alone.
  template <bool kHasLinbits>
  void skipPairs(int select, int linbits, int pairs) {
    if (pairs == 0) return;
    const StepEntry* steps = PairSteps[static_cast<std::size_t>(select)];
    const PairLookupTable& lookup = HuffmanLookup.pair[static_cast<std::size_t>(select)];
    HuffmanBits bits = bits_;
    while (pairs > 0) {
      bits.ensure(kStepLookupBits);
      const StepEntry step = steps[bits.peekIndex(64 - kStepLookupBits)];
      // 1 <= count <= pairs: the whole step is wanted.
      if (static_cast<unsigned>(stepEntryPairs(step) - 1) < static_cast<unsigned>(pairs)) {
        bits.skip(stepEntryLength(step));
        pairs -= stepEntryPairs(step);
        continue;
      }
      skipPair<kHasLinbits>(bits, lookup, linbits);
      --pairs;
    }
    bits_ = bits;
  }

  template <bool kHasLinbits>
  static void skipPair(HuffmanBits& bits, const PairLookupTable& lookup, int linbits) {
    bits.ensure(kLongestCodeword + 2);
    const PairEntry entry = HuffmanLookup.pairEntries[bits.pairIndex(lookup)];
    if ((entry & kPairKindMask) == 0) {
      bits.skip(pairEntryLength(entry));
      return;
    }
    const int leaf = bits.finishCodeword(entry);
    skipValue<kHasLinbits>(bits, leaf >> 4, linbits);
    skipValue<kHasLinbits>(bits, leaf & 15, linbits);
  }

  template <bool kHasLinbits>
  static void skipValue(HuffmanBits& bits, int value, int linbits) {
    if (kHasLinbits && value == 15) {
      bits.ensure(kLinbitsWithSign);
      bits.skip(linbits);
    }
    bits.skip(value != 0 ? 1 : 0);
  }

  template <bool kHasLinbits>
  void decodeRegionOfMap(const PairLookupTable& lookup, int linbits, int pairs) {
    if (longMap_)
      decodeUnscaledPairs<kHasLinbits>(lookup, linbits, pairs);
    else
      decodeRegion<kHasLinbits>(lookup, linbits, pairs);
  }

  // A long block's pairs of one region, unscaled: ±k^(4/3), whole from the table for most.
  template <bool kHasLinbits>
  void decodeUnscaledPairs(const PairLookupTable& lookup, int linbits, int pairs) {
    float* out = unscaled_.data() + position_;
    float* const end = out + 2 * pairs;
    const PairEntry* entries = HuffmanLookup.pairEntries.data() + lookup.offset;
    const std::uint64_t* values = HuffmanLookup.pairValues.data() + lookup.offset;
    const int shift = 64 - lookup.width;
    HuffmanBits bits = bits_;
    for (; out != end; out += 2) {
      bits.ensure(kPairLookupBits);
      const std::size_t index = bits.peekIndex(shift);
      const PairEntry entry = entries[index];
      if ((entry & kPairKindMask) != 0) {
        decodeEntryPair<kHasLinbits>(bits, entry, linbits, out, 1, 1.0f);
        continue;
      }
      bits.skip(pairEntryLength(entry));
      storePair(values + index, out);
    }
    bits_ = bits;
    position_ += 2 * pairs;
  }

  // The two floats of a pairValues entry, the first value in its low half.
  static void storePair(const std::uint64_t* values, float* out) {
#if defined(__SSE2__)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
#else
    out[0] = std::bit_cast<float>(static_cast<std::uint32_t>(*values));
    out[1] = std::bit_cast<float>(static_cast<std::uint32_t>(*values >> 32));
#endif
  }

  // A long block's quadruples, unscaled (±1 or 0), while allowed and the budget lasts, with
  // the rules of decodeCount1.
  int decodeLongQuadruples(int budget) {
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
    const std::array<float, kLongBands> gains = longGains();
    scaleBands(unscaled_.data(), lines_.data(), bound.data(), gains.data(), end);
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

  // The gains of the long bands. The indices are found for all bands at once, which the
  // compiler turns into vector steps; long band 21 has no scale factor of its own, so its
  // lines are stored as zero.
  std::array<float, kLongBands> longGains() const {
    std::array<std::int32_t, kLongBands - 1> index;
    const std::int32_t pre = -(gi_.preflag & 1);
    for (int band = 0; band < kLongBands - 1; ++band)
      index[band] = std::clamp(gi_.gainIndex + ((scaleFactors_[band] + (Pretab[band] & pre)) << shift_),
                               kGainIndexMin, kGainIndexMax);
    std::array<float, kLongBands> gains;
    for (int band = 0; band < kLongBands - 1; ++band) gains[band] = tables_.gainPower(index[band]);
    gains[kLongBands - 1] = decodeBand21_ ? gainOf(gi_.gainIndex) : 0.0f;
    return gains;
  }

  // The pairs of one region, taken band by band: within a band no entry check is needed.
  template <bool kHasLinbits>
  void decodeRegion(const PairLookupTable& lookup, int linbits, int pairs) {
    while (pairs > 0) {
      if (pairsLeft_ == 0) enterNextBand();
      // At least one pair, so a band entry without pairs cannot stall the walk.
      const int run = std::max(1, std::min(pairs, pairsLeft_));
      pairs -= run;
      pairsLeft_ -= run;
      if (position_ + (2 * run - 1) * step_ < kGranuleLines) {
        decodeRunInside<kHasLinbits>(lookup, linbits, run);
        continue;
      }
      for (int pair = 0; pair < run; ++pair) {
        bits_.ensure(kLongestCodeword + 2);
        const std::size_t index = bits_.pairIndex(lookup);
        const PairEntry entry = HuffmanLookup.pairEntries[index];
        if ((entry & kPairKindMask) == 0) {
          bits_.skip(pairEntryLength(entry));
          const std::uint64_t values = HuffmanLookup.pairValues[index];
          putSignedValue(static_cast<std::uint32_t>(values));
          putSignedValue(static_cast<std::uint32_t>(values >> 32));
          continue;
        }
        const int leaf = bits_.finishCodeword(entry);
        putMagnitude<kHasLinbits>(leaf >> 4, linbits);
        putMagnitude<kHasLinbits>(leaf & 15, linbits);
      }
    }
  }

  // `run` pairs of the current band whose lines all lie inside the granule: no bound check
  // per line, and the band's last-non-zero mark set once.
  template <bool kHasLinbits>
  void decodeRunInside(const PairLookupTable& lookup, int linbits, int run) {
    if (step_ == 1)
      decodeRunWithStep<kHasLinbits, 1>(lookup, linbits, run);
    else
      decodeRunWithStep<kHasLinbits, 3>(lookup, linbits, run);
  }

  // Most pairs come whole, signs included, from one table entry, and both values are
  // scaled at once; ±k^(4/3) · gain is ±(k^(4/3) · gain) exactly, so the signed power
  // gives the same float as the sign applied to the product.
  template <bool kHasLinbits, int kStep>
  void decodeRunWithStep(const PairLookupTable& lookup, int linbits, int run) {
    float* out = lines_.data() + position_;
    float* const end = out + 2 * kStep * run;
    const PairEntry* entries = HuffmanLookup.pairEntries.data() + lookup.offset;
    const std::uint64_t* values = HuffmanLookup.pairValues.data() + lookup.offset;
    const int shift = 64 - lookup.width;
    PairScaler scaler(gain_);
    std::uint32_t seenOther = 0;
    for (; out != end; out += 2 * kStep) {
      bits_.ensure(kPairLookupBits);
      const std::size_t index = bits_.peekIndex(shift);
      const PairEntry entry = entries[index];
      if ((entry & kPairKindMask) != 0) {
        seenOther |= decodeEntryPair<kHasLinbits>(bits_, entry, linbits, out, kStep, gain_);
        continue;
      }
      bits_.skip(pairEntryLength(entry));
      scaler.store<kStep>(values + index, out);
    }
    position_ += 2 * kStep * run;
    if (scaler.anyNonZero() || seenOther != 0) lastNonZero_[window_] = band_;
  }

  // A pair whose entry is a leaf or a node: the codeword, then per value its linbits (after
  // a 15 in a table with linbits) and its sign. Returns non-zero when either value is.
  template <bool kHasLinbits>
  std::uint32_t decodeEntryPair(HuffmanBits& bits, PairEntry entry, int linbits, float* out, int step, float gain) {
    // The window still shows the same bits after a top-up, so `entry` stays valid.
    bits.ensure(kLongestCodeword + 2);
    const int leaf = bits.finishCodeword(entry);
    const float* powers = tables_.PowFourThirds.data();
    int x = leaf >> 4;
    if (kHasLinbits && x == 15) {
      bits.ensure(kLinbitsWithSign);
      x += static_cast<int>(bits.bits(linbits));
    }
    out[0] = bits.applySign(x != 0, powers[x] * gain);
    int y = leaf & 15;
    if (kHasLinbits && y == 15) {
      bits.ensure(kLinbitsWithSign);
      y += static_cast<int>(bits.bits(linbits));
    }
    out[step] = bits.applySign(y != 0, powers[y] * gain);
    return static_cast<std::uint32_t>(x | y);
  }

  template <bool kHasLinbits>
  void putMagnitude(int value, int linbits) {
    if (kHasLinbits && value == 15) {
      bits_.ensure(kLinbitsWithSign);
      value += static_cast<int>(bits_.bits(linbits));
    }
    putSigned(value != 0, tables_.PowFourThirds[value]);
  }

  // Stores ±magnitude · gain when `nonZero` (its sign bit follows), else +0 without reading
  // a bit. Written without branches on the data, whose zeros and signs no predictor guesses;
  // (−m)·g is −(m·g) exactly, so applying the sign to the product gives the same float.
  void putSigned(bool nonZero, float magnitude) {
    const std::uint32_t taken = nonZero ? 1u : 0u;
    const std::uint32_t sign = (bits_.peekBit() & taken) << 31;
    bits_.drop(taken);
    lastNonZero_[window_] = nonZero ? band_ : lastNonZero_[window_];
    const float product = magnitude * gain_;
    put(std::bit_cast<float>(std::bit_cast<std::uint32_t>(product) ^ sign));
  }

  // A value of a complete pair entry, ±k^(4/3) as float bits: ±k^(4/3) · gain.
  void putSignedValue(std::uint32_t bits) {
    lastNonZero_[window_] = bits != 0 ? band_ : lastNonZero_[window_];
    put(std::bit_cast<float>(bits) * gain_);
  }

  // A short or mixed block's quadruples while allowed and the budget lasts. A quadruple
  // whose code reaches the end of the budget is dropped; one whose sign bits no longer fit
  // ends the region there.
  int decodeCount1(int budget) {
    const int select = gi_.count1table_select & 1;
    for (; quadruplesAllowed_ > 0 && bits_.consumed() < budget; --quadruplesAllowed_) {
      bits_.ensure(kQuadLookupBits);
      const QuadEntry entry = bits_.peekQuad(select);
      bits_.skip(quadEntryCodeLength(entry));
      const int leaf = quadEntryLeaf(entry);
      if (bits_.consumed() >= budget) return budget;
      // v and w, then x and y: each half counts as one pair of its band.
      if (pairsLeft_ == 0) enterNextBand();
      --pairsLeft_;
      if (!putQuadValue(leaf & 8, budget) || !putQuadValue(leaf & 4, budget)) return bits_.consumed();
      if (pairsLeft_ == 0) enterNextBand();
      --pairsLeft_;
      if (!putQuadValue(leaf & 2, budget) || !putQuadValue(leaf & 1, budget)) return bits_.consumed();
    }
    return bits_.consumed();
  }

  // One value of a quadruple (its bit in `set`); false when its sign bit no longer fits the
  // budget, which ends the quadruple region with this value unwritten.
  bool putQuadValue(int set, int budget) {
    const bool nonZero = set != 0;
    if (nonZero && bits_.consumed() >= budget) {
      markNonZero();
      return false;
    }
    putSigned(nonZero, nonZero ? 1.0f : 0.0f);
    return true;
  }

  // Enters a short or mixed block's next band-map entry: its position, step and gain, and
  // the next scale factor.
  void enterNextBand() {
    if (next_ == end_) {  // not reached with the maps as built; values beyond are dropped
      pairsLeft_ = 1 << 20;
      position_ = kGranuleLines;
      gain_ = 0.0f;
      return;
    }
    const BandMapEntry& entry = *next_++;
    pairsLeft_ = entry.pairs;
    band_ = entry.band;
    window_ = entry.window;
    const int scaleFactor = scaleFactors_[scaleFactorIndex_++];
    position_ = entry.firstLine;
    if (window_ == kLongWindow) {
      step_ = 1;
      gain_ = gainOf(gi_.gainIndex + (scaleFactor << shift_));
    } else {
      step_ = 3;
      gain_ = gainOf(gi_.windowGainIndex[window_] + (scaleFactor << shift_));
    }
  }

  // A small global_gain with large scale factors (or intensity positions) passes the end
  // of GainPowers; such lines take its last entry, about 1.2e-25, which is silence.
  float gainOf(int gainIndex) const {
    return tables_.gainPower(std::clamp(gainIndex, kGainIndexMin, kGainIndexMax));
  }

  void markNonZero() { lastNonZero_[window_] = band_; }

  // The mixed map at the low rates reaches line 593; nothing is stored past line 575.
  void put(float value) {
    if (position_ < kGranuleLines) lines_[position_] = value;
    position_ += step_;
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
  const BandMapEntry* next_ = nullptr;
  const BandMapEntry* end_ = nullptr;
  int shift_ = 1;
  int scaleFactorIndex_ = 0;
  int quadruplesAllowed_ = 0;
  int pairsWanted_ = kGranuleLines / 2;  // pairs decoded into lines; the rest are skipped
  int unwrittenNonZero_ = -1;            // line of a long block's quadruple value left unwritten
  // A long block's values before scaling; only those below position_ are ever read.
  std::array<float, kGranuleLines> unscaled_;

  // The band being written.
  int pairsLeft_ = 0;
  int position_ = 0;
  int step_ = 1;
  int band_ = 0;
  int window_ = kLongWindow;
  float gain_ = 0.0f;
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
