/*
 * Checks how bits are read from a byte buffer, first through a cursor that can move both ways,
 * then through a window that reads ahead of it, then from main data that may begin in an earlier
 * frame's body. The window works on a copy of the position: the reader moves when giveBack tells
 * it how far. The reservoir is used in a fixed order: storeFrame takes the body and leaves the
 * reader at the side information, locateMainData then moves the reader back by the given number of
 * bytes, and the next frame relies on the length remembered there. Reads outside the data yield
 * zeros throughout.
 */
#include "layer3/bit_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace zorbe::layer3 {
namespace {

const std::uint8_t kBytes[] = {0xAB, 0xCD, 0xEF};

// One read operation with the value and cursor expected after it. The lambdas capture nothing, so
// they convert to a plain function pointer. bytesMoved is compared with the absolute byte
// position, which works because the five bits read beforehand stay inside byte 0.
struct ReadCase {
  const char* name;
  std::uint32_t (*read)(BitReader&);
  std::uint32_t value;
  int bytesMoved;
  int bitOffset;
};

TEST(BitReader, ReadsFromTheMiddleOfAByte) {
  // After the first five bits, 011 11001101 11101111 remains. Twelve bits give 0111 1001 1011,
  // which is 0x79B, and end at bit 17: byte 2, offset 1. Seventeen bits give 0xF37B and end at bit
  // 22: byte 2, offset 6.
  const ReadCase cases[] = {
      {"getBits(12)", [](BitReader& r) { return r.getBits(12); }, 0x79B, 2, 1},
      {"getBitsFast(4)", [](BitReader& r) { return r.getBitsFast(4); }, 0x7, 1, 1},
      {"get1Bit()", [](BitReader& r) { return r.get1Bit(); }, 0, 0, 6},
      {"getBitsFast(0)", [](BitReader& r) { return r.getBitsFast(0); }, 0, 0, 5},
      {"getBits(0)", [](BitReader& r) { return r.getBits(0); }, 0, 0, 5},
      {"getBits(17)", [](BitReader& r) { return r.getBits(17); }, 0xF37B, 2, 6},
  };
  for (const ReadCase& c : cases) {
    BitReader reader(kBytes, 3);
    reader.getBits(5);  // 10101 of 0xAB
    EXPECT_EQ(c.read(reader), c.value) << c.name;
    EXPECT_EQ(reader.bytePos(), c.bytesMoved) << c.name;
    EXPECT_EQ(reader.bitOffset(), c.bitOffset) << c.name;
  }
}

TEST(BitReader, RewindMovesBackWholeBytesWithFloorDivision) {
  std::vector<std::uint8_t> data(8, 0);
  BitReader reader(data.data(), 8);
  reader.skipBits(43);  // byte 5, offset 3
  // 43 - 20 = 23, which is byte 2, offset 7. Worked from the offset, 3 - 20 = -17 must floor to -3
  // bytes with 7 bits over; truncating to -2 would leave a negative offset.
  reader.rewindBits(20);
  EXPECT_EQ(reader.bytePos(), 2);
  EXPECT_EQ(reader.bitOffset(), 7);
  reader.rewindBits(7);
  EXPECT_EQ(reader.bitPosition(), 16);
}

TEST(BitReader, SkipAndTakeByteKeepTheBitPosition) {
  std::vector<std::uint8_t> data(64);
  std::iota(data.begin(), data.end(), 0);
  BitReader reader(data.data(), 64);
  reader.skipBits(37);
  EXPECT_EQ(reader.bitPosition(), 37);
  // 37 + 3 = 40 brings the cursor to the start of byte 5, so takeByte returns whole bytes 5 and 6
  // and ends at bit 56.
  reader.skipBits(3);
  EXPECT_EQ(reader.takeByte(), 5u);
  EXPECT_EQ(reader.takeByte(), 6u);
  reader.skipBits(0);
  EXPECT_EQ(reader.bitPosition(), 56);
}

TEST(BitReader, BytesOutsideTheBufferReadAsZero) {
  const std::uint8_t data[] = {0xFF, 0xFF};
  BitReader reader(data, 2);
  reader.getBits(12);
  EXPECT_EQ(reader.getBits(12), 0xF00u);  // four real bits, then zeros
  EXPECT_EQ(reader.getBits(16), 0u);
  // Moves far beyond the two bytes; the cursor may stand there, and both ways of reading must
  // still give zeros.
  reader.skipBits(1000);
  EXPECT_EQ(reader.takeByte(), 0u);
  EXPECT_EQ(reader.getBitsFast(8), 0u);
  // Before the start, too.
  BitReader back(data, 2);
  // The cursor now stands at bit -16. Sixteen zero bits bring it back to 0, where the real bytes
  // begin.
  back.rewindBits(16);
  EXPECT_EQ(back.getBits(16), 0u);
  EXPECT_EQ(back.getBits(16), 0xFFFFu);
}

// The bit at `position` of `bytes`, 0 outside them.
std::uint32_t bitAt(const std::vector<std::uint8_t>& bytes, long position) {
  if (position < 0 || position >= 8L * static_cast<long>(bytes.size())) return 0;
  // Bit 0 is the top bit of byte 0, so position 10 is byte 1 shifted right by 5.
  return bytes[position / 8] >> (7 - position % 8) & 1u;
}

// Fields of every width from cursors at every bit offset, through many top-ups and across
// the buffer's end, against the bits one by one; then giveBack moves the cursor by what the
// caller says was consumed.
TEST(BitWindow, FieldsAcrossLoadsAndBeyondTheBufferEqualTheBitsOneByOne) {
  std::vector<std::uint8_t> bytes(23);
  std::iota(bytes.begin(), bytes.end(), 0x5A);
  // Multiplying by an odd number keeps the 23 bytes distinct but breaks up the even steps of the
  // sequence, so a misplaced read is unlikely to match by chance.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(byte * 37);
  for (int startBit = 0; startBit < 16; ++startBit)
    for (int width = 1; width <= 32; ++width) {
      BitReader reader(bytes.data(), static_cast<int>(bytes.size()));
      reader.skipBits(startBit);
      BitWindow window(reader);
      long position = startBit;
      // Past the end of the 184 bits, where only zeros remain.
      while (position < 8L * static_cast<long>(bytes.size()) + 40) {
        std::uint32_t expected = 0;
        // Built one bit at a time from the top. At width 32 the first bit has just reached bit 31,
        // so nothing is lost.
        for (int i = 0; i < width; ++i) expected = expected << 1 | bitAt(bytes, position + i);
        ASSERT_EQ(window.get(width), expected) << "start " << startBit << ", width " << width << ", bit " << position;
        position += width;
      }
      // Zeros handed out past the end count as consumed too.
      EXPECT_EQ(window.consumed(), position - startBit);
      EXPECT_EQ(reader.bitPosition(), startBit) << "the reader stays put until given back";
      // 13 has nothing to do with what the window read: the cursor goes to 13 bits after the place
      // where the window was opened, not to where the loop stopped.
      window.giveBack(13);
      EXPECT_EQ(reader.bitPosition(), startBit + 13);
    }
}

TEST(BitWindow, PeeksAndSkipsConsumeOnlyWhatTheySay) {
  const std::vector<std::uint8_t> bytes = {0xB4, 0x0F, 0xFF};
  BitReader reader(bytes.data(), 3);
  BitWindow window(reader);
  EXPECT_EQ(window.peekBit(), 1u);
  // A shift of 60 leaves the top four of 64 bits: 1011, or 0xB.
  EXPECT_EQ(window.peekIndex(64 - 4), 0xBu);
  EXPECT_EQ(window.consumed(), 0);
  window.skip(3);
  EXPECT_EQ(window.bit(), 1u);
  // 0xB4 is 10110100. The skip took 101 and bit() the next 1, so 0100 is left, and four zeros of
  // 0x0F complete 0x40. That makes 3 + 1 + 8 = 12 bits consumed.
  EXPECT_EQ(window.bits(8), 0x40u);
  EXPECT_EQ(window.consumed(), 12);
  window.ensure(BitWindow::kSureBits);  // a fresh load shows the same bits
  EXPECT_EQ(window.get(12), 0xFFFu);
}

// A body whose side information area (32 bytes for MPEG-1 stereo) is zero and whose main
// data holds the byte pattern start, start + 1, ...
std::vector<std::uint8_t> patternBody(int length, int sideInfoLength, int start) {
  std::vector<std::uint8_t> body(length, 0);
  // The value is start plus the index in the body, modulo 256, so a byte tells where it came from:
  // with start 100 and 32 bytes of side information, the first main data byte is 132.
  for (int i = sideInfoLength; i < length; ++i) body[i] = static_cast<std::uint8_t>(start + i);
  return body;
}

// Reads from wherever the cursor stands and leaves it after the last byte, so a test can go on to
// check what follows.
std::vector<std::uint8_t> readBytes(BitReader& reader, int count) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(reader.getBits(8)));
  return out;
}

