/*
 * Reads a text list of Huffman codewords into one codebook per pair or quadruple table. A header
 * line selects the codebook that the codeword lines after it fill, so the order of lines matters.
 * huffmanCodewords() parses the repository's list on its first call and returns the same object
 * from then on.
 */
#include "layer3/huffman_codewords.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zorbe::layer3::test {

HuffmanCodewords parseHuffmanCodewords(const std::filesystem::path& path) {
  HuffmanCodewords codes;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Codebook* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "table") {
      int number = 0;
      std::string word;
      fields >> number >> word;
      current = &codes.pairs.at(number);
      if (word == "absent") continue;
      current->defined = true;
      fields >> current->linbits;
      std::vector<std::string> rest;
      for (std::string w; fields >> w;) rest.push_back(w);
      // Copies the codewords read so far, so the table named after same-as has to come earlier in
      // the list.
      if (rest.size() == 6 && rest[4] == "same-as") current->code = codes.pairs.at(std::stoi(rest[5])).code;
    } else if (first == "quad") {
      std::string name;
      fields >> name;
      current = &codes.quads.at(name == "A" ? 0 : 1);
      current->defined = true;
    } else {
      std::vector<std::string> words{first};
      for (std::string w; fields >> w;) words.push_back(w);
      const std::string code = words.back() == "-" ? "" : words.back();
      // Four words make a pair line: x = 2, y = 3 gives leaf 35. Otherwise the first four are v,
      // w, x, y: 1 0 1 1 gives 11.
      int leaf = 0;
      if (words.size() == 4)
        leaf = 16 * std::stoi(words[0]) + std::stoi(words[1]);
      else
        leaf = 8 * std::stoi(words[0]) + 4 * std::stoi(words[1]) + 2 * std::stoi(words[2]) + std::stoi(words[3]);
      current->code[leaf] = code;
    }
  }
  return codes;
}

const HuffmanCodewords& huffmanCodewords() {
  static const HuffmanCodewords codes =
      parseHuffmanCodewords(std::filesystem::path(ZORBE_SOURCE_DIR) / "src" / "layer3" / "data" / "huffman.txt");
  return codes;
}

}  // namespace zorbe::layer3::test
