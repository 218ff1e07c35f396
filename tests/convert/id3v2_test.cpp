#include "convert/id3v2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zorbe {
namespace {

std::string be(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

std::string synchsafe(std::uint32_t value) {
  std::string out;
  for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>(value >> shift & 0x7F);
  return out;
}

// A 2.3 or 2.4 frame; 2.4 sizes are synchsafe unless `plainSize` (a common writer fault).
std::string frame(int version, const std::string& id, const std::string& data, std::uint8_t format = 0,
                  bool plainSize = false) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return id + (version == 4 && !plainSize ? synchsafe(size) : be(size, 4)) + '\0' + static_cast<char>(format) + data;
}

std::string tag(int version, std::uint8_t flags, const std::string& body) {
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         synchsafe(static_cast<std::uint32_t>(body.size())) + body;
}

// UTF-16 code units of a text of code points below U+10000, either order.
std::string utf16(const std::u16string& text, bool bigEndian) {
  std::string out;
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

const std::string kLeBom = "\xFF\xFE";
const std::string kBeBom = "\xFE\xFF";
const std::string kCafeUtf8 = "Caf\xC3\xA9";

Id3v2Texts read(const std::string& bytes) {
  // Exactly the bytes, on the heap, so that the sanitizers see any read past them.
  const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  return readId3v2Texts(copy.data(), static_cast<std::int64_t>(copy.size()));
}

std::string titleOf(const std::string& bytes) { return read(bytes).title; }

TEST(Id3v2, Version22TagByteByByte) {
  const std::vector<std::uint8_t> bytes = {
      'I', 'D', '3', 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29,  // 2.2, no flags, 41 bytes follow
      'T', 'T', '2', 0x00, 0x00, 0x06, 0x00, 'C', 'a', 'f', 0xE9, 0x00,  // Latin-1, with a terminator
      'T', 'P', '1', 0x00, 0x00, 0x09, 0x01, 0xFF, 0xFE, 'B', 0x00, 0x6C, 0x01, 0x00, 0x00,  // UTF-16LE: B, U+016C
      'T', 'A', 'L', 0x00, 0x00, 0x04, 0x03, 'L', 'P', '1',
      0x00, 0x00, 0x00, 0x00,  // padding
  };
  const Id3v2Texts texts = readId3v2Texts(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(texts.title, kCafeUtf8);
  EXPECT_EQ(texts.artist, "B\xC5\xAC");  // U+016C
  EXPECT_EQ(texts.album, "LP1");
}

TEST(Id3v2, TextEncodingsAndValues) {
  struct Case {
    const char* what;
    std::string data;  // the TIT2 frame's data: encoding byte, then text
    std::string title;
  };
  const Case cases[] = {
      {"Latin-1", std::string("\0Caf\xE9", 5), kCafeUtf8},
      {"Latin-1 0x80 as the web reads it: the euro sign", std::string("\0\x80 5", 4), "\xE2\x82\xAC 5"},
      {"UTF-16 little-endian with BOM", "\x01" + kLeBom + utf16(u"Caf\u00E9 \u20AC", false),
       kCafeUtf8 + " \xE2\x82\xAC"},
      {"UTF-16 big-endian with BOM", "\x01" + kBeBom + utf16(u"\u65E5\u672C", true), "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"UTF-16BE without BOM", "\x02" + utf16(u"Caf\u00E9", true), kCafeUtf8},
      {"UTF-16 without BOM: order from its zero bytes", "\x01" + utf16(u"Title", true), "Title"},
      {"surrogate pair", "\x01" + kLeBom + utf16(u"\U0001F3B5", false), "\xF0\x9F\x8E\xB5"},
      {"UTF-8", "\x03" + kCafeUtf8, kCafeUtf8},
      {"UTF-8 with a BOM", "\x03\xEF\xBB\xBF" + kCafeUtf8, kCafeUtf8},
      {"ill-formed UTF-8", "\x03" "A\xC3(", "A\xEF\xBF\xBD("},
      {"trailing NULs and padding", std::string("\x03Song\0\0\0", 8), "Song"},
      {"several UTF-8 values", std::string("\x03One\0Two\0Three", 14), "One / Two / Three"},
      {"empty values left out", std::string("\x03\0One\0\0Two\0", 11), "One / Two"},
      {"several UTF-16 values, each with its BOM",
       "\x01" + kLeBom + utf16(u"One", false) + std::string(2, '\0') + kBeBom + utf16(u"Two", true), "One / Two"},
      {"a second value without BOM keeps the order",
       "\x01" + kBeBom + utf16(u"A", true) + std::string(2, '\0') + utf16(u"B", true), "A / B"},
      {"BOM alone", "\x01" + kLeBom, ""},
      {"UTF-16 terminator only", std::string("\x01\xFF\xFE\0\0", 5), ""},
      {"odd length: a stray zero byte", "\x01" + kLeBom + utf16(u"Ab", false) + std::string(1, '\0'), "Ab"},
      {"odd length: half a code unit", "\x01" + kLeBom + utf16(u"Ab", false) + "c", "Ab\xEF\xBF\xBD"},
      {"lone high surrogate", "\x01" + kLeBom + utf16(u"a", false) + std::string("\x00\xD8", 2) + utf16(u"b", false),
       "a\xEF\xBF\xBD" "b"},
      {"lone low surrogate", "\x01" + kLeBom + std::string("\x00\xDC", 2) + utf16(u"b", false), "\xEF\xBF\xBD" "b"},
      {"high surrogate at the end", "\x01" + kLeBom + utf16(u"a", false) + "\x3D\xD8", "a\xEF\xBF\xBD"},
      {"unknown encoding", "\x04Song", ""},
      {"no encoding byte", "", ""},
  };
  for (const Case& c : cases) {
    // Encodings 2 and 3 came with 2.4; 2.3 tags that use them are read all the same.
    for (int version : {3, 4}) {
      EXPECT_EQ(titleOf(tag(version, 0, frame(version, "TIT2", c.data))), c.title)
          << c.what << " in 2." << version;
    }
  }
}

TEST(Id3v2, FramesOfEachVersionAndTheFirstNonEmptyWins) {
  const std::string body = frame(3, "TSSE", std::string("\0LAME", 5)) + frame(3, "TIT2", std::string(1, '\0')) +
                           frame(3, "TPE1", "\x03" "Artist") + frame(3, "TIT2", std::string("\0Second", 7)) +
                           frame(3, "TALB", std::string("\0Album", 6)) + frame(3, "TIT2", std::string("\0Third", 6));
  const Id3v2Texts texts = read(tag(3, 0, body));
  EXPECT_EQ(texts.title, "Second");
  EXPECT_EQ(texts.artist, "Artist");
  EXPECT_EQ(texts.album, "Album");
  // 2.2 IDs mean nothing in a 2.3 tag, nor 2.3 IDs in a 2.2 tag.
  EXPECT_EQ(titleOf(tag(3, 0, "TT2" + be(5, 4) + std::string("\0\0\0Song", 7))), "");
  EXPECT_EQ(titleOf(tag(2, 0, "TIT" + be(5, 3) + std::string("\0Song", 5))), "");
  EXPECT_EQ(titleOf(tag(5, 0, frame(4, "TIT2", std::string("\0Song", 5)))), "") << "an unknown version";
}

// 0xFF bytes in the text make the writer insert zeros; "\xFF" is y with diaeresis in Latin-1.
TEST(Id3v2, Unsynchronisation) {
  const std::string text = std::string("\0\xFF\xE0\xFF", 4);  // ÿàÿ
  const std::string unsynced = std::string("\0\xFF\0\xE0\xFF\0", 6);
  const std::string expected = "\xC3\xBF\xC3\xA0\xC3\xBF";
  // 2.2 and 2.3: the whole tag, frame headers included, sizes counted before unsynchronising.
  EXPECT_EQ(titleOf(tag(3, 0x80, "TIT2" + be(4, 4) + std::string(2, '\0') + unsynced)), expected);
  EXPECT_EQ(titleOf(tag(2, 0x80, "TT2" + be(4, 3) + unsynced)), expected);
  // A size byte of 0xFF is unsynchronised too.
  const std::string longText = std::string(1, '\0') + std::string(254, 'x');
  EXPECT_EQ(titleOf(tag(3, 0x80, std::string("TIT2\0\0\0\xFF\0", 9) + std::string(2, '\0') + longText)),
            std::string(254, 'x'));
  // 2.4: frame by frame, sizes counting the stored bytes; the tag flag sets it for every frame.
  EXPECT_EQ(titleOf(tag(4, 0, frame(4, "TIT2", unsynced, 0x02))), expected);
  EXPECT_EQ(titleOf(tag(4, 0x80, frame(4, "TIT2", unsynced))), expected);
  EXPECT_EQ(titleOf(tag(4, 0, frame(4, "TIT2", text))), expected) << "no flag: bytes as they are";
  // With a data length indicator before the text.
  EXPECT_EQ(titleOf(tag(4, 0, frame(4, "TIT2", synchsafe(4) + unsynced, 0x03))), expected);
  // An unsynchronised 0xFF as the very last byte of the tag stays.
  EXPECT_EQ(titleOf(tag(3, 0x80, "TIT2" + be(2, 4) + std::string(2, '\0') + std::string("\0\xFF", 2))), "\xC3\xBF");
}

TEST(Id3v2, ExtendedHeadersArePassedOver) {
  const std::string title = frame(3, "TIT2", std::string("\0Song", 5));
  // 2.3: the size counts the bytes after itself (6, or 10 with a CRC).
  EXPECT_EQ(titleOf(tag(3, 0x40, be(6, 4) + std::string(6, '\0') + title)), "Song");
  EXPECT_EQ(titleOf(tag(3, 0x40, be(10, 4) + std::string(10, '\x11') + title)), "Song");
  // 2.4: synchsafe and counting itself.
  EXPECT_EQ(titleOf(tag(4, 0x40, synchsafe(6) + std::string("\x01\x00", 2) + frame(4, "TIT2", "\x03Song"))), "Song");
  EXPECT_EQ(titleOf(tag(4, 0x40, synchsafe(12) + std::string("\x01\x20\x05\x00\x00\x00\x00\x00", 8) +
                                    frame(4, "TIT2", "\x03Song"))),
            "Song");
  // One that runs past the tag, or is too short to be one: no frames.
  EXPECT_EQ(titleOf(tag(3, 0x40, be(600, 4) + title)), "");
  EXPECT_EQ(titleOf(tag(4, 0x40, synchsafe(2) + frame(4, "TIT2", "\x03Song"))), "");
}

TEST(Id3v2, FrameSizesOf24TagsWrittenAsPlainNumbers) {
  // A frame of 256 bytes: synchsafe 00 00 02 00; written plain, 00 00 01 00 reads as 128.
  const std::string longTitle = "\x03" + std::string(255, 'l');
  const std::string album = frame(4, "TALB", "\x03" "Album");
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"synchsafe, as the standard says", frame(4, "TIT2", longTitle) + album},
      {"plain size whose bytes could be synchsafe", frame(4, "TIT2", longTitle, 0, true) + album},
      {"plain size, last frame before padding", frame(4, "TPE1", "\x03" "x") + album + frame(4, "TIT2", longTitle, 0, true) +
                                                    std::string(300, '\0')},
  };
  for (const Case& c : cases) {
    const Id3v2Texts texts = read(tag(4, 0, c.body));
    EXPECT_EQ(texts.title, std::string(255, 'l')) << c.what;
    EXPECT_EQ(texts.album, "Album") << c.what;
  }
  // A plain size with a byte of 0x80 or more cannot be synchsafe.
  const std::string big = "\x03" + std::string(0x17F, 'B');
  EXPECT_EQ(read(tag(4, 0, frame(4, "TIT2", big, 0, true) + album)).album, "Album");
  EXPECT_EQ(read(tag(4, 0, frame(4, "TIT2", big, 0, true) + album)).title, std::string(0x17F, 'B'));
}

TEST(Id3v2, CompressedEncryptedAndGroupedFrames) {
  const std::string text = std::string("\0Song", 5);
  // Compressed or encrypted frames are passed over; the walk goes on after them.
  EXPECT_EQ(titleOf(tag(3, 0, frame(3, "TIT2", be(5, 4) + "zlib!", 0x80) + frame(3, "TIT2", text))), "Song");
  EXPECT_EQ(titleOf(tag(3, 0, frame(3, "TIT2", "\x01" + text, 0x40))), "");
  EXPECT_EQ(titleOf(tag(4, 0, frame(4, "TIT2", synchsafe(5) + "zlib!", 0x09) + frame(4, "TIT2", text))), "Song");
  EXPECT_EQ(titleOf(tag(4, 0, frame(4, "TIT2", "\x01" + text, 0x04))), "");
  // A group byte comes before the text.
  EXPECT_EQ(titleOf(tag(3, 0, frame(3, "TIT2", "\x07" + text, 0x20))), "Song");
  EXPECT_EQ(titleOf(tag(4, 0, frame(4, "TIT2", "\x07" + text, 0x40))), "Song");
  EXPECT_EQ(titleOf(tag(4, 0, frame(4, "TIT2", "\x07" + synchsafe(5) + text, 0x41))), "Song");
  // 2.2's compression flag has no scheme: the tag is not read.
  EXPECT_EQ(titleOf(tag(2, 0x40, "TT2" + be(5, 3) + text)), "");
}

// Malformed tags: never a read outside the bytes (the sanitizer build checks), the
// fields the damage spoils empty, the others kept.
TEST(Id3v2, CorruptedTags) {
  const std::string title = frame(3, "TIT2", std::string("\0Song", 5));
  const std::string artist = frame(3, "TPE1", std::string("\0Band", 5));
  std::string tinyFrames;
  for (int i = 0; i < 10000; ++i) tinyFrames += frame(3, "TXXX", std::string(1, '\0'));
  std::string zeroFrames;
  for (int i = 0; i < 100; ++i) zeroFrames += frame(3, "PRIV", "");
  struct Case {
    const char* what;
    std::string bytes;
    std::string title, artist;
  };
  const Case cases[] = {
      {"tag size beyond the bytes", tag(3, 0, title + artist).substr(0, 10) + title, "Song", ""},
      {"header only", tag(3, 0, "").substr(0, 10), "", ""},
      {"header cut short", "ID3\x03\x00\x00\x00\x00", "", ""},
      {"frame size beyond the tag", tag(3, 0, artist + "TIT2" + be(1000, 4) + std::string("\0\0\0Song", 7)), "Song",
       "Band"},
      {"frame header cut by the end of the tag", tag(3, 0, artist + std::string("TIT2\0\0", 6)), "", "Band"},
      {"frame size of 4 GiB - 1", tag(3, 0, artist + std::string("TIT2\xFF\xFF\xFF\xFF\0\0", 10) + std::string("\0Song", 5)), "Song",
       "Band"},
      {"zero-size frames", tag(3, 0, zeroFrames + frame(3, "TIT2", "") + title), "Song", ""},
      {"ten thousand tiny frames", tag(3, 0, tinyFrames + title + artist), "Song", "Band"},
      {"junk instead of a frame ID ends the frames", tag(3, 0, artist + "ti t" + title), "", "Band"},
      {"padding ends the frames", tag(3, 0, artist + std::string(20, '\0') + title), "", "Band"},
      {"a 2.4 size that is neither reading",
       tag(4, 0, frame(4, "TPE1", "\x03" "Band") + std::string("TIT2\x7F\x7F\x7F\x7F\0\0\x03Song", 15)),
       "Song", "Band"},
      {"unsynchronised tag ending in 0xFF", tag(3, 0x80, artist + "TIT2" + be(2, 4) + std::string("\0\0\0\xFF", 4)),
       "\xC3\xBF", "Band"},
  };
  for (const Case& c : cases) {
    const Id3v2Texts texts = read(c.bytes);
    EXPECT_EQ(texts.title, c.title) << c.what;
    EXPECT_EQ(texts.artist, c.artist) << c.what;
  }
  // Every prefix of a tag with each kind of frame reads without a fault.
  const std::string whole =
      tag(4, 0x40, synchsafe(6) + std::string("\x01\x00", 2) +
                       frame(4, "TIT2", synchsafe(7) + "\x01" + kLeBom + utf16(u"Ab", false), 0x03) +
                       frame(4, "TPE1", std::string("\x07\x03One\0Two", 9), 0x40) + frame(4, "TALB", "\x02\xD8\x3D", 0));
  for (std::size_t length = 0; length <= whole.size(); ++length) read(whole.substr(0, length));
}

TEST(Id3v2, HeaderRecognition) {
  const auto header = [](const std::string& bytes) {
    const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    return parseId3v2Header(copy.data(), static_cast<std::int64_t>(copy.size()));
  };
  const auto h = header(std::string("ID3\x04\x00\x10\x00\x00\x02\x01", 10));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->majorVersion, 4);
  EXPECT_EQ(h->size, 257);
  EXPECT_EQ(h->totalLength(), 10 + 257 + 10);
  EXPECT_FALSE(header(std::string("ID3\xFF\x00\x00\x00\x00\x00\x00", 10)));
  EXPECT_FALSE(header(std::string("ID3\x03\xFF\x00\x00\x00\x00\x00", 10)));
  EXPECT_FALSE(header(std::string("ID3\x03\x00\x00\x00\x00\x00\x80", 10)));
  EXPECT_FALSE(header(std::string("ID3\x03\x00\x00\x00\x00\x00", 9)));
  EXPECT_FALSE(header(std::string("id3\x03\x00\x00\x00\x00\x00\x00", 10)));
}

}  // namespace
}  // namespace zorbe

