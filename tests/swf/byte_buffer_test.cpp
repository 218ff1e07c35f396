/*
 * Checks the exact bytes a ByteBuffer holds after integers, strings, bit fields, tag headers and
 * patches have gone in, and what reaches a stdio stream. Each test fills fresh buffers and
 * compares their contents, read through data() and length(), with literal bytes or with a second
 * buffer built another way. Bit fields and whole bytes share one buffer, so some tests mix the two
 * to fix how an unfinished byte is closed.
 */
#include "swf/byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorbe {
namespace {

std::vector<std::uint8_t> bytesOf(const ByteBuffer& buffer) {
  // The braces pick the iterator-range constructor, since pointers do not convert to byte values.
  // The result is a copy that later writes to the buffer leave alone.
  return {buffer.data(), buffer.data() + buffer.length()};
}

TEST(ByteBuffer, LittleEndianPutsTruncateToTheirWidth) {
  ByteBuffer buffer;
  // 65541 is 0x10005, and its low 16 bits go out as 05 00. In the same way 0x1AB below keeps only
  // AB.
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
  // The first 16 bits are code << 6 | length: 12 << 6 is 0x300, and with 62 it is 0x33E, stored as
  // 3E 03. A length field of 63 means that a 32-bit length follows, so 63 itself already needs the
  // long form. 70000 is 0x11170, stored as 70 11 01 00.
  for (const Case& c : {Case{0, {0x00, 0x03}}, Case{62, {0x3E, 0x03}},
                        Case{63, {0x3F, 0x03, 0x3F, 0x00, 0x00, 0x00}},
                        Case{70000, {0x3F, 0x03, 0x70, 0x11, 0x01, 0x00}}}) {
    ByteBuffer buffer;
    buffer.putTagHeader(12, c.length);
    EXPECT_EQ(bytesOf(buffer), c.bytes) << "length " << c.length;
  }
}

TEST(ByteBuffer, GrowsPastEveryStoreSizeAndKeepsContents) {
  ByteBuffer buffer;
  std::vector<std::uint8_t> pattern((1 << 20) + 3);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7);
  // Pieces of odd sizes cross every doubling at a different offset.
  for (std::size_t at = 0; at < pattern.size();) {
    // Pieces start at 1, 2, 4 and 8 bytes and never exceed 4093; min stops the last one at the
    // pattern's end.
    const std::size_t piece = std::min<std::size_t>(1 + at % 4093, pattern.size() - at);
    buffer.putBytes(pattern.data() + at, static_cast<std::int64_t>(piece));
    at += piece;
    ASSERT_GE(buffer.capacity(), buffer.length());
  }
  buffer.putByte(0x5A);
  ASSERT_EQ(buffer.length(), static_cast<std::int64_t>(pattern.size()) + 1);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), buffer.data()));
  EXPECT_EQ(buffer.data()[pattern.size()], 0x5A);
}

// A tag's header is written once its body is: short up to 62 bytes, long from 63, also for
// a tag inside another's body and after bit fields.
TEST(ByteBuffer, TagsFramedAfterTheirBodies) {
  for (const std::int64_t bodyLength : {0, 1, 62, 63, 64, 70000}) {
    SCOPED_TRACE(bodyLength);
    ByteBuffer framed;
    // A byte in front keeps the tag from starting at offset 0, so a header written at the wrong
    // place shows.
    framed.putByte(0xEE);
    const ByteBuffer::Tag tag = framed.startTag(12);
    for (std::int64_t i = 0; i < bodyLength; ++i) framed.putByte(static_cast<std::uint32_t>(i));
    framed.finishTag(tag);
    ByteBuffer expected;
    expected.putByte(0xEE);
    expected.putTagHeader(12, bodyLength);
    for (std::int64_t i = 0; i < bodyLength; ++i) expected.putByte(static_cast<std::uint32_t>(i));
    EXPECT_EQ(bytesOf(framed), bytesOf(expected));
  }
  ByteBuffer outer;
  const ByteBuffer::Tag sprite = outer.startTag(39);
  // These three bits become A0, because the inner tag starts on a whole byte. The outer body is
  // then A0, 81 06, 11 and C0, five bytes, and 39 << 6 | 5 is 0x9C5, stored as C5 09.
  outer.putBits(3, 0b101);
  const ByteBuffer::Tag inner = outer.startTag(26);
  outer.putByte(0x11);
  outer.finishTag(inner);
  outer.putBits(2, 0b11);
  outer.finishTag(sprite);
  EXPECT_EQ(bytesOf(outer), (std::vector<std::uint8_t>{0xC5, 0x09, 0xA0, 0x81, 0x06, 0x11, 0xC0}));
}

TEST(ByteBuffer, PatchesOverwriteInPlace) {
  ByteBuffer buffer;
  buffer.putU32(0);
  buffer.putU16(0);
  buffer.patchU32(0, 0x44332211);
  buffer.patchU16(4, 0xBBAA);
  EXPECT_EQ(bytesOf(buffer), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB}));
  // The explicit length keeps the zero inside the view. A string ends at its first zero byte, so
  // one in the middle is refused.
  EXPECT_THROW(buffer.putString(std::string_view("a\0b", 3)), std::logic_error);
}

TEST(ByteBuffer, BitsFillFromTheTopAndFlushPadsWithZeros) {
  ByteBuffer buffer;
  // Nine bits, 00001 then 0000, fill 00001000 and one bit of the next byte, which the flush pads
  // to 00.
  buffer.putBits(5, 0b00001);
  buffer.putBits(4, 0b0000);
  buffer.flushBits();
  EXPECT_EQ(bytesOf(buffer), (std::vector<std::uint8_t>{0x08, 0x00}));
}

TEST(ByteBuffer, SetLengthOverwritesAndReturns) {
  ByteBuffer buffer;
  buffer.putU32(0);
  buffer.putU32(0xDDCCBBAA);
  // Going back does not clear what lay behind: the two bytes land at offsets 1 and 2, and setting
  // the length to 8 again brings back the old bytes from offset 3 on.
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
  // "abc" and its zero make four bytes; the three open bits must go out as a fifth.
  buffer.putBits(3, 0b101);
  EXPECT_TRUE(buffer.writeTo(stream));
  EXPECT_EQ(std::ftell(stream), 5);
  std::fclose(stream);
}

}  // namespace
}  // namespace zorbe
