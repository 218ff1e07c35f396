/*
 * Checks decodeSpectralValues by writing Huffman bits for known values and comparing the decoded
 * lines, band ends, subband count and reader position with expectations. HuffmanData builds the
 * bit stream from the parsed codewords; decode() wraps it in a reader, sets the length field and
 * collects what the call produced. The fixed tests probe single rules such as budgets and band
 * marking, while the random test works out its expectations separately, with slotsOf() mapping
 * decode order to lines. Positions are counted from the first Huffman bit, so size(), budget and
 * end compare directly.
 */
#include "layer3/huffman_decoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "layer3/decoder_tables.h"
#include "layer3/huffman_codewords.h"
#include "support/bit_writer.h"

namespace zorbe::layer3 {
namespace {

// Huffman data of one granule written with the standard's codewords. The data starts a
// few bits into its first byte, as it does after scale factors.
class HuffmanData {
 public:
  static constexpr int kLeadingBits = 3;
  HuffmanData() { writer_.put(0b101, kLeadingBits); }

  // A pair of signed values; magnitudes from 15 on use the table's linbits.
  HuffmanData& pair(int table, int x, int y) {
    const test::Codebook& book = test::huffmanCodewords().pairs.at(table);
    const int ax = std::abs(x), ay = std::abs(y);
    // The codeword covers magnitudes up to 15; value() adds the rest. A magnitude of 30 takes the
    // codeword of 15 and then 15 in the linbits.
    writer_.code(book.code.at(16 * std::min(ax, 15) + std::min(ay, 15)));
    value(ax, x < 0, book.linbits);
    value(ay, y < 0, book.linbits);
    return *this;
  }
  // A quadruple of values -1, 0 or 1.
  HuffmanData& quad(int table, int v, int w, int x, int y) {
    writer_.code(test::huffmanCodewords().quads.at(table).code.at(8 * std::abs(v) + 4 * std::abs(w) + 2 * std::abs(x) +
                                                                  std::abs(y)));
    for (int s : {v, w, x, y})
      if (s != 0) writer_.put(s < 0, 1);
    return *this;
  }
  // Writes the codeword without its signs, so that a test can supply sign bits of its own and
  // place the budget between them.
  HuffmanData& codeOnly(int quadTable, int leaf) {
    writer_.code(test::huffmanCodewords().quads.at(quadTable).code.at(leaf));
    return *this;
  }
  HuffmanData& bits(std::uint32_t value, int count) {
    writer_.put(value, count);
    return *this;
  }
  int size() const { return writer_.bitCount() - kLeadingBits; }
  std::vector<std::uint8_t> bytes() const { return writer_.bytes(8); }

 private:
  // In a table with linbits, a magnitude of exactly 15 still needs the field, holding 0. A zero
  // has no sign bit.
  void value(int magnitude, bool negative, int linbits) {
    if (linbits > 0 && magnitude >= 15) writer_.put(magnitude - 15, linbits);
    if (magnitude != 0) writer_.put(negative, 1);
  }
  zorbe::test::BitWriter writer_;
};

// The granule info is the copy the decoder worked on, so its band ends and active subbands are
// results.
struct Decoded {
  SpectralLines lines;
  GranuleInfo gi;
  bool ok;
  long end;  // bits the call moved the reader on
};

// The budget is the number of bits left for Huffman data once part2Bits are taken off
// part2_3_length. No scale factor bits are in the stream: part2Bits only enters the arithmetic.
Decoded decode(const HuffmanData& data, GranuleInfo gi, int budget, int sampleRateIndex = 0,
               const ScaleFactors& sf = ScaleFactors{}, int part2Bits = 0) {
  std::vector<std::uint8_t> bytes = data.bytes();
  BitReader reader(bytes.data(), static_cast<int>(bytes.size()));
  reader.skipBits(HuffmanData::kLeadingBits);
  gi.part2_3_length = part2Bits + budget;
  Decoded out;
  // A line the decoder skips stays NaN and fails the comparisons, where a zero fill would hide it.
  out.lines.fill(std::numeric_limits<float>::quiet_NaN());
  out.ok = decodeSpectralValues(reader, out.lines, sf, gi, sampleRateIndex, part2Bits);
  out.gi = gi;
  out.end = reader.bitPosition() - HuffmanData::kLeadingBits;
  return out;
}

// Region starts count pairs, so 288 covers all 576 lines and only the first table is used unless a
// test moves the starts.
GranuleInfo longGranule(int bigValues, std::array<std::int32_t, 3> tables = {1, 1, 1}) {
  GranuleInfo gi;
  gi.big_values = bigValues;
  gi.table_select = tables;
  gi.region1Start = 288;
  gi.region2Start = 288;
  gi.gainIndex = -210;  // gain 1
  return gi;
}

// Short windows take their gain from windowGainIndex, so each window is set to gain 1 as well.
GranuleInfo shortGranule(int bigValues, bool mixed) {
  GranuleInfo gi = longGranule(bigValues);
  gi.block_type = BlockType::shortWindows;
  gi.mixed_block_flag = mixed;
  gi.region1Start = 18;
  gi.windowGainIndex = {-210, -210, -210};
  return gi;
}

int nonZeroLines(const SpectralLines& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](float v) { return v != 0.0f; }));
}

