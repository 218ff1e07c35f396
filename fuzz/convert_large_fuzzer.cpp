// Whole conversions of files larger than the driver's 1 MiB read window, made from small
// inputs: the input repeated past the window, or put behind (or around) a hole of zeros
// whose length falls on either side of the window's edge. The window's refills, a block of
// frames pinned across one, end tags read from far behind the start and movies of megabytes
// are reached that inputs of a few KiB never reach. A successful conversion must return a
// complete movie.
//
// Byte 0: bits 0-1 the layout (hole then input; input repeated; input, hole, input; the
// input repeated with the hole in the middle), bits 2-3 the hole's length (around 1 MiB and
// 2 MiB), bit 4 spectrum analysis (where the input is not repeated), bits 5-6 the frame
// rate, bit 7 stop at the end with a goto label. The rest is the input.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "convert/conversion.h"
#include "convert/stream_window.h"
#include "fuzz_support.h"

namespace {

constexpr std::int64_t kWindow = zorbe::StreamWindow::kDefaultCapacity;
constexpr std::array<std::int64_t, 4> kHoles = {kWindow - 1, kWindow, kWindow + 7, 2 * kWindow + 3};
constexpr std::array<int, 4> kFrameRates = {10, 25, 1, 200};

struct InputFile {
  std::string path =
      (std::filesystem::temp_directory_path() / ("zorbe-fuzz-large-" + std::to_string(getpid()) + ".mp3")).string();
  ~InputFile() { std::remove(path.c_str()); }
};

const std::string& inputPath() {
  static const InputFile file;
  return file.path;
}

void appendRepeated(std::string& file, std::string_view input, std::int64_t atLeast) {
  if (input.empty()) return;
  while (static_cast<std::int64_t>(file.size()) < atLeast) file.append(input);
}

// The file the input stands for; kept between inputs so that its memory is reused.
const std::string& expanded(std::uint8_t choice, std::string_view input) {
  static std::string file;
  file.clear();
  const std::int64_t hole = kHoles[(choice >> 2) & 3];
  switch (choice & 3) {
    case 0:
      file.assign(static_cast<std::size_t>(hole), '\0');
      file.append(input);
      break;
    case 1:
      // Just past the window: a longer run of frames reaches nothing more, only slower.
      appendRepeated(file, input, std::min(hole, kWindow + 7) + 1);
      break;
    case 2:
      file.assign(input);
      file.append(static_cast<std::size_t>(hole), '\0');
      file.append(input);
      break;
    default:
      appendRepeated(file, input, kWindow / 2);
      file.append(static_cast<std::size_t>(hole), '\0');
      appendRepeated(file, input, static_cast<std::int64_t>(file.size()) + kWindow / 2);
      break;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t choice = data[0];
  const std::string& bytes = expanded(choice, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::string& path = inputPath();
  fuzzing::writeFile(path, bytes);

  zorbe::ConversionSettings settings;
  settings.mp3Path = path;
  // Analysis over a megabyte of repeated frames would take most of the target's time and
  // reach nothing the other layouts and convert_fuzzer do not: there only for the holes.
  settings.spectrum = (choice & 0x10) != 0 && (choice & 1) == 0;
  settings.fps = zorbe::FrameRate::fromRequest(kFrameRates[(choice >> 5) & 3]);
  if (choice & 0x80) {
    settings.stopMode = zorbe::StopMode::AtEnd;
    settings.gotoLabel = "end";
  }
  auto run = std::make_unique<zorbe::RunState>();
  zorbe::MemorySink sink;
  zorbe::MovieOutput output;
  output.sink = &sink;
  const zorbe::ConversionResult result = zorbe::convertMp3ToSwf(settings, *run, output, nullptr);
  if (result.status == zorbe::ConversionStatus::Ok) {
    const zorbe::ByteBuffer& movie = sink.bytes();
    if (!fuzzing::wellFormedMovie(std::string_view(reinterpret_cast<const char*>(movie.data()),
                                                   static_cast<std::size_t>(movie.length()))))
      fuzzing::fail("conversion reported success with a malformed movie");
  }
  return 0;
}
