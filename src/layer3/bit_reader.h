// Bit cursor over a frame's main data, the 64-bit window the hot readers take bits through,
// and the two-frame store that serves main_data_begin.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zorbe::layer3 {

// Reverses the byte order of a 64-bit value (one instruction where the compiler knows how).
inline std::uint64_t byteSwap(std::uint64_t value) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(value);
#else
  std::uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i, value >>= 8) swapped = swapped << 8 | (value & 0xFF);
  return swapped;
#endif
}

// Reads a byte range most-significant bit first. Bytes outside [0, size) read as zero, so
// no claim in the stream (part2_3_length, big_values, main_data_begin) can make a read
// leave the buffer; the cursor itself may run past the end.
class BitReader {
 public:
  BitReader() = default;
  BitReader(const std::uint8_t* data, int size) : data_(data), size_(size) {}

  // Points the cursor at byte `bytePos` of `data` (bit 0 of it) and sets the readable size.
  void reset(const std::uint8_t* data, int size, int bytePos) {
    data_ = data;
    size_ = size;
    bytePos_ = bytePos;
    bitOffset_ = 0;
  }

  // n = 0..17: touches the three bytes at the cursor. (Defined here so the side-information
  // and scale-factor readers, which call these for every field, inline them.)
  std::uint32_t getBits(int n) {
    std::uint32_t window = byteAt(bytePos_) << 16 | byteAt(bytePos_ + 1) << 8 | byteAt(bytePos_ + 2);
    window = (window << bitOffset_) & 0xFFFFFFu;
    advance(n);
    return window >> (24 - n);
  }
  // n = 0..8: touches two bytes.
  std::uint32_t getBitsFast(int n) {
    std::uint32_t window = ((byteAt(bytePos_) << bitOffset_) & 0xFFu) | ((byteAt(bytePos_ + 1) << bitOffset_) >> 8);
    advance(n);
    return window >> (8 - n);
  }
  std::uint32_t get1Bit() {
    std::uint32_t bit = ((byteAt(bytePos_) << bitOffset_) & 0xFFu) >> 7;
    advance(1);
    return bit;
  }
  // Any n >= 0; nothing is read.
  void skipBits(int n) {
    if (n > 0) advance(n);
  }
  // The whole byte at the cursor; only while the cursor stands on a byte boundary.
  std::uint32_t takeByte() { return byteAt(bytePos_++); }
  // Moves the cursor back by n bits.
  void rewindBits(int n);

  // The eight bytes from byte `first` on as a big-endian number, with zeros for bytes outside
  // the buffer. The cursor does not move.
  std::uint64_t load64(long first) const {
    std::uint64_t word = 0;
    if (first >= 0 && first + 8 <= size_) {
      std::memcpy(&word, data_ + first, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = byteSwap(word);
    } else {
      for (int i = 0; i < 8; ++i) word = word << 8 | byteAt(static_cast<int>(first) + i);
    }
    return word;
  }

  // The bits from the cursor on, most significant first: at least 57 of them are the
  // buffer's (zeros outside it). The cursor does not move.
  std::uint64_t peek64() const { return load64(bytePos_) << bitOffset_; }

  int bytePos() const { return bytePos_; }
  // The buffer read from and its size (for tools that replay a read, such as benchmarks).
  const std::uint8_t* data() const { return data_; }
  int size() const { return size_; }
  int bitOffset() const { return bitOffset_; }
  // Bits from the start of the buffer to the cursor.
  long bitPosition() const { return 8L * bytePos_ + bitOffset_; }

 private:
  std::uint32_t byteAt(int index) const {
    return static_cast<unsigned>(index) < static_cast<unsigned>(size_) ? data_[index] : 0u;
  }
  void advance(int n) {
    bitOffset_ += n;
    bytePos_ += bitOffset_ >> 3;
    bitOffset_ &= 7;
  }

  const std::uint8_t* data_ = nullptr;
  int size_ = 0;
  int bytePos_ = 0;
  int bitOffset_ = 0;  // bits of the current byte already read, 0..7
};

// The bits from a reader's cursor on, seen through a 64-bit window that topUp() loads afresh
// from the reader's bytes (zeros outside its buffer). A load holds at least kSureBits stream
// bits: each step first ensure()s the most bits it can take, so many fields, codewords and
// signs share one load, and none reads past the loaded bits or needs a bound check of its own.
// The reader stays put until giveBack() moves it. A hot loop may work on a copy, which the
// compiler keeps in registers, and store it back.
class BitWindow {
 public:
  static constexpr int kSureBits = 57;

