/*
 * Checks that readId3v1Tag finds the tag in the last 128 bytes of a file and copies its fields
 * without trimming or converting them. taggedFile builds the input with a chosen marker, title and
 * title padding, and the table runs it through the reader. A second test passes hand-made bytes
 * shorter than a tag, where the reader has to start at offset 0 and stop at the given size.
 */
#include "convert/id3v1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zorbe {
namespace {

// A file of `frames` bytes followed by a 128-byte tag with these fields (padded with `fill`).
std::vector<std::uint8_t> taggedFile(const std::string& marker, const std::string& title, char fill,
                                     std::size_t frames = 500) {
  // With a three-byte marker the parts add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the
  // genre byte being last.
  std::string tag = marker;
  auto field = [&](const std::string& text, std::size_t width, char padding = '\0') {
    std::string f = text.substr(0, width);
    f.resize(width, padding);
    tag += f;
  };
  field(title, 30, fill);
  field("Artist Name", 30);
  field("Album Name", 30);
  field("1999", 4);
  field("a comment", 30);
  tag += '\x11';
  std::vector<std::uint8_t> file(frames + tag.size(), 0xAA);
  std::copy(tag.begin(), tag.end(), file.begin() + static_cast<std::ptrdiff_t>(frames));
  return file;
}

TEST(Id3v1, FieldsAreTakenAsTheFileHasThem) {
  struct Case {
    const char* what;
    std::string marker, title;
    char fill;
    bool found;
    std::string expectedTitle;
  };
  // Fills the field to its last byte, so the file holds no terminator and the reader has to supply
  // one after the 30 characters.
  const std::string full30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const Case cases[] = {
      {"30 characters without NUL", "TAG", full30, '\0', true, full30},
      {"trailing spaces kept", "TAG", "Song", ' ', true, "Song" + std::string(26, ' ')},
      {"NUL padding ends the text", "TAG", "Song", '\0', true, "Song"},
      {"NUL in the middle", "TAG", std::string("Ab\0cd", 5), ' ', true, "Ab"},
      {"bytes above 0x7F unchanged", "TAG", "Caf\xE9 \xFF\x80", '\0', true, "Caf\xE9 \xFF\x80"},
      {"lower-case marker is no marker", "tag", "Song", '\0', false, ""},
      {"other marker", "TAB", "Song", '\0', false, ""},
  };
  for (const Case& c : cases) {
    const auto file = taggedFile(c.marker, c.title, c.fill);
    Id3v1Tag tag;
    // The non-zero pattern exposes any checked field the reader fails to set; when no tag is
    // found, the texts must still come out empty and the genre 0.
    std::memset(&tag, 0x5A, sizeof tag);  // whatever an earlier file left
    EXPECT_EQ(readId3v1Tag(file.data(), static_cast<std::int64_t>(file.size()), tag), c.found) << c.what;
    EXPECT_EQ(std::string(tag.title), c.expectedTitle) << c.what;
    EXPECT_EQ(std::string(tag.artist), c.found ? "Artist Name" : "") << c.what;
    EXPECT_EQ(std::string(tag.album), c.found ? "Album Name" : "") << c.what;
    EXPECT_EQ(std::string(tag.year), c.found ? "1999" : "") << c.what;
    EXPECT_EQ(tag.genre, c.found ? 0x11 : 0) << c.what;
  }
}

TEST(Id3v1, ShortFileIsProbedAtItsStartAndReadOnlyAsFarAsItGoes) {
  // 3 + 30 + 10 bytes: a title and the start of the artist, nothing more.
  std::string bytes = "TAG" + std::string(30, 'T') + "Partial ar";
  Id3v1Tag tag;
  EXPECT_TRUE(readId3v1Tag(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           static_cast<std::int64_t>(bytes.size()), tag));
  EXPECT_EQ(std::string(tag.title), std::string(30, 'T'));
  EXPECT_EQ(std::string(tag.artist), "Partial ar");
  EXPECT_EQ(std::string(tag.album), "");
  // The literal holds the full marker, so a reader that looked past the given size would find it
  // and return true.
  for (std::int64_t size : {0, 1, 2}) {
    EXPECT_FALSE(readId3v1Tag(reinterpret_cast<const std::uint8_t*>("TAG"), size, tag)) << size;
  }
}

}  // namespace
}  // namespace zorbe
