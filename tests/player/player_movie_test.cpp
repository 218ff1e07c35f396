/*
 * Writes player movies into a ByteBuffer and parses the bytes back, so the checks rest on what a
 * reader of the finished file finds. Four tests share one playlist of awkward URLs and titles and
 * look at the header and frames, the branches in the action code, the pushed strings and the
 * repeatability of the output. The other two feed input at its limits: URLs one byte too long, and
 * text that is malformed or must be cut.
 */
#include "player/player_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/swf_reader.h"

namespace zorbe::player {
namespace {

// The length is passed along with the pointer because a movie holds zero bytes, at which a plain C
// string would end.
test::SwfMovie playerOf(const PlayerSettings& settings) {
  ByteBuffer movie;
  writePlayerMovie(movie, settings);
  return test::parseSwf(std::string(reinterpret_cast<const char*>(movie.data()), static_cast<std::size_t>(movie.length())));
}

const PlayerSettings& someSongs() {
  // Each song covers another case: a UTF-8 title with a cover, a percent-encoded relative URL
  // whose title has an invalid byte and a control character, and a query URL with neither title
  // nor cover.
  static const PlayerSettings settings{
      {{"a.swf", "Caf\xC3\xA9 \xE2\x98\x95", "a.cover.jpg"},
       {"../sub/b%20c.swf", "bad\xFF\x01title", ""},
       {"zorbe.cgi?mp3=x&spectrum=1&goto=next&loop=0", "", ""}},
      12};
  return settings;
}

// The RECT of the header: Nbits, then xMin, xMax, yMin, yMax.
std::vector<std::int64_t> stageRect(const std::string& bytes) {
  std::vector<std::int64_t> values;
  // The RECT starts after 8 bytes: the signature (3), the version (1) and the file length (4).
  std::size_t bit = 64;
  // Fields cross byte borders, so bits are gathered one at a time, highest first. The sign bit is
  // not extended, which suits only coordinates that are not negative, as here.
  auto read = [&](int count) {
    std::int64_t value = 0;
    for (int i = 0; i < count; ++i, ++bit)
      value = value << 1 | ((static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1);
    return value;
  };
  const int nbits = static_cast<int>(read(5));
  for (int i = 0; i < 4; ++i) values.push_back(read(nbits));
  return values;
}

TEST(PlayerMovie, HeaderAndFramesAreWellFormed) {
  ByteBuffer buffer;
  writePlayerMovie(buffer, someSongs());
  const std::string bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(buffer.length()));
  const test::SwfMovie movie = test::parseSwf(bytes);
  ASSERT_TRUE(movie.ok()) << movie.error;
  EXPECT_EQ(movie.signature, "FWS");
  EXPECT_EQ(movie.version, 8);
  EXPECT_EQ(movie.fileLength, movie.size);
  EXPECT_EQ(movie.frameRate, 12);
  EXPECT_EQ(movie.frameCount, 3);
  EXPECT_EQ(movie.showFrames(), 3);
  EXPECT_EQ(stageRect(bytes), (std::vector<std::int64_t>{0, 480 * 20, 0, 160 * 20}));
  ASSERT_FALSE(movie.tags.empty());
  EXPECT_EQ(movie.tags[0].code, 69) << "FileAttributes comes first in a version 8 movie";
  // The label songs send _level0 to is on the third frame, after two ShowFrames.
  int shown = 0;
  int labelFrame = -1;
  for (const test::SwfTag& tag : movie.tags) {
    if (tag.code == 1) ++shown;
    if (tag.code == 43) {
      // The tag body includes the terminating zero, hence 5 bytes for four letters.
      EXPECT_EQ(std::string(tag.body.begin(), tag.body.end()), std::string("next", 5));
      // A tag belongs to the frame that the next ShowFrame closes, so two ShowFrames before the
      // label put it on frame 3.
      labelFrame = shown + 1;
    }
  }
  EXPECT_EQ(labelFrame, 3);
  for (const test::SwfTag* sprite : movie.tagsWithCode(39)) {
    const test::SpriteContents contents = test::readSprite(*sprite);
    EXPECT_EQ(contents.error, "") << "sprite at " << sprite->offset;
    EXPECT_EQ(contents.frameCount, 1);
  }
}

TEST(PlayerMovie, EveryBranchLandsInsideItsActionList) {
  const test::SwfMovie movie = playerOf(someSongs());
  ASSERT_TRUE(movie.ok()) << movie.error;
  std::string error;
  const std::vector<test::ActionBlock> blocks = test::actionBlocks(movie, error);
  EXPECT_EQ(error, "");
  // The set-up, the idle and end-of-song frames, and the eight buttons: previous, play,
  // next, shuffle, repeat, mute, the progress and the volume bar.
  EXPECT_EQ(blocks.size(), 3u + 8u);
  int branches = 0;
  for (const test::ActionBlock& block : blocks) {
    EXPECT_EQ(test::checkActionList(block.bytes), "") << block.where;
    branches += test::branchCount(block.bytes);
  }
  // Without this count, the loop would also pass on action lists in which no branch was found.
  EXPECT_GT(branches, 100);
}

TEST(PlayerMovie, CarriesThePlaylistAsMovieText) {
  const test::SwfMovie movie = playerOf(someSongs());
  ASSERT_TRUE(movie.ok()) << movie.error;
  const std::vector<const test::SwfTag*> actions = movie.tagsWithCode(12);
  ASSERT_FALSE(actions.empty());
  const std::vector<std::string> strings = test::pushedStrings(actions.front()->body);
  auto pushed = [&](const std::string& text) { return std::find(strings.begin(), strings.end(), text) != strings.end(); };
  for (const PlayerSong& song : someSongs().songs) EXPECT_TRUE(pushed(song.url)) << song.url;
  EXPECT_TRUE(pushed("a.cover.jpg"));
  EXPECT_TRUE(pushed("Caf\xC3\xA9 \xE2\x98\x95"));
  // The invalid byte FF turns into U+FFFD and the control character 01 into a space.
  EXPECT_TRUE(pushed("bad\xEF\xBF\xBD title"));
}

TEST(PlayerMovie, WritesTheSameBytesForTheSameSongs) {
  ByteBuffer first;
  ByteBuffer second;
  writePlayerMovie(first, someSongs());
  writePlayerMovie(second, someSongs());
  // The lengths must agree first, since std::equal reads as many bytes from the second buffer as
  // the first one holds.
  ASSERT_EQ(first.length(), second.length());
  EXPECT_TRUE(std::equal(first.data(), first.data() + first.length(), second.data()));
}

TEST(PlayerMovie, RefusesAUrlNoActionRecordCanHold) {
  const std::string tooLong(kMaxUrlBytes + 1, 'a');
  for (const PlayerSong& song : {PlayerSong{tooLong, "", ""}, PlayerSong{"a.swf", "", tooLong}}) {
    ByteBuffer movie;
    EXPECT_THROW(writePlayerMovie(movie, PlayerSettings{{song}, 10}), std::length_error);
  }
}

TEST(MovieText, KeepsUtf8AndReplacesTheRest) {
  struct Case {
    std::string in;
    std::size_t maxBytes;
    std::string out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Overlong C0 AF gives two replacement characters and the surrogate three, but a sequence cut
  // off after E2 82 gives one. The limit does not split a character: at 5 bytes, three two-byte
  // letters keep two, as the third would end at byte 6.
  for (const Case& c : std::vector<Case>{
           {"plain", 200, "plain"},
           {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", 200, "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
           {"a\tb\nc\x7F", 200, "a b c "},
           {std::string("nul\0inside", 10), 200, "nul inside"},
           {"latin1 caf\xE9", 200, "latin1 caf" + fffd},
           {"overlong \xC0\xAF", 200, "overlong " + fffd + fffd},
           {"surrogate \xED\xA0\x80", 200, "surrogate " + fffd + fffd + fffd},
           {"cut \xE2\x82", 200, "cut " + fffd},
           {"next line \xC2\x85", 200, "next line  "},
           {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9"},
           {"abcdef", 3, "abc"},
       }) {
    EXPECT_EQ(movieText(c.in, c.maxBytes), c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace zorbe::player
