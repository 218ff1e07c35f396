/*
 * Checks where audioEndBeforeTrailingTags puts the end of the audio in files built in memory.
 * Small builders make ID3v1, APEv2, Lyrics3 and ID3v2 tags byte by byte, the tests append them to
 * filler audio or use them alone, and audioEnd serves the result through a read callback. Tags are
 * found from the end of the file, so chains and wrong sizes matter as much as the single kinds.
 */
#include "convert/trailing_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace zorbe {
namespace {

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

// Seven bits per byte, top bit clear: 3000 becomes 00 00 17 38 in hex. Values of 2^28 and above
// lose their high bits.
std::string synchsafe(std::uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F), static_cast<char>((v >> 7) & 0x7F),
          static_cast<char>(v & 0x7F)};
}

std::string id3v1() { return "TAG" + std::string(125, 'x'); }

// An APEv2 tag: optional header, items, footer; `size` overrides the footer's size field.
std::string ape(const std::string& items, bool header, std::uint32_t size = 0) {
  // The size counts the items and the 32-byte footer but not the header: 3,005 bytes of items give
  // 3,037 with or without one.
  const std::uint32_t tagSize = size != 0 ? size : static_cast<std::uint32_t>(items.size() + 32);
  const auto block = [&](std::uint32_t flags) {
    return "APETAGEX" + le32(2000) + le32(tagSize) + le32(1) + le32(flags) + std::string(8, '\0');
  };
  return (header ? block(0xA0000000u) : "") + items + block(header ? 0x80000000u : 0);
}

std::string lyrics3v2(const std::string& fields) {
  const std::string body = "LYRICSBEGIN" + fields;
  char size[7];
  // Six decimal digits that count LYRICSBEGIN and the fields, not the digits themselves or the end
  // marker: "LYR00002ok" gives 000021. The seventh char of the buffer is for the NUL.
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return body + size + "LYRICS200";
}

// Header and footer take 10 bytes each and both store the length of the frames alone. The zero
// byte is added as a std::string because a NUL inside a literal would end it early.
std::string id3v2WithFooter(const std::string& frames) {
  return "ID3\x04" + std::string(1, '\0') + "\x10" + synchsafe(static_cast<std::uint32_t>(frames.size())) + frames +
         "3DI\x04" + std::string(1, '\0') + "\x10" + synchsafe(static_cast<std::uint32_t>(frames.size()));
}

std::int64_t audioEnd(const std::string& file) {
  return audioEndBeforeTrailingTags(static_cast<std::int64_t>(file.size()),
                                    [&file](std::int64_t offset, std::uint8_t* into, std::size_t count) -> std::size_t {
                                      // Reads outside the file return 0 and reads across its end
                                      // are cut short, so a wrong tag size cannot make memcpy
                                      // leave the string.
                                      if (offset < 0 || static_cast<std::size_t>(offset) >= file.size()) return 0;
                                      const std::size_t n = std::min(count, file.size() - static_cast<std::size_t>(offset));
                                      std::memcpy(into, file.data() + offset, n);
                                      return n;
                                    });
}

struct TailCase {
  const char* name;
  std::string tags;  // after the audio
  bool recognised;   // false: the bytes are no tag and stay audio for the scan to judge
};

TEST(TrailingTags, EveryKindAndChainEndsTheAudioWhereItBegins) {
  const std::string audio(5000, '\xAA');
  const std::string picture(3000, '\xFF');  // syncs everywhere
  // In the last case the size of 10 puts the missing header 30 bytes before the end, exactly on
  // the first 'y', so the check fails on the marker and not on the file's bounds.
  const TailCase cases[] = {
      {"none", "", true},
      {"ID3v1", id3v1(), true},
      {"APEv2 with header", ape("items" + picture, true), true},
      {"APEv2 without header", ape("items" + picture, false), true},
      {"APEv2 then ID3v1", ape(picture, true) + id3v1(), true},
      {"Lyrics3 v2 then ID3v1", lyrics3v2("IND00200LYR00005hello") + id3v1(), true},
      {"Lyrics3 v1 then ID3v1", "LYRICSBEGINsome words" + std::string("LYRICSEND") + id3v1(), true},
      {"ID3v2 with footer", id3v2WithFooter(picture), true},
      {"ID3v2 with footer, APEv2, Lyrics3 and ID3v1",
       id3v2WithFooter(picture) + ape(picture, true) + lyrics3v2("LYR00002ok") + id3v1(), true},
      // Markers whose sizes disagree are not tags: the bytes stay audio for the scan to judge.
      {"APEv2 claiming more than the file", ape(picture, false, 1u << 30), false},
      {"Lyrics3 v2 size pointing at no LYRICSBEGIN", "xxxxxxxxxxx" + std::string("000004LYRICS200"), false},
      {"ID3v2 footer without its header", std::string(20, 'y') + "3DI\x04" + std::string(1, '\0') + "\x10" +
                                              synchsafe(10), false},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = audio + c.tags;
    // A recognised chain ends the audio at 5,000; otherwise the end stays at the file's full size.
    EXPECT_EQ(audioEnd(file), static_cast<std::int64_t>(c.recognised ? audio.size() : file.size()));
  }
}

TEST(TrailingTags, AFileOfTagsAloneHasNoAudio) {
  // 65 bytes of APEv2 and 128 of ID3v1 reach back exactly to offset 0.
  EXPECT_EQ(audioEnd(ape("x", true) + id3v1()), 0);
  EXPECT_EQ(audioEnd("TAG"), 3) << "shorter than a tag";
  EXPECT_EQ(audioEnd(""), 0);
}

}  // namespace
}  // namespace zorbe