TEST(HuffmanDecoding, EmptyGranulesReadNothingAndWriteZeros) {
  struct Case {
    const char* name;
    GranuleInfo gi;
    std::array<std::int32_t, 3> shortBandEnd;
    int longBandEnd, activeSubbands;
  } cases[] = {
      {"long", longGranule(0), {0, 0, 0}, 0, 1},
      {"short", shortGranule(0, false), {0, 0, 0}, 0, 1},
      // A mixed block's short windows start counting at band 3.
      {"mixed", shortGranule(0, true), {3, 3, 3}, 0, 2},
      {"tables 0, 4 and 14", longGranule(30, {0, 4, 14}), {0, 0, 0}, 0, 1},
  };
  // Splits the 30 pairs into three regions of ten, so that each of the three tables is used.
  cases[3].gi.region1Start = 10;
  cases[3].gi.region2Start = 20;
  for (const Case& c : cases) {
    HuffmanData data;
    data.bits(0xFFFF, 16);  // must stay unread
    Decoded d = decode(data, c.gi, 0);
    EXPECT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.end, 0) << c.name;
    EXPECT_EQ(nonZeroLines(d.lines), 0) << c.name;  // NaN counts as non-zero: every line written
    if (c.gi.block_type == BlockType::shortWindows) {
      EXPECT_EQ(d.gi.shortBandEnd, c.shortBandEnd) << c.name;
    }
    EXPECT_EQ(d.gi.longBandEnd, c.longBandEnd) << c.name;
    EXPECT_EQ(d.gi.activeSubbands, c.activeSubbands) << c.name;
  }
}

TEST(HuffmanDecoding, LinbitsExtendValuesBeforeTheirSign) {
  const DecoderTables& t = decoderTables();
  struct Case {
    // 8206 is 15 + 8191, the most that 13 linbits can hold. Table 13 has no linbits, so there the
    // sign follows the codeword of 15 directly.
    int table, x, y;
  } cases[] = {{23, -8206, 0}, {16, 16, -15}, {24, 3, 30}, {31, 8206, -8206}, {13, 15, -15}, {2, -2, 1}};
  for (const Case& c : cases) {
    HuffmanData data;
    // The extra bit lies outside the budget; reading one bit too many would show in the end
    // position.
    data.pair(c.table, c.x, c.y).bits(0, 1);
    Decoded d = decode(data, longGranule(1, {c.table, 0, 0}), data.size() - 1);
    EXPECT_TRUE(d.ok) << c.table;
    EXPECT_EQ(d.end, data.size() - 1) << c.table;
    // With gain 1 and zero scale factors the line is just the signed 4/3 power, so exact equality
    // holds.
    EXPECT_EQ(d.lines[0], std::copysign(t.PowFourThirds[std::abs(c.x)], static_cast<float>(c.x))) << c.table;
    EXPECT_EQ(d.lines[1], std::copysign(t.PowFourThirds[std::abs(c.y)], static_cast<float>(c.y))) << c.table;
    EXPECT_EQ(nonZeroLines(d.lines), (c.x != 0) + (c.y != 0)) << c.table;
  }
}

