// The analysis allocates nothing per frame: its working storage is reused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "layer3/decoder_tables.h"
#include "layer3/frame_analysis.h"
#include "support/fixtures.h"
#include "support/mp3_frames.h"
#include "support/process.h"

// The sanitizers bring their own allocator; counting is done in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
#define ZORBE_COUNT_ALLOCATIONS 0
#else
#define ZORBE_COUNT_ALLOCATIONS 1
// GCC pairs the replaced operators wrongly once they are inlined into callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// The flag stays off outside the measured stretches, so what gtest and the file loading allocate
// is left out of the total. Neither variable is atomic, so the counted code has to run on one
// thread.
bool countingAllocations = false;
long allocationsCounted = 0;
}  // namespace

// These operators replace the global ones for the whole test program. The default array form of
// new calls this one, so arrays are counted too. malloc(0) may return null, which would look like
// a failure, hence the one byte for size 0.
void* operator new(std::size_t size) {
  if (countingAllocations) ++allocationsCounted;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace zorbe::layer3 {
namespace {

TEST(Allocation, AnalysingFramesAllocatesNothing) {
  if (!ZORBE_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under the sanitizers";
  std::vector<std::string> files;
  if (std::filesystem::path shared = test::optionalSharedDir(); !shared.empty()) {
    for (const char* name : {"l3-he_mode.bit", "l3-si_block.bit", "l3-test46.bit"})
      files.push_back(test::readFile(shared / "vectors" / name));
  }
  if (test::haveTool("lame") && test::haveTool("sox")) {
    std::filesystem::path path =
        test::makeMp3("stages-11k-ms-bursts.mp3", "2 pinknoise synth square amod 3", 11025, 2, "-m f -b 32");
    if (!path.empty()) files.push_back(test::readFile(path));
  }
  if (files.empty()) GTEST_SKIP() << "neither shared vectors nor lame and sox";

#if ZORBE_COUNT_ALLOCATIONS
  countingAllocations = true;
  auto probe = std::make_unique<long>(1);
  countingAllocations = false;
  ASSERT_EQ(allocationsCounted, 1) << "the replaced operator new is not in use";
#endif
  auto analyzer = std::make_unique<FrameAnalyzer>();
  for (const std::string& file : files) {
    const std::vector<test::Mp3Frame> frames = test::splitMp3Frames(file);
    int analysed = 0;
#if ZORBE_COUNT_ALLOCATIONS
    allocationsCounted = 0;
    countingAllocations = true;
#endif
    for (const test::Mp3Frame& frame : frames)
      if (frame.header.analysable())
        analysed += analyzer->analyzeFrame(frame.header.word, frame.body(file), frame.bodyLength()) != nullptr;
#if ZORBE_COUNT_ALLOCATIONS
    countingAllocations = false;
    EXPECT_EQ(allocationsCounted, 0);
#endif
    EXPECT_GT(analysed, 0);
  }
}

}  // namespace
}  // namespace zorbe::layer3
