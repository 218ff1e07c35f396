/*
 * Checks the bytes that the movie header, the frame and end tags and the sound stream tags add to
 * a ByteBuffer. A movie is built in order: the header first, then its tags, then finishMovie,
 * which appends the End tag and fills in the length and frame count near the front.
 */
#include "swf/movie_tags.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorbe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const ByteBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.length()}; }

TEST(MovieTags, HeaderOnlyMovieIsSixteenBytesWithItsOwnLength) {
  ByteBuffer movie;
  writeMovieHeader(movie, 25);
  finishMovie(movie, 0);
  // The frame rate is 8.8 fixed point with its fraction byte first, so 25 is stored as 0, 25. The
  // length of 16 counts the header's 14 bytes and the two of the End tag.
  EXPECT_EQ(bytesOf(movie), (Bytes{'F', 'W', 'S', 5, 16, 0, 0, 0, 0x08, 0x00, 0, 25, 0, 0, 0x00, 0x00}));
}

TEST(MovieTags, FinishPatchesLengthAndLow16BitsOfFrameCount) {
  struct Case {
    std::int64_t frames;
    std::uint8_t low, high;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{65535, 0xFF, 0xFF}, Case{65536, 0, 0}, Case{70000, 0x70, 0x11}}) {
    ByteBuffer movie;
    writeMovieHeader(movie, 10);
    for (int i = 0; i < 100; ++i) writeShowFrame(movie);
    finishMovie(movie, c.frames);
    // The header takes 14 bytes, each of the 100 frame tags two and the End tag two: 216, which
    // fits the lowest length byte. The frame count comes from the argument, not from the tags
    // written.
    ASSERT_EQ(movie.length(), 14 + 200 + 2);
    const Bytes bytes = bytesOf(movie);
    EXPECT_EQ(bytes[12], c.low) << c.frames;
    EXPECT_EQ(bytes[13], c.high) << c.frames;
    EXPECT_EQ((Bytes{bytes[4], bytes[5], bytes[6], bytes[7]}), (Bytes{216, 0, 0, 0}));
    EXPECT_EQ((Bytes{bytes[214], bytes[215]}), (Bytes{0, 0})) << "End comes last";
  }
  // 70000 frames leave 70000 - 65536 = 4464 = 0x1170 in the field.
}

TEST(MovieTags, SoundStreamHeadBytes) {
  struct Case {
    int sampleRate;
    bool stereo;
    std::int64_t samplesPerFrame;
    Bytes bytes;
  };
  // The fourth byte packs format 2, the rate code, the 16-bit flag and the stereo flag: 2 << 4 | 3
  // << 2 | 2 | 1 is 0x2F for 44100 Hz stereo. The samples per frame follow in 16 unsigned bits, so
  // 44100 still fits as 44 AC.
  const Case cases[] = {
      {44100, true, 4410, {0x88, 0x04, 0x0B, 0x2F, 0x3A, 0x11, 0x61, 0x06, 0x00, 0x00}},
      {22050, false, 882, {0x88, 0x04, 0x0B, 0x2A, 0x72, 0x03, 0x61, 0x06, 0x00, 0x00}},
      {11025, false, 1102, {0x88, 0x04, 0x0B, 0x26, 0x4E, 0x04, 0x61, 0x06, 0x00, 0x00}},
      {44100, true, 44100, {0x88, 0x04, 0x0B, 0x2F, 0x44, 0xAC, 0x61, 0x06, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    ByteBuffer movie;
    writeSoundStreamHead(movie, *streamSoundRateOf(c.sampleRate), c.stereo, c.samplesPerFrame);
    EXPECT_EQ(bytesOf(movie), c.bytes) << c.sampleRate << " Hz, " << c.samplesPerFrame << " samples a frame";
  }
  // A rate no sound stream declares has no code, so no head can be written for it.
  for (const int rate : {48000, 32000, 8000, 11000, 0}) EXPECT_EQ(streamSoundRateOf(rate), std::nullopt) << rate;
}

TEST(MovieTags, StreamBlockHeaderKeepsLow16BitsOfEach) {
  ByteBuffer block;
  writeStreamBlockHeader(block, 3456, 686);
  // 65543 leaves 7 and 0x1FFFF leaves 0xFFFF; neither carries into the field after it.
  writeStreamBlockHeader(block, 65536 + 7, 0x1FFFF);
  EXPECT_EQ(bytesOf(block), (Bytes{0x80, 0x0D, 0xAE, 0x02, 0x07, 0x00, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace zorbe
