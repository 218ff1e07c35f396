#include "convert/conversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "convert/file_tags.h"
#include "convert/frame_header.h"
#include "convert/frame_scanner.h"
#include "convert/stream_window.h"
#include "layer3/decoder_tables.h"
#include "swf/movie_tags.h"
#include "text/utf8.h"

namespace zorbe {
namespace {

// FileLength is a 32-bit field.
constexpr std::int64_t kMaxMovieLength = 0xFFFFFFFF;
constexpr int kSubbandLimit = 32;
// The analysis may read a little past a body; the tail beyond stays zero or stale, never unowned.
constexpr int kFrameBodyCapacity = 2048;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The stream's length, or 0 when it cannot be told; only a hint for reserving the movie.
std::int64_t streamLength(std::FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(stream);
  return end > 0 ? static_cast<std::int64_t>(end) : 0;
}

// Builds one movie from one file; the run's analysis state comes in from outside.
class ConversionJob {
 public:
  ConversionJob(const ConversionSettings& settings, RunState& run, StreamWindow& mp3, FrameScanner& frames,
                std::int64_t fileLength, const MetadataTexts& texts)
      : settings_(settings), fps_(settings.fps.value()), run_(run), mp3_(mp3), frames_(frames),
        fileLength_(fileLength), texts_(texts) {}

  ConversionStatus build(const FoundHeader& first, ConversionResult& result);

 private:
  void writeOpening(const FoundHeader& first, StreamSoundRate rate);
  // Plans the next block and the MP3 frames in it; false once the movie would be too long.
  bool writeBlock();
  // Appends the frame to the block and, with spectrum, analyses it.
  void copyFrame(const FoundHeader& frame);

  const ConversionSettings& settings_;
  const int fps_;
  RunState& run_;
  StreamWindow& mp3_;
  FrameScanner& frames_;
  const std::int64_t fileLength_;
  const MetadataTexts texts_;

