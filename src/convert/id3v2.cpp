#include "convert/id3v2.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "text/utf8.h"
#include "text/windows1252.h"

namespace zorbe {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

// Text encodings, the first byte of a text frame.
constexpr std::uint8_t kLatin1 = 0;
constexpr std::uint8_t kUtf16WithBom = 1;
constexpr std::uint8_t kUtf16BigEndian = 2;
constexpr std::uint8_t kUtf8 = 3;

// Frame format flags, the second flag byte of a frame header.
constexpr std::uint8_t kV23Compressed = 0x80;  // 4-byte decompressed size, then zlib data
constexpr std::uint8_t kV23Encrypted = 0x40;   // 1-byte method
constexpr std::uint8_t kV23Grouped = 0x20;     // 1-byte group
constexpr std::uint8_t kV24Grouped = 0x40;     // 1-byte group
constexpr std::uint8_t kV24Compressed = 0x08;
constexpr std::uint8_t kV24Encrypted = 0x04;  // 1-byte method
constexpr std::uint8_t kV24Unsynchronised = 0x02;
constexpr std::uint8_t kV24DataLength = 0x01;  // 4-byte synchsafe length

// Four bytes of 7 bits each, most significant first.
std::uint32_t synchsafe(ByteSpan bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 21) | (std::uint32_t{bytes[at + 1]} << 14) | (std::uint32_t{bytes[at + 2]} << 7) |
         bytes[at + 3];
}

// Undoes the unsynchronisation scheme: the writer put a 0x00 after every 0xFF.
std::vector<std::uint8_t> resynchronised(ByteSpan data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0x00) ++i;
  }
  return out;
}

// Collects the values of one text frame as UTF-8, joined by " / "; empty values, NULs and
// byte-order marks are left out.
class ValueJoiner {
 public:
  void add(char32_t c) {
    if (c != 0 && c != text::kByteOrderMark) text::appendUtf8(value_, c);
  }
  void endValue() {
    if (value_.empty()) return;
    if (!text_.empty()) text_ += " / ";
    text_ += value_;
    value_.clear();
  }
  std::string finish() {
    endValue();
    return std::move(text_);
  }

 private:
  std::string text_;
  std::string value_;
};

// Encodings 0 and 3: values end at a 0x00 byte.
std::string singleByteText(ByteSpan body, bool utf8) {
  ValueJoiner joiner;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i < body.size() && body[i] != 0) continue;
    const ByteSpan value = body.subspan(start, i - start);
    if (utf8) {
      text::forEachCodePoint(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()),
                       [&](char32_t c) { joiner.add(c); });
    } else {
      // ISO-8859-1 as the web reads it: writers put Windows-1252 characters such as the
      // euro sign there, and 0x80 to 0x9F would otherwise be control characters.
      for (std::uint8_t b : value) joiner.add(text::windows1252Character(b));
    }
    joiner.endValue();
    start = i + 1;
  }
  return joiner.finish();
}

// UTF-16 without a byte-order mark, as some writers leave it: Latin text has its zero
// bytes on the high side of each code unit.
bool looksBigEndian(ByteSpan body) {
  std::size_t evenZeros = 0, oddZeros = 0;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] == 0) ++((i % 2 == 0) ? evenZeros : oddZeros);
  return evenZeros > oddZeros;
}

// Encodings 1 and 2: values end at a zero code unit; each may start with a byte-order
// mark, which sets the order for it and the values after it.
std::string utf16Text(ByteSpan body, bool bigEndian) {
  ValueJoiner joiner;
  bool valueStart = true;
  char32_t highSurrogate = 0;
  const auto dropLoneHigh = [&] {
    if (highSurrogate != 0) joiner.add(text::kReplacementCharacter);
    highSurrogate = 0;
  };
  for (std::size_t at = 0; at + 2 <= body.size(); at += 2) {
    const std::uint8_t first = body[at], second = body[at + 1];
    if (valueStart) {
      valueStart = false;
      if (first == 0xFF && second == 0xFE) {
        bigEndian = false;
        continue;
      }
      if (first == 0xFE && second == 0xFF) {
        bigEndian = true;
        continue;
      }
    }
    const char32_t unit = bigEndian ? (char32_t{first} << 8 | second) : (char32_t{second} << 8 | first);
    if (unit == 0) {
      dropLoneHigh();
      joiner.endValue();
      valueStart = true;
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      dropLoneHigh();
      highSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      joiner.add(highSurrogate != 0 ? 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00)
                                    : text::kReplacementCharacter);
      highSurrogate = 0;
    } else {
      dropLoneHigh();
      joiner.add(unit);
    }
  }
  dropLoneHigh();
  // A byte left over is half a code unit; a zero there is a writer's stray terminator.
  if (body.size() % 2 != 0 && body.back() != 0) joiner.add(text::kReplacementCharacter);
  return joiner.finish();
}

