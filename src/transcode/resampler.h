// Resampling stage: libswresample brings decoded frames to the target rate and to mono or
// stereo (other layouts by its standard down-mix), as single-precision planes for the encoder.
#pragma once

#include <array>
#include <string>
#include <vector>

struct AVFrame;
struct SwrContext;

namespace zorbe {

class Resampler {
 public:
  Resampler(int outRate, int outChannels) : outRate_(outRate), outChannels_(outChannels) {}
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Converts one frame. A frame whose rate, format or layout differs from the last one's
  // (a chained Ogg stream, an AAC stream changing channels) first drains the old set-up.
  // False when the frame cannot be converted, with `failure` saying why.
  bool convert(const AVFrame& frame, std::string& failure);
  // Converts what the filter still holds at the end of the stream.
  void drain();

  // The samples of the last call, per output channel.
  const float* plane(int channel) const { return planes_[static_cast<std::size_t>(channel)].data(); }
  int samples() const { return samples_; }

 private:
  bool setUp(const AVFrame& frame, std::string& failure);
  void flush() { run(nullptr, 0); }
  // Runs the filter on `count` input samples (none: drain) after what is already held.
  void run(const std::uint8_t* const* input, int count);

  const int outRate_;
  const int outChannels_;
  SwrContext* swr_ = nullptr;
  int inRate_ = 0;
  int inFormat_ = -1;
  int inChannels_ = 0;
  unsigned long long inMask_ = 0;
  int inOrder_ = -1;
  std::array<std::vector<float>, 2> planes_;
  int samples_ = 0;
};

}  // namespace zorbe
