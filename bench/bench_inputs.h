// Benchmark inputs: the lame-made files of make-inputs.sh, loaded and cut into frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace zorbe::bench {

// One MP3 frame of a loaded file: its 32-bit header and where its body lies.
struct Mp3Frame {
  std::uint32_t header = 0;
  std::int64_t bodyOffset = 0;
  int bodyLength = 0;
};

struct Mp3Input {
  std::vector<std::uint8_t> bytes;
  std::vector<Mp3Frame> frames;  // the supported Layer III frames, in file order
  const std::uint8_t* body(const Mp3Frame& frame) const { return bytes.data() + frame.bodyOffset; }
};

// Folder of the inputs: $ZORBE_BENCH_INPUTS, else the build's default.
std::filesystem::path inputDir();

// Loads inputDir()/name once per process (later calls return the same object). On a
// missing file it marks `state` as skipped with a hint and returns nullptr.
const Mp3Input* loadInput(const std::string& name, benchmark::State& state);

// Sets the counters every per-frame benchmark reports: frames per second and how many
// seconds of audio one second of work gets through.
void reportFrameRate(benchmark::State& state, std::int64_t frames, int samplesPerFrame, int sampleRate);

}  // namespace zorbe::bench
