#include "convert/frame_header.h"

namespace zorbe {

int parseFrameHeader(std::uint32_t header, FrameHeaderInfo& info) {
  info.bodyLength = 0;
  if (header < 0xFFE00000u) return 0;
  const unsigned layer = (header >> 17) & 3u;
  if (layer != 1) return -1;  // 01 is Layer III
  const unsigned version = versionBits(header);
  if (version == 1) return -1;  // reserved
  const bool lowSamplingFrequency = version != 3;
  const int samples = lowSamplingFrequency ? 576 : 1152;
  const int bitrate = kBitrateTable[lowSamplingFrequency ? 1 : 0][(header >> 12) & 15u];
  if (bitrate == 0) return -1;
  if (samplingFrequencyBits(header) != 0) return -1;
  const int sampleRate = version == 3 ? 44100 : version == 2 ? 22050 : 11025;
  const int padding = static_cast<int>((header >> 9) & 1u);
  info.bitrate = bitrate;
  info.sampleRate = sampleRate;
  info.stereo = ((header >> 6) & 3u) == 3 ? 0 : 1;
  info.bodyLength = bitrate * 144000 / (sampleRate << (lowSamplingFrequency ? 1 : 0)) + padding - 4;
  return samples;
}

}  // namespace zorbe
