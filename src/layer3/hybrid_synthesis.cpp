#include "layer3/hybrid_synthesis.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "layer3/decoder_tables.h"
#include "layer3/side_info.h"

namespace zorbe::layer3 {

namespace {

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

#if defined(__SSE2__)
namespace {

// The butterflies i and i + 1 of one boundary at once, lane 0 for i: the same double-precision
// products and sums as the scalar code, one rounding each, so the lines come out the same.
struct AntialiasPairs {
  __m128d cs[4], ca[4];
};

const AntialiasPairs& antialiasPairs() {
  static const AntialiasPairs pairs = [] {
    const DecoderTables& t = decoderTables();
    AntialiasPairs built;
    for (int j = 0; j < 4; ++j) {
      built.cs[j] = _mm_set_pd(t.AntialiasCs[2 * j + 1], t.AntialiasCs[2 * j]);
      built.ca[j] = _mm_set_pd(t.AntialiasCa[2 * j + 1], t.AntialiasCa[2 * j]);
    }
    return built;
  }();
  return pairs;
}

inline void antialiasBoundary(float* low, float* high, const AntialiasPairs& c) {
  for (int j = 0; j < 4; ++j) {
    const int i = 2 * j;
    // low[-i - 1] and low[-i] lie side by side; lane 0 must be low[-i].
    __m128 lowPair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low - i - 1)));
    lowPair = _mm_shuffle_ps(lowPair, lowPair, _MM_SHUFFLE(3, 2, 0, 1));
    const __m128d a = _mm_cvtps_pd(lowPair);
    const __m128d b = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(high + i))));
    __m128 newLow = _mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(a, c.cs[j]), _mm_mul_pd(b, c.ca[j])));
    const __m128 newHigh = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(b, c.cs[j]), _mm_mul_pd(a, c.ca[j])));
    newLow = _mm_shuffle_ps(newLow, newLow, _MM_SHUFFLE(3, 2, 0, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low - i - 1), _mm_castps_si128(newLow));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(high + i), _mm_castps_si128(newHigh));
  }
}

}  // namespace
#endif

void applyAntialias(float* lines, const GranuleInfo& granuleInfo, int subbandsWanted) {
  int boundaries = granuleInfo.activeSubbands - 1;
  if (granuleInfo.block_type == kShortBlock) boundaries = granuleInfo.mixed_block_flag ? 1 : 0;
  // Boundary s changes subbands s - 1 and s; the one above the last wanted subband still counts.
  boundaries = std::min(boundaries, subbandsWanted);
#if defined(__SSE2__)
  const AntialiasPairs& pairs = antialiasPairs();
  for (int s = 1; s <= boundaries; ++s) antialiasBoundary(lines + 18 * s - 1, lines + 18 * s, pairs);
#else
  const DecoderTables& t = decoderTables();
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
#endif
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

#if defined(__SSE2__)
// imdctLong for the two subbands of a pair at once: lane 0 of every vector belongs to the
// even subband, lane 1 to the odd one. Each step is the scalar step with the same double-
// precision operations in the same order, rounded to single precision where the scalar
// code stores, so both outputs are bit for bit those of two imdctLong calls.
namespace {

using Pair = __m128d;

inline Pair stored(Pair value) { return _mm_cvtps_pd(_mm_cvtpd_ps(value)); }
inline Pair both(double value) { return _mm_set1_pd(value); }
inline Pair lanes(const float* even, const float* odd) {
  return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(even), _mm_load_ss(odd)));
}
inline Pair add(Pair a, Pair b) { return _mm_add_pd(a, b); }
inline Pair sub(Pair a, Pair b) { return _mm_sub_pd(a, b); }
inline Pair mul(Pair a, Pair b) { return _mm_mul_pd(a, b); }
// Stores lane 0 at even and lane 1 at odd, as floats.
inline void storeLanes(Pair value, float* even, float* odd) {
  const __m128 f = _mm_cvtpd_ps(value);
  _mm_store_ss(even, f);
  _mm_store_ss(odd, _mm_shuffle_ps(f, f, 1));
}

void cosineSum9Pair(const Pair* x, Pair* sum) {
  const DecoderTables& t = decoderTables();
  const Pair c90 = both(t.Cos9Set[0]), c91 = both(t.Cos9Set[1]), c92 = both(t.Cos9Set[2]);
  const Pair c180 = both(t.Cos18Set[0]), c181 = both(t.Cos18Set[1]), c182 = both(t.Cos18Set[2]);
  const Pair h = both(t.CosPi3), r = both(t.CosPi6);
  const Pair base = stored(add(x[0], mul(h, x[6])));
  // x[0] - x[6] is a single-precision difference in the scalar code; a double difference
  // of two floats rounded once to single precision is the same value.
  const Pair even[4] = {
      stored(sub(sub(add(base, mul(c90, x[2])), mul(c92, x[4])), mul(c91, x[8]))),
      stored(add(stored(sub(x[0], x[6])), mul(h, sub(sub(x[2], x[4]), x[8])))),
      stored(sub(sub(add(base, mul(c91, x[2])), mul(c90, x[4])), mul(c92, x[8]))),
      stored(sub(sub(add(base, mul(c92, x[2])), mul(c91, x[4])), mul(c90, x[8])))};
  const Pair negate = both(-0.0);
  const Pair odd[4] = {
      stored(sub(sub(add(mul(c180, x[1]), mul(r, x[3])), mul(c182, x[5])), mul(c181, x[7]))),
      stored(mul(r, sub(sub(x[1], x[5]), x[7]))),
      stored(add(add(sub(mul(_mm_xor_pd(c182, negate), x[1]), mul(r, x[3])), mul(c181, x[5])), mul(c180, x[7]))),
      stored(add(add(sub(mul(_mm_xor_pd(c181, negate), x[1]), mul(r, x[3])), mul(c180, x[5])), mul(c182, x[7])))};
  for (int j = 0; j < 4; ++j) {
    sum[j] = stored(add(even[j], odd[j]));
    sum[8 - j] = stored(sub(even[j], odd[j]));
  }
  sum[4] = stored(add(sub(add(sub(x[0], x[2]), x[4]), x[6]), x[8]));
}