// The text of a text frame: its encoding byte, then the values.
std::string textOfFrame(ByteSpan data) {
  if (data.empty()) return {};
  const ByteSpan body = data.subspan(1);
  switch (data[0]) {
    case kLatin1: return singleByteText(body, false);
    case kUtf16WithBom: return utf16Text(body, looksBigEndian(body));
    case kUtf16BigEndian: return utf16Text(body, true);
    case kUtf8: return singleByteText(body, true);
    default: return {};  // an encoding no version defines
  }
}

bool isFrameIdCharacter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

class MemoryTagSource final : public TagSource {
 public:
  MemoryTagSource(const std::uint8_t* bytes, std::int64_t available) : bytes_(bytes), available_(available) {}
  std::int64_t available() const override { return available_; }
  void read(std::int64_t at, std::size_t count, std::uint8_t* into) override {
    if (count > 0) std::memcpy(into, bytes_ + at, count);
  }

 private:
  const std::uint8_t* bytes_;
  std::int64_t available_;
};

// Raw bytes taken from the source per step of the resynchronisation.
constexpr std::size_t kResyncChunk = 65536;

// The tag's body, the bytes after its header as far as the tag and the source go, as the
// frame walker reads it: straight from the source, or through the whole-tag
// resynchronisation of 2.2 and 2.3, undone chunk by chunk as the walker goes forward.
class TagBody {
 public:
  TagBody(TagSource& source, std::int64_t rawLength, bool unsynchronised)
      : source_(source), rawLength_(rawLength), unsynchronised_(unsynchronised) {
    size_ = static_cast<std::size_t>(rawLength);
    if (!unsynchronised_) return;
    // The length after resynchronisation: one pass over the raw bytes, none of them kept.
    while (decodeChunk()) {
    }
    size_ = decodedAt_ + decoded_.size();
    restart();
  }

  std::size_t size() const { return size_; }

  // Copies bytes [at, at + count), all within size(), into `into`.
  void read(std::size_t at, std::size_t count, std::uint8_t* into) {
    if (!unsynchronised_) {
      source_.read(kId3v2HeaderLength + static_cast<std::int64_t>(at), count, into);
      return;
    }
    if (at < decodedAt_) restart();
    while (count > 0) {
      if (at >= decodedAt_ + decoded_.size()) {
        if (!decodeChunk()) return;
        continue;
      }
      const std::size_t offset = at - decodedAt_;
      const std::size_t n = std::min(count, decoded_.size() - offset);
      std::memcpy(into, decoded_.data() + offset, n);
      into += n;
      at += n;
      count -= n;
    }
  }

  std::uint32_t bigEndian(std::size_t at, int count) {
    std::uint8_t b[4] = {};
    read(at, static_cast<std::size_t>(count), b);
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | b[i];
    return value;
  }
  std::uint8_t byte(std::size_t at) {
    std::uint8_t b = 0;
    read(at, 1, &b);
    return b;
  }
  bool isSynchsafe(std::size_t at) {
    std::uint8_t b[4];
    read(at, 4, b);
    return std::all_of(b, b + 4, [](std::uint8_t v) { return v < 0x80; });
  }
  std::uint32_t synchsafe(std::size_t at) {
    std::uint8_t b[4];
    read(at, 4, b);
    return (std::uint32_t{b[0]} << 21) | (std::uint32_t{b[1]} << 14) | (std::uint32_t{b[2]} << 7) | b[3];
  }

 private:
  void restart() {
    rawAt_ = 0;
    decodedAt_ = 0;
    decoded_.clear();
    afterFF_ = false;
  }

  // The next chunk of resynchronised bytes in place of the last; false at the body's end.
  bool decodeChunk() {
    if (rawAt_ >= rawLength_) return false;
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(kResyncChunk, rawLength_ - rawAt_));
    raw_.resize(count);
    source_.read(kId3v2HeaderLength + rawAt_, count, raw_.data());
    rawAt_ += static_cast<std::int64_t>(count);
    decodedAt_ += decoded_.size();
    decoded_.clear();
    // The writer put a 0x00 after every 0xFF, also across a chunk's edge.
    for (const std::uint8_t b : raw_) {
      if (afterFF_ && b == 0x00) {
        afterFF_ = false;
        continue;
      }
      decoded_.push_back(b);
      afterFF_ = b == 0xFF;
    }
    return true;
  }

  TagSource& source_;
  const std::int64_t rawLength_;
  const bool unsynchronised_;
  std::size_t size_ = 0;
  std::int64_t rawAt_ = 0;
  std::size_t decodedAt_ = 0;  // body position of decoded_[0]
  std::vector<std::uint8_t> decoded_;
  std::vector<std::uint8_t> raw_;
  bool afterFF_ = false;
};

