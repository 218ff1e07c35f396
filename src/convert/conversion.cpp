#include "convert/conversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <vector>

#include "convert/frame_header.h"
#include "convert/frame_scanner.h"
#include "convert/id3v1.h"
#include "convert/id3v2.h"
#include "convert/stream_window.h"
#include "convert/tag_text.h"
#include "convert/trailing_tags.h"
#include "swf/movie_tags.h"

namespace zorbe {
namespace {

// FileLength is a 32-bit field.
constexpr std::int64_t kMaxMovieLength = 0xFFFFFFFF;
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

// Reads the ID3v1 tag from the last 128 bytes (a shorter file is probed at its start),
// then goes back to the start of the file, tag or no tag.
bool readId3v1FromStream(std::FILE* stream, Id3v1Tag& tag) {
  std::array<std::uint8_t, kId3v1Length> probe{};
  if (std::fseek(stream, -kId3v1Length, SEEK_END) != 0) std::fseek(stream, 0, SEEK_SET);
  const std::size_t got = std::fread(probe.data(), 1, probe.size(), stream);
  std::clearerr(stream);
  std::fseek(stream, 0, SEEK_SET);
  return readId3v1Tag(probe.data(), static_cast<std::int64_t>(got), tag);
}

// Bytes asked of the stream per read of an ID3v2 tag; memory grows only with what arrives.
constexpr std::size_t kTagReadSize = 65536;

// The ID3v2 tag at the start of the file, as far as the file holds it, then back to the
// start. A file with no tag gives no bytes; so does one whose tag cannot be held in memory.
std::vector<std::uint8_t> readId3v2Bytes(std::FILE* stream) {
  std::vector<std::uint8_t> tag(kId3v2HeaderLength);
  std::fseek(stream, 0, SEEK_SET);
  const std::size_t got = std::fread(tag.data(), 1, tag.size(), stream);
  const std::optional<Id3v2Header> header = parseId3v2Header(tag.data(), static_cast<std::int64_t>(got));
  if (header) {
    const std::size_t wanted = static_cast<std::size_t>(kId3v2HeaderLength + header->size);
    try {
      while (tag.size() < wanted) {
        const std::size_t before = tag.size();
        tag.resize(std::min(wanted, before + kTagReadSize));
        const std::size_t more = std::fread(tag.data() + before, 1, tag.size() - before, stream);
        tag.resize(before + more);
        if (more == 0) break;
      }
    } catch (const std::bad_alloc&) {
      tag.clear();
    }
  } else {
    tag.clear();
  }
  std::clearerr(stream);
  std::fseek(stream, 0, SEEK_SET);
  return tag;
}

Id3v2Texts readId3v2FromStream(std::FILE* stream) {
  const std::vector<std::uint8_t> tag = readId3v2Bytes(stream);
  return tag.empty() ? Id3v2Texts{} : readId3v2Texts(tag.data(), static_cast<std::int64_t>(tag.size()));
}

// Builds one movie from one file; the run's analysis state comes in from outside.
class ConversionJob {
 public:
  ConversionJob(const ConversionSettings& settings, RunState& run, std::FILE* console, StreamWindow& mp3,
                FrameScanner& frames, std::int64_t fileLength, const MetadataTexts& texts)
      : settings_(settings), fps_(checkedFps(settings.fps)), run_(run), console_(console), mp3_(mp3),
        frames_(frames), fileLength_(fileLength), texts_(texts) {}

  void setClosingNotes(std::function<std::vector<std::string>()> notes) { closingNotes_ = std::move(notes); }

  ConversionStatus build(const FoundHeader& first, ConversionResult& result);

 private:
  void writeOpening(const FoundHeader& first);
  // Plans the next block and the MP3 frames in it; false once the movie would be too long.
  bool writeBlock();
  // Appends the frame to the block and, with spectrum, analyses it.
  void copyFrame(const FoundHeader& frame);
  void writeClosing();

