#include "frontend/command_line.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/tag_text.h"
#include "frontend/cgi.h"
#include "frontend/pending_output.h"
#include "frontend/player_output.h"
#include "frontend/platform.h"
#include "frontend/version.h"
#include "transcode/transcoder.h"

namespace zorbe {
namespace {

constexpr int kBannerWidth = 44;
// Players number frames in 16 bits and loop a longer movie.
constexpr std::int64_t kPlayableFrames = 65535;

constexpr const char* kUsage[] = {
    "zorbe-mp3 [ options ] file1.mp3 [ [ options ] file2.mp3 ... ]\n",
    "\tOptions:\n",
    "\t-fps N\n",
    "\t\twhere N is the frame rate in frames per second\n",
    "\t-spectrum 0|1\n",
    "\t\twill create variables for frequency spectrum if value\n\t\tis 1.\n",
    "\t-stop 0|1|2\n",
    "\t\twill cause the movie to stop at:\n",
    "\t\t  - the begining of the song if value is 1\n",
    "\t\t  - the end of the song if value is 2\n",
    "\t-goto frameLabel\n",
    "\t\tIf not empty, specifies the frame label to which main\n\t\tthread will jump to at the end of the song.\n",
    "\t-out file.swf\n",
    "\t\tspecifies output file name. It defaults to same mp3\n\t\tfile name with swf extension\n",
    "\t-id3v2 0|1|2\n",
    "\t\ttakes Title, Artist and Album from the ID3v2 tag:\n",
    "\t\t  - never if value is 0 (ID3v1 only)\n",
    "\t\t  - when the file has no ID3v1 tag if value is 1 (default)\n",
    "\t\t  - field by field before ID3v1 if value is 2\n",
    "\t-utf8 0|1\n",
    "\t\twrites a version 6 movie whose strings are UTF-8 if\n\t\tvalue is 1.\n",
    "\t-player name\n",
    "\t\twrites name.swf, a player movie, and name.html, a page\n\t\tshowing it, for the songs the run converted\n",
    "\t-transcode 0|1\n",
    "\t\tIf 1, a file that cannot be copied (another sampling rate,\n"
    "\t\tWAV, FLAC, Ogg, M4A, ...) is decoded and encoded anew as MP3.\n",
    "\t-bitrate N\n",
    "\t\tthe bit rate of a transcoded file in kbit/s (0: 128 for\n"
    "\t\tstereo, 96 for mono, 64 and 32 at the lower rates)\n",
};

constexpr const char* kCannotTranscode = "this build cannot transcode: it was built without FFmpeg's libraries and LAME";

void printCentred(std::FILE* out, std::string_view text) {
  const int left = (kBannerWidth - static_cast<int>(text.size())) / 2;
  const int right = kBannerWidth - static_cast<int>(text.size()) - left;
  std::fprintf(out, "%*s%.*s%*s\n", left, "", static_cast<int>(text.size()), text.data(), right, "");
}

// Everything from the last '.' (directory part included) becomes ".swf"; no '.' appends it.
std::string swfNameFor(const std::string& argument) {
  const std::size_t dot = argument.rfind('.');
  return (dot == std::string::npos ? argument : argument.substr(0, dot)) + ".swf";
}

void reportSystemError(const std::string& name, int error) {
  std::fflush(stdout);  // keeps the report after the console lines it follows
  std::fprintf(stderr, "%s: %s\n", name.c_str(), platform::systemErrorText(error).c_str());
}

// A song's text as a runtime shows the movie's string: a Windows-1252 movie's bytes read
// as Windows-1252, a UTF-8 movie's as they are.
std::string shownText(const ConversionResult& result, const std::string& bytes) {
  return printableUtf8(result.stringEncoding == StringEncoding::Windows1252 ? utf8FromWindows1252(bytes) : bytes);
}

enum class Next { Continue, Stop };

class CommandLineRun {
 public:
  explicit CommandLineRun(ConversionSettings& settings) : settings_(settings), run_(std::make_unique<RunState>()) {}

  // `name` is one of the options.
  void applyOption(std::string_view name, const char* value);
  Next convertArgument(const char* argument);
  // Writes the player of the songs converted so far, when -player asked for one.
  void finish();
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

 private:
  ConversionSettings settingsForFile() const;
  void reportFailure(const ConversionResult& result, const std::string& output);
  void hintAtTranscoding() const;
  void warnOfLongMovie(const std::string& output, std::int64_t swfFrames) const;

