// ID3v2 tag: the tag at the start of most MP3 files written in the last twenty years.
// Versions 2.2, 2.3 and 2.4; the song's title, artist and album are taken, and on request
// its cover picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorbe {

inline constexpr std::int64_t kId3v2HeaderLength = 10;

// Header flag bits (2.3 and 2.4 names; 2.2 has only the first two).
inline constexpr std::uint8_t kId3v2Unsynchronisation = 0x80;
inline constexpr std::uint8_t kId3v2ExtendedHeader = 0x40;  // 2.2: the tag is compressed
inline constexpr std::uint8_t kId3v2Footer = 0x10;

struct Id3v2Header {
  int majorVersion = 0;  // 2, 3 or 4 for the versions the reader knows
  int revision = 0;
  std::uint8_t flags = 0;
  std::int64_t size = 0;  // bytes after the header, footer excluded (28 bits, synchsafe)

  // Header, tag and footer: where the audio may begin.
  std::int64_t totalLength() const { return kId3v2HeaderLength + size + ((flags & kId3v2Footer) != 0 ? 10 : 0); }
};

// The header at `bytes`, when they start an ID3v2 tag as the converter recognises one:
// "ID3", two version bytes other than 0xFF, the flags, four size bytes below 0x80.
std::optional<Id3v2Header> parseId3v2Header(const std::uint8_t* bytes, std::int64_t available);

// The song's texts as UTF-8 (well formed, without byte-order marks or NULs); empty when
// the tag has no such frame or it could not be read.
struct Id3v2Texts {
  std::string title;   // TIT2 (2.2: TT2)
  std::string artist;  // TPE1 (2.2: TP1)
  std::string album;   // TALB (2.2: TAL)
};

// Where the bytes of a tag come from, header first: a whole tag in memory, or a file read
// only where the reader looks, so that the pictures and other large frames it passes over
// are never held.
class TagSource {
 public:
  virtual ~TagSource() = default;
  // The bytes present (a tag may claim more than the file holds).
  virtual std::int64_t available() const = 0;
  // Copies the `count` bytes at `at` (all within available()) into `into`.
  virtual void read(std::int64_t at, std::size_t count, std::uint8_t* into) = 0;
};

// The tag at the start of an open file, read through a small cache; the file's position is
// left where the reads leave it.
class FileTagSource final : public TagSource {
 public:
  explicit FileTagSource(std::FILE* file);
  std::int64_t available() const override { return available_; }
  void read(std::int64_t at, std::size_t count, std::uint8_t* into) override;

 private:
  std::FILE* file_;
  std::int64_t available_ = 0;
  static constexpr std::size_t kCacheBlock = 65536;
  std::unique_ptr<std::uint8_t[]> cache_;  // not zeroed: only the bytes read are looked at
  std::size_t cached_ = 0;
  std::int64_t cacheAt_ = -1;
};

// A longer text frame is read as far as this: a title or an album of a megabyte is junk.
inline constexpr std::size_t kMaxTextFrameBytes = 1 << 20;

// Reads the texts from a whole tag, header first, of which `available` bytes are present
// (a tag may claim more than the file holds). Nothing outside those bytes is read, and a
// malformed tag leaves the fields it spoils empty.
Id3v2Texts readId3v2Texts(const std::uint8_t* tag, std::int64_t available);
Id3v2Texts readId3v2Texts(TagSource& tag);

// A picture a web page and a Flash 8 movie can show; its format is told by its bytes.
enum class PictureFormat { Jpeg, Png };
struct CoverPicture {
  PictureFormat format = PictureFormat::Jpeg;
  std::vector<std::uint8_t> bytes;
};

// The format a picture's first bytes tell, when it is one of those.
inline std::optional<PictureFormat> pictureFormatOf(const std::uint8_t* bytes, std::size_t size) {
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto startsWith = [&](const std::uint8_t* magic, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
      if (i >= size || bytes[i] != magic[i]) return false;
    return true;
  };
  if (startsWith(kJpeg, sizeof kJpeg)) return PictureFormat::Jpeg;
  if (startsWith(kPng, sizeof kPng)) return PictureFormat::Png;
  return std::nullopt;
}

// The tag's front cover (an APIC frame, PIC in 2.2, of picture type 3), else its first
// picture of another type; only JPEG and PNG pictures of 1 to `maxBytes` bytes count.
// Reads as readId3v2Texts does.
std::optional<CoverPicture> readId3v2Cover(const std::uint8_t* tag, std::int64_t available, std::size_t maxBytes);
std::optional<CoverPicture> readId3v2Cover(TagSource& tag, std::size_t maxBytes);

}  // namespace zorbe
