#include "swf/movie_tags.h"

#include "swf/rect.h"

namespace zorbe {

int swfVersionFor(StringEncoding encoding) { return encoding == StringEncoding::Utf8 ? 6 : 5; }

void writeMovieHeader(ByteBuffer& movie, int fps, StringEncoding encoding) {
  movie.putBytes("FWS", 3);
  movie.putByte(static_cast<std::uint32_t>(swfVersionFor(encoding)));
  movie.putU32(0);
  putRect(movie, TwipsRect{});  // a 0 by 0 stage
  // FrameRate in 8.8 fixed point: no fraction.
  movie.putByte(0);
  movie.putByte(static_cast<std::uint32_t>(fps));
  movie.putU16(0);
}

void finishMovie(ByteBuffer& movie, std::int64_t frameCount) { finishMovieAt(movie, frameCount, kFrameCountAt); }

void finishMovieAt(ByteBuffer& movie, std::int64_t frameCount, std::int64_t frameCountAt) {
  // End goes in before the length is taken, so FileLength includes its two bytes.
  movie.putTagHeader(kTagEnd, 0);
  movie.patchU32(kFileLengthAt, static_cast<std::uint32_t>(movie.length()));
  movie.patchU16(frameCountAt, static_cast<std::uint32_t>(frameCount));
}

std::int64_t writeStageHeader(ByteBuffer& movie, const StageHeader& stage) {
  movie.putBytes("FWS", 3);
  movie.putByte(static_cast<std::uint32_t>(stage.version));
  movie.putU32(0);
  putRect(movie, TwipsRect{0, stage.widthTwips, 0, stage.heightTwips});
  movie.putByte(0);
  movie.putByte(static_cast<std::uint32_t>(stage.fps));
  const std::int64_t frameCountAt = movie.length();
  movie.putU16(0);
  return frameCountAt;
}

void writeShowFrame(ByteBuffer& movie) { movie.putTagHeader(kTagShowFrame, 0); }

std::optional<StreamSoundRate> streamSoundRateOf(int sampleRate) {
  switch (sampleRate) {
    case 11025: return StreamSoundRate::Hz11025;
    case 22050: return StreamSoundRate::Hz22050;
    case 44100: return StreamSoundRate::Hz44100;
    default: return std::nullopt;
  }
}

void writeSoundStreamHead(ByteBuffer& movie, StreamSoundRate rate, bool stereo, std::int64_t samplesPerFrame) {
  const ByteBuffer::Tag tag = movie.startTag(kTagSoundStreamHead);
  // Playback hint: 22 kHz, 16-bit, stereo, the same for every movie.
  movie.putByte(0x0B);
  // MP3 compression (2) in bits 7-4, the rate in bits 3-2, 16-bit samples, channel count.
  movie.putByte(0x22 + (static_cast<std::uint32_t>(rate) << 2) + (stereo ? 1 : 0));
  movie.putU16(static_cast<std::uint32_t>(samplesPerFrame));
  movie.putU32(kLatencySeek);
  movie.finishTag(tag);
}

void writeStreamBlockHeader(ByteBuffer& block, std::int64_t sampleCount, std::int64_t seekSamples) {
  block.putU16(static_cast<std::uint32_t>(sampleCount));
  block.putU16(static_cast<std::uint32_t>(seekSamples));
}

}  // namespace zorbe
