// Multi-bit look-up tables derived from HuffmanTrees, so that a codeword is decoded with
// one look-up instead of one step per bit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "layer3/huffman_tables.h"

namespace zorbe::layer3 {

// The next `width` bits of the stream index a table of a tree. An entry either ends the
// codeword (its leaf and length) or, for the few codewords longer than the table is wide,
// names the tree node reached after `width` bits, from which the walk goes on bit by bit.
// Either way the result and the bits consumed are those of the plain tree walk.
struct HuffmanLookupEntry {
  std::int16_t target;  // the leaf when isLeaf, else the index of a node in HuffmanTrees
  std::uint8_t length;  // bits the entry consumes
  std::uint8_t isLeaf;
};

struct HuffmanLookupTable {
  std::int32_t offset;  // first entry in HuffmanLookup::entries
  std::int32_t width;   // 1..kHuffmanLookupBits
  std::int32_t longestCode;  // bits of the tree's longest codeword
};

// Wide enough for nearly every codeword that occurs, small enough to stay in the L1 cache.
inline constexpr int kHuffmanLookupBits = 8;

namespace huffman_lookup_detail {

// Depth of the deepest leaf below `node`.
constexpr int depthBelow(int node) {
  if (HuffmanTrees[node] >= 0) return 0;
  return 1 + std::max(depthBelow(node + 1), depthBelow(node + 1 - HuffmanTrees[node]));
}

constexpr int widthOf(int treeOffset) { return std::clamp(depthBelow(treeOffset), 1, kHuffmanLookupBits); }

// Tree offsets of the tables, pair tables first; each distinct tree gets one look-up table.
constexpr std::array<std::int32_t, 34> treeOffsets() {
  std::array<std::int32_t, 34> offsets{};
  for (int i = 0; i < 32; ++i) offsets[i] = PairTables[i].treeOffset;
  offsets[32] = QuadTables[0].treeOffset;
  offsets[33] = QuadTables[1].treeOffset;
  return offsets;
}

constexpr bool seenBefore(const std::array<std::int32_t, 34>& offsets, int index) {
  for (int i = 0; i < index; ++i)
    if (offsets[i] == offsets[index]) return true;
  return false;
}

constexpr int entryCount() {
  const auto offsets = treeOffsets();
  int count = 0;
  for (int i = 0; i < 34; ++i)
    if (!seenBefore(offsets, i)) count += 1 << widthOf(offsets[i]);
  return count;
}

// Walks the tree from its root along the bits of `index` (most significant first).
constexpr HuffmanLookupEntry entryFor(int treeOffset, int width, int index) {
  int node = treeOffset;
  for (int depth = 0; depth < width; ++depth) {
    if (HuffmanTrees[node] >= 0)
      return {HuffmanTrees[node], static_cast<std::uint8_t>(depth), 1};
    const bool one = ((index >> (width - 1 - depth)) & 1) != 0;
    node = one ? node + 1 - HuffmanTrees[node] : node + 1;
  }
  if (HuffmanTrees[node] >= 0) return {HuffmanTrees[node], static_cast<std::uint8_t>(width), 1};
  return {static_cast<std::int16_t>(node), static_cast<std::uint8_t>(width), 0};
}

struct Lookup {
  std::array<HuffmanLookupEntry, entryCount()> entries{};
  std::array<HuffmanLookupTable, 32> pair{};
  std::array<HuffmanLookupTable, 2> quad{};
};

constexpr Lookup buildLookup() {
  Lookup lookup;
  const auto offsets = treeOffsets();
  std::array<HuffmanLookupTable, 34> tables{};
  int next = 0;
  for (int i = 0; i < 34; ++i) {
    if (seenBefore(offsets, i)) {
      for (int j = 0; j < i; ++j)
        if (offsets[j] == offsets[i]) tables[i] = tables[j];
      continue;
    }
    const int width = widthOf(offsets[i]);
    tables[i] = {next, width, depthBelow(offsets[i])};
    for (int index = 0; index < (1 << width); ++index) lookup.entries[next + index] = entryFor(offsets[i], width, index);
    next += 1 << width;
  }
  for (int i = 0; i < 32; ++i) lookup.pair[i] = tables[i];
  lookup.quad = {tables[32], tables[33]};
  return lookup;
}

}  // namespace huffman_lookup_detail

// Built by the compiler: no start-up cost, and the same for every run.
inline constexpr huffman_lookup_detail::Lookup HuffmanLookup = huffman_lookup_detail::buildLookup();

}  // namespace zorbe::layer3
