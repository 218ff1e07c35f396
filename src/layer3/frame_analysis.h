// Frame analysis driver: one MP3 frame in, the current spectrum levels out.
#pragma once

#include <array>
#include <cstdint>

#include "layer3/bit_reader.h"
#include "layer3/huffman_decoding.h"
#include "layer3/scale_factors.h"
#include "layer3/side_info.h"
#include "layer3/spectrum_meter.h"

namespace zorbe::layer3 {

// Reads one channel's scale factors for one granule and decodes its Huffman data into
// `lines`. Channel 1 of an lsf intensity-stereo frame takes the intensity slen variant.
// False when the Huffman data ran beyond the granule's part2_3_length.
bool decodeChannelGranule(BitReader& reader, const FrameFormat& format, int channel, GranuleInfo& granuleInfo,
                          ScaleFactors& scaleFactors, SpectralLines& lines);

// Owns the analysis state of one run (reservoir, overlap store, meter levels); it carries
// over from one file to the next and is never reset.
class FrameAnalyzer {
 public:
  // Returns the levels after this frame, or nullptr when the frame cannot be analysed.
  const SpectrumLevels* analyzeFrame(std::uint32_t header, const std::uint8_t* body, int bodyLength);

 private:
  // Per-frame working storage; nothing in it carries over between frames. Kept here so a
  // frame costs no allocation and no large stack frame.
  struct FrameWork {
    SideInfo sideInfo;
    std::array<ScaleFactors, 2> scaleFactors;  // kept across the two granules (scfsi)
    std::array<SpectralLines, 2> lines;        // channel 1 directly follows channel 0
  };

  bool analyzeGranule(const FrameFormat& format, int granule);

  MainDataReservoir reservoir_;
  FrameWork work_;
  SpectrumLevels levels_;
};

}  // namespace zorbe::layer3
