/*
 * Checks the DoAction tags written for stop, spectrum, metadata and label jumps. Some tests
 * compare whole tags with bytes worked out by hand; others pass the tag through actionsOf, which
 * wraps it in a tiny movie and decodes it with the test reader. The spectrum tests carry a
 * LastSentLevels from call to call: changedLevels compares new levels with it, updates it and
 * returns the changes that writeSpectrumAction writes out.
 */
#include "swf/action_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/swf_reader.h"

namespace zorbe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const ByteBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.length()}; }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// No terminator is added, so expected byte lists spell out each string's closing zero.
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

// Reads the one DoAction tag a writer appended to `movie`, short or long header form.
test::ActionSummary actionsOf(const ByteBuffer& movie) {
  // The length is given explicitly because tags hold zero bytes, at which a conversion from a
  // plain pointer would stop.
  std::string bytes(reinterpret_cast<const char*>(movie.data()), static_cast<std::size_t>(movie.length()));
  // A header-only movie around the tag, with End, for the reader.
  const auto parsed = test::parseSwf(std::string("FWS\x05\0\0\0\0\x08\0\0\x0a\0\0", 14) + bytes + std::string(2, '\0'));
  // Two tags are expected: the DoAction, code 12, and the End tag made by the two zero bytes.
  // Anything else comes back as an error that callers print.
  if (!parsed.ok() || parsed.tags.size() != 2 || parsed.tags[0].code != 12) {
    test::ActionSummary failed;
    failed.error = "not one DoAction tag: " + parsed.error;
    return failed;
  }
  return test::decodeDoAction(parsed.tags[0]);
}

TEST(ActionTags, StopActionBytes) {
  ByteBuffer movie;
  writeStopAction(movie);
  // A tag header is a little-endian 16-bit number, the code times 64 plus the body length: 12 * 64
  // + 2 is 0x0302. The body is Stop and the end marker.
  EXPECT_EQ(bytesOf(movie), (Bytes{0x02, 0x03, 0x07, 0x00}));
}

TEST(ActionTags, SpectrumActionWithNoChangeIsThreeBytes) {
  ByteBuffer movie;
  LastSentLevels lastSent;
  writeSpectrumAction(movie, changedLevels(std::array<float, 32>{}, lastSent));
  // The tag is written even when no band changed; its body is just the end marker.
  EXPECT_EQ(bytesOf(movie), (Bytes{0x01, 0x03, 0x00}));
}

TEST(ActionTags, MetadataOfAnUntaggedFile) {
  ByteBuffer movie;
  writeMetadataAction(movie, MetadataTexts{});
  // Push name, push value, SetVariable. A push record's length covers the type byte, the text and
  // its closing zero, hence size + 2; as only the low byte is filled in, this serves texts up to
  // 253 bytes. A triple takes 11 bytes plus name and value.
  auto triple = [](const std::string& name, const std::string& value) {
    return concat({{0x96, static_cast<std::uint8_t>(name.size() + 2), 0x00, 0x00}, text(name), {0x00},
                   {0x96, static_cast<std::uint8_t>(value.size() + 2), 0x00, 0x00}, text(value), {0x00, 0x1D}});
  };
  // The triples take 16, 17, 16 and 15 bytes, and the end marker makes 65, or 0x41. That is past
  // 62, so the short length field holds 63 and a 32-bit length follows.
  const Bytes expected = concat({{0x3F, 0x03, 0x41, 0x00, 0x00, 0x00}, triple("Title", ""), triple("Artist", ""),
                                 triple("Album", ""), triple("Id3", "1"), {0x00}});
  EXPECT_EQ(bytesOf(movie), expected);
  // The example triple, byte for byte.
  EXPECT_EQ(triple("Title", ""), (Bytes{0x96, 0x07, 0x00, 0x00, 'T', 'i', 't', 'l', 'e', 0x00, 0x96, 0x02, 0x00,
                                        0x00, 0x00, 0x1D}));
}

TEST(ActionTags, MetadataCarriesTagBytesUnchanged) {
  // Neither \xE9 nor \xFF is valid UTF-8 here, and the trailing spaces must survive too.
  const std::string title = "Caf\xE9 \xFF  ";
  ByteBuffer movie;
  writeMetadataAction(movie, MetadataTexts{title, "Someone", ""});
  const auto summary = actionsOf(movie);
  ASSERT_TRUE(summary.ok()) << summary.error;
  using V = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(summary.variables, (V{{"Title", title}, {"Artist", "Someone"}, {"Album", ""}, {"Id3", "1"}}));
}

