// Frame analysis driver: one MP3 frame in, the current spectrum levels out.
#pragma once

#include <cstdint>

#include "layer3/spectrum_meter.h"

namespace zorbe::layer3 {

// Owns the analysis state of one run (reservoir, overlap store, meter levels); it carries
// over from one file to the next and is never reset.
class FrameAnalyzer {
 public:
  // Returns the levels after this frame, or nullptr when the frame cannot be analysed.
  const SpectrumLevels* analyzeFrame(std::uint32_t header, const std::uint8_t* body, int bodyLength);

 private:
  SpectrumLevels levels_;
};

}  // namespace zorbe::layer3
