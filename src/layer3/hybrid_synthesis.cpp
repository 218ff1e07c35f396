#include "layer3/hybrid_synthesis.h"

#include <algorithm>
#include <array>

#include "layer3/decoder_tables.h"
#include "layer3/side_info.h"
#include "layer3/vector_path.h"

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

// Inactive subbands s .. s + count - 1: the stored halves go out once and zeros are stored.
void passStoredValues(const float* previous, float* next, float* out, int count) {
  for (int t = 0; t < kTimeSlots; ++t) {
    std::copy_n(previous + kSubbands * t, count, out + kSubbands * t);
    std::fill_n(next + kSubbands * t, count, 0.0f);
  }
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
    next[kSubbands * (9 + v)] = stored(static_cast<double>(p) * window[27 + v]);
    next[kSubbands * (8 - v)] = stored(static_cast<double>(p) * window[26 - v]);
    out[kSubbands * (8 - v)] = stored(previous[kSubbands * (8 - v)] + static_cast<double>(d) * window[8 - v]);
    out[kSubbands * (9 + v)] = stored(previous[kSubbands * (9 + v)] + static_cast<double>(d) * window[9 + v]);
  }
}

#if defined(__SSE2__)
namespace {

// The window rows of a block type in lanes: even, odd, even, odd subband (a group of lanes
// always starts at an even subband), as the doubles the scalar products use. Built once: the
// rows never change, and converting them per call cost a third of the work.
struct LongWindowLanes {
  alignas(32) double value[36][4];
  alignas(16) float single[36][4];
};

LongWindowLanes windowLanes(const float* evenWindow, const float* oddWindow) {
  LongWindowLanes lanes;
  for (int i = 0; i < 36; ++i)
    for (int lane = 0; lane < 4; ++lane) {
      lanes.single[i][lane] = (lane & 1) ? oddWindow[i] : evenWindow[i];
      lanes.value[i][lane] = lanes.single[i][lane];
    }
  return lanes;
}

// The transforms' constants in every lane, as the doubles or floats the scalar code uses.
struct LaneConstants {
  alignas(32) double cos9[3][4];
  alignas(32) double cos18[3][4];
  alignas(32) double negatedCos18[3][4];
  alignas(32) double cosPi3[4];
  alignas(32) double cosPi6[4];
  alignas(32) double imdct12Scale[3][4];
  alignas(16) float imdct36Scale[9][4];
  alignas(16) float cosPi6Single[4];
};

const LaneConstants& laneConstants() {
  static const LaneConstants constants = [] {
    const DecoderTables& t = decoderTables();
    LaneConstants built;
    for (int lane = 0; lane < 4; ++lane) {
      for (int i = 0; i < 3; ++i) {
        built.cos9[i][lane] = t.Cos9Set[i];
        built.cos18[i][lane] = t.Cos18Set[i];
        built.negatedCos18[i][lane] = -static_cast<double>(t.Cos18Set[i]);
        built.imdct12Scale[i][lane] = t.Imdct12Scale[i];
      }
      for (int i = 0; i < 9; ++i) built.imdct36Scale[i][lane] = t.Imdct36Scale[i];
      built.cosPi3[lane] = t.CosPi3;
      built.cosPi6[lane] = t.CosPi6;
      built.cosPi6Single[lane] = t.CosPi6;
    }
    return built;
  }();
  return constants;
}

const LongWindowLanes& longWindowLanes(BlockType blockType) {
  struct Rows {
    LongWindowLanes type[4];
  };
  static const Rows rows = [] {
    const DecoderTables& t = decoderTables();
    Rows built;
    for (int type = 0; type < 4; ++type)
      built.type[type] = windowLanes(t.ImdctWindows[type].data(), t.ImdctWindowsOdd[type].data());
    return built;
  }();
  return rows.type[windowRow(blockType)];
}

// Two subbands, lane 0 the even one.
namespace pairs {

using V = __m128d;
using F = __m128;  // lanes 0 and 1

inline V add(V a, V b) { return _mm_add_pd(a, b); }
inline V sub(V a, V b) { return _mm_sub_pd(a, b); }
inline V mul(V a, V b) { return _mm_mul_pd(a, b); }
inline F add(F a, F b) { return _mm_add_ps(a, b); }
inline F sub(F a, F b) { return _mm_sub_ps(a, b); }
inline F mul(F a, F b) { return _mm_mul_ps(a, b); }
inline V toDouble(F a) { return _mm_cvtps_pd(a); }
inline F toFloat(V a) { return _mm_cvtpd_ps(a); }
inline V load(const double* row) { return _mm_load_pd(row); }
inline F loadF(const float* row) { return _mm_load_ps(row); }

#include "layer3/imdct_long_lanes.inc"

inline F lanes(const float* even, const float* odd) { return _mm_unpacklo_ps(_mm_load_ss(even), _mm_load_ss(odd)); }
// Two neighbouring floats into lanes 0 and 1, and back (__m128i loads may alias any type).
inline F loadTwo(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
inline void storeTwo(F value, float* p) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(value)); }

// Both subbands' 18 lines lie one after the other in `in`; `previous`, `next` and `out` are
// the even subband's columns, the odd one's beside them.
struct PairIo {
  const float* lines;
  const float* storedValues;
  float* nextValues;
  float* output;
  F line(int k) const { return lanes(lines + k, lines + 18 + k); }
  V previous(int t) const { return toDouble(loadTwo(storedValues + kSubbands * t)); }
  void next(int t, F value) const { storeTwo(value, nextValues + kSubbands * t); }
  void out(int t, V value) const { storeTwo(toFloat(value), output + kSubbands * t); }
};

void imdctLongPairWith(float* in, const float* previous, float* next, const LongWindowLanes& rows, float* out) {
  PairIo io{in, previous, next, out};
  imdctLongLanes(io, rows);
}

}  // namespace pairs
}  // namespace

