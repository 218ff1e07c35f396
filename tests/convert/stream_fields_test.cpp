// The scanner's masked tests of one stream (stream_fields) say what its tests of decoded
// fields say, for every pair of headers each test is given: a first frame and a supported
// header after it, a free-format header and any word, a header with a bit rate and any
// other valid one with a bit rate.
#include "convert/frame_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zorbe {
namespace {

using mpeg::decodeFrameHeader;
using mpeg::FrameHeader;
using mpeg::sameStream;

// Every word with the sync and any bits 20 to 6, and as many without the sync.
std::vector<std::uint32_t> headerWords() {
  std::vector<std::uint32_t> words;
  for (std::uint32_t bits = 0; bits < (1u << 15); ++bits) {
    words.push_back(0xFFE00000u | bits << 6);
    words.push_back(0xFFC00000u | bits << 6);
  }
  return words;
}

std::vector<std::uint32_t> supportedWords() {
  std::vector<std::uint32_t> words;
  for (const std::uint32_t word : headerWords())
    if (supportedFrameHeader(word)) words.push_back(word);
  return words;
}

TEST(StreamFields, SupportedFramesOfOneFormat) {
  const std::vector<std::uint32_t> words = supportedWords();
  ASSERT_FALSE(words.empty());
  for (const std::uint32_t a : words) {
    const FrameHeader first = *decodeFrameHeader(a);
    const StreamFormat format{a};
    for (const std::uint32_t b : words) {
      const FrameHeader next = *decodeFrameHeader(b);
      ASSERT_EQ(format.matches(b), next.version == first.version && next.mono() == first.mono())
          << std::hex << a << " " << b;
      ASSERT_EQ(sameStream(a, b, stream_fields::kFirstFrame),
                next.version == first.version && next.sampleRate == first.sampleRate)
          << std::hex << a << " " << b;
    }
  }
}

TEST(StreamFields, NoFrameMatchesTheFormatBeforeTheFirst) {
  const StreamFormat none;
  for (const std::uint32_t word : supportedWords()) {
    const FrameHeader h = *decodeFrameHeader(word);
    ASSERT_EQ(none.matches(word), h.version == mpeg::Version::Mpeg1 && !h.mono()) << std::hex << word;
  }
}

TEST(StreamFields, FramesOfOneFreeFormatStream) {
  const std::vector<std::uint32_t> words = headerWords();
  for (const std::uint32_t a : words) {
    const std::optional<FrameHeader> first = decodeFrameHeader(a);
    if (!first || first->layer != 3 || first->bitrateIndex != 0 || (a & 0x33Fu) != 0) continue;
    for (const std::uint32_t b : words) {
      const std::optional<FrameHeader> h = decodeFrameHeader(b);
      const bool same = h && h->version == first->version && h->layer == first->layer &&
                        h->bitrateIndex == first->bitrateIndex && h->sampleRate == first->sampleRate;
      ASSERT_EQ(sameStream(a, b, stream_fields::kFreeFormat), same) << std::hex << a << " " << b;
    }
  }
}

TEST(StreamFields, FramesOfAForeignStream) {
  const std::vector<std::uint32_t> words = headerWords();
  for (const std::uint32_t a : words) {
    const std::optional<FrameHeader> first = decodeFrameHeader(a);
    // Each layer, version, rate and channel mode, at the lowest and highest bit rate.
    if (!first || (first->bitrateIndex != 1 && first->bitrateIndex != 14) || (a & 0x1033Fu) != 0) continue;
    for (const std::uint32_t b : words) {
      const std::optional<FrameHeader> next = decodeFrameHeader(b);
      if (!next || next->bitrate == 0) continue;
      const bool same = next->version == first->version && next->layer == first->layer &&
                        next->samplingFrequency == first->samplingFrequency && next->mono() == first->mono();
      ASSERT_EQ(sameStream(a, b, stream_fields::kForeign), same) << std::hex << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace zorbe
