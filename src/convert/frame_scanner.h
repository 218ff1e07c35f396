// Finds the frames of one MP3 stream among whatever else a file holds: tags, pictures,
// junk, holes, a second song of another format, or the data of a stream of another kind.
#pragma once

#include <cstdint>
#include <limits>

#include "convert/stream_window.h"
#include "convert/supported_header.h"
#include "mpeg/same_stream.h"

namespace zorbe {

struct FoundHeader {
  std::int64_t position = -1;  // -1: the scan met the end of the stream
  std::uint32_t header = 0;
  FrameHeaderInfo info;
  int samples = 0;
};

// The fields in which the scanner's tests hold two headers to be of one stream
// (mpeg::sameStream). Padding and the stereo mode (stereo, joint stereo, dual channel) may
// change from frame to frame in every one of them, the bit rate in all but free format.
namespace stream_fields {
using namespace mpeg::header_field;
// Frames of the stream the copy path streams, both supported headers: Layer III, whose
// rate follows from the version.
inline constexpr std::uint32_t kFormat = kVersion | kChannelCount;
// A first frame at the start of the data and the supported frame that follows it: the same
// version and sampling rate.
inline constexpr std::uint32_t kFirstFrame = kVersion | kSamplingFrequency;
// The frames of one free-format stream, after a valid free-format header: the bit-rate
// index (0) stays, and with the sync a word that agrees is a valid header itself.
inline constexpr std::uint32_t kFreeFormat = kSync | kVersion | kLayer | kBitrateIndex | kSamplingFrequency;
// The frames of another MPEG audio stream in junk, all valid headers with a bit rate.
inline constexpr std::uint32_t kForeign = kVersion | kLayer | kSamplingFrequency | kChannelCount;
}  // namespace stream_fields

// What every frame of one stream shares with its first frame: stream_fields::kFormat.
struct StreamFormat {
  std::uint32_t firstHeader = 0xFFFB9000u;  // none found yet: MPEG-1, two channels

  // For a header parseFrameHeader accepted, told by its bits alone.
  bool matches(std::uint32_t header) const { return mpeg::sameStream(firstHeader, header, stream_fields::kFormat); }
};

enum class FirstFrameResult {
  Found,
  NoFrame,     // no supported frame, or a container of something else
  FreeFormat,  // a free-format stream, which carries no frame lengths
  NotAudio,    // a file that holds no audio of its own, such as a Flash movie
};

struct FirstFrame {
  FirstFrameResult result = FirstFrameResult::NoFrame;
  FoundHeader header;
  // NotAudio, or NoFrame for a container of other audio: what the file is ("Flash movie",
  // "FLAC", "MPEG audio"); empty when the scan alone found nothing.
  const char* kind = "";
};

class FrameScanner {
 public:
  static constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

  // `fileLength` 0: not known. No header is taken whose four bytes reach `audioEnd`, where
  // the tags at the end of a file begin.
  FrameScanner(StreamWindow& window, std::int64_t fileLength, std::int64_t audioEnd = kNoEnd)
      : window_(window), fileLength_(fileLength), audioEnd_(audioEnd) {}

  // The first frame, which sets the stream's format.
  FirstFrame findFirst();
  // The next frame of the stream at or after `from`, where the last frame ended: a header
  // of the stream's format, which, when junk comes first, only counts once what follows
  // its frame confirms it. ID3v2 tags on the way are passed over whole.
  FoundHeader findNext(std::int64_t from);

  // Bytes passed over after the first frame (ID3v2 tags skipped by size aside), by what
  // they held: frames of another format, or, in stretches of at least kReportedJunk
  // bytes, nothing that is MPEG audio.
  std::int64_t foreignBytes() const { return foreignBytes_; }
  std::int64_t notAudioBytes() const { return notAudioBytes_; }
  // Shorter stretches of junk are the damage of a damaged file, and go untold.
  static constexpr std::int64_t kReportedJunk = 1024;

 private:
  enum class Mark { End, Supported, FreeFormat, Id3v2, OtherMpeg };
  struct ScanMark {
    Mark mark = Mark::End;
    std::int64_t position = 0;  // End: where the scan stopped
    FoundHeader found;
  };

  // What nextMark stops at besides supported headers.
  struct MarkKinds {
    bool freeFormat = false;  // free-format headers
    bool tags = false;        // ID3v2 tags
    bool otherMpeg = false;   // headers of MPEG audio the copy path does not stream
  };
  // Where the junk before a header began: at the stream's start, or after a frame.
  enum class After { StreamStart, Frame };

  FoundHeader findAfterJunk(std::int64_t from);
  std::int64_t skipLeadingId3v2();
  ScanMark nextMark(std::int64_t from, MarkKinds kinds);
  std::int64_t tagLengthAt(std::int64_t position);
  bool confirmedByWhatFollows(const FoundHeader& candidate, bool first);
  bool confirmedByChain(const FoundHeader& candidate, StreamFormat format, After after, std::int64_t junkBefore);
  bool freeFormatStreamAt(std::int64_t position, std::uint32_t header);
  bool foreignStreamAt(std::int64_t position, std::uint32_t header);
  void countGap(std::int64_t junk, bool foreign);

  StreamWindow& window_;
  const std::int64_t fileLength_;
  const std::int64_t audioEnd_;
  StreamFormat format_;
  std::int64_t foreignBytes_ = 0;
  std::int64_t notAudioBytes_ = 0;
};

}  // namespace zorbe
