// Conversion driver: one MP3 file in, one SWF movie out, written as it is made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/id3v2.h"
#include "convert/mp3_fallback.h"
#include "convert/song_text_forms.h"
#include "convert/supported_header.h"
#include "layer3/frame_analysis.h"
#include "swf/action_tags.h"
#include "swf/byte_buffer.h"
#include "swf/movie_tags.h"
#include "swf/movie_writer.h"

namespace zorbe {

// A frame rate of 1 to 200 frames per second; a requested value outside becomes 10. Made
// once where a request comes in, so nothing after it can divide by zero.
class FrameRate {
 public:
  static constexpr int kDefault = 10;
  constexpr FrameRate() = default;
  static constexpr FrameRate fromRequest(int fps) { return FrameRate(fps <= 0 || fps > 200 ? kDefault : fps); }
  constexpr int value() const { return fps_; }
  constexpr bool operator==(const FrameRate&) const = default;

 private:
  constexpr explicit FrameRate(int fps) : fps_(fps) {}
  int fps_ = kDefault;
};

// Where the movie stops by itself.
enum class StopMode {
  None,
  AtStart,  // before its first frame plays: a player movie starts it
  AtEnd,    // on its last frame
};
// 1 and 2 as above; any other value: no stop.
StopMode stopModeFrom(int setting);

// What one conversion makes: settings shared by every file of one command line, or taken
// from one CGI request.
struct ConversionSettings {
  std::optional<std::string> mp3Path;
  FrameRate fps;
  bool spectrum = false;
  StopMode stopMode = StopMode::None;
  std::optional<std::string> gotoLabel;
  TagPreference tagPreference = TagPreference::Id3v2WhenNoId3v1;
  StringEncoding stringEncoding = StringEncoding::Windows1252;
  bool coverArt = false;  // the result carries the song's cover picture (for -player)
  bool operator==(const ConversionSettings&) const = default;
};

// The largest cover picture a conversion hands back; larger ones are left in the file.
inline constexpr std::size_t kMaxCoverBytes = 4 * 1024 * 1024;

// State that lives for the whole run and carries over from file to file.
struct RunState {
  layer3::FrameAnalyzer analyzer;
  LastSentLevels lastSent;
};

// What a conversion tells as it goes; the command line prints it, the CGI keeps quiet.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  // The file is open, under `path` (after the ".mp3" rule).
  virtual void opened(const std::string& /*path*/) {}
  // The song's texts are chosen from the tags (or the container's metadata).
  virtual void textsChosen(const SongTexts& /*texts*/, StringEncoding /*encoding*/) {}
  // The stream's first frame is found; `notes` are what the maker of a made stream says of it.
  virtual void formatFound(const FrameHeaderInfo& /*first*/, const std::vector<std::string>& /*notes*/) {}
  struct Summary {
    std::int64_t swfFrameCount = 0;
    // Bytes passed over after the first frame, ID3v2 tags aside: those that held frames of
    // another format, and those of stretches of 1 KiB or more that held no MPEG audio.
    std::int64_t foreignBytes = 0;
    std::int64_t notAudioBytes = 0;
    std::vector<std::string> notes;  // what the stream's maker learnt while it was read
  };
  // The movie is complete.
  virtual void finished(const ConversionSettings& /*settings*/, const Summary& /*summary*/) {}
};

class SpectrumLog;

// Where a conversion's movie goes, and what a first pass over the same file found.
struct MovieOutput {
  ByteSink* sink = nullptr;             // the movie's bytes, in order
  SpectrumLog* record = nullptr;        // keeps what the spectrum actions send, for a second pass
  const SpectrumLog* replay = nullptr;  // sends what a first pass kept, and analyses nothing
  // A second pass: the FileLength and FrameCount of its header, as the first pass found them.
  std::optional<std::int64_t> presetLength;
  std::int64_t presetFrames = 0;
  std::FILE* spool = nullptr;  // also keeps a made stream (transcoding) here, for a second pass
};

enum class ConversionStatus {
  Ok,
  CannotOpen,         // the MP3 file could not be opened; `systemError` holds errno
  UnsupportedFormat,  // no supported frame header in the file
  TooLarge,           // the movie would not fit the 32-bit FileLength
  OutOfMemory,
  LabelTooLong,       // goto label over kMaxGotoLabelLength bytes
  LabelNotUtf8,       // a UTF-8 movie's goto label that is not well-formed UTF-8
  CannotMakeMp3,      // the fallback could not make MP3 of the file either; `message` says why
  NotAudio,           // a file that must not be read as audio (a Flash movie, a named pipe); `message` says what it is
  WriteFailed,        // the sink took no more: a failed write, or a reader that has what it wanted
  SourceChanged,      // a second pass did not make what the first measured: the file changed between them
};
// The one rule for a goto label, which both front ends apply: Ok, LabelTooLong (over
// kMaxGotoLabelLength bytes) or LabelNotUtf8 (a UTF-8 movie's label that is not UTF-8).
ConversionStatus gotoLabelStatus(const ConversionSettings& settings);

