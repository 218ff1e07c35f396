// Growable byte store in which the movie and every tag body are built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

namespace zorbe {

// Little-endian writer over a heap store that grows in whole MiB chunks.
// The store is always larger than the write position, so the next byte has room.
class ByteBuffer {
 public:
  static constexpr std::int64_t kChunkSize = 1048576;

  ByteBuffer();
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  void putByte(std::uint32_t value);
  void putBytes(const void* source, std::int64_t count);
  void putU16(std::uint32_t value);
  void putU32(std::uint32_t value);
  void putString(const char* text);
  void putBits(int count, std::uint32_t value);
  void flushBits();
  // SWF TagCodeAndLength: short form for bodies up to 62 bytes, long form from 63.
  void putTagHeader(int code, std::int64_t length);
  void append(const ByteBuffer& other);

  std::int64_t length() const { return position_; }
  // Moves the write position back (or forward again) to overwrite bytes already written.
  void setLength(std::int64_t newPosition);
  // Empties the buffer for reuse, keeping its store.
  void clear();
  // Grows the store ahead of time so that `bytes` fit without further growth.
  void reserve(std::int64_t bytes);

  // Flushes pending bits, then writes the whole contents in one call; false when the write fell short.
  bool writeTo(std::FILE* stream);

  const std::uint8_t* data() const { return store_; }
  std::int64_t chunkCount() const { return chunkCount_; }

 private:
  void growTo(std::int64_t chunks);
  void ensureRoomFor(std::int64_t count) {
    if (position_ + count >= chunkCount_ * kChunkSize) growTo((position_ + count) / kChunkSize + 1);
  }

  std::int64_t position_ = 0;
  std::uint8_t* store_ = nullptr;
  std::int64_t chunkCount_ = 0;
  std::uint8_t pendingByte_ = 0;
  int pendingBitCount_ = 0;
};

}  // namespace zorbe
