// Layer III side information of one frame, with the derived values later stages use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "layer3/bit_reader.h"

namespace zorbe::layer3 {

// What the frame header says about the shape of a frame's Layer III data.
struct FrameFormat {
  int channels = 1;              // 1 for mode 3 (single channel), else 2
  bool lsf = false;              // MPEG-2 and MPEG-2.5 (one granule, 13818-3 scale factors)
  int sampleRateIndex = 0;       // 0 (44.1 kHz), 3 (22.05 kHz) or 6 (11.025 kHz)
  int granules = 2;
  bool msStereo = false;         // joint stereo with mode_extension bit 1
  bool intensityStereo = false;  // joint stereo with mode_extension bit 0
  bool mixToMono = false;        // every two-channel frame is mixed into channel 0
  bool crcPresent = false;       // protection_bit 0
};

// The format of a Layer III frame from its 32-bit header (first byte in bits 31-24); none
// for any other header and for rates other than 44.1, 22.05 and 11.025 kHz, which have no
// decoder tables.
std::optional<FrameFormat> frameFormatOf(std::uint32_t header);

// block_type: the window of a long block, or three short windows (all of the granule, or a
// mixed block's upper part).
enum class BlockType : std::int32_t { normal = 0, start = 1, shortWindows = 2, stop = 3 };

// The row of the per-block-type tables (ImdctWindows, WindowLengths).
constexpr int windowRow(BlockType type) { return static_cast<int>(type) & 3; }

// One granule of one channel. Bitstream fields keep the standard's names; all are held as
// signed 32-bit integers, every value being small, and block_type as its enumeration.
struct GranuleInfo {
  std::int32_t scfsi = -1;             // MPEG-1: -1 in granule 0, else the 4-bit scfsi
  std::int32_t part2_3_length = 0;     // 12 bits: scale-factor plus Huffman bits
  std::int32_t big_values = 0;         // 9 bits, limited to 288: Huffman pairs
  std::int32_t scalefac_compress = 0;  // 4 bits (MPEG-1) or 9 bits (lsf)
  BlockType block_type = BlockType::normal;
  std::int32_t mixed_block_flag = 0;
  std::array<std::int32_t, 3> table_select{};  // 5 bits each; [2] is 0 with window switching
  std::array<std::int32_t, 3> shortBandEnd{};  // per window: 1 + last short band with a non-zero line
  std::int32_t longBandEnd = 0;                // 1 + last long band with a non-zero line
  std::int32_t activeSubbands = 1;             // 18-line subbands from 0 that can be non-zero, 1..32
  std::int32_t region1Start = 0;               // first pair of Huffman region 1
  std::int32_t region2Start = 0;               // first pair of Huffman region 2
  std::int32_t preflag = 0;
  std::int32_t scalefac_scale = 0;
  std::int32_t count1table_select = 0;
  std::array<std::int32_t, 3> windowGainIndex{};  // gainIndex + 8 * subblock_gain[w]
  // Index into GainPowers: -global_gain, +4 for a two-channel frame (the halving of the
  // down-mix), +2 more with M/S (its 1/sqrt(2)).
  std::int32_t gainIndex = 0;
};

struct SideInfo {
  std::int32_t main_data_begin = 0;  // 9 bits (MPEG-1) or 8 bits (lsf)
  std::int32_t private_bits = 0;
  GranuleInfo granule[2][2];  // [channel][granule]
};

// Reads the side information with the reader just past the CRC word. False when the
// frame cannot be analysed (window switching with block_type 0); the reader then stands
// after the subblock gains of the offending granule.
bool readSideInfo(BitReader& reader, const FrameFormat& format, SideInfo& sideInfo);

}  // namespace zorbe::layer3