  FoundHeader current_;  // the next frame to copy
  std::int64_t samplesPerSwfFrame_ = 0;
  std::int64_t seekSamples_ = kStartingSeekSamples;
  std::int64_t swfFrameCount_ = 0;
  bool endOfStream_ = false;
  const layer3::SpectrumLevels* lastLevels_ = nullptr;
  // The frames of the block being planned, copied as they are found: the scan for the
  // next one may pass over any length of junk, which the window does not keep.
  std::vector<std::uint8_t> blockBytes_;
  std::array<std::uint8_t, kFrameBodyCapacity> frameBody_{};
  std::unique_ptr<ByteBuffer> movie_;
};

ConversionStatus ConversionJob::build(const FoundHeader& first, ConversionResult& result) {
  current_ = first;
  movie_ = std::make_unique<ByteBuffer>();
  // Frames are copied whole, so the movie is about the size of the file plus small tags.
  const std::int64_t perFrameShare = settings_.spectrum ? 2 : 16;
  try {
    movie_->reserve(std::min(fileLength_ + fileLength_ / perFrameShare + 65536, kMaxMovieLength + 1));
  } catch (const std::bad_alloc&) {
    // Only a hint: a file of mostly other bytes may need far less; growth decides.
  }
  const std::optional<StreamSoundRate> rate = streamSoundRateOf(first.info.sampleRate);
  if (!rate) return ConversionStatus::UnsupportedFormat;
  samplesPerSwfFrame_ = first.info.sampleRate / fps_;
  writeOpening(first, *rate);
  blockBytes_.reserve(static_cast<std::size_t>((samplesPerSwfFrame_ / 576 + 4) * (kMaxFrameBodyLength + 4)));
  layer3::buildDecoderTables(kSubbandLimit);
  while (!endOfStream_) {
    if (!writeBlock()) return ConversionStatus::TooLarge;
  }
  if (movie_->length() + 2 > kMaxMovieLength) return ConversionStatus::TooLarge;
  finishMovie(*movie_, swfFrameCount_);
  result.swfFrameCount = swfFrameCount_;
  result.movie = std::move(movie_);
  return ConversionStatus::Ok;
}

void ConversionJob::writeOpening(const FoundHeader& first, StreamSoundRate rate) {
  const StringEncoding encoding = settings_.stringEncoding;
  writeMovieHeader(*movie_, fps_, encoding);
  writeMetadataAction(*movie_, texts_, encoding);
  if (settings_.stopMode == StopMode::AtStart) writeStopAction(*movie_);
  writeSoundStreamHead(*movie_, rate, first.info.stereo != 0, samplesPerSwfFrame_);
}

bool ConversionJob::writeBlock() {
  lastLevels_ = nullptr;
  const std::int64_t n = current_.samples;
  const BlockPlan plan = planStreamBlock(samplesPerSwfFrame_, seekSamples_, n);
  const std::int64_t framesInBlock = plan.framesInBlock;
  seekSamples_ = plan.seekSamples;

  blockBytes_.clear();
  for (std::int64_t i = 0; i < framesInBlock; ++i) {
    copyFrame(current_);
    // The scan after a frame starts where the frame ends, even past the end of a cut-short file.
    FoundHeader next = frames_.findNext(current_.position + 4 + current_.info.bodyLength);
    if (next.position < 0) {
      endOfStream_ = true;
      break;
    }
    current_ = next;
  }
  const auto blockLength = static_cast<std::int64_t>(4 + blockBytes_.size());
  if (movie_->length() + 6 + blockLength > kMaxMovieLength) return false;

  movie_->putTagHeader(kTagSoundStreamBlock, blockLength);
  writeStreamBlockHeader(*movie_, framesInBlock * n, seekSamples_);
  movie_->putBytes(blockBytes_.data(), static_cast<std::int64_t>(blockBytes_.size()));

  if (settings_.spectrum && lastLevels_ != nullptr)
    writeSpectrumAction(*movie_, changedLevels(lastLevels_->band, run_.lastSent));
  if (endOfStream_) {
    if (settings_.gotoLabel) writeGotoLabelAction(*movie_, settings_.gotoLabel->c_str());
    if (settings_.stopMode == StopMode::AtEnd) writeStopAction(*movie_);
  }
  writeShowFrame(*movie_);
  ++swfFrameCount_;
  return true;
}

// Copies header and body; a body the file cuts short keeps its length, filled with zeros.
void ConversionJob::copyFrame(const FoundHeader& frame) {
  const std::int64_t frameLength = 4 + frame.info.bodyLength;
  const std::uint8_t* bytes = nullptr;
  const std::int64_t present = std::min(frameLength, mp3_.reach(frame.position, frameLength, bytes));
  blockBytes_.insert(blockBytes_.end(), bytes, bytes + present);
  blockBytes_.resize(blockBytes_.size() + static_cast<std::size_t>(frameLength - present), 0);
  if (!settings_.spectrum) return;
  // The header was found in the file, so at least its four bytes are present.
  const std::int64_t bodyPresent = std::max<std::int64_t>(present - 4, 0);
  if (bodyPresent > 0) std::memcpy(frameBody_.data(), bytes + 4, static_cast<std::size_t>(bodyPresent));
  std::memset(frameBody_.data() + bodyPresent, 0, static_cast<std::size_t>(frame.info.bodyLength - bodyPresent));
  lastLevels_ = run_.analyzer.analyzeFrame(frame.header, frameBody_.data(), frame.info.bodyLength);
}

// One file through the driver, from opening it to the finished movie or the reason why not.
class FileConversion {
 public:
  FileConversion(const ConversionSettings& settings, RunState& run, ConversionObserver& observer,
                 Mp3Fallback* fallback, ConversionResult& result)
      : settings_(settings), run_(run), observer_(observer), fallback_(fallback), result_(result) {}

  ConversionStatus convertOpenFile(std::FILE* stream);

 private:
  ConversionStatus convertMadeStream(MadeMp3& made);
  ConversionStatus convertStream(StreamWindow& window, FrameScanner& frames, const FoundHeader& first,
                                 std::int64_t lengthHint, const MadeStream* made);
  void chooseTexts(const SongTexts& texts);

