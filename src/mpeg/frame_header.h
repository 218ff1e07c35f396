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

  constexpr bool mono() const { return mode == Mode::SingleChannel; }
  // MPEG-2 and MPEG-2.5: half the samples per Layer III frame, one granule.
  constexpr bool lowSamplingFrequency() const { return version != Version::Mpeg1; }
  constexpr int samplesPerFrame() const {
    if (layer == 1) return 384;
    return layer == 3 && lowSamplingFrequency() ? 576 : 1152;
  }
  // The whole frame, header included; 0 for free format, whose length no header gives.
  // Slots of 4 bytes in Layer I, of one byte in Layers II and III.
  constexpr int frameLength() const {
    if (bitrate == 0) return 0;
    if (layer == 1) return (12000 * bitrate / sampleRate + (padding ? 1 : 0)) * 4;
    const int perFrame = layer == 3 && lowSamplingFrequency() ? 72000 : 144000;
    return perFrame * bitrate / sampleRate + (padding ? 1 : 0);
  }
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

namespace frame_header_detail {
constexpr unsigned field(std::uint32_t word, int low, int bits) { return (word >> low) & ((1u << bits) - 1); }
inline constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
}  // namespace frame_header_detail

// The header `word` holds, or none without the eleven sync bits or with a reserved field:
// version 01, layer 00, bitrate_index 15 or sampling_frequency 11. Free format is a header.
// A constant expression, so that tables of headers can be built by the compiler.
constexpr std::optional<FrameHeader> decodeFrameHeader(std::uint32_t word) {
  using frame_header_detail::field;
  constexpr std::uint32_t kSync = 0xFFE00000u;
  if ((word & kSync) != kSync) return std::nullopt;
  const unsigned versionBits = field(word, 19, 2), layerBits = field(word, 17, 2);
  const unsigned bitrateIndex = field(word, 12, 4), frequency = field(word, 10, 2);
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || frequency == 3) return std::nullopt;
  FrameHeader h;
  h.version = versionBits == 3 ? Version::Mpeg1 : versionBits == 2 ? Version::Mpeg2 : Version::Mpeg25;
  h.layer = 4 - static_cast<int>(layerBits);
  h.protection = field(word, 16, 1) == 0;
  h.bitrateIndex = static_cast<int>(bitrateIndex);
  h.bitrate = kBitrates[h.lowSamplingFrequency() ? 1 : 0][static_cast<std::size_t>(h.layer - 1)][bitrateIndex];
  h.samplingFrequency = static_cast<int>(frequency);
  h.sampleRate = frame_header_detail::kMpeg1Rates[frequency] >>
                 (h.version == Version::Mpeg1 ? 0 : h.version == Version::Mpeg2 ? 1 : 2);
  h.padding = field(word, 9, 1) != 0;
  h.mode = static_cast<Mode>(field(word, 6, 2));
  h.modeExtension = static_cast<int>(field(word, 4, 2));
  return h;
}

inline std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace zorbe::mpeg
