// A movie written as it is made, never held: its small framing is built in a buffer, the
// long runs of sound data are borrowed from wherever they lie, and both go out to a sink
// in large gathered writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "swf/byte_buffer.h"

namespace zorbe {

struct ByteSpan {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Where a movie's bytes go, in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes the pieces in order; false when they could not all be written, or when the sink
  // wants no more (a client that has what it asked for).
  virtual bool write(std::span<const ByteSpan> pieces) = 0;
  // Replaces bytes already written at `offset`; false for a sink that cannot go back.
  virtual bool overwrite(std::int64_t offset, ByteSpan bytes) = 0;
};

// Counts the bytes and keeps none: a movie's length, measured before it is written.
class CountingSink final : public ByteSink {
 public:
  bool write(std::span<const ByteSpan> pieces) override;
  bool overwrite(std::int64_t, ByteSpan) override { return true; }
  std::int64_t length() const { return length_; }

 private:
  std::int64_t length_ = 0;
};

// Keeps the movie in memory, for tests and the fuzzers.
class MemorySink final : public ByteSink {
 public:
  bool write(std::span<const ByteSpan> pieces) override;
  bool overwrite(std::int64_t offset, ByteSpan bytes) override;
  const ByteBuffer& bytes() const { return bytes_; }

 private:
  ByteBuffer bytes_;
};

class MovieWriter {
 public:
  explicit MovieWriter(ByteSink& sink) : sink_(sink) {}
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Where the tag writers put their bytes, which the writer copies.
  ByteBuffer& bytes() { return framing_; }
  // Bytes the writer sends from where they lie; the caller keeps them there until settle().
  void borrow(const std::uint8_t* data, std::int64_t size);
  // Writes everything pending; borrowed bytes may move once it returns. False once a
  // write failed: nothing more goes out.
  bool settle();
  // Bytes of the movie so far, written or pending.
  std::int64_t length() const { return written_ + pendingBorrowed_ + framing_.length(); }
  bool failed() const { return failed_; }
  // Replaces bytes already written (after settle()); false for a sink that cannot go back.
  bool overwrite(std::int64_t offset, ByteSpan bytes) { return !failed_ && sink_.overwrite(offset, bytes); }

 private:
  struct Piece {
    const std::uint8_t* borrowed;  // null: bytes of framing_ from `at`
    std::int64_t at;
    std::int64_t size;
  };
  void closeFraming();

  ByteSink& sink_;
  ByteBuffer framing_;
  std::int64_t framingClosed_ = 0;  // framing_ bytes already in pieces_
  std::vector<Piece> pieces_;
  std::vector<ByteSpan> spans_;
  std::int64_t written_ = 0;
  std::int64_t pendingBorrowed_ = 0;
  bool failed_ = false;
};

// A SoundStreamBlock whose MP3 frames the writer borrows: SampleCount and SeekSamples
// (low 16 bits of each), then the frames.
void writeSoundStreamBlock(MovieWriter& movie, std::int64_t sampleCount, std::int64_t seekSamples,
                           std::span<const ByteSpan> frames);

// FileLength and FrameCount (low 16 bits) of a movie measured before it is written, put
// into the header writeMovieHeader left in the framing buffer, before anything is settled.
void presetMovieHeader(MovieWriter& movie, std::int64_t fileLength, std::int64_t frameCount);
// End, and everything out. Unless the header was preset, FileLength and FrameCount are
// then put right in it. False when the sink failed or cannot go back.
bool finishStreamedMovie(MovieWriter& movie, std::int64_t frameCount, bool headerPreset);

}  // namespace zorbe
