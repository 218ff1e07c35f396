// analyzeFrame per frame, for each kind of stream: MPEG-1 joint stereo, MPEG-2 mono,
// MPEG-2.5 joint stereo. Frames are fed in file order, wrapping round at the end.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "bench_inputs.h"
#include "layer3/decoder_tables.h"
#include "layer3/frame_analysis.h"

namespace {

void BM_AnalyzeFrame(benchmark::State& state, const char* name, int samplesPerFrame, int sampleRate) {
  const zorbe::bench::Mp3Input* input = zorbe::bench::loadInput(name, state);
  if (input == nullptr) return;
  zorbe::layer3::FrameAnalyzer analyzer;
  std::size_t next = 0;
  for (auto _ : state) {
    const zorbe::bench::Mp3Frame& frame = input->frames[next];
    benchmark::DoNotOptimize(analyzer.analyzeFrame(frame.header, input->body(frame), frame.bodyLength));
    if (++next == input->frames.size()) next = 0;
  }
  zorbe::bench::reportFrameRate(state, state.iterations(), samplesPerFrame, sampleRate);
}

BENCHMARK_CAPTURE(BM_AnalyzeFrame, mpeg1_stereo_128, "long-44k-128-js.mp3", 1152, 44100);
BENCHMARK_CAPTURE(BM_AnalyzeFrame, mpeg2_mono_64, "long-22k-64-mono.mp3", 576, 22050);
BENCHMARK_CAPTURE(BM_AnalyzeFrame, mpeg25_stereo_32, "long-11k-32-js.mp3", 576, 11025);

}  // namespace