// The two window rows of a pair, lane by lane, as doubles (the values the scalar code's
// products use).
struct WindowPairs {
  Pair value[36];
  const Pair& operator[](int i) const { return value[i]; }
};

WindowPairs windowPairs(const float* evenWindow, const float* oddWindow) {
  WindowPairs pairs;
  for (int i = 0; i < 36; ++i) pairs.value[i] = lanes(evenWindow + i, oddWindow + i);
  return pairs;
}

// Built once: the rows never change, and converting them per call cost a third of the work.
const WindowPairs& longWindowPairs(int blockType) {
  struct Rows {
    WindowPairs type[4];
  };
  static const Rows rows = [] {
    const DecoderTables& t = decoderTables();
    Rows built;
    for (int type = 0; type < 4; ++type)
      built.type[type] = windowPairs(t.ImdctWindows[type].data(), t.ImdctWindowsOdd[type].data());
    return built;
  }();
  return rows.type[blockType & 3];
}

void imdctLongPairWith(float* in, const float* previous, float* next, const WindowPairs& window, float* out) {
  Pair line[18];
  for (int k = 0; k < 18; ++k) line[k] = lanes(in + k, in + 18 + k);
  for (int k = 17; k >= 1; --k) line[k] = stored(add(line[k], line[k - 1]));
  for (int k = 17; k >= 3; k -= 2) line[k] = stored(add(line[k], line[k - 2]));
  Pair even[9], odd[9], evenSum[9], oddSum[9];
  for (int m = 0; m < 9; ++m) {
    even[m] = line[2 * m];
    odd[m] = line[2 * m + 1];
  }
  cosineSum9Pair(even, evenSum);
  cosineSum9Pair(odd, oddSum);
  const DecoderTables& t = decoderTables();
  const float* previousOdd = previous + 18;
  float* nextOdd = next + 18;
  for (int v = 0; v < 9; ++v) {
    const Pair u = stored(mul(both(t.Imdct36Scale[v]), oddSum[v]));
    const Pair p = stored(add(evenSum[v], u));
    const Pair d = stored(sub(evenSum[v], u));
    storeLanes(mul(p, window[27 + v]), next + 9 + v, nextOdd + 9 + v);
    storeLanes(mul(p, window[26 - v]), next + 8 - v, nextOdd + 8 - v);
    storeLanes(add(lanes(previous + 8 - v, previousOdd + 8 - v), mul(d, window[8 - v])), out + kSubbands * (8 - v),
               out + kSubbands * (8 - v) + 1);
    storeLanes(add(lanes(previous + 9 + v, previousOdd + 9 + v), mul(d, window[9 + v])), out + kSubbands * (9 + v),
               out + kSubbands * (9 + v) + 1);
  }
}

}  // namespace

void imdctLongPair(float* in, const float* previous, float* next, const float* evenWindow, const float* oddWindow,
                   float* out) {
  imdctLongPairWith(in, previous, next, windowPairs(evenWindow, oddWindow), out);
}

// The pair with the cached window rows of a block type.
void imdctLongPairOfType(float* in, const float* previous, float* next, int blockType, float* out) {
  imdctLongPairWith(in, previous, next, longWindowPairs(blockType), out);
}
#else
void imdctLongPair(float* in, const float* previous, float* next, const float* evenWindow, const float* oddWindow,
                   float* out) {
  imdctLong(in, previous, next, evenWindow, out);
  imdctLong(in + 18, previous + 18, next + 18, oddWindow, out + 1);
}

void imdctLongPairOfType(float* in, const float* previous, float* next, int blockType, float* out) {
  const DecoderTables& t = decoderTables();
  imdctLongPair(in, previous, next, t.ImdctWindows[blockType & 3].data(), t.ImdctWindowsOdd[blockType & 3].data(), out);
}
#endif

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
                     OverlapStore& store, int subbandsWanted) {
  const DecoderTables& t = decoderTables();
  const int b = store.overlapHalf[channel];
  const float* previous = store.half[b][channel].data();
  float* next = store.half[1 - b][channel].data();
  store.overlapHalf[channel] = 1 - b;
  float* out = output.data();

  int s = 0;
  if (granuleInfo.mixed_block_flag) {
    // The two lowest subbands of a mixed block are long blocks with the normal window.
    imdctLongPairOfType(lines, previous, next, 0, out);
    s = 2;
  }
  const int type = granuleInfo.block_type;
  const int wanted = std::clamp(subbandsWanted, 2, kSubbands);
  const int active = std::min(granuleInfo.activeSubbands, wanted);
  for (; s < active; s += 2) {
    float* even = lines + 18 * s;
    if (type == kShortBlock) {
      imdctShort(even, previous + 18 * s, next + 18 * s, t.ImdctWindows[2].data(), out + s);
      imdctShort(even + 18, previous + 18 * s + 18, next + 18 * s + 18, t.ImdctWindowsOdd[2].data(), out + s + 1);
    } else {
      imdctLongPairOfType(even, previous + 18 * s, next + 18 * s, type, out + s);
    }
  }
  for (; s < wanted; ++s) passStoredValues(previous + 18 * s, next + 18 * s, out + s);
}

}  // namespace zorbe::layer3
