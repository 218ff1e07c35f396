#include "transcode/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "transcode/media_input.h"

namespace zorbe {

std::unique_ptr<AudioDecoder> AudioDecoder::open(const AVCodecParameters& parameters, std::string& failure) {
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (codec == nullptr) {
    failure = std::string("no decoder for its audio (") + avcodec_get_name(parameters.codec_id) + ")";
    return nullptr;
  }
  std::unique_ptr<AudioDecoder> decoder(new AudioDecoder);
  decoder->codec_ = avcodec_alloc_context3(codec);
  decoder->frame_ = av_frame_alloc();
  if (decoder->codec_ == nullptr || decoder->frame_ == nullptr) {
    failure = "not enough memory for the decoder";
    return nullptr;
  }
  if (const int error = avcodec_parameters_to_context(decoder->codec_, &parameters); error < 0) {
    failure = "its audio parameters are not usable (" + libraryErrorText(error) + ")";
    return nullptr;
  }
  // As many decoding threads as the codec can use (FLAC decodes frames side by side), as the
  // FFmpeg command line does: decoding then runs beside the encoder. The samples are the same.
  decoder->codec_->thread_count = 0;
  if (const int error = avcodec_open2(decoder->codec_, codec, nullptr); error < 0) {
    failure = std::string("the ") + codec->name + " decoder refuses its audio (" + libraryErrorText(error) + ")";
    return nullptr;
  }
  return decoder;
}

AudioDecoder::~AudioDecoder() {
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
}

std::string AudioDecoder::codecName() const {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec_->codec_id);
  std::string name = descriptor != nullptr && descriptor->long_name != nullptr ? descriptor->long_name
                                                                               : avcodec_get_name(codec_->codec_id);
  // "FLAC (Free Lossless Audio Codec)" reads as FLAC; the rest explains the abbreviation.
  if (const std::size_t bracket = name.find(" ("); bracket != std::string::npos && bracket > 0) name.resize(bracket);
  return name;
}

bool AudioDecoder::send(const AVPacket* packet) {
  const int result = avcodec_send_packet(codec_, packet);
  if (result == AVERROR(EAGAIN)) return false;
  if (result < 0 && result != AVERROR_EOF) ++errors_;
  return true;
}

const AVFrame* AudioDecoder::receive() {
  const int result = avcodec_receive_frame(codec_, frame_);
  if (result == 0) return frame_;
  if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) ++errors_;
  return nullptr;
}

}  // namespace zorbe
