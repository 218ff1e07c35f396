// Frame analysis driver: one MP3 frame in, the current spectrum levels out.
#pragma once

#include <cstdint>

#include "layer3/hybrid_synthesis.h"
#include "layer3/spectrum_meter.h"

namespace zorbe::layer3 {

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
  const SpectrumLevels* analyzeFrame(std::uint32_t header, const std::uint8_t* body, int bodyLength);

  const SpectrumLevels& levels() const { return levels_; }

  // For tests that compare with a full decoder: report every granule's subband signals, and
  // decode long band 21 with the granule's own gain as a full decoder does (the analysis
  // stores it as zero; it never reaches a metered band).
  void setGranuleObserver(GranuleObserver* observer) { observer_ = observer; }
  void setDecodeBand21(bool on) { decodeBand21_ = on; }

 private:
  SpectrumLevels levels_;
  OverlapStore overlap_;
  GranuleObserver* observer_ = nullptr;
  bool decodeBand21_ = false;
};

}  // namespace zorbe::layer3
