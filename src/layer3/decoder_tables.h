// Tables of the Layer III analysis, computed from their formulas and the standard's data.
//
// Integer tables typed in from ISO/IEC 11172-3 and 13818-3 are constexpr data here; the
// float tables are computed in double precision, stored as float, on the first call of
// decoderTables(). No stage evaluates a transcendental function per frame.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace zorbe::layer3 {

// The polyphase filter bank's subbands, each kLinesPerSubband frequency lines of a granule.
inline constexpr int kSubbands = 32;
inline constexpr int kLinesPerSubband = 18;
// The bands a movie shows (s0..s17): the lowest subbands, the only ones with a meter gain.
inline constexpr int kMeteredBands = 18;
inline constexpr int kGranuleLines = 576;
inline constexpr int kLongBands = 22;   // long scale-factor bands 0..21
inline constexpr int kShortBands = 13;  // short scale-factor bands 0..12

// Rate rows: sampleRateIndex 0 (44.1 kHz, MPEG-1), 3 (22.05 kHz, MPEG-2), 6 (11.025 kHz,
// MPEG-2.5). The index keeps the numbering of the nine rates of the three versions.
inline constexpr int kRateRows = 3;
// Any other index falls into the nearest row, so a table read stays inside the table.
constexpr int rateRow(int sampleRateIndex) { return sampleRateIndex >= 6 ? 2 : sampleRateIndex >= 3 ? 1 : 0; }

// Scale-factor band boundaries of one rate. shortBound is three times the first line of a
// short band, because short-block lines are held interleaved by window.
struct ScaleFactorBandTable {
  std::array<std::int32_t, 23> longBound;
  std::array<std::int32_t, 22> longWidth;
  std::array<std::int32_t, 14> shortBound;
  std::array<std::int32_t, 13> shortWidth;
};

namespace detail {
constexpr ScaleFactorBandTable makeBandTable(const std::array<std::int32_t, 23>& longStart,
                                             const std::array<std::int32_t, 14>& shortStart) {
  ScaleFactorBandTable table{};
  for (int b = 0; b < 23; ++b) table.longBound[b] = longStart[b];
  for (int b = 0; b < 22; ++b) table.longWidth[b] = longStart[b + 1] - longStart[b];
  for (int b = 0; b < 14; ++b) table.shortBound[b] = 3 * shortStart[b];
  for (int b = 0; b < 13; ++b) table.shortWidth[b] = shortStart[b + 1] - shortStart[b];
  return table;
}
}  // namespace detail

// 44.1 kHz: ISO/IEC 11172-3 Table B.8. 22.05 kHz: ISO/IEC 13818-3. 11.025 kHz: the
// MPEG-2.5 practice (the 16 kHz short table of 13818-3 with the 22.05 kHz long table).
inline constexpr std::array<ScaleFactorBandTable, kRateRows> ScaleFactorBands = {
    detail::makeBandTable({0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342,
                           418, 576},
                          {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}),
    detail::makeBandTable({0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464,
                           522, 576},
                          {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}),
    detail::makeBandTable({0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464,
                           522, 576},
                          {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}),
};

// Pre-emphasis per long band (ISO/IEC 11172-3 Annex B); band 21 carries no scale factor.
inline constexpr std::array<std::int32_t, 22> Pretab = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// Antialias constants Ci, ISO/IEC 11172-3 Table B.9.
inline constexpr std::array<double, 8> AntialiasC = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// Entries of each ImdctWindows row in use, per block_type.
inline constexpr std::array<std::int32_t, 4> WindowLengths = {36, 36, 12, 36};

