/*
 * Settles the MP3 parameters for a source from thresholds and fixed tables, without keeping any
 * state. chooseTargetFormat picks the sample rate first, because both the table of bit rates and
 * the default depend on it. A rate other than 44100 and 22050 is treated as 11025 throughout.
 */
#include "transcode/target_format.h"

#include <array>
#include <cstdlib>

namespace zorbe {
namespace {

// MPEG-1 Layer III (ISO/IEC 11172-3), MPEG-2 Layer III (ISO/IEC 13818-3), and MPEG-2.5,
// for which LAME offers only the lower half of the MPEG-2 row.
constexpr std::array<int, 14> kMpeg1Bitrates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 14> kMpeg2Bitrates = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 8> kMpeg25Bitrates = {8, 16, 24, 32, 40, 48, 56, 64};

}  // namespace

int targetSampleRate(int sourceRate) {
  if (sourceRate >= 32000) return 44100;
  if (sourceRate >= 16000) return 22050;
  return 11025;
}

int targetChannels(int sourceChannels) { return sourceChannels == 1 ? 1 : 2; }

std::span<const int> allowedBitrates(int sampleRate) {
  if (sampleRate == 44100) return kMpeg1Bitrates;
  if (sampleRate == 22050) return kMpeg2Bitrates;
  return kMpeg25Bitrates;
}

int defaultBitrate(int sampleRate, int channels) {
  if (sampleRate == 44100) return channels == 1 ? 96 : 128;
  return sampleRate == 22050 ? 64 : 32;
}

int nearestAllowedBitrate(int sampleRate, int requested) {
  int nearest = 0;
  // Strictly less, over an ascending table, keeps the lower of two equally near rates: 72 at 22050
  // Hz is 8 away from both 64 and 80 and gives 64.
  for (int rate : allowedBitrates(sampleRate))
    if (nearest == 0 || std::abs(rate - requested) < std::abs(nearest - requested)) nearest = rate;
  return nearest;
}

TargetFormat chooseTargetFormat(int sourceRate, int sourceChannels, int requestedBitrate) {
  TargetFormat format;
  format.sampleRate = targetSampleRate(sourceRate);
  format.channels = targetChannels(sourceChannels);
  // Zero marks the default, for which bitrateAdjusted() has to stay false.
  format.requestedBitrate = requestedBitrate > 0 ? requestedBitrate : 0;
  format.bitrate = format.requestedBitrate > 0 ? nearestAllowedBitrate(format.sampleRate, format.requestedBitrate)
                                               : defaultBitrate(format.sampleRate, format.channels);
  return format;
}

}  // namespace zorbe
