// Decoding stage: libavcodec turns the audio stream's packets into frames of samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace zorbe {

class AudioDecoder {
 public:
  // Null on failure, with `failure` saying why.
  static std::unique_ptr<AudioDecoder> open(const AVCodecParameters& parameters, std::string& failure);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // The codec's name for the console ("FLAC", "Vorbis", "PCM signed 16-bit little-endian").
  std::string codecName() const;

  // Hands `packet` to the decoder (null: no more packets, drain it). A packet the decoder
  // refuses counts as an error and is passed over: the codec conceals what it can. False
  // when the decoder first wants its frames received; then send the packet again.
  bool send(const AVPacket* packet);
  // The next decoded frame, or null when the decoder needs another packet, is drained, or
  // failed on a frame (counted as an error). The frame stays valid until the next call.
  const AVFrame* receive();

  std::int64_t errors() const { return errors_; }

 private:
  AudioDecoder() = default;

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::int64_t errors_ = 0;
};

}  // namespace zorbe
