#include "convert/conversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "convert/frame_header.h"
#include "convert/id3v1.h"
#include "layer3/decoder_tables.h"
#include "swf/movie_tags.h"

namespace zorbe {
namespace {

// FileLength is a 32-bit field.
constexpr std::int64_t kMaxMovieLength = 0xFFFFFFFF;
constexpr int kSubbandLimit = 32;
// The analysis may read a little past a body; the tail beyond stays zero or stale, never unowned.
constexpr int kFrameBodyCapacity = 2048;

struct FreeDeleter {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

// The whole MP3 file in memory: headers are scanned and frames copied without further reads.
struct Mp3Bytes {
  std::unique_ptr<std::uint8_t, FreeDeleter> data;
  std::int64_t size = 0;
  const std::uint8_t* begin() const { return data.get(); }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the stream to its end; a read error ends the data where it happened, like the end of
// the file. Returns false only when memory cannot be had.
bool readWholeStream(std::FILE* stream, Mp3Bytes& mp3) {
  std::int64_t capacity = 1 << 16;
  if (std::fseek(stream, 0, SEEK_END) == 0) {
    const long end = std::ftell(stream);
    if (end > 0) capacity = static_cast<std::int64_t>(end) + 1;  // + 1: the read that meets the end
    std::fseek(stream, 0, SEEK_SET);
  }
  for (;;) {
    if (mp3.size == capacity || !mp3.data) {
      if (mp3.data) capacity *= 2;
      auto* grown = static_cast<std::uint8_t*>(std::realloc(mp3.data.get(), static_cast<std::size_t>(capacity)));
      if (grown == nullptr) return false;
      mp3.data.release();
      mp3.data.reset(grown);
    }
    const std::size_t wanted = static_cast<std::size_t>(capacity - mp3.size);
    const std::size_t got = std::fread(mp3.data.get() + mp3.size, 1, wanted, stream);
    mp3.size += static_cast<std::int64_t>(got);
    if (got < wanted) return true;
  }
}

// Where the frames may start: after an ID3v2 tag at the very start of the file, if any.
// Album art in such a tag often holds bytes that test as a supported header.
std::int64_t skipId3v2Tag(const Mp3Bytes& mp3) {
  const std::uint8_t* d = mp3.begin();
  if (mp3.size < 10 || std::memcmp(d, "ID3", 3) != 0 || d[3] == 0xFF || d[4] == 0xFF) return 0;
  for (int i = 6; i < 10; ++i)
    if (d[i] >= 0x80) return 0;
  // Size bytes carry 7 bits each (synchsafe); a footer (flag 0x10) adds another 10 bytes.
  const std::int64_t size = (std::int64_t{d[6]} << 21) | (std::int64_t{d[7]} << 14) | (std::int64_t{d[8]} << 7) | d[9];
  const std::int64_t end = 10 + size + ((d[5] & 0x10) != 0 ? 10 : 0);
  return std::min(end, mp3.size);
}

struct FoundHeader {
  std::int64_t position = -1;  // -1: the scan met the end of the file
  std::uint32_t header = 0;
  FrameHeaderInfo info;
  int samples = 0;
};

// The first supported header whose four bytes all lie in the file at or after `from`
// (and, when `last` is given, start at or before `last`).
FoundHeader scanForHeader(const Mp3Bytes& mp3, std::int64_t from, std::int64_t last = INT64_MAX) {
  FoundHeader found;
  const std::uint8_t* d = mp3.begin();
  for (std::int64_t p = from; p + 4 <= mp3.size && p <= last; ++p) {
    if (d[p] != 0xFF) continue;
    const std::uint32_t header = readBigEndian32(d + p);
    const int samples = parseFrameHeader(header, found.info);
    if (samples > 0) {
      found.position = p;
      found.header = header;
      found.samples = samples;
      return found;
    }
  }
  return found;
}

// Bytes of junk that may stand between a first frame and the header confirming it; the
// scans between frames pass over junk of any length, but a false sync in the body of an
// unsupported stream must stay unlikely to find a confirming header by chance.
constexpr std::int64_t kConfirmingGap = 256;

// A header starts the stream only when what follows its frame confirms it: the end of the
// file, also inside the next header, an ID3v1 tag, or another supported header of the same
// version and sampling rate, directly or after a little junk.
bool confirmedByWhatFollows(const Mp3Bytes& mp3, const FoundHeader& candidate) {
  const std::int64_t next = candidate.position + 4 + candidate.info.bodyLength;
  const std::uint8_t* d = mp3.begin();
  if (next > mp3.size) return false;
  if (next + 4 > mp3.size) return true;
  if (std::memcmp(d + next, "TAG", 3) == 0) return true;
  const FoundHeader following = scanForHeader(mp3, next, next + kConfirmingGap);
  return following.position >= 0 && versionBits(following.header) == versionBits(candidate.header) &&
         samplingFrequencyBits(following.header) == samplingFrequencyBits(candidate.header);
}

FoundHeader scanForFirstHeader(const Mp3Bytes& mp3) {
  FoundHeader found = scanForHeader(mp3, skipId3v2Tag(mp3));
  while (found.position >= 0 && !confirmedByWhatFollows(mp3, found)) found = scanForHeader(mp3, found.position + 1);
  return found;
}

// One MP3 frame planned into the current block.
struct PlannedFrame {
  std::int64_t position;
  std::uint32_t header;
  int bodyLength;
};

// Builds one movie from one file; the run's analysis state comes in from outside.
class ConversionJob {
 public:
  ConversionJob(const ConversionSettings& settings, RunState& run, std::FILE* console, const Mp3Bytes& mp3)
      : settings_(settings), fps_(checkedFps(settings.fps)), run_(run), console_(console), mp3_(mp3) {}

