// The butterflies may run two or four at a time; every line must equal, bit for bit, the scalar
// formula with the table's coefficients.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "layer3/decoder_tables.h"
#include "layer3/hybrid_synthesis.h"
#include "layer3/side_info.h"
#include "layer3/vector_forms.h"

namespace zorbe::layer3 {
namespace {

TEST(AntialiasExactness, EqualsTheScalarButterflies) {
  const DecoderTables& t = decoderTables();
  forEachVectorForm([&t] {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0e5f, 1.0e5f);
    for (int round = 0; round < 500; ++round) {
      std::array<float, kGranuleLines> lines{};
      // Every third round shrinks the values to at most about 0.01, so small magnitudes are
      // compared as well as large ones.
      for (float& v : lines) v = value(random) * (round % 3 == 0 ? 1e-7f : 1.0f);
      GranuleInfo gi{};
      gi.block_type = round % 2 ? BlockType::start : BlockType::normal;
      // Runs through 1 to 32. With 1 there is no boundary between subbands and the lines must come
      // back unchanged.
      gi.activeSubbands = 1 + round % 32;
      std::array<float, kGranuleLines> expected = lines;
      for (int s = 1; s <= gi.activeSubbands - 1; ++s)
        for (int i = 0; i < 8; ++i) {
          const double a = expected[18 * s - 1 - i], b = expected[18 * s + i];
          expected[18 * s - 1 - i] = static_cast<float>(a * t.AntialiasCs[i] - b * t.AntialiasCa[i]);
          expected[18 * s + i] = static_cast<float>(b * t.AntialiasCs[i] + a * t.AntialiasCa[i]);
        }
      applyAntialias(lines.data(), gi);
      // Comparing bytes also tells -0 from +0, and covers the lines above the active subbands.
      ASSERT_EQ(std::memcmp(lines.data(), expected.data(), sizeof lines), 0) << "round " << round;
    }
  });
}

}  // namespace
}  // namespace zorbe::layer3
