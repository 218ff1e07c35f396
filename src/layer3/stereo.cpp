#include "layer3/stereo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "layer3/decoder_tables.h"
#include "layer3/vector_path.h"

namespace zorbe::layer3 {

namespace {

// An intensity position of 7 marks a band that is coded as plain stereo.
constexpr int kNotIntensityCoded = 7;

// Intensity positions of the low rates reach 31 (5-bit scale factors of the intensity-coded
// channel); positions 16..31 continue the power formula of the 16-entry tables.
constexpr int kTablePositions = 16;
constexpr int kLsfPositions = 32;

struct PowContinuation {
  float left[2][2][kLsfPositions - kTablePositions];  // [msStereo][intensity scale][position - 16]
  float right[2][2][kLsfPositions - kTablePositions];
};

const PowContinuation& powContinuation() {
  static const PowContinuation table = [] {
    PowContinuation c{};
    for (int ms = 0; ms < 2; ++ms)
      for (int scale = 0; scale < 2; ++scale)
        for (int p = kTablePositions; p < kLsfPositions; ++p) {
          const double base = std::pow(2.0, -(scale + 1) / 4.0);
          const double gain = ms ? std::numbers::sqrt2 : 1.0;
          const bool odd = (p & 1) != 0;
          c.left[ms][scale][p - kTablePositions] = static_cast<float>(gain * (odd ? std::pow(base, (p + 1) / 2) : 1.0));
          c.right[ms][scale][p - kTablePositions] = static_cast<float>(gain * (odd ? 1.0 : std::pow(base, p / 2)));
        }
    return c;
  }();
  return table;
}

// The (left, right) factors of one granule, by intensity position.
struct IntensityFactors {
  const float* left;   // positions 0..15
  const float* right;
  const float* extraLeft = nullptr;  // positions 16..31, low rates only
  const float* extraRight = nullptr;

  // False for a position the tables do not cover (not possible with valid scale-factor widths).
  bool lookUp(int position, double& l, double& r) const {
    if (position >= 0 && position < kTablePositions) {
      l = left[position];
      r = right[position];
      return true;
    }
    if (extraLeft == nullptr || position < kTablePositions || position >= kLsfPositions) return false;
    l = extraLeft[position - kTablePositions];
    r = extraRight[position - kTablePositions];
    return true;
  }
};

IntensityFactors chooseFactors(const GranuleInfo& granuleInfo1, bool msStereo, bool lsf) {
  const DecoderTables& t = decoderTables();
  if (!lsf)
    return msStereo ? IntensityFactors{t.IntensityTanLeftMs.data(), t.IntensityTanRightMs.data()}
                    : IntensityFactors{t.IntensityTanLeft.data(), t.IntensityTanRight.data()};
  const int scale = granuleInfo1.scalefac_compress & 1;
  const int ms = msStereo ? 1 : 0;
  const PowContinuation& extra = powContinuation();
  return msStereo ? IntensityFactors{t.IntensityPowLeftMs[scale].data(), t.IntensityPowRightMs[scale].data(),
                                     extra.left[ms][scale], extra.right[ms][scale]}
                  : IntensityFactors{t.IntensityPowLeft[scale].data(), t.IntensityPowRight[scale].data(),
                                     extra.left[ms][scale], extra.right[ms][scale]};
}

// Sets `count` lines, `step` apart from `first`, of both channels from channel 0's value.
void processBand(std::array<SpectralLines, 2>& lines, int first, int count, int step, int position, const IntensityFactors& factors) {
  double left = 0, right = 0;
  if (position == kNotIntensityCoded || !factors.lookUp(position, left, right)) return;
  SpectralLines& left0 = lines[0];
  SpectralLines& right1 = lines[1];
  for (int j = 0, i = first; j < count && i < kGranuleLines; ++j, i += step) {
    const double v = left0[i];
    left0[i] = static_cast<float>(v * left);
    right1[i] = static_cast<float>(v * right);
  }
}

void intensityShortBlock(std::array<SpectralLines, 2>& lines, const ScaleFactors& sf, const GranuleInfo& gi, const ScaleFactorBandTable& bands,
                         const IntensityFactors& factors) {
  const int mixed = gi.mixed_block_flag ? 1 : 0;
  bool longPart = mixed != 0;
  for (int w = 0; w < 3; ++w) {
    const int firstBand = gi.shortBandEnd[w];
    if (firstBand > 3) longPart = false;
    for (int b = firstBand; b <= 11; ++b)
      processBand(lines, bands.shortBound[b] + w, bands.shortWidth[b], 3, sf[3 * b + w - mixed], factors);
    // Band 12 has no scale factor of its own and takes band 11's position.
    processBand(lines, bands.shortBound[12] + w, bands.shortWidth[12], 3, sf[33 + w - mixed], factors);
  }
  if (!longPart) return;
  for (int b = gi.longBandEnd; b <= 7; ++b)
    processBand(lines, bands.longBound[b], bands.longWidth[b], 1, sf[b], factors);
}

void intensityLongBlock(std::array<SpectralLines, 2>& lines, const ScaleFactors& sf, const GranuleInfo& gi, const ScaleFactorBandTable& bands,
                        const IntensityFactors& factors) {
  for (int b = gi.longBandEnd; b <= 20; ++b)
    processBand(lines, bands.longBound[b], bands.longWidth[b], 1, sf[b], factors);
  // Band 21 takes band 20's position; when channel 1 has non-zero lines in band 21 itself
  // (longBandEnd 22) nothing above them is intensity-coded.
  if (gi.longBandEnd <= 21) processBand(lines, bands.longBound[21], bands.longWidth[21], 1, sf[20], factors);
}

}  // namespace

void applyIntensityStereo(std::array<SpectralLines, 2>& lines, const ScaleFactors& scaleFactors1, const GranuleInfo& granuleInfo1,
                          int sampleRateIndex, bool msStereo, bool lsf) {
  const ScaleFactorBandTable& bands = ScaleFactorBands[rateRow(sampleRateIndex)];
  const IntensityFactors factors = chooseFactors(granuleInfo1, msStereo, lsf);
  if (granuleInfo1.block_type == BlockType::shortWindows)
    intensityShortBlock(lines, scaleFactors1, granuleInfo1, bands, factors);
  else
    intensityLongBlock(lines, scaleFactors1, granuleInfo1, bands, factors);
}

namespace {

// The lines [0, n) of both channels, in one pass: with `midSide` channel 1 becomes l - r and
// channel 0 (l + r) + (l - r), M/S undone and mixed; without it channel 0 becomes l + r.
// Every value is the same single-precision sum as in two passes.
inline void midSideAndMixLine(float* channel0, float* channel1, int i, bool midSide) {
  const float l = channel0[i];
  const float r = channel1[i];
  if (midSide) {
    const float side = l - r;
    channel1[i] = side;
    channel0[i] = (l + r) + side;
  } else {
    channel0[i] = l + r;
  }
}

#if defined(__SSE2__)
// Four lines from `first` on at a time; returns the first line left over.
int midSideAndMixFours(float* channel0, float* channel1, int first, int n, bool midSide) {
  int i = first;
  for (; i + 4 <= n; i += 4) {
    const __m128 l = _mm_loadu_ps(channel0 + i);
    const __m128 r = _mm_loadu_ps(channel1 + i);
    if (midSide) {
      const __m128 side = _mm_sub_ps(l, r);
      _mm_storeu_ps(channel1 + i, side);
      _mm_storeu_ps(channel0 + i, _mm_add_ps(_mm_add_ps(l, r), side));
    } else {
      _mm_storeu_ps(channel0 + i, _mm_add_ps(l, r));
    }
  }
  return i;
}
#endif

#if ZORBE_AVX_FORMS
// Eight lines at a time; returns the first line left over.
ZORBE_AVX int midSideAndMixEights(float* channel0, float* channel1, int n, bool midSide) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 l = _mm256_loadu_ps(channel0 + i);
    const __m256 r = _mm256_loadu_ps(channel1 + i);
    if (midSide) {
      const __m256 side = _mm256_sub_ps(l, r);
      _mm256_storeu_ps(channel1 + i, side);
      _mm256_storeu_ps(channel0 + i, _mm256_add_ps(_mm256_add_ps(l, r), side));
    } else {
      _mm256_storeu_ps(channel0 + i, _mm256_add_ps(l, r));
    }
  }
  return i;
}
#endif

