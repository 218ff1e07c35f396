// SWF container: file header, End and ShowFrame, SoundStreamHead, SoundStreamBlock start.
#pragma once

#include <cstdint>
#include <optional>

#include "swf/byte_buffer.h"

namespace zorbe {

inline constexpr int kTagEnd = 0;
inline constexpr int kTagShowFrame = 1;
inline constexpr int kTagDoAction = 12;
inline constexpr int kTagSoundStreamHead = 18;
inline constexpr int kTagSoundStreamBlock = 19;

// Where the header of writeMovieHeader holds FileLength and FrameCount.
inline constexpr std::int64_t kFileLengthAt = 4;
inline constexpr std::int64_t kFrameCountAt = 12;

// Samples the player decodes ahead of the timeline; written as a 32-bit value.
inline constexpr std::uint32_t kLatencySeek = 1633;

// How players read the movie's strings. A version 5 movie's strings are read in the
// player's ANSI code page, Windows-1252 in Western locales; from version 6 on as UTF-8.
// So the encoding decides the version byte, and nothing else in the movie.
enum class StringEncoding { Windows1252, Utf8 };

int swfVersionFor(StringEncoding encoding);

// Appends the 14-byte uncompressed header (version 5, or 6 for UTF-8 strings) with an
// empty stage; FileLength and FrameCount stay 0 until finishMovie patches them.
void writeMovieHeader(ByteBuffer& movie, int fps, StringEncoding encoding = StringEncoding::Windows1252);
// Appends End, then patches FileLength (whole file) and FrameCount (low 16 bits).
void finishMovie(ByteBuffer& movie, std::int64_t frameCount);

// A movie with a stage of its own, for the header of writeStageHeader.
struct StageHeader {
  int version = 8;
  std::int32_t widthTwips = 0;   // 20 twips to the pixel
  std::int32_t heightTwips = 0;
  int fps = 10;                  // whole frames per second, 1 to 255
};

// Appends the uncompressed header of `stage`; returns where its FrameCount field lies,
// for finishMovieAt.
std::int64_t writeStageHeader(ByteBuffer& movie, const StageHeader& stage);
// finishMovie for a header whose FrameCount field lies at `frameCountAt`.
void finishMovieAt(ByteBuffer& movie, std::int64_t frameCount, std::int64_t frameCountAt);
void writeShowFrame(ByteBuffer& movie);
// The sampling rates an MP3 sound stream can declare, by their StreamSoundRate codes.
enum class StreamSoundRate : std::uint8_t { Hz11025 = 1, Hz22050 = 2, Hz44100 = 3 };
// The code of `sampleRate` Hz, or none for a rate no sound stream declares.
std::optional<StreamSoundRate> streamSoundRateOf(int sampleRate);
// SoundStreamHead for MP3 streaming; `samplesPerFrame` is what one SWF frame plays (low 16 bits).
void writeSoundStreamHead(ByteBuffer& movie, StreamSoundRate rate, bool stereo, std::int64_t samplesPerFrame);
// SampleCount and SeekSamples that open every SoundStreamBlock body (low 16 bits of each).
void writeStreamBlockHeader(ByteBuffer& block, std::int64_t sampleCount, std::int64_t seekSamples);

}  // namespace zorbe
