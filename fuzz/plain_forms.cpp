// Compiled with layer3 renamed and __SSE2__ undefined, as the analysis's own copy is.
#include "plain_forms.h"

#include "layer3/frame_analysis.h"
#include "layer3/vector_path.h"

#if defined(__SSE2__)
#error "the plain forms must be built without SSE2"
#endif

namespace fuzzing {

struct PlainAnalyzer::Impl {
  zorbe::layer3::FrameAnalyzer analyzer;
};

PlainAnalyzer::PlainAnalyzer() : impl_(std::make_unique<Impl>()) { zorbe::layer3::useAvx(false); }
PlainAnalyzer::~PlainAnalyzer() = default;

const float* PlainAnalyzer::analyzeFrame(std::uint32_t header, const std::uint8_t* body, int bodyLength) {
  const zorbe::layer3::SpectrumLevels* levels = impl_->analyzer.analyzeFrame(header, body, bodyLength);
  return levels ? levels->band.data() : nullptr;
}

std::size_t PlainAnalyzer::bands() { return zorbe::layer3::SpectrumLevels{}.band.size(); }

}  // namespace fuzzing