void imdctLongPair(float* in, const float* previous, float* next, const float* evenWindow, const float* oddWindow,
                   float* out) {
  pairs::imdctLongPairWith(in, previous, next, windowLanes(evenWindow, oddWindow), out);
}

// The pair with the cached window rows of a block type.
void imdctLongPairOfType(float* in, const float* previous, float* next, BlockType blockType, float* out) {
  pairs::imdctLongPairWith(in, previous, next, longWindowLanes(blockType), out);
}
#else
void imdctLongPair(float* in, const float* previous, float* next, const float* evenWindow, const float* oddWindow,
                   float* out) {
  imdctLong(in, previous, next, evenWindow, out);
  imdctLong(in + 18, previous + 1, next + 1, oddWindow, out + 1);
}

void imdctLongPairOfType(float* in, const float* previous, float* next, BlockType blockType, float* out) {
  const DecoderTables& t = decoderTables();
  imdctLongPair(in, previous, next, t.ImdctWindows[windowRow(blockType)].data(), t.ImdctWindowsOdd[windowRow(blockType)].data(), out);
}
#endif

#if ZORBE_AVX_FORMS
namespace {

// Four subbands, four doubles per register. Every function here is compiled for AVX and
// only called when the processor has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace quads {

using V = __m256d;
using F = __m128;

inline V add(V a, V b) { return _mm256_add_pd(a, b); }
inline V sub(V a, V b) { return _mm256_sub_pd(a, b); }
inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
inline F add(F a, F b) { return _mm_add_ps(a, b); }
inline F sub(F a, F b) { return _mm_sub_ps(a, b); }
inline F mul(F a, F b) { return _mm_mul_ps(a, b); }
inline V toDouble(F a) { return _mm256_cvtps_pd(a); }
inline F toFloat(V a) { return _mm256_cvtpd_ps(a); }
inline V load(const double* row) { return _mm256_load_pd(row); }
inline F loadF(const float* row) { return _mm_load_ps(row); }

#include "layer3/imdct_long_lanes.inc"

// Four subbands' 18 values, one after the other from `rows`, as 18 columns of four.
inline void transposeIn(const float* rows, F (&column)[18]) {
  for (int t = 0; t < 16; t += 4) {
    __m128 r0 = _mm_loadu_ps(rows + t), r1 = _mm_loadu_ps(rows + 18 + t);
    __m128 r2 = _mm_loadu_ps(rows + 36 + t), r3 = _mm_loadu_ps(rows + 54 + t);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    column[t] = r0;
    column[t + 1] = r1;
    column[t + 2] = r2;
    column[t + 3] = r3;
  }
  const __m128 ab = _mm_unpacklo_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows + 16)),
                                    _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows + 34)));
  const __m128 cd = _mm_unpacklo_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows + 52)),
                                    _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows + 70)));
  column[16] = _mm_movelh_ps(ab, cd);
  column[17] = _mm_movehl_ps(cd, ab);
}

