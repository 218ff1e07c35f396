#include "layer3/frame_analysis.h"

namespace zorbe::layer3 {

bool decodeChannelGranule(BitReader& reader, const FrameFormat& format, int channel, GranuleInfo& granuleInfo,
                          ScaleFactors& scaleFactors, SpectralLines& lines) {
  const int part2Bits =
      format.lsf ? readScaleFactorsLsf(reader, scaleFactors, granuleInfo, channel == 1 && format.intensityStereo)
                 : readScaleFactors(reader, scaleFactors, granuleInfo);
  return decodeSpectralValues(reader, lines, scaleFactors, granuleInfo, format.sampleRateIndex, part2Bits);
}

const SpectrumLevels* FrameAnalyzer::analyzeFrame(std::uint32_t header, const std::uint8_t* body, int bodyLength) {
  const std::optional<FrameFormat> format = frameFormatOf(header);
  if (!format || body == nullptr) return nullptr;
  if (!reservoir_.storeFrame(body, bodyLength, format->channels, format->lsf, format->crcPresent)) return nullptr;
  if (!readSideInfo(reservoir_.reader(), *format, work_.sideInfo)) return nullptr;
  reservoir_.locateMainData(work_.sideInfo.main_data_begin);
  for (int granule = 0; granule < format->granules; ++granule)
    if (!analyzeGranule(*format, granule)) return nullptr;
  return &levels_;
}

// Main data is read in the standard's order: channel 0, then channel 1, of each granule.
bool FrameAnalyzer::analyzeGranule(const FrameFormat& format, int granule) {
  for (int channel = 0; channel < format.channels; ++channel) {
    if (!decodeChannelGranule(reservoir_.reader(), format, channel, work_.sideInfo.granule[channel][granule],
                              work_.scaleFactors[channel], work_.lines[channel]))
      return false;
  }
  return true;
}

}  // namespace zorbe::layer3
