// The browser's front end: the entry points the page's worker calls. The options come as
// CGI keys through the one option table; the song is a file the worker mounted (read in
// slices of the visitor's File); the movie goes back to the worker in pieces, so neither
// the song nor the movie is ever whole in this module's memory.
#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion.h"
#include "frontend/options/options.h"
#include "player/player_movie.h"
#include "player/player_page.h"
#include "swf/byte_buffer.h"
#include "swf/movie_writer.h"
#include "text/url.h"
#include "text/utf8.h"
#include "text/windows1252.h"

// The worker's side of the sink: it keeps the pieces and patches them.
EM_JS(int, zorbe_web_sink_write, (const std::uint8_t* data, std::size_t length),
      { return Module.zorbeSink.write(HEAPU8.subarray(data, data + length)) ? 1 : 0; });
EM_JS(int, zorbe_web_sink_overwrite, (double offset, const std::uint8_t* data, std::size_t length),
      { return Module.zorbeSink.overwrite(offset, HEAPU8.subarray(data, data + length)) ? 1 : 0; });

// The song's cover picture, for the player; kept by the worker beside the movie.
EM_JS(void, zorbe_web_cover, (const std::uint8_t* data, std::size_t length, int png),
      { Module.zorbeCover = {bytes : HEAPU8.slice(data, data + length), png : png != 0}; });

namespace zorbe::web {
namespace {

// Players count this many frames and then loop: the command line's warning.
constexpr std::int64_t kPlayableFrames = 65535;

// Hands the movie to the worker in blocks of 64 KiB: one call out of the module per block
// rather than per tag. A patch of bytes still here is made here; older ones there.
class WorkerSink final : public ByteSink {
 public:
  ~WorkerSink() override { flush(); }
  bool write(std::span<const ByteSpan> pieces) override {
    for (const ByteSpan& piece : pieces) {
      if (piece.size > kBlock - used_ && !flush()) return false;
      if (piece.size >= kBlock) {
        if (zorbe_web_sink_write(piece.data, piece.size) == 0) return false;
        handed_ += static_cast<std::int64_t>(piece.size);
        continue;
      }
      std::memcpy(block_.data() + used_, piece.data, piece.size);
      used_ += piece.size;
    }
    return true;
  }
  bool overwrite(std::int64_t offset, ByteSpan bytes) override {
    if (offset >= handed_) {
      const auto at = static_cast<std::size_t>(offset - handed_);
      if (at + bytes.size > used_) return false;
      std::memcpy(block_.data() + at, bytes.data, bytes.size);
      return true;
    }
    return flush() && zorbe_web_sink_overwrite(static_cast<double>(offset), bytes.data, bytes.size) != 0;
  }
  // Hands what is here to the worker; false when it took no more.
  bool flush() {
    if (used_ == 0) return true;
    const bool taken = zorbe_web_sink_write(block_.data(), used_) != 0;
    handed_ += static_cast<std::int64_t>(used_);
    used_ = 0;
    return taken;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(kBlock);
  std::size_t used_ = 0;
  std::int64_t handed_ = 0;  // bytes the worker has
};

std::string json(const std::string& text) { return player::jsonString(text); }

std::string jsonList(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "," : "") + json(lines[i]);
  return out + "]";
}

// What the command line prints on standard output, kept as lines for the file's row.
class RowReport final : public ConversionObserver {
 public:
  void textsChosen(const SongTexts& texts, StringEncoding encoding) override {
    if (!texts.fromTag) return;
    // The page shows Unicode text, as a console that reads UTF-8 does.
    const ConsoleTextEncoder encoder{nullptr, true};
    title = consoleString(texts.title, encoding, encoder);
    artist = consoleString(texts.artist, encoding, encoder);
    album = consoleString(texts.album, encoding, encoder);
    lines.push_back("Title:  " + title);
    lines.push_back("Artist: " + artist);
    lines.push_back("Album:  " + album);
  }
  void formatFound(const FrameHeaderInfo& first, const std::vector<std::string>& notes) override {
    format = std::string(first.stereo != 0 ? "Stereo" : "Mono") + "  " + std::to_string(first.sampleRate) + " hz  " +
             std::to_string(first.bitrate) + " kbps";
    lines.push_back(format);
    lines.insert(lines.end(), notes.begin(), notes.end());
  }
  void finished(const ConversionSettings& settings, const Summary& summary) override {
    lines.insert(lines.end(), summary.notes.begin(), summary.notes.end());
    if (summary.foreignBytes > 0)
      lines.push_back("Skipped " + std::to_string(summary.foreignBytes) +
                      " bytes that are not part of this stream (frames of another format)");
    if (summary.notAudioBytes > 0)
      lines.push_back("Skipped " + std::to_string(summary.notAudioBytes) + " bytes that are not MPEG audio");
    lines.push_back("Frame rate = " + std::to_string(settings.fps.value()) +
                    ",  Number of frames = " + std::to_string(summary.swfFrameCount) +
                    (settings.spectrum ? " (with frequency spectrum)" : ""));
  }

