/*
 * Splits MP3 data into frames without using the converter's own header parser. parseMp3Header
 * decodes one 32-bit header; splitMp3Frames works out each frame's length from it and accepts the
 * frame only if its surroundings agree, moving on byte by byte where they do not. Free-format
 * streams state no bitrate, so their frame length is measured from the distance between headers.
 */
#include "support/mp3_frames.h"

namespace zorbe::test {

namespace {

// Bitrates in kbit/s, indexed by version group, layer less one and the header's bitrate index.
// Entry 0 stands for free format; index 15 is rejected before the lookup.
constexpr int kBitrates[2][3][15] = {
    // MPEG-1, layers I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

// The caller makes sure that 4 bytes are left. Going through unsigned char keeps bytes from 0x80
// up from being sign-extended into the other bits.
std::uint32_t wordAt(const std::string& file, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Length of a frame whose bitrate is known, header included.
int frameLength(const Mp3FrameHeader& h) {
  const int bits = h.bitrateKbps * 1000;
  if (h.layer == 1) return (12 * bits / h.sampleRate + h.padding) * 4;
  if (h.layer == 3 && h.version != 3) return 72 * bits / h.sampleRate + h.padding;
  return 144 * bits / h.sampleRate + h.padding;
}

// Fields that stay the same from frame to frame of one stream.
bool sameStream(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
  // The bitrate itself may change between frames, but a stream does not switch between free format
  // and a stated bitrate.
  return a.version == b.version && a.layer == b.layer && a.samplingField == b.samplingField &&
         (a.bitrateKbps == 0) == (b.bitrateKbps == 0);
}

std::optional<Mp3FrameHeader> headerAt(const std::string& file, std::size_t at) {
  if (at + 4 > file.size()) return std::nullopt;
  return parseMp3Header(wordAt(file, at));
}

// Free format: the distance to the next header of the same stream, less this frame's padding.
int freeFormatBase(const std::string& file, std::size_t at, const Mp3FrameHeader& h) {
  for (std::size_t next = at + 4; next + 4 <= file.size(); ++next) {
    std::optional<Mp3FrameHeader> candidate = headerAt(file, next);
    if (candidate && sameStream(h, *candidate)) return static_cast<int>(next - at) - h.padding;
  }
  return 0;
}

}  // namespace

std::optional<Mp3FrameHeader> parseMp3Header(std::uint32_t word) {
  if ((word >> 21) != 0x7FF) return std::nullopt;
  Mp3FrameHeader h;
  h.word = word;
  h.version = static_cast<int>(word >> 19 & 3);
  const int layerField = static_cast<int>(word >> 17 & 3);
  const int bitrateIndex = static_cast<int>(word >> 12 & 15);
  h.samplingField = static_cast<int>(word >> 10 & 3);
  // These are the reserved or forbidden field values; refusing them also keeps the table indices
  // below in range.
  if (h.version == 1 || layerField == 0 || bitrateIndex == 15 || h.samplingField == 3) return std::nullopt;
  // The layer field counts backwards. For example, FFFB9064 has version 3 (MPEG-1), layer field 1
  // (Layer III), bitrate index 9 (128 kbit/s), 44100 Hz, no padding, two channels and no CRC.
  h.layer = 4 - layerField;
  h.bitrateKbps = kBitrates[h.version == 3 ? 0 : 1][h.layer - 1][bitrateIndex];
  const int divisor = h.version == 3 ? 1 : h.version == 2 ? 2 : 4;
  h.sampleRate = kSampleRates[h.samplingField] / divisor;
  h.padding = static_cast<int>(word >> 9 & 1);
  h.channels = (word >> 6 & 3) == 3 ? 1 : 2;
  h.crcPresent = (word >> 16 & 1) == 0;
  return h;
}

std::vector<Mp3Frame> splitMp3Frames(const std::string& file) {
  std::vector<Mp3Frame> frames;
  int freeBase = 0;
  std::size_t at = 0;
  while (at + 4 <= file.size()) {
    std::optional<Mp3FrameHeader> h = headerAt(file, at);
    if (!h) {
      ++at;
      continue;
    }
    int length = 0;
    if (h->bitrateKbps != 0) {
      length = frameLength(*h);
    } else {
      // Measured once and reused, with each frame's own padding added back.
      if (freeBase == 0) freeBase = freeFormatBase(file, at, *h);
      length = freeBase > 0 ? freeBase + h->padding : 0;
    }
    // Covers a free-format header with no successor, whose length is 0; accepting it would leave
    // the scan standing still.
    if (length < 4) {
      ++at;
      continue;
    }
    const std::size_t end = at + static_cast<std::size_t>(length);
    if (end > file.size()) break;  // truncated last frame
    std::optional<Mp3FrameHeader> next = headerAt(file, end);
    // Sync bits can turn up by chance, so a frame needs support: it ends the file, a matching
    // header follows, or it starts right where an accepted frame ended. The last case keeps the
    // final frame in front of a trailing tag.
    const bool confirmed = end == file.size() || (next && sameStream(*h, *next)) ||
                           (!frames.empty() && frames.back().offset + frames.back().length == at);
    if (!confirmed) {
      ++at;
      continue;
    }
    frames.push_back({*h, at, length});
    at = end;
  }
  return frames;
}

}  // namespace zorbe::test
