// Builds bitstreams most-significant bit first, for feeding hand-made data to the readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbe::test {

class BitWriter {
 public:
  // Appends the low `count` bits of `value`, most significant first; a count above 32
  // writes leading zeros.
  BitWriter& put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) putBit(i < 32 && ((value >> i) & 1));
    return *this;
  }
  // Appends a codeword written as '0'/'1' characters.
  BitWriter& code(const std::string& bits) {
    for (char c : bits) putBit(c == '1');
    return *this;
  }
  int bitCount() const { return bits_; }
  // The bytes so far, the last one padded with zeros, plus `spare` zero bytes.
  std::vector<std::uint8_t> bytes(int spare = 0) const {
    std::vector<std::uint8_t> out = bytes_;
    out.resize(out.size() + spare, 0);
    return out;
  }

 private:
  void putBit(bool bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::vector<std::uint8_t> bytes_;
  int bits_ = 0;
};

}  // namespace zorbe::test
