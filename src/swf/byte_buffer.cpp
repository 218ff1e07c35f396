#include "swf/byte_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zorbe {

namespace {

// A movie is written once from front to back, so every page of its store is touched
// once; on Linux, huge pages make that a few hundred page faults instead of tens of
// thousands. Elsewhere, or when the system says no, the store works the same.
// The advice covers every page the store touches, rounded outwards: a large store is a
// mapping of its own, and advice on only part of it would split the mapping in two,
// which keeps realloc from moving it with mremap and makes every growth copy the store.
void adviseLargeStore([[maybe_unused]] std::uint8_t* store, [[maybe_unused]] std::int64_t bytes) {
#ifdef __linux__
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::int64_t kWorthIt = 4 * ByteBuffer::kChunkSize;
  if (bytes < kWorthIt) return;
  const auto start = reinterpret_cast<std::uintptr_t>(store) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(store) + static_cast<std::uintptr_t>(bytes) + kPage - 1) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace

ByteBuffer::ByteBuffer() { growTo(1); }

ByteBuffer::~ByteBuffer() { std::free(store_); }

// realloc keeps large stores cheap to grow (the system can remap instead of copying).
void ByteBuffer::growTo(std::int64_t chunks) {
  if (chunks <= chunkCount_) return;
  void* grown = std::realloc(store_, static_cast<std::size_t>(chunks * kChunkSize));
  if (grown == nullptr) throw std::bad_alloc();
  store_ = static_cast<std::uint8_t*>(grown);
  chunkCount_ = chunks;
  adviseLargeStore(store_, chunks * kChunkSize);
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