TEST(MainDataReservoir, SideInformationLengthAndCrcWord) {
  struct Case {
    int channels, lsf;
    bool crc;
    int sideInfoLength;
  } cases[] = {{1, 0, false, 17}, {2, 0, false, 32}, {1, 1, false, 9}, {2, 1, false, 17}, {2, 0, true, 34},
               {1, 1, true, 11}};
  for (const Case& c : cases) {
    auto reservoir = std::make_unique<MainDataReservoir>();
    std::vector<std::uint8_t> body(100, 0);
    body[0] = 0x12, body[1] = 0x34, body[2] = 0xC5;
    ASSERT_TRUE(reservoir->storeFrame(body.data(), 100, c.channels, c.lsf, c.crc));
    EXPECT_EQ(reservoir->sideInfoLength(), c.sideInfoLength);
    // The side information starts after the CRC word when there is one.
    EXPECT_EQ(reservoir->reader().getBits(8), c.crc ? 0xC5u : 0x12u);
  }
}

TEST(MainDataReservoir, MainDataBeginReachesIntoThePreviousBody) {
  auto reservoir = std::make_unique<MainDataReservoir>();
  std::vector<std::uint8_t> first = patternBody(417, 32, 0);
  ASSERT_TRUE(reservoir->storeFrame(first.data(), 417, 2, 0, false));
  reservoir->locateMainData(0);
  EXPECT_EQ(reservoir->reader().getBits(8), 32u);  // right after the side information

  std::vector<std::uint8_t> second = patternBody(300, 32, 100);
  ASSERT_TRUE(reservoir->storeFrame(second.data(), 300, 2, 0, false));
  // The last 300 bytes of the first body come first. The read after them must land on the second
  // body's main data, with that body's side information left out.
  reservoir->locateMainData(300);
  std::vector<std::uint8_t> expected(first.end() - 300, first.end());
  EXPECT_EQ(readBytes(reservoir->reader(), 300), expected);
  EXPECT_EQ(reservoir->reader().getBits(8), static_cast<std::uint32_t>(static_cast<std::uint8_t>(100 + 32)));
}

