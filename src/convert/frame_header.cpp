#include "convert/frame_header.h"

namespace zorbe {

std::optional<mpeg::FrameHeader> supportedFrameHeader(std::uint32_t header) {
  std::optional<mpeg::FrameHeader> h = mpeg::decodeFrameHeader(header);
  if (!h || h->layer != 3 || h->bitrate == 0 || h->samplingFrequency != 0) return std::nullopt;
  return h;
}

int parseFrameHeader(std::uint32_t header, FrameHeaderInfo& info) {
  info.bodyLength = 0;
  if (header < 0xFFE00000u) return 0;
  const std::optional<mpeg::FrameHeader> h = supportedFrameHeader(header);
  if (!h) return -1;
  info.bitrate = h->bitrate;
  info.sampleRate = h->sampleRate;
  info.stereo = h->mono() ? 0 : 1;
  info.bodyLength = h->frameLength() - 4;
  return h->samplesPerFrame();
}

}  // namespace zorbe
