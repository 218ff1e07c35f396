#include "frontend/cli/command_line.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cli/console_report.h"
#include "frontend/cli/diagnostics.h"
#include "frontend/cli/player_output.h"
#include "frontend/cli/player_report.h"
#include "frontend/options/version.h"
#include "frontend/output/file_sink.h"
#include "frontend/output/output_target.h"
#include "frontend/output/pending_output.h"
#include "frontend/output/run_files.h"
#include "frontend/platform/platform.h"
#include "text/utf8.h"
#include "text/windows1252.h"
#include "transcode/transcoder.h"

namespace zorbe {
namespace {

constexpr int kBannerWidth = 44;
// Players number frames in 16 bits and loop a longer movie.
constexpr std::int64_t kPlayableFrames = 65535;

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
  diagnostics::problem("%s: %s\n", name.c_str(), platform::systemErrorText(error).c_str());
}

// A song's text as a runtime shows the movie's string: a Windows-1252 movie's bytes read
// as Windows-1252, a UTF-8 movie's as they are.
std::string shownText(const ConversionResult& result, const std::string& bytes) {
  return text::printableUtf8(result.stringEncoding == StringEncoding::Windows1252 ? text::utf8FromWindows1252(bytes)
                                                                                  : bytes);
}

enum class Next { Continue, Stop };

class CommandLineRun {
 public:
  // `options`: those in force for the file converted next, which the caller sets.
  CommandLineRun(Options& options, std::vector<std::string> inputs, std::FILE* console)
      : options_(options), run_(std::make_unique<RunState>()), files_(std::move(inputs)), console_(console) {}

  Next convertArgument(const char* argument);
  // After an unsupported file ended the run: how many files it leaves unconverted.
  void reportNotReached() const;
  // Writes the player of the songs converted so far, when -player asked for one, and the
  // summary -keep-going asks for.
  void finish();
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

 private:
  ConversionSettings settingsForFile() const;
  void notConverted(const char* argument);
  void reportFailure(const ConversionResult& result, const std::string& output);
  void hintAtOtherExtension(const std::string& argument, const std::string& tried) const;
  void hintAtTranscoding(const ConversionResult& result);
  void warnOfLongMovie(const std::string& output, std::int64_t swfFrames) const;
  bool playerWouldReplaceRunFile(const std::string& name) const;
  Next convertToFile(const char* argument, const std::string& output, const OutputTarget& target, std::size_t index);
  Next convertToStream(const char* argument, const std::string& output, const OutputTarget& target,
                       std::size_t index);
  Next notWritten(const char* argument, const std::string& output, const ConversionResult& result, int writeError);
  void wrote(const std::string& output, const ConversionResult& result, std::size_t index, bool listed);
  std::string coverOf(const std::string& output, const std::optional<CoverPicture>& picture, std::size_t index);
  std::string writeCoverOf(const std::string& output, const CoverPicture& picture, std::size_t index);
  void printSummary() const;

  std::unique_ptr<Mp3Fallback> transcoderForFile() const;

