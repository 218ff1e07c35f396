// decodeSpectralValues with fewer than 576 lines wanted, against a decode of every line, and
// in each vector form, on every granule-channel of the conformance streams, whole and with
// bits flipped.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layer3/frame_analysis.h"
#include "layer3/vector_path.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/stream_frames.h"

namespace zorbe::layer3 {
namespace {

struct Tally {
  int granuleChannels = 0;
  int refused = 0;
  int cutShort = 0;  // granule-channels with non-zero lines at or above the lines wanted
};

// The lines of one granule-channel with the AVX forms off, from copies of its inputs; they
// must equal those of the default forms bit for bit.
void expectTheSameWithoutAvx(BitReader reader, const FrameFormat& format, int channel, GranuleInfo gi,
                             ScaleFactors scaleFactors, int linesWanted, const SpectralLines& expected,
                             const std::string& where) {
  if (!avxAvailable()) return;
  auto lines = std::make_unique<SpectralLines>();
  useAvx(false);
  decodeChannelGranule(reader, format, channel, gi, scaleFactors, *lines, false, linesWanted);
  useAvx(true);
  for (int i = 0; i < kGranuleLines; ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>((*lines)[i]), std::bit_cast<std::uint32_t>(expected[i]))
        << where << " line " << i << " without AVX";
}

// One granule-channel decoded both ways from the same reader, scale factors and side
// information; the stream goes on from the full decode.
void compareDecodes(BitReader& reader, const FrameFormat& format, int channel, GranuleInfo& gi,
                    ScaleFactors& scaleFactors, int linesWanted, Tally& tally, const std::string& where) {
  BitReader cutReader = reader;
  GranuleInfo cutInfo = gi;
  ScaleFactors cutFactors = scaleFactors;
  auto full = std::make_unique<SpectralLines>();
  auto cut = std::make_unique<SpectralLines>();
  cut->fill(-1.0f);
  const bool cutOk = decodeChannelGranule(cutReader, format, channel, cutInfo, cutFactors, *cut, false, linesWanted);
  expectTheSameWithoutAvx(reader, format, channel, gi, scaleFactors, linesWanted, *cut, where);
  const bool fullOk = decodeChannelGranule(reader, format, channel, gi, scaleFactors, *full);
  ++tally.granuleChannels;
  tally.refused += !fullOk;
  ASSERT_EQ(cutOk, fullOk) << where;
  ASSERT_EQ(cutReader.bitPosition(), reader.bitPosition()) << where;
  bool beyond = false;
  for (int i = 0; i < kGranuleLines; ++i) {
    const auto a = std::bit_cast<std::uint32_t>((*full)[i]);
    const auto b = std::bit_cast<std::uint32_t>((*cut)[i]);
    if (i < linesWanted) ASSERT_EQ(b, a) << where << " line " << i;
    else ASSERT_TRUE(b == a || b == 0) << where << " line " << i;
    beyond = beyond || (i >= linesWanted && a != 0);
  }
  tally.cutShort += beyond;
  // Fewer active subbands may be counted, but only where every wanted line is zero.
  ASSERT_LE(cutInfo.activeSubbands, gi.activeSubbands) << where;
  for (int i = kLinesPerSubband * cutInfo.activeSubbands; i < linesWanted; ++i)
    ASSERT_EQ((*full)[i], 0.0f) << where << " line " << i << " above the active subbands";
}

TEST(LinesWanted, CutDecodesAgreeWithFullOnesBelowTheCutAndRefuseTheSameGranules) {
  ZORBE_REQUIRE_SHARED();
  constexpr int kCuts[] = {332, 0, 37, 188, 576, 332, 420};
  Tally tally;
  for (const auto& entry : std::filesystem::directory_iterator(test::sharedDir() / "vectors")) {
    if (entry.path().extension() != ".bit") continue;
    const auto frames = test::scanStreamFrames(test::readFile(entry.path()));
    std::mt19937 random(23);
    for (int trial = 0; trial < 2; ++trial) {
      auto reservoir = std::make_unique<MainDataReservoir>();
      SideInfo sideInfo;
      std::array<ScaleFactors, 2> scaleFactors{};
      for (std::size_t f = 0; f < frames.size(); ++f) {
        std::vector<std::uint8_t> body = frames[f].body;
        if (trial == 1)
          for (auto& byte : body)
            if (random() % 40 == 0) byte ^= static_cast<std::uint8_t>(1u << (random() % 8));
        const FrameFormat format = *frameFormatOf(frames[f].header);
        if (!reservoir->storeFrame(body.data(), static_cast<int>(body.size()), format.channels, format.lsf,
                                   format.crcPresent) ||
            !readSideInfo(reservoir->reader(), format, sideInfo))
          continue;
        reservoir->locateMainData(sideInfo.main_data_begin);
        for (int g = 0; g < format.granules; ++g)
          for (int c = 0; c < format.channels; ++c) {
            const std::string where = entry.path().filename().string() + " trial " + std::to_string(trial) +
                                      " frame " + std::to_string(f) + " granule " + std::to_string(g) +
                                      " channel " + std::to_string(c);
            const int cut = kCuts[(f + g + c) % std::size(kCuts)];
            compareDecodes(reservoir->reader(), format, c, sideInfo.granule[c][g], scaleFactors[c], cut, tally,
                           where);
            if (HasFatalFailure()) return;
          }
      }
    }
  }
  EXPECT_GT(tally.granuleChannels, 5000);
  EXPECT_GT(tally.cutShort, 1000);
  EXPECT_GT(tally.refused, 50);
}

}  // namespace
}  // namespace zorbe::layer3