  void setTag(const Id3v1Tag& tag) { tag_ = tag; }
  ConversionStatus build(const FoundHeader& first, ConversionResult& result);

 private:
  void writeOpening(const FoundHeader& first);
  // Plans the next block and the MP3 frames in it; false once the movie would be too long.
  bool writeBlock();
  void copyFrame(const PlannedFrame& frame);
  void writeClosing();

  const ConversionSettings& settings_;
  const int fps_;  // the front ends check the range; checked again so no division can fail
  RunState& run_;
  std::FILE* console_;
  const Mp3Bytes& mp3_;

  Id3v1Tag tag_{};
  FoundHeader current_;  // the next frame to copy
  std::int64_t samplesPerSwfFrame_ = 0;
  std::int64_t seekSamples_ = kStartingSeekSamples;
  std::int64_t swfFrameCount_ = 0;
  bool endOfStream_ = false;
  const layer3::SpectrumLevels* lastLevels_ = nullptr;
  std::vector<PlannedFrame> blockFrames_;
  std::array<std::uint8_t, kFrameBodyCapacity> frameBody_{};
  std::unique_ptr<ByteBuffer> movie_;
};

ConversionStatus ConversionJob::build(const FoundHeader& first, ConversionResult& result) {
  current_ = first;
  movie_ = std::make_unique<ByteBuffer>();
  // Frames are copied whole, so the movie is about the size of the file plus small tags.
  const std::int64_t perFrameShare = settings_.spectrum != 0 ? 2 : 16;
  movie_->reserve(std::min(mp3_.size + mp3_.size / perFrameShare + 65536, kMaxMovieLength + 1));
  writeOpening(first);
  samplesPerSwfFrame_ = first.info.sampleRate / fps_;
  blockFrames_.reserve(static_cast<std::size_t>(samplesPerSwfFrame_ / 576 + 4));
  layer3::buildDecoderTables(kSubbandLimit);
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
  writeMovieHeader(*movie_, fps_);
  writeMetadataAction(*movie_, tag_);
  if (settings_.stopMode == 1) writeStopAction(*movie_);
  writeSoundStreamHead(*movie_, fps_, first.info.stereo != 0, first.info.sampleRate);
}

bool ConversionJob::writeBlock() {
  lastLevels_ = nullptr;
  const std::int64_t n = current_.samples;
  const BlockPlan plan = planStreamBlock(samplesPerSwfFrame_, seekSamples_, n);
  const std::int64_t framesInBlock = plan.framesInBlock;
  seekSamples_ = plan.seekSamples;

  blockFrames_.clear();
  std::int64_t blockLength = 4;
  for (std::int64_t i = 0; i < framesInBlock; ++i) {
    blockFrames_.push_back({current_.position, current_.header, current_.info.bodyLength});
    blockLength += 4 + current_.info.bodyLength;
    // The scan after a frame starts where the frame ends, even past the end of a cut-short file.
    FoundHeader next = scanForHeader(mp3_, current_.position + 4 + current_.info.bodyLength);
    if (next.position < 0) {
      endOfStream_ = true;
      break;
    }
    current_ = next;
  }
  if (movie_->length() + 6 + blockLength > kMaxMovieLength) return false;

  movie_->putTagHeader(kTagSoundStreamBlock, blockLength);
  writeStreamBlockHeader(*movie_, framesInBlock * n, seekSamples_);
  for (const PlannedFrame& frame : blockFrames_) copyFrame(frame);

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
void ConversionJob::copyFrame(const PlannedFrame& frame) {
  static constexpr std::array<std::uint8_t, kMaxFrameBodyLength + 4> kZeros{};
  const std::int64_t frameLength = 4 + frame.bodyLength;
  const std::int64_t present = std::min(frameLength, mp3_.size - frame.position);
  movie_->putBytes(mp3_.begin() + frame.position, present);
  movie_->putBytes(kZeros.data(), frameLength - present);
  if (settings_.spectrum == 0) return;
  const std::int64_t bodyPresent = present - 4;
  std::memcpy(frameBody_.data(), mp3_.begin() + frame.position + 4, static_cast<std::size_t>(bodyPresent));
  std::memset(frameBody_.data() + bodyPresent, 0, static_cast<std::size_t>(frame.bodyLength - bodyPresent));
  lastLevels_ = run_.analyzer.analyzeFrame(frame.header, frameBody_.data(), frame.bodyLength);
}

void ConversionJob::writeClosing() {
  if (console_ == nullptr) return;
  std::fprintf(console_, "\tFrame rate = %d,  Number of frames = %lld%s\n", fps_,
               static_cast<long long>(swfFrameCount_), settings_.spectrum != 0 ? " (with frequency spectrum)" : "");
}

void printTag(std::FILE* console, const Id3v1Tag& tag) {
  std::fprintf(console, "\tTitle:  %s\n", tag.title);
  std::fprintf(console, "\tArtist: %s\n", tag.artist);
  std::fprintf(console, "\tAlbum:  %s\n", tag.album);
}

ConversionStatus convertOpenFile(const ConversionSettings& settings, RunState& run, std::FILE* console,
                                 std::FILE* stream, ConversionResult& result) {
  Mp3Bytes mp3;
  if (!readWholeStream(stream, mp3)) return ConversionStatus::OutOfMemory;
  if (console != nullptr) std::fprintf(console, "%s:\n", result.path.c_str());
  Id3v1Tag tag{};
  if (readId3v1Tag(mp3.begin(), mp3.size, tag) && console != nullptr) printTag(console, tag);
  const FoundHeader first = scanForFirstHeader(mp3);
  if (first.position < 0) return ConversionStatus::UnsupportedFormat;
  if (console != nullptr)
    std::fprintf(console, "\t%s  %d hz  %d kbps\n", first.info.stereo != 0 ? "Stereo" : "Mono", first.info.sampleRate,
                 first.info.bitrate);
  auto job = std::make_unique<ConversionJob>(settings, run, console, mp3);
  job->setTag(tag);
  return job->build(first, result);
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

ConversionResult convertMp3ToSwf(const ConversionSettings& settings, RunState& run, std::FILE* console) {
  ConversionResult result;
  result.path = mp3FileName(settings.mp3Path.value_or(""));
  if (settings.gotoLabel && static_cast<std::int64_t>(settings.gotoLabel->size()) > kMaxGotoLabelLength) {
    result.status = ConversionStatus::LabelTooLong;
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
    result.status = convertOpenFile(settings, run, console, stream.get(), result);
  } catch (const std::bad_alloc&) {
    result.status = ConversionStatus::OutOfMemory;
  }
  if (result.status != ConversionStatus::Ok) result.movie.reset();
  return result;
}

}  // namespace zorbe
