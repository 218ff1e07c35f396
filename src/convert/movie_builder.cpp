#include "convert/movie_builder.h"

#include <algorithm>
#include <cstring>

#include "swf/action_tags.h"
#include "swf/movie_tags.h"

namespace zorbe {
namespace {

// FileLength is a 32-bit field.
constexpr std::int64_t kMaxMovieLength = 0xFFFFFFFF;
// What a frame the file cuts short is filled up with.
constexpr std::array<std::uint8_t, kMaxFrameBodyLength + 4> kZeros{};

}  // namespace

MovieBuilder::MovieBuilder(const ConversionSettings& settings, RunState& run, StreamWindow& window,
                           FrameScanner& frames, const MetadataTexts& texts, const MovieOutput& output)
    : settings_(settings), fps_(settings.fps.value()), run_(run), window_(window), frames_(frames), texts_(texts),
      output_(output), movie_(*output.sink) {
  if (output.replay != nullptr) replay_.emplace(*output.replay);
  window_.setClient(this);
}

MovieBuilder::~MovieBuilder() {
  window_.setClient(nullptr);
  window_.unpin();
}

ConversionStatus MovieBuilder::build(const FoundHeader& first) {
  current_ = first;
  const std::optional<StreamSoundRate> rate = streamSoundRateOf(first.info.sampleRate);
  if (!rate) return ConversionStatus::UnsupportedFormat;
  samplesPerSwfFrame_ = first.info.sampleRate / fps_;
  writeOpening(first, *rate);
  while (!endOfStream_) {
    const ConversionStatus status = writeBlock();
    if (status != ConversionStatus::Ok) return status;
  }
  if (movie_.length() + 2 > kMaxMovieLength) return ConversionStatus::TooLarge;
  const bool preset = output_.presetLength.has_value();
  if (!finishStreamedMovie(movie_, swfFrameCount_, preset)) return ConversionStatus::WriteFailed;
  // A second pass makes what the first measured, unless the file changed between them.
  if (preset && (movie_.length() != *output_.presetLength || swfFrameCount_ != output_.presetFrames))
    return ConversionStatus::SourceChanged;
  return ConversionStatus::Ok;
}

void MovieBuilder::writeOpening(const FoundHeader& first, StreamSoundRate rate) {
  ByteBuffer& bytes = movie_.bytes();
  const StringEncoding encoding = settings_.stringEncoding;
  writeMovieHeader(bytes, fps_, encoding);
  if (output_.presetLength) presetMovieHeader(movie_, *output_.presetLength, output_.presetFrames);
  writeMetadataAction(bytes, texts_, encoding);
  if (settings_.stopMode == StopMode::AtStart) writeStopAction(bytes);
  writeSoundStreamHead(bytes, rate, first.info.stereo != 0, samplesPerSwfFrame_);
}

// Before the window moves the bytes it holds, the frames borrowed from them go out, and
// only the block being planned stays: unless it and the junk after it outgrow the window.
void MovieBuilder::beforeRefill(std::int64_t position, std::int64_t wanted) {
  movie_.settle();
  if (blockPin_ && position + wanted - *blockPin_ > window_.capacity()) spillBlock();
  if (blockPin_)
    window_.pin(*blockPin_);
  else
    window_.unpin();
}

void MovieBuilder::spillBlock() {
  for (BlockFrame& frame : block_) {
    if (frame.spilledAt >= 0) continue;
    const std::uint8_t* bytes = nullptr;
    window_.reach(frame.position, frame.present, bytes);
    frame.spilledAt = static_cast<std::int64_t>(spilled_.size());
    spilled_.insert(spilled_.end(), bytes, bytes + frame.present);
    spilled_.resize(spilled_.size() + static_cast<std::size_t>(frame.length - frame.present), 0);
  }
  blockPin_.reset();
}

ConversionStatus MovieBuilder::writeBlock() {
  lastLevels_ = nullptr;
  const std::int64_t n = current_.samples;
  const BlockPlan plan = planStreamBlock(samplesPerSwfFrame_, seekSamples_, n);
  seekSamples_ = plan.seekSamples;

  block_.clear();
  spilled_.clear();
  for (std::int64_t i = 0; i < plan.framesInBlock; ++i) {
    addFrame(current_);
    // The scan after a frame starts where the frame ends, even past the end of a cut-short file.
    const FoundHeader next = frames_.findNext(current_.position + 4 + current_.info.bodyLength);
    if (next.position < 0) {
      endOfStream_ = true;
      break;
    }
    current_ = next;
  }
  std::int64_t frameBytes = 0;
  for (const BlockFrame& frame : block_) frameBytes += frame.length;
  if (movie_.length() + 6 + 4 + frameBytes > kMaxMovieLength) return ConversionStatus::TooLarge;
  writeBlockFrames(plan.framesInBlock * n);
  blockPin_.reset();

  ByteBuffer& bytes = movie_.bytes();
  writeSpectrum();
  if (endOfStream_) {
    if (settings_.gotoLabel) writeGotoLabelAction(bytes, settings_.gotoLabel->c_str());
    if (settings_.stopMode == StopMode::AtEnd) writeStopAction(bytes);
  }
  writeShowFrame(bytes);
  ++swfFrameCount_;
  return movie_.failed() ? ConversionStatus::WriteFailed : ConversionStatus::Ok;
}

// Frames still in the window go out from there; the window keeps them until the writer
// has settled, which it does before any refill.
void MovieBuilder::writeBlockFrames(std::int64_t sampleCount) {
  spans_.clear();
  bool spilled = false;
  for (const BlockFrame& frame : block_) {
    if (frame.spilledAt >= 0) {
      spans_.push_back({spilled_.data() + frame.spilledAt, static_cast<std::size_t>(frame.length)});
      spilled = true;
      continue;
    }
    const std::uint8_t* bytes = nullptr;
    window_.reach(frame.position, frame.present, bytes);
    spans_.push_back({bytes, static_cast<std::size_t>(frame.present)});
    if (frame.length > frame.present) spans_.push_back({kZeros.data(), static_cast<std::size_t>(frame.length - frame.present)});
  }
  writeSoundStreamBlock(movie_, sampleCount, seekSamples_, spans_);
  // The copies are made anew for the next block.
  if (spilled) movie_.settle();
}

void MovieBuilder::addFrame(const FoundHeader& frame) {
  const std::int64_t length = 4 + frame.info.bodyLength;
  const std::uint8_t* bytes = nullptr;
  const std::int64_t present = std::min(length, window_.reach(frame.position, length, bytes));
  if (!blockPin_) {
    blockPin_ = frame.position;
    window_.pin(frame.position);
  }
  block_.push_back({frame.position, length, present, -1});
  if (settings_.spectrum && !replay_) analyse(frame, bytes, present);
}

// A body the file cuts short is analysed as it is copied: with zeros for the missing part.
void MovieBuilder::analyse(const FoundHeader& frame, const std::uint8_t* bytes, std::int64_t present) {
  // The header was found in the file, so at least its four bytes are present.
  const std::int64_t bodyPresent = std::max<std::int64_t>(present - 4, 0);
  if (bodyPresent > 0) std::memcpy(frameBody_.data(), bytes + 4, static_cast<std::size_t>(bodyPresent));
  std::memset(frameBody_.data() + bodyPresent, 0, static_cast<std::size_t>(frame.info.bodyLength - bodyPresent));
  lastLevels_ = run_.analyzer.analyzeFrame(frame.header, frameBody_.data(), frame.info.bodyLength);
}

void MovieBuilder::writeSpectrum() {
  if (!settings_.spectrum) return;
  ByteBuffer& bytes = movie_.bytes();
  if (replay_) {
    SpectrumChanges changes;
    if (replay_->next(changes)) writeSpectrumAction(bytes, changes);
    return;
  }
  if (lastLevels_ == nullptr) {
    if (output_.record != nullptr) output_.record->add(nullptr);
    return;
  }
  const SpectrumChanges changes = changedLevels(lastLevels_->band, run_.lastSent);
  if (output_.record != nullptr) output_.record->add(&changes);
  writeSpectrumAction(bytes, changes);
}

}  // namespace zorbe
