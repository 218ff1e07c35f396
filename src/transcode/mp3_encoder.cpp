/*
 * Owns one LAME encoder at a constant bit rate and appends its output to vectors of the caller's.
 * The order is `open`, any number of `encode` calls, then `finish` once, because LAME holds
 * samples back between calls and gives up the last of them only when flushed.
 */
#include "transcode/mp3_encoder.h"

#include <lame/lame.h>

namespace zorbe {

// LAME's noise-shaping and psychoacoustic quality: 3 is the library's default, which the
// FFmpeg command line uses too, so a movie is as good as that tool's at the same bit rate.
constexpr int kLameQuality = 3;

std::unique_ptr<Mp3Encoder> Mp3Encoder::open(const TargetFormat& format, std::string& failure) {
  std::unique_ptr<Mp3Encoder> encoder(new Mp3Encoder);
  encoder->lame_ = lame_init();
  if (encoder->lame_ == nullptr) {
    failure = "not enough memory for the encoder";
    return nullptr;
  }
  lame_global_flags* lame = encoder->lame_;
  // All settings have to come before lame_init_params, which checks and fixes them. Equal input
  // and output rates keep LAME from resampling or choosing a rate of its own.
  lame_set_in_samplerate(lame, format.sampleRate);
  lame_set_out_samplerate(lame, format.sampleRate);
  lame_set_num_channels(lame, format.channels);
  lame_set_mode(lame, format.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, format.bitrate);
  lame_set_quality(lame, kLameQuality);
  // LAME has both of these switched on unless told otherwise.
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_write_id3tag_automatic(lame, 0);
  if (lame_init_params(lame) < 0) {
    failure = "the MP3 encoder refuses " + std::to_string(format.bitrate) + " kbps at " +
              std::to_string(format.sampleRate) + " hz";
    return nullptr;
  }
  return encoder;
}

Mp3Encoder::~Mp3Encoder() {
  if (lame_ != nullptr) lame_close(lame_);
}

bool Mp3Encoder::encode(const float* left, const float* right, int count, std::vector<std::uint8_t>& out) {
  if (count <= 0) return true;
  const std::size_t at = out.size();
  // Makes room for the worst case, then cuts back to what was written: 1152 samples reserve 1440 +
  // 7200 = 8640 bytes. `made` may be 0 while LAME is still gathering a frame, and a negative
  // result leaves `out` as it was.
  out.resize(at + roomFor(count));
  const int made = lame_encode_buffer_ieee_float(lame_, left, right != nullptr ? right : left, count,
                                                 out.data() + at, static_cast<int>(out.size() - at));
  out.resize(at + static_cast<std::size_t>(made > 0 ? made : 0));
  return made >= 0;
}

bool Mp3Encoder::finish(std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  // With no new samples, the fixed 7200 bytes are the room for the flush.
  out.resize(at + roomFor(0));
  const int made = lame_encode_flush(lame_, out.data() + at, static_cast<int>(out.size() - at));
  out.resize(at + static_cast<std::size_t>(made > 0 ? made : 0));
  return made >= 0;
}

}  // namespace zorbe
