// Whether two MPEG audio frame headers belong to one stream: the two header words compared
// under a mask of the fields that must agree, as a decoder finds a stream's next frame.
// Which fields those are is each caller's criterion; the fields are named here.
#pragma once

#include <cstdint>

namespace zorbe::mpeg {

// The fields of the header word, first byte in bits 31-24 (see frame_header.h).
namespace header_field {
inline constexpr std::uint32_t kSync = 0xFFE00000u;
inline constexpr std::uint32_t kVersion = 0x00180000u;
inline constexpr std::uint32_t kLayer = 0x00060000u;
inline constexpr std::uint32_t kBitrateIndex = 0x0000F000u;
inline constexpr std::uint32_t kSamplingFrequency = 0x00000C00u;
// The channel mode, compared as one channel or two: stereo, joint stereo and dual channel
// agree, since one stream may change among them from frame to frame.
inline constexpr std::uint32_t kChannelCount = 0x000000C0u;
}  // namespace header_field

// True when `a` and `b` agree in every field of `mask`. Nothing outside the mask is looked
// at: a mask without the sync takes any word whose masked fields agree, valid or not.
constexpr bool sameStream(std::uint32_t a, std::uint32_t b, std::uint32_t mask) {
  // Bit 7 of word & word << 1 is set for channel mode 11 (single channel) alone.
  constexpr std::uint32_t kSingleChannelBit = 0x80u;
  const std::uint32_t differ =
      ((a ^ b) & ~header_field::kChannelCount) | (((a & a << 1) ^ (b & b << 1)) & kSingleChannelBit);
  return (differ & mask) == 0;
}

}  // namespace zorbe::mpeg
