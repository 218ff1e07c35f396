// imdctLongPair must give, bit for bit, what two imdctLong calls give.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "layer3/decoder_tables.h"
#include "layer3/hybrid_synthesis.h"
#include "layer3/side_info.h"

namespace zorbe::layer3 {
namespace {

TEST(ImdctLongPair, EqualsTwoSingleTransforms) {
  const DecoderTables& t = decoderTables();
  std::mt19937 random(8);
  std::uniform_real_distribution<float> value(-3.0e4f, 3.0e4f);
  std::bernoulli_distribution zero(0.3);
  for (int round = 0; round < 3000; ++round) {
    // Type 2 is left out because short blocks go through imdctShort. As the scale below alternates
    // with round % 2, six rounds cover each type at both scales.
    const int type = std::array{0, 1, 3}[round % 3];
    // Lines one subband after the other; overlap and output values in columns 32 apart.
    std::array<float, 36> in{};
    std::array<float, 18 * 32> previous{};
    for (float& v : in) v = zero(random) ? 0.0f : value(random) * (round % 2 ? 1e-6f : 1.0f);
    // Only columns 0 and 1 belong to the pair; the other 30 stay zero.
    for (int t = 0; t < 18; ++t) previous[32 * t] = value(random), previous[32 * t + 1] = value(random);
    std::array<float, 36> pairIn = in, singleIn = in;
    // Everything starts at zero, so comparing whole arrays also catches a write outside the two
    // columns.
    std::array<float, 18 * 32> pairNext{}, singleNext{};
    std::array<float, 32 * 18> pairOut{}, singleOut{};
    imdctLongPair(pairIn.data(), previous.data(), pairNext.data(), t.ImdctWindows[type].data(),
                  t.ImdctWindowsOdd[type].data(), pairOut.data());
    imdctLong(singleIn.data(), previous.data(), singleNext.data(), t.ImdctWindows[type].data(), singleOut.data());
    // The second subband is the odd one: its lines start 18 further on, its columns one further,
    // and it takes the odd windows.
    imdctLong(singleIn.data() + 18, previous.data() + 1, singleNext.data() + 1, t.ImdctWindowsOdd[type].data(),
              singleOut.data() + 1);
    // memcmp is stricter than ==, since it tells 0.0f from -0.0f.
    ASSERT_EQ(std::memcmp(pairOut.data(), singleOut.data(), sizeof pairOut), 0) << "round " << round;
    ASSERT_EQ(std::memcmp(pairNext.data(), singleNext.data(), sizeof pairNext), 0) << "round " << round;
    std::array<float, 36> typedIn = in;
    std::array<float, 18 * 32> typedNext{};
    std::array<float, 32 * 18> typedOut{};
    // This form is given the block type instead of two window pointers, so it must arrive at the
    // same pair of windows by itself. The cast relies on BlockType values matching the window rows
    // 0, 1 and 3.
    imdctLongPairOfType(typedIn.data(), previous.data(), typedNext.data(), static_cast<BlockType>(type), typedOut.data());
    ASSERT_EQ(std::memcmp(typedOut.data(), singleOut.data(), sizeof typedOut), 0) << "round " << round;
    ASSERT_EQ(std::memcmp(typedNext.data(), singleNext.data(), sizeof typedNext), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace zorbe::layer3
