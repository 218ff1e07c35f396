/*
 * Holds the whole input in one block, either a mapping or a heap buffer, and gives it back the way
 * it was obtained. load tries the mapping first and reads the stream if that fails; mapped_
 * records which one it was, and the destructor and releaseBefore depend on it. Call load once, on
 * a fresh object: neither path frees or resets what an earlier load left.
 */
#include "convert/mp3_file.h"

#include <cstdlib>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#define ZORBE_MAP_FILES 1
#endif

namespace zorbe {

namespace {
// Pages are handed back in runs this long: few calls, and little held beyond the movie.
constexpr std::int64_t kReleaseStep = 1 << 20;
}  // namespace

Mp3Bytes::~Mp3Bytes() {
#ifdef ZORBE_MAP_FILES
  if (mapped_) {
    munmap(data_, static_cast<std::size_t>(size));
    return;
  }
#endif
  std::free(data_);
}

bool Mp3Bytes::load(std::FILE* stream) { return map(stream) || readWhole(stream); }

bool Mp3Bytes::map(std::FILE* stream) {
#ifdef ZORBE_MAP_FILES
  const int descriptor = fileno(stream);
  struct stat status {};
  // Only a regular file with a length is mapped; an empty one goes to readWhole, as mmap refuses a
  // length of zero.
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return false;
  void* view = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (view == MAP_FAILED) return false;
  madvise(view, static_cast<std::size_t>(status.st_size), MADV_SEQUENTIAL);
  data_ = static_cast<std::uint8_t*>(view);
  size = static_cast<std::int64_t>(status.st_size);
  mapped_ = true;
  return true;
#else
  (void)stream;
  return false;
#endif
}

bool Mp3Bytes::readWhole(std::FILE* stream) {
  std::int64_t capacity = 1 << 16;
  if (std::fseek(stream, 0, SEEK_END) == 0) {
    const long end = std::ftell(stream);
    if (end > 0) capacity = static_cast<std::int64_t>(end) + 1;  // + 1: the read that meets the end
  }
  std::fseek(stream, 0, SEEK_SET);
  for (;;) {
    // A file of 1000 bytes gets 1001 at once and ends in one short read; a pipe starts with 65536,
    // doubled whenever it is full.
    if (size == capacity || data_ == nullptr) {
      if (data_ != nullptr) capacity *= 2;
      auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, static_cast<std::size_t>(capacity)));
      if (grown == nullptr) return false;
      data_ = grown;
    }
    const std::size_t wanted = static_cast<std::size_t>(capacity - size);
    const std::size_t got = std::fread(data_ + size, 1, wanted, stream);
    size += static_cast<std::int64_t>(got);
    if (got < wanted) return true;
  }
}

void Mp3Bytes::releaseBefore(std::int64_t position) const {
#ifdef ZORBE_MAP_FILES
  // One step behind the position is kept, so two must have passed before one can go: at 5.5 MiB
  // with nothing released, end is 4 MiB.
  if (!mapped_ || position - released_ < 2 * kReleaseStep) return;
  // Whole steps only, so the released range starts and ends on page boundaries.
  const std::int64_t end = (position - kReleaseStep) / kReleaseStep * kReleaseStep;
  madvise(data_ + released_, static_cast<std::size_t>(end - released_), MADV_DONTNEED);
  released_ = end;
#else
  (void)position;
#endif
}

}  // namespace zorbe