struct ConversionResult {
  ConversionStatus status = ConversionStatus::Ok;
  std::string path;                   // the MP3 name tried, after the ".mp3" rule
  int systemError = 0;
  std::string message;                // for CannotMakeMp3 and NotAudio
  std::int64_t swfFrameCount = 0;
  std::int64_t movieLength = 0;  // bytes of the movie made, whole when status is Ok
  bool madeByFallback = false;   // the fallback made the MP3 stream (transcoding)
  // UnsupportedFormat: the file holds audio of a kind the copy path does not take (a
  // container of other audio, MPEG audio of another layer or rate, free format), which a
  // fallback may convert; false for what holds no audio found at all (empty, text, junk).
  bool otherAudio = false;
  // The song's texts as chosen from the tags, and as the movie's strings hold them (in
  // `stringEncoding`); set whenever the file was read, also when no tag named the song.
  SongTexts songTexts;
  MetadataTexts movieTexts;
  StringEncoding stringEncoding = StringEncoding::Windows1252;
  std::optional<CoverPicture> cover;  // with settings.coverArt, from the file's ID3v2 tag
};

// Samples the copied MP3 data runs ahead of the SWF timeline before the first block.
inline constexpr std::int64_t kStartingSeekSamples = 1640;

struct BlockPlan {
  std::int64_t framesInBlock = 0;
  std::int64_t seekSamples = 0;  // after this block
};

// The fewest MP3 frames of `samplesPerMp3Frame` samples, never below 0, that bring the
// copied samples level with the end of the next SWF frame, and the lead left after it.
inline BlockPlan planStreamBlock(std::int64_t samplesPerSwfFrame, std::int64_t seekSamples,
                                 std::int64_t samplesPerMp3Frame) {
  const std::int64_t numerator = samplesPerSwfFrame - seekSamples + samplesPerMp3Frame - 1;
  BlockPlan plan;
  plan.framesInBlock = numerator < 0 ? 0 : numerator / samplesPerMp3Frame;
  plan.seekSamples = seekSamples + plan.framesInBlock * samplesPerMp3Frame - samplesPerSwfFrame;
  return plan;
}

// The name a conversion opens: `path` itself when it ends in ".mp3" (any case), else with
// ".mp3" appended.
std::string mp3FileName(const std::string& path);
// The same, except that with `otherFormats` a path that names an existing file, while the
// name with ".mp3" appended names none, is opened as given (song.flac).
std::string inputFileName(const std::string& path, bool otherFormats);

// Converts settings.mp3Path into `output`, writing the movie as it is made, and tells
// `observer` (when there is one) what it finds. A file without a supported frame goes to
// `fallback` when there is one. Never ends the process: failures come back.
ConversionResult convertMp3ToSwf(const ConversionSettings& settings, RunState& run, const MovieOutput& output,
                                 ConversionObserver* observer = nullptr, Mp3Fallback* fallback = nullptr);

// A movie whose length is known before its first byte goes out: a first pass reads the
// file and measures the movie (keeping what its spectrum actions send, and a made stream
// in a temporary file), a second writes it from the same open file. Each pass starts from
// a fresh analysis state.
class MeasuredMovie {
 public:
  MeasuredMovie(const ConversionSettings& settings, Mp3Fallback* fallback);
  ~MeasuredMovie();
  MeasuredMovie(const MeasuredMovie&) = delete;
  MeasuredMovie& operator=(const MeasuredMovie&) = delete;

  // The first pass; with status Ok, `movieLength` and `swfFrameCount` are the movie's.
  // `observer` hears what it finds; with `run`, the pass starts from that state and leaves
  // it as a conversion of the file would (the second pass then makes the movie that
  // conversion would have made), else from a fresh one.
  const ConversionResult& measure(RunState* run = nullptr, ConversionObserver* observer = nullptr);
  // The second pass: the movie measured, into `sink`.
  ConversionResult write(ByteSink& sink) const;

 private:
  const ConversionSettings settings_;  // a copy: the passes may be far apart
  Mp3Fallback* fallback_;
  std::unique_ptr<SpectrumLog> spectrum_;
  std::FILE* spool_ = nullptr;
  std::FILE* song_ = nullptr;
  ConversionResult measured_;
};

}  // namespace zorbe