// The stored, next and output slots of four neighbouring subbands lie side by side, so each
// is one load or store.
struct QuadIo {
  __m128 lineColumn[18];
  const float* storedValues;
  float* nextValues;
  float* output;
  F line(int k) const { return lineColumn[k]; }
  V previous(int t) const { return toDouble(_mm_loadu_ps(storedValues + kSubbands * t)); }
  void next(int t, F value) const { _mm_storeu_ps(nextValues + kSubbands * t, value); }
  void out(int t, V value) const { _mm_storeu_ps(output + kSubbands * t, _mm256_cvtpd_ps(value)); }
};

// imdctLongPair for subbands s .. s + 3 (s even): `in` holds their 18 lines one after the
// other; `previous`, `next` and `out` are subband s's columns.
void imdctLongQuad(const float* in, const float* previous, float* next, const LongWindowLanes& rows, float* out) {
  QuadIo io;
  io.storedValues = previous;
  io.nextValues = next;
  io.output = out;
  transposeIn(in, io.lineColumn);
  imdctLongLanes(io, rows);
}

// imdct12 per lane, for the short window whose lines are column[0], column[3], ..., column[15];
// the 12 windowed values go to y. As in the long transform, a two-float sum, difference or
// product that the scalar code rounds to single precision is a single-precision operation.
inline void imdct12Lanes(const F* column, const LongWindowLanes& rows, F* y) {
  const LaneConstants& k = laneConstants();
  const F cosPi6 = loadF(k.cosPi6Single);
  const V cosPi3 = load(k.cosPi3);
  F a0 = column[0], a1 = column[3], a2 = column[6], a3 = column[9], a4 = column[12], a5 = column[15];
  a5 = add(a5, a4);
  a4 = add(a4, a3);
  a3 = add(a3, a2);
  a2 = add(a2, a1);
  a1 = add(a1, a0);
  a5 = add(a5, a3);
  a3 = add(a3, a1);
  a2 = mul(a2, cosPi6);
  a3 = mul(a3, cosPi6);
  const F p = sub(a0, a4);
  const F q = toFloat(mul(sub(toDouble(a1), toDouble(a5)), load(k.imdct12Scale[1])));
  const F r0 = add(p, q), r1 = sub(p, q);
  a0 = toFloat(add(toDouble(a0), mul(toDouble(a4), cosPi3)));
  const F e = add(a0, a2);
  a0 = sub(a0, a2);
  a1 = toFloat(add(toDouble(a1), mul(toDouble(a5), cosPi3)));
  const F f = toFloat(mul(add(toDouble(a1), toDouble(a3)), load(k.imdct12Scale[0])));
  a1 = toFloat(mul(sub(toDouble(a1), toDouble(a3)), load(k.imdct12Scale[2])));
  const F ef = add(e, f), eMinusF = sub(e, f);
  const F sum01 = add(a0, a1), diff01 = sub(a0, a1);
  const F value[12] = {diff01, r1, eMinusF, eMinusF, r1, diff01, sum01, r0, ef, ef, r0, sum01};
  for (int i = 0; i < 12; ++i) y[i] = mul(value[i], loadF(rows.single[i]));
}

