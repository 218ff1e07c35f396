#include "frontend/output/file_sink.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace zorbe {
namespace {

#ifndef _WIN32
// The most pieces one writev takes on every system.
constexpr std::size_t kPiecesPerWrite = 1024;
#endif

}  // namespace

bool FileSink::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  return false;
}

#ifdef _WIN32
bool FileSink::write(std::span<const ByteSpan> pieces) {
  if (error_ != 0) return false;
  for (const ByteSpan& piece : pieces) {
    for (std::size_t done = 0; done < piece.size;) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(piece.size - done, 1u << 30));
      const int written = _write(descriptor_, piece.data + done, chunk);
      if (written <= 0) return fail(errno);
      done += static_cast<std::size_t>(written);
    }
    end_ += static_cast<std::int64_t>(piece.size);
  }
  return true;
}

bool FileSink::overwrite(std::int64_t offset, ByteSpan bytes) {
  if (error_ != 0) return false;
  if (_lseeki64(descriptor_, offset, SEEK_SET) < 0) return fail(errno);
  const int written = _write(descriptor_, bytes.data, static_cast<unsigned>(bytes.size));
  if (written != static_cast<int>(bytes.size)) return fail(errno);
  if (_lseeki64(descriptor_, end_, SEEK_SET) < 0) return fail(errno);
  return true;
}
#else
// writev may write less than asked (a signal, a full disk that then says why); the rest
// follows from where it stopped.
bool FileSink::write(std::span<const ByteSpan> pieces) {
  if (error_ != 0) return false;
  iovec vectors[kPiecesPerWrite];
  std::size_t next = 0;
  std::size_t doneInNext = 0;  // of pieces[next], already written
  for (;;) {
    while (next < pieces.size() && pieces[next].size == doneInNext) {
      ++next;
      doneInNext = 0;
    }
    if (next == pieces.size()) return true;
    std::size_t count = 0;
    for (std::size_t i = next; i < pieces.size() && count < kPiecesPerWrite; ++i, ++count) {
      const std::size_t skip = i == next ? doneInNext : 0;
      vectors[count].iov_base = const_cast<std::uint8_t*>(pieces[i].data + skip);
      vectors[count].iov_len = pieces[i].size - skip;
    }
    const ssize_t written = writev(descriptor_, vectors, static_cast<int>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(errno);
    end_ += written;
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t rest = pieces[next].size - doneInNext;
      if (left < rest) {
        doneInNext += left;
        break;
      }
      left -= rest;
      ++next;
      doneInNext = 0;
    }
  }
}

bool FileSink::overwrite(std::int64_t offset, ByteSpan bytes) {
  if (error_ != 0) return false;
  for (std::size_t done = 0; done < bytes.size;) {
    const ssize_t written = pwrite(descriptor_, bytes.data + done, bytes.size - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(errno);
    done += static_cast<std::size_t>(written);
  }
  return true;
}
#endif

}  // namespace zorbe
