#include "layer3/scale_factors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "layer3/decoder_tables.h"
#include "support/bit_writer.h"

namespace zorbe::layer3 {
namespace {

// Writes values[i] with widths[i] bits, then a marker byte to check where reading stopped.
struct Written {
  std::vector<std::uint8_t> bytes;
  int bits;
};
Written writeValues(const std::vector<int>& values, const std::vector<int>& widths) {
  test::BitWriter w;
  for (std::size_t i = 0; i < values.size(); ++i) w.put(values[i], widths[i]);
  const int bits = w.bitCount();
  w.put(0xA5, 8);
  return {w.bytes(4), bits};
}

// value i for every entry, limited to the width it is written with.
std::vector<int> rampOf(const std::vector<int>& widths) {
  std::vector<int> values;
  for (std::size_t i = 0; i < widths.size(); ++i) values.push_back(static_cast<int>(i + 1) & ((1 << widths[i]) - 1));
  return values;
}

std::vector<int> widthsOf(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> widths;
  for (auto [count, width] : runs) widths.insert(widths.end(), count, width);
  return widths;
}

struct Mpeg1Case {
  const char* name;
  int scalefac_compress;
  int block_type;
  int mixed;
  std::vector<int> widths;  // of the values in the stream, in order
  int part2;
  int zerosFrom;  // first entry of the zero tail
};

TEST(ScaleFactors, Mpeg1LayoutsAndPart2Lengths) {
  const Mpeg1Case cases[] = {
      {"long, compress 0", 0, 0, 0, {}, 0, 0},
      {"long, slen 4/3", 15, 0, 0, widthsOf({{11, 4}, {10, 3}}), 74, 21},
      {"short, slen 3/1", 4 + 7, 2, 0, widthsOf({{18, 3}, {18, 1}}), 72, 36},
      {"mixed, slen 2/1", 8, 2, 1, widthsOf({{17, 2}, {18, 1}}), 52, 35},
  };
  for (const Mpeg1Case& c : cases) {
    std::vector<int> values = rampOf(c.widths);
    Written in = writeValues(values, c.widths);
    BitReader reader(in.bytes.data(), static_cast<int>(in.bytes.size()));
    GranuleInfo gi;
    gi.scalefac_compress = c.scalefac_compress;
    gi.block_type = static_cast<BlockType>(c.block_type);
    gi.mixed_block_flag = c.mixed;
    ScaleFactors sf;
    sf.fill(99);
    EXPECT_EQ(readScaleFactors(reader, sf, gi), c.part2) << c.name;
    EXPECT_EQ(reader.bitPosition(), in.bits) << c.name;
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(sf[i], values[i]) << c.name << " entry " << i;
    for (int i = c.zerosFrom; i < (c.block_type == 2 ? 38 : 22); ++i) EXPECT_EQ(sf[i], 0) << c.name << " entry " << i;
  }
}

// Granule 1 keeps the groups its scfsi marks and reads the others in their place.
TEST(ScaleFactors, Mpeg1SecondGranuleReusesMarkedGroups) {
  struct Case {
    int scfsi;
    std::vector<int> readEntries;
  } cases[] = {
      {15, {}},
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {0b1010, {6, 7, 8, 9, 10, 16, 17, 18, 19, 20}},
      {0b0101, {0, 1, 2, 3, 4, 5, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    GranuleInfo gi;
    gi.scalefac_compress = 13;  // slen1 3, slen2 3
    gi.scfsi = c.scfsi;
    std::vector<int> widths(c.readEntries.size(), 3);
    std::vector<int> values(c.readEntries.size(), 5);
    Written in = writeValues(values, widths);
    BitReader reader(in.bytes.data(), static_cast<int>(in.bytes.size()));
    ScaleFactors sf;
    for (int i = 0; i < 39; ++i) sf[i] = i % 3;  // granule 0's values
    sf[21] = 7;
    EXPECT_EQ(readScaleFactors(reader, sf, gi), 3 * static_cast<int>(c.readEntries.size())) << c.scfsi;
    for (int i = 0; i < 21; ++i) {
      bool read = std::find(c.readEntries.begin(), c.readEntries.end(), i) != c.readEntries.end();
      EXPECT_EQ(sf[i], read ? 5 : i % 3) << "scfsi " << c.scfsi << " entry " << i;
    }
    EXPECT_EQ(sf[21], 0);
  }
}

struct LsfCase {
  const char* name;
  int scalefac_compress;
  bool intensityRight;
  int block_type, mixed;
  std::vector<int> widths;
  int zeros;  // entries of the zero tail the layout has
  int preflag;
};

TEST(ScaleFactors, LowSamplingFrequencyPartitions) {
  const LsfCase cases[] = {
      {"compress 511: slen 3/2, row 2", 511, false, 0, 0, widthsOf({{11, 3}, {10, 2}}), 1, 1},
      {"compress 0: all widths 0", 0, false, 0, 0, widthsOf({{6, 0}, {5, 0}, {5, 0}, {5, 0}}), 1, 0},
      // c = 399: slen 4 4 3 3 over 9 9 9 9 short values.
      {"short, compress 399", 399, false, 2, 0, widthsOf({{9, 4}, {9, 4}, {9, 3}, {9, 3}}), 3, 0},
      // c = 400 + 4*4 + 2 = 418: row 1 (d = 18: 0, 4, 2), mixed counts 6 9 12 6.
      {"mixed, compress 418", 418, false, 2, 1, widthsOf({{6, 0}, {9, 4}, {12, 2}, {6, 0}}), 5, 0},
      {"intensity right, compress 1", 1, true, 0, 0, widthsOf({{7, 0}, {7, 0}, {7, 0}}), 1, 0},
      // c' = 255 (compress 510 or 511): row 5, slen 3 and 2 over 8 8 5 long values.
      {"intensity right, compress 510", 510, true, 0, 0, widthsOf({{8, 3}, {8, 2}, {5, 0}}), 1, 0},
      // c' = 100: slen 2, 4, 4 (row 3); a short block counts 12 12 12.
      {"intensity right short, compress 200", 200, true, 2, 0, widthsOf({{12, 2}, {12, 4}, {12, 4}}), 3, 0},
  };
  for (const LsfCase& c : cases) {
    std::vector<int> values = rampOf(c.widths);
    Written in = writeValues(values, c.widths);
    BitReader reader(in.bytes.data(), static_cast<int>(in.bytes.size()));
    GranuleInfo gi;
    gi.scalefac_compress = c.scalefac_compress;
    gi.block_type = static_cast<BlockType>(c.block_type);
    gi.mixed_block_flag = c.mixed;
    gi.preflag = 1 - c.preflag;
    ScaleFactors sf;
    sf.fill(99);
    int part2 = 0;
    for (int w : c.widths) part2 += w;
    EXPECT_EQ(readScaleFactorsLsf(reader, sf, gi, c.intensityRight), part2) << c.name;
    EXPECT_EQ(reader.bitPosition(), in.bits) << c.name;
    EXPECT_EQ(gi.preflag, c.preflag) << c.name;
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(sf[i], values[i]) << c.name << " entry " << i;
    for (std::size_t i = values.size(); i < values.size() + c.zeros; ++i) EXPECT_EQ(sf[i], 0) << c.name << " " << i;
  }
}

// Every packed word gives 22, 39 or 38 entries for long, short and mixed blocks, so the
// partition writes always fit the 39-entry array.
TEST(ScaleFactors, PartitionCountsFitTheArray) {
  const int expected[3] = {21, 36, 33};
  for (int kind = 0; kind < 3; ++kind)
    for (int row = 0; row < 6; ++row) {
      int sum = 0;
      for (int p = 0; p < 4; ++p) sum += LsfBandCounts[kind][row][p];
      EXPECT_EQ(sum, expected[kind]) << kind << "," << row;
    }
}

}  // namespace
}  // namespace zorbe::layer3