TEST(MainDataReservoir, FirstFrameReachesBackToZeros) {
  auto reservoir = std::make_unique<MainDataReservoir>();
  std::vector<std::uint8_t> body = patternBody(200, 17, 1);
  ASSERT_TRUE(reservoir->storeFrame(body.data(), 200, 1, 0, false));
  // 511 is the largest value a nine-bit main_data_begin can hold. With no earlier frame those
  // bytes are zeros, and the next byte is this body's own first main data byte, 1 + 17 = 18.
  reservoir->locateMainData(511);
  EXPECT_EQ(readBytes(reservoir->reader(), 511), std::vector<std::uint8_t>(511, 0));
  EXPECT_EQ(reservoir->reader().getBits(8), 18u);
}

TEST(MainDataReservoir, RefusesBodiesThatDoNotFitAndKeepsItsState) {
  auto reservoir = std::make_unique<MainDataReservoir>();
  std::vector<std::uint8_t> first = patternBody(400, 17, 7);
  ASSERT_TRUE(reservoir->storeFrame(first.data(), 400, 1, 0, false));
  reservoir->locateMainData(0);
  // One byte more than fits, so the refusal and the acceptance of exactly kFrameArea test both
  // sides of the limit.
  std::vector<std::uint8_t> huge(MainDataReservoir::kFrameArea + 1, 0xEE);
  EXPECT_FALSE(reservoir->storeFrame(huge.data(), static_cast<int>(huge.size()), 1, 0, false));
  EXPECT_FALSE(reservoir->storeFrame(huge.data(), -1, 1, 0, false));
  EXPECT_TRUE(reservoir->storeFrame(huge.data(), MainDataReservoir::kFrameArea, 1, 0, false));

  // The largest body fitted; the frame after it still finds its predecessor's bytes.
  reservoir->locateMainData(0);
  std::vector<std::uint8_t> next = patternBody(100, 17, 0);
  ASSERT_TRUE(reservoir->storeFrame(next.data(), 100, 1, 0, false));
  reservoir->locateMainData(10);
  EXPECT_EQ(readBytes(reservoir->reader(), 10), std::vector<std::uint8_t>(10, 0xEE));
}

