#include "layer3/spectrum_meter.h"

#include <cmath>

#include "layer3/decoder_tables.h"
#include "layer3/vector_path.h"

namespace zorbe::layer3 {

namespace {

constexpr float kCeiling = 32.0f;
constexpr int kTimeSlots = kLinesPerSubband;  // one per line of a subband

// The level formula of one band at one time slot: instant rise, else a thousandth of the way
// toward the value v = |x|·32·gain, taken in double precision and rounded once. `scale` is
// 32·gain, which is exact as a float; |x|·scale of two floats is exact as a double, so
// the single-precision product is v, rounded once.
inline float meterBand(float sample, float scale, float level) {
  float v = std::fabs(sample) * scale;
  if (v > kCeiling) v = kCeiling;
  // Equal values take the smoothing path, which then leaves the level unchanged.
  if (v > level) return v;
  return static_cast<float>((static_cast<double>(level) * 999.0 + v) * 0.001);
}

inline float scaleOf(float gain) { return 32.0f * gain; }

// Each band's level is carried through the 18 slots on its own (bands outer, slots inner),
// so it stays in a register and its scale is computed once per granule.
void meterBands(const float* samples, const float* gains, float* level, int first, int end) {
  for (int k = first; k < end; ++k) {
    const float scale = scaleOf(gains[k]);
    float value = level[k];
    for (int t = 0; t < kTimeSlots; ++t) value = meterBand(samples[kSubbands * t + k], scale, value);
    level[k] = value;
  }
}

#if defined(__SSE2__)
// Two floats into the low half of a register (__m128i loads may alias any type).
inline __m128 loadTwo(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }

// meterBands for two neighbouring bands at once, with the same double-precision operations
// in the same order, so every level comes out bit for bit the same.
void meterTwoBands(const float* samples, const float* gains, float* level) {
  const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 scale = _mm_mul_ps(_mm_set1_ps(32.0f), loadTwo(gains));
  __m128 value = loadTwo(level);
  for (int t = 0; t < kTimeSlots; ++t) {
    const __m128 x = _mm_and_ps(loadTwo(samples + kSubbands * t), noSign);
    // min(32, v) is 32 exactly where v > 32.
    const __m128 v = _mm_min_ps(_mm_set1_ps(kCeiling), _mm_mul_ps(x, scale));
    const __m128d mixed = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(value), _mm_set1_pd(999.0)), _mm_cvtps_pd(v));
    const __m128 smoothed = _mm_cvtpd_ps(_mm_mul_pd(mixed, _mm_set1_pd(0.001)));
    const __m128 rises = _mm_cmpgt_ps(v, value);
    value = _mm_or_ps(_mm_and_ps(rises, v), _mm_andnot_ps(rises, smoothed));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(level), _mm_castps_si128(value));
}

// Bands from `first` on in pairs; returns the first band left over.
int meterPairs(const float* samples, const float* gains, float* level, int first, int end) {
  int k = first;
  for (; k + 2 <= end; k += 2) meterTwoBands(samples + k, gains + k, level + k);
  return k;
}
#endif

#if ZORBE_AVX_FORMS
// One quadruple of bands in the AVX form: lanes from `lanes` on get zero samples: they are
// bands above the moving ones (no gain, level 0), whose level 0 then stays.
struct BandQuad {
  __m128 noSign;
  __m128 scale;
  __m128 value;

  BandQuad() = default;
  ZORBE_AVX BandQuad(const float* gains, const float* level, int lanes) {
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128 keep = _mm_castsi128_ps(_mm_cmplt_epi32(lane, _mm_set1_epi32(lanes)));
    noSign = _mm_and_ps(keep, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    scale = _mm_mul_ps(_mm_set1_ps(32.0f), _mm_loadu_ps(gains));
    value = _mm_loadu_ps(level);
  }

  // meterTwoBands' step for four bands, four doubles per register.
  ZORBE_AVX void step(const float* samples) {
    const __m128 x = _mm_and_ps(_mm_loadu_ps(samples), noSign);
    const __m128 v = _mm_min_ps(_mm_set1_ps(kCeiling), _mm_mul_ps(x, scale));
    const __m256d mixed =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(value), _mm256_set1_pd(999.0)), _mm256_cvtps_pd(v));
    const __m128 smoothed = _mm256_cvtpd_ps(_mm256_mul_pd(mixed, _mm256_set1_pd(0.001)));
    value = _mm_blendv_ps(smoothed, v, _mm_cmpgt_ps(v, value));
  }
};

// kQuads quadruples of bands from band 0, the last one ending at `end`. Each band's level
// goes through the 18 slots in a chain of dependent steps; the quadruples' chains are
// independent, so they go slot by slot side by side rather than one after the other.
template <int kQuads>
ZORBE_AVX void meterQuadsSideBySide(const float* samples, const float* gains, float* level, int end) {
  BandQuad quads[kQuads];
#pragma GCC unroll 8
  for (int q = 0; q < kQuads; ++q) quads[q] = BandQuad(gains + 4 * q, level + 4 * q, end - 4 * q);
  for (int t = 0; t < kTimeSlots; ++t)
#pragma GCC unroll 8
    for (int q = 0; q < kQuads; ++q) quads[q].step(samples + kSubbands * t + 4 * q);
#pragma GCC unroll 8
  for (int q = 0; q < kQuads; ++q) _mm_storeu_ps(level + 4 * q, quads[q].value);
}

// One quadruple after another; for band counts other than the usual 18.
ZORBE_AVX void meterQuadsInTurn(const float* samples, const float* gains, float* level, int end) {
  for (int k = 0; k < end; k += 4) {
    BandQuad quad(gains + k, level + k, end - k);
    // Unrolled: the loop's own count and branch were a sixth of the work.
#pragma GCC unroll 18
    for (int t = 0; t < kTimeSlots; ++t) quad.step(samples + kSubbands * t + k);
    _mm_storeu_ps(level + k, quad.value);
  }
}

// All bands below `end` in fours; the last four may reach past `end`, never past band 31.
ZORBE_AVX void meterQuads(const float* samples, const float* gains, float* level, int end) {
  if ((end + 3) / 4 == (kMeteredBands + 3) / 4)
    meterQuadsSideBySide<(kMeteredBands + 3) / 4>(samples, gains, level, end);
  else
    meterQuadsInTurn(samples, gains, level, end);
}
#endif

}  // namespace

// The metered bands all have a gain (ln(k + 2) > 0), the others none.
int bandsThatMove(const SpectrumLevels& levels) {
  int bands = kSubbands;
  while (bands > kMeteredBands && levels.band[bands - 1] == 0.0f) --bands;
  return bands;
}

void updateSpectrumLevels(const float* samples, SpectrumLevels& levels) {
  updateSpectrumLevels(samples, levels, bandsThatMove(levels));
}

void updateSpectrumLevels(const float* samples, SpectrumLevels& levels, int bands) {
  const float* gains = decoderTables().MeterGains.data();
  float* level = levels.band.data();
  int k = 0;
#if ZORBE_AVX_FORMS
  if (avxInUse()) {
    meterQuads(samples, gains, level, bands);
    return;
  }
#endif
#if defined(__SSE2__)
  k = meterPairs(samples, gains, level, k, bands);
#endif
  meterBands(samples, gains, level, k, bands);
}

}  // namespace zorbe::layer3
