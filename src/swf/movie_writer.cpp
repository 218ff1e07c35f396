/*
 * Streams a movie to a sink as an ordered list of pieces, some borrowed from the caller and some
 * lying in the framing buffer. Tag writers fill the framing buffer, borrow closes the framing so
 * far and adds the caller's data after it, and settle turns the list into spans for one write. A
 * tag opened with startTag must be finished before borrow, since finishTag can move framing bytes
 * already recorded as a piece.
 */
#include "swf/movie_writer.h"

#include <cstring>

#include "swf/movie_tags.h"

namespace zorbe {

bool CountingSink::write(std::span<const ByteSpan> pieces) {
  for (const ByteSpan& piece : pieces) length_ += static_cast<std::int64_t>(piece.size);
  return true;
}

bool MemorySink::write(std::span<const ByteSpan> pieces) {
  for (const ByteSpan& piece : pieces) bytes_.putBytes(piece.data, static_cast<std::int64_t>(piece.size));
  return true;
}

bool MemorySink::overwrite(std::int64_t offset, ByteSpan bytes) {
  if (offset < 0 || offset + static_cast<std::int64_t>(bytes.size) > bytes_.length()) return false;
  const std::int64_t end = bytes_.length();
  // Stepping back lets putBytes replace the old bytes; the second setLength restores the end, or
  // the tail would be cut off.
  bytes_.setLength(offset);
  bytes_.putBytes(bytes.data, static_cast<std::int64_t>(bytes.size));
  bytes_.setLength(end);
  return true;
}

void MovieWriter::closeFraming() {
  const std::int64_t open = framing_.length() - framingClosed_;
  // An offset is kept, not a pointer, because later framing can make the store grow and move.
  if (open > 0) pieces_.push_back({nullptr, framingClosed_, open});
  framingClosed_ = framing_.length();
}

void MovieWriter::borrow(const std::uint8_t* data, std::int64_t size) {
  if (size <= 0) return;
  closeFraming();
  pendingBorrowed_ += size;
  // Frames that follow one another where they lie go out as one piece.
  if (!pieces_.empty() && pieces_.back().borrowed != nullptr &&
      pieces_.back().borrowed + pieces_.back().size == data) {
    pieces_.back().size += size;
    return;
  }
  pieces_.push_back({data, 0, size});
}

bool MovieWriter::settle() {
  framing_.flushBits();
  closeFraming();
  if (!failed_ && !pieces_.empty()) {
    // The framing buffer no longer grows now, so its pieces can point into it.
    spans_.clear();
    for (const Piece& piece : pieces_)
      spans_.push_back({piece.borrowed != nullptr ? piece.borrowed : framing_.data() + piece.at,
                        static_cast<std::size_t>(piece.size)});
    failed_ = !sink_.write(spans_);
  }
  // This runs after a failed write too, so length() is the same before and after settling.
  written_ += pendingBorrowed_ + framing_.length();
  pendingBorrowed_ = 0;
  pieces_.clear();
  framing_.clear();
  framingClosed_ = 0;
  return !failed_;
}

void writeSoundStreamBlock(MovieWriter& movie, std::int64_t sampleCount, std::int64_t seekSamples,
                           std::span<const ByteSpan> frames) {
  std::int64_t frameBytes = 0;
  for (const ByteSpan& frame : frames) frameBytes += static_cast<std::int64_t>(frame.size);
  ByteBuffer& bytes = movie.bytes();
  // The header comes before the frames, so their total must be known first: two frames of 417
  // bytes give 4 + 834 = 838.
  bytes.putTagHeader(kTagSoundStreamBlock, 4 + frameBytes);
  writeStreamBlockHeader(bytes, sampleCount, seekSamples);
  for (const ByteSpan& frame : frames) movie.borrow(frame.data, static_cast<std::int64_t>(frame.size));
}

void presetMovieHeader(MovieWriter& movie, std::int64_t fileLength, std::int64_t frameCount) {
  movie.bytes().patchU32(kFileLengthAt, static_cast<std::uint32_t>(fileLength));
  movie.bytes().patchU16(kFrameCountAt, static_cast<std::uint32_t>(frameCount));
}

bool finishStreamedMovie(MovieWriter& movie, std::int64_t frameCount, bool headerPreset) {
  movie.bytes().putTagHeader(kTagEnd, 0);
  const std::int64_t fileLength = movie.length();
  // The header must have reached the sink before overwrite can replace its fields.
  if (!movie.settle()) return false;
  if (headerPreset) return true;
  std::uint8_t field[4];
  for (int i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(fileLength >> (8 * i));
  if (!movie.overwrite(kFileLengthAt, {field, 4})) return false;
  for (int i = 0; i < 2; ++i) field[i] = static_cast<std::uint8_t>(frameCount >> (8 * i));
  return movie.overwrite(kFrameCountAt, {field, 2});
}

}  // namespace zorbe
