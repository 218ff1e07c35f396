/*
 * Loads a benchmark file, cuts it into frames and turns frame counts into rates. loadInput opens
 * the file below inputDir and has cutFrames walk its bytes, with frameBodyLength judging each
 * candidate header. The result stays in a map local to loadInput, so benchmarks that name the same
 * file share one object for the life of the process.
 */
#include "bench_inputs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace zorbe::bench {

namespace {

// Kept apart from the program's own header parser on purpose: the benchmarks must be
// able to cut frames even while the stage that parses headers is being measured or changed.
int frameBodyLength(std::uint32_t header) {
  static constexpr int kBitrates[2][16] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  // Demands the eleven sync bits, Layer III and sampling index 00; with that index fixed, the
  // version bits alone give the sample rate below.
  if (header < 0xFFE00000u || ((header >> 17) & 3u) != 1u || ((header >> 10) & 3u) != 0u) return -1;
  const unsigned version = (header >> 19) & 3u;
  if (version == 1u) return -1;
  const int lsf = version == 3u ? 0 : 1;
  const int sampleRate = version == 3u ? 44100 : version == 2u ? 22050 : 11025;
  const int bitrate = kBitrates[lsf][(header >> 12) & 15u];
  // Both ends of the table are 0: index 0 (free format) gives no length to compute, and index 15
  // is invalid.
  if (bitrate == 0) return -1;
  // 128 kbit/s at 44100 Hz without padding: 18432000 / 44100 = 417, less the 4 header bytes = 413.
  // The shift halves the result for the lower rates, whose frames hold 576 samples instead of
  // 1152.
  return bitrate * 144000 / (sampleRate << lsf) + static_cast<int>((header >> 9) & 1u) - 4;
}

std::vector<Mp3Frame> cutFrames(const std::vector<std::uint8_t>& bytes) {
  std::vector<Mp3Frame> frames;
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::int64_t at = 0;
  while (at + 4 <= size) {
    const std::uint32_t header = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    const int bodyLength = frameBodyLength(header);
    // A rejected header moves the scan one byte on, so tags and junk between frames are passed
    // over; a frame cut short by the end of the file is not kept.
    if (bodyLength < 0 || at + 4 + bodyLength > size) {
      ++at;
      continue;
    }
    frames.push_back({header, at + 4, bodyLength});
    at += 4 + bodyLength;
  }
  return frames;
}

}  // namespace

std::filesystem::path inputDir() {
  if (const char* dir = std::getenv("ZORBE_BENCH_INPUTS"); dir != nullptr && *dir != '\0') return dir;
  return ZORBE_BENCH_INPUT_DIR;
}

const Mp3Input* loadInput(const std::string& name, benchmark::State& state) {
  static std::map<std::string, std::unique_ptr<Mp3Input>> loaded;
  auto& slot = loaded[name];
  if (!slot) {
    std::ifstream file(inputDir() / name, std::ios::binary);
    if (!file) {
      state.SkipWithError((name + " is missing: run bench/make-inputs.sh (or set ZORBE_BENCH_INPUTS)").c_str());
      // operator[] has already inserted an empty entry. Erasing it leaves slot dangling, hence the
      // immediate return.
      loaded.erase(name);
      return nullptr;
    }
    slot = std::make_unique<Mp3Input>();
    slot->bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    slot->frames = cutFrames(slot->bytes);
  }
  return slot.get();
}

void reportFrameRate(benchmark::State& state, std::int64_t frames, int samplesPerFrame, int sampleRate) {
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["x realtime"] = benchmark::Counter(
      static_cast<double>(frames) * samplesPerFrame / sampleRate, benchmark::Counter::kIsRate);
}

}  // namespace zorbe::bench
