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
#include "convert/frame_scanner.h"
#include "convert/movie_builder.h"
#include "convert/spectrum_log.h"
#include "convert/stream_window.h"
#include "convert/supported_header.h"
#include "swf/movie_tags.h"
#include "text/utf8.h"

namespace zorbe {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The stream's length, or 0 when it cannot be told.
std::int64_t streamLength(std::FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(stream);
  return end > 0 ? static_cast<std::int64_t>(end) : 0;
}

// FileLength is a 32-bit field.
constexpr std::int64_t kMaxMovieLength = 0xFFFFFFFF;
// What a movie holds besides its frames at the least: the sound stream head, one block's
// tag header and counts, its ShowFrame and the End tag.
constexpr std::int64_t kLeastStreamOverhead = 10 + 6 + 4 + 2 + 2;

// The bytes of a movie that do not depend on the song's length: the opening tags
// (header, the song's texts, a stop) and the actions of the last frame.
std::int64_t fixedMovieBytes(const ConversionSettings& settings, const MetadataTexts& texts) {
  ByteBuffer bytes;
  writeMovieHeader(bytes, settings.fps.value(), settings.stringEncoding);
  writeMetadataAction(bytes, texts, settings.stringEncoding);
  if (settings.stopMode != StopMode::None) writeStopAction(bytes);
  if (settings.gotoLabel) writeGotoLabelAction(bytes, settings.gotoLabel->c_str());
  return bytes.length() + kLeastStreamOverhead;
}

// Whether a movie of the audio from `firstFrame` to `audioEnd` can fit FileLength, judged
// before a byte is written: frames are copied whole, so a span that does not fit with the
// movie's fixed bytes does not fit as a movie either, unless most of it is junk.
bool audioSpanFits(std::int64_t firstFrame, std::int64_t audioEnd, std::int64_t fixedBytes) {
  return audioEnd - firstFrame <= kMaxMovieLength - fixedBytes;
}

// One file through the driver, from opening it to the finished movie or the reason why not.
class FileConversion {
 public:
  FileConversion(const ConversionSettings& settings, RunState& run, const MovieOutput& output,
                 ConversionObserver& observer, Mp3Fallback* fallback, ConversionResult& result)
      : settings_(settings), run_(run), output_(output), observer_(observer), fallback_(fallback), result_(result) {}

  ConversionStatus convertOpenFile(std::FILE* stream);
  // The MP3 stream a first pass kept of what the fallback made, with that pass's texts.
  ConversionStatus convertSpool(std::FILE* spool, const SongTexts& texts);

 private:
  ConversionStatus convertMadeStream(MadeMp3& made);
  ConversionStatus convertStream(StreamWindow& window, FrameScanner& frames, const FoundHeader& first,
                                 const MadeStream* made);
  void chooseTexts(const SongTexts& texts);

  const ConversionSettings& settings_;
  RunState& run_;
  const MovieOutput& output_;
  ConversionObserver& observer_;
  Mp3Fallback* fallback_;
  ConversionResult& result_;
};

// What a made stream gives, also kept in a file for a second pass to read again.
class SpoolingStream final : public MadeStream {
 public:
  SpoolingStream(MadeStream& stream, std::FILE* spool) : stream_(stream), spool_(spool) {}
  std::size_t read(std::uint8_t* into, std::size_t wanted) override {
    const std::size_t got = stream_.read(into, wanted);
    if (got > 0 && std::fwrite(into, 1, got, spool_) != got) failed_ = true;
    return got;
  }
  std::vector<std::string> closingNotes() const override { return stream_.closingNotes(); }
  bool failed() const { return failed_; }

