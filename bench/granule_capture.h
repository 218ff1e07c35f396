// Granules captured from a real stream, so that one stage can be timed on its own with
// the inputs it sees in a conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_inputs.h"
#include "layer3/huffman_decoding.h"
#include "layer3/scale_factors.h"
#include "layer3/side_info.h"

namespace zorbe::bench {

// One channel of one granule as the Huffman decoder receives it: the main-data bytes, the
// bit where its Huffman data starts, its side information and scale factors.
struct HuffmanInput {
  std::vector<std::uint8_t> bytes;
  long bitPosition = 0;
  layer3::GranuleInfo granuleInfo;
  layer3::ScaleFactors scaleFactors{};
  int sampleRateIndex = 0;
  int part2Bits = 0;
};

// Channel 0 of one granule as the antialias and hybrid stage receives it (stereo already
// mixed down).
struct HybridInput {
  layer3::SpectralLines lines{};
  layer3::GranuleInfo granuleInfo;
};

struct CapturedGranules {
  std::vector<HuffmanInput> huffman;
  std::vector<HybridInput> hybrid;
};

// Runs the analysis stages over the first `maxFrames` frames of `input` and keeps what
// each later stage receives.
CapturedGranules captureGranules(const Mp3Input& input, std::size_t maxFrames);

}  // namespace zorbe::bench