  const ConversionSettings& settings_;
  const int fps_;  // the front ends check the range; checked again so no division can fail
  RunState& run_;
  std::FILE* console_;
  StreamWindow& mp3_;
  FrameScanner& frames_;
  const std::int64_t fileLength_;
  const MetadataTexts texts_;
  std::function<std::vector<std::string>()> closingNotes_;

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
  const std::int64_t perFrameShare = settings_.spectrum != 0 ? 2 : 16;
  try {
    movie_->reserve(std::min(fileLength_ + fileLength_ / perFrameShare + 65536, kMaxMovieLength + 1));
  } catch (const std::bad_alloc&) {
    // Only a hint: a file of mostly other bytes may need far less; growth decides.
  }
  writeOpening(first);
  samplesPerSwfFrame_ = first.info.sampleRate / fps_;
  blockBytes_.reserve(static_cast<std::size_t>((samplesPerSwfFrame_ / 576 + 4) * (kMaxFrameBodyLength + 4)));
  while (!endOfStream_) {
    if (!writeBlock()) return ConversionStatus::TooLarge;
  }
  writeClosing();
  if (movie_->length() + 2 > kMaxMovieLength) return ConversionStatus::TooLarge;
  finishMovie(*movie_, swfFrameCount_);
  result.swfFrameCount = swfFrameCount_;
  result.movie = std::move(movie_);
  return ConversionStatus::Ok;
}

void ConversionJob::writeOpening(const FoundHeader& first) {
  const StringEncoding encoding = stringEncodingOf(settings_);
  writeMovieHeader(*movie_, fps_, encoding);
  writeMetadataAction(*movie_, texts_, encoding);
  if (settings_.stopMode == 1) writeStopAction(*movie_);
  writeSoundStreamHead(*movie_, fps_, first.info.stereo != 0, first.info.sampleRate);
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

  if (settings_.spectrum != 0 && lastLevels_ != nullptr)
    writeSpectrumAction(*movie_, lastLevels_->band, run_.lastSent);
  if (endOfStream_) {
    if (settings_.gotoLabel) writeGotoLabelAction(*movie_, settings_.gotoLabel->c_str());
    if (settings_.stopMode == 2) writeStopAction(*movie_);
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
  if (settings_.spectrum == 0) return;
  // The header was found in the file, so at least its four bytes are present.
  const std::int64_t bodyPresent = std::max<std::int64_t>(present - 4, 0);
  if (bodyPresent > 0) std::memcpy(frameBody_.data(), bytes + 4, static_cast<std::size_t>(bodyPresent));
  std::memset(frameBody_.data() + bodyPresent, 0, static_cast<std::size_t>(frame.info.bodyLength - bodyPresent));
  lastLevels_ = run_.analyzer.analyzeFrame(frame.header, frameBody_.data(), frame.info.bodyLength);
}

void ConversionJob::writeClosing() {
  if (console_ == nullptr) return;
  if (closingNotes_)
    for (const std::string& note : closingNotes_()) std::fprintf(console_, "\t%s\n", note.c_str());
  if (frames_.foreignBytes() > 0)
    std::fprintf(console_, "\tSkipped %lld bytes that are not part of this stream (frames of another format)\n",
                 static_cast<long long>(frames_.foreignBytes()));
  std::fprintf(console_, "\tFrame rate = %d,  Number of frames = %lld%s\n", fps_,
               static_cast<long long>(swfFrameCount_), settings_.spectrum != 0 ? " (with frequency spectrum)" : "");
}

void printSongTexts(std::FILE* console, const SongTexts& texts, StringEncoding encoding,
                    ConsoleTextEncoder consoleText) {
  if (console == nullptr || !texts.fromTag) return;
  const auto line = [&](const char* label, const SongText& text) {
    std::fprintf(console, "%s%s\n", label, consoleString(text, encoding, consoleText).c_str());
  };
  line("\tTitle:  ", texts.title);
  line("\tArtist: ", texts.artist);
  line("\tAlbum:  ", texts.album);
}

// Reads the tags and chooses the song's texts; then the stream stands at the start.
SongTexts readSongTexts(const ConversionSettings& settings, std::FILE* stream) {
  Id3v1Tag id3v1{};
  const bool hasId3v1 = readId3v1FromStream(stream, id3v1);
  const TagPreference preference = tagPreferenceFrom(settings.id3v2);
  std::optional<Id3v2Texts> id3v2;
  if (needsId3v2(preference, hasId3v1)) id3v2 = readId3v2FromStream(stream);
  return chooseSongTexts(preference, hasId3v1 ? &id3v1 : nullptr, id3v2 ? &*id3v2 : nullptr);
}

void setSongTexts(const SongTexts& texts, ConversionResult& result) {
  result.songTexts = texts;
  result.movieTexts = movieTexts(texts, result.stringEncoding);
}

void printFormat(std::FILE* console, const FoundHeader& first, const std::vector<std::string>& notes) {
  if (console == nullptr) return;
  std::fprintf(console, "\t%s  %d hz  %d kbps\n", first.info.stereo != 0 ? "Stereo" : "Mono", first.info.sampleRate,
               first.info.bitrate);
  for (const std::string& note : notes) std::fprintf(console, "\t%s\n", note.c_str());
}

ConversionStatus convertStream(const ConversionSettings& settings, RunState& run, std::FILE* console,
                               StreamWindow& window, FrameScanner& frames, const FoundHeader& first,
                               std::int64_t lengthHint, ConversionResult& result,
                               std::function<std::vector<std::string>()> closingNotes = {}) {
  auto job = std::make_unique<ConversionJob>(settings, run, console, window, frames, lengthHint, result.movieTexts);
  job->setClosingNotes(std::move(closingNotes));
  return job->build(first, result);
}

// Converts the MP3 stream the fallback makes of a file the copy path refused; its texts
// come from the file's own metadata.
ConversionStatus convertMadeStream(const ConversionSettings& settings, RunState& run, std::FILE* console,
                                   ConsoleTextEncoder consoleText, MadeMp3& made, ConversionResult& result) {
  setSongTexts(made.texts, result);
  printSongTexts(console, result.songTexts, result.stringEncoding, consoleText);
  StreamWindow window(*made.frames);
  if (!window.ready()) return ConversionStatus::OutOfMemory;
  FrameScanner frames(window, 0);
  const FirstFrame first = frames.findFirst();
  if (first.result != FirstFrameResult::Found) {
    result.message = "no MP3 frame came out of the encoder";
    return ConversionStatus::CannotMakeMp3;
  }
  printFormat(console, first.header, made.notes);
  return convertStream(settings, run, console, window, frames, first.header, made.lengthHint, result,
                       made.closingNotes);
}

// Where the file's audio ends, before its trailing tags; then back to the start.
std::int64_t audioEndOf(std::FILE* stream, std::int64_t fileLength) {
  const ReadAt readAt = [stream](std::int64_t offset, std::uint8_t* into, std::size_t count) -> std::size_t {
    if (offset > LONG_MAX || std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(into, 1, count, stream);
  };
  const std::int64_t end = fileLength > 0 ? audioEndBeforeTrailingTags(fileLength, readAt) : FrameScanner::kNoEnd;
  std::clearerr(stream);
  std::fseek(stream, 0, SEEK_SET);
  return end;
}

ConversionStatus convertOpenFile(const ConversionSettings& settings, RunState& run, std::FILE* console,
                                 ConsoleTextEncoder consoleText, std::FILE* stream, Mp3Fallback* fallback,
                                 ConversionResult& result) {
  if (console != nullptr) std::fprintf(console, "%s:\n", result.path.c_str());
  const std::int64_t fileLength = streamLength(stream);
  result.stringEncoding = stringEncodingOf(settings);
  setSongTexts(readSongTexts(settings, stream), result);
  const auto printTags = [&] { printSongTexts(console, result.songTexts, result.stringEncoding, consoleText); };
  const std::int64_t audioEnd = audioEndOf(stream, fileLength);
  bool freeFormat = false;
  {
    FileByteSource file(stream);
    StreamWindow window(file);
    if (!window.ready()) return ConversionStatus::OutOfMemory;
    FrameScanner frames(window, fileLength, audioEnd);
    const FirstFrame first = frames.findFirst();
    if (first.result == FirstFrameResult::Found) {
      printTags();
      printFormat(console, first.header, {});
      return convertStream(settings, run, console, window, frames, first.header, fileLength, result);
    }
    if (first.result == FirstFrameResult::NotAudio) {
      result.message = std::string("is a ") + first.kind + ", not audio";
      return ConversionStatus::NotAudio;
    }
    freeFormat = first.result == FirstFrameResult::FreeFormat;
  }
  if (fallback == nullptr || std::fseek(stream, 0, SEEK_SET) != 0) {
    printTags();
    return ConversionStatus::UnsupportedFormat;
  }
  std::clearerr(stream);
  MadeMp3 made = fallback->make(stream, console);
  if (!made.frames) {
    printTags();
    result.message = made.failure.empty() || !freeFormat ? made.failure : "free-format MP3: " + made.failure;
    return made.failure.empty() ? ConversionStatus::UnsupportedFormat : ConversionStatus::CannotMakeMp3;
  }
  return convertMadeStream(settings, run, console, consoleText, made, result);
}

}  // namespace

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

ConversionResult convertMp3ToSwf(const ConversionSettings& settings, RunState& run, std::FILE* console,
                                 Mp3Fallback* fallback, ConsoleTextEncoder consoleText) {
  ConversionResult result;
  result.path = inputFileName(settings.mp3Path.value_or(""), fallback != nullptr);
  if (settings.gotoLabel && static_cast<std::int64_t>(settings.gotoLabel->size()) > kMaxGotoLabelLength) {
    result.status = ConversionStatus::LabelTooLong;
    return result;
  }
  if (settings.gotoLabel && settings.utf8 != 0 && !isWellFormedUtf8(*settings.gotoLabel)) {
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
    result.status = convertOpenFile(settings, run, console, consoleText, stream.get(), fallback, result);
  } catch (const std::bad_alloc&) {
    result.status = ConversionStatus::OutOfMemory;
  }
  if (result.status != ConversionStatus::Ok) result.movie.reset();
  return result;
}

}  // namespace zorbe