namespace zorbe {
namespace {

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string("jpeg bytes\0\xFF\x00 end", 17);
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png bytes";
// PIC of 2.2, before the picture: Latin-1, format PNG, front cover, no description.
const std::string kPic22Head = std::string("\0PNG\x03\0", 6);

// APIC of 2.3 and 2.4: encoding, MIME type, picture type, description, picture.
std::string apic(std::uint8_t encoding, const std::string& mime, std::uint8_t type, const std::string& description,
                 const std::string& picture) {
  return static_cast<char>(encoding) + mime + '\0' + static_cast<char>(type) + description + picture;
}

std::optional<CoverPicture> coverOf(const std::string& bytes, std::size_t maxBytes = 1 << 20) {
  const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  return readId3v2Cover(copy.data(), static_cast<std::int64_t>(copy.size()), maxBytes);
}

std::string bytesOf(const std::optional<CoverPicture>& cover) {
  return cover ? std::string(cover->bytes.begin(), cover->bytes.end()) : "(none)";
}

TEST(Id3v2Cover, PicturesOfEachVersionAndEncoding) {
  const std::string utf16Description = kLeBom + utf16(u"Front", false) + std::string(2, '\0');
  struct Case {
    const char* what;
    std::string tag;
    std::string picture;
    PictureFormat format;
  };
  for (const Case& c : std::vector<Case>{
           {"2.3, Latin-1 description", tag(3, 0, frame(3, "APIC", apic(0, "image/jpeg", 3, std::string("Cover\0", 6), kJpeg))),
            kJpeg, PictureFormat::Jpeg},
           {"2.4, UTF-16 description", tag(4, 0, frame(4, "APIC", apic(1, "image/png", 3, utf16Description, kPng))),
            kPng, PictureFormat::Png},
           {"2.4, UTF-8, empty description", tag(4, 0, frame(4, "APIC", apic(3, "image/jpeg", 3, std::string(1, '\0'), kJpeg))),
            kJpeg, PictureFormat::Jpeg},
           {"2.4, unsynchronised frame", tag(4, 0, frame(4, "APIC", apic(0, "", 3, std::string(1, '\0'), kJpeg), 0x02)),
            kJpeg.substr(0, 16) + kJpeg.substr(17), PictureFormat::Jpeg},
           {"2.2 PIC", tag(2, 0, "PIC" + be(static_cast<std::uint32_t>(6 + kPng.size()), 3) + kPic22Head + kPng),
            kPng, PictureFormat::Png},
           // The type is told by the bytes, whatever the MIME type says.
           {"mislabelled", tag(3, 0, frame(3, "APIC", apic(0, "image/png", 3, std::string(1, '\0'), kJpeg))), kJpeg,
            PictureFormat::Jpeg},
       }) {
    const std::optional<CoverPicture> cover = coverOf(c.tag);
    EXPECT_EQ(bytesOf(cover), c.picture) << c.what;
    if (cover) {
      EXPECT_EQ(cover->format, c.format) << c.what;
    }
  }
}

TEST(Id3v2Cover, TheFrontCoverWinsElseTheFirstPicture) {
  const std::string other = frame(3, "APIC", apic(0, "image/png", 0, std::string(1, '\0'), kPng));
  const std::string back = frame(3, "APIC", apic(0, "image/jpeg", 4, std::string(1, '\0'), kJpeg + "back"));
  const std::string front = frame(3, "APIC", apic(0, "image/jpeg", 3, std::string(1, '\0'), kJpeg));
  const std::string title = frame(3, "TIT2", std::string("\0Song", 5));
  EXPECT_EQ(bytesOf(coverOf(tag(3, 0, other + title + back + front))), kJpeg);
  EXPECT_EQ(bytesOf(coverOf(tag(3, 0, front + other))), kJpeg);
  EXPECT_EQ(bytesOf(coverOf(tag(3, 0, other + back))), kPng);
  // The texts of a tag with pictures read as before.
  EXPECT_EQ(titleOf(tag(3, 0, other + title + front)), "Song");
}

TEST(Id3v2Cover, PicturesThatDoNotCount) {
  const std::string gif = "GIF89a picture";
  for (const std::string& t : std::vector<std::string>{
           tag(3, 0, frame(3, "APIC", apic(0, "image/gif", 3, std::string(1, '\0'), gif))),
           tag(3, 0, frame(3, "APIC", apic(0, "image/jpeg", 3, std::string(1, '\0'), ""))),
           // The description never ends, or the MIME type does not.
           tag(3, 0, frame(3, "APIC", apic(0, "image/jpeg", 3, "Cover", kJpeg).substr(0, 17))),
           tag(3, 0, frame(3, "APIC", std::string("\0image/jpeg", 11))),
           tag(4, 0, frame(4, "APIC", apic(1, "image/png", 3, kLeBom + "F", kPng))),
           // Compressed or encrypted.
           tag(3, 0, frame(3, "APIC", apic(0, "image/jpeg", 3, std::string(1, '\0'), kJpeg), 0x80)),
           tag(4, 0, frame(4, "APIC", apic(0, "image/jpeg", 3, std::string(1, '\0'), kJpeg), 0x04)),
           // A picture in a 2.2 tag named as in 2.3, and the other way round.
           tag(2, 0, "APC" + be(static_cast<std::uint32_t>(6 + kPng.size()), 3) + kPic22Head + kPng),
           tag(3, 0, "PIC" + be(static_cast<std::uint32_t>(6 + kPng.size()), 4) + std::string(2, '\0') + kPic22Head + kPng),
       }) {
    EXPECT_FALSE(coverOf(t).has_value()) << testing::PrintToString(t);
  }
  const std::string jpeg = tag(3, 0, frame(3, "APIC", apic(0, "image/jpeg", 3, std::string(1, '\0'), kJpeg)));
  EXPECT_TRUE(coverOf(jpeg, kJpeg.size()).has_value());
  EXPECT_FALSE(coverOf(jpeg, kJpeg.size() - 1).has_value()) << "a picture larger than asked for";
  // A tag cut inside its picture: the part present is not a picture to show.
  EXPECT_FALSE(coverOf(jpeg.substr(0, jpeg.size() - 3), kJpeg.size() - 4).has_value());
}


// A tag in memory that counts the bytes asked of it.
class CountingSource final : public TagSource {
 public:
  explicit CountingSource(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  std::int64_t available() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void read(std::int64_t at, std::size_t count, std::uint8_t* into) override {
    ASSERT_LE(static_cast<std::size_t>(at) + count, bytes_.size());
    std::copy_n(bytes_.begin() + at, count, into);
    bytesRead += count;
  }
  std::size_t bytesRead = 0;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Pictures and other large frames the reader passes over are not read, so not held.
TEST(Id3v2Source, LargeFramesArePassedOverUnread) {
  const std::string picture = kJpeg + std::string(5 << 20, 'p');
  const std::string title = frame(3, "TIT2", std::string("\0Song", 5));
  const std::string big = tag(3, 0, frame(3, "APIC", apic(0, "image/jpeg", 3, std::string(1, '\0'), picture)) + title);
  CountingSource forTexts(big);
  EXPECT_EQ(readId3v2Texts(forTexts).title, "Song");
  EXPECT_LT(forTexts.bytesRead, 200000u);
  CountingSource forCover(big);
  EXPECT_FALSE(readId3v2Cover(forCover, 1 << 20).has_value()) << "a picture over the limit";
  EXPECT_LT(forCover.bytesRead, 200000u);
  CountingSource wanted(big);
  EXPECT_EQ(bytesOf(readId3v2Cover(wanted, picture.size())), picture);

  // A title of megabytes is read as far as the limit.
  CountingSource longTitle(tag(3, 0, frame(3, "TIT2", '\0' + std::string(3 << 20, 't'))));
  EXPECT_EQ(readId3v2Texts(longTitle).title.size(), kMaxTextFrameBytes - 1);
  EXPECT_LT(longTitle.bytesRead, kMaxTextFrameBytes + 200000);
}

// The whole-tag unsynchronisation of 2.3 is undone in steps; a step's edge may fall between
// a 0xFF and the 0x00 after it, and frames lie on both sides of it.
TEST(Id3v2Source, UnsynchronisedTagsLongerThanOneStep) {
  for (const std::size_t filler : {65523u, 65524u, 65525u, 65526u, 65527u, 200000u}) {
    std::string padding = std::string(filler, 'x');
    padding.back() = '\xFF';  // unsynchronised as FF 00
    const std::string frames = frame(3, "TXXX", std::string(1, '\0') + padding) +
                               frame(3, "TALB", std::string("\0\xFF\xFF", 3)) + frame(3, "TIT2", std::string("\0Song", 5));
    std::string body;
    for (const char c : frames) {
      body += c;
      if (c == '\xFF') body += '\0';
    }
    CountingSource source(tag(3, 0x80, body));
    const Id3v2Texts texts = readId3v2Texts(source);
    EXPECT_EQ(texts.title, "Song") << filler;
    EXPECT_EQ(texts.album, "\xC3\xBF\xC3\xBF") << filler;
  }
}

// Frames with no data, texts and pictures, read from a file as a served song's tag is: the
// empty frame's buffer may be null, and nothing may be copied into or cleared through it.
TEST(Id3v2Source, EmptyFramesReadFromAFile) {
  const std::string bytes =
      tag(3, 0, frame(3, "TIT2", "") + frame(3, "APIC", "") + frame(3, "TALB", std::string("\0Album", 6)) +
                    frame(3, "APIC", apic(3, "image/jpeg", 3, std::string(1, '\0'), kJpeg))) +
      std::string(4096, '\0');
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  FileTagSource texts(file);
  EXPECT_EQ(readId3v2Texts(texts).album, "Album");
  FileTagSource cover(file);
  EXPECT_EQ(bytesOf(readId3v2Cover(cover, 1 << 20)), kJpeg);
  std::fclose(file);
}

}  // namespace
}  // namespace zorbe
