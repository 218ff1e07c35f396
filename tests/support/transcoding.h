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

}  // namespace zorbe::test
