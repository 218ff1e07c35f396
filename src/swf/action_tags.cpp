#include "swf/action_tags.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "swf/action_builder.h"
#include "swf/movie_tags.h"
#include "text/utf8.h"

namespace zorbe {
namespace {

constexpr char kMainMovie[] = "_level0";

void putAction(ByteBuffer& body, Action action) { body.putByte(static_cast<std::uint8_t>(action)); }

// Each string in a record of its own, as players have always been given them.
void putSetVariable(ByteBuffer& body, std::string_view name, std::string_view value) {
  const PushValue pushedName(name);
  const PushValue pushedValue(value);
  putPushRecord(body, {&pushedName, 1});
  putPushRecord(body, {&pushedValue, 1});
  putAction(body, Action::SetVariable);
}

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

std::string_view pushableString(std::string_view text, StringEncoding encoding) {
  // A player reads a pushed string up to its first NUL, whatever the record length says.
  text = text.substr(0, text.find('\0'));
  if (static_cast<std::int64_t>(text.size()) <= kMaxPushStringLength) return text;
  const auto limit = static_cast<std::size_t>(kMaxPushStringLength);
  return encoding == StringEncoding::Utf8 ? text::cutUtf8(text, limit) : text.substr(0, limit);
}

void writeDoAction(ByteBuffer& movie, const std::vector<std::uint8_t>& actions) {
  const ByteBuffer::Tag tag = movie.startTag(kTagDoAction);
  movie.putBytes(actions.data(), static_cast<std::int64_t>(actions.size()));
  movie.finishTag(tag);
}

void writeMetadataAction(ByteBuffer& movie, const MetadataTexts& texts, StringEncoding encoding) {
  const ByteBuffer::Tag tag = movie.startTag(kTagDoAction);
  putSetVariable(movie, "Title", pushableString(texts.title, encoding));
  putSetVariable(movie, "Artist", pushableString(texts.artist, encoding));
  putSetVariable(movie, "Album", pushableString(texts.album, encoding));
  putSetVariable(movie, "Id3", "1");
  putAction(movie, Action::End);
  movie.finishTag(tag);
}

namespace {

// The bands whose whole levels differ, a bit per band, where every level is one the
// conversion to int truncates as wholeLevel does (below 2^31, not NaN); -1 otherwise.
std::int64_t changedBandsAtOnce(const float* levels, const float* sent) {
#if defined(__SSE2__)
  const __m128 limit = _mm_set1_ps(2147483648.0f);
  int ordinary = 0xF;
  std::int64_t changed = 0;
  for (int band = 0; band < kSpectrumVariables; band += 4) {
    const __m128 now = _mm_loadu_ps(levels + band), before = _mm_loadu_ps(sent + band);
    ordinary &= _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(now, limit), _mm_cmplt_ps(before, limit)));
    const __m128i same = _mm_cmpeq_epi32(_mm_cvttps_epi32(now), _mm_cvttps_epi32(before));
    changed |= static_cast<std::int64_t>(~_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xF) << band;
  }
  return ordinary == 0xF ? changed : -1;
#else
  (void)levels;
  (void)sent;
  return -1;
#endif
}

}  // namespace

SpectrumChanges changedLevels(const std::array<float, kSpectrumVariables>& levels, LastSentLevels& lastSent) {
  SpectrumChanges changes;
  const auto note = [&](int band, int level) {
    changes.band[changes.count] = band;
    changes.level[changes.count] = level;
    ++changes.count;
    lastSent.value[band] = levels[band];
  };
  // Mostly a few bands change: they are found four at a time.
  std::int64_t changed = changedBandsAtOnce(levels.data(), lastSent.value.data());
  if (changed >= 0) {
    for (; changed != 0; changed &= changed - 1) {
      const int band = std::countr_zero(static_cast<std::uint64_t>(changed));
      note(band, wholeLevel(levels[band]));
    }
    return changes;
  }
  for (int band = 0; band < kSpectrumVariables; ++band) {
    const int level = wholeLevel(levels[band]);
    if (level != wholeLevel(lastSent.value[band])) note(band, level);
  }
  return changes;
}

void writeSpectrumAction(ByteBuffer& movie, const SpectrumChanges& changes) {
  const ByteBuffer::Tag tag = movie.startTag(kTagDoAction);
  for (int i = 0; i < changes.count; ++i) {
    std::array<char, 16> name{};
    std::array<char, 16> value{};
    name[0] = 's';
    writeDecimal(name.data() + 1, name.data() + name.size(), changes.band[i]);
    writeDecimal(value.data(), value.data() + value.size(), changes.level[i]);
    putSetVariable(movie, name.data(), value.data());
  }
  putAction(movie, Action::End);
  movie.finishTag(tag);
}

void writeStopAction(ByteBuffer& movie) {
  const ByteBuffer::Tag tag = movie.startTag(kTagDoAction);
  putAction(movie, Action::Stop);
  putAction(movie, Action::End);
  movie.finishTag(tag);
}

void writeGotoLabelAction(ByteBuffer& movie, const char* label) {
  // ActionGoToLabel's record length is 16 bits; the driver refuses longer labels, and
  // this cut keeps the tag well-formed should a caller not.
  const std::int64_t labelLength =
      std::min<std::int64_t>(static_cast<std::int64_t>(std::strlen(label)), kMaxGotoLabelLength);
  const std::int64_t targetLength = sizeof kMainMovie;  // with its zero byte
  const ByteBuffer::Tag tag = movie.startTag(kTagDoAction);
  movie.putByte(kActionSetTarget);
  movie.putU16(static_cast<std::uint32_t>(targetLength));
  movie.putBytes(kMainMovie, targetLength);
  movie.putByte(kActionGoToLabel);
  movie.putU16(static_cast<std::uint32_t>(labelLength + 1));
  movie.putBytes(label, labelLength);
  movie.putByte(0);
  putAction(movie, Action::Play);
  putAction(movie, Action::End);
  movie.finishTag(tag);
}

}  // namespace zorbe
