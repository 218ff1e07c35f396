#include "layer3/side_info.h"

#include <algorithm>

#include "layer3/decoder_tables.h"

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

// Cuts the fields (1 to 12 bits) from 64-bit loads of the reader's bits: one load serves
// as many fields as its 57 sure bits hold, with zeros for bytes outside the buffer, so
// there is no bound check per field. Moves the reader past the fields when it goes.
class FieldReader {
 public:
  explicit FieldReader(BitReader& reader) : reader_(reader), window_(reader.peek64()) {}
  ~FieldReader() { reader_.skipBits(used_); }
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  std::int32_t get(int n) {
    if (used_ + n > kSureBits) refill();
    const auto value = static_cast<std::int32_t>(window_ >> (64 - n));
    window_ <<= n;
    used_ += n;
    return value;
  }

 private:
  static constexpr int kSureBits = 57;

  void refill() {
    reader_.skipBits(used_);
    window_ = reader_.peek64();
    used_ = 0;
  }

  BitReader& reader_;
  std::uint64_t window_;
  int used_ = 0;  // bits of window_ already cut (shifted out)
};

void readWindowSwitching(FieldReader& reader, const FrameFormat& format, GranuleInfo& gi) {
  gi.block_type = reader.get(2);
  gi.mixed_block_flag = reader.get(1);
  gi.table_select[0] = reader.get(5);
  gi.table_select[1] = reader.get(5);
  gi.table_select[2] = 0;
  for (int w = 0; w < 3; ++w) gi.windowGainIndex[w] = gi.gainIndex + 8 * reader.get(3);
  // Region 0 is 36 lines, except for start and stop blocks of the low rates (54 lines).
  gi.region1Start = (!format.lsf || gi.block_type == kShortBlock) ? 18 : 27;
  gi.region2Start = 288;
}

void readRegions(FieldReader& reader, const FrameFormat& format, GranuleInfo& gi) {
  for (int i = 0; i < 3; ++i) gi.table_select[i] = reader.get(5);
  int region0Count = reader.get(4);
  int region1Count = reader.get(3);
  const auto& bound = ScaleFactorBands[rateRow(format.sampleRateIndex)].longBound;
  gi.region1Start = bound[region0Count + 1] / 2;
  // A damaged stream can name band 23; the end of the granule stands in for it.
  gi.region2Start = bound[std::min(region0Count + region1Count + 2, 22)] / 2;
  gi.block_type = 0;
  gi.mixed_block_flag = 0;
}

// False for window switching with block_type 0, which the standard does not allow.
bool readGranule(FieldReader& reader, const FrameFormat& format, const SideInfoLayout& layout, GranuleInfo& gi) {
  gi.part2_3_length = reader.get(12);
  gi.big_values = std::min(reader.get(9), 288);
  gi.gainIndex = -reader.get(8);
  if (format.mixToMono) gi.gainIndex += 4;
  if (format.msStereo) gi.gainIndex += 2;
  gi.scalefac_compress = reader.get(layout.scalefacCompressBits);
  if (reader.get(1)) {
    readWindowSwitching(reader, format, gi);
    if (gi.block_type == 0) return false;
  } else {
    readRegions(reader, format, gi);
  }
  if (!format.lsf) gi.preflag = reader.get(1);
  gi.scalefac_scale = reader.get(1);
  gi.count1table_select = reader.get(1);
  return true;
}

}  // namespace

std::optional<FrameFormat> frameFormatOf(std::uint32_t header) {
  int version = static_cast<int>(header >> 19 & 3);
  if (version == 1) return std::nullopt;
  int mode = static_cast<int>(header >> 6 & 3);
  FrameFormat format;
  format.channels = mode == 3 ? 1 : 2;
  format.lsf = version == 3 ? 0 : 1;
  format.sampleRateIndex = version == 3 ? 0 : version == 2 ? 3 : 6;
  format.granules = version == 3 ? 2 : 1;
  format.msStereo = mode == 1 ? static_cast<int>(header >> 5 & 1) : 0;
  format.intensityStereo = mode == 1 ? static_cast<int>(header >> 4 & 1) : 0;
  format.mixToMono = format.channels == 2 ? 1 : 0;
  format.crcPresent = (header >> 16 & 1) == 0;
  return format;
}

bool readSideInfo(BitReader& bits, const FrameFormat& format, SideInfo& sideInfo) {
  FieldReader reader(bits);
  const SideInfoLayout& layout = kLayouts[format.lsf ? 1 : 0];
  const int channels = format.channels == 1 ? 1 : 2;
  sideInfo.main_data_begin = reader.get(layout.mainDataBeginBits);
  sideInfo.private_bits = reader.get(channels == 1 ? layout.privateBitsMono : layout.privateBitsStereo);
  if (!format.lsf) {
    for (int c = 0; c < channels; ++c) {
      sideInfo.granule[c][0].scfsi = -1;
      sideInfo.granule[c][1].scfsi = reader.get(4);
    }
  }
  for (int g = 0; g < layout.granules; ++g)
    for (int c = 0; c < channels; ++c)
      if (!readGranule(reader, format, layout, sideInfo.granule[c][g])) return false;
  return true;
}

}  // namespace zorbe::layer3
