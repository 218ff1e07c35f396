// Frame analysis driver: one MP3 frame in, the current spectrum levels out.
#pragma once

#include <array>
#include <cstdint>

#include "layer3/bit_reader.h"
#include "layer3/huffman_decoding.h"
#include "layer3/hybrid_synthesis.h"
#include "layer3/scale_factors.h"
#include "layer3/side_info.h"
#include "layer3/spectrum_meter.h"

namespace zorbe::layer3 {

// Reads one channel's scale factors for one granule and decodes its Huffman data into
// `lines`, those below `linesWanted` at least (see decodeSpectralValues). Channel 1 of an
// lsf intensity-stereo frame takes the intensity slen variant.
// False when the Huffman data ran beyond the granule's part2_3_length.
bool decodeChannelGranule(BitReader& reader, const FrameFormat& format, int channel, GranuleInfo& granuleInfo,
                          ScaleFactors& scaleFactors, SpectralLines& lines, bool decodeBand21 = false,
                          int linesWanted = kGranuleLines);

// Sees channel 0's subband signals of every granule that reaches the meter (used by tests that
// rebuild PCM from them).
class GranuleObserver {
 public:
  virtual ~GranuleObserver() = default;
  virtual void granuleSynthesised(const HybridOutput& subbands) = 0;
};

// Owns the analysis state of one run (reservoir, overlap store, meter levels); it carries
// over from one file to the next and is never reset.
class FrameAnalyzer {
 public:
  // Returns the levels after this frame, or nullptr when the frame cannot be analysed.
  // A frame that fails in its second granule keeps the first granule's meter update.
  const SpectrumLevels* analyzeFrame(std::uint32_t header, const std::uint8_t* body, int bodyLength);

  const SpectrumLevels& levels() const { return levels_; }

  // For tests that compare with a full decoder: report every granule's subband signals, and
  // decode long band 21 with the granule's own gain as a full decoder does (the analysis
  // stores it as zero; it never reaches a metered band).
  void setGranuleObserver(GranuleObserver* observer) { observer_ = observer; }
  void setDecodeBand21(bool on) { decodeBand21_ = on; }

 private:
  // Per-frame working storage; nothing in it carries over between frames. Kept here so a
  // frame costs no allocation and no large stack frame.
  struct FrameWork {
    SideInfo sideInfo;
    std::array<ScaleFactors, 2> scaleFactors;  // kept across the two granules (scfsi)
    std::array<SpectralLines, 2> lines;
    HybridOutput subbands;
  };

  bool analyzeGranule(const FrameFormat& format, int granule);

  MainDataReservoir reservoir_;
  FrameWork work_;
  SpectrumLevels levels_;
  OverlapStore overlap_;
  GranuleObserver* observer_ = nullptr;
  bool decodeBand21_ = false;
};

}  // namespace zorbe::layer3