TEST(ActionTags, MetadataStringsFitTheirPushRecords) {
  // 21,845 three-byte characters (65,535 bytes): UTF-8 is cut after the last whole one.
  std::string japanese;
  // A push record holds at most 65,535 bytes, and the type byte and closing zero leave 65,533 for
  // text. That is 21,844 whole characters of three bytes, 65,532 bytes, so one character is lost.
  for (int i = 0; i < 21845; ++i) japanese += "\xE6\x97\xA5";
  const std::string latin(70000, 'x');
  ByteBuffer movie;
  writeMetadataAction(movie, MetadataTexts{japanese, latin, std::string("Album\0hidden", 12)}, StringEncoding::Utf8);
  const auto summary = actionsOf(movie);
  ASSERT_TRUE(summary.ok()) << summary.error;
  ASSERT_EQ(summary.variables.size(), 4u);
  EXPECT_EQ(summary.variables[0].second, japanese.substr(0, 65532));
  EXPECT_EQ(summary.variables[1].second, latin.substr(0, 65533));
  EXPECT_EQ(summary.variables[2].second, "Album") << "a player reads a string up to its first NUL";
  // Windows-1252 strings are cut at the byte limit itself.
  EXPECT_EQ(pushableString(japanese, StringEncoding::Windows1252).size(), 65533u);
  EXPECT_EQ(pushableString("short", StringEncoding::Utf8), "short");
}

TEST(ActionTags, GotoLabelBodiesAndHeaderForms) {
  struct Case {
    std::size_t labelLength;
    Bytes header;
  };
  // The body is 17 bytes plus the label. A label of 45 gives 62, the longest the short header can
  // state; 46 gives 63, which switches to the long form.
  for (const Case& c : {Case{0, {0x11, 0x03}}, Case{3, {0x14, 0x03}}, Case{45, {0x3E, 0x03}},
                        Case{46, {0x3F, 0x03, 0x3F, 0x00, 0x00, 0x00}}}) {
    const std::string label = c.labelLength == 3 ? "end" : std::string(c.labelLength, 'x');
    ByteBuffer movie;
    writeGotoLabelAction(movie, label.c_str());
    const Bytes body = concat({{0x8B, 0x08, 0x00}, text("_level0"), {0x00, 0x8C},
                               {static_cast<std::uint8_t>(label.size() + 1), 0x00}, text(label), {0x00, 0x06, 0x00}});
    EXPECT_EQ(body.size(), 17 + label.size());
    EXPECT_EQ(bytesOf(movie), concat({c.header, body})) << "label of " << label.size();
  }
}

TEST(ActionTags, OverlongGotoLabelIsCutToARecordLengthThatFits) {
  const std::string label(kMaxGotoLabelLength + 10, 'q');
  ByteBuffer movie;
  writeGotoLabelAction(movie, label.c_str());
  // Decoding proves that the record lengths still agree with the shortened label.
  const auto summary = actionsOf(movie);
  ASSERT_TRUE(summary.ok()) << summary.error;
  EXPECT_EQ(summary.gotoLabel, std::string(kMaxGotoLabelLength, 'q'));
}

// Feeds one band a sequence of levels and records what each spectrum action sent for it.
std::vector<std::string> sentForBand0(const std::vector<float>& levels, LastSentLevels& lastSent) {
  std::vector<std::string> sent;
  for (float level : levels) {
    std::array<float, 32> bands{};
    // Bands 1 to 31 repeat what was last sent, so band 0 alone can change and variables[0], if
    // present, belongs to it.
    for (int k = 1; k < 32; ++k) bands[k] = lastSent.value[k];
    bands[0] = level;
    ByteBuffer movie;
    writeSpectrumAction(movie, changedLevels(bands, lastSent));
    const auto summary = actionsOf(movie);
    // ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(summary.ok()) << summary.error;
    sent.push_back(summary.variables.empty() ? "-" : summary.variables[0].first + "=" + summary.variables[0].second);
  }
  return sent;
}

TEST(ActionTags, SpectrumSendsABandOnlyWhenItsWholeNumberChanges) {
  struct Case {
    const char* name;
    std::vector<float> levels;
    std::vector<std::string> sent;
  };
  // Levels are compared as whole numbers: after 5.9, a level of 5.0 is still 5 and sends nothing,
  // while 4.99 sends 4.
  const Case cases[] = {
      {"last sent 5.9", {5.9f, 5.0f, 4.99f}, {"s0=5", "-", "s0=4"}},
      {"remembers the float", {5.7f, 5.1f, 6.0f}, {"s0=5", "-", "s0=6"}},
      {"from zero", {0.99f, 1.0f, 32.0f}, {"-", "s0=1", "s0=32"}},
      {"back to zero", {3.2f, 0.5f, 0.0f}, {"s0=3", "s0=0", "-"}},
  };
  for (const Case& c : cases) {
    // Each case starts afresh, so no level leaks into the next.
    LastSentLevels lastSent;
    EXPECT_EQ(sentForBand0(c.levels, lastSent), c.sent) << c.name;
  }
}

