// Conversion driver: one MP3 file in, one complete SWF movie in memory out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "convert/id3v2.h"
#include "convert/mp3_fallback.h"
#include "convert/song_texts.h"
#include "layer3/frame_analysis.h"
#include "swf/action_tags.h"
#include "swf/byte_buffer.h"
#include "swf/movie_tags.h"

namespace zorbe {

// Settings shared by every file of one command line, or taken from one CGI request.
struct ConversionSettings {
  std::optional<std::string> mp3Path;
  int fps = 10;
  int spectrum = 0;
  int stopMode = 0;  // 1: stop at the beginning, 2: at the end, else no stop
  std::optional<std::string> gotoLabel;
  int id3v2 = 1;  // which tag names the song (TagPreference): 0 ID3v1 only, 1 ID3v2 without ID3v1, 2 ID3v2 first
  int utf8 = 0;   // non-zero: the movie's strings are UTF-8 (a version 6 movie)
  int transcode = 0;  // non-zero: a file that cannot be copied is transcoded, where the front end allows
  int bitrate = 0;    // kbit/s of a transcoded file; 0 or less: the default for its rate
  bool coverArt = false;  // the result carries the song's cover picture (for -player)
};

// The largest cover picture a conversion hands back; larger ones are left in the file.
inline constexpr std::size_t kMaxCoverBytes = 4 * 1024 * 1024;

inline StringEncoding stringEncodingOf(const ConversionSettings& settings) {
  return settings.utf8 != 0 ? StringEncoding::Utf8 : StringEncoding::Windows1252;
}

// State that lives for the whole run and carries over from file to file.
struct RunState {
  layer3::FrameAnalyzer analyzer;
  LastSentLevels lastSent;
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
};

struct ConversionResult {
  ConversionStatus status = ConversionStatus::Ok;
  std::unique_ptr<ByteBuffer> movie;  // set only when status is Ok
  std::string path;                   // the MP3 name tried, after the ".mp3" rule
  int systemError = 0;
  std::string message;                // for CannotMakeMp3
  std::int64_t swfFrameCount = 0;
  // The song's texts as chosen from the tags, and as the movie's strings hold them (in
  // `stringEncoding`); set whenever the file was read, also when no tag named the song.
  SongTexts songTexts;
  MetadataTexts movieTexts;
  StringEncoding stringEncoding = StringEncoding::Windows1252;
  std::optional<CoverPicture> cover;  // with settings.coverArt, from the file's ID3v2 tag
};

// Frame rate a front end uses for a requested value outside 1 to 200.
inline int checkedFps(int fps) { return (fps <= 0 || fps > 200) ? 10 : fps; }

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

// Converts settings.mp3Path. With `console` set, progress lines go there (command line),
// Unicode text through `consoleText`; with nullptr nothing is printed (CGI). A file without
// a supported frame goes to `fallback` when there is one. Never ends the process: failures
// come back.
ConversionResult convertMp3ToSwf(const ConversionSettings& settings, RunState& run, std::FILE* console,
                                 Mp3Fallback* fallback = nullptr, ConsoleTextEncoder consoleText = {});

}  // namespace zorbe
