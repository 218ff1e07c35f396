// Multi-bit look-up tables derived from HuffmanTrees, so that a pair or a quadruple is
// decoded with one look-up instead of one step per bit, mostly with its sign bits too.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "layer3/decoder_tables.h"
#include "layer3/huffman_tables.h"

namespace zorbe::layer3 {

// Pair tables: the next `width` bits of the stream index a tree's table. An entry is one of
// - complete: the codeword and the sign bits of its non-zero values all lie in the index;
//   the entry holds the two signed values and the bits all of that takes;
// - leaf: the codeword lies in the index but its signs (or, for a value of 15 in a table
//   with linbits, its extra bits) do not; the entry holds the leaf (x << 4 | y) and the
//   codeword's length;
// - node: the codeword is longer than the index; the entry names the tree node reached
//   after `width` bits, from which the walk goes on bit by bit.
// Whichever kind, the values and the bits consumed are those of the plain tree walk.
// Beside each complete entry, pairValues holds its two values requantised without gain,
// ±|x|^(4/3) and ±|y|^(4/3), as the bits of two floats (x in the low half): the decoder
// multiplies both by the gain at once.
//
// Packed as bits 0-4: bits consumed; bits 5-6: kind (0 complete, 1 leaf, 2 node);
// bits 8-15 and 16-23: x and y as signed bytes (complete), or bits 8-15 the leaf (leaf),
// or bits 8-31 the node (node).
using PairEntry = std::uint32_t;
inline constexpr std::uint32_t kPairLengthMask = 0x1F;
inline constexpr std::uint32_t kPairKindMask = 0x60;
inline constexpr std::uint32_t kPairLeafKind = 0x20;
inline constexpr std::uint32_t kPairNodeKind = 0x40;

constexpr int pairEntryLength(PairEntry entry) { return static_cast<int>(entry & kPairLengthMask); }
constexpr int pairEntryX(PairEntry entry) { return static_cast<std::int8_t>(entry >> 8); }
constexpr int pairEntryY(PairEntry entry) { return static_cast<std::int8_t>(entry >> 16); }
constexpr int pairEntryTarget(PairEntry entry) { return static_cast<int>(entry >> 8); }

struct PairLookupTable {
  std::int32_t offset;  // first entry in HuffmanLookup::pairEntries
  std::int32_t width;   // 1..kPairLookupBits
  std::int32_t longestCode;  // bits of the tree's longest codeword
};

// Quadruple tables: the next 10 bits always hold the codeword (at most 6 bits) and its
// sign bits (at most 4). Bits 0-3: codeword and signs; bits 4-11: the index of the values
// in QuadrupleValues (leaf << 4 | the four bits after the codeword); bits 12-15: the
// codeword alone.
using QuadEntry = std::uint16_t;
inline constexpr int kQuadLookupBits = 10;

constexpr int quadEntryLength(QuadEntry entry) { return entry & 15; }
constexpr int quadEntryValues(QuadEntry entry) { return entry >> 4 & 0xFF; }
constexpr int quadEntryLeaf(QuadEntry entry) { return entry >> 8 & 15; }
constexpr int quadEntryCodeLength(QuadEntry entry) { return entry >> 12; }

// Wide enough for nearly every pair with its signs; the tables in use by one granule stay
// in the L1 cache.
inline constexpr int kPairLookupBits = 11;

namespace huffman_lookup_detail {

// Depth of the deepest leaf below `node`.
constexpr int depthBelow(int node) {
  if (HuffmanTrees[node] >= 0) return 0;
  return 1 + std::max(depthBelow(node + 1), depthBelow(node + 1 - HuffmanTrees[node]));
}

// Room for the longest codeword and two signs, if that is narrower than the limit.
constexpr int widthOf(int treeOffset) { return std::clamp(depthBelow(treeOffset) + 2, 1, kPairLookupBits); }

// A tree whose tables all carry linbits: its 15s are escapes, followed by extra bits.
constexpr bool escapesFifteen(int treeOffset) {
  bool any = false;
  for (const HuffmanTable& table : PairTables)
    if (table.treeOffset == treeOffset) any = any || table.linbits > 0;
  return any;
}

constexpr bool seenBefore(int select) {
  for (int i = 0; i < select; ++i)
    if (PairTables[i].treeOffset == PairTables[select].treeOffset) return true;
  return false;
}

constexpr int pairEntryCount() {
  int count = 0;
  for (int i = 0; i < 32; ++i)
    if (!seenBefore(i)) count += 1 << widthOf(PairTables[i].treeOffset);
  return count;
}

struct Walked {
  int node;    // a leaf unless the walk ran out of index bits
  int length;  // bits taken
};

// Walks the tree from its root along the bits of `index` (most significant first), for
// at most `width` bits.
constexpr Walked walkIndex(int treeOffset, int width, int index) {
  int node = treeOffset;
  int depth = 0;
  while (HuffmanTrees[node] < 0 && depth < width) {
    const bool one = ((index >> (width - 1 - depth)) & 1) != 0;
    node = one ? node + 1 - HuffmanTrees[node] : node + 1;
    ++depth;
  }
  return {node, depth};
}

constexpr QuadEntry quadEntryFor(int treeOffset, int index) {
  const Walked walked = walkIndex(treeOffset, kQuadLookupBits, index);
  const int leaf = HuffmanTrees[walked.node];
  const int after = (index >> (kQuadLookupBits - walked.length - 4)) & 15;
  const int signs = std::popcount(static_cast<unsigned>(leaf));
  return static_cast<QuadEntry>(walked.length << 12 | (leaf << 4 | after) << 4 | (walked.length + signs));
}

// The bits of ±|v|^(4/3) as floats, at v + 15 for v = -15..15.
using SignedPowerBits = std::array<std::uint64_t, 31>;

constexpr SignedPowerBits signedPowerBits() {
  SignedPowerBits bits{};
  for (int v = -15; v <= 15; ++v) {
    const float magnitude = powFourThirds(v < 0 ? -v : v);
    bits[v + 15] = std::bit_cast<std::uint32_t>(v < 0 ? -magnitude : magnitude);
  }
  return bits;
}

// One pair table being filled: its entries, their values, its index width and whether its
// 15s escape to linbits.
struct PairTableFill {
  PairEntry* entries;
  std::uint64_t* values;
  int width;
  bool escapes;
  const SignedPowerBits& powers;

