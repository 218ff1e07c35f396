// DoAction tags: metadata variables, spectrum variables, stop and goto.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "swf/byte_buffer.h"
#include "swf/movie_tags.h"

namespace zorbe {

// ActionPush and ActionGoToLabel carry 16-bit record lengths.
inline constexpr std::int64_t kMaxGotoLabelLength = 65534;
inline constexpr std::int64_t kMaxPushStringLength = 65533;

// The song's texts as the movie's strings hold them: bytes in the movie's string encoding.
struct MetadataTexts {
  std::string title;
  std::string artist;
  std::string album;
};

// The part of `text` an ActionPush string can carry: up to its first NUL, and at most
// kMaxPushStringLength bytes, cut between characters in UTF-8.
std::string_view pushableString(std::string_view text, StringEncoding encoding);

// Level of each band as it was when that band was last sent; lives for the whole run.
struct LastSentLevels {
  std::array<float, 32> value{};
};

// A level as a whole number: truncated toward zero, out-of-range values saturated.
int wholeLevel(float level);

// Appends ActionPush(name), ActionPush(value), ActionSetVariable to an action list.
void writeSetVariable(ByteBuffer& body, const char* name, const char* value);
// Sets Title, Artist and Album to the texts (each as pushableString leaves it) and Id3 to "1".
void writeMetadataAction(ByteBuffer& movie, const MetadataTexts& texts,
                         StringEncoding encoding = StringEncoding::Windows1252);
// Sends only the bands whose whole-number level differs from the one last sent.
void writeSpectrumAction(ByteBuffer& movie, const std::array<float, 32>& levels, LastSentLevels& lastSent);
void writeStopAction(ByteBuffer& movie);
// Sends _level0 to `label` and plays it; labels longer than kMaxGotoLabelLength are cut.
void writeGotoLabelAction(ByteBuffer& movie, const char* label);

}  // namespace zorbe