// MPEG-1 slen1/slen2 per scalefac_compress (ISO/IEC 11172-3, 2.4.2.7).
inline constexpr std::array<std::uint8_t, 16> Slen1Table = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
inline constexpr std::array<std::uint8_t, 16> Slen2Table = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// Scale factors per partition for the low sampling frequencies (ISO/IEC 13818-3):
// [block kind: 0 long, 1 short, 2 mixed][row from the packed slen word][partition].
inline constexpr std::uint8_t LsfBandCounts[3][6][4] = {
    {{6, 5, 5, 5}, {6, 5, 7, 3}, {11, 10, 0, 0}, {7, 7, 7, 0}, {6, 6, 6, 3}, {8, 8, 5, 0}},
    {{9, 9, 9, 9}, {9, 9, 12, 6}, {18, 18, 0, 0}, {12, 12, 12, 0}, {12, 9, 9, 6}, {15, 12, 9, 0}},
    {{6, 9, 9, 9}, {6, 9, 12, 6}, {15, 18, 0, 0}, {6, 15, 12, 0}, {6, 12, 9, 6}, {6, 18, 9, 0}},
};

// Packed slen words of ISO/IEC 13818-3: bits 0-11 slen of partitions 0..3 (3 bits each),
// bits 12-14 the LsfBandCounts row, bit 15 preflag.
constexpr std::uint32_t packSlen(int s0, int s1, int s2, int s3, int row, int preflag) {
  return static_cast<std::uint32_t>(s0 | s1 << 3 | s2 << 6 | s3 << 9 | row << 12 | preflag << 15);
}
constexpr std::uint32_t lsfSlenNormal(int c) {
  if (c < 400) return packSlen(c / 80, (c / 16) % 5, (c / 4) % 4, c % 4, 0, 0);
  if (c < 500) return packSlen((c - 400) / 20, ((c - 400) / 4) % 5, (c - 400) % 4, 0, 1, 0);
  return packSlen((c - 500) / 3, (c - 500) % 3, 0, 0, 2, 1);
}
constexpr std::uint32_t lsfSlenIntensity(int c) {
  if (c < 180) return packSlen(c / 36, (c % 36) / 6, c % 6, 0, 3, 0);
  if (c < 244) return packSlen((c - 180) / 16, ((c - 180) % 16) / 4, (c - 180) % 4, 0, 4, 0);
  return packSlen((c - 244) / 3, (c - 244) % 3, 0, 0, 5, 0);
}
template <int N, std::uint32_t (*Rule)(int)>
constexpr std::array<std::uint32_t, N> tabulate() {
  std::array<std::uint32_t, N> table{};
  for (int i = 0; i < N; ++i) table[i] = Rule(i);
  return table;
}
// Indexed by scalefac_compress (0..511), and by scalefac_compress / 2 for the
// intensity-coded right channel.
inline constexpr std::array<std::uint32_t, 512> LsfSlenNormal = tabulate<512, lsfSlenNormal>();
inline constexpr std::array<std::uint32_t, 256> LsfSlenIntensity = tabulate<256, lsfSlenIntensity>();

// One entry of a band map: `pairs` line pairs of one band in one window, starting at line
// `firstLine` of the granule; `window` 0..2 for a short window, 3 for a long band.
struct BandMapEntry {
  std::int32_t pairs;
  std::int32_t firstLine;
  std::int32_t window;
  std::int32_t band;
};
inline constexpr int kLongWindow = 3;
inline constexpr int kBandMapLongEntries = 22;
inline constexpr int kBandMapShortEntries = 39;
inline constexpr int kBandMapMixedEntries = 38;

// GainPowers covers gain indices -256..121: entry i + 256 holds 2^(-(i + 210)/4).
inline constexpr int kGainIndexMin = -256;
inline constexpr int kGainIndexMax = 121;
inline constexpr int kPowFourThirdsEntries = 8207;  // 15 plus a 13-bit linbits value, and 0

// The cube root of k >= 1 by Newton's method from a guess within a few per cent (the
// exponent divided by three in the bits); four steps reach double precision. Usable by
// the compiler, so tables built at compile time hold the same floats as those built at
// start-up.
constexpr double cubeRoot(double k) {
  const auto bits = std::bit_cast<std::uint64_t>(k) / 3 + 0x2A9F7893782DA1CEull;
  double y = std::bit_cast<double>(bits);
  for (int step = 0; step < 4; ++step) y = (2.0 * y + k / (y * y)) / 3.0;
  return y;
}