// With an odd big_values no quadruple is allowed, so the last pair of the granule stays
// empty; the bits left in the granule are stuffing and are skipped.
TEST(HuffmanDecoding, OddBigValuesLeaveTheLastPairEmpty) {
  HuffmanData data;
  // 287 pairs give 574 values, two short of a full granule.
  for (int i = 0; i < 287; ++i) data.pair(1, 1, i % 2 ? -1 : 1);
  const int pairBits = data.size();
  data.bits(0x3FF, 10);
  Decoded d = decode(data, shortGranule(287, false), data.size());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.end, pairBits + 10);
  // The windows are interleaved line by line, so the last two positions of window 2 are three
  // lines apart: 572 and 575.
  EXPECT_EQ(d.lines[572], 0.0f);  // the last pair of band 12, window 2
  EXPECT_EQ(d.lines[575], 0.0f);
  EXPECT_EQ(nonZeroLines(d.lines), 574);
  EXPECT_EQ(d.gi.shortBandEnd, (std::array<std::int32_t, 3>{13, 13, 13}));
  EXPECT_EQ(d.gi.activeSubbands, 32);
}

TEST(HuffmanDecoding, QuadruplesStopAtTheBudget) {
  struct Case {
    const char* name;
    int extraBits;      // budget beyond the first quadruple and the second one's code
    int secondLeaf;     // values of the second quadruple (v in bit 3)
    float line4, line5;  // results in the second quadruple's lines
  } cases[] = {
      {"code ending on the budget is dropped", 0, 0b1100, 0.0f, 0.0f},
      {"all-zero code ending on the budget is dropped", 0, 0b0000, 0.0f, 0.0f},
      {"sign that does not fit ends the region", 1, 0b1100, -1.0f, 0.0f},
      {"whole quadruple within the budget", 2, 0b1100, -1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    HuffmanData data;
    data.quad(0, 1, 0, 0, 0);
    // The sign bits make v negative and w positive. The ones after them would show up as wrong
    // values or a wrong position if the decoder ran on.
    data.codeOnly(0, c.secondLeaf).bits(0b10, 2).bits(0xFF, 8);
    // Taking off the 2 sign bits and 8 trailing bits leaves the end of the second codeword;
    // extraBits then lets in none, one or both signs.
    const int budget = data.size() - 10 + c.extraBits;
    Decoded d = decode(data, longGranule(0), budget);
    EXPECT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.end, budget) << c.name;
    EXPECT_EQ(d.lines[0], 1.0f) << c.name;
    EXPECT_EQ(d.lines[4], c.line4) << c.name;
    EXPECT_EQ(d.lines[5], c.line5) << c.name;
    EXPECT_EQ(nonZeroLines(d.lines), 1 + (c.line4 != 0) + (c.line5 != 0)) << c.name;
  }
}

// A value whose sign no longer fits is left unwritten, yet its band counts as non-zero.
TEST(HuffmanDecoding, UnwrittenQuadrupleValueStillMarksItsBand) {
  HuffmanData data;
  for (int i = 0; i < 7; ++i) data.quad(1, 0, 0, 0, 0);  // lines 0..27
  data.quad(1, 1, 0, 1, 0);                            // lines 28..31: band 6, then band 7
  const int budget = data.size() - 1;                  // the sign of line 30 is cut off
  GranuleInfo gi = longGranule(0);
  // Selects the quadruple table that quad(1, ...) wrote with.
  gi.count1table_select = 1;
  Decoded d = decode(data, gi, budget);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.lines[28], 1.0f);
  EXPECT_EQ(d.lines[30], 0.0f);
  EXPECT_EQ(d.gi.longBandEnd, 8);
}

