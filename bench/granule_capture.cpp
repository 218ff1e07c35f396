/*
 * Replays the analysis of a stream up to the hybrid stage and records what the Huffman and hybrid
 * stages are given. Frames go through one reservoir in file order, because a frame's main data may
 * begin in the bytes of earlier ones. A fully decoded stereo frame of two granules yields four
 * Huffman entries and two hybrid entries.
 */
#include "granule_capture.h"

#include <array>

#include "layer3/bit_reader.h"
#include "layer3/decoder_tables.h"
#include "layer3/stereo.h"

namespace zorbe::bench {

namespace {

HuffmanInput snapshot(const layer3::BitReader& reader, const layer3::GranuleInfo& gi, const layer3::ScaleFactors& sf,
                      int sampleRateIndex, int part2Bits) {
  HuffmanInput input;
  // Copies the reader's whole buffer, since the reservoir goes on to store later frames while the
  // captured entry must keep its bytes.
  input.bytes.assign(reader.data(), reader.data() + reader.size());
  input.bitPosition = reader.bitPosition();
  input.granuleInfo = gi;
  input.scaleFactors = sf;
  input.sampleRateIndex = sampleRateIndex;
  input.part2Bits = part2Bits;
  return input;
}

}  // namespace

CapturedGranules captureGranules(const Mp3Input& input, std::size_t maxFrames) {
  CapturedGranules captured;
  layer3::MainDataReservoir reservoir;
  layer3::SideInfo sideInfo;
  std::array<layer3::ScaleFactors, 2> scaleFactors{};
  std::array<layer3::SpectralLines, 2> lines{};
  for (std::size_t f = 0; f < input.frames.size() && f < maxFrames; ++f) {
    const Mp3Frame& frame = input.frames[f];
    const auto format = layer3::frameFormatOf(frame.header);
    if (!format) continue;
    if (!reservoir.storeFrame(input.body(frame), frame.bodyLength, format->channels, format->lsf, format->crcPresent))
      continue;
    layer3::BitReader& reader = reservoir.reader();
    if (!layer3::readSideInfo(reader, *format, sideInfo)) continue;
    reservoir.locateMainData(sideInfo.main_data_begin);
    for (int g = 0; g < format->granules; ++g) {
      bool usable = true;
      for (int ch = 0; ch < format->channels && usable; ++ch) {
        layer3::GranuleInfo& gi = sideInfo.granule[ch][g];
        const int part2Bits =
            format->lsf ? layer3::readScaleFactorsLsf(reader, scaleFactors[ch], gi, ch == 1 && format->intensityStereo)
                        : layer3::readScaleFactors(reader, scaleFactors[ch], gi);
        // Has to stand between the two calls: reading the scale factors has brought the reader to
        // the first Huffman bit, and decoding moves it on.
        captured.huffman.push_back(snapshot(reader, gi, scaleFactors[ch], format->sampleRateIndex, part2Bits));
        usable = layer3::decodeSpectralValues(reader, lines[ch], scaleFactors[ch], gi, format->sampleRateIndex, part2Bits);
      }
      // A failed channel ends the whole frame, later granules included, as the reader's position
      // can no longer be relied on. The snapshot taken before the failure stays in the Huffman
      // list, but the granule adds no hybrid entry.
      if (!usable) break;
      if (format->channels == 2)
        layer3::applyMidSideAndDownmix(lines, sideInfo.granule[0][g], sideInfo.granule[1][g], scaleFactors[1],
                                       format->sampleRateIndex, format->msStereo, format->intensityStereo,
                                       format->lsf);
      // Taken after the downmix, so lines[0] holds the mix for stereo and the plain decoded lines
      // for mono.
      captured.hybrid.push_back({lines[0], sideInfo.granule[0][g]});
    }
  }
  return captured;
}

}  // namespace zorbe::bench
