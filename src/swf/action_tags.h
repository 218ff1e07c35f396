// DoAction tags: metadata variables, spectrum variables, stop and goto.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "swf/action_codes.h"
#include "swf/byte_buffer.h"
#include "swf/movie_tags.h"

namespace zorbe {

// ActionPush and ActionGoToLabel carry 16-bit record lengths: a label and its NUL, a
// string with its type byte and NUL.
inline constexpr std::int64_t kMaxGotoLabelLength = kMaxActionRecordData - 1;
inline constexpr std::int64_t kMaxPushStringLength = kMaxActionRecordData - 2;

// The song's texts as the movie's strings hold them: bytes in the movie's string encoding.
struct MetadataTexts {
  std::string title;
  std::string artist;
  std::string album;
};

// The part of `text` an ActionPush string can carry: up to its first NUL, and at most
// kMaxPushStringLength bytes, cut between characters in UTF-8.
std::string_view pushableString(std::string_view text, StringEncoding encoding);

// The spectrum variables s0 to s31.
inline constexpr int kSpectrumVariables = 32;

// Level of each band as it was when that band was last sent; lives for the whole run.
struct LastSentLevels {
  std::array<float, kSpectrumVariables> value{};
};

// The bands a spectrum action sends, with their whole-number levels.
struct SpectrumChanges {
  int count = 0;
  std::array<int, kSpectrumVariables> band{};
  std::array<int, kSpectrumVariables> level{};
};

// A level as a whole number: truncated toward zero, out-of-range values saturated.
int wholeLevel(float level);

// Sets Title, Artist and Album to the texts (each as pushableString leaves it) and Id3 to "1".
void writeMetadataAction(ByteBuffer& movie, const MetadataTexts& texts,
                         StringEncoding encoding = StringEncoding::Windows1252);
// The bands whose whole-number level differs from the one last sent, which now counts as sent.
SpectrumChanges changedLevels(const std::array<float, kSpectrumVariables>& levels, LastSentLevels& lastSent);
// Sets the changed bands' variables.
void writeSpectrumAction(ByteBuffer& movie, const SpectrumChanges& changes);
// A DoAction tag of an action list that ends in ActionEnd.
void writeDoAction(ByteBuffer& movie, const std::vector<std::uint8_t>& actions);
void writeStopAction(ByteBuffer& movie);
// Sends _level0 to `label` and plays it; labels longer than kMaxGotoLabelLength are cut.
void writeGotoLabelAction(ByteBuffer& movie, const char* label);

}  // namespace zorbe
