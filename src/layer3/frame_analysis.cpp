#include "layer3/frame_analysis.h"

#include <algorithm>

#include "layer3/stereo.h"

namespace zorbe::layer3 {

bool decodeChannelGranule(BitReader& reader, const FrameFormat& format, int channel, GranuleInfo& granuleInfo,
                          ScaleFactors& scaleFactors, SpectralLines& lines, bool decodeBand21, int linesWanted) {
  const int part2Bits =
      format.lsf ? readScaleFactorsLsf(reader, scaleFactors, granuleInfo, channel == 1 && format.intensityStereo)
                 : readScaleFactors(reader, scaleFactors, granuleInfo);
  return decodeSpectralValues(reader, lines, scaleFactors, granuleInfo, format.sampleRateIndex, part2Bits,
                              decodeBand21, linesWanted);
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
//
// Only the subbands the meter can move are synthesised, unless an observer wants them all
// (rounded up to a pair, as the filter bank works in pairs). Their lines, and the first 8
// lines above them that the butterflies at the top boundary read, are all that must be
// decoded and mixed. Intensity stereo is the exception: it starts at the right channel's
// last non-zero band, wherever that is, so that channel is decoded in full.
bool FrameAnalyzer::analyzeGranule(const FrameFormat& format, int granule) {
  GranuleInfo& gi0 = work_.sideInfo.granule[0][granule];
  GranuleInfo& gi1 = work_.sideInfo.granule[1][granule];
  const int moving = bandsThatMove(levels_);
  const int wanted = observer_ != nullptr ? kSubbands : std::min(kSubbands, (moving + 1) & ~1);
  constexpr int kAntialiasReach = 8;
  const int linesWanted = std::min(kGranuleLines, kLinesPerSubband * wanted + kAntialiasReach);
  for (int channel = 0; channel < format.channels; ++channel) {
    const int decoded = channel == 1 && format.intensityStereo ? kGranuleLines : linesWanted;
    if (!decodeChannelGranule(reservoir_.reader(), format, channel, work_.sideInfo.granule[channel][granule],
                              work_.scaleFactors[channel], work_.lines[channel], decodeBand21_, decoded))
      return false;
  }
  if (format.channels == 2)
    applyMidSideAndDownmix(work_.lines, gi0, gi1, work_.scaleFactors[1], format.sampleRateIndex,
                           format.msStereo, format.intensityStereo, format.lsf, linesWanted);
  applyAntialias(work_.lines[0].data(), gi0, wanted);
  hybridSynthesis(work_.lines[0].data(), work_.subbands, 0, gi0, overlap_, wanted);
  updateSpectrumLevels(work_.subbands.data(), levels_, moving);
  if (observer_ != nullptr) observer_->granuleSynthesised(work_.subbands);
  return true;
}

}  // namespace zorbe::layer3
