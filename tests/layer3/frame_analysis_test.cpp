#include "layer3/frame_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "support/bit_writer.h"
#include "support/fixtures.h"
#include "support/mp3_frames.h"
#include "support/process.h"

namespace zorbe::layer3 {
namespace {

constexpr std::uint32_t kMonoHeader = 0xFFFB90C0u;    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, mono
constexpr std::uint32_t kMpeg2Header = 0xFFF390C0u;   // the same at 22.05 kHz
constexpr std::uint32_t kStereoHeader = 0xFFFB9000u;  // stereo

// A mono MPEG-1 body whose two granules are empty, with granule 0 replaced by `bits`.
std::vector<std::uint8_t> monoBody(const std::function<void(zorbe::test::BitWriter&)>& granule0, int length = 413) {
  zorbe::test::BitWriter w;
  w.put(0, 9).put(0, 5).put(0, 4);  // main_data_begin, private_bits, scfsi
  granule0(w);
  w.put(0, 59);  // granule 1: all fields zero
  std::vector<std::uint8_t> body = w.bytes();
  body.resize(length, 0);
  return body;
}

void emptyGranule(zorbe::test::BitWriter& w) { w.put(0, 59); }

TEST(AnalyzeFrame, RefusesWhatItCannotAnalyse) {
  struct Case {
    const char* name;
    std::uint32_t header;
    std::vector<std::uint8_t> body;
    int length;  // passed as bodyLength
    bool analysed;
  };
  std::vector<Case> cases;
  cases.push_back({"empty granules", kMonoHeader, monoBody(emptyGranule), 413, true});
  cases.push_back({"body longer than the frame area", kMonoHeader, monoBody(emptyGranule, 1793), 1793, false});
  cases.push_back({"negative length", kMonoHeader, monoBody(emptyGranule), -1, false});
  cases.push_back({"reserved version", 0xFFEB90C0u, monoBody(emptyGranule), 413, false});
  cases.push_back({"window switching with block_type 0",
                   kMonoHeader,
                   monoBody([](zorbe::test::BitWriter& w) {
                     w.put(0, 12 + 9 + 8 + 4).put(1, 1).put(0, 2).put(0, 1 + 10 + 9).put(0, 3);
                   }),
                   413, false});
  // part2_3_length 3 with two pairs of table 1 over zero bits: each reads as (1, 1) with
  // two signs, five bits a pair.
  cases.push_back({"Huffman data over budget",
                   kMonoHeader,
                   monoBody([](zorbe::test::BitWriter& w) {
                     w.put(3, 12).put(2, 9).put(210, 8).put(0, 4).put(0, 1).put(1, 5).put(0, 10).put(0, 7).put(0, 3);
                   }),
                   413, false});
  for (const Case& c : cases) {
    auto analyzer = std::make_unique<FrameAnalyzer>();
    const SpectrumLevels* levels = analyzer->analyzeFrame(c.header, c.body.data(), c.length);
    EXPECT_EQ(levels != nullptr, c.analysed) << c.name;
  }
}

// The bytes of every analysable frame of a file, each in a buffer of its own size so that
// the sanitizer sees any read past a body.
struct Frames {
  std::vector<std::uint32_t> headers;
  std::vector<std::vector<std::uint8_t>> bodies;
};
Frames framesOf(const std::string& file) {
  Frames frames;
  for (const zorbe::test::Mp3Frame& f : zorbe::test::splitMp3Frames(file)) {
    if (!f.header.analysable()) continue;
    frames.headers.push_back(f.header.word);
    frames.bodies.emplace_back(f.body(file), f.body(file) + f.bodyLength());
  }
  return frames;
}

enum class Damage { FlipBits, Truncate, Garbage, ReservoirBeforeData };

struct DamageCase {
  const char* name;
  Damage damage;
};

// Damaged streams decode or fail quietly; whatever they claim, no read or write leaves a
// buffer (the sanitizer build checks that).
void runDamaged(const std::string& source, const Frames& clean, const DamageCase& c, unsigned seed) {
  std::mt19937 random(seed);
  auto analyzer = std::make_unique<FrameAnalyzer>();
  int analysed = 0;
  for (std::size_t i = 0; i < clean.bodies.size(); ++i) {
    std::uint32_t header = clean.headers[i];
    std::vector<std::uint8_t> body = clean.bodies[i];
    switch (c.damage) {
      case Damage::FlipBits:
        for (int flips = 0; flips < 8; ++flips) body[random() % body.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        if (random() % 8 == 0) header ^= 1u << (random() % 21);  // also the fields below the sync
        break;
      case Damage::Truncate:
        body.resize(random() % (body.size() + 1));
        break;
      case Damage::Garbage:
        for (auto& byte : body) byte = static_cast<std::uint8_t>(random());
        body.resize(random() % 1793);
        for (auto& byte : body) byte = static_cast<std::uint8_t>(random() | 0x80);  // many ones: long claims
        break;
      case Damage::ReservoirBeforeData:
        if (!body.empty()) body[0] = 0xFF;  // main_data_begin 510 or more
        if (body.size() > 1) body[1] |= 0x80;
        break;
    }
    if (analyzer->analyzeFrame(header, body.data(), static_cast<int>(body.size())) != nullptr) ++analysed;
  }
  std::cout << "  " << source << ", " << c.name << ": " << analysed << " of " << clean.bodies.size()
            << " frames analysed\n";
}

TEST(AnalyzeFrame, DamagedStreamsFailQuietly) {
  std::vector<std::pair<std::string, std::string>> sources;
  if (std::filesystem::path shared = zorbe::test::optionalSharedDir(); !shared.empty()) {
    for (const char* name : {"l3-he_mode.bit", "l3-si_block.bit", "l3-test46.bit", "M2L3_bitrate_22_all.bit"})
      sources.emplace_back(name, zorbe::test::readFile(shared / "vectors" / name));
  }
  if (zorbe::test::haveTool("lame") && zorbe::test::haveTool("sox")) {
    std::filesystem::path path =
        zorbe::test::makeMp3("stages-11k-ms-bursts.mp3", "2 pinknoise synth square amod 3", 11025, 2, "-m f -b 32");
    if (!path.empty()) sources.emplace_back(path.filename().string(), zorbe::test::readFile(path));
  }
  if (sources.empty()) GTEST_SKIP() << "neither shared vectors nor lame and sox";
  const DamageCase cases[] = {{"random bit flips", Damage::FlipBits},
                              {"truncated bodies", Damage::Truncate},
                              {"random bodies", Damage::Garbage},
                              {"main_data_begin before any data", Damage::ReservoirBeforeData}};
  unsigned seed = 1;
  for (const auto& [name, file] : sources) {
    const Frames clean = framesOf(file);
    ASSERT_FALSE(clean.bodies.empty()) << name;
    for (const DamageCase& c : cases) runDamaged(name, clean, c, seed++);
  }
}

// Extreme side information in every format: all fields at their largest values.
TEST(AnalyzeFrame, AllOnesAndAllZeroBodiesInEveryFormat) {
  const std::uint32_t headers[] = {kMonoHeader, kStereoHeader, kMpeg2Header, 0xFFF39000u, 0xFFE390C0u, 0xFFE39040u,
                                   0xFFFA9070u /* CRC, joint M/S + intensity */};
  for (std::uint32_t header : headers) {
    auto analyzer = std::make_unique<FrameAnalyzer>();
    for (std::uint8_t fill : {0xFF, 0x00, 0xFF, 0xAA, 0x55}) {
      for (int length : {0, 1, 8, 40, 1792}) {
        std::vector<std::uint8_t> body(length, fill);
        analyzer->analyzeFrame(header, body.data(), length);
      }
    }
  }
}

}  // namespace
}  // namespace zorbe::layer3
