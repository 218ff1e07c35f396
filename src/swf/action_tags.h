// DoAction tags: metadata variables, spectrum variables, stop and goto.
#pragma once

#include <array>
#include <cstdint>

#include "swf/byte_buffer.h"

namespace zorbe {

struct Id3v1Tag;

// ActionPush and ActionGoToLabel carry 16-bit record lengths.
inline constexpr std::int64_t kMaxGotoLabelLength = 65534;

// Level of each band as it was when that band was last sent; lives for the whole run.
struct LastSentLevels {
  std::array<float, 32> value{};
};

// A level as a whole number: truncated toward zero, out-of-range values saturated.
int wholeLevel(float level);

// Appends ActionPush(name), ActionPush(value), ActionSetVariable to an action list.
void writeSetVariable(ByteBuffer& body, const char* name, const char* value);
void writeMetadataAction(ByteBuffer& movie, const Id3v1Tag& tag);
// The same variables from texts already in the movie's encoding.
void writeMetadataAction(ByteBuffer& movie, const char* title, const char* artist, const char* album);
// Sends only the bands whose whole-number level differs from the one last sent.
void writeSpectrumAction(ByteBuffer& movie, const std::array<float, 32>& levels, LastSentLevels& lastSent);
void writeStopAction(ByteBuffer& movie);
// Sends _level0 to `label` and plays it; labels longer than kMaxGotoLabelLength are cut.
void writeGotoLabelAction(ByteBuffer& movie, const char* label);

}  // namespace zorbe
