// Container stage: libavformat reads the file and hands out the packets of its first
// audio stream, with the container's metadata.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "convert/mp3_fallback.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace zorbe {

class MediaInput {
 public:
  // Opens `file`, positioned at its start, through this class's own reads: libavformat is
  // given no name, reads only the single-file containers listed in media_input.cpp
  // (no playlist), and every further open by name is refused, in nested contexts too; so no
  // other file is ever opened, whatever the file holds. Null on failure, with `failure`
  // saying why.
  static std::unique_ptr<MediaInput> open(std::FILE* file, std::string& failure);
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  const AVStream& audioStream() const { return *audio_; }
  // The container's name as libavformat knows it ("flac", "mov,mp4,m4a,3gp,3g2,mj2", ...).
  const char* containerName() const;
  // Title, Artist and Album (UTF-8) from the container, or else from the audio stream.
  SongTexts metadata() const;
  // The container's picture (an attached picture, as M4A, FLAC and tagged files carry it)
  // that is a JPEG or PNG of at most `maxBytes`; the front cover where it says which.
  std::optional<CoverPicture> cover(std::size_t maxBytes) const;
  // The duration the container announces, in seconds; 0 when unknown.
  double announcedSeconds() const;

  // The next packet of the audio stream into `packet` (unreferenced first); false at the
  // end of the file. A read error also ends the file; `readFailed` tells it apart.
  bool readPacket(AVPacket* packet);
  bool readFailed() const { return readFailed_; }
  // The file's length in bytes, -1 when it cannot be told.
  std::int64_t fileSize() const { return fileSize_; }
  // Share of the file read so far, 0 to 1.
  double progress() const;

 private:
  explicit MediaInput(std::FILE* file) : file_(file) {}
  static int readBytes(void* opaque, std::uint8_t* into, int size);
  static std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence);

  std::FILE* file_;
  std::int64_t fileSize_ = -1;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVStream* audio_ = nullptr;
  bool readFailed_ = false;
};

// libavutil's text for an error code.
std::string libraryErrorText(int error);

}  // namespace zorbe
