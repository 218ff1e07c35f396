// The analysis decodes and synthesises only the lines and subbands the meter can move; an
// observer makes it decode and synthesise all of them. The levels must not tell the two apart,
// nor may the frames they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "layer3/decoder_tables.h"
#include "layer3/frame_analysis.h"
#include "support/fixtures.h"
#include "support/mp3_frames.h"
#include "support/process.h"
#include "support/stream_frames.h"

namespace zorbe::layer3 {
namespace {

class Ignore : public GranuleObserver {
 public:
  void granuleSynthesised(const HybridOutput&) override {}
};

struct Stream {
  const char* name;
  const char* signal;
  int rate;
  int channels;
  const char* options;
};

void PrintTo(const Stream& s, std::ostream* out) { *out << s.name; }

class MeteredSubbands : public ::testing::TestWithParam<Stream> {};

TEST_P(MeteredSubbands, LevelsEqualThoseOfTheFullFilterBank) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  const Stream& s = GetParam();
  const auto file = test::makeMp3(std::string("metered-") + s.name + ".mp3", s.signal, s.rate, s.channels, s.options);
  ASSERT_FALSE(file.empty());
  const std::string bytes = test::readFile(file);
  const auto frames = test::splitMp3Frames(bytes);
  ASSERT_GT(frames.size(), 20u);
  FrameAnalyzer metered;
  FrameAnalyzer full;
  Ignore observer;
  full.setGranuleObserver(&observer);
  int analysed = 0;
  for (const test::Mp3Frame& frame : frames) {
    if (!frame.header.analysable()) continue;
    const SpectrumLevels* a = metered.analyzeFrame(frame.header.word, frame.body(bytes), frame.bodyLength());
    const SpectrumLevels* b = full.analyzeFrame(frame.header.word, frame.body(bytes), frame.bodyLength());
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) continue;
    ++analysed;
    for (int k = 0; k < kSubbands; ++k) ASSERT_EQ(a->band[k], b->band[k]) << "band " << k << ", frame " << analysed;
  }
  EXPECT_GT(analysed, 20);
}

// Every conformance stream, as it is and with bits flipped, lengths cut and main data
// pointed far back: intensity stereo, mixed blocks and the lower rates, and granules whose
// Huffman data runs over budget beyond the metered lines, which must still be refused.
TEST(MeteredSubbands, ConformanceStreamsWholeAndDamagedGiveTheLevelsAndRefusalsOfAFullDecode) {
  ZORBE_REQUIRE_SHARED();
  int refused = 0;
  int streams = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::sharedDir() / "vectors")) {
    if (entry.path().extension() != ".bit") continue;
    const auto frames = test::scanStreamFrames(test::readFile(entry.path()));
    if (frames.empty()) continue;
    ++streams;
    std::mt19937 random(11);
    for (int trial = 0; trial < 3; ++trial) {
      FrameAnalyzer metered;
      FrameAnalyzer full;
      Ignore observer;
      full.setGranuleObserver(&observer);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<std::uint8_t> body = frames[i].body;
        int length = static_cast<int>(body.size());
        if (trial > 0) {
          for (auto& byte : body)
            if (random() % 48 == 0) byte ^= static_cast<std::uint8_t>(1u << (random() % 8));
          if (random() % 16 == 0) body[0] = 0xFF;
          if (random() % 20 == 0) length = static_cast<int>(random() % (body.size() + 1));
        }
        const SpectrumLevels* a = metered.analyzeFrame(frames[i].header, body.data(), length);
        const SpectrumLevels* b = full.analyzeFrame(frames[i].header, body.data(), length);
        ASSERT_EQ(a == nullptr, b == nullptr) << entry.path().filename() << " trial " << trial << " frame " << i;
        refused += a == nullptr;
        ASSERT_EQ(metered.levels().band, full.levels().band)
            << entry.path().filename() << " trial " << trial << " frame " << i;
      }
    }
  }
  EXPECT_GE(streams, 10);
  EXPECT_GT(refused, 100);
}

// Wide-band noise and clicks keep the upper subbands busy and switch to short blocks.
INSTANTIATE_TEST_SUITE_P(
    Streams, MeteredSubbands,
    ::testing::Values(Stream{"44k-joint", "1 whitenoise : synth 0.5 pluck 440 pluck 660 : synth 0.2 whitenoise",
                             44100, 2, "-m j -b 192"},
                      Stream{"22k-mono", "1 whitenoise : synth 0.5 pluck 440", 22050, 1, "-m m -b 64"},
                      Stream{"11k-joint", "1 whitenoise whitenoise : synth 0.5 pluck 440 pluck 550", 11025, 2,
                             "-m j -b 32"}),
    [](const ::testing::TestParamInfo<Stream>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
}  // namespace zorbe::layer3
