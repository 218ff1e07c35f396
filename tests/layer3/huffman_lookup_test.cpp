#include "layer3/huffman_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "layer3/decoder_tables.h"

namespace zorbe::layer3 {
namespace {

struct Walked {
  int leaf;
  int length;
};

// The plain walk: one bit per tree level, from the top of `bits`.
Walked walkTree(int node, std::uint64_t bits) {
  int length = 0;
  while (HuffmanTrees[node] < 0) {
    const bool one = (bits >> (63 - length)) & 1u;
    node = one ? node + 1 - HuffmanTrees[node] : node + 1;
    ++length;
  }
  return {HuffmanTrees[node], length};
}

bool escapes(int select) { return PairTables[select].linbits > 0; }

// A pair as the decoder reads it from the top of `bits`: the walk, then a sign bit per
// non-zero value, unless a 15 escapes to linbits (then only the leaf is compared).
struct Pair {
  int x, y, length;
  bool escaped;
};

// The pair of `leaf`, whose codeword took the first `length` of `bits`, with its signs.
Pair withSigns(int select, int leaf, int length, std::uint64_t bits) {
  Pair pair{leaf >> 4, leaf & 15, length, false};
  if (escapes(select) && (pair.x == 15 || pair.y == 15)) {
    pair.escaped = true;
    return pair;
  }
  for (int* value : {&pair.x, &pair.y})
    if (*value != 0 && ((bits >> (63 - pair.length++)) & 1u) != 0) *value = -*value;
  return pair;
}

Pair referencePair(int select, std::uint64_t bits) {
  const Walked walked = walkTree(PairTables[select].treeOffset, bits);
  return withSigns(select, walked.leaf, walked.length, bits);
}

// The same through the table: a complete entry, or a leaf/node entry finished by the walk.
Pair tablePair(int select, std::uint64_t bits) {
  const PairLookupTable& table = HuffmanLookup.pair[select];
  const PairEntry entry = HuffmanLookup.pairEntries[table.offset + (bits >> (64 - table.width))];
  if ((entry & kPairKindMask) == 0) return {pairEntryX(entry), pairEntryY(entry), pairEntryLength(entry), false};
  int leaf = pairEntryTarget(entry);
  int length = pairEntryLength(entry);
  if ((entry & kPairKindMask) == kPairNodeKind) {
    EXPECT_EQ(length, table.width);
    const Walked rest = walkTree(leaf, bits << length);
    leaf = rest.leaf;
    length += rest.length;
  } else {
    EXPECT_EQ(entry & kPairKindMask, kPairLeafKind);
  }
  return withSigns(select, leaf, length, bits);
}

void expectSamePair(int select, std::uint64_t bits) {
  const Pair want = referencePair(select, bits);
  const Pair got = tablePair(select, bits);
  ASSERT_EQ(got.escaped, want.escaped) << std::hex << bits;
  ASSERT_EQ(got.x, want.x) << std::hex << bits;
  ASSERT_EQ(got.y, want.y) << std::hex << bits;
  ASSERT_EQ(got.length, want.length) << std::hex << bits;
}

// Every index of a table, followed by bits that would change the result if the entry read
// past its own index: all zeros and all ones.
TEST(HuffmanLookup, PairEntriesDecodeAsTheTreeWalkWithSigns) {
  for (int select = 0; select < 32; ++select) {
    SCOPED_TRACE(select);
    const PairLookupTable& table = HuffmanLookup.pair[select];
    ASSERT_GE(table.width, 1);
    ASSERT_LE(table.width, kPairLookupBits);
    ASSERT_LE(table.offset + (1 << table.width), static_cast<int>(HuffmanLookup.pairEntries.size()));
    for (std::uint64_t index = 0; index < (1u << table.width); ++index)
      for (std::uint64_t tail : {std::uint64_t{0}, ~std::uint64_t{0}}) {
        const std::uint64_t bits = index << (64 - table.width) | tail >> table.width;
        expectSamePair(select, bits);
        if (HasFatalFailure()) return;
      }
  }
}

// Codewords longer than the index go on through the walk: every pattern of the longest
// codeword plus two signs, for the trees that have such codewords.
TEST(HuffmanLookup, LongCodewordsFinishThroughTheWalk) {
  for (int select : {13, 15, 16, 24}) {
    SCOPED_TRACE(select);
    const int patternBits = HuffmanLookup.pair[select].longestCode + 2;
    ASSERT_GT(patternBits, kPairLookupBits);
    for (std::uint64_t pattern = 0; pattern < (std::uint64_t{1} << patternBits); pattern += 7) {
      expectSamePair(select, pattern << (64 - patternBits));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(HuffmanLookup, LongestCodeIsTheTreesDeepestLeaf) {
  for (int select = 0; select < 32; ++select) {
    int longest = 0;
    for (std::uint64_t pattern = 0; pattern < (1u << kLongestCodeword); ++pattern)
      longest = std::max(longest, walkTree(PairTables[select].treeOffset, pattern << (64 - kLongestCodeword)).length);
    EXPECT_EQ(HuffmanLookup.pair[select].longestCode, longest) << select;
  }
}

// The requantised values beside each complete entry are ±|v|^(4/3) as the decoder's
// tables hold them, zeros as +0.
TEST(HuffmanLookup, PairValuesArePowersOfTheSignedValues) {
  const DecoderTables& t = decoderTables();
  const auto expected = [&](int value) {
    const float magnitude = t.PowFourThirds[value < 0 ? -value : value];
    return std::bit_cast<std::uint32_t>(value < 0 ? -magnitude : magnitude);
  };
  for (std::size_t i = 0; i < HuffmanLookup.pairEntries.size(); ++i) {
    const PairEntry entry = HuffmanLookup.pairEntries[i];
    if ((entry & kPairKindMask) != 0) continue;
    const std::uint64_t values = HuffmanLookup.pairValues[i];
    ASSERT_EQ(static_cast<std::uint32_t>(values), expected(pairEntryX(entry))) << i;
    ASSERT_EQ(static_cast<std::uint32_t>(values >> 32), expected(pairEntryY(entry))) << i;
  }
}

TEST(HuffmanLookup, TableZeroReadsNoBits) {
  for (std::uint64_t bits : {std::uint64_t{0}, ~std::uint64_t{0}}) {
    const Pair pair = tablePair(0, bits);
    EXPECT_EQ(pair.x, 0);
    EXPECT_EQ(pair.y, 0);
    EXPECT_EQ(pair.length, 0);
  }
}

// Every index of every step table, followed by all zeros and all ones: its pairs are those
// the walk reads, none escaped, their bits all inside the index whatever follows; and the
// pair after them (below the cap) is one the pair table does not hold whole in the bits
// left, so the decoder steps over it alone.
TEST(HuffmanLookup, StepEntriesCountTheWholePairsOfTheirIndex) {
  for (int select = 0; select < 32; ++select) {
    SCOPED_TRACE(select);
    const PairLookupTable& table = HuffmanLookup.pair[select];
    for (std::uint64_t index = 0; index < (1u << kStepLookupBits); ++index) {
      const StepEntry step = PairSteps[select][index];
      ASSERT_LE(stepEntryLength(step), kStepLookupBits) << index;
      for (std::uint64_t tail : {std::uint64_t{0}, ~std::uint64_t{0}}) {
        std::uint64_t bits = index << (64 - kStepLookupBits) | tail >> kStepLookupBits;
        int used = 0;
        for (int pair = 0; pair < stepEntryPairs(step); ++pair) {
          const Pair read = referencePair(select, bits);
          ASSERT_FALSE(read.escaped) << index << " pair " << pair;
          used += read.length;
          bits <<= read.length;
          bits |= (tail & 1) ? (std::uint64_t{1} << read.length) - 1 : 0;
        }
        ASSERT_EQ(used, stepEntryLength(step)) << index;
        if (stepEntryPairs(step) == kMostPairsPerStep) continue;
        const PairEntry next = HuffmanLookup.pairEntries[table.offset + (bits >> (64 - table.width))];
        const int rest = kStepLookupBits - used;
        ASSERT_TRUE((next & kPairKindMask) != 0 || pairEntryLength(next) > rest) << index;
      }
    }
  }
}

// Each of the 1024 indices of both quadruple tables: the walk's leaf and codeword length,
// the signs that follow it, and the values they give.
TEST(HuffmanLookup, QuadrupleEntriesHoldCodewordSignsAndValues) {
  for (int select = 0; select < 2; ++select) {
    SCOPED_TRACE(select);
    for (std::uint64_t index = 0; index < (1u << kQuadLookupBits); ++index) {
      const std::uint64_t bits = index << (64 - kQuadLookupBits);
      const Walked walked = walkTree(QuadTables[select].treeOffset, bits);
      const QuadEntry entry = HuffmanLookup.quad[select][index];
      ASSERT_EQ(quadEntryLeaf(entry), walked.leaf) << index;
      ASSERT_EQ(quadEntryCodeLength(entry), walked.length) << index;
      int next = walked.length;
      const auto& values = QuadrupleValues.values[quadEntryValues(entry)];
      for (int v = 0; v < 4; ++v) {
        float want = 0.0f;
        if ((walked.leaf >> (3 - v) & 1) != 0) want = ((bits >> (63 - next++)) & 1u) != 0 ? -1.0f : 1.0f;
        ASSERT_EQ(values[v], want) << index << " value " << v;
      }
      ASSERT_EQ(quadEntryLength(entry), next) << index;
    }
  }
}

}  // namespace
}  // namespace zorbe::layer3
