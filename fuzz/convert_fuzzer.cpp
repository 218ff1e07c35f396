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

std::uint32_t readU32le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// A finished movie must be well formed: its FileLength is its size and its tags, walked
// from after the header, end exactly at the End tag.
bool wellFormedMovie(const zorbe::ByteBuffer& movie) {
  const std::uint8_t* d = movie.data();
  std::int64_t size = movie.length();
  if (size < 21 || std::memcmp(d, "FWS", 3) != 0 || readU32le(d + 4) != static_cast<std::uint64_t>(size)) return false;
  int rectBits = 5 + 4 * (d[8] >> 3);
  std::int64_t at = 8 + (rectBits + 7) / 8 + 4;
  while (at + 2 <= size) {
    unsigned codeAndLength = d[at] | (d[at + 1] << 8);
    at += 2;
    std::int64_t length = codeAndLength & 63;
    if (length == 63) {
      if (at + 4 > size) return false;
      length = readU32le(d + at);
      at += 4;
    }
    if (at + length > size) return false;
    at += length;
    if ((codeAndLength >> 6) == 0) return at == size;
  }
  return false;
}

void convertOnce(const zorbe::ConversionSettings& settings, zorbe::RunState& run, zorbe::ConversionObserver* observer) {
  zorbe::MemorySink sink;
  zorbe::MovieOutput output;
  output.sink = &sink;
  zorbe::ConversionResult result = zorbe::convertMp3ToSwf(settings, run, output, observer);
  if (result.status == zorbe::ConversionStatus::Ok && !wellFormedMovie(sink.bytes())) {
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
