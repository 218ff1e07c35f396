#include "transcode/transcoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "transcode/audio_decoder.h"
#include "transcode/media_input.h"
#include "transcode/mp3_encoder.h"
#include "transcode/pcm_queue.h"
#include "transcode/resampler.h"
#include "transcode/song_text.h"
#include "transcode/target_format.h"

namespace zorbe {
namespace {

// Sampling rates outside these are no audio anyone recorded; the resampler's filters
// would be built for nothing.
constexpr int kLowestSourceRate = 1000;
constexpr int kHighestSourceRate = 768000;
// Channel counts the down-mix takes.
constexpr int kMostSourceChannels = 64;
// A file that takes longer than this reports its progress.
constexpr auto kQuietTime = std::chrono::seconds(1);

// "mono", "stereo", "5.1(side)"; a layout without positions is named as its usual one.
std::string layoutName(const AVChannelLayout& layout) {
  AVChannelLayout named{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&named, layout.nb_channels);
  else if (av_channel_layout_copy(&named, &layout) < 0) named.nb_channels = 0;
  char text[64] = {};
  const bool described = named.nb_channels > 0 && av_channel_layout_describe(&named, text, sizeof text) >= 0;
  av_channel_layout_uninit(&named);
  return described ? text : std::to_string(layout.nb_channels) + " channels";
}

// Checks what the decoder's parameters promise; frames are checked again as they come.
std::string unusableAudio(int rate, int channels) {
  if (channels <= 0) return "its audio has no channels";
  if (channels > kMostSourceChannels)
    return "its audio has " + std::to_string(channels) + " channels; at most " +
           std::to_string(kMostSourceChannels) + " can be mixed down";
  if (rate < kLowestSourceRate || rate > kHighestSourceRate)
    return "its sampling rate of " + std::to_string(rate) + " hz is outside " + std::to_string(kLowestSourceRate) +
           " to " + std::to_string(kHighestSourceRate) + " hz";
  return {};
}

// The percentage, reported once a file has taken more than a second, each change once.
class ProgressLine {
 public:
  ProgressLine(ProgressReport report, void* context)
      : report_(report), context_(context), start_(std::chrono::steady_clock::now()) {}
  void update(double share) {
    if (report_ == nullptr) return;
    const int percent = static_cast<int>(share * 100);
    if (percent == shown_ || std::chrono::steady_clock::now() - start_ < kQuietTime) return;
    shown_ = percent;
    report_(context_, percent);
  }
  void clear() {
    if (report_ == nullptr || shown_ < 0) return;
    report_(context_, kProgressDone);
    shown_ = -1;
  }

 private:
  ProgressReport report_;
  void* context_;
  std::chrono::steady_clock::time_point start_;
  int shown_ = -1;
};

// Decoding runs ahead of encoding by at most this many blocks of a second of audio each:
// the threads hand over a second at a time, and memory holds a few seconds.
constexpr std::size_t kBlocksAhead = 4;
constexpr int kBlockSeconds = 1;

// The MP3 stream of one file. A thread of its own reads, decodes and resamples the file
// while reads of the stream encode what it has made, so that decoding costs no time of
// the encoder's; the two meet only in the queue, and memory holds a few blocks of audio,
// never the whole.
class TranscodedStream final : public MadeStream {
 public:
  TranscodedStream(std::unique_ptr<MediaInput> input, std::unique_ptr<AudioDecoder> decoder,
                   std::unique_ptr<Mp3Encoder> encoder, const TargetFormat& format, ProgressReport progress,
                   void* progressContext)
      : input_(std::move(input)), decoder_(std::move(decoder)), encoder_(std::move(encoder)),
        resampler_(format.sampleRate, format.channels), channels_(format.channels),
        blockSamples_(format.sampleRate * kBlockSeconds), progress_(progress, progressContext),
        packet_(av_packet_alloc()), queue_(kBlocksAhead) {}
  ~TranscodedStream() override;

  std::size_t read(std::uint8_t* into, std::size_t wanted) override;
  std::vector<std::string> closingNotes() const override;
  // Decodes until the first MP3 bytes are there; false when none can come, with `failure`.
  bool start(std::string& failure);

 private:
  // The decoding thread's side.
  void decodeAll();
  void decode(const AVPacket* packet);
  void consume(const AVFrame& frame);
  void handOver();
  void publishFilling();
  void stopWith(std::string reason) {
    if (failure_.empty()) failure_ = std::move(reason);
    stopped_ = true;
  }
  // The reading side.
  void step();
  void finish();

