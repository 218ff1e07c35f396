/*
 * Slides a fixed buffer along a stream: bytes still wanted move to the front, and the rest is
 * filled by one read. A read shorter than asked for marks the end of the stream, after which
 * nothing more is read.
 */
#include "convert/stream_window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zorbe {

StreamWindow::StreamWindow(ByteSource& stream, std::int64_t capacity)
    : stream_(stream), capacity_(capacity), buffer_(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]) {}

std::int64_t StreamWindow::reachAfterRefill(std::int64_t position, std::int64_t wanted, const std::uint8_t*& bytes) {
  if (client_ != nullptr) client_->beforeRefill(position, wanted);
  // The pin is read after the client's call, so a pin moved there already counts.
  refill(std::min(position, pin_));
  return held(position, bytes);
}

void StreamWindow::refill(std::int64_t keepFrom) {
  keepFrom = std::max(keepFrom, start_);
  if (keepFrom >= end_) {
    // Pass over bytes nobody wants (an ID3v2 tag, a skipped stretch) without keeping them.
    while (end_ < keepFrom && !atEnd_) {
      const auto wanted = static_cast<std::size_t>(std::min(capacity_, keepFrom - end_));
      const std::size_t got = stream_.read(buffer_.get(), wanted);
      end_ += static_cast<std::int64_t>(got);
      atEnd_ = got < wanted;
    }
    // If the stream ends before keepFrom, the window stays empty at the true end and held answers
    // 0.
    start_ = end_ = std::min(end_, keepFrom);
  } else {
    std::memmove(buffer_.get(), buffer_.get() + (keepFrom - start_), static_cast<std::size_t>(end_ - keepFrom));
    start_ = keepFrom;
  }
  if (atEnd_) return;
  const auto wanted = static_cast<std::size_t>(capacity_ - (end_ - start_));
  const std::size_t got = stream_.read(buffer_.get() + (end_ - start_), wanted);
  end_ += static_cast<std::int64_t>(got);
  atEnd_ = got < wanted;
}

}  // namespace zorbe
