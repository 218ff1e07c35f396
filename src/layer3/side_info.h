// Placeholder with the fields the stereo and hybrid stages read; replaced by the side-information stage.
#pragma once
#include <array>
#include <cstdint>
namespace zorbe::layer3 {
struct GranuleInfo {
  int part2_3_length = 0, big_values = 0, global_gain = 0, scalefac_compress = 0, window_switching_flag = 0;
  int block_type = 0, mixed_block_flag = 0;
  std::array<int, 3> shortBandEnd{};
  int longBandEnd = 0, activeSubbands = 0;
};
}