TEST(HuffmanDecoding, LongBand21IsStoredAsZeroButCountsAsActive) {
  HuffmanData data;
  for (int i = 0; i < 287; ++i) data.pair(1, 0, 0);
  data.pair(1, 1, -1);
  Decoded d = decode(data, longGranule(288), data.size());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(nonZeroLines(d.lines), 0);
  EXPECT_EQ(d.gi.longBandEnd, 22);
  EXPECT_EQ(d.gi.activeSubbands, 32);
}

TEST(HuffmanDecoding, OverBudgetFailsAfterDecodingThePairs) {
  struct Case {
    const char* name;
    int part2Bits, budgetCut;
  } cases[] = {{"scale factors longer than the granule", 40, 0}, {"pairs beyond the budget", 0, 3}};
  for (const Case& c : cases) {
    HuffmanData data;
    data.pair(1, 1, 1).pair(1, -1, 1);
    const int pairBits = data.size();
    // This quadruple must stay unread: decoding it would move the end position and raise the count
    // of non-zero lines from 4 to 8.
    data.quad(0, 1, 1, 1, 1);
    // B = part2_3_length - part2Bits; with part2Bits 40 and part2_3_length 30 it is -10.
    const int budget = c.part2Bits ? -10 : pairBits - c.budgetCut;
    Decoded d = decode(data, longGranule(2), budget, 0, ScaleFactors{}, c.part2Bits);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_EQ(d.end, pairBits) << c.name;
    EXPECT_EQ(nonZeroLines(d.lines), 4) << c.name;
  }
}

TEST(HuffmanDecoding, MixedBlockAtLowRatesStoresNothingPastTheGranule) {
  for (int sampleRateIndex : {3, 6}) {
    HuffmanData data;
    for (int i = 0; i < 288; ++i) data.pair(1, 1, 1);
    Decoded d = decode(data, shortGranule(288, true), data.size(), sampleRateIndex);
    EXPECT_TRUE(d.ok);
    // 576 values over a map of 594 positions: the last entry (band 12, window 2, 18
    // positions) gets none, and 12 values of band 12's windows 0 and 1 fall past line 575.
    EXPECT_EQ(nonZeroLines(d.lines), 576 - 12) << sampleRateIndex;
  }
}

// ---------------------------------------------------------------------------------------
// Random granules against the plain formulas: position of each value in the granule,
// 2^((global_gain - 210 - 8 subblock_gain)/4) * 2^(-multiplier (sf + preflag pretab)), and
// |value|^(4/3) with its sign.

struct Slot {
  int line;  // -1 past the end of the granule
  int band;
  int window;  // 3: long
  // Index into the granule's ScaleFactors.
  int scaleFactor;
};

std::vector<Slot> slotsOf(int sampleRateIndex, bool shortBlock, bool mixed) {
  const ScaleFactorBandTable& bands = ScaleFactorBands[rateRow(sampleRateIndex)];
  std::vector<Slot> slots;
  // shortBound counts lines over all three windows; a third of it is the start within one window.
  auto shortStart = [&](int b) { return bands.shortBound[b] / 3; };
  if (!shortBlock || mixed) {
    const int lastLong = shortBlock ? 7 : 21;
    for (int b = 0; b <= lastLong; ++b)
      for (int k = 0; k < bands.longWidth[b]; ++k) slots.push_back({bands.longBound[b] + k, b, 3, b});
  }
  if (shortBlock) {
    const int firstShort = mixed ? 3 : 0;
    const int base = mixed ? bands.longBound[8] - 3 * shortStart(3) : 0;
    for (int b = firstShort; b < 13; ++b)
      for (int w = 0; w < 3; ++w)
        for (int k = 0; k < bands.shortWidth[b]; ++k) {
          const int line = base + 3 * shortStart(b) + 3 * k + w;
          // A mixed block stores its 8 long factors first, then three per short band from band 3:
          // band 4, window 1 has index 8 + 3 + 1 = 12, against 13 in a plain short block.
          const int sf = mixed ? 8 + 3 * (b - 3) + w : 3 * b + w;
          slots.push_back({line < 576 ? line : -1, b, w, sf});
        }
  }
  return slots;
}

