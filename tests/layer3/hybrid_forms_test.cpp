// hybridSynthesis transforms two or four subbands at a time; over a run of
// granules of every block kind its output and stored halves must equal, bit for bit, those
// of the one-subband transforms.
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

// The filter bank one subband at a time, on an overlap store of its own.
struct OneSubbandAtATime {
  std::array<std::array<float, kGranuleLines>, 2> half{};
  int current = 0;

  void run(std::array<float, kGranuleLines> lines, const GranuleInfo& gi, int wanted, HybridOutput& out) {
    const DecoderTables& t = decoderTables();
    const float* previous = half[current].data();
    float* next = half[1 - current].data();
    current = 1 - current;
    // Pairs are transformed while one starts below the active subbands.
    const int transformed = std::min((std::min(gi.activeSubbands, wanted) + 1) & ~1, wanted);
    for (int s = 0; s < wanted; ++s) {
      float* in = lines.data() + 18 * s;
      const bool odd = (s & 1) != 0;
      if (s >= transformed && !(gi.mixed_block_flag && s < 2)) {
        for (int i = 0; i < 18; ++i) {
          out[32 * i + s] = previous[32 * i + s];
          next[32 * i + s] = 0.0f;
        }
      } else if (gi.block_type == BlockType::shortWindows && !(gi.mixed_block_flag && s < 2)) {
        imdctShort(in, previous + s, next + s, (odd ? t.ImdctWindowsOdd : t.ImdctWindows)[2].data(), out.data() + s);
      } else {
        const int type = gi.mixed_block_flag && s < 2 ? 0 : windowRow(gi.block_type);
        imdctLong(in, previous + s, next + s, (odd ? t.ImdctWindowsOdd : t.ImdctWindows)[type].data(),
                  out.data() + s);
      }
    }
  }
};

TEST(HybridSynthesisForms, EqualOneSubbandAtATime) {
  forEachVectorForm([] {
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> value(-2.0e4f, 2.0e4f);
    std::bernoulli_distribution zero(0.25);
    // Ordinary values, small ones whose sums and products reach subnormal floats, and large
    // ones that overflow to infinity.
    const float scale[5] = {1.0f, 1e-5f, 1e-40f, 1.0f, 1e34f};
    for (const int wanted : {18, 32}) {
      OverlapStore store;
      OneSubbandAtATime reference;
      for (int granule = 0; granule < 400; ++granule) {
        GranuleInfo gi{};
        gi.block_type = static_cast<BlockType>(std::array{0, 1, 2, 3, 0, 2}[granule % 6]);
        gi.mixed_block_flag = gi.block_type == BlockType::shortWindows && granule % 4 == 2 ? 1 : 0;
        gi.activeSubbands = 1 + static_cast<int>(random() % 32);
        std::array<float, kGranuleLines> lines{};
        for (int i = 0; i < 18 * gi.activeSubbands; ++i)
          lines[i] = zero(random) ? 0.0f : value(random) * scale[granule % 5];
        HybridOutput output{}, expected{};
        reference.run(lines, gi, wanted, expected);
        hybridSynthesis(lines.data(), output, 0, gi, store, wanted);
        for (int t = 0; t < 18; ++t)
          ASSERT_EQ(std::memcmp(output.data() + 32 * t, expected.data() + 32 * t, wanted * sizeof(float)), 0)
              << "granule " << granule << " slot " << t << " wanted " << wanted;
        const float* stored = store.half[store.overlapHalf[0]][0].data();
        for (int t = 0; t < 18; ++t)
          ASSERT_EQ(std::memcmp(stored + 32 * t, reference.half[reference.current].data() + 32 * t,
                                wanted * sizeof(float)),
                    0)
              << "granule " << granule << " slot " << t << " wanted " << wanted;
      }
    }
  });
}

}  // namespace
}  // namespace zorbe::layer3
