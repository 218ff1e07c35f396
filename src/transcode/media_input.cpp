#include "transcode/media_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <algorithm>

#include "transcode/song_text.h"

namespace zorbe {
namespace {

constexpr int kIoBufferSize = 1 << 16;

// The demuxers the transcoder reads, as libavformat names them (one name of a demuxer
// with several, "mov" for "mov,mp4,m4a,3gp,3g2,mj2"): containers of one song's audio, and
// the video containers whose sound it takes. Each reads the one file it is given.
// Playlists and sequences (concat, hls, dash, imf, image2, ...) are missing on purpose,
// since they name other files, and so are pictures, subtitles, scripts and devices.
constexpr const char* kReadFormats =
    // MPEG audio of any layer and rate, PCM and lossless containers
    "mp3,wav,w64,aiff,au,caf,flac,ape,wv,tta,tak,shn,dsf,iff,voc,ircam,avr,sox,"
    // compressed audio: Ogg, AAC as ADTS and LATM, Dolby, DTS, Musepack, WMA and WMV, ATRAC, AMR, RealAudio
    "ogg,aac,loas,ac3,eac3,truehd,mlp,dts,dtshd,mpc,mpc8,asf,xwma,oma,amr,amrnb,amrwb,qcp,rm,"
    // game and telephone audio that earlier versions read: ADX, GSM, SMAF ringtones, Westwood
    "adx,gsm,mmf,wsaud,"
    // the sound of a video file
    "mov,matroska,avi,flv,mpeg,mpegts,nut,dv,wtv,smjpeg";

// No protocol at all: the file comes through this class's own reads. A context that a
// demuxer nests (concat's, for one) opens its files with libavformat's own opener, not with
// refuseNestedOpen, and "file" on this list would let it read any file by name; "none"
// names no protocol, so every such open fails.
constexpr const char* kReadProtocols = "none";

// Every open of a further file by name through this context is refused, whatever demuxer asks.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The whitelists, for the context and every context its demuxer nests (libavformat
// copies them into each).
AVDictionary* readLimits() {
  AVDictionary* limits = nullptr;
  av_dict_set(&limits, "format_whitelist", kReadFormats, 0);
  av_dict_set(&limits, "protocol_whitelist", kReadProtocols, 0);
  return limits;
}

// A missing entry and an empty one both give "", which callers take as "not there". With flags 0
// the key must match whole, but in either case.
std::string textOf(const AVDictionary* dictionary, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
  return entry != nullptr && entry->value != nullptr ? entry->value : "";
}

}  // namespace

std::string libraryErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

int MediaInput::readBytes(void* opaque, std::uint8_t* into, int size) {
  auto* input = static_cast<MediaInput*>(opaque);
  const std::size_t got = std::fread(into, 1, static_cast<std::size_t>(size), input->file_);
  // Bytes that did arrive are handed over even when fewer than asked for; only a read that got
  // nothing is sorted into error or end. The end must be AVERROR_EOF, as libavformat does not take
  // 0 for it.
  if (got > 0) return static_cast<int>(got);
  if (std::ferror(input->file_)) {
    input->readFailed_ = true;
    return AVERROR(EIO);
  }
  return AVERROR_EOF;
}

std::int64_t MediaInput::seekBytes(void* opaque, std::int64_t offset, int whence) {
  auto* input = static_cast<MediaInput*>(opaque);
  // AVSEEK_SIZE asks for the length and must not move the file. AVSEEK_FORCE is only a hint,
  // removed below so that `whence` compares equal to the plain C values.
  if ((whence & AVSEEK_SIZE) != 0) return input->fileSize_ >= 0 ? input->fileSize_ : AVERROR(ENOSYS);
  whence &= ~AVSEEK_FORCE;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  // The stream's error mark would outlast the seek, and readBytes would then take a plain end of
  // file for a read error. readFailed_ stays set.
  std::clearerr(input->file_);
  if (fseeko(input->file_, static_cast<off_t>(offset), whence) != 0) return AVERROR(errno);
  return static_cast<std::int64_t>(ftello(input->file_));
}

std::unique_ptr<MediaInput> MediaInput::open(std::FILE* file, std::string& failure) {
  std::unique_ptr<MediaInput> input(new MediaInput(file));
  if (fseeko(file, 0, SEEK_END) == 0) input->fileSize_ = ftello(file);
  fseeko(file, 0, SEEK_SET);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (buffer != nullptr)
    input->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, input.get(), readBytes, nullptr, seekBytes);
  if (input->io_ == nullptr) {
    av_free(buffer);
    failure = "not enough memory to read the file";
    return nullptr;
  }
  input->format_ = avformat_alloc_context();
  if (input->format_ == nullptr) {
    failure = "not enough memory to read the file";
    return nullptr;
  }
  input->format_->pb = input->io_;
  input->format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  input->format_->io_open = refuseNestedOpen;
  // Probed first, so that a file of a format it does not read is told apart from one that
  // no demuxer knows.
  const AVInputFormat* format = nullptr;
  if (const int error = av_probe_input_buffer2(input->io_, &format, "", nullptr, 0, 0); error < 0) {
    failure = "not a media file the decoding libraries know (" + libraryErrorText(error) + ")";
    return nullptr;
  }
  if (av_match_list(format->name, kReadFormats, ',') <= 0) {
    failure = std::string("not a media file the transcoder reads (\"") +
              (format->long_name != nullptr ? format->long_name : format->name) +
              "\"; it reads audio and video files, never a file another names)";
    return nullptr;
  }
  AVDictionary* limits = readLimits();
  // On failure avformat_open_input frees the context and sets the pointer to null.
  const int error = avformat_open_input(&input->format_, nullptr, format, &limits);
  av_dict_free(&limits);
  if (error < 0) {
    failure = "not a media file the decoding libraries know (" + libraryErrorText(error) + ")";
    return nullptr;
  }
  if (const int error = avformat_find_stream_info(input->format_, nullptr); error < 0) {
    failure = "its streams cannot be read (" + libraryErrorText(error) + ")";
    return nullptr;
  }
  for (unsigned i = 0; i < input->format_->nb_streams; ++i) {
    AVStream* stream = input->format_->streams[i];
    if (input->audio_ == nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      input->audio_ = stream;
    else
      stream->discard = AVDISCARD_ALL;  // video and the other streams are never demuxed
  }
  if (input->audio_ == nullptr) {
    failure = "it holds no audio stream";
    return nullptr;
  }
  return input;
}

MediaInput::~MediaInput() {
  // The format context goes first, since it still points at io_. The buffer is freed through
  // io_->buffer because libavformat may have replaced the one that `open` allocated, and
  // avio_context_free does not free it.
  avformat_close_input(&format_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

const char* MediaInput::containerName() const { return format_->iformat->name; }

SongTexts MediaInput::metadata() const {
  // Chosen key by key, so a title from the container can go with an artist from the stream. Ogg
  // files, for one, carry their tags on the stream.
  auto pick = [this](const char* key) {
    std::string text = textOf(format_->metadata, key);
    return text.empty() ? textOf(audio_->metadata, key) : text;
  };
  return songTextsFromUtf8(pick("title"), pick("artist"), pick("album"));
}

// Attached pictures are read with the header, so discarded streams still hold them.
std::optional<CoverPicture> MediaInput::cover(std::size_t maxBytes) const {
  std::optional<CoverPicture> found;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* stream = format_->streams[i];
    const AVPacket& picture = stream->attached_pic;
    if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || picture.data == nullptr || picture.size <= 0 ||
        static_cast<std::size_t>(picture.size) > maxBytes)
      continue;
    const std::optional<PictureFormat> format = pictureFormatOf(picture.data, static_cast<std::size_t>(picture.size));
    if (!format) continue;
    const bool front = textOf(stream->metadata, "comment") == "Cover (front)";
    // The first usable picture is kept as a stand-by, and only one marked as front cover replaces
    // it. Of back, front, front, the second is returned.
    if (found && !front) continue;
    found = CoverPicture{*format, {picture.data, picture.data + picture.size}};
    if (front) break;
  }
  return found;
}

double MediaInput::announcedSeconds() const {
  // An unknown duration is a large negative number in libavformat, so the tests for > 0 skip it
  // too. The container counts microseconds (183500000 is 183.5 s), the stream its own time base
  // (441000 at 1/44100 is 10 s).
  if (format_->duration > 0) return static_cast<double>(format_->duration) / AV_TIME_BASE;
  if (audio_->duration > 0) return static_cast<double>(audio_->duration) * av_q2d(audio_->time_base);
  return 0;
}

bool MediaInput::readPacket(AVPacket* packet) {
  for (;;) {
    // Drops the previous packet's data on each turn, including packets of other streams that a
    // demuxer returns despite their discard setting.
    av_packet_unref(packet);
    if (av_read_frame(format_, packet) < 0) return false;
    if (packet->stream_index == audio_->index) return true;
  }
}

double MediaInput::progress() const {
  if (fileSize_ <= 0) return 0;
  // Measures where the demuxer is reading, not how far the buffer has filled. The position moves
  // back when the demuxer seeks, so the share need not rise steadily.
  return std::clamp(static_cast<double>(avio_tell(format_->pb)) / static_cast<double>(fileSize_), 0.0, 1.0);
}

}  // namespace zorbe
