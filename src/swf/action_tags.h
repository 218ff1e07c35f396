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

void writeSetVariable(ByteBuffer& body, const char* name, const char* value);
void writeMetadataAction(ByteBuffer& movie, const Id3v1Tag& tag);
void writeSpectrumAction(ByteBuffer& movie, const std::array<float, 32>& levels, LastSentLevels& lastSent);
void writeStopAction(ByteBuffer& movie);
void writeGotoLabelAction(ByteBuffer& movie, const char* label);

}  // namespace zorbe
