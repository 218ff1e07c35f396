/*
 * Checks that a frame header word is turned into a frame format, and that the side information
 * behind it is turned into per-granule decoding parameters. Headers are assembled bit by bit, and
 * the format derived from one decides how many fields the test writer emits and how wide they are,
 * so writer and parser share that one format. The parser's result is then compared with
 * hand-worked numbers, or with a second parse of padded bytes. The format must be obtained first,
 * since both writing and reading depend on it. Results are indexed by channel and then granule,
 * although the stream holds granules first.
 */
#include "layer3/side_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bit_writer.h"

namespace zorbe::layer3 {
namespace {

// Builds a Layer III header with bitrate index 9 and sample rate index 0, so the version alone
// selects 44.1, 22.05 or 11.025 kHz. The protection bit is inverted: 1 means that no CRC follows.
// Example: headerWord(3, 3, 0) gives 0xFFFB90C0.
std::uint32_t headerWord(int version, int mode, int modeExtension, bool crc = false) {
  return 0xFFE00000u | static_cast<std::uint32_t>(version) << 19 | 1u << 17 | (crc ? 0u : 1u) << 16 | 9u << 12 |
         static_cast<std::uint32_t>(mode) << 6 | static_cast<std::uint32_t>(modeExtension) << 4;
}

// Mode extension counts only in joint stereo (mode 1), where bit 1 means M/S and bit 0 intensity.
// That is why plain stereo with extension 3 expects neither. Sample rate indices run on across
// versions: 0 for MPEG-1, 3 for MPEG-2 and 6 for MPEG-2.5 at header index 0.
TEST(FrameFormat, FromTheHeader) {
  struct Case {
    const char* name;
    std::uint32_t header;
    int channels;
    bool lsf;
    int sampleRateIndex, granules;
    bool ms, intensity, mix, crc;
  } cases[] = {
      {"MPEG-1 mono", headerWord(3, 3, 0), 1, 0, 0, 2, 0, 0, 0, false},
      {"joint, M/S", headerWord(3, 1, 2), 2, 0, 0, 2, 1, 0, 1, false},
      {"joint, M/S and intensity", headerWord(3, 1, 3), 2, 0, 0, 2, 1, 1, 1, false},
      {"stereo ignores mode_extension", headerWord(3, 0, 3), 2, 0, 0, 2, 0, 0, 1, false},
      {"dual channel", headerWord(3, 2, 0), 2, 0, 0, 2, 0, 0, 1, false},
      {"MPEG-2 with CRC", headerWord(2, 1, 1, true), 2, 1, 3, 1, 0, 1, 1, true},
      {"MPEG-2.5 mono", headerWord(0, 3, 0), 1, 1, 6, 1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    std::optional<FrameFormat> f = frameFormatOf(c.header);
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->channels, c.channels) << c.name;
    EXPECT_EQ(f->lsf, c.lsf) << c.name;
    EXPECT_EQ(f->sampleRateIndex, c.sampleRateIndex) << c.name;
    EXPECT_EQ(f->granules, c.granules) << c.name;
    EXPECT_EQ(f->msStereo, c.ms) << c.name;
    EXPECT_EQ(f->intensityStereo, c.intensity) << c.name;
    EXPECT_EQ(f->mixToMono, c.mix) << c.name;
    EXPECT_EQ(f->crcPresent, c.crc) << c.name;
  }
  EXPECT_FALSE(frameFormatOf(headerWord(1, 0, 0))) << "reserved version";
  // The refusals each alter one field of an otherwise accepted header. Bit 10 raises the sample
  // rate index from 0 to 1, the XOR turns layer bits 01 into 10, and bit 23 belongs to the eleven
  // sync bits.
  EXPECT_FALSE(frameFormatOf(headerWord(3, 0, 0) | 1u << 10)) << "48 kHz: no tables";
  EXPECT_FALSE(frameFormatOf(headerWord(3, 0, 0) ^ 3u << 17)) << "Layer II";
  EXPECT_FALSE(frameFormatOf(headerWord(3, 0, 0) & ~(1u << 23))) << "no sync";
}

// Side-information fields of one granule of one channel, as written into the stream.
struct GranuleBits {
  int part2_3_length = 100;
  int big_values = 0;
  int global_gain = 210;
  int scalefac_compress = 0;
  // Chooses which of two layouts is written. Both take 22 bits, so the side information keeps its
  // length whichever is used.
  bool windowSwitching = false;
  int block_type = 0;
  int mixed_block_flag = 0;
  // With window switching only the first two entries reach the stream; the third is dropped.
  int table_select[3] = {1, 2, 3};
  int subblock_gain[3] = {0, 0, 0};
  int region0_count = 0;
  int region1_count = 0;
  int preflag = 0;
  int scalefac_scale = 0;
  int count1table_select = 0;
};

// The side information of a frame whose granules (granule-major, channel within) all
// carry `bits`, except `firstGranule` for granule 0 channel 0.
std::vector<std::uint8_t> sideInfoBytes(const FrameFormat& f, const GranuleBits& bits, const GranuleBits& firstGranule) {
  test::BitWriter w;
  // MPEG-1 has a 9-bit main_data_begin and the lower rates 8 bits. The private bits that follow
  // pad the whole to full bytes: MPEG-1 mono is 9 + 5 + 4 + 2 * 59 = 136 bits, or 17 bytes.
  w.put(0, f.lsf ? 8 : 9);
  w.put(0, f.lsf ? (f.channels == 1 ? 1 : 2) : (f.channels == 1 ? 5 : 3));
  // The lower rates have one granule per frame, so there is no earlier granule to share scale
  // factors with and no scfsi field.
  if (!f.lsf)
    for (int c = 0; c < f.channels; ++c) w.put(0, 4);
  for (int g = 0; g < f.granules; ++g) {
    for (int c = 0; c < f.channels; ++c) {
      const GranuleBits& b = (g == 0 && c == 0) ? firstGranule : bits;
      w.put(b.part2_3_length, 12).put(b.big_values, 9).put(b.global_gain, 8);
      w.put(b.scalefac_compress, f.lsf ? 9 : 4).put(b.windowSwitching, 1);
      if (b.windowSwitching) {
        w.put(b.block_type, 2).put(b.mixed_block_flag, 1).put(b.table_select[0], 5).put(b.table_select[1], 5);
        for (int s : b.subblock_gain) w.put(s, 3);
      } else {
        for (int t : b.table_select) w.put(t, 5);
        w.put(b.region0_count, 4).put(b.region1_count, 3);
      }
      // The lower rates carry no preflag bit; there it follows from the wider scalefac_compress.
      if (!f.lsf) w.put(b.preflag, 1);
      w.put(b.scalefac_scale, 1).put(b.count1table_select, 1);
    }
  }
  // Sixteen ones make a reader that stops early or late visible, because the side information's
  // last bits may well be zeros.
  w.put(0xFFFF, 16);  // main data follows
  return w.bytes(4);
}

// Returns the parsed structure even when parsing was refused, so a caller that cares must pass
// `ok`.
SideInfo readFrom(const std::vector<std::uint8_t>& bytes, const FrameFormat& f, bool* ok = nullptr) {
  BitReader reader(bytes.data(), static_cast<int>(bytes.size()));
  SideInfo sideInfo;
  bool result = readSideInfo(reader, f, sideInfo);
  if (ok) *ok = result;
  return sideInfo;
}

// Only for headers that frameFormatOf accepts, since the optional is dereferenced unchecked.
FrameFormat formatOf(std::uint32_t header) { return *frameFormatOf(header); }

// The index is the negated global gain plus 4 for two channels mixed to mono and 2 more for M/S.
// In quarter powers of two these are factors of 1/2 and 1/sqrt(2). Joint M/S at gain 210 thus
// gives -210 + 4 + 2 = -204.
TEST(SideInfo, GainReferencesFoldTheDownMixAndMidSideFactors) {
  struct Case {
    const char* name;
    std::uint32_t header;
    int globalGain, gainIndex;
  } cases[] = {
      {"mono", headerWord(3, 3, 0), 210, -210},
      {"joint M/S", headerWord(3, 1, 2), 210, -204},
      {"stereo", headerWord(3, 0, 3), 210, -206},
      {"dual channel", headerWord(3, 2, 0), 100, -96},
      {"MPEG-2 joint intensity only", headerWord(2, 1, 1), 0, 4},
  };
  for (const Case& c : cases) {
    FrameFormat f = formatOf(c.header);
    GranuleBits bits;
    bits.global_gain = c.globalGain;
    SideInfo s = readFrom(sideInfoBytes(f, bits, bits), f);
    for (int g = 0; g < f.granules; ++g)
      for (int ch = 0; ch < f.channels; ++ch) EXPECT_EQ(s.granule[ch][g].gainIndex, c.gainIndex) << c.name;
  }
}

TEST(SideInfo, FieldsOfAWindowSwitchingGranule) {
  FrameFormat f = formatOf(headerWord(3, 3, 0));
  GranuleBits bits;
  bits.windowSwitching = true;
  bits.block_type = 2;
  bits.mixed_block_flag = 1;
  bits.subblock_gain[2] = 7;
  // More than the 288 pairs that 576 lines can hold, though it fits the 9-bit field; the parser
  // must limit it to 288.
  bits.big_values = 300;
  bits.part2_3_length = 4095;
  bits.table_select[0] = 31;
  bits.table_select[1] = 17;
  bits.scalefac_scale = 1;
  bits.count1table_select = 1;
  bool ok = false;
  SideInfo s = readFrom(sideInfoBytes(f, bits, bits), f, &ok);
  ASSERT_TRUE(ok);
  const GranuleInfo& gi = s.granule[0][1];
  EXPECT_EQ(gi.scfsi, 0);
  // Granule 0 gets the fixed value -1, while granule 1 gets the zero bits written in the stream.
  EXPECT_EQ(s.granule[0][0].scfsi, -1);
  EXPECT_EQ(gi.part2_3_length, 4095);
  EXPECT_EQ(gi.big_values, 288);
  EXPECT_EQ(gi.block_type, BlockType::shortWindows);
  EXPECT_EQ(gi.mixed_block_flag, 1);
  EXPECT_EQ(gi.table_select, (std::array<std::int32_t, 3>{31, 17, 0}));
  // Each subblock gain step is worth 8 index steps, so 7 adds 56 to the third window alone.
  EXPECT_EQ(gi.windowGainIndex, (std::array<std::int32_t, 3>{-210, -210, -210 + 56}));
  EXPECT_EQ(gi.region1Start, 18);
  EXPECT_EQ(gi.region2Start, 288);
  EXPECT_EQ(gi.scalefac_scale, 1);
  EXPECT_EQ(gi.count1table_select, 1);
}

TEST(SideInfo, RegionStarts) {
  struct Case {
    const char* name;
    std::uint32_t header;
    bool windowSwitching;
    int blockType, region0, region1;
    int region1Start, region2Start;
  } cases[] = {
      {"44.1 kHz 7/7", headerWord(3, 3, 0), false, 0, 7, 7, 18, 81},
      {"44.1 kHz 15/5", headerWord(3, 3, 0), false, 0, 15, 5, 81, 288},
      {"44.1 kHz 15/7 names band 24", headerWord(3, 3, 0), false, 0, 15, 7, 81, 288},
      {"22.05 kHz 0/0", headerWord(2, 3, 0), false, 0, 0, 0, 3, 6},
      {"22.05 kHz start block", headerWord(2, 3, 0), true, 1, 0, 0, 27, 288},
      {"22.05 kHz stop block", headerWord(2, 3, 0), true, 3, 0, 0, 27, 288},
      {"22.05 kHz short block", headerWord(2, 3, 0), true, 2, 0, 0, 18, 288},
      {"44.1 kHz start block", headerWord(3, 3, 0), true, 1, 0, 0, 18, 288},
      {"11.025 kHz 8/2", headerWord(0, 3, 0), false, 0, 8, 2, 33, 58},
  };
  for (const Case& c : cases) {
    FrameFormat f = formatOf(c.header);
    GranuleBits bits;
    bits.windowSwitching = c.windowSwitching;
    bits.block_type = c.blockType;
    bits.region0_count = c.region0;
    bits.region1_count = c.region1;
    bool ok = false;
    SideInfo s = readFrom(sideInfoBytes(f, bits, bits), f, &ok);
    ASSERT_TRUE(ok) << c.name;
    EXPECT_EQ(s.granule[0][0].region1Start, c.region1Start) << c.name;
    EXPECT_EQ(s.granule[0][0].region2Start, c.region2Start) << c.name;
    EXPECT_EQ(s.granule[0][0].block_type, static_cast<BlockType>(c.blockType)) << c.name;
  }
}

TEST(SideInfo, WindowSwitchingWithBlockTypeZeroIsRefused) {
  FrameFormat f = formatOf(headerWord(3, 0, 0));
  GranuleBits sound;
  GranuleBits bad = sound;
  bad.windowSwitching = true;
  bad.block_type = 0;
  // Only granule 0 of channel 0 is bad, so the refusal must come from it, before the sound ones
  // are read.
  std::vector<std::uint8_t> bytes = sideInfoBytes(f, sound, bad);
  BitReader reader(bytes.data(), static_cast<int>(bytes.size()));
  SideInfo sideInfo;
  EXPECT_FALSE(readSideInfo(reader, f, sideInfo));
  // main_data_begin, private_bits, two scfsi, then 12+9+8+4+1 bits, the block fields and
  // the three subblock gains.
  EXPECT_EQ(reader.bitPosition(), 9 + 3 + 8 + 34 + 2 + 1 + 10 + 9);

  // The same format with sound granules throughout is accepted, so the refusal above is due to the
  // block type.
  bool ok = true;
  readFrom(sideInfoBytes(f, sound, sound), f, &ok);
  EXPECT_TRUE(ok);
}

TEST(SideInfo, ReaderEndsAfterTheSideInformation) {
  struct Case {
    std::uint32_t header;
    int bits;
  } cases[] = {{headerWord(3, 3, 0), 17 * 8}, {headerWord(3, 0, 0), 32 * 8}, {headerWord(2, 3, 0), 9 * 8},
               {headerWord(0, 1, 2), 17 * 8}};
  for (const Case& c : cases) {
    FrameFormat f = formatOf(c.header);
    GranuleBits bits;
    bits.windowSwitching = true;
    bits.block_type = 3;
    std::vector<std::uint8_t> bytes = sideInfoBytes(f, bits, bits);
    BitReader reader(bytes.data(), static_cast<int>(bytes.size()));
    SideInfo sideInfo;
    ASSERT_TRUE(readSideInfo(reader, f, sideInfo));
    EXPECT_EQ(reader.bitPosition(), c.bits);
    EXPECT_EQ(reader.getBits(16), 0xFFFFu);
  }
}

// A frame cut short: the fields past the end read as zeros, exactly as from the same bytes
// followed by zeros, and nothing outside the (exactly sized) buffer is touched.
TEST(SideInfo, FieldsPastTheEndOfTheBufferReadAsZeros) {
  FrameFormat f = formatOf(headerWord(3, 0, 0));
  GranuleBits bits;
  bits.part2_3_length = 0xABC;
  bits.big_values = 0x155;
  bits.scalefac_compress = 9;
  bits.region0_count = 5;
  bits.count1table_select = 1;
  const std::vector<std::uint8_t> whole = sideInfoBytes(f, bits, bits);
  auto same = [](const GranuleInfo& a, const GranuleInfo& b) {
    return a.part2_3_length == b.part2_3_length && a.big_values == b.big_values && a.gainIndex == b.gainIndex &&
           a.scalefac_compress == b.scalefac_compress && a.block_type == b.block_type &&
           a.table_select == b.table_select && a.region1Start == b.region1Start && a.region2Start == b.region2Start &&
           a.preflag == b.preflag && a.scalefac_scale == b.scalefac_scale &&
           a.count1table_select == b.count1table_select && a.scfsi == b.scfsi;
  };
  // 32 bytes is the full side information of an MPEG-1 stereo frame, so the cut falls at every
  // byte boundary from nothing to complete.
  for (std::size_t size = 0; size <= 32; ++size) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    std::vector<std::uint8_t> padded = cut;
    padded.resize(64, 0);
    bool cutOk = false, paddedOk = false;
    const SideInfo fromCut = readFrom(cut, f, &cutOk);
    const SideInfo fromPadded = readFrom(padded, f, &paddedOk);
    // Acceptance must agree as well as the fields, since zeros read past the end can change which
    // layout a granule takes.
    ASSERT_EQ(cutOk, paddedOk) << size << " bytes";
    EXPECT_EQ(fromCut.main_data_begin, fromPadded.main_data_begin) << size << " bytes";
    for (int g = 0; g < 2; ++g)
      for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(same(fromCut.granule[c][g], fromPadded.granule[c][g])) << size << " bytes, " << g << "/" << c;
  }
}

}  // namespace
}  // namespace zorbe::layer3
