// analyzeFrame over a sequence of arbitrary frames, so that reservoir, overlap store and
// meter carry from one frame to the next. Input layout: see frame_records.h. Headers get
// the fields the driver guarantees; body lengths are taken as given, also negative or
// beyond the largest frame, which the analysis must refuse without reading.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "frame_records.h"
#include "layer3/frame_analysis.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto analyzer = std::make_unique<zorbe::layer3::FrameAnalyzer>();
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
    checkLevels(analyzer->analyzeFrame(header, body.get(), bodyLength));
  }
  return 0;
}