  std::unique_ptr<MediaInput> input_;
  std::unique_ptr<AudioDecoder> decoder_;
  std::unique_ptr<Mp3Encoder> encoder_;
  Resampler resampler_;
  const int channels_;
  const int blockSamples_;  // a block is handed over once it holds this many samples
  ProgressLine progress_;
  AVPacket* packet_;
  PcmQueue queue_;
  std::thread decoding_;
  // Written by the decoding thread; read by the other only once it has ended.
  PcmBlock* filling_ = nullptr;  // the claimed block being filled
  bool stopped_ = false;  // no more packets are decoded
  std::string failure_;   // why decoding stopped early
  // The reading side's own.
  std::vector<std::uint8_t> pending_;  // encoded bytes not yet read; [readAt_, size) are left
  std::size_t readAt_ = 0;
  std::int64_t samplesEncoded_ = 0;
  bool finished_ = false;  // the encoder is flushed: the stream ends after pending_
  bool encoderFailed_ = false;
};

TranscodedStream::~TranscodedStream() {
  queue_.leave();
  if (decoding_.joinable()) decoding_.join();
  av_packet_free(&packet_);
}

bool TranscodedStream::start(std::string& failure) {
  if (packet_ == nullptr) {
    failure = "not enough memory for the decoder";
    return false;
  }
  decoding_ = std::thread([this] { decodeAll(); });
  while (pending_.empty() && !finished_) step();
  // The encoder's flush alone makes bytes of no audio at all.
  if (samplesEncoded_ > 0 && !pending_.empty()) return true;
  finish();
  if (!failure_.empty())
    failure = failure_;
  else if (encoderFailed_)
    failure = "the MP3 encoder failed";
  else if (decoder_->errors() > 0)
    failure = "none of its audio could be decoded (" + std::to_string(decoder_->errors()) + " decoding errors)";
  else
    failure = "it holds no audio samples";
  return false;
}

std::size_t TranscodedStream::read(std::uint8_t* into, std::size_t wanted) {
  while (pending_.size() - readAt_ < wanted && !finished_) step();
  const std::size_t count = std::min(wanted, pending_.size() - readAt_);
  if (count > 0) std::memcpy(into, pending_.data() + readAt_, count);
  readAt_ += count;
  // Bytes already read are dropped once they are the larger part; capacity stays.
  if (readAt_ == pending_.size()) {
    pending_.clear();
    readAt_ = 0;
  } else if (readAt_ > pending_.size() / 2) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(readAt_));
    readAt_ = 0;
  }
  return count;
}

void TranscodedStream::step() {
  const PcmBlock* block = queue_.next();
  if (block == nullptr) {
    finish();
    return;
  }
  if (!encoderFailed_ && !encoder_->encode(block->planes[0].data(), channels_ == 2 ? block->planes[1].data() : nullptr,
                                           block->samples, pending_)) {
    encoderFailed_ = true;
    queue_.leave();
  }
  samplesEncoded_ += block->samples;
  queue_.release();
}

void TranscodedStream::finish() {
  if (finished_) return;
  queue_.leave();
  if (decoding_.joinable()) decoding_.join();
  if (!encoderFailed_ && !encoder_->finish(pending_)) encoderFailed_ = true;
  finished_ = true;
  progress_.clear();
}

void TranscodedStream::decodeAll() {
  try {
    while (!stopped_ && input_->readPacket(packet_)) {
      decode(packet_);
      progress_.update(input_->progress());
    }
    if (!stopped_) decode(nullptr);
    resampler_.drain();
    handOver();
  } catch (const std::bad_alloc&) {
    stopWith("not enough memory");
  }
  publishFilling();
  queue_.close();
}

void TranscodedStream::decode(const AVPacket* packet) {
  for (;;) {
    const bool accepted = decoder_->send(packet);
    while (const AVFrame* frame = decoder_->receive()) consume(*frame);
    if (accepted) return;
  }
}

void TranscodedStream::consume(const AVFrame& frame) {
  if (stopped_ || frame.nb_samples <= 0) return;
  if (std::string reason = unusableAudio(frame.sample_rate, frame.ch_layout.nb_channels); !reason.empty()) {
    stopWith(reason);
    return;
  }
  std::string failure;
  if (!resampler_.convert(frame, failure)) {
    stopWith(failure);
    return;
  }
  handOver();
}

