#include "swf/byte_buffer.h"

#include <cstdlib>
#include <cstring>

namespace zorbe {

ByteBuffer::ByteBuffer() { growTo(1); }

ByteBuffer::~ByteBuffer() { std::free(store_); }

// realloc keeps large stores cheap to grow (the system can remap instead of copying).
void ByteBuffer::growTo(std::int64_t chunks) {
  if (chunks <= chunkCount_) return;
  void* grown = std::realloc(store_, static_cast<std::size_t>(chunks * kChunkSize));
  if (grown == nullptr) throw std::bad_alloc();
  store_ = static_cast<std::uint8_t*>(grown);
  chunkCount_ = chunks;
}

void ByteBuffer::putByte(std::uint32_t value) {
  ensureRoomFor(1);
  store_[position_++] = static_cast<std::uint8_t>(value);
}

void ByteBuffer::putBytes(const void* source, std::int64_t count) {
  if (count <= 0) return;
  ensureRoomFor(count);
  std::memcpy(store_ + position_, source, static_cast<std::size_t>(count));
  position_ += count;
}

void ByteBuffer::putU16(std::uint32_t value) {
  ensureRoomFor(2);
  store_[position_++] = static_cast<std::uint8_t>(value);
  store_[position_++] = static_cast<std::uint8_t>(value >> 8);
}

void ByteBuffer::putU32(std::uint32_t value) {
  ensureRoomFor(4);
  for (int shift = 0; shift < 32; shift += 8) store_[position_++] = static_cast<std::uint8_t>(value >> shift);
}

void ByteBuffer::putString(const char* text) {
  putBytes(text, static_cast<std::int64_t>(std::strlen(text)) + 1);
}

void ByteBuffer::putBits(int count, std::uint32_t value) {
  for (int bit = count - 1; bit >= 0; --bit) {
    if ((value >> bit) & 1u) pendingByte_ |= static_cast<std::uint8_t>(0x80u >> pendingBitCount_);
    if (++pendingBitCount_ == 8) {
      putByte(pendingByte_);
      pendingByte_ = 0;
      pendingBitCount_ = 0;
    }
  }
}

void ByteBuffer::flushBits() {
  if (pendingBitCount_ > 0) putByte(pendingByte_);
  pendingByte_ = 0;
  pendingBitCount_ = 0;
}

void ByteBuffer::putTagHeader(int code, std::int64_t length) {
  if (length < 63) {
    putU16(static_cast<std::uint32_t>(code * 64 + length));
  } else {
    putU16(static_cast<std::uint32_t>(code * 64 + 63));
    putU32(static_cast<std::uint32_t>(length));
  }
}

void ByteBuffer::append(const ByteBuffer& other) { putBytes(other.store_, other.position_); }

void ByteBuffer::setLength(std::int64_t newPosition) {
  ensureRoomFor(newPosition - position_);
  position_ = newPosition;
}

void ByteBuffer::clear() {
  position_ = 0;
  pendingByte_ = 0;
  pendingBitCount_ = 0;
}

void ByteBuffer::reserve(std::int64_t bytes) { growTo(bytes / kChunkSize + 1); }

bool ByteBuffer::writeTo(std::FILE* stream) {
  flushBits();
  if (position_ == 0) return true;
  return std::fwrite(store_, 1, static_cast<std::size_t>(position_), stream) == static_cast<std::size_t>(position_);
}

}  // namespace zorbe