// A frame whose side information was refused is stored but never located: it becomes the
// previous frame while the remembered length stays that of the frame before it.
TEST(MainDataReservoir, UnlocatedFrameKeepsThePreviousLength) {
  auto reservoir = std::make_unique<MainDataReservoir>();
  std::vector<std::uint8_t> first = patternBody(100, 17, 0);
  ASSERT_TRUE(reservoir->storeFrame(first.data(), 100, 1, 0, false));
  reservoir->locateMainData(0);
  std::vector<std::uint8_t> refused = patternBody(200, 17, 50);
  ASSERT_TRUE(reservoir->storeFrame(refused.data(), 200, 1, 0, false));
  std::vector<std::uint8_t> third = patternBody(100, 17, 0);
  ASSERT_TRUE(reservoir->storeFrame(third.data(), 100, 1, 0, false));
  // The remembered length is still 100, so reaching back 20 bytes gives bytes 80 to 99 of the
  // refused body. Had its own length of 200 been taken, bytes 180 to 199 would be read.
  reservoir->locateMainData(20);
  std::vector<std::uint8_t> expected(refused.begin() + 80, refused.begin() + 100);
  EXPECT_EQ(readBytes(reservoir->reader(), 20), expected);
}

TEST(MainDataReservoir, ReadsPastTheBodyFindZerosNotOldFrames) {
  auto reservoir = std::make_unique<MainDataReservoir>();
  // Two long bodies of ones go in before the short one, so that leftovers from either would show
  // up as bits that are not zero.
  std::vector<std::uint8_t> big(1000, 0xFF);
  ASSERT_TRUE(reservoir->storeFrame(big.data(), 1000, 1, 0, false));
  reservoir->locateMainData(0);
  ASSERT_TRUE(reservoir->storeFrame(big.data(), 1000, 1, 0, false));
  reservoir->locateMainData(0);
  std::vector<std::uint8_t> small(40, 0xFF);
  ASSERT_TRUE(reservoir->storeFrame(small.data(), 40, 1, 0, false));
  reservoir->locateMainData(0);
  BitReader& reader = reservoir->reader();
  // Skips the 23 bytes of main data in the short body, leaving the cursor at its end. The loop
  // then reads 8000 bytes, far more than the earlier bodies held.
  reader.skipBits(8 * (40 - 17));
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(reader.getBits(16), 0u) << i;
}

}  // namespace
}  // namespace zorbe::layer3
