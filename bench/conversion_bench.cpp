// Whole conversions in one process (no output file written): the header scan and
// frame copy without spectrum, and the same with the analysis of every frame.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_inputs.h"
#include "convert/conversion.h"

namespace {

// The loaded input serves to skip the benchmark when the file is missing and to give its size; the
// conversion itself gets the path, not these bytes.
void convertFile(benchmark::State& state, const std::string& name, int spectrum) {
  const zorbe::bench::Mp3Input* input = zorbe::bench::loadInput(name, state);
  if (input == nullptr) return;
  zorbe::ConversionSettings settings;
  settings.mp3Path = (zorbe::bench::inputDir() / name).string();
  settings.spectrum = spectrum;
  // One run state serves all iterations, while sink and output are made anew inside the loop, so
  // each conversion writes into its own empty sink.
  zorbe::RunState run;
  for (auto _ : state) {
    zorbe::MemorySink sink;
    zorbe::MovieOutput output;
    output.sink = &sink;
    zorbe::ConversionResult result = zorbe::convertMp3ToSwf(settings, run, output);
    if (result.status != zorbe::ConversionStatus::Ok) {
      state.SkipWithError("the conversion failed");
      // SkipWithError does not leave the loop by itself, so the break is needed.
      break;
    }
    benchmark::DoNotOptimize(sink.bytes().data());
  }
  // Throughput counts MP3 bytes taken in, not movie bytes produced.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input->bytes.size()));
}

void BM_ConvertWithoutSpectrum(benchmark::State& state, const char* name) { convertFile(state, name, 0); }
void BM_ConvertWithSpectrum(benchmark::State& state, const char* name) { convertFile(state, name, 1); }

BENCHMARK_CAPTURE(BM_ConvertWithoutSpectrum, hour_320, "hour-44k-320-js.mp3")->Unit(benchmark::kMillisecond);
// This file is also measured with spectrum below; the difference between the two times is the cost
// of the analysis.
BENCHMARK_CAPTURE(BM_ConvertWithoutSpectrum, long_44k_128, "long-44k-128-js.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertWithSpectrum, long_44k_128, "long-44k-128-js.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertWithSpectrum, long_22k_64_mono, "long-22k-64-mono.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertWithSpectrum, long_11k_32, "long-11k-32-js.mp3")->Unit(benchmark::kMillisecond);

}  // namespace
