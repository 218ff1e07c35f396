#include "layer3/decoder_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace zorbe::layer3 {
namespace {

// One table entry and its expected value. A tolerance of 0 selects exact comparison with the
// expected value rounded to float; otherwise the allowed error scales with the size of the
// expected value.
struct FloatCase {
  const char* name;
  float actual;
  double expected;
  double relativeTolerance;  // 0: exact
};

TEST(DecoderTables, ValuesAtTheEdgesOfEachTable) {
  const DecoderTables& t = decoderTables();
  // The gain at index x is 2 to the power -(210 + x) / 4, so -256 gives 2^11.5, about 2896.3. The
  // left and right tangent factors are r / (1 + r) and 1 / (1 + r) with r = tan(i * pi / 12):
  // position 3 gives 0.5. In floating point, r at position 6 is huge but finite, so the right
  // factor is tiny rather than 0, and r at position 9 misses -1 by one rounding step, which gives
  // about 4.5e15 instead of a division by zero. Meter gains are ln(i + 2) up to entry 17.
  const FloatCase cases[] = {
      {"GainPowers[-210]", t.gainPower(-210), 1.0, 0},
      {"GainPowers[-256]", t.gainPower(-256), 2896.3093, 1e-7},
      {"GainPowers[121]", t.gainPower(121), 1.2296e-25, 1e-4},
      {"PowFourThirds[0]", t.PowFourThirds[0], 0.0, 0},
      {"PowFourThirds[1]", t.PowFourThirds[1], 1.0, 0},
      {"PowFourThirds[8]", t.PowFourThirds[8], 16.0, 0},
      {"PowFourThirds[8206]", t.PowFourThirds[8206], 165516.78, 1e-7},
      {"AntialiasCs[0]", t.AntialiasCs[0], 0.857493, 1e-6},
      {"AntialiasCa[0]", t.AntialiasCa[0], -0.514496, 1e-6},
      {"AntialiasCa[7]", t.AntialiasCa[7], -0.0037 / std::sqrt(1 + 0.0037 * 0.0037), 1e-6},
      {"ImdctWindows[0][0]", t.ImdctWindows[0][0], 0.0322824, 1e-5},
      {"ImdctWindows[0][17]", t.ImdctWindows[0][17], -0.739389, 1e-5},
      {"ImdctWindows[0][18]", t.ImdctWindows[0][18], -0.677525, 1e-5},
      {"ImdctWindows[0][35]", t.ImdctWindows[0][35], -0.0295814, 1e-5},
      {"ImdctWindows[2][0]", t.ImdctWindows[2][0], 0.107206, 1e-5},
      {"ImdctWindows[2][11]", t.ImdctWindows[2][11], -0.0822623, 1e-5},
      {"ImdctWindows[1][20] is F", t.ImdctWindows[1][20], 0.5 / std::cos(std::numbers::pi * 59 / 72), 1e-6},
      {"ImdctWindows[3][14] is F", t.ImdctWindows[3][14], 0.5 / std::cos(std::numbers::pi * 47 / 72), 1e-6},
      {"Imdct36Scale[8]", t.Imdct36Scale[8], 0.5 / std::cos(std::numbers::pi * 17 / 36), 1e-6},
      {"Imdct12Scale[2]", t.Imdct12Scale[2], 0.5 / std::cos(std::numbers::pi * 5 / 12), 1e-6},
      {"CosPi6", t.CosPi6, std::sqrt(3.0) / 2, 1e-7},
      {"Cos18Set[2]", t.Cos18Set[2], std::cos(13 * std::numbers::pi / 18), 1e-7},
      {"IntensityTanLeft[0]", t.IntensityTanLeft[0], 0.0, 0},
      {"IntensityTanRight[0]", t.IntensityTanRight[0], 1.0, 0},
      {"IntensityTanLeft[3]", t.IntensityTanLeft[3], 0.5, 1e-7},
      {"IntensityTanLeft[6]", t.IntensityTanLeft[6], 1.0, 1e-7},
      {"IntensityTanRight[6]", t.IntensityTanRight[6], 6.1e-17, 2e-2},
      {"IntensityTanLeft[9]", t.IntensityTanLeft[9], 4.5036e15, 1e-4},
      {"IntensityTanRight[9]", t.IntensityTanRight[9], -4.5036e15, 1e-4},
      {"IntensityTanRightMs[9]", t.IntensityTanRightMs[9], -4.5036e15 * std::sqrt(2.0), 1e-4},
      {"IntensityPowLeft[0][1]", t.IntensityPowLeft[0][1], std::pow(2.0, -0.25), 1e-7},
      {"IntensityPowRight[0][1]", t.IntensityPowRight[0][1], 1.0, 0},
      {"IntensityPowRight[1][4]", t.IntensityPowRight[1][4], 0.5, 1e-7},
      {"IntensityPowLeft[1][15]", t.IntensityPowLeft[1][15], std::pow(2.0, -4.0), 1e-7},
      {"IntensityPowLeftMs[0][0]", t.IntensityPowLeftMs[0][0], std::sqrt(2.0), 1e-7},
      {"MeterGains[0]", t.MeterGains[0], 0.693147, 1e-6},
      {"MeterGains[17]", t.MeterGains[17], 2.944439, 1e-6},
      {"MeterGains[18]", t.MeterGains[18], 0.0, 0},
  };
  for (const FloatCase& c : cases) {
    if (c.relativeTolerance == 0)
      EXPECT_EQ(c.actual, static_cast<float>(c.expected)) << c.name;
    else
      EXPECT_NEAR(c.actual, c.expected, std::abs(c.expected) * c.relativeTolerance) << c.name;
  }
}

// Infinity or NaN here would spread into the lines it is multiplied with. Position 9 comes
// closest, since its denominator is almost zero.
TEST(DecoderTables, IntensityEntriesAreAllFinite) {
  const DecoderTables& t = decoderTables();
  for (int i = 0; i < 16; ++i) {
    for (float v : {t.IntensityTanLeft[i], t.IntensityTanRight[i], t.IntensityTanLeftMs[i], t.IntensityTanRightMs[i]})
      EXPECT_TRUE(std::isfinite(v)) << "position " << i;
  }
}

TEST(DecoderTables, OddWindowsAlternateSignAndUnusedEntriesAreZero) {
  const DecoderTables& t = decoderTables();
  for (int type = 0; type < 4; ++type) {
    for (int k = 0; k < 36; ++k) {
      // Past the window's length the odd table must hold zeros. Negating 0 at odd k gives -0,
      // which compares equal to 0, so the sign does not matter there.
      float plain = k < WindowLengths[type] ? t.ImdctWindows[type][k] : 0.0f;
      EXPECT_EQ(t.ImdctWindowsOdd[type][k], k % 2 ? -plain : plain) << type << "," << k;
    }
  }
  for (int k = 12; k < 36; ++k) EXPECT_EQ(t.ImdctWindows[2][k], 0.0f) << k;
  // Types 1 and 3 have zeros inside their windows, at the end of one and at the start of the
  // other.
  for (int k = 30; k < 36; ++k) EXPECT_EQ(t.ImdctWindowsOdd[1][k], 0.0f) << k;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(t.ImdctWindowsOdd[3][k], 0.0f) << k;
}

TEST(DecoderTables, SubbandCounts) {
  const DecoderTables& t = decoderTables();
  EXPECT_EQ(t.LongBandSubbands[0][22], 32);
  for (int row = 0; row < kRateRows; ++row) {
    EXPECT_EQ(t.LongBandSubbands[row][0], 1);
    EXPECT_EQ(t.ShortBandSubbands[row][0], 1);
    // A higher band can't need fewer subbands, so the counts may stay level but not drop.
    for (int b = 1; b < 23; ++b) EXPECT_GE(t.LongBandSubbands[row][b], t.LongBandSubbands[row][b - 1]);
    for (int b = 1; b < 14; ++b) EXPECT_GE(t.ShortBandSubbands[row][b], t.ShortBandSubbands[row][b - 1]);
  }
  // 44.1 kHz long band 8 starts at line 36: (36 + 7)/18 + 1 = 3; short band 13 is 576: 32.
  EXPECT_EQ(t.LongBandSubbands[0][8], 3);
  // The same formula gives (576 + 7) / 18 + 1 = 33 here, so the count has to be limited to the 32
  // subbands that exist.
  EXPECT_EQ(t.ShortBandSubbands[0][13], 32);
}

TEST(DecoderTables, BandMapsCoverTheGranuleInWriteOrder) {
  const DecoderTables& t = decoderTables();
  EXPECT_EQ(t.BandMapShort[0][3].firstLine, 12);
  EXPECT_EQ(t.BandMapShort[0][3].band, 1);
  EXPECT_EQ(t.BandMapShort[0][3].window, 0);
  EXPECT_EQ(t.BandMapMixed[0][8].firstLine, 36);
  EXPECT_EQ(t.BandMapMixed[0][8].band, 3);
  // Eight long entries come first, so entry 37 is the 30th short one. Counting three windows per
  // band from band 3, that is band 12, window 2.
  EXPECT_EQ(t.BandMapMixed[0][37].firstLine, 410);
  EXPECT_EQ(t.BandMapMixed[0][37].window, 2);
  EXPECT_EQ(t.BandMapMixed[0][37].band, 12);
  // The lower rates' mixed map starts its short part at line 54 and ends at line 593.
  EXPECT_EQ(t.BandMapMixed[1][8].firstLine, 54);
  const BandMapEntry& last = t.BandMapMixed[1][37];
  // Lines of one window lie three apart, so the last of 2 * pairs values is 3 * (2 * pairs - 1)
  // after the first. Starting at 54 rather than 36 moves the end by the same 18 lines, from 575 to
  // 593.
  EXPECT_EQ(last.firstLine + 3 * (2 * last.pairs - 1), 593);

  for (int row = 0; row < kRateRows; ++row) {
    // Every line 0..575 is covered exactly once by the long and the short map.
    std::vector<int> longHits(576), shortHits(576);
    // A long band's lines are adjacent, while those of a short window are three apart with the
    // other two windows in between. Counting hits finds both gaps and overlaps.
    for (const BandMapEntry& e : t.BandMapLong[row])
      for (int i = 0; i < 2 * e.pairs; ++i) ++longHits[e.firstLine + i];
    for (const BandMapEntry& e : t.BandMapShort[row])
      for (int i = 0; i < 2 * e.pairs; ++i) ++shortHits[e.firstLine + 3 * i];
    for (int line = 0; line < 576; ++line) {
      EXPECT_EQ(longHits[line], 1) << "row " << row << " line " << line;
      EXPECT_EQ(shortHits[line], 1) << "row " << row << " line " << line;
    }
    EXPECT_EQ(t.BandMapLong[row][21].band, 21);
    EXPECT_EQ(t.BandMapLong[row][21].pairs, ScaleFactorBands[row].longWidth[21] / 2);
  }
}

TEST(DecoderTables, PackedSlenWords) {
  struct Case {
    std::uint32_t actual, expected;
  } cases[] = {
      {LsfSlenNormal[0], 0},           {LsfSlenNormal[400], 0x1000},   {LsfSlenNormal[511], 0xA013},
      {LsfSlenIntensity[0], 0x3000},   {LsfSlenIntensity[255], 0x5013},
      // c = 399: 4, 4, 3, 3 in row 0.
      {LsfSlenNormal[399], packSlen(4, 4, 3, 3, 0, 0)},
      // c' = 180: first of the second intensity range.
      {LsfSlenIntensity[180], 0x4000},
      {LsfSlenIntensity[243], packSlen(3, 3, 3, 0, 4, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Every entry is the float the library's pow gives, whatever way the table is built.
TEST(DecoderTables, PowFourThirdsEqualsLibraryPowEverywhere) {
  const DecoderTables& t = decoderTables();
  int differing = 0;
  for (int k = 0; k < kPowFourThirdsEntries; ++k)
    if (t.PowFourThirds[k] != static_cast<float>(std::pow(k, 4.0 / 3.0))) {
      ADD_FAILURE() << "k = " << k;
      // ADD_FAILURE does not end the test, so a table that is wrong throughout stops after five
      // reports.
      if (++differing == 5) break;
    }
}

// ctest runs each test in a process of its own, so here the tables are built by whichever
// of the threads comes first while the others wait: all see one set of tables, complete.
TEST(DecoderTables, FirstUseFromManyThreadsBuildsOneSet) {
  constexpr int kThreads = 8;
  std::array<const DecoderTables*, kThreads> seen{};
  std::array<float, kThreads> lastPower{};
  {
    // The inner block matters: leaving it destroys the vector, and a jthread joins when destroyed,
    // so the results are complete before they are read below. The threads write to separate slots
    // and need no lock.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&seen, &lastPower, i] {
        seen[i] = &decoderTables();
        // Reads the last entry straight after the call, so a set handed out before it was filled
        // would show.
        lastPower[i] = seen[i]->PowFourThirds[kPowFourThirdsEntries - 1];
      });
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], &decoderTables()) << "thread " << i;
    EXPECT_EQ(lastPower[i], powFourThirds(kPowFourThirdsEntries - 1)) << "thread " << i;
  }
}

// The static band, pre-emphasis and antialias data agree with the shared plain-text tables.
TEST(DecoderTables, StaticDataAgreesWithSharedTables) {
  ZORBE_REQUIRE_SHARED();
  const std::filesystem::path shared = test::sharedDir();
  std::ifstream in(shared / "tables" / "scalefactor-bands.txt");
  ASSERT_TRUE(in);
  auto rowOf = [](int rate) { return rate == 44100 ? 0 : rate == 22050 ? 1 : 2; };
  int linesSeen = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "long" || kind == "short") {
      int rate = 0;
      fields >> rate;
      const ScaleFactorBandTable& bands = ScaleFactorBands[rowOf(rate)];
      std::vector<int> values;
      for (int v; fields >> v;) values.push_back(v);
      if (kind == "long") {
        ASSERT_EQ(values.size(), 23u);
        for (int b = 0; b < 23; ++b) EXPECT_EQ(bands.longBound[b], values[b]) << rate << " long " << b;
      } else {
        ASSERT_EQ(values.size(), 14u);
        for (int b = 0; b < 14; ++b) EXPECT_EQ(bands.shortBound[b], 3 * values[b]) << rate << " short " << b;
      }
    } else if (kind == "pretab") {
      for (int b = 0; b < 22; ++b) {
        int v = -1;
        fields >> v;
        EXPECT_EQ(Pretab[b], v) << "pretab " << b;
      }
    } else if (kind == "antialias") {
      for (int i = 0; i < 8; ++i) {
        double v = 0;
        fields >> v;
        EXPECT_EQ(AntialiasC[i], v) << "antialias " << i;
      }
    }
    ++linesSeen;
  }
  EXPECT_EQ(linesSeen, 8);
}

}  // namespace
}  // namespace zorbe::layer3
