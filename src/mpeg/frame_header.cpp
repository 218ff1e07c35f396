/*
 * Decodes the 32-bit word that opens an MPEG audio frame into a FrameHeader and derives the
 * frame's sample count and byte length from it. decodeFrameHeader turns away words with reserved
 * fields, so the two size methods can divide by sampleRate.
 */
#include "mpeg/frame_header.h"

namespace zorbe::mpeg {
namespace {

constexpr std::uint32_t kSync = 0xFFE00000u;
constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};

unsigned field(std::uint32_t word, int low, int bits) { return (word >> low) & ((1u << bits) - 1); }

}  // namespace

std::optional<FrameHeader> decodeFrameHeader(std::uint32_t word) {
  if ((word & kSync) != kSync) return std::nullopt;
  const unsigned versionBits = field(word, 19, 2), layerBits = field(word, 17, 2);
  const unsigned bitrateIndex = field(word, 12, 4), frequency = field(word, 10, 2);
  // These checks also guard the lookups below: frequency 3 would read past kMpeg1Rates, and layer
  // bits 00 would give layer 4.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || frequency == 3) return std::nullopt;
  FrameHeader h;
  h.version = versionBits == 3 ? Version::Mpeg1 : versionBits == 2 ? Version::Mpeg2 : Version::Mpeg25;
  h.layer = 4 - static_cast<int>(layerBits);
  h.protection = field(word, 16, 1) == 0;
  h.bitrateIndex = static_cast<int>(bitrateIndex);
  // Needs version and layer set above, since both pick the table row.
  h.bitrate = kBitrates[h.lowSamplingFrequency() ? 1 : 0][static_cast<std::size_t>(h.layer - 1)][bitrateIndex];
  h.samplingFrequency = static_cast<int>(frequency);
  h.sampleRate = kMpeg1Rates[frequency] >> (h.version == Version::Mpeg1 ? 0 : h.version == Version::Mpeg2 ? 1 : 2);
  h.padding = field(word, 9, 1) != 0;
  h.mode = static_cast<Mode>(field(word, 6, 2));
  h.modeExtension = static_cast<int>(field(word, 4, 2));
  return h;
}

int FrameHeader::samplesPerFrame() const {
  if (layer == 1) return 384;
  return layer == 3 && lowSamplingFrequency() ? 576 : 1152;
}

// Slots of 4 bytes in Layer I, of one byte in Layers II and III.
int FrameHeader::frameLength() const {
  if (bitrate == 0) return 0;
  if (layer == 1) return (12000 * bitrate / sampleRate + (padding ? 1 : 0)) * 4;
  const int perFrame = layer == 3 && lowSamplingFrequency() ? 72000 : 144000;
  // Truncates before padding: 128 kbit/s at 44100 Hz gives 417 bytes, or 418 padded.
  return perFrame * bitrate / sampleRate + (padding ? 1 : 0);
}

}  // namespace zorbe::mpeg