  ConversionSettings& settings_;
  std::unique_ptr<RunState> run_;  // analysis state carried from file to file
  const ConsoleTextEncoder consoleText_{platform::consoleTextFromUtf8, platform::consoleReadsUtf8()};
  std::optional<std::string> outputName_;
  std::optional<std::string> playerName_;  // the last -player value
  // The songs written so far, for the player.
  std::vector<ConvertedSong> converted_;
  bool failed_ = false;
};

void CommandLineRun::applyOption(std::string_view name, const char* value) {
  if (name == "-out") {
    outputName_ = value;
  } else if (name == "-player") {
    playerName_ = value;
  } else if (name == "-spectrum") {
    settings_.spectrum = saturatingAtoi(value);
  } else if (name == "-goto") {
    if (*value == '\0')
      settings_.gotoLabel.reset();
    else
      settings_.gotoLabel = value;
  } else if (name == "-stop") {
    settings_.stopMode = saturatingAtoi(value);
  } else if (name == "-fps") {
    settings_.fps = saturatingAtoi(value);
  } else if (name == "-id3v2") {
    settings_.id3v2 = saturatingAtoi(value);
  } else if (name == "-utf8") {
    settings_.utf8 = saturatingAtoi(value);
  } else if (name == "-transcode") {
    settings_.transcode = saturatingAtoi(value);
  } else if (name == "-bitrate") {
    settings_.bitrate = saturatingAtoi(value);
  }
}

// After "Unsupported format": what -transcode 1 would do, or that this build cannot.
void CommandLineRun::hintAtTranscoding() const {
  std::fflush(stdout);
  if (!transcodingAvailable()) {
    if (settings_.transcode != 0) std::fprintf(stderr, "-transcode: %s\n", kCannotTranscode);
    return;
  }
  if (settings_.transcode == 0)
    std::fputs("Hint: -transcode 1 decodes a file that cannot be copied and encodes it anew as MP3\n", stderr);
}

Next CommandLineRun::convertArgument(const char* argument) {
  // The corrected rate stays in the settings, so later files get it too.
  settings_.fps = checkedFps(settings_.fps);
  const std::string output = outputName_ ? *outputName_ : swfNameFor(argument);
  outputName_.reset();
  settings_.mp3Path = argument;

  PendingOutput pending(output);
  if (const int error = pending.create(); error != 0) {
    reportSystemError(output, error);
    failed_ = true;
    return Next::Continue;
  }
  std::unique_ptr<Mp3Fallback> transcoder;
  if (settings_.transcode != 0) {
    TranscodeOptions options;
    options.bitrate = settings_.bitrate;
    if (settings_.coverArt) options.coverBytes = kMaxCoverBytes;
    if (platform::isTerminal(stderr)) options.progress = stderr;
    transcoder = makeTranscoder(options);
  }
  ConversionResult result =
      convertMp3ToSwf(settingsForFile(), *run_, stdout, transcoder.get(), consoleText_);
  if (result.status == ConversionStatus::UnsupportedFormat) {
    pending.discard();
    std::fputs("Unsupported format\n", stdout);
    hintAtTranscoding();
    return Next::Stop;
  }
  if (result.status != ConversionStatus::Ok) {
    pending.discard();
    reportFailure(result, output);
    failed_ = true;
    return Next::Continue;
  }
  warnOfLongMovie(output, result.swfFrameCount);
  if (const int error = pending.commit(*result.movie); error != 0) {
    reportSystemError(output, error);
    failed_ = true;
    return Next::Continue;
  }
  std::fprintf(stdout, "\tWrote file: %s\n", output.c_str());
  const MetadataTexts& texts = result.movieTexts;
  const std::string cover = result.cover ? writeCoverBeside(output, *result.cover, stdout) : std::string();
  converted_.push_back({output, shownText(result, texts.title), shownText(result, texts.artist),
                        shownText(result, texts.album), settings_.fps, cover});
  return Next::Continue;
}

void CommandLineRun::finish() {
  if (!playerName_) return;
  PlayerOutput player(*playerName_);
  for (const ConvertedSong& song : converted_) player.addSong(song);
  if (!player.write(stdout)) failed_ = true;
}

// The settings in force; a UTF-8 movie's label as UTF-8, whatever the options' order.
ConversionSettings CommandLineRun::settingsForFile() const {
  ConversionSettings settings = settings_;
  if (settings.utf8 != 0 && settings.gotoLabel) settings.gotoLabel = platform::utf8FromArgument(*settings.gotoLabel);
  return settings;
}

void CommandLineRun::reportFailure(const ConversionResult& result, const std::string& output) {
  std::fflush(stdout);
  switch (result.status) {
    case ConversionStatus::CannotOpen:
      reportSystemError(result.path, result.systemError != 0 ? result.systemError : ENOENT);
      // Without transcoding "song.flac" stays "song.flac.mp3"; say why.
      if (settings_.transcode != 0 && !transcodingAvailable()) std::fprintf(stderr, "-transcode: %s\n", kCannotTranscode);
      break;
    case ConversionStatus::TooLarge:
      std::fprintf(stderr, "%s: the movie would exceed the 4 GiB an SWF file can hold; %s not written\n",
                   result.path.c_str(), output.c_str());
      break;
    case ConversionStatus::OutOfMemory:
      std::fprintf(stderr, "%s: not enough memory for the movie; %s not written\n", result.path.c_str(),
                   output.c_str());
      break;
    case ConversionStatus::LabelTooLong:
      std::fprintf(stderr, "-goto: the label is longer than the %lld bytes a frame label can have; %s not written\n",
                   static_cast<long long>(kMaxGotoLabelLength), output.c_str());
      break;
    case ConversionStatus::LabelNotUtf8:
      std::fprintf(stderr, "-goto: the label is not valid UTF-8, which a -utf8 1 movie needs; %s not written\n",
                   output.c_str());
      break;
    case ConversionStatus::CannotMakeMp3:
      std::fprintf(stderr, "%s: cannot be transcoded: %s; %s not written\n", result.path.c_str(),
                   result.message.c_str(), output.c_str());
      break;
    case ConversionStatus::Ok:
    case ConversionStatus::UnsupportedFormat:
      break;
  }
}

void CommandLineRun::warnOfLongMovie(const std::string& output, std::int64_t swfFrames) const {
  if (swfFrames <= kPlayableFrames) return;
  std::fflush(stdout);
  const std::int64_t seconds = kPlayableFrames / settings_.fps;
  std::fprintf(stderr,
               "Warning: %s has %lld frames, but players count only %lld and then loop; at %d frames per second "
               "that is a song of %lld:%02lld (%lld seconds). Choose a lower -fps for a longer song.\n",
               output.c_str(), static_cast<long long>(swfFrames), static_cast<long long>(kPlayableFrames),
               settings_.fps, static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60),
               static_cast<long long>(seconds));
}

bool isOption(std::string_view argument) {
  return argument == "-out" || argument == "-spectrum" || argument == "-goto" || argument == "-stop" ||
         argument == "-fps" || argument == "-id3v2" || argument == "-utf8" || argument == "-player" ||
         argument == "-transcode" || argument == "-bitrate";
}

}  // namespace

