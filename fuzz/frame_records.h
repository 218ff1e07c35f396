// Input layout of the analyze_frame target, shared with the seed maker: a sequence of
// records, each a 4-byte frame header (big-endian), a 2-byte signed body length
// (big-endian) and the body bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorbe::fuzz {

inline constexpr std::size_t kRecordHeaderSize = 6;

inline std::uint32_t readU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline int readS16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

// The fields the conversion driver guarantees before it hands a frame to the analysis:
// sync, Layer III, sampling_frequency 00 and a version other than the reserved one.
inline std::uint32_t admissibleHeader(std::uint32_t header) {
  header |= 0xFFE00000u;
  header = (header & ~0x00060000u) | 0x00020000u;
  header &= ~0x00000C00u;
  if (((header >> 19) & 3u) == 1u) header |= 0x00180000u;
  return header;
}

}  // namespace zorbe::fuzz
