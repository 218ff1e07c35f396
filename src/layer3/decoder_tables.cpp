#include "layer3/decoder_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorbe::layer3 {

namespace {

constexpr double kPi = std::numbers::pi;

float toFloat(double value) { return static_cast<float>(value); }

// 2^(-(i + 210)/4) for i = -256..121.
void buildGainPowers(DecoderTables& t) {
  for (int i = kGainIndexMin; i <= kGainIndexMax; ++i)
    t.GainPowers[i - kGainIndexMin] = toFloat(std::pow(2.0, -(i + 210) / 4.0));
}


// Butterfly coefficients cs = 1/sqrt(1 + Ci^2), ca = Ci/sqrt(1 + Ci^2).
void buildAntialias(DecoderTables& t) {
  for (int i = 0; i < 8; ++i) {
    double root = std::sqrt(1.0 + AntialiasC[i] * AntialiasC[i]);
    t.AntialiasCs[i] = toFloat(1.0 / root);
    t.AntialiasCa[i] = toFloat(AntialiasC[i] / root);
  }
}

// The windows of ISO/IEC 11172-3 per block type, each entry times the output factor of the
// factorised IMDCT: 0.5/cos(pi(2k + 19)/72) for long rows, 0.5/cos(pi(2k + 7)/24) for row 2.
void buildImdctWindows(DecoderTables& t) {
  auto longFactor = [](int k) { return 0.5 / std::cos(kPi * (2 * k + 19) / 72.0); };
  auto longSine = [](int k) { return std::sin(kPi * (2 * k + 1) / 72.0); };
  for (int k = 0; k < 36; ++k) {
    double f = longFactor(k);
    t.ImdctWindows[0][k] = toFloat(longSine(k) * f);
    double start = k < 18 ? longSine(k) : k < 24 ? 1.0 : k < 30 ? std::sin(kPi * (2 * k - 35) / 24.0) : 0.0;
    t.ImdctWindows[1][k] = toFloat(start * f);
    double stop = k < 6 ? 0.0 : k < 12 ? std::sin(kPi * (2 * k - 11) / 24.0) : k < 18 ? 1.0 : longSine(k);
    t.ImdctWindows[3][k] = toFloat(stop * f);
    t.ImdctWindows[2][k] =
        k < 12 ? toFloat(std::sin(kPi * (2 * k + 1) / 24.0) * 0.5 / std::cos(kPi * (2 * k + 7) / 24.0)) : 0.0f;
  }
  for (int type = 0; type < 4; ++type)
    for (int k = 0; k < 36; ++k)
      t.ImdctWindowsOdd[type][k] =
          k >= WindowLengths[type] ? 0.0f : (k % 2 == 0 ? t.ImdctWindows[type][k] : -t.ImdctWindows[type][k]);
}

void buildTransformConstants(DecoderTables& t) {
  for (int i = 0; i < 9; ++i) t.Imdct36Scale[i] = toFloat(0.5 / std::cos(kPi * (2 * i + 1) / 36.0));
  for (int i = 0; i < 3; ++i) t.Imdct12Scale[i] = toFloat(0.5 / std::cos(kPi * (2 * i + 1) / 12.0));
  t.CosPi6 = toFloat(std::cos(kPi / 6.0));
  t.CosPi3 = toFloat(std::cos(kPi / 3.0));
  t.Cos9Set = {toFloat(std::cos(kPi / 9.0)), toFloat(std::cos(5.0 * kPi / 9.0)), toFloat(std::cos(7.0 * kPi / 9.0))};
  t.Cos18Set = {toFloat(std::cos(kPi / 18.0)), toFloat(std::cos(11.0 * kPi / 18.0)),
                toFloat(std::cos(13.0 * kPi / 18.0))};
}

// MPEG-1 intensity ratios from t = tan(i pi/12). At i = 9 the double tangent is just below
// -1, so 1 + t is a tiny non-zero number and the entries are large but finite; should a
// library return exactly -1 there, the neighbouring double keeps them finite.
void buildIntensityTan(DecoderTables& t) {
  for (int i = 0; i < 16; ++i) {
    double tangent = std::tan(i * kPi / 12.0);
    if (1.0 + tangent == 0.0) tangent = std::nextafter(-1.0, -2.0);
    t.IntensityTanLeft[i] = toFloat(tangent / (1.0 + tangent));
    t.IntensityTanRight[i] = toFloat(1.0 / (1.0 + tangent));
    t.IntensityTanLeftMs[i] = toFloat(std::numbers::sqrt2 * tangent / (1.0 + tangent));
    t.IntensityTanRightMs[i] = toFloat(std::numbers::sqrt2 / (1.0 + tangent));
  }
}

// Low-sampling-frequency intensity factors, base 2^(-(s + 1)/4): odd positions scale the
// left channel, even positions above 0 the right one (ISO/IEC 13818-3).
void buildIntensityPow(DecoderTables& t) {
  for (int s = 0; s < 2; ++s) {
    double base = std::pow(2.0, -(s + 1) / 4.0);
    for (int i = 0; i < 16; ++i) {
      double left = 1.0;
      double right = 1.0;
      if (i % 2 == 1) left = std::pow(base, (i + 1) / 2);
      if (i % 2 == 0 && i > 0) right = std::pow(base, i / 2);
      t.IntensityPowLeft[s][i] = toFloat(left);
      t.IntensityPowRight[s][i] = toFloat(right);
      t.IntensityPowLeftMs[s][i] = toFloat(left * std::numbers::sqrt2);
      t.IntensityPowRightMs[s][i] = toFloat(right * std::numbers::sqrt2);
    }
  }
}

// Band maps in the order the Huffman decoder writes lines. The mixed map's long part is
// long bands 0..7 at every rate (36 lines at 44.1 kHz, 54 at the lower rates), followed
// by short bands 3..12.
void buildBandMaps(DecoderTables& t, int row) {
  const ScaleFactorBandTable& bands = ScaleFactorBands[row];
  for (int m = 0; m < kLongBands; ++m)
    t.BandMapLong[row][m] = {bands.longWidth[m] / 2, bands.longBound[m], kLongWindow, m};

  int total = 0;
  int entry = 0;
  for (int m = 0; m < kShortBands; ++m) {
    for (int w = 0; w < 3; ++w) t.BandMapShort[row][entry++] = {bands.shortWidth[m] / 2, total + w, w, m};
    total += 6 * (bands.shortWidth[m] / 2);
  }

  int sum = 0;
  entry = 0;
  for (int m = 0; m < 8; ++m) {
    t.BandMapMixed[row][entry++] = {bands.longWidth[m] / 2, sum, kLongWindow, m};
    sum += bands.longWidth[m];
  }
  for (int m = 3; m < kShortBands; ++m) {
    for (int w = 0; w < 3; ++w) t.BandMapMixed[row][entry++] = {bands.shortWidth[m] / 2, sum + w, w, m};
    sum += 6 * (bands.shortWidth[m] / 2);
  }
}

// Division truncates toward zero, so the short count for band 0 is (-1)/18 + 1 = 1.
void buildSubbandCounts(DecoderTables& t, int row) {
  const ScaleFactorBandTable& bands = ScaleFactorBands[row];
  for (int b = 0; b < 23; ++b)
    t.LongBandSubbands[row][b] = std::min(kSubbands, (bands.longBound[b] + 7) / kLinesPerSubband + 1);
  for (int b = 0; b < 14; ++b)
    t.ShortBandSubbands[row][b] = std::min(kSubbands, (bands.shortBound[b] - 1) / kLinesPerSubband + 1);
}

// Only the metered bands get a gain; the others stay silent.
void buildMeterGains(DecoderTables& t) {
  t.MeterGains.fill(0.0f);
  for (int k = 0; k < kMeteredBands; ++k) t.MeterGains[k] = toFloat(std::log(k + 2.0));
}

}  // namespace

// 8207 cube roots at start-up would cost as much as analysing a second of a low-rate file.
constexpr std::array<float, kPowFourThirdsEntries> PowFourThirdsTable = [] {
  std::array<float, kPowFourThirdsEntries> table{};
  for (int k = 0; k < kPowFourThirdsEntries; ++k) table[k] = powFourThirds(k);
  return table;
}();

DecoderTables detail::makeDecoderTables() {
  DecoderTables t{};
  buildMeterGains(t);
  buildGainPowers(t);
  buildAntialias(t);
  buildImdctWindows(t);
  buildTransformConstants(t);
  buildIntensityTan(t);
  buildIntensityPow(t);
  for (int row = 0; row < kRateRows; ++row) {
    buildBandMaps(t, row);
    buildSubbandCounts(t, row);
  }
  return t;
}

}  // namespace zorbe::layer3