// k^(4/3) as a float, k >= 0: the same float as std::pow(k, 4.0 / 3.0) for every table
// entry (a test checks them all), without a library call per entry.
constexpr float powFourThirds(int k) { return k == 0 ? 0.0f : static_cast<float>(k * cubeRoot(k)); }

// k^(4/3) for every entry, evaluated by the compiler (decoder_tables.cpp).
extern const std::array<float, kPowFourThirdsEntries> PowFourThirdsTable;

struct DecoderTables {
  std::array<float, kGainIndexMax - kGainIndexMin + 1> GainPowers;
  // k^(4/3): the constant table itself, so that building the tables neither clears nor
  // copies its 32 KiB.
  const std::array<float, kPowFourThirdsEntries>& PowFourThirds = PowFourThirdsTable;
  std::array<float, 8> AntialiasCs;                        // 1/sqrt(1 + Ci^2)
  std::array<float, 8> AntialiasCa;                        // Ci/sqrt(1 + Ci^2)
  // Per block_type: the IMDCT window times the output factor the factorised transform
  // leaves; the Odd rows alternate the sign for odd subbands (frequency inversion).
  std::array<std::array<float, 36>, 4> ImdctWindows;
  std::array<std::array<float, 36>, 4> ImdctWindowsOdd;
  std::array<float, 9> Imdct36Scale;  // 0.5/cos(pi(2i+1)/36)
  std::array<float, 3> Imdct12Scale;  // 0.5/cos(pi(2i+1)/12)
  float CosPi6;
  float CosPi3;
  std::array<float, 3> Cos9Set;   // cos(pi/9), cos(5pi/9), cos(7pi/9)
  std::array<float, 3> Cos18Set;  // cos(pi/18), cos(11pi/18), cos(13pi/18)
  // MPEG-1 intensity stereo by position 0..15 (t = tan(i pi/12)); Ms variants times sqrt(2).
  std::array<float, 16> IntensityTanLeft;
  std::array<float, 16> IntensityTanRight;
  std::array<float, 16> IntensityTanLeftMs;
  std::array<float, 16> IntensityTanRightMs;
  // Low-sampling-frequency intensity stereo by [intensity scale 0..1][position 0..15].
  std::array<std::array<float, 16>, 2> IntensityPowLeft;
  std::array<std::array<float, 16>, 2> IntensityPowRight;
  std::array<std::array<float, 16>, 2> IntensityPowLeftMs;
  std::array<std::array<float, 16>, 2> IntensityPowRightMs;
  // Band maps per rate row, walked by the Huffman decoder in line order.
  std::array<std::array<BandMapEntry, kBandMapLongEntries>, kRateRows> BandMapLong;
  std::array<std::array<BandMapEntry, kBandMapShortEntries>, kRateRows> BandMapShort;
  std::array<std::array<BandMapEntry, kBandMapMixedEntries>, kRateRows> BandMapMixed;
  // Subbands (of 18 lines) that can hold non-zero lines when bands below b are active.
  std::array<std::array<std::int32_t, 23>, kRateRows> LongBandSubbands;
  std::array<std::array<std::int32_t, 14>, kRateRows> ShortBandSubbands;
  // Meter gains per subband: ln(k + 2) for the metered bands k, 0 above.
  std::array<float, kSubbands> MeterGains;

  float gainPower(int gainIndex) const { return GainPowers[gainIndex - kGainIndexMin]; }
};

namespace detail {
DecoderTables makeDecoderTables();
}  // namespace detail

// The tables, built on the first call. The first call may come from several threads at once
// (a static's initialisation is thread-safe); later calls cost one test of the guard.
inline const DecoderTables& decoderTables() {
  static const DecoderTables tables = detail::makeDecoderTables();
  return tables;
}

}  // namespace zorbe::layer3
