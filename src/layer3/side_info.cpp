#include "layer3/side_info.h"

#include <algorithm>

#include "layer3/decoder_tables.h"
#include "mpeg/frame_header.h"

namespace zorbe::layer3 {

namespace {

// Field widths that differ between MPEG-1 and the low sampling frequencies.
struct SideInfoLayout {
  int granules;
  int mainDataBeginBits;
  int privateBitsMono;
  int privateBitsStereo;
  int scalefacCompressBits;
};
constexpr SideInfoLayout kLayouts[2] = {{2, 9, 5, 3, 4}, {1, 8, 1, 2, 9}};

// A field of 1 to 12 bits as the signed value GranuleInfo holds.
std::int32_t field(BitWindow& reader, int bits) { return static_cast<std::int32_t>(reader.get(bits)); }

void readWindowSwitching(BitWindow& reader, const FrameFormat& format, GranuleInfo& gi) {
  gi.block_type = static_cast<BlockType>(field(reader, 2));
  gi.mixed_block_flag = field(reader, 1);
  gi.table_select[0] = field(reader, 5);
  gi.table_select[1] = field(reader, 5);
  gi.table_select[2] = 0;
  for (int w = 0; w < 3; ++w) gi.windowGainIndex[w] = gi.gainIndex + 8 * field(reader, 3);
  // Region 0 is 36 lines, except for start and stop blocks of the low rates (54 lines).
  gi.region1Start = (!format.lsf || gi.block_type == BlockType::shortWindows) ? 18 : 27;
  gi.region2Start = 288;
}

void readRegions(BitWindow& reader, const FrameFormat& format, GranuleInfo& gi) {
  for (int i = 0; i < 3; ++i) gi.table_select[i] = field(reader, 5);
  int region0Count = field(reader, 4);
  int region1Count = field(reader, 3);
  const auto& bound = ScaleFactorBands[rateRow(format.sampleRateIndex)].longBound;
  gi.region1Start = bound[region0Count + 1] / 2;
  // A damaged stream can name band 23; the end of the granule stands in for it.
  gi.region2Start = bound[std::min(region0Count + region1Count + 2, 22)] / 2;
  gi.block_type = BlockType::normal;
  gi.mixed_block_flag = 0;
}

// False for window switching with block_type 0, which the standard does not allow.
bool readGranule(BitWindow& reader, const FrameFormat& format, const SideInfoLayout& layout, GranuleInfo& gi) {
  gi.part2_3_length = field(reader, 12);
  gi.big_values = std::min(field(reader, 9), 288);
  gi.gainIndex = -field(reader, 8);
  if (format.mixToMono) gi.gainIndex += 4;
  if (format.msStereo) gi.gainIndex += 2;
  gi.scalefac_compress = field(reader, layout.scalefacCompressBits);
  if (field(reader, 1)) {
    readWindowSwitching(reader, format, gi);
    if (gi.block_type == BlockType::normal) return false;
  } else {
    readRegions(reader, format, gi);
  }
  if (!format.lsf) gi.preflag = field(reader, 1);
  gi.scalefac_scale = field(reader, 1);
  gi.count1table_select = field(reader, 1);
  return true;
}

// The fields come from 64-bit loads, each serving as many fields as it holds.
bool readFields(BitWindow& reader, const FrameFormat& format, SideInfo& sideInfo) {
  const SideInfoLayout& layout = kLayouts[format.lsf ? 1 : 0];
  const int channels = format.channels == 1 ? 1 : 2;
  sideInfo.main_data_begin = field(reader, layout.mainDataBeginBits);
  sideInfo.private_bits = field(reader, channels == 1 ? layout.privateBitsMono : layout.privateBitsStereo);
  if (!format.lsf) {
    for (int c = 0; c < channels; ++c) {
      sideInfo.granule[c][0].scfsi = -1;
      sideInfo.granule[c][1].scfsi = field(reader, 4);
    }
  }
  for (int g = 0; g < layout.granules; ++g)
    for (int c = 0; c < channels; ++c)
      if (!readGranule(reader, format, layout, sideInfo.granule[c][g])) return false;
  return true;
}

}  // namespace

std::optional<FrameFormat> frameFormatOf(std::uint32_t header) {
  const std::optional<mpeg::FrameHeader> h = mpeg::decodeFrameHeader(header);
  // The tables hold the rows of 44.1 kHz and its halves and quarters only.
  if (!h || h->layer != 3 || h->samplingFrequency != 0) return std::nullopt;
  const bool joint = h->mode == mpeg::Mode::JointStereo;
  FrameFormat format;
  format.channels = h->mono() ? 1 : 2;
  format.lsf = h->lowSamplingFrequency();
  format.sampleRateIndex = h->version == mpeg::Version::Mpeg1 ? 0 : h->version == mpeg::Version::Mpeg2 ? 3 : 6;
  format.granules = h->lowSamplingFrequency() ? 1 : 2;
  format.msStereo = joint && (h->modeExtension & 2) != 0;
  format.intensityStereo = joint && (h->modeExtension & 1) != 0;
  format.mixToMono = format.channels == 2;
  format.crcPresent = h->protection;
  return format;
}

bool readSideInfo(BitReader& bits, const FrameFormat& format, SideInfo& sideInfo) {
  BitWindow window(bits);
  const bool usable = readFields(window, format, sideInfo);
  window.giveBack(window.consumed());
  return usable;
}

}  // namespace zorbe::layer3
