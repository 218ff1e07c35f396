// Which MPEG audio frames the copy path streams: Layer III at 44100, 22050 and 11025 Hz
// with a bit rate, the sampling rates an SWF sound stream declares.
#pragma once

#include <cstdint>
#include <optional>

#include "mpeg/frame_header.h"

namespace zorbe {

using mpeg::readBigEndian32;

// Values of the last header accepted.
struct FrameHeaderInfo {
  int stereo = 0;      // 1 unless mode is 11 (single channel)
  int sampleRate = 0;  // 44100 (MPEG-1), 22050 (MPEG-2) or 11025 (MPEG-2.5) Hz
  int bitrate = 0;     // kbit/s
  int bodyLength = 0;  // bytes of the frame after its 4-byte header, 0 to kMaxFrameBodyLength
};

// Largest body an accepted header describes: 160 kbit/s at 11025 Hz, padded
// (320 kbit/s at 44100 Hz gives the same).
inline constexpr int kMaxFrameBodyLength = 1041;

// Returns the samples per frame (1152 or 576) for a supported header, 0 without a sync,
// -1 for a sync the program does not stream. Only a positive result fills `info`.
// Free-format (bitrate_index 0) and forbidden (15) headers are unsupported: they carry
// no frame length.
int parseFrameHeader(std::uint32_t header, FrameHeaderInfo& info);

// Channel mode 11, read from the word's bits.
inline bool isSingleChannel(std::uint32_t header) { return ((header >> 6) & 3) == 3; }

// The header of a supported frame, decoded; none for any other word.
constexpr std::optional<mpeg::FrameHeader> supportedFrameHeader(std::uint32_t header) {
  std::optional<mpeg::FrameHeader> h = mpeg::decodeFrameHeader(header);
  if (!h || h->layer != 3 || h->bitrate == 0 || h->samplingFrequency != 0) return std::nullopt;
  return h;
}

}  // namespace zorbe
