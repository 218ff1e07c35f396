#include "convert/stream_window.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#define ZORBE_MAP_FILES 1
#endif

namespace zorbe {

StreamWindow::StreamWindow(std::FILE* stream, std::int64_t capacity) : stream_(stream), capacity_(capacity) {
  if (!map()) buffer_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
}

StreamWindow::~StreamWindow() {
#ifdef ZORBE_MAP_FILES
  if (mapped_ != nullptr) munmap(mapped_, static_cast<std::size_t>(mappedLength_));
#endif
}

// Pages go back in steps of the capacity, which must therefore be whole pages; windows too
// small for that (as tests use to exercise refills) are always read.
bool StreamWindow::map() {
#ifdef ZORBE_MAP_FILES
  constexpr std::int64_t kPageMultiple = 1 << 16;
  if (capacity_ % kPageMultiple != 0) return false;
  const int descriptor = fileno(stream_);
  struct stat status {};
  if (descriptor < 0 || std::ftell(stream_) != 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= 0)
    return false;
  void* view = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (view == MAP_FAILED) return false;
  madvise(view, static_cast<std::size_t>(status.st_size), MADV_SEQUENTIAL);
  mapped_ = static_cast<std::uint8_t*>(view);
  mappedLength_ = static_cast<std::int64_t>(status.st_size);
  end_ = mappedLength_;
  atEnd_ = true;
  return true;
#else
  return false;
#endif
}

// Pages before the pin and the position are handed back in whole windows; they would come
// back from the file if touched, but like dropped bytes they are never handed out again.
std::int64_t StreamWindow::reachMapped(std::int64_t position, const std::uint8_t*& bytes) {
#ifdef ZORBE_MAP_FILES
  const std::int64_t keepFrom = std::min(std::min(position, pin_), mappedLength_);
  if (keepFrom - start_ >= 2 * capacity_) {
    const std::int64_t release = (keepFrom - capacity_) / capacity_ * capacity_;
    madvise(mapped_ + start_, static_cast<std::size_t>(release - start_), MADV_DONTNEED);
    start_ = release;
  }
#endif
  if (position < start_ || position >= end_) return 0;
  bytes = mapped_ + position;
  return end_ - position;
}

std::int64_t StreamWindow::reach(std::int64_t position, std::int64_t wanted, const std::uint8_t*& bytes) {
  if (mapped_ != nullptr) return reachMapped(position, bytes);
  if (position + wanted > end_ && !atEnd_) refill(std::min(position, pin_));
  // Bytes already dropped are never asked for; answering "none" keeps a caller's mistake
  // from reading outside the window.
  if (position < start_ || position >= end_) return 0;
  bytes = buffer_.get() + (position - start_);
  return end_ - position;
}

void StreamWindow::refill(std::int64_t keepFrom) {
  keepFrom = std::max(keepFrom, start_);
  if (keepFrom >= end_) {
    // Pass over bytes nobody wants (an ID3v2 tag, a skipped stretch) without keeping them.
    while (end_ < keepFrom && !atEnd_) {
      const auto wanted = static_cast<std::size_t>(std::min(capacity_, keepFrom - end_));
      const std::size_t got = std::fread(buffer_.get(), 1, wanted, stream_);
      end_ += static_cast<std::int64_t>(got);
      atEnd_ = got < wanted;
    }
    start_ = end_ = std::min(end_, keepFrom);
  } else {
    std::memmove(buffer_.get(), buffer_.get() + (keepFrom - start_), static_cast<std::size_t>(end_ - keepFrom));
    start_ = keepFrom;
  }
  if (atEnd_) return;
  const auto wanted = static_cast<std::size_t>(capacity_ - (end_ - start_));
  const std::size_t got = std::fread(buffer_.get() + (end_ - start_), 1, wanted, stream_);
  end_ += static_cast<std::int64_t>(got);
  atEnd_ = got < wanted;
}

}  // namespace zorbe