// How much of a wanted frame is read: its first `limit` bytes, or, when it must be
// `whole`, none of a longer frame.
struct Want {
  std::size_t limit = 0;  // 0: not wanted
  bool whole = false;
};

// Walks the frames of one tag, after its header (and the whole-tag unsynchronisation of
// 2.2 and 2.3 undone). For each frame whose ID `wants`, `take` gets its contents as its
// flags leave them (compressed and encrypted frames are passed over).
class FrameWalker {
 public:
  FrameWalker(const Id3v2Header& header, TagBody& frames)
      : header_(header), frames_(frames), idLength_(header.majorVersion == 2 ? 3 : 4),
        headerLength_(header.majorVersion == 2 ? 6 : 10) {}

  template <typename Wants, typename Take>
  void walk(std::size_t from, Wants&& wants, Take&& take) {
    for (std::size_t at = from; at + headerLength_ <= frames_.size();) {
      // Padding, or bytes that are no frame: the frames end here.
      if (!isFrameIdAt(at)) break;
      const std::size_t size = frameSizeAt(at);
      const std::size_t dataStart = at + headerLength_;
      // A frame claiming more than the tag holds is read as far as the tag goes, and ends the walk.
      const std::size_t dataLength = std::min(size, frames_.size() - dataStart);
      char idBytes[4] = {};
      frames_.read(at, idLength_, reinterpret_cast<std::uint8_t*>(idBytes));
      const std::string_view id(idBytes, idLength_);
      const Want want = wants(id);
      if (want.limit > 0 && (!want.whole || dataLength <= want.limit)) {
        std::vector<std::uint8_t> storage;
        if (const std::optional<ByteSpan> content = contentOf(at, dataStart, std::min(dataLength, want.limit), storage))
          take(id, *content);
      }
      if (dataLength < size) break;
      at = dataStart + size;
    }
  }

 private:
  bool isFrameIdAt(std::size_t at) {
    if (at + idLength_ > frames_.size()) return false;
    std::uint8_t id[4];
    frames_.read(at, idLength_, id);
    return std::all_of(id, id + idLength_, isFrameIdCharacter);
  }

  // Where a frame may end: the end of the frames, padding, or the next frame's ID.
  bool isFrameBoundary(std::uint64_t at) {
    if (at == frames_.size()) return true;
    if (at > frames_.size()) return false;
    return frames_.byte(static_cast<std::size_t>(at)) == 0 || isFrameIdAt(static_cast<std::size_t>(at));
  }

  std::size_t frameSizeAt(std::size_t at) {
    if (header_.majorVersion == 2) return frames_.bigEndian(at + 3, 3);
    const std::uint32_t plain = frames_.bigEndian(at + 4, 4);
    if (header_.majorVersion == 3 || !frames_.isSynchsafe(at + 4)) return plain;
    // 2.4 sizes are synchsafe, but common writers put plain 32-bit sizes there: the reading
    // after which the next frame starts wins, and the synchsafe one when neither does.
    const std::uint32_t safe = frames_.synchsafe(at + 4);
    const std::uint64_t dataStart = at + headerLength_;
    if (safe == plain || isFrameBoundary(dataStart + safe) || !isFrameBoundary(dataStart + plain)) return safe;
    return plain;
  }

  // The first `length` bytes of the frame's data, after the bytes its format flags add, in
  // `storage`; none for a frame the reader cannot read.
  std::optional<ByteSpan> contentOf(std::size_t at, std::size_t dataStart, std::size_t length,
                                    std::vector<std::uint8_t>& storage) {
    const std::uint8_t format = header_.majorVersion == 2 ? 0 : frames_.byte(at + 9);
    if (header_.majorVersion == 3 && (format & (kV23Compressed | kV23Encrypted)) != 0) return std::nullopt;
    if (header_.majorVersion == 4 && (format & (kV24Compressed | kV24Encrypted)) != 0) return std::nullopt;
    storage.resize(length);
    frames_.read(dataStart, length, storage.data());
    ByteSpan data(storage);
    if (header_.majorVersion == 2) return data;
    if (header_.majorVersion == 3) return data.subspan(std::min<std::size_t>((format & kV23Grouped) != 0 ? 1 : 0, data.size()));
    // The tag's flag says that every frame is unsynchronised.
    if ((format & kV24Unsynchronised) != 0 || (header_.flags & kId3v2Unsynchronisation) != 0) {
      storage = resynchronised(data);
      data = storage;
    }
    // Group byte, then the data length indicator, before the contents.
    const std::size_t skip = ((format & kV24Grouped) != 0 ? 1 : 0) + ((format & kV24DataLength) != 0 ? 4 : 0);
    return data.subspan(std::min(skip, data.size()));
  }

