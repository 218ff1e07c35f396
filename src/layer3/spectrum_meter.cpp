#include "layer3/spectrum_meter.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {

namespace {

constexpr float kCeiling = 32.0f;
constexpr int kTimeSlots = kLinesPerSubband;  // one per line of a subband

// One band at one time slot: instant rise, else a thousandth of the way toward the value.
inline float meterBand(float sample, float gain, float level) {
  float v = static_cast<float>(static_cast<double>(std::fabs(sample)) * 32.0 * gain);
  if (v > kCeiling) v = kCeiling;
  // Equal values take the smoothing path, which then leaves the level unchanged.
  if (v > level) return v;
  return static_cast<float>((static_cast<double>(level) * 999.0 + v) * 0.001);
}

#if defined(__SSE2__)
// Two floats into the low half of a register (__m128i loads may alias any type).
inline __m128 loadTwo(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }

// meterBand for two neighbouring bands at once, with the same double-precision operations
// in the same order, so every level comes out bit for bit the same.
inline void meterTwoBands(const float* sample, const float* gain, float* level) {
  const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 x = _mm_and_ps(loadTwo(sample), noSign);
  const __m128 g = loadTwo(gain);
  const __m128d scaled = _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(x), _mm_set1_pd(32.0)), _mm_cvtps_pd(g));
  // min(32, v) is 32 exactly where v > 32.
  const __m128 v = _mm_min_ps(_mm_set1_ps(kCeiling), _mm_cvtpd_ps(scaled));
  const __m128 old = loadTwo(level);
  const __m128d mixed = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(old), _mm_set1_pd(999.0)), _mm_cvtps_pd(v));
  const __m128 smoothed = _mm_cvtpd_ps(_mm_mul_pd(mixed, _mm_set1_pd(0.001)));
  const __m128 rises = _mm_cmpgt_ps(v, old);
  const __m128 result = _mm_or_ps(_mm_and_ps(rises, v), _mm_andnot_ps(rises, smoothed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(level), _mm_castps_si128(result));
}
#endif

}  // namespace

int bandsThatMove(const SpectrumLevels& levels) {
  const auto& gains = decoderTables().MeterGains;
  int bands = kSpectrumBands;
  while (bands > 0 && gains[bands - 1] == 0.0f && levels.band[bands - 1] == 0.0f) --bands;
  return bands;
}

void updateSpectrumLevels(const float* samples, SpectrumLevels& levels) {
  const float* gains = decoderTables().MeterGains.data();
  const int bands = bandsThatMove(levels);
  float* level = levels.band.data();
  for (int t = 0; t < kTimeSlots; ++t) {
    const float* slot = samples + kSpectrumBands * t;
    int k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= bands; k += 2) meterTwoBands(slot + k, gains + k, level + k);
#endif
    for (; k < bands; ++k) level[k] = meterBand(slot[k], gains[k], level[k]);
  }
}

}  // namespace zorbe::layer3
