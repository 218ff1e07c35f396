// The two heaviest stages of the analysis on their own, fed with granules captured from
// the benchmark inputs: Huffman decoding with requantisation (all 576 lines, and the 332
// the metered bands and their top butterflies read), and antialias with the hybrid filter
// bank (all 32 subbands, and the 18 the meter can move).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench_inputs.h"
#include "granule_capture.h"
#include "layer3/hybrid_synthesis.h"

namespace {

using zorbe::bench::CapturedGranules;

// The first 2,000 frames of each input: enough variety, little memory.
const CapturedGranules* captured(const std::string& name, benchmark::State& state) {
  static std::map<std::string, CapturedGranules> cache;
  // Comes before try_emplace so that a missing file leaves no empty entry in the cache, which a
  // later call would take for a finished capture.
  const zorbe::bench::Mp3Input* input = zorbe::bench::loadInput(name, state);
  if (input == nullptr) return nullptr;
  auto [it, fresh] = cache.try_emplace(name);
  if (fresh) it->second = zorbe::bench::captureGranules(*input, 2000);
  // The address stays valid as more names are added, because std::map does not move its elements.
  return &it->second;
}

void BM_HuffmanDecoding(benchmark::State& state, const char* name, int linesWanted) {
  const CapturedGranules* granules = captured(name, state);
  // The loop reads entry 0 before it compares next with the size, so an empty list must be turned
  // away here.
  if (granules == nullptr || granules->huffman.empty()) return;
  zorbe::layer3::SpectralLines lines{};
  std::size_t next = 0;
  for (auto _ : state) {
    const zorbe::bench::HuffmanInput& in = granules->huffman[next];
    zorbe::layer3::BitReader reader;
    // Splits the bit position into a starting byte and the bits left over: position 1234 starts at
    // byte 154 and skips 2 bits. This setup is part of the timed work.
    reader.reset(in.bytes.data(), static_cast<int>(in.bytes.size()), static_cast<int>(in.bitPosition >> 3));
    reader.skipBits(static_cast<int>(in.bitPosition & 7));
    // A fresh copy per iteration, so that nothing written to it during decoding can reach the
    // captured granule, which comes round again after the wrap.
    zorbe::layer3::GranuleInfo gi = in.granuleInfo;
    benchmark::DoNotOptimize(
        zorbe::layer3::decodeSpectralValues(reader, lines, in.scaleFactors, gi, in.sampleRateIndex, in.part2Bits,
                                            false, linesWanted));
    benchmark::DoNotOptimize(lines.data());
    if (++next == granules->huffman.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items: channel granules");
}

void BM_HybridStage(benchmark::State& state, const char* name, int subbands) {
  const CapturedGranules* granules = captured(name, state);
  if (granules == nullptr || granules->hybrid.empty()) return;
  // Lives outside the loop because the hybrid filter overlaps the second half of one granule's
  // output with the next, so successive granules are linked as in a stream. After the wrap, the
  // first granule meets the overlap left by the last.
  zorbe::layer3::OverlapStore store;
  zorbe::layer3::HybridOutput output{};
  zorbe::layer3::SpectralLines lines{};
  std::size_t next = 0;
  for (auto _ : state) {
    const zorbe::bench::HybridInput& in = granules->hybrid[next];
    lines = in.lines;  // both stages work in place
    // Antialiasing has to run first: its butterflies mix lines across subband borders, and the
    // synthesis then transforms those same lines in place. The copy above is timed along with
    // both.
    zorbe::layer3::applyAntialias(lines.data(), in.granuleInfo, subbands);
    zorbe::layer3::hybridSynthesis(lines.data(), output, 0, in.granuleInfo, store, subbands);
    benchmark::DoNotOptimize(output.data());
    if (++next == granules->hybrid.size()) next = 0;
  }
  // One item here is a granule after the downmix, whereas the Huffman benchmark counts every
  // channel separately, so the two item rates differ in meaning for stereo files.
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items: granules");
}

constexpr int kAllLines = zorbe::layer3::kGranuleLines;
// 18 lines times 18 bands is 324; the 8 more are the lines above the top band's upper border that
// its antialias butterflies draw on, 332 in all.
constexpr int kMeteredLines = zorbe::layer3::kLinesPerSubband * zorbe::layer3::kMeteredBands + 8;
// Each pair of all and metered runs uses the same cached granules, so its times differ by the line
// limit alone.
BENCHMARK_CAPTURE(BM_HuffmanDecoding, mpeg1_stereo_128_all, "long-44k-128-js.mp3", kAllLines);
BENCHMARK_CAPTURE(BM_HuffmanDecoding, mpeg1_stereo_128_metered, "long-44k-128-js.mp3", kMeteredLines);
BENCHMARK_CAPTURE(BM_HuffmanDecoding, mpeg2_mono_64_all, "long-22k-64-mono.mp3", kAllLines);
BENCHMARK_CAPTURE(BM_HuffmanDecoding, mpeg2_mono_64_metered, "long-22k-64-mono.mp3", kMeteredLines);
BENCHMARK_CAPTURE(BM_HuffmanDecoding, mpeg25_stereo_32_all, "long-11k-32-js.mp3", kAllLines);
BENCHMARK_CAPTURE(BM_HuffmanDecoding, mpeg25_stereo_32_metered, "long-11k-32-js.mp3", kMeteredLines);
BENCHMARK_CAPTURE(BM_HybridStage, mpeg1_stereo_128_all, "long-44k-128-js.mp3", 32);
BENCHMARK_CAPTURE(BM_HybridStage, mpeg1_stereo_128_metered, "long-44k-128-js.mp3", 18);
BENCHMARK_CAPTURE(BM_HybridStage, mpeg2_mono_64_metered, "long-22k-64-mono.mp3", 18);

}  // namespace
