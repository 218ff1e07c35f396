// Lays out one movie around the frames of one stream as the frame scanner finds them, and
// writes it as it goes: the frames go out from the read window they lie in, and no more
// than one block of them is ever held.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "convert/conversion.h"
#include "convert/frame_scanner.h"
#include "convert/spectrum_log.h"
#include "convert/stream_window.h"
#include "swf/movie_writer.h"

namespace zorbe {

class MovieBuilder final : private StreamWindow::Client {
 public:
  MovieBuilder(const ConversionSettings& settings, RunState& run, StreamWindow& window, FrameScanner& frames,
               const MetadataTexts& texts, const MovieOutput& output);
  ~MovieBuilder() override;
  MovieBuilder(const MovieBuilder&) = delete;
  MovieBuilder& operator=(const MovieBuilder&) = delete;

  // The whole movie, from the stream's first frame on.
  ConversionStatus build(const FoundHeader& first);
  std::int64_t swfFrameCount() const { return swfFrameCount_; }
  std::int64_t length() const { return movie_.length(); }

 private:
  // A frame of the block being planned: where it lies in the stream, or, once the window
  // could no longer hold the block, where its copy lies in spilled_.
  struct BlockFrame {
    std::int64_t position;
    std::int64_t length;   // header included
    std::int64_t present;  // of its bytes in the stream; the rest is zeros
    std::int64_t spilledAt;  // -1: still in the window
  };

  void beforeRefill(std::int64_t position, std::int64_t wanted) override;
  void writeOpening(const FoundHeader& first, StreamSoundRate rate);
  ConversionStatus writeBlock();
  // Takes the frame into the block being planned and, with spectrum, analyses it.
  void addFrame(const FoundHeader& frame);
  void analyse(const FoundHeader& frame, const std::uint8_t* bytes, std::int64_t present);
  // Copies the block's frames out of the window, which must move past them.
  void spillBlock();
  void writeBlockFrames(std::int64_t sampleCount);
  void writeSpectrum();

  const ConversionSettings& settings_;
  const int fps_;
  RunState& run_;
  StreamWindow& window_;
  FrameScanner& frames_;
  const MetadataTexts& texts_;
  const MovieOutput& output_;
  MovieWriter movie_;
  std::optional<SpectrumLog::Reader> replay_;

  FoundHeader current_;  // the next frame to copy
  std::int64_t samplesPerSwfFrame_ = 0;
  std::int64_t seekSamples_ = kStartingSeekSamples;
  std::int64_t swfFrameCount_ = 0;
  bool endOfStream_ = false;
  const layer3::SpectrumLevels* lastLevels_ = nullptr;
  std::vector<BlockFrame> block_;
  std::optional<std::int64_t> blockPin_;  // the first frame of the block still in the window
  std::vector<std::uint8_t> spilled_;
  std::vector<ByteSpan> spans_;
  // The analysis may read a little past a body; the tail beyond stays zero or stale, never unowned.
  std::array<std::uint8_t, 2048> frameBody_{};
};

}  // namespace zorbe
