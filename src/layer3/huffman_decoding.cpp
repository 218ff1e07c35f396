#include "layer3/huffman_decoding.h"

#include <algorithm>

#include "layer3/decoder_tables.h"
#include "layer3/huffman_tables.h"

namespace zorbe::layer3 {

namespace {

// The bits of the Huffman data pass through a 32-bit register, left-aligned. Topping it up
// to at least 24 bits before each tree walk and each linbits field covers the longest
// codeword (19 bits) and the longest linbits field with its sign (14 bits).
class BitRegister {
 public:
  explicit BitRegister(BitReader& reader) : reader_(reader) {
    const int toBoundary = (8 - reader.bitOffset()) & 7;
    if (toBoundary > 0) word_ = reader.getBits(toBoundary) << (32 - toBoundary);
    count_ = toBoundary;
    taken_ = toBoundary;
  }

  void topUp() {
    while (count_ < 24) {
      word_ |= reader_.takeByte() << (24 - count_);
      count_ += 8;
      taken_ += 8;
    }
  }
  std::uint32_t bit() {
    const std::uint32_t value = word_ >> 31;
    word_ <<= 1;
    --count_;
    return value;
  }
  // n = 1..13.
  std::uint32_t bits(int n) {
    const std::uint32_t value = word_ >> (32 - n);
    word_ <<= n;
    count_ -= n;
    return value;
  }
  // Walks a code tree to its leaf: a node -s is followed by its 0-subtree of s entries.
  int walk(const std::int16_t* node) {
    while (*node < 0) node += bit() ? 1 - *node : 1;
    return *node;
  }
  int consumed() const { return taken_ - count_; }
  // Returns to the reader every bit taken beyond the first `consumedBits`.
  void giveBack(int consumedBits) { reader_.rewindBits(taken_ - consumedBits); }

 private:
  BitReader& reader_;
  std::uint32_t word_ = 0;
  int count_ = 0;
  int taken_ = 0;
};

class GranuleDecoder {
 public:
  GranuleDecoder(BitReader& reader, SpectralLines& lines, const ScaleFactors& scaleFactors, GranuleInfo& gi,
                 int sampleRateIndex, bool decodeBand21)
      : tables_(decoderTables()), row_(rateRow(sampleRateIndex)), lines_(lines), scaleFactors_(scaleFactors),
        gi_(gi), register_(reader), decodeBand21_(decodeBand21) {
    shift_ = 1 + (gi.scalefac_scale & 1);
    if (gi.block_type == 2) {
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
  }

  // Returns the bits consumed from the first Huffman bit on; the register is given back.
  int decode(int budget) {
    lines_.fill(0.0f);
    decodeBigValues();
    const int consumed = decodeCount1(budget);
    register_.giveBack(consumed);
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
    const int regions = gi_.block_type == 2 ? 2 : 3;
    for (int i = 0; i < regions; ++i) {
      const HuffmanTable& table = PairTables[gi_.table_select[i] & 31];
      const std::int16_t* tree = HuffmanTrees.data() + table.treeOffset;
      for (int pair = 0; pair < lengths[i]; ++pair) decodePair(tree, table.linbits);
    }
    quadruplesAllowed_ = (288 - bigValues) >> 1;
  }

  void decodePair(const std::int16_t* tree, int linbits) {
    if (pairsLeft_ == 0) enterNextBand();
    register_.topUp();
    const int leaf = register_.walk(tree);
    putMagnitude(leaf >> 4, linbits);
    putMagnitude(leaf & 15, linbits);
    --pairsLeft_;
  }

  void putMagnitude(int value, int linbits) {
    if (value == 15 && linbits > 0) {
      register_.topUp();
      value += static_cast<int>(register_.bits(linbits));
    }
    if (value == 0) {
      put(0.0f);
      return;
    }
    markNonZero();
    const float magnitude = tables_.PowFourThirds[value];
    put((register_.bit() ? -magnitude : magnitude) * gain_);
  }

  // Quadruples while allowed and the budget lasts. A quadruple whose code reaches the end
  // of the budget is dropped; one whose sign bits no longer fit ends the region there.
  int decodeCount1(int budget) {
    const std::int16_t* tree = HuffmanTrees.data() + QuadTables[gi_.count1table_select & 1].treeOffset;
    for (; quadruplesAllowed_ > 0 && register_.consumed() < budget; --quadruplesAllowed_) {
      register_.topUp();
      const int leaf = register_.walk(tree);
      if (register_.consumed() >= budget) return budget;
      for (int j = 0; j < 4; ++j) {
        if (j == 0 || j == 2) {
          if (pairsLeft_ == 0) enterNextBand();
          --pairsLeft_;
        }
        if ((leaf >> (3 - j) & 1) == 0) {
          put(0.0f);
          continue;
        }
        markNonZero();
        if (register_.consumed() >= budget) return register_.consumed();
        put(register_.bit() ? -gain_ : gain_);
      }
    }
    return register_.consumed();
  }

  // Enters the next band-map entry: its position, step and gain, and the next scale factor.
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
    if (longMap_) {
      // Long band 21 has no scale factor of its own: its lines are stored as zero.
      if (band_ == kLongBands - 1) {
        gain_ = decodeBand21_ ? gainOf(gi_.gainIndex) : 0.0f;
        return;
      }
      const int pre = gi_.preflag ? Pretab[band_] : 0;
      gain_ = gainOf(gi_.gainIndex + ((scaleFactors_[band_] + pre) << shift_));
      return;
    }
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
    if (gi_.block_type != 2) {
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
  BitRegister register_;
  const bool decodeBand21_;

  bool longMap_ = true;
  const BandMapEntry* next_ = nullptr;
  const BandMapEntry* end_ = nullptr;
  int shift_ = 1;
  int scaleFactorIndex_ = 0;
  int quadruplesAllowed_ = 0;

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
                          GranuleInfo& granuleInfo, int sampleRateIndex, int part2Bits, bool decodeBand21) {
  const int budget = granuleInfo.part2_3_length - part2Bits;
  GranuleDecoder decoder(reader, lines, scaleFactors, granuleInfo, sampleRateIndex, decodeBand21);
  const int consumed = decoder.decode(budget);
  // What the granule holds beyond its last quadruple is stuffing.
  if (consumed < budget) reader.skipBits(budget - consumed);
  return consumed <= budget;
}

}  // namespace zorbe::layer3
