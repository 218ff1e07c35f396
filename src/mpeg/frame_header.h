// The MPEG audio frame header (ISO/IEC 11172-3 and 13818-3): the 32-bit word, first byte
// in bits 31-24, that opens every frame of every version and layer. The one place that
// decodes it: the copy path, the Layer III analysis and the container check all ask here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zorbe::mpeg {

enum class Version { Mpeg1, Mpeg2, Mpeg25 };
enum class Mode { Stereo, JointStereo, DualChannel, SingleChannel };

struct FrameHeader {
  Version version = Version::Mpeg1;
  int layer = 3;               // 1, 2 or 3
  bool protection = false;     // protection_bit 0: a 16-bit CRC follows the header
  int bitrateIndex = 0;        // 0 (free format) to 14
  int bitrate = 0;             // kbit/s; 0 for free format
  int samplingFrequency = 0;   // the 2-bit field, 0 to 2
  int sampleRate = 0;          // Hz
  bool padding = false;        // one more slot in this frame
  Mode mode = Mode::Stereo;
  int modeExtension = 0;       // 2 bits; with joint stereo in Layer III: bit 1 M/S, bit 0 intensity

  bool mono() const { return mode == Mode::SingleChannel; }
  // MPEG-2 and MPEG-2.5: half the samples per Layer III frame, one granule.
  bool lowSamplingFrequency() const { return version != Version::Mpeg1; }
  int samplesPerFrame() const;
  // The whole frame, header included; 0 for free format, whose length no header gives.
  int frameLength() const;
};

// Bit rates in kbit/s by [low sampling frequency][layer - 1][bitrate_index]; index 0 is
// free format, index 15 forbidden.
inline constexpr std::array<std::array<std::array<int, 16>, 3>, 2> kBitrates{{
    {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}},
    {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}},
}};

// The header `word` holds, or none without the eleven sync bits or with a reserved field:
// version 01, layer 00, bitrate_index 15 or sampling_frequency 11. Free format is a header.
std::optional<FrameHeader> decodeFrameHeader(std::uint32_t word);

inline std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace zorbe::mpeg
