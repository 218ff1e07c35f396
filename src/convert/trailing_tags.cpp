#include "convert/trailing_tags.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "convert/id3v1.h"
#include "convert/id3v2.h"

namespace zorbe {
namespace {

constexpr std::int64_t kApeFooterLength = 32;
constexpr std::uint32_t kApeHasHeader = 0x80000000u;
constexpr std::int64_t kLyrics3EndLength = 9;        // "LYRICS200" or "LYRICSEND"
constexpr std::int64_t kLyrics3SizeLength = 6;       // decimal digits before "LYRICS200"
constexpr std::int64_t kLyrics3v1MaxText = 5100;     // the most a version 1 tag holds
constexpr std::string_view kLyrics3Begin = "LYRICSBEGIN";
// A tag chain longer than this is not a chain of tags.
constexpr int kMostTrailingTags = 16;

bool startsWith(const std::uint8_t* bytes, std::string_view text) {
  return std::memcmp(bytes, text.data(), text.size()) == 0;
}

std::uint32_t littleEndian32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

class TailReader {
 public:
  explicit TailReader(const ReadAt& readAt) : readAt_(readAt) {}

  // The `count` bytes at `offset`, or none when the file does not hold them all.
  const std::uint8_t* at(std::int64_t offset, std::int64_t count) {
    if (offset < 0 || count <= 0) return nullptr;
    buffer_.resize(static_cast<std::size_t>(count));
    if (readAt_(offset, buffer_.data(), buffer_.size()) != buffer_.size()) return nullptr;
    return buffer_.data();
  }

 private:
  const ReadAt& readAt_;
  std::vector<std::uint8_t> buffer_;
};

bool hasMarker(TailReader& tail, std::int64_t offset, std::string_view marker) {
  const std::uint8_t* b = tail.at(offset, static_cast<std::int64_t>(marker.size()));
  return b != nullptr && startsWith(b, marker);
}

std::optional<std::int64_t> id3v1Start(TailReader& tail, std::int64_t end) {
  if (end < kId3v1Length || !hasMarker(tail, end - kId3v1Length, "TAG")) return std::nullopt;
  return end - kId3v1Length;
}

// APEv2 (and version 1, which has the same footer): the footer's size counts the items
// and the footer, and a flag says whether a 32-byte header comes before them.
std::optional<std::int64_t> apeStart(TailReader& tail, std::int64_t end) {
  const std::uint8_t* f = tail.at(end - kApeFooterLength, kApeFooterLength);
  if (f == nullptr || !startsWith(f, "APETAGEX")) return std::nullopt;
  const std::uint32_t version = littleEndian32(f + 8), size = littleEndian32(f + 12), flags = littleEndian32(f + 20);
  if ((version != 1000 && version != 2000) || size < kApeFooterLength) return std::nullopt;
  const bool hasHeader = (flags & kApeHasHeader) != 0;
  const std::int64_t start = end - size - (hasHeader ? kApeFooterLength : 0);
  if (start < 0 || (hasHeader && !hasMarker(tail, start, "APETAGEX"))) return std::nullopt;
  return start;
}

// Lyrics3 version 2: six digits give the size from "LYRICSBEGIN" up to them.
std::optional<std::int64_t> lyrics3v2Start(TailReader& tail, std::int64_t end) {
  const std::int64_t trailer = kLyrics3SizeLength + kLyrics3EndLength;
  const std::uint8_t* t = tail.at(end - trailer, trailer);
  if (t == nullptr || !startsWith(t + kLyrics3SizeLength, "LYRICS200")) return std::nullopt;
  std::int64_t size = 0;
  for (int i = 0; i < kLyrics3SizeLength; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    size = size * 10 + (t[i] - '0');
  }
  const std::int64_t start = end - trailer - size;
  if (!hasMarker(tail, start, kLyrics3Begin)) return std::nullopt;
  return start;
}

// Lyrics3 version 1 has no size: its "LYRICSBEGIN" is the last one within the text it can hold.
std::optional<std::int64_t> lyrics3v1Start(TailReader& tail, std::int64_t end) {
  if (!hasMarker(tail, end - kLyrics3EndLength, "LYRICSEND")) return std::nullopt;
  const std::int64_t textEnd = end - kLyrics3EndLength;
  const std::int64_t from = std::max<std::int64_t>(0, textEnd - kLyrics3v1MaxText - static_cast<std::int64_t>(kLyrics3Begin.size()));
  const std::uint8_t* text = tail.at(from, textEnd - from);
  if (text == nullptr) return std::nullopt;
  const std::string_view window(reinterpret_cast<const char*>(text), static_cast<std::size_t>(textEnd - from));
  const std::size_t begin = window.rfind(kLyrics3Begin);
  if (begin == std::string_view::npos) return std::nullopt;
  return from + static_cast<std::int64_t>(begin);
}

// An ID3v2 tag with a footer ("3DI" and the header's fields), appended to the audio.
std::optional<std::int64_t> id3v2WithFooterStart(TailReader& tail, std::int64_t end) {
  const std::uint8_t* f = tail.at(end - kId3v2HeaderLength, kId3v2HeaderLength);
  if (f == nullptr || !startsWith(f, "3DI")) return std::nullopt;
  std::array<std::uint8_t, kId3v2HeaderLength> asHeader{};
  std::memcpy(asHeader.data(), f, asHeader.size());
  std::memcpy(asHeader.data(), "ID3", 3);
  const std::optional<Id3v2Header> footer = parseId3v2Header(asHeader.data(), kId3v2HeaderLength);
  if (!footer || (footer->flags & kId3v2Footer) == 0) return std::nullopt;
  const std::int64_t start = end - footer->totalLength();
  const std::uint8_t* h = tail.at(start, kId3v2HeaderLength);
  if (h == nullptr) return std::nullopt;
  const std::optional<Id3v2Header> header = parseId3v2Header(h, kId3v2HeaderLength);
  if (!header || header->size != footer->size) return std::nullopt;
  return start;
}

}  // namespace

std::int64_t audioEndBeforeTrailingTags(std::int64_t fileLength, const ReadAt& readAt) {
  TailReader tail(readAt);
  std::int64_t end = fileLength;
  for (int found = 0; found < kMostTrailingTags; ++found) {
    std::optional<std::int64_t> start = id3v1Start(tail, end);
    if (!start) start = apeStart(tail, end);
    if (!start) start = lyrics3v2Start(tail, end);
    if (!start) start = lyrics3v1Start(tail, end);
    if (!start) start = id3v2WithFooterStart(tail, end);
    if (!start || *start >= end) break;
    end = *start;
  }
  return end;
}

}  // namespace zorbe
