#include "layer3/hybrid_synthesis.h"

#include <algorithm>

#include "layer3/decoder_tables.h"
#include "layer3/side_info.h"

namespace zorbe::layer3 {

namespace {

constexpr int kShortBlock = 2;

// Rounds an expression evaluated in double precision once, when it is stored.
inline float stored(double value) { return static_cast<float>(value); }

// The 9-point cosine sum S[j] = Σ x[m] · cos(π m (2j + 1) / 18), j = 0..8. S[8 − j] differs
// from S[j] only in the sign of the odd-m terms, so each pair shares its two partial sums.
void cosineSum9(const float* x, float* sum) {
  const DecoderTables& t = decoderTables();
  const double c90 = t.Cos9Set[0], c91 = t.Cos9Set[1], c92 = t.Cos9Set[2];
  const double c180 = t.Cos18Set[0], c181 = t.Cos18Set[1], c182 = t.Cos18Set[2];
  const double h = t.CosPi3, r = t.CosPi6;
  const float base = stored(x[0] + h * x[6]);
  const float even[4] = {stored(base + c90 * x[2] - c92 * x[4] - c91 * x[8]),
                         stored(x[0] - x[6] + h * (static_cast<double>(x[2]) - x[4] - x[8])),
                         stored(base + c91 * x[2] - c90 * x[4] - c92 * x[8]),
                         stored(base + c92 * x[2] - c91 * x[4] - c90 * x[8])};
  const float odd[4] = {stored(c180 * x[1] + r * x[3] - c182 * x[5] - c181 * x[7]),
                        stored(r * (static_cast<double>(x[1]) - x[5] - x[7])),
                        stored(-c182 * x[1] - r * x[3] + c181 * x[5] + c180 * x[7]),
                        stored(-c181 * x[1] - r * x[3] + c180 * x[5] + c182 * x[7])};
  for (int j = 0; j < 4; ++j) {
    sum[j] = stored(static_cast<double>(even[j]) + odd[j]);
    sum[8 - j] = stored(static_cast<double>(even[j]) - odd[j]);
  }
  sum[4] = stored(static_cast<double>(x[0]) - x[2] + x[4] - x[6] + x[8]);
}

// Inactive subband: the stored half goes out once and zeros are stored.
void passStoredValues(const float* previous, float* next, float* out) {
  for (int t = 0; t < kTimeSlots; ++t) out[kSubbands * t] = previous[t];
  std::fill_n(next, kTimeSlots, 0.0f);
}

}  // namespace

void applyAntialias(float* lines, const GranuleInfo& granuleInfo) {
  const DecoderTables& t = decoderTables();
  int boundaries = granuleInfo.activeSubbands - 1;
  if (granuleInfo.block_type == kShortBlock) boundaries = granuleInfo.mixed_block_flag ? 1 : 0;
  for (int s = 1; s <= boundaries; ++s) {
    float* low = lines + 18 * s - 1;
    float* high = lines + 18 * s;
    for (int i = 0; i < 8; ++i) {
      const double a = low[-i];
      const double b = high[i];
      low[-i] = stored(a * t.AntialiasCs[i] - b * t.AntialiasCa[i]);
      high[i] = stored(b * t.AntialiasCs[i] + a * t.AntialiasCa[i]);
    }
  }
}

void imdctLong(float* in, const float* previous, float* next, const float* window, float* out) {
  // Running sums turn the 36-point transform into two 9-point cosine sums.
  for (int k = 17; k >= 1; --k) in[k] = stored(static_cast<double>(in[k]) + in[k - 1]);
  for (int k = 17; k >= 3; k -= 2) in[k] = stored(static_cast<double>(in[k]) + in[k - 2]);
  float even[9], odd[9], evenSum[9], oddSum[9];
  for (int m = 0; m < 9; ++m) {
    even[m] = in[2 * m];
    odd[m] = in[2 * m + 1];
  }
  cosineSum9(even, evenSum);
  cosineSum9(odd, oddSum);
  const DecoderTables& t = decoderTables();
  for (int v = 0; v < 9; ++v) {
    const float u = stored(static_cast<double>(t.Imdct36Scale[v]) * oddSum[v]);
    const float p = stored(static_cast<double>(evenSum[v]) + u);
    const float d = stored(static_cast<double>(evenSum[v]) - u);
    next[9 + v] = stored(static_cast<double>(p) * window[27 + v]);
    next[8 - v] = stored(static_cast<double>(p) * window[26 - v]);
    out[kSubbands * (8 - v)] = stored(previous[8 - v] + static_cast<double>(d) * window[8 - v]);
    out[kSubbands * (9 + v)] = stored(previous[9 + v] + static_cast<double>(d) * window[9 + v]);
  }
}

namespace {

// One 12-point transform of a short window: its six lines in, 12 windowed values out.
void imdct12(const float* line, const float* window, float* y) {
  const DecoderTables& t = decoderTables();
  double a0 = line[0], a1 = line[3], a2 = line[6], a3 = line[9], a4 = line[12], a5 = line[15];
  a5 = stored(a5 + a4);
  a4 = stored(a4 + a3);
  a3 = stored(a3 + a2);
  a2 = stored(a2 + a1);
  a1 = stored(a1 + a0);
  a5 = stored(a5 + a3);
  a3 = stored(a3 + a1);
  a2 = stored(a2 * t.CosPi6);
  a3 = stored(a3 * t.CosPi6);
  const float p = stored(a0 - a4);
  const float q = stored((a1 - a5) * t.Imdct12Scale[1]);
  const float r0 = stored(static_cast<double>(p) + q);
  const float r1 = stored(static_cast<double>(p) - q);
  a0 = stored(a0 + a4 * t.CosPi3);
  const float e = stored(a0 + a2);
  a0 = stored(a0 - a2);
  a1 = stored(a1 + a5 * t.CosPi3);
  const float f = stored((a1 + a3) * t.Imdct12Scale[0]);
  a1 = stored((a1 - a3) * t.Imdct12Scale[2]);
  const float ef = stored(static_cast<double>(e) + f), eMinusF = stored(static_cast<double>(e) - f);
  const float sum01 = stored(a0 + a1), diff01 = stored(a0 - a1);
  const float value[12] = {diff01, r1, eMinusF, eMinusF, r1, diff01, sum01, r0, ef, ef, r0, sum01};
  for (int i = 0; i < 12; ++i) y[i] = stored(static_cast<double>(value[i]) * window[i]);
}

}  // namespace

void imdctShort(float* in, const float* previous, float* next, const float* window, float* out) {
  float y[3][12];
  for (int w = 0; w < 3; ++w) imdct12(in + w, window, y[w]);
  for (int t = 0; t < 6; ++t) {
    out[kSubbands * t] = previous[t];
    out[kSubbands * (6 + t)] = stored(previous[6 + t] + static_cast<double>(y[0][t]));
    out[kSubbands * (12 + t)] = stored(previous[12 + t] + static_cast<double>(y[0][6 + t]) + y[1][t]);
    next[t] = stored(static_cast<double>(y[1][6 + t]) + y[2][t]);
    next[6 + t] = y[2][6 + t];
    next[12 + t] = 0.0f;
  }
}

void hybridSynthesis(float* lines, HybridOutput& output, int channel, const GranuleInfo& granuleInfo,
                     OverlapStore& store) {
  const DecoderTables& t = decoderTables();
  const int b = store.overlapHalf[channel];
  const float* previous = store.half[b][channel].data();
  float* next = store.half[1 - b][channel].data();
  store.overlapHalf[channel] = 1 - b;
  float* out = output.data();

  int s = 0;
  if (granuleInfo.mixed_block_flag) {
    // The two lowest subbands of a mixed block are long blocks with the normal window.
    imdctLong(lines, previous, next, t.ImdctWindows[0].data(), out);
    imdctLong(lines + 18, previous + 18, next + 18, t.ImdctWindowsOdd[0].data(), out + 1);
    s = 2;
  }
  const int type = granuleInfo.block_type;
  const int active = std::min(granuleInfo.activeSubbands, kSubbands);
  for (; s < active; s += 2) {
    float* even = lines + 18 * s;
    if (type == kShortBlock) {
      imdctShort(even, previous + 18 * s, next + 18 * s, t.ImdctWindows[2].data(), out + s);
      imdctShort(even + 18, previous + 18 * s + 18, next + 18 * s + 18, t.ImdctWindowsOdd[2].data(), out + s + 1);
    } else {
      imdctLong(even, previous + 18 * s, next + 18 * s, t.ImdctWindows[type].data(), out + s);
      imdctLong(even + 18, previous + 18 * s + 18, next + 18 * s + 18, t.ImdctWindowsOdd[type].data(), out + s + 1);
    }
  }
  for (; s < kSubbands; ++s) passStoredValues(previous + 18 * s, next + 18 * s, out + s);
}

}  // namespace zorbe::layer3
