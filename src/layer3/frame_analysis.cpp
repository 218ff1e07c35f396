#include "layer3/frame_analysis.h"

namespace zorbe::layer3 {

const SpectrumLevels* FrameAnalyzer::analyzeFrame(std::uint32_t, const std::uint8_t*, int) { return nullptr; }

}  // namespace zorbe::layer3