void printBanner(std::FILE* out, bool withUsage) {
  const std::string rule(kBannerWidth, '-');
  std::fprintf(out, "%s\n", rule.c_str());
  std::fprintf(out, "            Zorbe-MP3 Version %d.%d           \n", kVersionMajor, kVersionMinor);
  printCentred(out, "Written by the Zorbe-MP3 developers");
  printCentred(out, "Zorbe-MP3 project: MP3 to streaming SWF");
  std::fprintf(out, "%s\n", rule.c_str());
  if (!withUsage) return;
  for (const char* line : kUsage) std::fputs(line, out);
  if (!transcodingAvailable()) std::fprintf(out, "\t\t(%s)\n", kCannotTranscode);
}

int runCommandLine(int argc, char** argv, ConversionSettings& settings) {
  // Only these exact first arguments; anywhere else they are file names, as they always were.
  if (argc >= 2) {
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
      printBanner(stdout, true);
      return 0;
    }
    if (first == "--version") {
      std::printf("zorbe-mp3 %d.%d\n", kVersionMajor, kVersionMinor);
      return 0;
    }
  }
  printBanner(stdout, argc <= 1);
  // Songs keep what only a player uses (their cover pictures) when the line asks for one.
  for (int i = 1; i + 1 < argc; ++i) {
    if (!isOption(argv[i])) continue;
    if (std::string_view(argv[i]) == "-player") settings.coverArt = true;
    ++i;
  }
  CommandLineRun run(settings);
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (isOption(argument)) {
      if (i + 1 >= argc) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: the option needs a value; it is ignored\n", argv[i]);
        run.fail();
        break;
      }
      run.applyOption(argument, argv[++i]);
      continue;
    }
    if (run.convertArgument(argv[i]) == Next::Stop) {
      // The songs converted before the unsupported file still get their player.
      run.finish();
      return 1;
    }
  }
  run.finish();
  return run.failed() ? 1 : 0;
}

}  // namespace zorbe