  const Id3v2Header& header_;
  TagBody& frames_;
  const std::size_t idLength_;
  const std::size_t headerLength_;
};

std::string* textFieldFor(Id3v2Texts& texts, std::string_view id) {
  if (id == "TIT2" || id == "TT2") return &texts.title;
  if (id == "TPE1" || id == "TP1") return &texts.artist;
  if (id == "TALB" || id == "TAL") return &texts.album;
  return nullptr;
}

constexpr std::uint8_t kFrontCover = 3;

// Where the text that starts at `from` ends, past its terminator: one zero byte, or for
// UTF-16 (encodings 1 and 2) a zero code unit; none when it is not terminated.
std::optional<std::size_t> pastTerminatedText(ByteSpan data, std::size_t from, std::uint8_t encoding) {
  const bool wide = encoding == kUtf16WithBom || encoding == kUtf16BigEndian;
  for (std::size_t at = from; at + (wide ? 1 : 0) < data.size(); at += wide ? 2 : 1)
    if (data[at] == 0 && (!wide || data[at + 1] == 0)) return at + (wide ? 2 : 1);
  return std::nullopt;
}

struct TaggedPicture {
  std::uint8_t type = 0;
  ByteSpan bytes;
};

// APIC: encoding, MIME type (Latin-1, terminated), picture type, description, picture.
// PIC of 2.2: encoding, a three-letter image format, picture type, description, picture.
std::optional<TaggedPicture> pictureOfFrame(ByteSpan data, bool version22) {
  if (data.empty()) return std::nullopt;
  std::size_t typeAt = 4;
  if (!version22) {
    const std::optional<std::size_t> pastMime = pastTerminatedText(data, 1, kLatin1);
    if (!pastMime) return std::nullopt;
    typeAt = *pastMime;
  }
  if (typeAt >= data.size()) return std::nullopt;
  const std::optional<std::size_t> pastDescription = pastTerminatedText(data, typeAt + 1, data[0]);
  if (!pastDescription) return std::nullopt;
  return TaggedPicture{data[typeAt], data.subspan(*pastDescription)};
}

// Where the frames start after an extended header, or none when it does not fit the tag.
std::optional<std::size_t> framesStart(const Id3v2Header& header, TagBody& body) {
  if (header.majorVersion == 2 || (header.flags & kId3v2ExtendedHeader) == 0) return 0;
  if (body.size() < 4) return std::nullopt;
  // 2.3 counts the bytes after the size field, 2.4 the whole extended header (synchsafe).
  std::uint64_t length = 0;
  if (header.majorVersion == 3) {
    length = 4 + std::uint64_t{body.bigEndian(0, 4)};
  } else {
    if (!body.isSynchsafe(0)) return std::nullopt;
    length = body.synchsafe(0);
    if (length < 6) return std::nullopt;
  }
  if (length > body.size()) return std::nullopt;
  return static_cast<std::size_t>(length);
}

// Calls walk(walker, start, version22) over the frames of a tag the reader knows; false
// when it knows none.
template <typename Walk>
bool walkTag(TagSource& tag, Walk&& walk) {
  std::uint8_t headerBytes[kId3v2HeaderLength];
  if (tag.available() < kId3v2HeaderLength) return false;
  tag.read(0, sizeof headerBytes, headerBytes);
  const std::optional<Id3v2Header> header = parseId3v2Header(headerBytes, kId3v2HeaderLength);
  if (!header || header->majorVersion < 2 || header->majorVersion > 4) return false;
  // 2.2 defined a compression flag but never a scheme for it.
  if (header->majorVersion == 2 && (header->flags & kId3v2ExtendedHeader) != 0) return false;
  // 2.2 and 2.3 unsynchronise the whole tag, frame headers included; 2.4 frame by frame.
  const bool wholeTagUnsynchronised = header->majorVersion < 4 && (header->flags & kId3v2Unsynchronisation) != 0;
  TagBody body(tag, std::min(header->size, tag.available() - kId3v2HeaderLength), wholeTagUnsynchronised);
  const std::optional<std::size_t> start = framesStart(*header, body);
  if (!start) return false;
  FrameWalker walker(*header, body);
  walk(walker, *start, header->majorVersion == 2);
  return true;
}