  std::string title, artist, album, format;
  std::vector<std::string> lines;
};

// A song's text as a runtime shows the movie's string, as the command line's player lists it.
std::string shownText(const ConversionResult& result, const std::string& bytes) {
  return text::printableUtf8(result.stringEncoding == StringEncoding::Windows1252 ? text::utf8FromWindows1252(bytes)
                                                                                  : bytes);
}

// What the command line writes on standard error for a movie it did not write.
std::vector<std::string> failureLines(const ConversionResult& result, const std::string& output) {
  switch (result.status) {
    case ConversionStatus::Ok: return {};
    case ConversionStatus::UnsupportedFormat:
      if (!result.otherAudio) return {"Unsupported format"};
      return {"Unsupported format",
              "The command line's -transcode 1 converts this file: it decodes a file that cannot be copied and "
              "encodes it anew as MP3. The browser does not transcode."};
    case ConversionStatus::CannotOpen:
      return {result.path + ": " + std::strerror(result.systemError != 0 ? result.systemError : ENOENT)};
    case ConversionStatus::NotAudio: return {result.path + ": " + result.message + "; " + output + " not written"};
    case ConversionStatus::TooLarge:
      return {result.path + ": the movie would exceed the 4 GiB an SWF file can hold; " + output + " not written"};
    case ConversionStatus::OutOfMemory:
      return {result.path + ": not enough memory for the movie; " + output + " not written"};
    case ConversionStatus::LabelTooLong:
      return {"-goto: the label is longer than the " + std::to_string(kMaxGotoLabelLength) +
              " bytes a frame label can have; " + output + " not written"};
    case ConversionStatus::LabelNotUtf8:
      return {"-goto: the label is not valid UTF-8, which a -utf8 1 movie needs; " + output + " not written"};
    case ConversionStatus::CannotMakeMp3:
      return {result.path + ": cannot be transcoded: " + result.message + "; " + output + " not written"};
    case ConversionStatus::WriteFailed: return {output + ": the page took no more of the movie"};
    case ConversionStatus::SourceChanged: return {result.path + ": changed while its movie was made"};
  }
  return {};
}

std::string warningLine(const Options& options, const std::string& output, std::int64_t swfFrames) {
  if (swfFrames <= kPlayableFrames) return {};
  const int fps = options.conversion.fps.value();
  const std::int64_t seconds = kPlayableFrames / fps;
  char minutes[32];
  std::snprintf(minutes, sizeof minutes, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return "Warning: " + output + " has " + std::to_string(swfFrames) + " frames, but players count only " +
         std::to_string(kPlayableFrames) + " and then loop; at " + std::to_string(fps) +
         " frames per second that is a song of " + minutes + " (" + std::to_string(seconds) +
         " seconds). Choose a lower -fps for a longer song.";
}

// Calls `use` with each line of `text` ('\n' between them).
template <class Use>
void forEachLine(std::string_view text, Use use) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    use(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
}

// "key=value" lines, each through the option table's CGI row, as a request's fields are.
Options optionsFrom(const char* fields) {
  Options options;
  forEachLine(fields, [&](std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const OptionRow* row = cgiOption(line.substr(0, equals));
    if (row == nullptr || row->transcoding || std::string_view(row->cgiKey) == "mp3") return;
    row->apply(options, std::string(line.substr(equals + 1)).c_str());
  });
  return options;
}

std::string& answer() {
  static std::string text;
  return text;
}

// The analysis state carried from file to file, as through one command line.
RunState& run() {
  static RunState state;
  return state;
}

}  // namespace
}  // namespace zorbe::web

using namespace zorbe;
using namespace zorbe::web;

extern "C" {

// The option table as JSON: each row's CGI key, command-line name, usage lines and
// whether it needs transcoding, which the page's form is made of.
EMSCRIPTEN_KEEPALIVE const char* zorbe_web_options() {
  std::string out = "[";
  bool first = true;
  for (const OptionRow& row : optionTable()) {
    std::vector<std::string> usage(row.usage.begin(), row.usage.end());
    out += std::string(first ? "" : ",") + "{\"key\":" + (row.cgiKey ? json(row.cgiKey) : "null") +
           ",\"commandLine\":" + (row.commandLineName ? json(row.commandLineName) : "null") +
           ",\"usage\":" + jsonList(usage) + ",\"transcoding\":" + (row.transcoding ? "true" : "false") + "}";
    first = false;
  }
  answer() = out + "]";
  return answer().c_str();
}

// Converts the mounted file at `path` with the options in `fields` ("key=value" lines);
// the movie goes to the worker's sink; returns what the row shows, as JSON.
EMSCRIPTEN_KEEPALIVE const char* zorbe_web_convert(const char* path, const char* output, const char* fields) {
  Options options = optionsFrom(fields);
  options.conversion.mp3Path = path;
  // As for -player: the picture comes back beside the movie, which it leaves unchanged.
  options.conversion.coverArt = true;
  RowReport report;
  WorkerSink sink;
  MovieOutput movie;
  movie.sink = &sink;
  ConversionResult result = convertMp3ToSwf(options.conversion, run(), movie, &report, nullptr);
  if (result.status == ConversionStatus::Ok && !sink.flush()) result.status = ConversionStatus::WriteFailed;
  if (result.status == ConversionStatus::Ok && result.cover)
    zorbe_web_cover(result.cover->bytes.data(), result.cover->bytes.size(), result.cover->format == PictureFormat::Png);
  std::vector<std::string> errors = failureLines(result, output);
  if (result.status == ConversionStatus::Ok) {
    const std::string warning = warningLine(options, output, result.swfFrameCount);
    if (!warning.empty()) errors.push_back(warning);
  }
  answer() = "{\"ok\":" + std::string(result.status == ConversionStatus::Ok ? "true" : "false") +
             ",\"title\":" + json(report.title) + ",\"artist\":" + json(report.artist) +
             ",\"album\":" + json(report.album) + ",\"format\":" + json(report.format) +
             ",\"shownTitle\":" + json(shownText(result, result.movieTexts.title)) +
             ",\"fps\":" + std::to_string(options.conversion.fps.value()) +
             ",\"frames\":" + std::to_string(result.swfFrameCount) +
             ",\"length\":" + std::to_string(result.movieLength) + ",\"lines\":" + jsonList(report.lines) +
             ",\"errors\":" + jsonList(errors) + "}";
  return answer().c_str();
}

// The player for songs given as "path\ttitle\tcover" lines (paths relative to the player's
// page, not yet percent-encoded; no cover: empty), at `fps`: its movie, named `movieName`,
// goes to the worker's sink, and its page, the one -player writes, comes back; empty when
// no player can be made.
EMSCRIPTEN_KEEPALIVE const char* zorbe_web_player(const char* songs, int fps, const char* movieName) {
  player::PlayerSettings settings;
  settings.fps = FrameRate::fromRequest(fps).value();
  forEachLine(songs, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) return;
    const std::string url = text::urlPath(line.substr(0, tab));
    std::string_view title = line.substr(tab + 1);
    std::string cover;
    if (const std::size_t next = title.find('\t'); next != std::string_view::npos) {
      cover = text::urlPath(title.substr(next + 1));
      title = title.substr(0, next);
    }
    if (url.size() > player::kMaxUrlBytes || cover.size() > player::kMaxUrlBytes) return;
    settings.songs.push_back({url, std::string(title), cover});
  });
  answer().clear();
  if (settings.songs.empty()) return answer().c_str();
  ByteBuffer bytes;
  std::string page;
  try {
    player::writePlayerMovie(bytes, settings);
    page = player::playerPage({text::urlPath(movieName), "Zorbe-MP3", settings.songs, {}});
  } catch (const std::length_error&) {
    return answer().c_str();
  }
  const ByteSpan whole{bytes.data(), static_cast<std::size_t>(bytes.length())};
  WorkerSink sink;
  if (sink.write({&whole, 1}) && sink.flush()) answer() = page;
  return answer().c_str();
}

}  // extern "C"
