// Whole conversion of an arbitrary byte string as an MP3 file, spectrum analysis on.
// The first byte picks the settings; the rest is the file.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "convert/conversion.h"
#include "fuzz_support.h"
#include "frontend/cli/console_report.h"

namespace {

constexpr std::array<int, 8> kFrameRates = {10, 1, 12, 25, 50, 200, 7, 3};

// bits 0-2 frame rate, 3-4 stop mode, 5 goto label, 6 convert twice in one run (the second
// file starts from the analysis state the first left, and takes ID3v2 texts first into a
// UTF-8 movie), 7 the command line's console report on.
struct FuzzSettings {
  zorbe::ConversionSettings conversion;
  bool twice = false;
  bool console = false;
};

FuzzSettings settingsFrom(std::uint8_t choice, const std::string& path) {
  FuzzSettings s;
  s.conversion.mp3Path = path;
  s.conversion.fps = zorbe::FrameRate::fromRequest(kFrameRates[choice & 7]);
  s.conversion.spectrum = true;
  s.conversion.stopMode = zorbe::stopModeFrom((choice >> 3) & 3);
  if (choice & 0x20) s.conversion.gotoLabel = (choice & 1) ? "" : "end";
  s.twice = (choice & 0x40) != 0;
  s.console = (choice & 0x80) != 0;
  return s;
}

// The input file of this process, removed when the fuzzer ends normally.
struct InputFile {
  std::string path =
      (std::filesystem::temp_directory_path() / ("zorbe-fuzz-" + std::to_string(getpid()) + ".mp3")).string();
  ~InputFile() { std::remove(path.c_str()); }
};

const std::string& inputPath() {
  static const InputFile file;
  return file.path;
}

void convertOnce(const zorbe::ConversionSettings& settings, zorbe::RunState& run, zorbe::ConversionObserver* observer) {
  zorbe::MemorySink sink;
  zorbe::MovieOutput output;
  output.sink = &sink;
  zorbe::ConversionResult result = zorbe::convertMp3ToSwf(settings, run, output, observer);
  const zorbe::ByteBuffer& movie = sink.bytes();
  const std::string_view bytes(reinterpret_cast<const char*>(movie.data()), static_cast<std::size_t>(movie.length()));
  if (result.status == zorbe::ConversionStatus::Ok && !fuzzing::wellFormedMovie(bytes)) {
    std::fprintf(stderr, "conversion reported success with a malformed movie\n");
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string& path = inputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  FuzzSettings s = settingsFrom(data[0], path);
  static std::FILE* sink = std::fopen("/dev/null", "w");
  zorbe::ConsoleReport report(sink, {});
  zorbe::ConversionObserver* observer = s.console ? &report : nullptr;
  auto run = std::make_unique<zorbe::RunState>();
  convertOnce(s.conversion, *run, observer);
  if (s.twice) {
    s.conversion.tagPreference = zorbe::TagPreference::Id3v2FirstFieldByField;
    s.conversion.stringEncoding = zorbe::StringEncoding::Utf8;
    convertOnce(s.conversion, *run, observer);
  }
  return 0;
}
