/*
 * Checks how planStreamBlock spreads whole MP3 frames over movie frames, feeding the seekSamples
 * of each plan into the next call. One test compares worked tables, the others check bounds over
 * long runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "convert/conversion.h"

namespace zorbe {
namespace {

TEST(BlockPlan, WorkedTables) {
  struct Case {
    int sampleRate, fps, samplesPerMp3Frame;
    std::vector<BlockPlan> blocks;
  };
  // Each lead is the last one plus the MP3 samples added, less the samples of a movie frame: at
  // 4410 a block, 686 + 4 * 1152 - 4410 = 884. Three frames would have left it negative.
  const Case cases[] = {
      {44100, 10, 1152, {{3, 686}, {4, 884}, {4, 1082}, {3, 128}, {4, 326}}},
      {22050, 50, 576, {{0, 1199}, {0, 758}, {0, 317}, {1, 452}, {0, 11}, {1, 146}}},
      {11025, 10, 576, {{0, 538}, {1, 12}, {2, 62}, {2, 112}, {2, 162}}},
  };
  for (const Case& c : cases) {
    std::int64_t seek = kStartingSeekSamples;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const BlockPlan plan = planStreamBlock(c.sampleRate / c.fps, seek, c.samplesPerMp3Frame);
      EXPECT_EQ(plan.framesInBlock, c.blocks[i].framesInBlock) << c.sampleRate << " Hz block " << i + 1;
      EXPECT_EQ(plan.seekSamples, c.blocks[i].seekSamples) << c.sampleRate << " Hz block " << i + 1;
      seek = plan.seekSamples;
    }
  }
}

TEST(BlockPlan, LeadStaysBelowOneFrameOnceDrainedForEveryRate) {
  for (int sampleRate : {44100, 22050, 11025}) {
    const int n = sampleRate == 44100 ? 1152 : 576;
    for (int fps = 1; fps <= 200; ++fps) {
      std::int64_t seek = kStartingSeekSamples;
      for (int block = 0; block < 2000; ++block) {
        const BlockPlan plan = planStreamBlock(sampleRate / fps, seek, n);
        ASSERT_GE(plan.seekSamples, 0);
        ASSERT_LE(plan.framesInBlock * n, 0xFFFF) << "SampleCount fits 16 bits";
        // The starting lead, 1640 by the tables above, is longer than one frame, so this bound
        // applies only once it has been used up.
        if (seek < n) {
          ASSERT_LT(plan.seekSamples, n) << sampleRate << " Hz at " << fps;
        }
        seek = plan.seekSamples;
      }
      EXPECT_LT(seek, n) << sampleRate << " Hz at " << fps << " drained";
    }
  }
}

TEST(BlockPlan, OneFramePerSecondAt44100) {
  std::int64_t seek = kStartingSeekSamples;
  for (int block = 0; block < 100; ++block) {
    const BlockPlan plan = planStreamBlock(44100, seek, 1152);
    // The first block draws on the starting lead and needs only 37 frames; later ones average
    // 44100 / 1152, about 38.3.
    if (block > 0) {
      EXPECT_TRUE(plan.framesInBlock == 38 || plan.framesInBlock == 39) << block;
    }
    seek = plan.seekSamples;
  }
}

}  // namespace
}  // namespace zorbe
