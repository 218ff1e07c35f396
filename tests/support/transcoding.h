// What differs between a build that can transcode and one that cannot, for tests that run
// the program either way.
#pragma once

#include <string>

namespace zorbe::test {

#ifdef ZORBE_HAVE_TRANSCODE
inline constexpr bool kCanTranscode = true;
#else
inline constexpr bool kCanTranscode = false;
#endif

// The line a transcoding build adds on standard error after "Unsupported format".
inline std::string unsupportedFormatHint() {
  return kCanTranscode ? "Hint: -transcode 1 decodes a file that cannot be copied and encodes it anew as MP3\n" : "";
}

// The line that follows when the unsupported file ended the run before `count` more files.
inline std::string filesNotReached(int count) {
  return std::to_string(count) + (count == 1 ? " more file" : " more files") +
         " not converted: an unsupported file ends the run unless -keep-going 1 is given\n";
}

}  // namespace zorbe::test