// imdctShort for subbands s .. s + 3 (s even), laid out as for imdctLongQuad; `rows` are the
// short window's.
void imdctShortQuad(const float* in, const float* previous, float* next, const LongWindowLanes& rows, float* out) {
  F line[18];
  transposeIn(in, line);
  F y[3][12];
  for (int w = 0; w < 3; ++w) imdct12Lanes(line + w, rows, y[w]);
  for (int t = 0; t < 6; ++t) {
    _mm_storeu_ps(out + kSubbands * t, _mm_loadu_ps(previous + kSubbands * t));
    _mm_storeu_ps(out + kSubbands * (6 + t), add(_mm_loadu_ps(previous + kSubbands * (6 + t)), y[0][t]));
    const V sum = add(toDouble(_mm_loadu_ps(previous + kSubbands * (12 + t))), toDouble(y[0][6 + t]));
    _mm_storeu_ps(out + kSubbands * (12 + t), toFloat(add(sum, toDouble(y[1][t]))));
    _mm_storeu_ps(next + kSubbands * t, add(y[1][6 + t], y[2][t]));
    _mm_storeu_ps(next + kSubbands * (6 + t), y[2][6 + t]);
    _mm_storeu_ps(next + kSubbands * (12 + t), _mm_setzero_ps());
  }
}

// Butterflies i .. i + 3 of the boundary between `low` (its last line) and `high`, lane j
// for butterfly i + j: the scalar butterfly's operations, one rounding each.
inline void antialiasFour(float* low, float* high, int i, V cs, V ca) {
  // low[-i - 3] .. low[-i] lie side by side; lane j must be low[-i - j].
  const __m128 lowRun = _mm_loadu_ps(low - i - 3);
  const V a = _mm256_cvtps_pd(_mm_shuffle_ps(lowRun, lowRun, _MM_SHUFFLE(0, 1, 2, 3)));
  const V b = _mm256_cvtps_pd(_mm_loadu_ps(high + i));
  const __m128 newLow = _mm256_cvtpd_ps(sub(mul(a, cs), mul(b, ca)));
  _mm_storeu_ps(low - i - 3, _mm_shuffle_ps(newLow, newLow, _MM_SHUFFLE(0, 1, 2, 3)));
  _mm_storeu_ps(high + i, _mm256_cvtpd_ps(add(mul(b, cs), mul(a, ca))));
}

void antialiasQuads(float* lines, int boundaries) {
  const DecoderTables& t = decoderTables();
  const V csLow = _mm256_cvtps_pd(_mm_loadu_ps(t.AntialiasCs.data()));
  const V csHigh = _mm256_cvtps_pd(_mm_loadu_ps(t.AntialiasCs.data() + 4));
  const V caLow = _mm256_cvtps_pd(_mm_loadu_ps(t.AntialiasCa.data()));
  const V caHigh = _mm256_cvtps_pd(_mm_loadu_ps(t.AntialiasCa.data() + 4));
  for (int s = 1; s <= boundaries; ++s) {
    antialiasFour(lines + 18 * s - 1, lines + 18 * s, 0, csLow, caLow);
    antialiasFour(lines + 18 * s - 1, lines + 18 * s, 4, csHigh, caHigh);
  }
}

}  // namespace quads
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace
#endif

void applyAntialias(float* lines, const GranuleInfo& granuleInfo, int subbandsWanted) {
  int boundaries = granuleInfo.activeSubbands - 1;
  if (granuleInfo.block_type == BlockType::shortWindows) boundaries = granuleInfo.mixed_block_flag ? 1 : 0;
  // Boundary s changes subbands s - 1 and s; the one above the last wanted subband still counts.
  boundaries = std::min(boundaries, subbandsWanted);
#if ZORBE_AVX_FORMS
  if (avxInUse()) {
    quads::antialiasQuads(lines, boundaries);
    return;
  }
#endif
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
    out[kSubbands * t] = previous[kSubbands * t];
    out[kSubbands * (6 + t)] = stored(previous[kSubbands * (6 + t)] + static_cast<double>(y[0][t]));
    out[kSubbands * (12 + t)] =
        stored(previous[kSubbands * (12 + t)] + static_cast<double>(y[0][6 + t]) + y[1][t]);
    next[kSubbands * t] = stored(static_cast<double>(y[1][6 + t]) + y[2][t]);
    next[kSubbands * (6 + t)] = y[2][6 + t];
    next[kSubbands * (12 + t)] = 0.0f;
  }
}

