/*
 * Turns each time slot of 32 subband samples into 32 PCM samples by matrixing them into 64 values
 * and windowing the last 16 such vectors. That history lives in v_ and carries over between
 * granules, so one object serves one channel and must be given its granules in time order. The
 * cosine and window tables are built on first use and shared by later calls.
 */
#include "support/polyphase_synthesis.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zorbe::test {

namespace {

// N[i][k] = cos((16 + i)(2k + 1)π / 64), the matrixing of the synthesis.
const std::array<std::array<double, 32>, 64>& matrixing() {
  static const auto table = [] {
    std::array<std::array<double, 32>, 64> n{};
    for (int i = 0; i < 64; ++i)
      for (int k = 0; k < 32; ++k) n[i][k] = std::cos((16 + i) * (2 * k + 1) * std::numbers::pi / 64.0);
    return n;
  }();
  return table;
}

}  // namespace

bool readSynthesisWindow(const std::filesystem::path& path, std::array<double, 512>& window) {
  std::ifstream in(path);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int index = -1;
    double value = 0;
    // Entries must be numbered 0, 1, 2 and so on; a gap, repeat or extra entry fails, with
    // `window` already partly written.
    if (!(fields >> index >> value) || index != count || index >= 512) return false;
    window[index] = value;
    ++count;
  }
  return count == 512;
}

const std::array<double, 512>& synthesisWindow() {
  static const auto window = [] {
    std::array<double, 512> d{};
    if (!readSynthesisWindow(std::filesystem::path(ZORBE_SOURCE_DIR) / "tests/support/data/synthesis-window.txt", d))
      throw std::runtime_error("synthesis window data missing");
    return d;
  }();
  return window;
}

void PolyphaseSynthesis::synthesizeGranule(const float* subbands, float* pcm) {
  for (int t = 0; t < 18; ++t) synthesizeSlot(subbands + 32 * t, pcm + 32 * t);
}

void PolyphaseSynthesis::synthesizeSlot(const float* slot, float* pcm) {
  const auto& n = matrixing();
  const auto& d = synthesisWindow();
  // Moves from the top down, since going up would overwrite v_[64] before it reached v_[128].
  for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
  for (int i = 0; i < 64; ++i) {
    double sum = 0;
    for (int k = 0; k < 32; ++k) sum += n[i][k] * slot[k];
    v_[i] = sum;
  }
  for (int j = 0; j < 32; ++j) {
    double sum = 0;
    // Each pass takes two runs 96 values apart; at i = 7, j = 31 they read v_[927] and v_[1023]
    // against d[479] and d[511].
    for (int i = 0; i < 8; ++i) {
      sum += v_[128 * i + j] * d[64 * i + j];
      sum += v_[128 * i + 96 + j] * d[64 * i + 32 + j];
    }
    pcm[j] = static_cast<float>(sum);
  }
}

}  // namespace zorbe::test
