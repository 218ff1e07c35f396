#include "convert/supported_header.h"

#include <gtest/gtest.h>

#include <optional>

namespace zorbe {
namespace {

TEST(SupportedHeader, SupportedHeadersGiveFormatAndBodyLength) {
  struct Case {
    std::uint32_t header;
    int samples, sampleRate, bitrate, stereo, bodyLength;
  };
  const Case cases[] = {
      {0xFFFB9000, 1152, 44100, 128, 1, 413},  // MPEG-1, 128 kbit/s, stereo
      {0xFFFB9200, 1152, 44100, 128, 1, 414},  // padded
      {0xFFFA90C0, 1152, 44100, 128, 0, 413},  // protection bit clear, single channel: CRC stays in the body
      {0xFFFBE240, 1152, 44100, 320, 1, 1041},  // largest MPEG-1 body, joint stereo
      {0xFFFB1000, 1152, 44100, 32, 1, 100},
      {0xFFF38000, 576, 22050, 64, 1, 204},    // MPEG-2
      {0xFFF3E2C0, 576, 22050, 160, 0, 519},
      {0xFFE3E200, 576, 11025, 160, 1, 1041},  // MPEG-2.5, the largest body of all
      {0xFFE31000, 576, 11025, 8, 1, 48},
  };
  for (const Case& c : cases) {
    FrameHeaderInfo info;
    EXPECT_EQ(parseFrameHeader(c.header, info), c.samples) << std::hex << c.header;
    EXPECT_EQ(info.sampleRate, c.sampleRate) << std::hex << c.header;
    EXPECT_EQ(info.bitrate, c.bitrate) << std::hex << c.header;
    EXPECT_EQ(info.stereo, c.stereo) << std::hex << c.header;
    EXPECT_EQ(info.bodyLength, c.bodyLength) << std::hex << c.header;
    EXPECT_LE(info.bodyLength, kMaxFrameBodyLength);
  }
}

TEST(SupportedHeader, UnsupportedAndMissingSyncs) {
  struct Case {
    std::uint32_t header;
    int result;
    const char* what;
  };
  const Case cases[] = {
      {0x00000000, 0, "no sync"},
      {0xFFD00000, 0, "ten sync bits"},
      {0x494433FF, 0, "ID3 text"},
      {0xFFFD9000, -1, "Layer II"},
      {0xFFFF9000, -1, "Layer I"},
      {0xFFF99000, -1, "layer bits 00"},
      {0xFFEB9000, -1, "reserved version"},
      {0xFFFB9400, -1, "48000 Hz"},
      {0xFFFB9800, -1, "32000 Hz"},
      {0xFFFB9C00, -1, "reserved sampling frequency"},
      {0xFFF39400, -1, "24000 Hz"},
      {0xFFFB0000, -1, "free format"},
      {0xFFFBF000, -1, "bitrate_index 15"},
      {0xFFE3F000, -1, "bitrate_index 15, MPEG-2.5"},
  };
  for (const Case& c : cases) {
    FrameHeaderInfo info;
    info.bodyLength = 77;
    EXPECT_EQ(parseFrameHeader(c.header, info), c.result) << c.what;
    EXPECT_EQ(info.bodyLength, 0) << c.what << ": no negative or stale length";
  }
}

TEST(SupportedHeader, EveryAcceptedHeaderFitsTheFrameBodyBuffer) {
  int accepted = 0;
  for (std::uint32_t high = 0xFFE0; high <= 0xFFFF; ++high) {
    for (std::uint32_t low = 0; low <= 0xFFFF; low += 0x40) {  // bits 5-0 are never looked at
      FrameHeaderInfo info;
      if (parseFrameHeader(high << 16 | low, info) <= 0) continue;
      ++accepted;
      ASSERT_GT(info.bodyLength, 0);
      ASSERT_LE(info.bodyLength, kMaxFrameBodyLength);
    }
  }
  EXPECT_GT(accepted, 0);
}

// The copy path looks every frame up in a table; it must say what the decoder says.
TEST(SupportedHeader, TheLookupAgreesWithTheDecoder) {
  for (std::uint32_t high = 0xFFE0; high <= 0xFFFF; ++high) {
    for (std::uint32_t low = 0; low <= 0xFFFF; low += 0x10) {
      const std::uint32_t word = high << 16 | low;
      FrameHeaderInfo info;
      const int samples = parseFrameHeader(word, info);
      const std::optional<mpeg::FrameHeader> h = supportedFrameHeader(word);
      ASSERT_EQ(samples > 0, h.has_value()) << std::hex << word;
      if (!h) continue;
      ASSERT_EQ(samples, h->samplesPerFrame()) << std::hex << word;
      ASSERT_EQ(info.bodyLength, h->frameLength() - 4) << std::hex << word;
      ASSERT_EQ(info.bitrate, h->bitrate) << std::hex << word;
      ASSERT_EQ(info.sampleRate, h->sampleRate) << std::hex << word;
      ASSERT_EQ(info.stereo, h->mono() ? 0 : 1) << std::hex << word;
    }
  }
}

}  // namespace
}  // namespace zorbe