  const ConversionSettings& settings_;
  RunState& run_;
  ConversionObserver& observer_;
  Mp3Fallback* fallback_;
  ConversionResult& result_;
};

void FileConversion::chooseTexts(const SongTexts& texts) {
  result_.songTexts = texts;
  result_.movieTexts = movieTexts(texts, result_.stringEncoding);
}

ConversionStatus FileConversion::convertStream(StreamWindow& window, FrameScanner& frames, const FoundHeader& first,
                                               std::int64_t lengthHint, const MadeStream* made) {
  auto job = std::make_unique<ConversionJob>(settings_, run_, window, frames, lengthHint, result_.movieTexts);
  const ConversionStatus status = job->build(first, result_);
  if (status != ConversionStatus::Ok) return status;
  ConversionObserver::Summary summary;
  summary.swfFrameCount = result_.swfFrameCount;
  summary.foreignBytes = frames.foreignBytes();
  if (made != nullptr) summary.notes = made->closingNotes();
  observer_.finished(settings_, summary);
  return status;
}

// Converts the MP3 stream the fallback makes of a file the copy path refused; its texts
// come from the file's own metadata.
ConversionStatus FileConversion::convertMadeStream(MadeMp3& made) {
  chooseTexts(made.texts);
  if (!result_.cover) result_.cover = std::move(made.cover);
  observer_.textsChosen(result_.songTexts, result_.stringEncoding);
  StreamWindow window(*made.frames);
  if (!window.ready()) return ConversionStatus::OutOfMemory;
  FrameScanner frames(window, 0);
  const FirstFrame first = frames.findFirst();
  if (first.result != FirstFrameResult::Found) {
    result_.message = "no MP3 frame came out of the encoder";
    return ConversionStatus::CannotMakeMp3;
  }
  observer_.formatFound(first.header.info, made.notes);
  return convertStream(window, frames, first.header, made.lengthHint, made.frames.get());
}

ConversionStatus FileConversion::convertOpenFile(std::FILE* stream) {
  observer_.opened(result_.path);
  const std::int64_t fileLength = streamLength(stream);
  result_.stringEncoding = settings_.stringEncoding;
  chooseTexts(readSongTexts(stream, settings_.tagPreference));
  if (settings_.coverArt) result_.cover = readCover(stream, kMaxCoverBytes);
  const std::int64_t audioEnd = audioEndOf(stream, fileLength);
  bool freeFormat = false;
  {
    FileByteSource file(stream);
    StreamWindow window(file);
    if (!window.ready()) return ConversionStatus::OutOfMemory;
    FrameScanner frames(window, fileLength, audioEnd);
    const FirstFrame first = frames.findFirst();
    if (first.result == FirstFrameResult::Found) {
      observer_.textsChosen(result_.songTexts, result_.stringEncoding);
      observer_.formatFound(first.header.info, {});
      return convertStream(window, frames, first.header, fileLength, nullptr);
    }
    if (first.result == FirstFrameResult::NotAudio) {
      result_.message = std::string("is a ") + first.kind + ", not audio";
      return ConversionStatus::NotAudio;
    }
    freeFormat = first.result == FirstFrameResult::FreeFormat;
  }
  if (fallback_ == nullptr || std::fseek(stream, 0, SEEK_SET) != 0) {
    observer_.textsChosen(result_.songTexts, result_.stringEncoding);
    return ConversionStatus::UnsupportedFormat;
  }
  std::clearerr(stream);
  MadeMp3 made = fallback_->make(stream);
  if (!made.frames) {
    observer_.textsChosen(result_.songTexts, result_.stringEncoding);
    result_.message = made.failure.empty() || !freeFormat ? made.failure : "free-format MP3: " + made.failure;
    return made.failure.empty() ? ConversionStatus::UnsupportedFormat : ConversionStatus::CannotMakeMp3;
  }
  return convertMadeStream(made);
}

}  // namespace

StopMode stopModeFrom(int setting) {
  if (setting == 1) return StopMode::AtStart;
  if (setting == 2) return StopMode::AtEnd;
  return StopMode::None;
}

std::string mp3FileName(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.size() - dot == 4) {
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".mp3") return path;
  }
  return path + ".mp3";
}

std::string inputFileName(const std::string& path, bool otherFormats) {
  std::string name = mp3FileName(path);
  if (!otherFormats || name == path) return name;
  std::error_code error;
  if (!std::filesystem::exists(name, error) && std::filesystem::is_regular_file(path, error)) return path;
  return name;
}

ConversionResult convertMp3ToSwf(const ConversionSettings& settings, RunState& run, ConversionObserver* observer,
                                 Mp3Fallback* fallback) {
  ConversionObserver quiet;
  ConversionResult result;
  result.path = inputFileName(settings.mp3Path.value_or(""), fallback != nullptr);
  if (settings.gotoLabel && static_cast<std::int64_t>(settings.gotoLabel->size()) > kMaxGotoLabelLength) {
    result.status = ConversionStatus::LabelTooLong;
    return result;
  }
  if (settings.gotoLabel && settings.stringEncoding == StringEncoding::Utf8 &&
      !text::isWellFormedUtf8(*settings.gotoLabel)) {
    result.status = ConversionStatus::LabelNotUtf8;
    return result;
  }
  // Some systems open a directory for reading, which then reads as an empty file.
  std::error_code ignored;
  if (std::filesystem::is_directory(result.path, ignored)) {
    result.status = ConversionStatus::CannotOpen;
    result.systemError = EISDIR;
    return result;
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(result.path.c_str(), "rb"));
  if (!stream) {
    result.status = ConversionStatus::CannotOpen;
    result.systemError = errno;
    return result;
  }
  try {
    FileConversion conversion(settings, run, observer != nullptr ? *observer : quiet, fallback, result);
    result.status = conversion.convertOpenFile(stream.get());
  } catch (const std::bad_alloc&) {
    result.status = ConversionStatus::OutOfMemory;
  }
  if (result.status != ConversionStatus::Ok) result.movie.reset();
  return result;
}

}  // namespace zorbe
