// Transcoding: a file the copy path refuses is decoded, resampled and encoded to MP3 as a
// stream the driver reads like a file. Only a build with FFmpeg's libraries and LAME has it,
// and there the stages that call them live in a module of their own (zorbe-transcode.so),
// loaded when a file first needs it: the libraries take far longer to load than a copy
// takes to run.
#pragma once

#include <cstddef>
#include <memory>

#include "convert/mp3_fallback.h"

namespace zorbe {

// What a long file's progress is reported as: a percentage, or kProgressDone once the file
// is read after a percentage was reported.
inline constexpr int kProgressDone = -1;
using ProgressReport = void (*)(void* context, int percent);

struct TranscodeOptions {
  int bitrate = 0;                     // kbit/s; 0 or less: the target rate's default
  // Told the percentage of a file that takes longer than a second, each change once; none:
  // nobody is told. The transcoder prints nothing itself.
  ProgressReport progress = nullptr;
  void* progressContext = nullptr;
  std::size_t coverBytes = 0;          // the largest picture of the file handed back; 0: none
};

// True when this build can transcode.
bool transcodingAvailable();
// The fallback that transcodes, loading the module on its first file; null in a build that
// cannot. A module that cannot be loaded makes each file fail with the loader's reason.
std::unique_ptr<Mp3Fallback> makeTranscoder(const TranscodeOptions& options);

// The fallback of the stages linked in: what the module hands out, and what a program that
// links the stages (a fuzz target) calls directly.
std::unique_ptr<Mp3Fallback> makeLinkedTranscoder(const TranscodeOptions& options);

// The module's file name, and the name of the function it exports, which carries the
// version: a module left from another version is refused rather than called.
inline constexpr const char* kTranscodeModuleName = "zorbe-transcode.so";
#define ZORBE_STRINGIFY_(x) #x
#define ZORBE_STRINGIFY(x) ZORBE_STRINGIFY_(x)
inline constexpr const char* kTranscodeModuleEntry =
    "zorbeMakeTranscoder_" ZORBE_STRINGIFY(ZORBE_VERSION_MAJOR) "_" ZORBE_STRINGIFY(ZORBE_VERSION_MINOR);
using TranscodeModuleEntry = Mp3Fallback* (*)(const TranscodeOptions* options);

}  // namespace zorbe
