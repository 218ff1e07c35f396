// A whole conversion with transcoding on, of an arbitrary byte string: the container
// check, the libraries' demuxers and decoders behind this program's own reads, and the
// stages between them. The first byte picks the bit rate.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "convert/conversion.h"
#include "frontend/cli/console_report.h"
#include "transcode/transcoder.h"

namespace {

constexpr std::array<int, 8> kBitrates = {0, 8, 32, 64, 96, 128, 130, 320};

struct InputFile {
  std::string path =
      (std::filesystem::temp_directory_path() / ("zorbe-transcode-fuzz-" + std::to_string(getpid()))).string();
  ~InputFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const InputFile input;
  std::FILE* file = std::fopen(input.path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  zorbe::ConversionSettings settings;
  settings.mp3Path = input.path;
  settings.spectrum = (data[0] & 8) != 0;
  zorbe::TranscodeOptions options;
  options.bitrate = kBitrates[data[0] & 7];
  std::unique_ptr<zorbe::Mp3Fallback> transcoder = zorbe::makeLinkedTranscoder(options);
  auto run = std::make_unique<zorbe::RunState>();
  static std::FILE* console = std::fopen("/dev/null", "w");
  zorbe::ConsoleReport report(console, {});
  zorbe::MemorySink sink;
  zorbe::MovieOutput output;
  output.sink = &sink;
  const zorbe::ConversionResult result = zorbe::convertMp3ToSwf(settings, *run, output, &report, transcoder.get());
  if (result.status == zorbe::ConversionStatus::Ok && sink.bytes().length() != result.movieLength) __builtin_trap();
  return 0;
}