 private:
  MadeStream& stream_;
  std::FILE* spool_;
  bool failed_ = false;
};

void FileConversion::chooseTexts(const SongTexts& texts) {
  result_.songTexts = texts;
  result_.movieTexts = movieTexts(texts, result_.stringEncoding);
}

ConversionStatus FileConversion::convertStream(StreamWindow& window, FrameScanner& frames, const FoundHeader& first,
                                               const MadeStream* made) {
  MovieBuilder builder(settings_, run_, window, frames, result_.movieTexts, output_);
  const ConversionStatus status = builder.build(first);
  result_.swfFrameCount = builder.swfFrameCount();
  result_.movieLength = builder.length();
  if (status != ConversionStatus::Ok) return status;
  ConversionObserver::Summary summary;
  summary.swfFrameCount = result_.swfFrameCount;
  summary.foreignBytes = frames.foreignBytes();
  summary.notAudioBytes = frames.notAudioBytes();
  if (made != nullptr) summary.notes = made->closingNotes();
  observer_.finished(settings_, summary);
  return status;
}

// Converts the MP3 stream the fallback makes of a file the copy path refused; its texts
// come from the file's own metadata.
ConversionStatus FileConversion::convertMadeStream(MadeMp3& made) {
  result_.madeByFallback = true;
  chooseTexts(made.texts);
  if (!result_.cover) result_.cover = std::move(made.cover);
  observer_.textsChosen(result_.songTexts, result_.stringEncoding);
  std::optional<SpoolingStream> spooling;
  MadeStream* stream = made.frames.get();
  if (output_.spool != nullptr) stream = &spooling.emplace(*made.frames, output_.spool);
  StreamWindow window(*stream);
  if (!window.ready()) return ConversionStatus::OutOfMemory;
  FrameScanner frames(window, 0);
  const FirstFrame first = frames.findFirst();
  if (first.result != FirstFrameResult::Found) {
    result_.message = "no MP3 frame came out of the encoder";
    return ConversionStatus::CannotMakeMp3;
  }
  observer_.formatFound(first.header.info, made.notes);
  const ConversionStatus status = convertStream(window, frames, first.header, stream);
  if (status == ConversionStatus::Ok && spooling && (spooling->failed() || std::fflush(output_.spool) != 0))
    return ConversionStatus::WriteFailed;
  return status;
}

ConversionStatus FileConversion::convertSpool(std::FILE* spool, const SongTexts& texts) {
  result_.stringEncoding = settings_.stringEncoding;
  chooseTexts(texts);
  std::rewind(spool);
  FileByteSource file(spool);
  StreamWindow window(file);
  if (!window.ready()) return ConversionStatus::OutOfMemory;
  FrameScanner frames(window, 0);
  const FirstFrame first = frames.findFirst();
  if (first.result != FirstFrameResult::Found) return ConversionStatus::SourceChanged;
  return convertStream(window, frames, first.header, nullptr);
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
      // Refused from its size alone, so that nothing of a movie that cannot be is written.
      const std::int64_t end = std::min(audioEnd, fileLength);
      if (fileLength > 0 && !audioSpanFits(first.header.position, end, fixedMovieBytes(settings_, result_.movieTexts)))
        return ConversionStatus::TooLarge;
      return convertStream(window, frames, first.header, nullptr);
    }
    if (first.result == FirstFrameResult::NotAudio) {
      result_.message = std::string("is a ") + first.kind + ", not audio";
      return ConversionStatus::NotAudio;
    }
    freeFormat = first.result == FirstFrameResult::FreeFormat;
    result_.otherAudio = freeFormat || *first.kind != '\0';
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

namespace {

// What a file that exists but is neither a regular file nor a directory is; null for the
// others, and when nothing is there.
const char* notAFile(const std::filesystem::file_status& status) {
  using std::filesystem::file_type;
  switch (status.type()) {
    case file_type::fifo: return "a named pipe (FIFO)";
    case file_type::character: return "a character device";
    case file_type::block: return "a block device";
    case file_type::socket: return "a socket";
    case file_type::unknown: return "a file of unknown type";
    default: return nullptr;
  }
}

}  // namespace

ConversionStatus gotoLabelStatus(const ConversionSettings& settings) {
  if (!settings.gotoLabel) return ConversionStatus::Ok;
  if (static_cast<std::int64_t>(settings.gotoLabel->size()) > kMaxGotoLabelLength) return ConversionStatus::LabelTooLong;
  if (settings.stringEncoding == StringEncoding::Utf8 && !text::isWellFormedUtf8(*settings.gotoLabel))
    return ConversionStatus::LabelNotUtf8;
  return ConversionStatus::Ok;
}

namespace {

// Opens the song the settings name, for reading in large blocks; none, with the reason in
// `result`, when it is not to be read.
std::FILE* openSong(const ConversionSettings& settings, bool otherFormats, ConversionResult& result) {
  result.path = inputFileName(settings.mp3Path.value_or(""), otherFormats);
  if (const ConversionStatus label = gotoLabelStatus(settings); label != ConversionStatus::Ok) {
    result.status = label;
    return nullptr;
  }
  // Some systems open a directory for reading, which then reads as an empty file.
  std::error_code ignored;
  const std::filesystem::file_status kind = std::filesystem::status(result.path, ignored);
  if (std::filesystem::is_directory(kind)) {
    result.status = ConversionStatus::CannotOpen;
    result.systemError = EISDIR;
    return nullptr;
  }
  // A named pipe would block the open until a writer came, and neither it nor a device
  // can be read twice or from its end, as the tags need.
  if (const char* what = notAFile(kind)) {
    result.status = ConversionStatus::NotAudio;
    result.message = std::string("is ") + what + ", not a regular file";
    return nullptr;
  }
  errno = 0;
  std::FILE* stream = std::fopen(result.path.c_str(), "rb");
  if (stream == nullptr) {
    result.status = ConversionStatus::CannotOpen;
    result.systemError = errno;
    return nullptr;
  }
  // The frames are read in large blocks straight into the stream window; a stdio buffer
  // would only add a copy and a read for each.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

void convertOpenSong(const ConversionSettings& settings, RunState& run, const MovieOutput& output,
                     ConversionObserver& observer, Mp3Fallback* fallback, std::FILE* stream, ConversionResult& result) {
  try {
    FileConversion conversion(settings, run, output, observer, fallback, result);
    result.status = conversion.convertOpenFile(stream);
  } catch (const std::bad_alloc&) {
    result.status = ConversionStatus::OutOfMemory;
  }
}

}  // namespace

ConversionResult convertMp3ToSwf(const ConversionSettings& settings, RunState& run, const MovieOutput& output,
                                 ConversionObserver* observer, Mp3Fallback* fallback) {
  ConversionObserver quiet;
  ConversionResult result;
  const std::unique_ptr<std::FILE, FileCloser> stream(openSong(settings, fallback != nullptr, result));
  if (stream) convertOpenSong(settings, run, output, observer != nullptr ? *observer : quiet, fallback, stream.get(), result);
  return result;
}

MeasuredMovie::MeasuredMovie(const ConversionSettings& settings, Mp3Fallback* fallback)
    : settings_(settings), fallback_(fallback), spectrum_(std::make_unique<SpectrumLog>()) {}

MeasuredMovie::~MeasuredMovie() {
  if (spool_ != nullptr) std::fclose(spool_);
  if (song_ != nullptr) std::fclose(song_);
}

const ConversionResult& MeasuredMovie::measure(RunState* run, ConversionObserver* observer) {
  CountingSink counting;
  MovieOutput output;
  output.sink = &counting;
  output.record = spectrum_.get();
  // Nothing beyond the temporary file is left behind: the system removes it, also when
  // the process is killed.
  if (fallback_ != nullptr) spool_ = std::tmpfile();
  output.spool = spool_;
  RunState fresh;
  ConversionObserver quiet;
  measured_ = ConversionResult{};
  // The song stays open for the second pass, which so reads the same file even when
  // another is renamed over it in between.
  song_ = openSong(settings_, spool_ != nullptr, measured_);
  if (song_ != nullptr)
    convertOpenSong(settings_, run != nullptr ? *run : fresh, output, observer != nullptr ? *observer : quiet,
                    spool_ != nullptr ? fallback_ : nullptr, song_, measured_);
  return measured_;
}

ConversionResult MeasuredMovie::write(ByteSink& sink) const {
  MovieOutput output;
  output.sink = &sink;
  output.replay = spectrum_.get();
  output.presetLength = measured_.movieLength;
  output.presetFrames = measured_.swfFrameCount;
  RunState run;
  ConversionObserver quiet;
  ConversionResult result;
  result.path = measured_.path;
  try {
    FileConversion conversion(settings_, run, output, quiet, nullptr, result);
    if (measured_.madeByFallback) {
      result.status = conversion.convertSpool(spool_, measured_.songTexts);
      return result;
    }
    // The copy path took the file in the first pass, so no fallback is needed in the second.
    std::clearerr(song_);
    std::fseek(song_, 0, SEEK_SET);
    result.status = conversion.convertOpenFile(song_);
  } catch (const std::bad_alloc&) {
    result.status = ConversionStatus::OutOfMemory;
  }
  // What the first pass took and the second cannot (cut, grown, no longer audio) has
  // changed in between.
  if (result.status != ConversionStatus::Ok && result.status != ConversionStatus::OutOfMemory &&
      result.status != ConversionStatus::WriteFailed)
    result.status = ConversionStatus::SourceChanged;
  return result;
}

}  // namespace zorbe