// The resampler's last output onto the block being filled, which goes to the encoder once
// it holds a block's worth.
void TranscodedStream::handOver() {
  const int samples = resampler_.samples();
  if (samples <= 0) return;
  if (filling_ == nullptr) filling_ = queue_.claim();
  if (filling_ == nullptr) {  // the encoder has failed, or the stream is gone
    stopped_ = true;
    return;
  }
  const auto at = static_cast<std::size_t>(filling_->samples);
  for (int channel = 0; channel < channels_; ++channel) {
    std::vector<float>& plane = filling_->planes[static_cast<std::size_t>(channel)];
    const float* from = resampler_.plane(channel);
    plane.resize(at + static_cast<std::size_t>(samples));
    std::transform(from, from + samples, plane.begin() + static_cast<std::ptrdiff_t>(at), encodableSample);
  }
  filling_->samples += samples;
  if (filling_->samples >= blockSamples_) publishFilling();
}

// Hands over what the block being filled holds.
void TranscodedStream::publishFilling() {
  if (filling_ == nullptr) return;
  filling_ = nullptr;
  queue_.publish();
}

std::vector<std::string> TranscodedStream::closingNotes() const {
  std::vector<std::string> notes;
  if (input_->readFailed()) notes.push_back("A read error ended the file early: what was read is kept");
  const std::string stoppedBy = !failure_.empty() ? failure_ : encoderFailed_ ? "the MP3 encoder failed" : "";
  if (!stoppedBy.empty()) notes.push_back("Decoding stopped early: " + stoppedBy + "; what decoded is kept");
  if (decoder_->errors() > 0)
    notes.push_back(std::to_string(decoder_->errors()) + (decoder_->errors() == 1 ? " decoding error" : " decoding errors") +
                    ": the decoder concealed what it could, what decoded is kept");
  return notes;
}

class Transcoder final : public Mp3Fallback {
 public:
  explicit Transcoder(const TranscodeOptions& options) : options_(options) {}
  MadeMp3 make(std::FILE* file) override;

 private:
  TranscodeOptions options_;
};

MadeMp3 Transcoder::make(std::FILE* file) {
  MadeMp3 made;
  std::unique_ptr<MediaInput> input = MediaInput::open(file, made.failure);
  if (!input) return made;
  const AVCodecParameters& parameters = *input->audioStream().codecpar;
  made.failure = unusableAudio(parameters.sample_rate, parameters.ch_layout.nb_channels);
  if (!made.failure.empty()) return made;
  std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(parameters, made.failure);
  if (!decoder) return made;
  const TargetFormat format =
      chooseTargetFormat(parameters.sample_rate, parameters.ch_layout.nb_channels, options_.bitrate);
  std::unique_ptr<Mp3Encoder> encoder = Mp3Encoder::open(format, made.failure);
  if (!encoder) return made;

  made.texts = input->metadata();
  if (options_.coverBytes > 0) made.cover = input->cover(options_.coverBytes);
  made.notes.push_back("Transcoded from " + decoder->codecName() + " " + std::to_string(parameters.sample_rate) +
                       " hz " + layoutName(parameters.ch_layout));
  if (format.bitrateAdjusted())
    made.notes.push_back("Bit rate " + std::to_string(format.requestedBitrate) + " kbps is not offered at " +
                         std::to_string(format.sampleRate) + " hz: " + std::to_string(format.bitrate) +
                         " kbps instead");
  // About a second more than announced, for the encoder's delay and padding; a header that
  // announces hours is believed only as far as the file could hold them at 6 kbit/s.
  const double storable = input->fileSize() > 0 ? static_cast<double>(input->fileSize()) / 750 : 0;
  const double seconds = std::min(input->announcedSeconds(), storable) + 1;
  made.lengthHint = static_cast<std::int64_t>(seconds * format.bitrate * 125);

  auto stream = std::make_unique<TranscodedStream>(std::move(input), std::move(decoder), std::move(encoder), format,
                                                   options_.progress, options_.progressContext);
  if (!stream->start(made.failure)) return made;
  made.failure.clear();
  made.frames = std::move(stream);
  return made;
}

}  // namespace

std::unique_ptr<Mp3Fallback> makeLinkedTranscoder(const TranscodeOptions& options) {
  // The libraries' own log lines would land on the console unasked; what matters for a
  // file is reported in its own lines.
  av_log_set_level(AV_LOG_QUIET);
  return std::make_unique<Transcoder>(options);
}

}  // namespace zorbe
