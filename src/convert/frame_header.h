// MPEG audio Layer III frame header: which headers the program streams, and frame lengths.
#pragma once

#include <array>
#include <cstdint>

namespace zorbe {

// Values of the last header accepted.
struct FrameHeaderInfo {
  int stereo = 0;      // 1 unless mode is 11 (single channel)
  int sampleRate = 0;  // 44100 (MPEG-1), 22050 (MPEG-2) or 11025 (MPEG-2.5) Hz
  int bitrate = 0;     // kbit/s
  int bodyLength = 0;  // bytes of the frame after its 4-byte header, 0 to kMaxFrameBodyLength
};

// Layer III bit rates in kbit/s by bitrate_index: row 0 MPEG-1 (ISO/IEC 11172-3),
// row 1 MPEG-2 and MPEG-2.5 (ISO/IEC 13818-3). Index 0 (free format) and 15 hold 0.
inline constexpr std::array<std::array<int, 16>, 2> kBitrateTable{{
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
}};

// Largest body an accepted header describes: 160 kbit/s at 11025 Hz, padded
// (320 kbit/s at 44100 Hz gives the same).
inline constexpr int kMaxFrameBodyLength = 1041;

// Field accessors of the big-endian 32-bit header value.
inline constexpr unsigned versionBits(std::uint32_t header) { return (header >> 19) & 3u; }
inline constexpr unsigned samplingFrequencyBits(std::uint32_t header) { return (header >> 10) & 3u; }

// Returns the samples per frame (1152 or 576) for a supported header, 0 without a sync,
// -1 for a sync the program does not stream. Only a positive result fills `info`.
// Free-format (bitrate_index 0) and forbidden (15) headers are unsupported: they carry
// no frame length.
int parseFrameHeader(std::uint32_t header, FrameHeaderInfo& info);

inline std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace zorbe
