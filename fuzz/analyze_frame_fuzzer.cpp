// analyzeFrame over a sequence of arbitrary frames, so that reservoir, overlap store and
// meter carry from one frame to the next. Input layout: see frame_records.h. Headers get
// the fields the driver guarantees; body lengths are taken as given, also negative or
// beyond the largest frame, which the analysis must refuse without reading.
// Every vector form runs on every frame, each with an analyzer of its own: AVX where the
// processor has it, SSE2, and the plain form (a second build of the analysis, see
// plain_forms.h); their levels must be equal bit for bit, and all or none must refuse a frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "frame_records.h"
#include "layer3/frame_analysis.h"
#include "layer3/vector_path.h"
#include "plain_forms.h"

namespace {

constexpr int kMaxBodyLength = 4096;

void checkLevels(const zorbe::layer3::SpectrumLevels* levels) {
  if (!levels) return;
  for (float level : levels->band) {
    if (!(level >= 0.0f && level <= 32.0f)) {  // also catches NaN
      std::fprintf(stderr, "spectrum level %g outside 0..32\n", static_cast<double>(level));
      __builtin_trap();
    }
  }
}

void checkSameLevels(const zorbe::layer3::SpectrumLevels* levels, const float* other, const char* form) {
  if ((levels == nullptr) != (other == nullptr) ||
      (levels != nullptr && std::memcmp(levels->band.data(), other, sizeof levels->band) != 0)) {
    std::fprintf(stderr, "the %s form's levels differ from the SSE2 form's\n", form);
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static_assert(sizeof(zorbe::layer3::SpectrumLevels::band) == sizeof(float) * zorbe::layer3::kSubbands);
  if (fuzzing::PlainAnalyzer::bands() != zorbe::layer3::kSubbands) __builtin_trap();
  auto analyzer = std::make_unique<zorbe::layer3::FrameAnalyzer>();
  auto avxAnalyzer = std::make_unique<zorbe::layer3::FrameAnalyzer>();
  fuzzing::PlainAnalyzer plain;
  std::size_t at = 0;
  while (at + zorbe::fuzz::kRecordHeaderSize <= size) {
    std::uint32_t header = zorbe::fuzz::admissibleHeader(zorbe::fuzz::readU32(data + at));
    int declared = zorbe::fuzz::readS16(data + at + 4);
    at += zorbe::fuzz::kRecordHeaderSize;
    int available = static_cast<int>(std::min<std::size_t>(size - at, kMaxBodyLength));
    // A body of exactly bodyLength bytes on the heap, so that any read past it is caught.
    int bodyLength = declared < 0 ? declared : std::min(declared, available);
    int stored = bodyLength < 0 ? 0 : bodyLength;
    std::unique_ptr<std::uint8_t[]> body(new std::uint8_t[static_cast<std::size_t>(stored)]);
    std::copy(data + at, data + at + stored, body.get());
    at += static_cast<std::size_t>(stored);
    zorbe::layer3::useAvx(false);
    const zorbe::layer3::SpectrumLevels* levels = analyzer->analyzeFrame(header, body.get(), bodyLength);
    checkLevels(levels);
    if (zorbe::layer3::useAvx(true)) {
      const zorbe::layer3::SpectrumLevels* avx = avxAnalyzer->analyzeFrame(header, body.get(), bodyLength);
      checkSameLevels(levels, avx ? avx->band.data() : nullptr, "AVX");
    }
    checkSameLevels(levels, plain.analyzeFrame(header, body.get(), bodyLength), "plain");
  }
  return 0;
}
