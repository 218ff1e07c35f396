// Files whose first frame no directly following header confirms must still convert.
#include <gtest/gtest.h>

#include <string>

#include "convert/conversion.h"
#include "convert/memory_conversion.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace zorbe::test {
namespace {

// Two 128 kbit/s 44.1 kHz frames of 417 bytes each (padding off), as lame writes them.
std::string firstTwoFrames() {
  auto path = makeMp3("regression-cbr128.mp3", "0.5 sine 440", 44100, 2, "-b 128 -m s --nores");
  if (path.empty()) return {};
  std::string bytes = readFile(path);
  std::size_t first = bytes.find("\xFF\xFB");
  // substr stops at the end of the data, so output with less than two frames after the sync comes
  // back short and fails the 834-byte assertion in the test.
  return first == std::string::npos ? std::string() : bytes.substr(first, 2 * 417);
}

TEST(FirstHeaderRegression, FramesWithJunkAfterEachOrCutInsideTheNextHeaderConvert) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  std::string frames = firstTwoFrames();
  ASSERT_EQ(frames.size(), 834u);
  std::string a = frames.substr(0, 417), b = frames.substr(417);
  // A sync exactly at offset 417 shows that the first frame has no padding byte, so a holds one
  // whole frame and b starts on the next.
  ASSERT_EQ(b.compare(0, 2, "\xFF\xFB"), 0);
  struct Case {
    const char* name;
    std::string file;
  };
  // In the first file FF FB F0 44 has a sync but bitrate index 15, so no usable header follows the
  // frame, and the closing FF FB is two bytes short of one. The second file has 417 + 3 = 420
  // bytes and ends one byte before its next header is complete.
  const Case cases[] = {
      {"junk after every frame", a + std::string("\xFF\xFB\xF0\x44", 4) + b + std::string("\xFF\xFB", 2)},
      {"one frame, then a cut header", a + b.substr(0, 3)},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "in.mp3", c.file);
    ConversionSettings settings;
    settings.mp3Path = (dir / "in.mp3").string();
    settings.spectrum = 1;
    RunState run;
    const test::MemoryConversion converted = test::convertInMemory(settings, run);
    const ConversionResult& result = converted.result;
    ASSERT_EQ(result.status, ConversionStatus::Ok);
    const std::string& movie = converted.movie;
    EXPECT_NE(movie.find(a), std::string::npos) << "the first frame is streamed";
  }
}

}  // namespace
}  // namespace zorbe::test
