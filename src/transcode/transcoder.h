// Transcoding: a file the copy path refuses is decoded, resampled and encoded to MP3 as a
// stream the driver reads like a file. Only a build with FFmpeg's libraries and LAME has it.
#pragma once

#include <cstdio>
#include <memory>

#include "convert/mp3_fallback.h"

namespace zorbe {

struct TranscodeOptions {
  int bitrate = 0;                // kbit/s; 0 or less: the target rate's default
  std::FILE* progress = nullptr;  // where a percentage goes for a long file (a terminal), or none
};

// True when this build can transcode.
bool transcodingAvailable();
// The fallback that transcodes; null in a build that cannot.
std::unique_ptr<Mp3Fallback> makeTranscoder(const TranscodeOptions& options);

}  // namespace zorbe
