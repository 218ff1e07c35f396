#include "swf/action_tags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "swf/movie_tags.h"
#include "text/utf8.h"

namespace zorbe {
namespace {

constexpr std::uint8_t kActionEnd = 0x00;
constexpr std::uint8_t kActionPlay = 0x06;
constexpr std::uint8_t kActionStop = 0x07;
constexpr std::uint8_t kActionSetVariable = 0x1D;
constexpr std::uint8_t kActionSetTarget = 0x8B;
constexpr std::uint8_t kActionGoToLabel = 0x8C;
constexpr std::uint8_t kActionPush = 0x96;
constexpr std::uint8_t kPushTypeString = 0x00;
constexpr char kMainMovie[] = "_level0";

// ActionPush of one string, with ActionPush's 16-bit record length the string could
// overflow; callers keep strings far below 65,533 bytes.
void putPushString(ByteBuffer& body, const char* text, std::int64_t length) {
  body.putByte(kActionPush);
  body.putU16(static_cast<std::uint32_t>(length + 2));
  body.putByte(kPushTypeString);
  body.putBytes(text, length);
  body.putByte(0);
}

std::int64_t setVariableLength(std::string_view name, std::string_view value) {
  return 11 + static_cast<std::int64_t>(name.size()) + static_cast<std::int64_t>(value.size());
}

void putSetVariable(ByteBuffer& body, std::string_view name, std::string_view value) {
  putPushString(body, name.data(), static_cast<std::int64_t>(name.size()));
  putPushString(body, value.data(), static_cast<std::int64_t>(value.size()));
  body.putByte(kActionSetVariable);
}

// Bodies are measured first and written straight into the movie, so no tag needs a
// buffer of its own (a spectrum action comes with every frame).
void putDoActionHeader(ByteBuffer& movie, std::int64_t bodyLength) { movie.putTagHeader(kTagDoAction, bodyLength); }

struct SentBand {
  int band;
  int level;
};

// Writes `value` in decimal as printf's %d does, with a terminating NUL; [text, end) has
// room for any int. (A spectrum action formats up to 64 numbers per frame.)
void writeDecimal(char* text, char* end, int value) {
  *std::to_chars(text, end - 1, value).ptr = '\0';
}

}  // namespace

int wholeLevel(float level) {
  // Truncation toward zero, whatever the rounding mode; values no level can take
  // (NaN, beyond the int range) are brought into range first so the cast stays defined.
  if (std::isnan(level)) return 0;
  if (level >= 2147483647.0f) return 2147483647;
  if (level <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(level);
}

void writeSetVariable(ByteBuffer& body, const char* name, const char* value) {
  putSetVariable(body, name, value);
}

std::string_view pushableString(std::string_view text, StringEncoding encoding) {
  // A player reads a pushed string up to its first NUL, whatever the record length says.
  text = text.substr(0, text.find('\0'));
  if (static_cast<std::int64_t>(text.size()) <= kMaxPushStringLength) return text;
  const auto limit = static_cast<std::size_t>(kMaxPushStringLength);
  return encoding == StringEncoding::Utf8 ? text::cutUtf8(text, limit) : text.substr(0, limit);
}

void writeMetadataAction(ByteBuffer& movie, const MetadataTexts& texts, StringEncoding encoding) {
  const std::array<std::array<std::string_view, 2>, 4> variables{{{"Title", pushableString(texts.title, encoding)},
                                                                   {"Artist", pushableString(texts.artist, encoding)},
                                                                   {"Album", pushableString(texts.album, encoding)},
                                                                   {"Id3", "1"}}};
  std::int64_t length = 1;
  for (const auto& [name, value] : variables) length += setVariableLength(name, value);
  putDoActionHeader(movie, length);
  for (const auto& [name, value] : variables) putSetVariable(movie, name, value);
  movie.putByte(kActionEnd);
}

void writeSpectrumAction(ByteBuffer& movie, const std::array<float, 32>& levels, LastSentLevels& lastSent) {
  std::array<SentBand, 32> changed{};
  int changedCount = 0;
  for (int band = 0; band < 32; ++band) {
    const int level = wholeLevel(levels[band]);
    if (level == wholeLevel(lastSent.value[band])) continue;
    changed[changedCount++] = {band, level};
    lastSent.value[band] = levels[band];
  }
  std::array<std::array<char, 16>, 32> names{};
  std::array<std::array<char, 16>, 32> values{};
  std::int64_t length = 1;
  for (int i = 0; i < changedCount; ++i) {
    names[i][0] = 's';
    writeDecimal(names[i].data() + 1, names[i].data() + names[i].size(), changed[i].band);
    writeDecimal(values[i].data(), values[i].data() + values[i].size(), changed[i].level);
    length += setVariableLength(names[i].data(), values[i].data());
  }
  putDoActionHeader(movie, length);
  for (int i = 0; i < changedCount; ++i) writeSetVariable(movie, names[i].data(), values[i].data());
  movie.putByte(kActionEnd);
}

void writeStopAction(ByteBuffer& movie) {
  putDoActionHeader(movie, 2);
  movie.putByte(kActionStop);
  movie.putByte(kActionEnd);
}

void writeGotoLabelAction(ByteBuffer& movie, const char* label) {
  // ActionGoToLabel's record length is 16 bits; the driver refuses longer labels, and
  // this cut keeps the tag well-formed should a caller not.
  const std::int64_t labelLength =
      std::min<std::int64_t>(static_cast<std::int64_t>(std::strlen(label)), kMaxGotoLabelLength);
  const std::int64_t targetLength = sizeof kMainMovie;  // with its zero byte
  putDoActionHeader(movie, 1 + 2 + targetLength + 1 + 2 + labelLength + 1 + 1 + 1);
  movie.putByte(kActionSetTarget);
  movie.putU16(static_cast<std::uint32_t>(targetLength));
  movie.putBytes(kMainMovie, targetLength);
  movie.putByte(kActionGoToLabel);
  movie.putU16(static_cast<std::uint32_t>(labelLength + 1));
  movie.putBytes(label, labelLength);
  movie.putByte(0);
  movie.putByte(kActionPlay);
  movie.putByte(kActionEnd);
}

}  // namespace zorbe