namespace {

// Long blocks of the pairs from subband `first` (even) while a pair starts below `active`,
// four subbands at a time where the AVX form runs; returns the subband after the last pair.
int transformLongPairs(float* lines, const float* previous, float* next, BlockType type, float* out, int first,
                       int active) {
  int s = first;
#if ZORBE_AVX_FORMS
  if (avxInUse()) {
    const LongWindowLanes& rows = longWindowLanes(type);
    // The pairs end at the first even subband from `active` on.
    const int end = (active + 1) & ~1;
    for (; s + 4 <= end; s += 4)
      quads::imdctLongQuad(lines + 18 * s, previous + s, next + s, rows, out + s);
    // A last lone pair goes with the pair before it, which is transformed once more: the
    // transform reads only lines and stored halves, so it writes the same values again.
    if (s < end && end - 4 >= first) {
      s = end - 4;
      quads::imdctLongQuad(lines + 18 * s, previous + s, next + s, rows, out + s);
      s = end;
    }
  }
#endif
  for (; s < active; s += 2) imdctLongPairOfType(lines + 18 * s, previous + s, next + s, type, out + s);
  return s;
}

// transformLongPairs for short blocks.
int transformShortPairs(float* lines, const float* previous, float* next, float* out, int first, int active) {
  int s = first;
#if ZORBE_AVX_FORMS
  if (avxInUse()) {
    const LongWindowLanes& rows = longWindowLanes(BlockType::shortWindows);
    const int end = (active + 1) & ~1;
    for (; s + 4 <= end; s += 4)
      quads::imdctShortQuad(lines + 18 * s, previous + s, next + s, rows, out + s);
    if (s < end && end - 4 >= first) {
      s = end - 4;
      quads::imdctShortQuad(lines + 18 * s, previous + s, next + s, rows, out + s);
      s = end;
    }
  }
#endif
  const DecoderTables& t = decoderTables();
  for (; s < active; s += 2) {
    imdctShort(lines + 18 * s, previous + s, next + s, t.ImdctWindows[2].data(), out + s);
    imdctShort(lines + 18 * s + 18, previous + s + 1, next + s + 1, t.ImdctWindowsOdd[2].data(),
               out + s + 1);
  }
  return s;
}

}  // namespace

void hybridSynthesis(float* lines, HybridOutput& output, int channel, const GranuleInfo& granuleInfo,
                     OverlapStore& store, int subbandsWanted) {
  const int b = store.overlapHalf[channel];
  const float* previous = store.half[b][channel].data();
  float* next = store.half[1 - b][channel].data();
  store.overlapHalf[channel] = 1 - b;
  float* out = output.data();

  int s = 0;
  if (granuleInfo.mixed_block_flag) {
    // The two lowest subbands of a mixed block are long blocks with the normal window.
    imdctLongPairOfType(lines, previous, next, BlockType::normal, out);
    s = 2;
  }
  const BlockType type = granuleInfo.block_type;
  const int wanted = std::clamp(subbandsWanted, 2, kSubbands);
  const int active = std::min(granuleInfo.activeSubbands, wanted);
  if (type == BlockType::shortWindows) {
    s = transformShortPairs(lines, previous, next, out, s, active);
  } else {
    s = transformLongPairs(lines, previous, next, type, out, s, active);
  }
  if (s < wanted) passStoredValues(previous + s, next + s, out + s, wanted - s);
}

}  // namespace zorbe::layer3
