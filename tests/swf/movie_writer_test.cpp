/*
 * Tests how MovieWriter puts its own bytes and borrowed runs in one order and hands them to a
 * ByteSink when settle() is called. One sink here records what it gets and can refuse writes or
 * overwrites; a counting sink measures a movie's length. The last test builds the same movie by
 * both ways of filling in the header, going back at the end or setting it before anything is out.
 */
#include "swf/movie_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swf/movie_tags.h"

namespace zorbe {
namespace {

// Keeps every write as its pieces, and can be told to fail from some write on.
class RecordingSink final : public ByteSink {
 public:
  bool write(std::span<const ByteSpan> pieces) override {
    // A refused write takes nothing and leaves the counters alone. A negative failFrom turns
    // refusal off.
    if (failFrom >= 0 && writes >= failFrom) return false;
    ++writes;
    for (const ByteSpan& piece : pieces) {
      bytes.append(reinterpret_cast<const char*>(piece.data), piece.size);
      ++pieceCount;
    }
    return true;
  }
  bool overwrite(std::int64_t offset, ByteSpan piece) override {
    // An overwrite may only replace bytes already received; it never lengthens the record.
    if (!canGoBack || offset + static_cast<std::int64_t>(piece.size) > static_cast<std::int64_t>(bytes.size()))
      return false;
    bytes.replace(static_cast<std::size_t>(offset), piece.size, reinterpret_cast<const char*>(piece.data), piece.size);
    return true;
  }
  std::string bytes;
  int writes = 0;
  int pieceCount = 0;
  int failFrom = -1;
  bool canGoBack = true;
};

const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(MovieWriter, FramingAndBorrowedBytesGoOutInOrder) {
  RecordingSink sink;
  MovieWriter movie(sink);
  const std::string sound = "0123456789abcdef";
  movie.bytes().putBytes("<", 1);
  movie.borrow(bytesOf(sound), 4);
  movie.borrow(bytesOf(sound) + 4, 4);  // where the last run ended: one piece with it
  movie.bytes().putBytes("|", 1);
  movie.borrow(bytesOf(sound) + 10, 2);
  movie.bytes().putBytes(">", 1);
  // 1 + 8 + 1 + 2 + 1 bytes: the length includes what still waits to go out.
  EXPECT_EQ(movie.length(), 13);
  EXPECT_EQ(sink.writes, 0) << "nothing goes out before settle()";
  ASSERT_TRUE(movie.settle());
  EXPECT_EQ(sink.bytes, "<01234567|ab>");
  // The pieces are "<", the eight joined sound bytes, "|", "ab" and ">".
  EXPECT_EQ(sink.pieceCount, 5);
  EXPECT_EQ(sink.writes, 1);
  movie.bytes().putBytes("!", 1);
  ASSERT_TRUE(movie.settle());
  EXPECT_EQ(sink.bytes, "<01234567|ab>!");
  // The second settle() sends only the new byte, while the length goes on from 13.
  EXPECT_EQ(movie.length(), 14);
}

TEST(MovieWriter, NothingMoreGoesOutOnceAWriteFailed) {
  RecordingSink sink;
  // Write 0 passes and write 1 is refused.
  sink.failFrom = 1;
  MovieWriter movie(sink);
  movie.bytes().putBytes("one", 3);
  ASSERT_TRUE(movie.settle());
  movie.bytes().putBytes("two", 3);
  EXPECT_FALSE(movie.settle());
  EXPECT_TRUE(movie.failed());
  // The sink would accept bytes again, so from here the refusal must come from the writer's own
  // memory of the failure. Otherwise "three" would follow "one" with a hole where "two" belongs.
  sink.failFrom = -1;
  movie.bytes().putBytes("three", 5);
  EXPECT_FALSE(movie.settle());
  EXPECT_FALSE(finishStreamedMovie(movie, 1, false));
  EXPECT_EQ(sink.bytes, "one");
}

// FileLength and FrameCount are put right once the movie is out, or are set before its
// first byte for a sink that cannot go back.
TEST(MovieWriter, TheHeaderIsPatchedAtTheEndOrPreset) {
  const std::string sound(3000, 's');
  const std::vector<ByteSpan> frames{{bytesOf(sound), sound.size()}};
  // Every run uses this one recipe, so a length measured in one holds for the others. The preset
  // comes after the header is written, when its fields exist, and before the sound block.
  const auto write = [&](MovieWriter& movie, bool preset, std::int64_t length) {
    writeMovieHeader(movie.bytes(), 10);
    if (preset) presetMovieHeader(movie, length, 7);
    writeSoundStreamBlock(movie, 1152, 0, frames);
    return finishStreamedMovie(movie, 7, preset);
  };
  CountingSink counting;
  MovieWriter measured(counting);
  // A length of 0 will do for measuring: the field has a fixed width, so its value does not change
  // the movie's size.
  ASSERT_TRUE(write(measured, true, 0));
  const std::int64_t length = counting.length();
  for (const bool preset : {false, true}) {
    RecordingSink sink;
    // The preset run gets a sink that refuses overwrites, so it passes only if finishing does not
    // depend on going back.
    sink.canGoBack = !preset;
    MovieWriter movie(sink);
    ASSERT_TRUE(write(movie, preset, length));
    ASSERT_EQ(static_cast<std::int64_t>(sink.bytes.size()), length);
    // Going through uint8_t first matters where char is signed: a byte of 0x80 or more would widen
    // to a negative number and spoil the OR below.
    const auto u8 = [&](std::int64_t at) { return std::uint32_t{static_cast<std::uint8_t>(sink.bytes[at])}; };
    EXPECT_EQ(u8(kFileLengthAt) | u8(kFileLengthAt + 1) << 8 | u8(kFileLengthAt + 2) << 16 | u8(kFileLengthAt + 3) << 24,
              static_cast<std::uint32_t>(length));
    EXPECT_EQ(u8(kFrameCountAt) | u8(kFrameCountAt + 1) << 8, 7u);
  }
  RecordingSink oneWay;
  oneWay.canGoBack = false;
  MovieWriter unpreset(oneWay);
  EXPECT_FALSE(write(unpreset, false, 0)) << "a header left to patch on a sink that cannot go back";
}

}  // namespace
}  // namespace zorbe
