#include "layer3/huffman_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "layer3/huffman_codewords.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe::layer3 {
namespace {

// Walks a tree over a codeword; returns the leaf and how many bits the walk used.
std::pair<int, int> walk(int offset, const std::string& bits) {
  int at = offset;
  int used = 0;
  // A negative entry is an inner node holding minus the size of its 0-subtree, which starts at the
  // next entry. With -3 at entry 10, bit 0 leads to 11 and bit 1 jumps over the subtree to 14.
  while (HuffmanTrees[at] < 0) {
    if (used >= static_cast<int>(bits.size())) return {-1, used + 1};  // wants more bits
    at += bits[used++] == '1' ? 1 - HuffmanTrees[at] : 1;
  }
  return {HuffmanTrees[at], used};
}

TEST(HuffmanTables, EveryCodewordWalksToItsValue) {
  const test::HuffmanCodewords& codes = test::huffmanCodewords();
  int codewords = 0;
  for (int t = 0; t < 32; ++t) {
    const test::Codebook& book = codes.pairs[t];
    EXPECT_EQ(PairTables[t].linbits, book.linbits) << "table " << t;
    if (!book.defined) {
      EXPECT_EQ(PairTables[t].treeOffset, PairTables[0].treeOffset) << "table " << t << " reads as table 0";
      continue;
    }
    for (const auto& [leaf, code] : book.code) {
      // Comparing the length as well catches a leaf that is reached before the code's last bit.
      EXPECT_EQ(walk(PairTables[t].treeOffset, code), std::make_pair(leaf, static_cast<int>(code.size())))
          << "table " << t << " code " << code;
      ++codewords;
    }
  }
  for (int q = 0; q < 2; ++q) {
    EXPECT_EQ(codes.quads[q].code.size(), 16u);
    for (const auto& [leaf, code] : codes.quads[q].code)
      EXPECT_EQ(walk(QuadTables[q].treeOffset, code), std::make_pair(leaf, static_cast<int>(code.size())))
          << "quad " << q << " code " << code;
  }
  EXPECT_GT(codewords, 1000);
  EXPECT_EQ(walk(PairTables[1].treeOffset, "001").first, 1);  // (0, 1)
}

// Returns the entries of the (sub)tree at `at`, checking each node's 0-subtree size and
// depth on the way; -1 when the structure is broken.
int subtreeSize(int at, int end, int depth, int& maxDepth) {
  if (at >= end) return -1;
  maxDepth = std::max(maxDepth, depth);
  if (HuffmanTrees[at] >= 0) return 1;
  const int zero = subtreeSize(at + 1, end, depth + 1, maxDepth);
  // A broken 0-subtree returns -1, which can't equal the positive size stored here, so the failure
  // travels up through this same test.
  if (zero != -HuffmanTrees[at]) return -1;
  const int one = subtreeSize(at + 1 + zero, end, depth + 1, maxDepth);
  // For the entries -1, leaf, leaf this gives 1 + 1 + 1 = 3.
  return one < 0 ? -1 : 1 + zero + one;
}

TEST(HuffmanTables, TreesAreWellFormedAndBackToBack) {
  std::vector<int> starts;
  for (const HuffmanTable& t : PairTables) starts.push_back(t.treeOffset);
  for (const HuffmanTable& t : QuadTables) starts.push_back(t.treeOffset);
  std::sort(starts.begin(), starts.end());
  // Tables that share a tree have equal offsets; left in, they would make empty ranges below.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  ASSERT_EQ(starts.size(), 18u);
  // The array's end closes the last tree's range.
  starts.push_back(static_cast<int>(HuffmanTrees.size()));
  int deepest = 0;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    int maxDepth = 0;
    EXPECT_EQ(subtreeSize(starts[i], starts[i + 1], 0, maxDepth), starts[i + 1] - starts[i]) << "tree at " << starts[i];
    deepest = std::max(deepest, maxDepth);
  }
  // A leaf's depth is the length of its codeword.
  EXPECT_EQ(deepest, kLongestCodeword);
  EXPECT_EQ(HuffmanTrees.size(), 2804u);
}

// The committed trees are what the generator makes from the shared codeword lists, and
// they equal the shared pre-order listing entry for entry.
TEST(HuffmanTables, GeneratedSourceAgreesWithSharedTables) {
  ZORBE_REQUIRE_SHARED();
  const std::filesystem::path shared = zorbe::test::sharedDir();
  const std::filesystem::path source = ZORBE_SOURCE_DIR;
  EXPECT_EQ(zorbe::test::readFile(shared / "tables" / "huffman.txt"),
            zorbe::test::readFile(source / "src" / "layer3" / "data" / "huffman.txt"));

  std::vector<int> listed;
  std::ifstream in(shared / "tables" / "huffman-trees.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("tree", 0) == 0) continue;
    std::istringstream fields(line);
    for (int v; fields >> v;) listed.push_back(v);
  }
  EXPECT_EQ(listed, std::vector<int>(HuffmanTrees.begin(), HuffmanTrees.end()));

  ZORBE_REQUIRE_TOOL("python3");
  zorbe::test::ProcessResult generated = zorbe::test::runProcess(
      "/usr/bin/env", {"python3", (source / "tools" / "gen_huffman_trees.py").string(), (shared / "tables" / "huffman.txt").string()});
  ASSERT_EQ(generated.exitStatus, 0) << generated.err;
  EXPECT_EQ(generated.out, zorbe::test::readFile(source / "src" / "layer3" / "huffman_trees.inc"));
}

}  // namespace
}  // namespace zorbe::layer3
