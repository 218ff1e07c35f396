#include "layer3/frame_analysis.h"

#include <algorithm>

#include "layer3/stereo.h"

namespace zorbe::layer3 {

bool decodeChannelGranule(BitReader& reader, const FrameFormat& format, int channel, GranuleInfo& granuleInfo,
                          ScaleFactors& scaleFactors, SpectralLines& lines, bool decodeBand21) {
  const int part2Bits =
      format.lsf ? readScaleFactorsLsf(reader, scaleFactors, granuleInfo, channel == 1 && format.intensityStereo)
                 : readScaleFactors(reader, scaleFactors, granuleInfo);
  return decodeSpectralValues(reader, lines, scaleFactors, granuleInfo, format.sampleRateIndex, part2Bits,
                              decodeBand21);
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
// A two-channel granule is mixed into channel 0, which alone goes through the filter bank.
bool FrameAnalyzer::analyzeGranule(const FrameFormat& format, int granule) {
  GranuleInfo& gi0 = work_.sideInfo.granule[0][granule];
  GranuleInfo& gi1 = work_.sideInfo.granule[1][granule];
  for (int channel = 0; channel < format.channels; ++channel) {
    if (!decodeChannelGranule(reservoir_.reader(), format, channel, work_.sideInfo.granule[channel][granule],
                              work_.scaleFactors[channel], work_.lines[channel], decodeBand21_))
      return false;
  }
  // Only the subbands the meter can move are synthesised, unless an observer wants them all.
  // Rounded up to a pair, as the filter bank works in pairs. Their lines, and the first 8
  // lines above them that the butterfly at the boundary reads, are all that must be mixed.
  const int wanted = observer_ != nullptr ? kSubbands : std::min(kSubbands, (bandsThatMove(levels_) + 1) & ~1);
  if (format.channels == 2)
    applyMidSideAndDownmix(work_.lines, gi0, gi1, work_.scaleFactors[1], format.sampleRateIndex,
                           format.msStereo, format.intensityStereo, format.lsf,
                           std::min(kGranuleLines, 18 * wanted + 8));
  applyAntialias(work_.lines[0].data(), gi0, wanted);
  hybridSynthesis(work_.lines[0].data(), work_.subbands, 0, gi0, overlap_, wanted);
  updateSpectrumLevels(work_.subbands.data(), levels_);
  if (observer_ != nullptr) observer_->granuleSynthesised(work_.subbands);
  return true;
}

}  // namespace zorbe::layer3