  Options& options_;
  std::unique_ptr<RunState> run_;  // analysis state carried from file to file
  RunFiles files_;
  std::size_t nextFile_ = 0;  // index in files_ of the next file argument
  std::FILE* console_;  // standard output, or standard error when the movie goes there
  PlayerReport playerReport_{console_};  // what the player's files and the covers came to
  std::optional<std::size_t> standardOutputFrom_;  // the input whose movie went to standard output
  const ConsoleTextEncoder consoleText_{platform::consoleTextFromUtf8, platform::consoleReadsUtf8()};
  // The songs written so far, for the player.
  std::vector<ConvertedSong> converted_;
  std::vector<std::string> notConverted_;  // file arguments, as given
  bool failed_ = false;
  bool hintedAtTranscoding_ = false;  // once a run is enough
};

// After "Unsupported format": what -transcode 1 would do, or that this build cannot. The
// hint comes once a run, for a file that holds audio the decoding libraries may read.
void CommandLineRun::hintAtTranscoding(const ConversionResult& result) {
  if (!transcodingAvailable()) {
    if (options_.transcode) diagnostics::problem("-transcode: %s\n", kCannotTranscode);
    return;
  }
  if (options_.transcode || !result.otherAudio || hintedAtTranscoding_) return;
  diagnostics::note("-transcode 1 decodes a file that cannot be copied and encodes it anew as MP3\n");
  hintedAtTranscoding_ = true;
}

Next CommandLineRun::convertArgument(const char* argument) {
  const std::string output = options_.out ? *options_.out : swfNameFor(argument);
  options_.out.reset();
  options_.conversion.mp3Path = argument;
  const std::size_t index = nextFile_++;

  OutputTarget target = examineOutput(output);
  // /dev/stdout and the like: the descriptor the program already has, which a user may
  // write even where the node behind it would not let them open it.
  if (target.kind != OutputTarget::Kind::Directory && reachesStandardOutput(output))
    target.kind = OutputTarget::Kind::StandardOutput;
  std::optional<std::string> refusal;
  if (target.kind == OutputTarget::Kind::StandardOutput) {
    if (standardOutputFrom_) refusal = "this run already wrote it from " + files_.input(*standardOutputFrom_);
  } else {
    refusal = files_.refusal(output, index);
  }
  if (!refusal) refusal = outputRefusal(target, OutputContent::Movie);
  if (refusal) {
    diagnostics::problem("%s: refused as output: %s; %s not converted\n", output.c_str(), refusal->c_str(), argument);
    notConverted(argument);
    return Next::Continue;
  }
  if (const int error = replacementError(target); error != 0) {
    diagnostics::problem("%s: cannot be replaced: %s; %s not converted\n", output.c_str(),
                         platform::systemErrorText(error).c_str(), argument);
    notConverted(argument);
    return Next::Continue;
  }
  const bool stream = target.kind == OutputTarget::Kind::Stream || target.kind == OutputTarget::Kind::StandardOutput;
  return stream ? convertToStream(argument, output, target, index) : convertToFile(argument, output, target, index);
}

// Into a temporary file beside the output (or the file a link leads to), which replaces it
// when complete.
Next CommandLineRun::convertToFile(const char* argument, const std::string& output, const OutputTarget& target,
                                   std::size_t index) {
  PendingOutput pending(target.file);
  if (const int error = pending.create(); error != 0) {
    diagnostics::problem("%s: cannot make the movie's temporary file: %s; %s not converted\n",
                         folderNameOf(target.file).c_str(), platform::systemErrorText(error).c_str(), argument);
    notConverted(argument);
    return Next::Continue;
  }
  const std::unique_ptr<Mp3Fallback> transcoder = transcoderForFile();
  ConsoleReport report(console_, consoleText_);
  MovieOutput movie;
  movie.sink = &pending.sink();
  ConversionResult result = convertMp3ToSwf(settingsForFile(), *run_, movie, &report, transcoder.get());
  if (result.status != ConversionStatus::Ok) {
    const int error = pending.sink().error();
    pending.discard();
    return notWritten(argument, output, result, error);
  }
  warnOfLongMovie(output, result.swfFrameCount);
  if (const int error = pending.commit(); error != 0) {
    reportSystemError(output, error);
    notConverted(argument);
    return Next::Continue;
  }
  files_.written(output, index);
  wrote(output, result, index, true);
  return Next::Continue;
}

// Straight to a device, a FIFO or standard output, which cannot go back to patch the
// header: a first pass measures the movie, a second writes it.
Next CommandLineRun::convertToStream(const char* argument, const std::string& output, const OutputTarget& target,
                                     std::size_t index) {
  const std::unique_ptr<Mp3Fallback> transcoder = transcoderForFile();
  ConsoleReport report(console_, consoleText_);
  MeasuredMovie movie(settingsForFile(), transcoder.get());
  const ConversionResult& measured = movie.measure(run_.get(), &report);
  if (measured.status != ConversionStatus::Ok) return notWritten(argument, output, measured, 0);
  warnOfLongMovie(output, measured.swfFrameCount);
  errno = 0;
  const int descriptor = openStream(target);
  if (descriptor < 0) {
    reportSystemError(output, errno != 0 ? errno : EIO);
    notConverted(argument);
    return Next::Continue;
  }
  if (target.kind == OutputTarget::Kind::StandardOutput) standardOutputFrom_ = index;
  FileSink sink(descriptor);
  const ConversionResult written = movie.write(sink);
  int error = sink.error();
  if (descriptor != kStandardOutput) {
    const int closed = platform::closeFile(descriptor);
    if (error == 0 && written.status == ConversionStatus::Ok) error = closed;
  }
  if (written.status == ConversionStatus::SourceChanged) {
    diagnostics::problem("%s: changed while its movie was written; %s holds only a part of it\n",
                         measured.path.c_str(), output.c_str());
    notConverted(argument);
    return Next::Continue;
  }
  if (written.status != ConversionStatus::Ok) return notWritten(argument, output, written, error);
  if (error != 0) {
    reportSystemError(output, error);
    notConverted(argument);
    return Next::Continue;
  }
  wrote(output, measured, index, false);
  return Next::Continue;
}

// A conversion that did not make its movie: reported, and the run goes on or stops.
Next CommandLineRun::notWritten(const char* argument, const std::string& output, const ConversionResult& result,
                                int writeError) {
  if (result.status == ConversionStatus::UnsupportedFormat) {
    std::fputs("Unsupported format\n", console_);
    hintAtTranscoding(result);
    notConverted(argument);
    return options_.keepGoing ? Next::Continue : Next::Stop;
  }
  if (result.status == ConversionStatus::WriteFailed)
    reportSystemError(output, writeError);
  else
    reportFailure(result, output);
  notConverted(argument);
  return Next::Continue;
}

// The movie is in place: the console says so, and the player, when there is one, lists it
// with its cover. A movie sent to a device, a FIFO or standard output has no place in a
// player, nor a folder for a cover.
void CommandLineRun::wrote(const std::string& output, const ConversionResult& result, std::size_t index,
                           bool listed) {
  std::fprintf(console_, "\tWrote file: %s\n", output.c_str());
  if (!listed) return;
  const MetadataTexts& texts = result.movieTexts;
  const std::string cover = coverOf(output, result.cover, index);
  converted_.push_back({output, shownText(result, texts.title), shownText(result, texts.artist),
                        shownText(result, texts.album), options_.conversion.fps.value(), cover});
}

std::unique_ptr<Mp3Fallback> CommandLineRun::transcoderForFile() const {
  if (!options_.transcode) return nullptr;
  TranscodeOptions transcoding;
  transcoding.bitrate = options_.bitrate;
  if (options_.conversion.coverArt) transcoding.coverBytes = kMaxCoverBytes;
  if (platform::isTerminal(stderr)) transcoding.progress = diagnostics::drawProgress;
  return makeTranscoder(transcoding);
}

void CommandLineRun::notConverted(const char* argument) {
  notConverted_.emplace_back(argument);
  failed_ = true;
}

void CommandLineRun::reportNotReached() const {
  const std::size_t left = files_.size() - nextFile_;
  if (left == 0) return;
  diagnostics::problem("%zu more file%s not converted: an unsupported file ends the run unless -keep-going 1 is given\n",
                       left, left == 1 ? "" : "s");
}

void CommandLineRun::finish() {
  if (options_.keepGoing) printSummary();
  if (!options_.player) return;
  PlayerOutput player(*options_.player);
  for (const std::string& name : {player.movieName(), player.pageName()}) {
    if (!playerWouldReplaceRunFile(name)) continue;
    diagnostics::problem("-player: %s is a file of this run; no player was written\n", name.c_str());
    failed_ = true;
    return;
  }
  for (const ConvertedSong& song : converted_) player.addSong(song);
  if (!player.write(playerReport_)) failed_ = true;
}

// The cover the player shows beside the movie of input number `index`: a picture already
// beside the song (the user's choice, also for a song whose tag has none), else the tag's,
// written there. Its name, or empty when there is none.
std::string CommandLineRun::coverOf(const std::string& output, const std::optional<CoverPicture>& picture,
                                    std::size_t index) {
  if (!options_.conversion.coverArt) return {};
  const PictureFormat tagFormat = picture ? picture->format : PictureFormat::Jpeg;
  for (const PictureFormat format : {tagFormat, tagFormat == PictureFormat::Png ? PictureFormat::Jpeg : PictureFormat::Png}) {
    const std::string name = coverNameBeside(output, format);
    if (examineOutput(name).kind != OutputTarget::Kind::File || files_.refusal(name, index)) continue;
    std::fprintf(console_, "	Cover: %s (found beside the song)\n", name.c_str());
    return name;
  }
  return picture ? writeCoverOf(output, *picture, index) : std::string();
}

// The cover beside the movie of input number `index`, under the rules of the movies: it
// replaces no input and nothing this run wrote. Its name, or empty when not written.
std::string CommandLineRun::writeCoverOf(const std::string& output, const CoverPicture& picture, std::size_t index) {
  const std::string name = coverNameBeside(output, picture.format);
  if (const std::optional<std::string> refusal = files_.refusal(name, index)) {
    diagnostics::problem("%s: refused as output: %s; no cover written\n", name.c_str(), refusal->c_str());
    failed_ = true;
    return {};
  }
  if (!writeCover(name, picture, playerReport_)) {
    failed_ = true;
    return {};
  }
  files_.written(name, index);
  return name;
}

bool CommandLineRun::playerWouldReplaceRunFile(const std::string& name) const {
  // As the output of a file after the last, it must be neither an input nor a movie.
  return files_.refusal(name, files_.size()).has_value();
}

void CommandLineRun::printSummary() const {
  const std::size_t converted = files_.size() - notConverted_.size();
  std::string line = "Converted " + std::to_string(converted) + " of " + std::to_string(files_.size()) + " file" +
                     (files_.size() == 1 ? "" : "s");
  for (std::size_t i = 0; i < notConverted_.size(); ++i) line += (i == 0 ? "; not converted: " : ", ") + notConverted_[i];
  diagnostics::problem("%s\n", line.c_str());
}

// The settings in force; a UTF-8 movie's label as UTF-8, whatever the options' order.
ConversionSettings CommandLineRun::settingsForFile() const {
  ConversionSettings settings = options_.conversion;
  if (settings.stringEncoding == StringEncoding::Utf8 && settings.gotoLabel)
    settings.gotoLabel = platform::utf8FromArgument(*settings.gotoLabel);
  return settings;
}

void CommandLineRun::reportFailure(const ConversionResult& result, const std::string& output) {
  switch (result.status) {
    case ConversionStatus::CannotOpen:
      reportSystemError(result.path, result.systemError != 0 ? result.systemError : ENOENT);
      // Without transcoding "song.flac" stays "song.flac.mp3"; say why.
      if (options_.transcode && !transcodingAvailable()) diagnostics::problem("-transcode: %s\n", kCannotTranscode);
      if (!options_.transcode) hintAtOtherExtension(options_.conversion.mp3Path.value_or(""), result.path);
      break;
    case ConversionStatus::NotAudio:
      diagnostics::problem("%s: %s; %s not written\n", result.path.c_str(), result.message.c_str(), output.c_str());
      break;
    case ConversionStatus::TooLarge:
      diagnostics::problem("%s: the movie would exceed the 4 GiB an SWF file can hold; %s not written\n",
                           result.path.c_str(), output.c_str());
      break;
    case ConversionStatus::OutOfMemory:
      diagnostics::problem("%s: not enough memory for the movie; %s not written\n", result.path.c_str(),
                           output.c_str());
      break;
    case ConversionStatus::LabelTooLong:
      diagnostics::problem("-goto: the label is longer than the %lld bytes a frame label can have; %s not written\n",
                           static_cast<long long>(kMaxGotoLabelLength), output.c_str());
      break;
    case ConversionStatus::LabelNotUtf8:
      diagnostics::problem("-goto: the label is not valid UTF-8, which a -utf8 1 movie needs; %s not written\n",
                           output.c_str());
      break;
    case ConversionStatus::CannotMakeMp3:
      diagnostics::problem("%s: cannot be transcoded: %s; %s not written\n", result.path.c_str(),
                           result.message.c_str(), output.c_str());
      break;
    case ConversionStatus::Ok:
    case ConversionStatus::UnsupportedFormat:
    case ConversionStatus::WriteFailed:
    case ConversionStatus::SourceChanged:
      break;
  }
}

// "song.flac" names a file, but "song.flac.mp3" was looked for.
void CommandLineRun::hintAtOtherExtension(const std::string& argument, const std::string& tried) const {
  std::error_code error;
  if (argument == tried || !std::filesystem::is_regular_file(argument, error)) return;
  if (transcodingAvailable())
    diagnostics::note("%s is not an .mp3 name, so %s was looked for; -transcode 1 converts %s as it is\n",
                      argument.c_str(), tried.c_str(), argument.c_str());
  else
    diagnostics::note("%s is not an .mp3 name, so %s was looked for; %s\n", argument.c_str(), tried.c_str(),
                      kCannotTranscode);
}

void CommandLineRun::warnOfLongMovie(const std::string& output, std::int64_t swfFrames) const {
  if (swfFrames <= kPlayableFrames) return;
  const int fps = options_.conversion.fps.value();
  const std::int64_t seconds = kPlayableFrames / fps;
  diagnostics::warning(
      "%s has %lld frames, but players count only %lld and then loop; at %d frames per second "
      "that is a song of %lld:%02lld (%lld seconds). Choose a lower -fps for a longer song.\n",
      output.c_str(), static_cast<long long>(swfFrames), static_cast<long long>(kPlayableFrames), fps,
      static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60), static_cast<long long>(seconds));
}