void midSideAndMix(float* channel0, float* channel1, int n, bool midSide) {
  int i = 0;
#if ZORBE_AVX_FORMS
  if (avxInUse()) i = midSideAndMixEights(channel0, channel1, n, midSide);
#endif
#if defined(__SSE2__)
  i = midSideAndMixFours(channel0, channel1, i, n, midSide);
#endif
  for (; i < n; ++i) midSideAndMixLine(channel0, channel1, i, midSide);
}

void undoMidSide(float* channel0, float* channel1, int n) {
  for (int i = 0; i < n; ++i) {
    const float l = channel0[i];
    const float r = channel1[i];
    channel0[i] = l + r;
    channel1[i] = l - r;
  }
}

}  // namespace

void applyMidSideAndDownmix(std::array<SpectralLines, 2>& lines, GranuleInfo& granuleInfo0, GranuleInfo& granuleInfo1,
                            const ScaleFactors& scaleFactors1, int sampleRateIndex, bool msStereo,
                            bool intensityStereo, bool lsf, int linesWanted) {
  float* channel0 = lines[0].data();
  float* channel1 = lines[1].data();
  const int active = std::max(granuleInfo0.activeSubbands, granuleInfo1.activeSubbands);
  const int n = std::clamp(std::min(kLinesPerSubband * std::min(active, kSubbands), linesWanted), 0, kGranuleLines);
  if (intensityStereo) {
    // Intensity stereo works on M/S-decoded lines and rewrites both channels before the mix.
    if (msStereo) undoMidSide(channel0, channel1, n);
    applyIntensityStereo(lines, scaleFactors1, granuleInfo1, sampleRateIndex, msStereo, lsf);
    midSideAndMix(channel0, channel1, n, false);
  } else {
    midSideAndMix(channel0, channel1, n, msStereo);
  }
  granuleInfo0.activeSubbands = granuleInfo1.activeSubbands = active;
}

}  // namespace zorbe::layer3
