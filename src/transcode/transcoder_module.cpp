// The transcoding module's one export: the linked stages behind a C name the loader finds.
#include "transcode/transcoder.h"

#define ZORBE_MODULE_ENTRY_NAME_(major, minor) zorbeMakeTranscoder_##major##_##minor
#define ZORBE_MODULE_ENTRY_NAME(major, minor) ZORBE_MODULE_ENTRY_NAME_(major, minor)

extern "C" __attribute__((visibility("default"))) zorbe::Mp3Fallback* ZORBE_MODULE_ENTRY_NAME(
    ZORBE_VERSION_MAJOR, ZORBE_VERSION_MINOR)(const zorbe::TranscodeOptions* options) {
  return zorbe::makeLinkedTranscoder(*options).release();
}