// The arguments, read once: each file argument with the options in force for it.
struct FileArgument {
  const char* argument;
  Options options;  // its -out included
};
struct CommandLine {
  std::vector<FileArgument> files;
  Options last;                          // as they stand after the last argument
  const char* valueMissing = nullptr;    // the last argument, an option without its value
};

CommandLine readCommandLine(int argc, char** argv, const Options& start) {
  CommandLine line;
  Options options = start;
  for (int i = 1; i < argc; ++i) {
    if (const OptionRow* option = commandLineOption(argv[i])) {
      if (i + 1 >= argc) {
        line.valueMissing = argv[i];
        break;
      }
      option->apply(options, argv[++i]);
      continue;
    }
    line.files.push_back({argv[i], options});
    options.out.reset();
  }
  line.last = options;
  // Songs keep what only a player uses (their cover pictures) when the line asks for one.
  const bool player = line.last.player.has_value();
  for (FileArgument& file : line.files) file.options.conversion.coverArt = player;
  line.last.conversion.coverArt = player;
  return line;
}

// The names the file arguments will be opened under, with the -transcode in force at each.
std::vector<std::string> inputsOf(const CommandLine& line) {
  std::vector<std::string> inputs;
  for (const FileArgument& file : line.files)
    inputs.push_back(inputFileName(file.argument, file.options.transcode && transcodingAvailable()));
  return inputs;
}

