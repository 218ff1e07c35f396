#include "convert/supported_header.h"

#include <array>

namespace zorbe {
namespace {

// What a supported header says, by the twelve bits from padding to version: all that
// decides it but the channel mode. Every frame of a song is looked up here.
struct SupportedHeader {
  std::int16_t samples = -1;  // -1: not supported
  std::int16_t bodyLength = 0;
  std::int16_t bitrate = 0;
  std::uint16_t sampleRate = 0;
};

constexpr int kTableShift = 9;
constexpr std::uint32_t kTableSize = 1u << 12;

constexpr std::array<SupportedHeader, kTableSize> tableOfSupportedHeaders() {
  std::array<SupportedHeader, kTableSize> table{};
  for (std::uint32_t i = 0; i < kTableSize; ++i) {
    const std::optional<mpeg::FrameHeader> h = supportedFrameHeader(0xFFE00000u | (i << kTableShift));
    if (!h) continue;
    table[i] = {static_cast<std::int16_t>(h->samplesPerFrame()), static_cast<std::int16_t>(h->frameLength() - 4),
                static_cast<std::int16_t>(h->bitrate), static_cast<std::uint16_t>(h->sampleRate)};
  }
  return table;
}

// Built by the compiler: the lookup carries no first-use check, and start-up no loop over
// every header (a third of a million instructions).
constexpr std::array<SupportedHeader, kTableSize> kSupportedHeaders = tableOfSupportedHeaders();

}  // namespace

int parseFrameHeader(std::uint32_t header, FrameHeaderInfo& info) {
  info.bodyLength = 0;
  if (header < 0xFFE00000u) return 0;
  const SupportedHeader& h = kSupportedHeaders[(header >> kTableShift) & (kTableSize - 1)];
  if (h.samples < 0) return -1;
  info.bitrate = h.bitrate;
  info.sampleRate = h.sampleRate;
  info.stereo = isSingleChannel(header) ? 0 : 1;
  info.bodyLength = h.bodyLength;
  return h.samples;
}

}  // namespace zorbe
