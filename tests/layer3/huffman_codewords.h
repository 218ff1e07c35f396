// The Layer III Huffman codewords as listed in the repository's table data, for writing
// test streams and for checking the generated code trees.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>

namespace zorbe::layer3::test {

struct Codebook {
  bool defined = false;
  int linbits = 0;
  std::map<int, std::string> code;  // leaf value (16x + y, or 8v + 4w + 2x + y) -> codeword
};

struct HuffmanCodewords {
  std::array<Codebook, 32> pairs;
  std::array<Codebook, 2> quads;  // A, B
};

// Parses a codeword list in the format of the repository's huffman.txt.
HuffmanCodewords parseHuffmanCodewords(const std::filesystem::path& path);

// The repository's own copy, parsed once.
const HuffmanCodewords& huffmanCodewords();

}  // namespace zorbe::layer3::test