// A picture's frame holds its MIME type and description before it.
constexpr std::size_t kPictureFrameRoom = 65536;

}  // namespace

std::optional<Id3v2Header> parseId3v2Header(const std::uint8_t* bytes, std::int64_t available) {
  if (available < kId3v2HeaderLength || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF)
    return std::nullopt;
  for (int i = 6; i < 10; ++i)
    if (bytes[i] >= 0x80) return std::nullopt;
  Id3v2Header header;
  header.majorVersion = bytes[3];
  header.revision = bytes[4];
  header.flags = bytes[5];
  header.size = synchsafe(ByteSpan(bytes, 10), 6);
  return header;
}

// A tag reaches at most this far into the file: header, 28-bit size, footer.
constexpr std::int64_t kLargestTagExtent = kId3v2HeaderLength + (std::int64_t{1} << 28) + 10;

FileTagSource::FileTagSource(std::FILE* file) : file_(file) {
  // A file too long for ftell (over 2 GiB where long has 32 bits) holds any tag whole.
  const long end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  available_ = end >= 0 ? std::min<std::int64_t>(end, kLargestTagExtent) : kLargestTagExtent;
}

// Small reads come from a cached block of the file, so that walking a tag of many small
// frames costs few reads; large ones go straight to the file.
void FileTagSource::read(std::int64_t at, std::size_t count, std::uint8_t* into) {
  // An empty frame's storage may have no buffer at all: nothing to copy or clear.
  if (count == 0) return;
  if (count > kCacheBlock) {
    std::fseek(file_, static_cast<long>(at), SEEK_SET);
    const std::size_t got = std::fread(into, 1, count, file_);
    std::memset(into + got, 0, count - got);
    return;
  }
  if (cacheAt_ < 0 || at < cacheAt_ || at + static_cast<std::int64_t>(count) > cacheAt_ + static_cast<std::int64_t>(cached_)) {
    if (!cache_) cache_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCacheBlock);
    std::fseek(file_, static_cast<long>(at), SEEK_SET);
    cached_ = std::fread(cache_.get(), 1, kCacheBlock, file_);
    cacheAt_ = at;
  }
  const std::size_t offset = static_cast<std::size_t>(at - cacheAt_);
  const std::size_t present = offset < cached_ ? std::min(count, cached_ - offset) : 0;
  if (present > 0) std::memcpy(into, cache_.get() + offset, present);
  std::memset(into + present, 0, count - present);
}

Id3v2Texts readId3v2Texts(const std::uint8_t* tag, std::int64_t available) {
  MemoryTagSource source(tag, available);
  return readId3v2Texts(source);
}

Id3v2Texts readId3v2Texts(TagSource& tag) {
  Id3v2Texts texts;
  // The first non-empty text of each field counts.
  walkTag(tag, [&](FrameWalker& walker, std::size_t start, bool) {
    walker.walk(
        start,
        [&](std::string_view id) {
          const std::string* field = textFieldFor(texts, id);
          return field != nullptr && field->empty() ? Want{kMaxTextFrameBytes, false} : Want{};
        },
        [&](std::string_view id, ByteSpan content) { *textFieldFor(texts, id) = textOfFrame(content); });
  });
  return texts;
}

std::optional<CoverPicture> readId3v2Cover(const std::uint8_t* tag, std::int64_t available, std::size_t maxBytes) {
  MemoryTagSource source(tag, available);
  return readId3v2Cover(source, maxBytes);
}

std::optional<CoverPicture> readId3v2Cover(TagSource& tag, std::size_t maxBytes) {
  std::optional<CoverPicture> found;
  bool front = false;
  walkTag(tag, [&](FrameWalker& walker, std::size_t start, bool version22) {
    walker.walk(
        start,
        [&](std::string_view id) {
          return !front && id == (version22 ? "PIC" : "APIC") ? Want{maxBytes + kPictureFrameRoom, true} : Want{};
        },
        [&](std::string_view, ByteSpan content) {
          const std::optional<TaggedPicture> picture = pictureOfFrame(content, version22);
          if (!picture || picture->bytes.empty() || picture->bytes.size() > maxBytes) return;
          const std::optional<PictureFormat> format = pictureFormatOf(picture->bytes.data(), picture->bytes.size());
          if (!format || (found && picture->type != kFrontCover)) return;
          found = CoverPicture{*format, {picture->bytes.begin(), picture->bytes.end()}};
          front = picture->type == kFrontCover;
        });
  });
  return found;
}

}  // namespace zorbe
