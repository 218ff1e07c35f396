/*
 * Builds little-endian SWF data in one heap store, with a single pending byte that collects bit
 * fields until eight bits are there. Appends of whole bytes go through ensureRoomFor, which
 * flushes pending bits and grows the store before position_ moves. A tag is written between
 * startTag and finishTag: the first leaves six bytes for the header, the second measures the body,
 * writes the real header and closes any gap. Nested tags must therefore be finished innermost
 * first.
 */
#include "swf/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace zorbe {
namespace {

constexpr std::int64_t kSmallestStore = 256;
// Room for the long form of a tag header, which finishTag shortens when the body is small.
constexpr std::int64_t kLongTagHeader = 6;
constexpr std::int64_t kShortestLongBody = 63;

}  // namespace

ByteBuffer::~ByteBuffer() { std::free(store_); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : position_(other.position_), store_(other.store_), capacity_(other.capacity_), pendingByte_(other.pendingByte_),
      pendingBitCount_(other.pendingBitCount_) {
  // `other` gives up the store here; otherwise both destructors would free it.
  other.store_ = nullptr;
  other.position_ = other.capacity_ = 0;
  other.pendingByte_ = 0;
  other.pendingBitCount_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  // Swapping hands this buffer's old store to `other`, whose destructor frees it.
  std::swap(position_, other.position_);
  std::swap(store_, other.store_);
  std::swap(capacity_, other.capacity_);
  std::swap(pendingByte_, other.pendingByte_);
  std::swap(pendingBitCount_, other.pendingBitCount_);
  return *this;
}

// Doubling keeps appends amortised; realloc lets the system move a large store cheaply.
void ByteBuffer::grow(std::int64_t needed) {
  // The first byte allocates 256. A full 256-byte store asked for 1000 more gets 1256, since
  // doubling would give just 512.
  const std::int64_t capacity = std::max({needed, 2 * capacity_, kSmallestStore});
  void* grown = std::realloc(store_, static_cast<std::size_t>(capacity));
  // A failed realloc leaves the old block valid, and store_ still points to it.
  if (grown == nullptr) throw std::bad_alloc();
  store_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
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

void ByteBuffer::putString(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) throw std::logic_error("a SWF string cannot hold a NUL byte");
  putBytes(text.data(), static_cast<std::int64_t>(text.size()));
  putByte(0);
}

void ByteBuffer::putBits(int count, std::uint32_t value) {
  // Writing 1 in 5 bits and then flushing gives 00001000, or 0x08. A count of 0 writes nothing.
  for (int bit = count - 1; bit >= 0; --bit) {
    if ((value >> bit) & 1u) pendingByte_ |= static_cast<std::uint8_t>(0x80u >> pendingBitCount_);
    if (++pendingBitCount_ == 8) {
      // The count is reset before putByte, or ensureRoomFor would see bits pending, call flushBits
      // and send the byte twice.
      pendingBitCount_ = 0;
      putByte(pendingByte_);
      pendingByte_ = 0;
    }
  }
}

void ByteBuffer::flushBits() {
  if (pendingBitCount_ == 0) return;
  pendingBitCount_ = 0;
  putByte(pendingByte_);
  pendingByte_ = 0;
}

ByteBuffer::Tag ByteBuffer::startTag(int code) {
  flushBits();
  const Tag tag{length(), code};
  ensureRoomFor(kLongTagHeader);
  position_ += kLongTagHeader;
  return tag;
}

void ByteBuffer::finishTag(Tag tag) {
  flushBits();
  const std::int64_t bodyAt = tag.at + kLongTagHeader;
  const std::int64_t bodyLength = position_ - bodyAt;
  const std::int64_t end = position_;
  position_ = tag.at;
  putTagHeader(tag.code, bodyLength);
  // With a tag at 100 and a 10-byte body, the body lies at 106 but the short header ends at 102,
  // so the body moves down 4 bytes and ends at 112. The ranges can overlap, hence memmove. A long
  // header fills the six bytes and the body stays put.
  if (bodyLength < kShortestLongBody) std::memmove(store_ + position_, store_ + bodyAt, static_cast<std::size_t>(bodyLength));
  position_ = bodyLength < kShortestLongBody ? position_ + bodyLength : end;
}

void ByteBuffer::putTagHeader(int code, std::int64_t length) {
  if (length < kShortestLongBody) {
    // Code 9 with a 3-byte body gives 9 * 64 + 3 = 579, stored as 43 02.
    putU16(static_cast<std::uint32_t>(code * 64 + length));
  } else {
    putU16(static_cast<std::uint32_t>(code * 64 + 63));
    putU32(static_cast<std::uint32_t>(length));
  }
}

void ByteBuffer::patchU16(std::int64_t at, std::uint32_t value) {
  store_[at] = static_cast<std::uint8_t>(value);
  store_[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void ByteBuffer::patchU32(std::int64_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) store_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ByteBuffer::append(const ByteBuffer& other) { putBytes(other.store_, other.position_); }

void ByteBuffer::setLength(std::int64_t newPosition) {
  // Flushing first puts the pending bits at the old position, not at the new one.
  flushBits();
  if (newPosition > capacity_) grow(newPosition);
  position_ = newPosition;
}

void ByteBuffer::clear() {
  position_ = 0;
  pendingByte_ = 0;
  pendingBitCount_ = 0;
}

void ByteBuffer::reserve(std::int64_t bytes) {
  if (bytes > capacity_) grow(bytes);
}

bool ByteBuffer::writeTo(std::FILE* stream) {
  flushBits();
  if (position_ == 0) return true;
  return std::fwrite(store_, 1, static_cast<std::size_t>(position_), stream) == static_cast<std::size_t>(position_);
}

}  // namespace zorbe
