// A forward-moving window over a byte stream: the driver scans and copies MP3 frames
// from memory without holding the whole stream. A file is read, never mapped: a mapped
// file that another process cuts short would end the program with a bus error.
#pragma once

#include <cstdint>
#include <climits>
#include <cstdio>
#include <memory>

#include "convert/byte_source.h"

namespace zorbe {

class StreamWindow {
 public:
  static constexpr std::int64_t kDefaultCapacity = 1 << 20;

  // `capacity` must exceed the longest run of bytes asked for at once, counted from the pin.
  explicit StreamWindow(ByteSource& stream, std::int64_t capacity = kDefaultCapacity);
  StreamWindow(const StreamWindow&) = delete;
  StreamWindow& operator=(const StreamWindow&) = delete;

  // False when memory for the window cannot be had.
  bool ready() const { return buffer_ != nullptr; }

  // Makes bytes from `position` on available in memory, at least `wanted` of them where the
  // stream has that many, and returns how many there are (0 at or past the end of the
  // stream). `bytes` then points at the byte of `position`. Positions only move forward:
  // a refill drops the bytes before `position` and before the pin, whichever comes first.
  std::int64_t reach(std::int64_t position, std::int64_t wanted, const std::uint8_t*& bytes) {
    if (position + wanted > end_ && !atEnd_) return reachAfterRefill(position, wanted, bytes);
    return held(position, bytes);
  }

  // Keeps bytes from `position` on in memory until unpinned (one block of frames).
  void pin(std::int64_t position) { pin_ = position; }
  void unpin() { pin_ = kUnpinned; }

  // Told before a refill moves or drops the bytes the window holds, so that whoever points
  // into them lets go first, and may move the pin.
  class Client {
   public:
    virtual ~Client() = default;
    // A reach of `wanted` bytes from `position` needs more than the window holds.
    virtual void beforeRefill(std::int64_t position, std::int64_t wanted) = 0;
  };
  void setClient(Client* client) { client_ = client; }
  std::int64_t capacity() const { return capacity_; }

 private:
  static constexpr std::int64_t kUnpinned = INT64_MAX;
  std::int64_t reachAfterRefill(std::int64_t position, std::int64_t wanted, const std::uint8_t*& bytes);
  void refill(std::int64_t keepFrom);
  // Bytes already dropped are never asked for; answering "none" keeps a caller's mistake
  // from reading outside the window.
  std::int64_t held(std::int64_t position, const std::uint8_t*& bytes) const {
    if (position < start_ || position >= end_) return 0;
    bytes = buffer_.get() + (position - start_);
    return end_ - position;
  }

  ByteSource& stream_;
  std::int64_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t start_ = 0;  // stream position of buffer_[0]
  std::int64_t end_ = 0;    // stream position after the last byte held
  std::int64_t pin_ = kUnpinned;
  Client* client_ = nullptr;
  bool atEnd_ = false;  // the end of the stream, or a read error, which ends it the same way
};

}  // namespace zorbe
