// Test-only polyphase synthesis filter bank (ISO/IEC 11172-3 subband synthesis), evaluated
// from its plain formulas in double precision: turns the analysis' subband signals into PCM
// so that they can be compared with a reference decoder.
#pragma once

#include <array>
#include <filesystem>

namespace zorbe::test {

// The 512 window coefficients D[i], read once from the copy kept with the tests.
const std::array<double, 512>& synthesisWindow();
// Reads a window file ("i D[i]" lines, '#' comments); returns false unless it holds 512 entries.
bool readSynthesisWindow(const std::filesystem::path& path, std::array<double, 512>& window);

class PolyphaseSynthesis {
 public:
  // One granule: `subbands` holds 18 time slots of 32 subband samples (element 32t + s);
  // `pcm` receives 18 × 32 output samples in time order, full scale ±1.
  void synthesizeGranule(const float* subbands, float* pcm);

 private:
  void synthesizeSlot(const float* slot, float* pcm);

  std::array<double, 1024> v_{};
};

}  // namespace zorbe::test
