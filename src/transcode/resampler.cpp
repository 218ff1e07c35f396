/*
 * Turns decoded frames of whatever format into planes of float samples at one output rate and
 * channel count. `convert` and `drain` both start samples_ again from 0, and `run` appends behind
 * it, so the result has to be taken before the next call. setUp rebuilds the converter when a
 * frame's format differs from the last one's, and `drain` fetches the rest after the last frame.
 */
#include "transcode/resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "transcode/media_input.h"

namespace zorbe {

Resampler::~Resampler() { swr_free(&swr_); }

bool Resampler::setUp(const AVFrame& frame, std::string& failure) {
  const AVChannelLayout& layout = frame.ch_layout;
  // The mask is compared only for native order, since it shares a union with other data and means
  // nothing otherwise.
  const bool same = swr_ != nullptr && frame.sample_rate == inRate_ && frame.format == inFormat_ &&
                    layout.nb_channels == inChannels_ && static_cast<int>(layout.order) == inOrder_ &&
                    (layout.order != AV_CHANNEL_ORDER_NATIVE || layout.u.mask == inMask_);
  if (same) return true;
  // Freeing the converter loses the samples it still holds, so the flush has to come first.
  if (swr_ != nullptr) flush();
  swr_free(&swr_);
  AVChannelLayout in{};
  // A layout without positions (many WAV files) gets the usual one for its channel count.
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, layout.nb_channels);
  else if (av_channel_layout_copy(&in, &layout) < 0)
    in.nb_channels = 0;
  AVChannelLayout out{};
  av_channel_layout_default(&out, outChannels_);
  int error = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLTP, outRate_, &in,
                                  static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  if (error >= 0) error = swr_init(swr_);
  // The converter has its own copies of both layouts by now.
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (error < 0) {
    // A null swr_ makes the next frame try a fresh set-up instead of matching the recorded format.
    swr_free(&swr_);
    failure = "its " + std::to_string(layout.nb_channels) + " channels at " + std::to_string(frame.sample_rate) +
              " hz cannot be resampled to " + (outChannels_ == 1 ? "mono" : "stereo") + " (" +
              libraryErrorText(error) + ")";
    return false;
  }
  inRate_ = frame.sample_rate;
  inFormat_ = frame.format;
  inChannels_ = layout.nb_channels;
  inOrder_ = static_cast<int>(layout.order);
  inMask_ = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  return true;
}

void Resampler::run(const std::uint8_t* const* input, int count) {
  // An upper bound that counts samples held back from earlier calls. `made` is often smaller, so a
  // plane's size says nothing about how much of it is valid; samples_ does.
  const int room = swr_get_out_samples(swr_, count);
  if (room <= 0) return;
  std::array<std::uint8_t*, 2> out{};
  for (int c = 0; c < outChannels_; ++c) {
    auto& plane = planes_[static_cast<std::size_t>(c)];
    // Grows only while frames get longer, so the steady state allocates nothing.
    if (plane.size() < static_cast<std::size_t>(samples_ + room)) plane.resize(static_cast<std::size_t>(samples_ + room));
    // Taken after the resize, which may move the plane. Writing starts behind the samples already
    // there.
    out[static_cast<std::size_t>(c)] = reinterpret_cast<std::uint8_t*>(plane.data() + samples_);
  }
  const int made = swr_convert(swr_, out.data(), room, const_cast<const std::uint8_t**>(input), count);
  if (made > 0) samples_ += made;
}

bool Resampler::convert(const AVFrame& frame, std::string& failure) {
  // Reset before setUp, not after it: a change of format flushes the old converter there, and
  // those samples belong in front of this frame's.
  samples_ = 0;
  if (!setUp(frame, failure)) return false;
  run(frame.extended_data, frame.nb_samples);
  return true;
}

void Resampler::drain() {
  samples_ = 0;
  // Without a single converted frame there is no converter, and the result is simply empty.
  if (swr_ != nullptr) flush();
}

}  // namespace zorbe
