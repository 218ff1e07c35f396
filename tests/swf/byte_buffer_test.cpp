#include "swf/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorbe {
namespace {

std::vector<std::uint8_t> bytesOf(const ByteBuffer& buffer) {
  return {buffer.data(), buffer.data() + buffer.length()};
}

TEST(ByteBuffer, LittleEndianPutsTruncateToTheirWidth) {
  ByteBuffer buffer;
  buffer.putU16(65536 + 5);
  buffer.putU16(0xFFFF);
  buffer.putU32(0x11223344);
  buffer.putByte(0x1AB);
  EXPECT_EQ(bytesOf(buffer), (std::vector<std::uint8_t>{0x05, 0x00, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xAB}));
}

TEST(ByteBuffer, EmptyStringIsOneZeroByte) {
  ByteBuffer buffer;
  buffer.putString("");
  EXPECT_EQ(bytesOf(buffer), std::vector<std::uint8_t>{0x00});
}

TEST(ByteBuffer, TagHeaderShortUpTo62LongFrom63) {
  struct Case {
    int length;
    std::vector<std::uint8_t> bytes;
  };
  for (const Case& c : {Case{0, {0x00, 0x03}}, Case{62, {0x3E, 0x03}},
                        Case{63, {0x3F, 0x03, 0x3F, 0x00, 0x00, 0x00}},
                        Case{70000, {0x3F, 0x03, 0x70, 0x11, 0x01, 0x00}}}) {
    ByteBuffer buffer;
    buffer.putTagHeader(12, c.length);
    EXPECT_EQ(bytesOf(buffer), c.bytes) << "length " << c.length;
  }
}

TEST(ByteBuffer, GrowsToTwoChunksAtExactlyOneMiBAndKeepsContents) {
  ByteBuffer buffer;
  std::vector<std::uint8_t> pattern(ByteBuffer::kChunkSize - 1);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7);
  buffer.putBytes(pattern.data(), static_cast<std::int64_t>(pattern.size()));
  EXPECT_EQ(buffer.chunkCount(), 1);
  buffer.putByte(0x5A);
  EXPECT_EQ(buffer.length(), ByteBuffer::kChunkSize);
  EXPECT_EQ(buffer.chunkCount(), 2);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), buffer.data()));
  EXPECT_EQ(buffer.data()[ByteBuffer::kChunkSize - 1], 0x5A);
}

TEST(ByteBuffer, BitsFillFromTheTopAndFlushPadsWithZeros) {
  ByteBuffer buffer;
  buffer.putBits(5, 0b00001);
  buffer.putBits(4, 0b0000);
  buffer.flushBits();
  EXPECT_EQ(bytesOf(buffer), (std::vector<std::uint8_t>{0x08, 0x00}));
}

TEST(ByteBuffer, SetLengthOverwritesAndReturns) {
  ByteBuffer buffer;
  buffer.putU32(0);
  buffer.putU32(0xDDCCBBAA);
  buffer.setLength(1);
  buffer.putU16(0x2211);
  buffer.setLength(8);
  EXPECT_EQ(bytesOf(buffer), (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(ByteBuffer, WriteToWritesWholeContentsOrNothing) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  ByteBuffer empty;
  EXPECT_TRUE(empty.writeTo(stream));
  EXPECT_EQ(std::ftell(stream), 0);
  ByteBuffer buffer;
  buffer.putString("abc");
  buffer.putBits(3, 0b101);
  EXPECT_TRUE(buffer.writeTo(stream));
  EXPECT_EQ(std::ftell(stream), 5);
  std::fclose(stream);
}

}  // namespace
}  // namespace zorbe
