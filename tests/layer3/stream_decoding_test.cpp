// Real streams that nobody here wrote, run through the stages up to requantised lines.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <memory>
#include <string>

#include "layer3/frame_analysis.h"
#include "support/fixtures.h"
#include "support/mp3_frames.h"
#include "support/process.h"

namespace zorbe::layer3 {
namespace {

// Takes whole MP3 streams through frame splitting, the bit reservoir, side information and the
// decoding of each granule-channel, and counts what turns up on the way. decodeStream fills the
// counts, and the tests compare them with the figures listed for the conformance vectors or with
// what the lame options should produce. Each frame also goes through a FrameAnalyzer, which works
// apart from the stage-by-stage reservoir. Both carry data from one frame to the next, so frames
// must be handled in stream order.
struct StreamCounts {
  int frames = 0;            // analysable frames
  int sampleRate = 0;        // of the last analysable frame
  int granuleChannels = 0;   // decoded granule-channels
  std::array<int, 4> blockTypes{};
  int mixed = 0;
  int msFrames = 0;
  int intensityFrames = 0;
  int crcFrames = 0;
  int lackingReservoir = 0;  // frames whose main_data_begin reaches before the stream's data
  int overBudget = 0;        // granule-channels over budget in frames that have their data
  int misplaced = 0;         // granule-channels after which the reader stood elsewhere
  int analyzerRejected = 0;  // frames FrameAnalyzer::analyzeFrame gave no levels for
};

// Prints the counts that describe a stream. The sample rate and the failure counts are left out;
// the tests check those themselves.
std::ostream& operator<<(std::ostream& out, const StreamCounts& c) {
  return out << c.frames << " frames, " << c.granuleChannels << " granule-channels, block types " << c.blockTypes[0]
             << "/" << c.blockTypes[1] << "/" << c.blockTypes[2] << "/" << c.blockTypes[3] << ", mixed " << c.mixed
             << ", M/S frames " << c.msFrames << ", intensity frames " << c.intensityFrames << ", CRC frames " << c.crcFrames
             << ", lacking reservoir " << c.lackingReservoir;
}

// Decodes every analysable frame stage by stage, checking after each granule-channel that
// the reader stands part2_3_length bits after where its scale factors began.
StreamCounts decodeStream(const std::string& file) {
  StreamCounts counts;
  // Lives for the whole stream, since a frame's main data may begin in bytes stored with earlier
  // frames.
  auto reservoir = std::make_unique<MainDataReservoir>();
  auto analyzer = std::make_unique<FrameAnalyzer>();
  SideInfo sideInfo;
  // One set per channel, kept across granules and frames, because a second granule may reuse scale
  // factors of the first.
  std::array<ScaleFactors, 2> scaleFactors{};
  std::array<SpectralLines, 2> lines{};
  // Main data bytes of the analysable frames before the current one.
  long mainDataSoFar = 0;
  for (const test::Mp3Frame& frame : test::splitMp3Frames(file)) {
    // A skipped frame reaches neither the analyzer nor the reservoir, and adds nothing to
    // mainDataSoFar.
    if (!frame.header.analysable()) continue;
    ++counts.frames;
    counts.sampleRate = frame.header.sampleRate;
    if (analyzer->analyzeFrame(frame.header.word, frame.body(file), frame.bodyLength()) == nullptr)
      ++counts.analyzerRejected;

    // Dereferenced without a test: this relies on analysable() having accepted the same header
    // above.
    const FrameFormat format = *frameFormatOf(frame.header.word);
    counts.msFrames += format.msStereo;
    counts.intensityFrames += format.intensityStereo;
    counts.crcFrames += format.crcPresent;
    // The order is fixed: store the frame, read its side information, then move the reader to the
    // main data. main_data_begin is only known after the second step.
    EXPECT_TRUE(reservoir->storeFrame(frame.body(file), frame.bodyLength(), format.channels, format.lsf,
                                      format.crcPresent));
    EXPECT_TRUE(readSideInfo(reservoir->reader(), format, sideInfo)) << "frame at " << frame.offset;
    // main_data_begin counts back from this frame's own main data, so it is compared before this
    // frame's bytes are added. In the first frame any value above 0 reaches too far.
    const bool lacking = sideInfo.main_data_begin > mainDataSoFar;
    counts.lackingReservoir += lacking;
    reservoir->locateMainData(sideInfo.main_data_begin);
    // Only what follows the side information counts: a body of 413 bytes with 32 bytes of side
    // information adds 381.
    mainDataSoFar += frame.bodyLength() - reservoir->sideInfoLength();

    BitReader& reader = reservoir->reader();
    for (int g = 0; g < format.granules; ++g) {
      for (int c = 0; c < format.channels; ++c) {
        // The side information is indexed by channel first, while the loops run through granules
        // first, the order in which the main data is stored.
        GranuleInfo& gi = sideInfo.granule[c][g];
        ++counts.granuleChannels;
        ++counts.blockTypes[windowRow(gi.block_type)];
        counts.mixed += gi.mixed_block_flag;
        // Taken before the scale factors are read, because part2_3_length covers them as well as
        // the Huffman data.
        const long start = reader.bitPosition();
        const bool ok = decodeChannelGranule(reader, format, c, gi, scaleFactors[c], lines[c]);
        // Part of such a frame's data is absent, so its result says nothing about the decoder. It
        // has still been decoded and counted among the granule-channels and block types.
        if (lacking) continue;
        counts.overBudget += !ok;
        // From bit 1000 with a length of 700 the reader must stand at 1700, or the next
        // granule-channel would start in the wrong place.
        counts.misplaced += reader.bitPosition() != start + gi.part2_3_length;
      }
    }
  }
  return counts;
}

// The expected figures for one vector. Its block type counts add up to its granule-channels: 272
// for the 68 frames of l3-he_free.bit is four a frame, two granules of two channels.
struct VectorCase {
  const char* file;
  int frames;
  std::array<int, 4> blockTypes;  // per granule-channel, as the vectors' notes list them
  int mixed;                      // -1: not listed
  int lackingReservoir;
};

// Counts from the notes that come with the vectors, not from this decoder.
const VectorCase kVectors[] = {
    {"l3-he_free.bit", 68, {272, 0, 0, 0}, 0, 0},
    {"l3-he_mode.bit", 128, {300, 4, 148, 4}, 78, 0},
    {"l3-si.bit", 118, {236, 0, 0, 0}, 0, 0},
    {"l3-si_block.bit", 64, {90, 6, 26, 6}, 19, 0},
    {"l3-si_huff.bit", 75, {150, 0, 0, 0}, 0, 0},
    {"l3-sin1k0db.bit", 317, {1268, 0, 0, 0}, 0, 2},
    {"l3-nonstandard-sin1k0db_lame_vbrtag.bit", 317, {1256, 4, 4, 4}, -1, 0},
    {"M2L3_bitrate_22_all.bit", 476, {434, 14, 14, 14}, -1, 0},
    {"M2L3_noise.bit", 386, {766, 2, 2, 2}, -1, 0},
    {"l3-test45.bit", 822, {910, 0, 734, 0}, -1, 0},
    {"l3-test46.bit", 250, {270, 0, 230, 0}, -1, 0},
};

TEST(StreamDecoding, ConformanceVectorsDecodeWithinBudgetAndEndOnEachGranulesBoundary) {
  ZORBE_REQUIRE_SHARED();
  const std::filesystem::path shared = test::sharedDir();
  for (const VectorCase& v : kVectors) {
    SCOPED_TRACE(v.file);
    const std::string file = test::readFile(shared / "vectors" / v.file);
    ASSERT_FALSE(file.empty());
    const StreamCounts counts = decodeStream(file);
    std::cout << "  " << v.file << ": " << counts << "\n";
    EXPECT_EQ(counts.frames, v.frames);
    EXPECT_EQ(counts.blockTypes, v.blockTypes);
    if (v.mixed >= 0) {
      EXPECT_EQ(counts.mixed, v.mixed);
    }
    EXPECT_EQ(counts.lackingReservoir, v.lackingReservoir);
    EXPECT_EQ(counts.overBudget, 0);
    EXPECT_EQ(counts.misplaced, 0);
    EXPECT_EQ(counts.analyzerRejected, v.lackingReservoir);
  }
}

TEST(StreamDecoding, UnsupportedVectorsAreNotAnalysable) {
  ZORBE_REQUIRE_SHARED();
  const std::filesystem::path shared = test::sharedDir();
  for (const char* name : {"l3-compl.bit", "M2L3_bitrate_16_all.bit", "l2-fl11.bit"}) {
    const std::string file = test::readFile(shared / "vectors" / name);
    const auto frames = test::splitMp3Frames(file);
    EXPECT_GT(frames.size(), 40u) << name;
    for (const test::Mp3Frame& frame : frames) EXPECT_FALSE(frame.header.analysable()) << name;
  }
}

// One file to encode and what its stream must show. expectShort and expectMs work one way: true
// demands at least one such block or frame, false demands nothing. expectCrc is exact in both
// directions.
struct LameCase {
  const char* name;
  const char* signal;
  int rate;
  int channels;
  const char* options;
  bool expectShort;
  bool expectMs;
  bool expectCrc = false;
};

// Pink noise under a 3 Hz square-wave envelope has sharp onsets, which make lame switch
// to short blocks.
const LameCase kLameFiles[] = {
    {"stages-44k-mono.mp3", "2 pinknoise", 44100, 1, "-b 96", false, false},
    {"stages-44k-stereo-vbr.mp3", "2 pinknoise sine 440", 44100, 2, "-m s -V 4", false, false},
    {"stages-44k-ms.mp3", "2 pinknoise sine 440", 44100, 2, "-m f -b 128", false, true},
    {"stages-44k-joint-bursts.mp3", "2 pinknoise synth square amod 3", 44100, 2, "-m j -b 160", true, false},
    {"stages-22k-ms.mp3", "2 pinknoise sine 440", 22050, 2, "-m f -b 64", false, true},
    {"stages-22k-mono-bursts.mp3", "2 pinknoise synth square amod 3", 22050, 1, "-b 48", true, false},
    {"stages-11k-mono.mp3", "2 pinknoise", 11025, 1, "-b 32", false, false},
    {"stages-11k-ms-bursts.mp3", "2 pinknoise synth square amod 3", 11025, 2, "-m f -b 32", true, true},
    // A CRC word before the side information.
    {"stages-44k-crc.mp3", "2 pinknoise synth square amod 3", 44100, 2, "-p -m j -b 128", true, false, true},
    {"stages-22k-crc-mono.mp3", "2 pinknoise", 22050, 1, "-p -b 64", false, false, true},
};

TEST(StreamDecoding, LameFilesAtEveryRateDecodeWithinBudget) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  for (const LameCase& l : kLameFiles) {
    SCOPED_TRACE(l.name);
    const std::filesystem::path path = test::makeMp3(l.name, l.signal, l.rate, l.channels, l.options);
    ASSERT_FALSE(path.empty());
    const std::string file = test::readFile(path);
    const StreamCounts counts = decodeStream(file);
    std::cout << "  " << l.name << ": " << counts << "\n";
    // Guards against an almost empty file, for which the zero counts below would hold without
    // proving much.
    EXPECT_GT(counts.frames, 30);
    EXPECT_EQ(counts.sampleRate, l.rate);
    EXPECT_EQ(counts.lackingReservoir, 0);
    EXPECT_EQ(counts.overBudget, 0);
    EXPECT_EQ(counts.misplaced, 0);
    EXPECT_EQ(counts.analyzerRejected, 0);
    // Index 2 of the block types counts the short blocks.
    if (l.expectShort) {
      EXPECT_GT(counts.blockTypes[2], 0);
    }
    if (l.expectMs) {
      EXPECT_GT(counts.msFrames, 0);
    }
    // Either every analysable frame carries a CRC word or none does.
    EXPECT_EQ(counts.crcFrames, l.expectCrc ? counts.frames : 0);
  }
}

}  // namespace
}  // namespace zorbe::layer3
