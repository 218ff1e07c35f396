// Two header words compared under a mask: each field tells the words apart on its own,
// nothing outside the mask counts, and the channel mode counts as one channel or two.
#include "mpeg/same_stream.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zorbe::mpeg {
namespace {

using namespace header_field;

constexpr std::uint32_t kAllFields = kSync | kVersion | kLayer | kBitrateIndex | kSamplingFrequency | kChannelCount;

TEST(SameStream, EachFieldAndNothingElse) {
  constexpr std::uint32_t kBase = 0xFFFB9000u;  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo
  struct Case {
    std::uint32_t other;
    std::uint32_t field;  // the field they differ in; 0: none of the named ones
    const char* what;
  };
  const Case cases[] = {
      {0x7FFB9000u, kSync, "first sync bit clear"},
      {0xFFDB9000u, kSync, "last sync bit clear"},
      {0xFFF39000u, kVersion, "MPEG-2"},
      {0xFFE39000u, kVersion, "MPEG-2.5"},
      {0xFFFD9000u, kLayer, "Layer II"},
      {0xFFFBA000u, kBitrateIndex, "160 kbit/s"},
      {0xFFFB0000u, kBitrateIndex, "free format"},
      {0xFFFB9400u, kSamplingFrequency, "48000 Hz"},
      {0xFFFB90C0u, kChannelCount, "single channel"},
      {0xFFFA9000u, 0, "CRC"},
      {0xFFFB9200u, 0, "padded"},
      {0xFFFB9100u, 0, "private bit"},
      {0xFFFB9040u, 0, "joint stereo"},
      {0xFFFB9080u, 0, "dual channel"},
      {0xFFFB9070u, 0, "joint stereo, both mode extension bits"},
      {0xFFFB900Fu, 0, "copyright, original, emphasis"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameStream(kBase, c.other, kAllFields), c.field == 0) << c.what;
    EXPECT_EQ(sameStream(c.other, kBase, kAllFields), c.field == 0) << c.what << ", the other way round";
    EXPECT_TRUE(sameStream(kBase, c.other, kAllFields & ~c.field)) << c.what << ", not asked";
    if (c.field != 0) {
      EXPECT_FALSE(sameStream(kBase, c.other, c.field)) << c.what << ", asked alone";
    }
  }
}

TEST(SameStream, ChannelModeCountsAsOneChannelOrTwo) {
  // Mode 00 stereo, 01 joint stereo, 10 dual channel, 11 single channel.
  for (std::uint32_t a = 0; a < 4; ++a) {
    for (std::uint32_t b = 0; b < 4; ++b) {
      const std::uint32_t wordA = 0xFFFB9000u | a << 6, wordB = 0xFFFB9000u | b << 6;
      EXPECT_EQ(sameStream(wordA, wordB, kChannelCount), (a == 3) == (b == 3)) << a << " " << b;
      EXPECT_TRUE(sameStream(wordA, wordB, kVersion)) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace zorbe::mpeg
