// Huffman code trees of the Layer III pair and quadruple tables, and their descriptors.
#pragma once

#include <array>
#include <cstdint>

namespace zorbe::layer3 {

// One Huffman table: the extra bits after a value of 15, and where its tree starts in
// HuffmanTrees.
struct HuffmanTable {
  std::int32_t linbits;
  std::int32_t treeOffset;
};

#include "layer3/huffman_trees.inc"

inline constexpr int kLongestCodeword = 19;

}  // namespace zorbe::layer3
