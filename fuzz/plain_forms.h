// The Layer III analysis built a second time without SSE2 and AVX (see CMakeLists.txt):
// its plain forms, which an x86-64 build otherwise never runs, behind a handle that names
// none of its types, since they live in a namespace of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzzing {

class PlainAnalyzer {
 public:
  PlainAnalyzer();
  ~PlainAnalyzer();
  // The levels after this frame (kBands values), or nullptr, as FrameAnalyzer::analyzeFrame.
  const float* analyzeFrame(std::uint32_t header, const std::uint8_t* body, int bodyLength);
  static std::size_t bands();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fuzzing
