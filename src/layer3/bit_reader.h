// Bit cursor over a frame's main data, and the two-frame store that serves main_data_begin.
#pragma once

#include <array>
#include <cstdint>

namespace zorbe::layer3 {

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

  // n = 0..17: touches the three bytes at the cursor.
  std::uint32_t getBits(int n);
  // n = 0..8: touches two bytes.
  std::uint32_t getBitsFast(int n);
  std::uint32_t get1Bit();
  // Any n >= 0, in steps of at most 16 bits.
  void skipBits(int n);
  // The whole byte at the cursor; only while the cursor stands on a byte boundary.
  std::uint32_t takeByte() { return byteAt(bytePos_++); }
  // Moves the cursor back by n bits.
  void rewindBits(int n);

  int bytePos() const { return bytePos_; }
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

// Two frame buffers used in turn. Each is a front area, into which the bytes that
// main_data_begin reaches back to are copied, followed by the frame area holding a body;
// so a frame's main data can be read as one run. The reader sees a buffer only up to the
// end of the stored body.
class MainDataReservoir {
 public:
  static constexpr int kFrontArea = 512;   // main_data_begin reaches back at most 511 bytes
  static constexpr int kFrameArea = 1792;  // largest body stored
  static constexpr int kBufferSize = kFrontArea + kFrameArea;

  // Stores a frame body (the bytes after the 4-byte header) and places the reader on its
  // side information, past the CRC word when there is one. False, with nothing changed,
  // for a body longer than the frame area or a negative length.
  bool storeFrame(const std::uint8_t* body, int bodyLength, int channels, int lsf, bool crcPresent);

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
