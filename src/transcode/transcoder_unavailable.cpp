// The stand-in of a build without FFmpeg's libraries and LAME.
#include "transcode/transcoder.h"

namespace zorbe {

bool transcodingAvailable() { return false; }

std::unique_ptr<Mp3Fallback> makeTranscoder(const TranscodeOptions&) { return nullptr; }

}  // namespace zorbe
