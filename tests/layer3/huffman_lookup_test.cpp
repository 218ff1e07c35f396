#include "layer3/huffman_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace zorbe::layer3 {
namespace {

struct Decoded {
  int leaf;
  int length;
};

// The plain walk: one bit per tree level, from the top of `bits`.
Decoded walkTree(int node, std::uint32_t bits) {
  int length = 0;
  while (HuffmanTrees[node] < 0) {
    const bool one = (bits >> (31 - length)) & 1u;
    node = one ? node + 1 - HuffmanTrees[node] : node + 1;
    ++length;
  }
  return {HuffmanTrees[node], length};
}

Decoded lookUp(const HuffmanLookupTable& table, std::uint32_t bits) {
  const HuffmanLookupEntry& entry = HuffmanLookup.entries[table.offset + (bits >> (32 - table.width))];
  if (entry.isLeaf) return {entry.target, entry.length};
  const Decoded rest = walkTree(entry.target, bits << entry.length);
  return {rest.leaf, entry.length + rest.length};
}

// Every bit pattern as long as the longest codeword gives the walk's leaf and length.
void expectSameAsWalk(int treeOffset, const HuffmanLookupTable& table) {
  ASSERT_GE(table.width, 1);
  ASSERT_LE(table.width, kHuffmanLookupBits);
  ASSERT_LE(table.offset + (1 << table.width), static_cast<int>(HuffmanLookup.entries.size()));
  int longest = 0;
  for (std::uint32_t pattern = 0; pattern < (1u << kLongestCodeword); ++pattern) {
    const std::uint32_t bits = pattern << (32 - kLongestCodeword);
    const Decoded walked = walkTree(treeOffset, bits);
    const Decoded looked = lookUp(table, bits);
    ASSERT_EQ(looked.leaf, walked.leaf) << "tree at " << treeOffset << ", bits " << pattern;
    ASSERT_EQ(looked.length, walked.length) << "tree at " << treeOffset << ", bits " << pattern;
    longest = std::max(longest, walked.length);
  }
  // The decoder sizes its loads by it: a codeword longer than claimed would run past one.
  EXPECT_EQ(table.longestCode, longest) << "tree at " << treeOffset;
}

TEST(HuffmanLookup, PairTablesDecodeAsTheirTrees) {
  for (int select = 0; select < 32; ++select) {
    SCOPED_TRACE(select);
    // Tables that share a tree share its look-up table; one check covers them.
    if (select > 0 && PairTables[select].treeOffset == PairTables[select - 1].treeOffset) {
      EXPECT_EQ(HuffmanLookup.pair[select].offset, HuffmanLookup.pair[select - 1].offset);
      continue;
    }
    expectSameAsWalk(PairTables[select].treeOffset, HuffmanLookup.pair[select]);
  }
}

TEST(HuffmanLookup, QuadrupleTablesDecodeAsTheirTrees) {
  for (int select = 0; select < 2; ++select) {
    SCOPED_TRACE(select);
    expectSameAsWalk(QuadTables[select].treeOffset, HuffmanLookup.quad[select]);
  }
}

TEST(HuffmanLookup, TableZeroReadsNoBits) {
  for (std::uint32_t bits : {0u, 0xFFFFFFFFu}) {
    const Decoded looked = lookUp(HuffmanLookup.pair[0], bits);
    EXPECT_EQ(looked.leaf, 0);
    EXPECT_EQ(looked.length, 0);
  }
}

}  // namespace
}  // namespace zorbe::layer3