TEST(ActionTags, SpectrumSendsChangedBandsInAscendingOrderAndKeepsTheRest) {
  LastSentLevels lastSent;
  lastSent.value[3] = 7.5f;
  std::array<float, 32> levels{};
  levels[31] = 2.0f;
  levels[3] = 7.9f;  // still 7: not sent
  levels[10] = 12.25f;
  levels[0] = 1.0f;
  ByteBuffer movie;
  writeSpectrumAction(movie, changedLevels(levels, lastSent));
  const auto summary = actionsOf(movie);
  ASSERT_TRUE(summary.ok()) << summary.error;
  using V = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(summary.variables, (V{{"s0", "1"}, {"s10", "12"}, {"s31", "2"}}));
  // Each triple is 11 bytes plus name and value: a 46-byte body, so the short header.
  EXPECT_EQ(movie.length(), 2 + 14 + 16 + 15 + 1);
  // Band 3 keeps 7.5 although 7.9 was offered: an unsent level is not remembered.
  EXPECT_FLOAT_EQ(lastSent.value[3], 7.5f);
  EXPECT_FLOAT_EQ(lastSent.value[10], 12.25f);
}

// Random levels, some in every band, and now and then one no meter gives (NaN, infinite,
// past the int range, negative): the bands sent are those whose wholeLevel changed, with
// that level, and only they are remembered.
TEST(ActionTags, SpectrumChangesAreTheBandsWhoseWholeLevelChanged) {
  // 2147483648 is one past the largest int, while 2147483520 is the largest float below it and
  // still fits.
  const float odd[] = {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       2147483648.0f, 3e9f, -2147483648.0f, -3e9f, -0.75f, 2147483520.0f};
  // The fixed seed gives the same levels on each run, so a failing round can be repeated.
  std::mt19937 random(5);
  LastSentLevels lastSent;
  for (int round = 0; round < 400; ++round) {
    std::array<float, 32> levels;
    for (int k = 0; k < 32; ++k) {
      const unsigned pick = random() % 16;
      // In every third round a band has one chance in 16 of an odd value. About half the bands
      // repeat the last level, which may itself be odd; the rest get 0 to 32.99.
      levels[k] = pick == 0 && round % 3 == 0 ? odd[random() % std::size(odd)]
                  : pick < 8                  ? lastSent.value[k]
                                              : static_cast<float>(random() % 3300) / 100.0f;
    }
    // changedLevels overwrites lastSent, so the expected result needs this copy.
    const LastSentLevels before = lastSent;
    const SpectrumChanges changes = changedLevels(levels, lastSent);
    int next = 0;
    for (int k = 0; k < 32; ++k) {
      const bool changed = wholeLevel(levels[k]) != wholeLevel(before.value[k]);
      if (changed) {
        // Stops the test before an entry past count is read.
        ASSERT_LT(next, changes.count) << round;
        EXPECT_EQ(changes.band[next], k) << round;
        EXPECT_EQ(changes.level[next], wholeLevel(levels[k])) << round << " band " << k;
        ++next;
      }
      const float kept = changed ? levels[k] : before.value[k];
      // Bytes are compared because NaN never equals itself, even when kept correctly.
      EXPECT_EQ(std::memcmp(&lastSent.value[k], &kept, sizeof kept), 0) << round << " band " << k;
    }
    // Catches extra entries after the last expected change.
    EXPECT_EQ(changes.count, next) << round;
  }
}

TEST(ActionTags, WholeLevelTruncatesAndStaysDefinedForAnyFloat) {
  EXPECT_EQ(wholeLevel(5.99f), 5);
  EXPECT_EQ(wholeLevel(-0.5f), 0);
  // C++ leaves converting NaN or an out-of-range float to int undefined, so wholeLevel must settle
  // these itself: NaN gives 0 and the others the nearest limit.
  EXPECT_EQ(wholeLevel(std::nanf("")), 0);
  EXPECT_EQ(wholeLevel(std::numeric_limits<float>::infinity()), std::numeric_limits<int>::max());
  EXPECT_EQ(wholeLevel(-1e30f), std::numeric_limits<int>::min());
}

}  // namespace
}  // namespace zorbe