// True when a file argument's movie goes to standard output (-out -, -out /dev/stdout):
// the console then goes to standard error from the first line on.
bool movieGoesToStandardOutput(const CommandLine& line) {
  for (const FileArgument& file : line.files)
    if (file.options.out && reachesStandardOutput(*file.options.out)) return true;
  return false;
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
  std::fputs("zorbe-mp3 [ options ] file1.mp3 [ [ options ] file2.mp3 ... ]\n\tOptions:\n", out);
  const std::span<const OptionRow> options = optionTable();
  for (std::size_t i = 0; i < options.size(); ++i) {
    for (const char* line : options[i].usage) std::fputs(line, out);
    // After the last of the options that only a transcoding build can honour.
    const bool lastOfTranscoding = options[i].transcoding && (i + 1 == options.size() || !options[i + 1].transcoding);
    if (lastOfTranscoding && !transcodingAvailable()) std::fprintf(out, "\t\t(%s)\n", kCannotTranscode);
  }
}

int runCommandLine(int argc, char** argv, Options& options) {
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
  const CommandLine line = readCommandLine(argc, argv, options);
  std::FILE* const console = movieGoesToStandardOutput(line) ? stderr : stdout;
  printBanner(console, argc <= 1);
  CommandLineRun run(options, inputsOf(line), console);
  for (const FileArgument& file : line.files) {
    options = file.options;
    const Next next = run.convertArgument(file.argument);
    // Each file's lines reach a file or a pipe once it is done, so that a run a signal
    // ends keeps the log of the files it finished.
    std::fflush(console);
    if (next == Next::Stop) {
      run.reportNotReached();
      // The songs converted before the unsupported file still get their player.
      run.finish();
      return 1;
    }
  }
  options = line.last;
  if (line.valueMissing != nullptr) {
    diagnostics::problem("%s: the option needs a value; it is ignored\n", line.valueMissing);
    run.fail();
  }
  run.finish();
  return run.failed() ? 1 : 0;
}

}  // namespace zorbe