  constexpr void fill(int first, int count, PairEntry entry, std::uint64_t value) const {
    for (int i = first; i < first + count; ++i) {
      entries[i] = entry;
      values[i] = value;
    }
  }

  // Walks the tree once: the node reached by `code` (`length` bits) owns the indices that
  // start with it. Filling ranges keeps the compiler's evaluation short.
  constexpr void fillBelow(int node, int code, int length) const {
    const int tailBits = width - length;
    if (HuffmanTrees[node] < 0 && tailBits == 0) {
      fill(code, 1, static_cast<PairEntry>(node) << 8 | kPairNodeKind | static_cast<PairEntry>(width), 0);
    } else if (HuffmanTrees[node] < 0) {
      fillBelow(node + 1, code << 1, length + 1);
      fillBelow(node + 1 - HuffmanTrees[node], code << 1 | 1, length + 1);
    } else {
      fillLeaf(HuffmanTrees[node], code, length);
    }
  }

  // A leaf's indices: complete entries per combination of the sign bits that follow its
  // codeword (x's first), or one leaf entry when they do not fit or a 15 escapes.
  constexpr void fillLeaf(int leaf, int code, int length) const {
    const int tailBits = width - length;
    const int x = leaf >> 4, y = leaf & 15;
    const int signs = (x != 0) + (y != 0);
    if ((escapes && (x == 15 || y == 15)) || signs > tailBits) {
      fill(code << tailBits, 1 << tailBits,
           static_cast<PairEntry>(leaf) << 8 | kPairLeafKind | static_cast<PairEntry>(length), 0);
      return;
    }
    const int restBits = tailBits - signs;
    for (int signBits = 0; signBits < (1 << signs); ++signBits) {
      int next = signs;
      const auto withSign = [&](int value) { return value != 0 && (signBits >> --next & 1) != 0 ? -value : value; };
      const int signedX = withSign(x);
      const int signedY = withSign(y);
      const PairEntry entry = static_cast<PairEntry>(static_cast<std::uint8_t>(signedX)) << 8 |
                              static_cast<PairEntry>(static_cast<std::uint8_t>(signedY)) << 16 |
                              static_cast<PairEntry>(length + signs);
      fill((code << signs | signBits) << restBits, 1 << restBits, entry,
           powers[signedX + 15] | powers[signedY + 15] << 32);
    }
  }
};

struct Lookup {
  std::array<PairEntry, pairEntryCount()> pairEntries{};
  std::array<std::uint64_t, pairEntryCount()> pairValues{};
  std::array<PairLookupTable, 32> pair{};
  std::array<std::array<QuadEntry, 1 << kQuadLookupBits>, 2> quad{};
};

constexpr Lookup buildLookup() {
  Lookup lookup;
  const SignedPowerBits powers = signedPowerBits();
  int next = 0;
  for (int i = 0; i < 32; ++i) {
    const int tree = PairTables[i].treeOffset;
    if (seenBefore(i)) {
      for (int j = 0; j < i; ++j)
        if (PairTables[j].treeOffset == tree) lookup.pair[i] = lookup.pair[j];
      continue;
    }
    const int width = widthOf(tree);
    const bool escapes = escapesFifteen(tree);
    lookup.pair[i] = {next, width, depthBelow(tree)};
    const PairTableFill fill{lookup.pairEntries.data() + next, lookup.pairValues.data() + next, width, escapes, powers};
    fill.fillBelow(tree, 0, 0);
    next += 1 << width;
  }
  for (int t = 0; t < 2; ++t)
    for (int index = 0; index < (1 << kQuadLookupBits); ++index)
      lookup.quad[t][index] = quadEntryFor(QuadTables[t].treeOffset, index);
  return lookup;
}

}  // namespace huffman_lookup_detail

// Built by the compiler: no start-up cost, and the same for every run.
inline constexpr huffman_lookup_detail::Lookup HuffmanLookup = huffman_lookup_detail::buildLookup();

// Step tables, for big-values pairs that are only stepped over: the next kStepLookupBits bits
// index a tree's table, whose entry says how many pairs lie whole in them, each a complete
// pair entry (so no escape), and the bits those take. Packed as count << 4 | bits; a count
// of 0 when the first pair does not fit, which is then stepped over on its own. A tree whose
// codewords take no bits (table 0) gives 15 pairs of 0 bits.
using StepEntry = std::uint8_t;
inline constexpr int kStepLookupBits = 12;
inline constexpr int kMostPairsPerStep = 15;

constexpr int stepEntryPairs(StepEntry entry) { return entry >> 4; }
constexpr int stepEntryLength(StepEntry entry) { return entry & 15; }

namespace huffman_lookup_detail {

using StepTable = std::array<StepEntry, 1 << kStepLookupBits>;

// Each pair is read through the pair table from the bits the index has left, padded with
// zeros: a complete entry whose bits all lie in the index does not depend on the padding.
constexpr StepEntry stepEntryFor(const PairLookupTable& table, int index) {
  int pairs = 0, used = 0;
  while (pairs < kMostPairsPerStep) {
    const int rest = kStepLookupBits - used;
    const int known = index & ((1 << rest) - 1);
    const int peek = table.width <= rest ? known >> (rest - table.width) : known << (table.width - rest);
    const PairEntry entry = HuffmanLookup.pairEntries[static_cast<std::size_t>(table.offset + peek)];
    if ((entry & kPairKindMask) != 0 || pairEntryLength(entry) > rest) break;
    used += pairEntryLength(entry);
    ++pairs;
  }
  return static_cast<StepEntry>(pairs << 4 | used);
}

constexpr StepTable buildStepTable(int select) {
  StepTable steps{};
  // A tree of no bits holds the most pairs anywhere (the walk would take as long to say so).
  if (HuffmanTrees[static_cast<std::size_t>(PairTables[static_cast<std::size_t>(select)].treeOffset)] >= 0) {
    for (StepEntry& step : steps) step = static_cast<StepEntry>(kMostPairsPerStep << 4);
    return steps;
  }
  for (int index = 0; index < (1 << kStepLookupBits); ++index)
    steps[static_cast<std::size_t>(index)] = stepEntryFor(HuffmanLookup.pair[static_cast<std::size_t>(select)], index);
  return steps;
}

// The first table with the same tree, so tables that share a tree share its steps.
constexpr int firstSelectOfTree(int select) {
  for (int i = 0; i < select; ++i)
    if (PairTables[i].treeOffset == PairTables[select].treeOffset) return i;
  return select;
}

// One constant per tree, each evaluated on its own: all of them at once would pass clang's
// limit on the steps of one constant evaluation.
template <int kSelect>
inline constexpr StepTable StepTableOf = buildStepTable(kSelect);

template <std::size_t... kSelects>
constexpr std::array<const StepEntry*, 32> stepTables(std::index_sequence<kSelects...>) {
  return {StepTableOf<firstSelectOfTree(kSelects)>.data()...};
}

}  // namespace huffman_lookup_detail

// The step table of each of the 32 pair tables.
inline constexpr std::array<const StepEntry*, 32> PairSteps =
    huffman_lookup_detail::stepTables(std::make_index_sequence<32>{});

// The values ±1 or 0 of a quadruple v w x y, by leaf (a bit per non-zero value) and the
// four bits after its codeword: each non-zero value takes the next of them as its sign.
struct QuadrupleValueTable {
  std::array<std::array<float, 4>, 256> values;  // index: leaf << 4 | the next four bits
};

constexpr QuadrupleValueTable buildQuadrupleValues() {
  QuadrupleValueTable table{};
  for (int leaf = 0; leaf < 16; ++leaf)
    for (int next = 0; next < 16; ++next) {
      int signBit = 3;
      for (int value = 0; value < 4; ++value) {
        if ((leaf >> (3 - value) & 1) == 0) continue;
        table.values[leaf << 4 | next][value] = (next >> signBit & 1) != 0 ? -1.0f : 1.0f;
        --signBit;
      }
    }
  return table;
}

inline constexpr QuadrupleValueTable QuadrupleValues = buildQuadrupleValues();

}  // namespace zorbe::layer3