  explicit BitWindow(BitReader& reader)
      : reader_(&reader), data_(reader.data()), lastWholeLoad_(reader.size() - 8L), start_(reader.bitPosition()),
        loaded_(start_) {
    topUp();
  }

  void topUp() {
    loaded_ += used_;
    used_ = 0;
    // The position never falls below the reader's cursor, which never lies before the
    // buffer: `first` is never negative.
    const long first = loaded_ >> 3;
    std::uint64_t word;
    // Eight bytes inside the buffer are read at once; nearer the end the reader supplies
    // zeros for the bytes outside.
    if (first <= lastWholeLoad_) {
      std::memcpy(&word, data_ + first, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = byteSwap(word);
    } else {
      word = reader_->load64(first);
    }
    window_ = word << (loaded_ & 7);
  }
  // Tops up when fewer than `bits` (at most kSureBits) of the window are unread.
  void ensure(int bits) {
    if (used_ > kSureBits - bits) topUp();
  }
  // n = 1..32 bits, all of them ensured.
  std::uint32_t bits(int n) {
    const auto value = static_cast<std::uint32_t>(window_ >> (64 - n));
    window_ <<= n;
    used_ += n;
    return value;
  }
  // A field of n = 1..32 bits, topped up first where needed.
  std::uint32_t get(int n) {
    ensure(n);
    return bits(n);
  }
  std::uint32_t bit() { return bits(1); }
  // The next bit, not consumed.
  std::uint32_t peekBit() const { return static_cast<std::uint32_t>(window_ >> 63); }
  // The next 64 - shift bits as a number, not consumed.
  std::size_t peekIndex(int shift) const { return static_cast<std::size_t>(window_ >> shift); }
  // Consumes n = 0..32 bits.
  void skip(int n) {
    window_ <<= n;
    used_ += n;
  }
  // Bits consumed since the reader's cursor.
  int consumed() const { return static_cast<int>(loaded_ - start_) + used_; }
  // Moves the reader's cursor `bits` ahead of where the window started.
  void giveBack(int bits) { reader_->skipBits(bits); }

 private:
  BitReader* reader_;
  const std::uint8_t* data_;
  long lastWholeLoad_;  // the last byte from which eight bytes lie inside the buffer; may be < 0
  long start_;          // bit position of the reader's cursor when the window was made
  long loaded_;         // bit position of the current load
  std::uint64_t window_ = 0;
  int used_ = 0;  // bits consumed from the current load
};

// Two frame buffers used in turn. Each is a front area, into which the bytes that
// main_data_begin reaches back to are copied, followed by the frame area holding a body;
// so a frame's main data can be read as one run. The reader sees a buffer only up to the
// end of the stored body.
//
// A frame the analysis rejects is not undone: storeFrame has taken a buffer for its body,
// and the next frame's main_data_begin reaches back into that body from the length of the
// last frame whose main data was located (the rejected frame's own when its main data
// failed, the frame's before when its side information did). The next frame reads what
// lies there, whatever it is.
class MainDataReservoir {
 public:
  static constexpr int kFrontArea = 512;   // main_data_begin reaches back at most 511 bytes
  static constexpr int kFrameArea = 1792;  // largest body stored
  static constexpr int kBufferSize = kFrontArea + kFrameArea;

  // Stores a frame body (the bytes after the 4-byte header) and places the reader on its
  // side information, past the CRC word when there is one. False, with nothing changed,
  // for a body longer than the frame area or a negative length.
  bool storeFrame(const std::uint8_t* body, int bodyLength, int channels, bool lsf, bool crcPresent);

  // After the side information has been read: copies the main_data_begin bytes that end
  // the previous body in front of this frame's main data and points the reader at them.
  void locateMainData(int mainDataBegin);

  BitReader& reader() { return reader_; }
  int sideInfoLength() const { return sideInfoLength_; }

 private:
  std::uint8_t* areaOf(int buffer) { return buffers_[buffer].data() + kFrontArea; }

  std::array<std::array<std::uint8_t, kBufferSize>, 2> buffers_{};
  // Before the first frame the previous frame is buffer 1's empty area: a first frame's
  // main_data_begin reaches back to zero bytes.
  int currentFrame_ = 1;
  int previousFrame_ = 1;
  int nextBuffer_ = 0;
  int previousLength_ = 0;  // body length of the frame whose main data was located last
  int storedLength_ = 0;    // body length of the current frame
  int sideInfoLength_ = 0;
  BitReader reader_;
};

}  // namespace zorbe::layer3
