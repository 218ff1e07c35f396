// Encoding stage: LAME turns the resampled planes into constant-bit-rate MP3 frames, with
// no encoder information frame (a LAME/Xing tag would play as a frame of silence here)
// and no ID3 tag.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transcode/target_format.h"

struct lame_global_struct;

namespace zorbe {

// LAME fails an assertion, ending the process, on samples far beyond full scale, which a
// broken stream can decode to (values of 1e5 have been seen); loud masters reach 2 at
// most, so the bound leaves every real signal as it is. Not-a-number becomes silence.
inline constexpr float kMaxEncodableSample = 16;
inline float encodableSample(float sample) {
  if (std::isnan(sample)) return 0;
  return sample > kMaxEncodableSample ? kMaxEncodableSample : sample < -kMaxEncodableSample ? -kMaxEncodableSample : sample;
}

class Mp3Encoder {
 public:
  // Null when LAME refuses the format, with `failure` saying why.
  static std::unique_ptr<Mp3Encoder> open(const TargetFormat& format, std::string& failure);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  // Encodes `count` samples per channel (`right` is ignored for mono), each within
  // kMaxEncodableSample, and appends the MP3 bytes that come out to `out`. False when
  // LAME fails.
  bool encode(const float* left, const float* right, int count, std::vector<std::uint8_t>& out);
  // Appends the last frames; after this, nothing more may be encoded.
  bool finish(std::vector<std::uint8_t>& out);

 private:
  Mp3Encoder() = default;
  // LAME's bound for what `count` samples can give.
  static std::size_t roomFor(int count) { return static_cast<std::size_t>(count) * 5 / 4 + 7200; }

  lame_global_struct* lame_ = nullptr;
};

}  // namespace zorbe
