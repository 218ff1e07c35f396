/*
 * Checks StreamWindow against a temporary file with known contents. patternStream fills the file
 * and leaves the same bytes in a string; the window reads the file through a FileByteSource, and
 * what reach hands out is compared with that range of the string. Positions mostly move forward,
 * because bytes behind the window are dropped unless a pin holds them.
 */
#include "convert/stream_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zorbe {
namespace {

// A stream of `size` bytes whose value tells their position.
std::FILE* patternStream(std::int64_t size, std::string& bytes) {
  bytes.clear();
  // 131 and 251 share no factor, so the pattern repeats after 251 bytes and no sooner. Data
  // misplaced by one window of 16 or 64 bytes therefore compares unequal.
  for (std::int64_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 131 % 251);
  std::FILE* stream = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // Going from writing to reading on one C stream needs a flush or a repositioning in between.
  std::rewind(stream);
  return stream;
}

TEST(StreamWindow, ForwardReadsSeeTheStreamAcrossRefillsPinsAndSkips) {
  struct Step {
    std::int64_t position, wanted;
    std::int64_t pinAt;  // -1: leave the pin as it is, -2: unpin
  };
  // Capacity 16: every few steps refills, drops, keeps a pinned run or skips ahead.
  const Step steps[] = {{0, 4, -1},   {1, 4, -1},   {10, 6, -1},  {13, 16, -1}, {20, 4, 20},  {24, 8, -1},
                        {30, 4, -1},  {32, 3, -2},  {40, 1, -1},  {41, 16, -1}, {200, 4, -1}, {199, 2, -1},
                        {990, 16, -1}, {1000, 4, -1}, {1023, 4, -1}, {1024, 4, -1}, {5000, 4, -1}};
  std::string bytes;
  std::FILE* stream = patternStream(1024, bytes);
  FileByteSource source(stream);
  StreamWindow window(source, 16);
  ASSERT_TRUE(window.ready());
  for (const Step& step : steps) {
    if (step.pinAt >= 0) window.pin(step.pinAt);
    if (step.pinAt == -2) window.unpin();
    const std::uint8_t* data = nullptr;
    const std::int64_t available = window.reach(step.position, step.wanted, data);
    // At 1023 one byte is left, at 1024 and 5000 none. reach may return more than was wanted, so
    // this is also the upper bound.
    const std::int64_t inStream = std::max<std::int64_t>(0, 1024 - step.position);
    SCOPED_TRACE("position " + std::to_string(step.position));
    // The step before reached 200, so 199 already lies behind the window although the stream has
    // it; the general lower bound would demand 2 bytes here.
    if (step.position == 199) {
      EXPECT_EQ(available, 0) << "a dropped byte is never handed out";
      continue;
    }
    EXPECT_GE(available, std::min(step.wanted, inStream));
    EXPECT_LE(available, inStream);
    if (available > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), available), bytes.substr(step.position, available));
    }
  }
  std::fclose(stream);
}

TEST(StreamWindow, PinnedBytesSurviveScanningAhead) {
  std::string bytes;
  std::FILE* stream = patternStream(300, bytes);
  FileByteSource source(stream);
  StreamWindow window(source, 64);
  window.pin(100);
  const std::uint8_t* data = nullptr;
  for (std::int64_t p = 100; p < 150; p += 7) window.reach(p, 4, data);
  // The scan's last read ends at 153, inside the 64 bytes that start at the pin, so the window
  // still begins at 100 and reports all 64 although 40 were wanted.
  ASSERT_EQ(window.reach(100, 40, data), 64);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 40), bytes.substr(100, 40));
  std::fclose(stream);
}

}  // namespace
}  // namespace zorbe

namespace zorbe {
namespace {

// A window of the default size over a file of several windows hands out the same bytes,
// keeps pinned runs and drops what lies behind.
TEST(StreamWindow, DefaultWindowOverALargeFileSeesTheStream) {
  std::string bytes;
  const std::int64_t size = 5 * StreamWindow::kDefaultCapacity + 12345;
  std::FILE* stream = patternStream(size, bytes);
  FileByteSource source(stream);
  StreamWindow window(source);
  ASSERT_TRUE(window.ready());
  const std::uint8_t* data = nullptr;
  for (std::int64_t p = 0; p < size; p += 4099) {
    // The pin moves on every 262,336 bytes, so a read ends at most 63 * 4099 + 2000 = 260,237
    // bytes past it.
    if (p % (4099 * 64) == 0) window.pin(p);
    const std::int64_t available = window.reach(p, 2000, data);
    ASSERT_GE(available, std::min<std::int64_t>(2000, size - p));
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(data), 2000 < available ? 2000 : available),
              bytes.substr(p, 2000));
  }
  const std::int64_t last = size - 10;
  ASSERT_EQ(window.reach(last, 10, data), 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 10), bytes.substr(last));
  EXPECT_EQ(window.reach(size, 1, data), 0);
  window.unpin();
  EXPECT_EQ(window.reach(0, 4, data), 0) << "bytes far behind are dropped";
  std::fclose(stream);
}

}  // namespace
}  // namespace zorbe
