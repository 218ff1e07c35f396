// The one byte and bit writer of the SWF code: tag bodies, action lists and the small
// framing of a movie are all built in a ByteBuffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace zorbe {

// Little-endian writer over a heap store that doubles as it fills. Bit fields are packed
// most significant bit first; a byte written after them starts on the next byte, as every
// SWF structure after a bit field does.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  void putByte(std::uint32_t value);
  void putBytes(const void* source, std::int64_t count);
  void putU16(std::uint32_t value);
  void putU32(std::uint32_t value);
  // The text and a terminating zero byte; a string that holds a NUL byte is a caller's
  // fault (std::logic_error), since a player would end the string there.
  void putString(std::string_view text);
  void putBits(int count, std::uint32_t value);
  // A signed bit field: the low `count` bits of the two's complement.
  void putSignedBits(int count, std::int32_t value) { putBits(count, static_cast<std::uint32_t>(value)); }
  // Pads the bits pending into a whole byte.
  void flushBits();

  // A tag whose body follows: finishTag writes its TagCodeAndLength once the body is
  // there, in the short form for bodies up to 62 bytes and the long form from 63.
  struct Tag {
    std::int64_t at;  // where the header goes
    int code;
  };
  Tag startTag(int code);
  void finishTag(Tag tag);
  // The header of a tag whose body is written elsewhere (a streamed sound block).
  void putTagHeader(int code, std::int64_t length);
  void append(const ByteBuffer& other);

  std::int64_t length() const { return position_; }
  // Overwrites two bytes already written at `at`.
  void patchU16(std::int64_t at, std::uint32_t value);
  void patchU32(std::int64_t at, std::uint32_t value);
  // Moves the write position back (or forward again) to overwrite bytes already written.
  void setLength(std::int64_t newPosition);
  // Empties the buffer for reuse, keeping its store.
  void clear();
  // Grows the store ahead of time so that `bytes` fit without further growth.
  void reserve(std::int64_t bytes);
  std::int64_t capacity() const { return capacity_; }

  // Flushes pending bits, then writes the whole contents in one call; false when the write fell short.
  bool writeTo(std::FILE* stream);

  const std::uint8_t* data() const { return store_; }

 private:
  void grow(std::int64_t needed);
  void ensureRoomFor(std::int64_t count) {
    if (pendingBitCount_ > 0) flushBits();
    if (position_ + count > capacity_) grow(position_ + count);
  }

  std::int64_t position_ = 0;
  std::uint8_t* store_ = nullptr;
  std::int64_t capacity_ = 0;
  std::uint8_t pendingByte_ = 0;
  int pendingBitCount_ = 0;
};

}  // namespace zorbe
