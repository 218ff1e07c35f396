/*
 * Checks how chooseTargetFormat turns a source's rate and channels, and a requested bitrate, into
 * the format to encode. One table leaves the bitrate to the default; the other asks for one and
 * sees what it becomes.
 */
#include "transcode/target_format.h"

#include <gtest/gtest.h>

#include <climits>

namespace zorbe {
namespace {

TEST(TargetFormat, RateChannelsAndDefaultBitrate) {
  struct Case {
    int sourceRate, sourceChannels, rate, channels, bitrate;
  };
  // The rate steps lie at 32000 and 16000 Hz: 31999 falls to 22050 and 15999 to 11025. More than
  // two channels become two. Mono has a lower default only at 44100 Hz.
  for (const Case& c : {Case{192000, 2, 44100, 2, 128}, Case{48000, 6, 44100, 2, 128}, Case{44100, 1, 44100, 1, 96},
                        Case{32000, 2, 44100, 2, 128}, Case{31999, 2, 22050, 2, 64}, Case{16000, 1, 22050, 1, 64},
                        Case{15999, 2, 11025, 2, 32}, Case{8000, 1, 11025, 1, 32}, Case{1000, 3, 11025, 2, 32}}) {
    const TargetFormat f = chooseTargetFormat(c.sourceRate, c.sourceChannels, 0);
    EXPECT_EQ(f.sampleRate, c.rate) << c.sourceRate;
    EXPECT_EQ(f.channels, c.channels) << c.sourceChannels;
    EXPECT_EQ(f.bitrate, c.bitrate) << c.sourceRate;
    EXPECT_FALSE(f.bitrateAdjusted());
  }
}

TEST(TargetFormat, RequestedBitrateBecomesTheNearestAllowed) {
  struct Case {
    int rate, requested, bitrate;
  };
  // A tie goes to the lower bitrate: 144 lies midway between 128 and 160 and gives 128, while 145
  // gives 160. Requests outside a rate's range stop at its ends, so 128 at 11025 Hz becomes 64.
  for (const Case& c : {Case{44100, 128, 128}, Case{44100, 130, 128}, Case{44100, 144, 128}, Case{44100, 145, 160},
                        Case{44100, 1, 32}, Case{44100, 1000, 320}, Case{44100, INT_MAX, 320},
                        Case{22050, 144, 144}, Case{22050, 200, 160}, Case{22050, 8, 8}, Case{11025, 128, 64},
                        Case{11025, 20, 16}, Case{11025, 8, 8}}) {
    const TargetFormat f = chooseTargetFormat(c.rate, 2, c.requested);
    EXPECT_EQ(f.bitrate, c.bitrate) << c.rate << " " << c.requested;
    EXPECT_EQ(f.bitrateAdjusted(), c.requested != c.bitrate);
  }
  // 0 and below ask for the default.
  EXPECT_EQ(chooseTargetFormat(48000, 2, -5).bitrate, 128);
  // A value that asks for the default is no request, so nothing counts as adjusted.
  EXPECT_FALSE(chooseTargetFormat(48000, 2, -5).bitrateAdjusted());
}

}  // namespace
}  // namespace zorbe