struct RandomCase {
  const char* name;
  // blockType is cast to BlockType: 0 long, 1 start, 2 short, 3 stop.
  int sampleRateIndex, blockType, mixed, scalefacScale, preflag;
  unsigned seed;
};

TEST(HuffmanDecoding, RandomGranulesMatchThePlainFormulas) {
  const RandomCase cases[] = {
      {"44.1 kHz long", 0, 0, 0, 0, 0, 1},         {"44.1 kHz long, preflag, scale 1", 0, 0, 0, 1, 1, 2},
      {"44.1 kHz start", 0, 1, 0, 0, 1, 3},        {"44.1 kHz short", 0, 2, 0, 0, 0, 4},
      {"44.1 kHz short, scale 1", 0, 2, 0, 1, 0, 5}, {"44.1 kHz mixed", 0, 2, 1, 0, 1, 6},
      {"22.05 kHz long", 3, 0, 0, 1, 1, 7},        {"22.05 kHz short", 3, 2, 0, 0, 0, 8},
      {"22.05 kHz mixed", 3, 2, 1, 1, 0, 9},       {"11.025 kHz short", 6, 2, 0, 1, 0, 10},
      {"11.025 kHz stop", 6, 3, 0, 0, 0, 11},      {"11.025 kHz mixed", 6, 2, 1, 0, 0, 12},
  };
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(c.seed);
    auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const bool shortBlock = c.blockType == 2;

    GranuleInfo gi;
    gi.block_type = static_cast<BlockType>(c.blockType);
    gi.mixed_block_flag = c.mixed;
    gi.scalefac_scale = c.scalefacScale;
    gi.preflag = c.preflag;
    gi.count1table_select = uniform(0, 1);
    const int globalGain = uniform(140, 230);
    gi.gainIndex = -globalGain;
    int subblockGain[3];
    for (int w = 0; w < 3; ++w) {
      subblockGain[w] = uniform(0, 7);
      // The index is the negated gain, so subblock gain adds to it: global gain 200 with subblock
      // gain 2 gives -200 + 16 = -184, the same as a global gain of 184.
      gi.windowGainIndex[w] = gi.gainIndex + 8 * subblockGain[w];
    }
    gi.big_values = uniform(100, 288);
    if (c.blockType == 0) {
      const auto& bound = ScaleFactorBands[rateRow(c.sampleRateIndex)].longBound;
      const int region0 = uniform(0, 12);
      gi.region1Start = bound[region0 + 1] / 2;
      // The cap at 22 keeps the index on the last band bound.
      gi.region2Start = bound[std::min(region0 + uniform(0, 7) + 2, 22)] / 2;
    } else {
      gi.region1Start = 18;
      // Only two regions are in use here; region 2 starts at the end of the granule and its table
      // is not reached.
      gi.region2Start = 288;
    }
    gi.table_select = {24, 13, 31};
    // The largest magnitude drawn per region has to fit its table: 30 needs the linbits of table
    // 24, and 15 is the most table 13 can code.
    const int maxValue[3] = {30, 15, 200};

    // Band 12 gets no random factor. Its indices start at 3 * 12 = 36, or at 8 + 3 * 9 = 35 in a
    // mixed block, and so stay at zero.
    const int scaleFactorCount = shortBlock ? (c.mixed ? 35 : 36) : 21;
    ScaleFactors sf{};
    for (int i = 0; i < scaleFactorCount; ++i) sf[i] = uniform(0, 15);

    // Values in decode order, then their expected lines.
    HuffmanData data;
    std::vector<int> values;
    const int bv = gi.big_values;
    for (int p = 0; p < bv; ++p) {
      const int region = p < std::min(bv, gi.region1Start) ? 0 : p < std::min(bv, gi.region2Start) ? 1 : 2;
      const int m = maxValue[region];
      // x is zero in three draws out of four, and y is small in two out of three, so zeros, small
      // values and escapes all mix.
      const int x = uniform(0, 3) ? 0 : uniform(-m, m);
      const int y = uniform(0, 2) ? uniform(-3, 3) : uniform(-m, m);
      data.pair(gi.table_select[region], x, y);
      values.push_back(x);
      values.push_back(y);
    }
    // Only whole quadruples are written. With big_values 101 there are 187 / 2 = 93 of them, so
    // 202 + 372 = 574 values, and the last pair stays empty.
    for (int q = 0; q < (288 - bv) / 2; ++q) {
      int v[4];
      for (int& s : v) s = uniform(0, 2) - 1;
      data.quad(gi.count1table_select, v[0], v[1], v[2], v[3]);
      values.insert(values.end(), v, v + 4);
    }
    // The values already leave no room for another quadruple, so these bits must be skipped, not
    // decoded. They count in the budget and in the expected end.
    data.bits(0x55, 7);  // stuffing

    const std::vector<Slot> slots = slotsOf(c.sampleRateIndex, shortBlock, c.mixed);
    ASSERT_LE(values.size(), slots.size());
    std::vector<double> expected(576, 0.0);
    // Last non-zero band of windows 0 to 2 and, at index 3, of the long part. A mixed block starts
    // its windows at 2, so an empty window ends at band 3.
    std::array<int, 4> last = shortBlock && c.mixed ? std::array<int, 4>{2, 2, 2, -1} : std::array<int, 4>{-1, -1, -1, -1};
    const double multiplier = c.scalefacScale ? 1.0 : 0.5;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Slot& slot = slots[i];
      if (values[i] == 0) continue;
      // Marked before the checks below, since a value that is not stored still counts for its
      // band.
      last[slot.window] = slot.band;
      if (slot.line < 0 || (!shortBlock && slot.band == 21)) continue;
      const bool longPart = slot.window == 3;
      // Preflag has no effect in short or mixed blocks, even where a case sets it.
      const int pre = (!shortBlock && c.preflag) ? Pretab[slot.band] : 0;
      // Global gain 210, subblock gain 1, scale factor 4 and multiplier 0.5 give -2 - 2 = -4, so a
      // value of 8 becomes 16 / 16 = 1.
      const double exponent = 0.25 * (globalGain - 210 - (longPart ? 0 : 8 * subblockGain[slot.window])) -
                              multiplier * (sf[slot.scaleFactor] + pre);
      expected[slot.line] = (values[i] < 0 ? -1 : 1) * std::pow(std::abs(values[i]), 4.0 / 3.0) * std::pow(2.0, exponent);
    }

    Decoded d = decode(data, gi, data.size(), c.sampleRateIndex, sf);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.end, data.size());
    int mismatches = 0;
    for (int line = 0; line < 576; ++line) {
      const double tolerance = std::abs(expected[line]) * 1e-6;
      // The negated comparison also catches NaN. Each mismatch is counted, but only the first five
      // are printed.
      if (!(std::abs(d.lines[line] - expected[line]) <= tolerance) && mismatches++ < 5)
        ADD_FAILURE() << "line " << line << ": " << d.lines[line] << " expected " << expected[line];
    }
    EXPECT_EQ(mismatches, 0);

    const DecoderTables& t = decoderTables();
    const int row = rateRow(c.sampleRateIndex);
    EXPECT_EQ(d.gi.longBandEnd, last[3] + 1);
    if (shortBlock) {
      EXPECT_EQ(d.gi.shortBandEnd, (std::array<std::int32_t, 3>{last[0] + 1, last[1] + 1, last[2] + 1}));
      // This is at least 3 in a mixed block, so the long-band lookup below serves a plain short
      // block without non-zero values.
      const int highest = std::max({last[0], last[1], last[2]}) + 1;
      EXPECT_EQ(d.gi.activeSubbands,
                highest > 0 ? t.ShortBandSubbands[row][highest] : t.LongBandSubbands[row][last[3] + 1]);
    } else {
      EXPECT_EQ(d.gi.activeSubbands, t.LongBandSubbands[row][last[3] + 1]);
    }
    // Nothing non-zero lies at or above the active subbands.
    for (int line = 18 * d.gi.activeSubbands; line < 576; ++line) ASSERT_EQ(d.lines[line], 0.0f) << line;
  }
}

}  // namespace
}  // namespace zorbe::layer3
