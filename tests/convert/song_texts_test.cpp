#include "convert/song_texts.h"
#include "convert/song_text_forms.h"
#include "convert/memory_conversion.h"
#include "convert/recording_observer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/swf_reader.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;

// An ID3v1 text has 30 bytes and no room for more: strncpy() fills a shorter one up with zeros,
// and leaves one of 30 bytes or more without a terminator. The tag starts out zeroed, so the
// fields not set here are empty.
Id3v1Tag id3v1(const char* title, const char* artist, const char* album) {
  Id3v1Tag tag{};
  std::strncpy(tag.title, title, 30);
  std::strncpy(tag.artist, artist, 30);
  std::strncpy(tag.album, album, 30);
  return tag;
}

// Each text is followed by its source, so an empty one still shows: an ID3v1 tag without an album
// gives "T1(1) A1(1) (1)", where the last "(1)" stands alone. "-" means that no tag named the
// song.
std::string shown(const SongTexts& texts) {
  const auto one = [](const SongText& t) { return t.text + (t.fromId3v1 ? "(1)" : "(2)"); };
  return texts.fromTag ? one(texts.title) + " " + one(texts.artist) + " " + one(texts.album) : "-";
}

TEST(SongTexts, WhichTagWins) {
  const Id3v1Tag v1 = id3v1("T1", "A1", "");
  const Id3v2Texts v2{"T2", "", "B2"};
  const Id3v2Texts v2Empty{};
  const Id3v1Tag v1Empty{};
  const Id3v1Tag v1Blank = id3v1("      ", " ", "");
  struct Case {
    int setting;
    const Id3v1Tag* v1;
    const Id3v2Texts* v2;
    const char* expected;
  };
  const Case cases[] = {
      {1, &v1, &v2, "T1(1) A1(1) (1)"},     // ID3v1 present: as always
      {1, nullptr, &v2, "T2(2) (1) B2(2)"}, // no ID3v1: ID3v2
      {1, nullptr, &v2Empty, "-"},          // an ID3v2 tag that names nothing shows nothing
      {1, nullptr, nullptr, "-"},
      {0, nullptr, &v2, "-"},
      {0, &v1, &v2, "T1(1) A1(1) (1)"},
      {2, &v1, &v2, "T2(2) A1(1) B2(2)"},   // field by field
      {2, &v1, &v2Empty, "T1(1) A1(1) (1)"},
      {2, nullptr, &v2, "T2(2) (1) B2(2)"},
      {7, nullptr, &v2, "T2(2) (1) B2(2)"}, // other values act as 1
      {-1, &v1, &v2, "T1(1) A1(1) (1)"},
      // An ID3v1 tag that names nothing (NULs or blanks) still decides under 0 and 1, but
      // shows nothing; under 2 the ID3v2 texts fill its fields.
      {1, &v1Empty, &v2, "-"},
      {1, &v1Blank, &v2, "-"},
      {0, &v1Empty, nullptr, "-"},
      {2, &v1Empty, &v2, "T2(2) (1) B2(2)"},
      {2, &v1Blank, &v2Empty, "-"},
  };
  for (const Case& c : cases) {
    const TagPreference preference = tagPreferenceFrom(c.setting);
    const Id3v2Texts* read = needsId3v2(preference, c.v1 != nullptr) ? c.v2 : nullptr;
    EXPECT_EQ(shown(chooseSongTexts(preference, c.v1, read)), c.expected)
        << "-id3v2 " << c.setting << (c.v1 ? " with" : " without") << " ID3v1";
  }
}

TEST(SongTexts, MovieAndConsoleForms) {
  // In Windows-1252 E9 is é and 80 is the euro sign. The 1B at the end is the escape character,
  // there to show which forms keep a control character and which turn it into a space.
  const SongText v1{"Caf\xE9 \x80\x1B", true};
  const SongText v2{"Caf\xC3\xA9 \xE2\x82\xAC\x1B \xE6\x97\xA5", false};
  // ID3v1 bytes go into a Windows-1252 movie unchanged, and so onto a console that does not
  // read UTF-8; one that does shows them as Windows-1252 text.
  EXPECT_EQ(movieString(v1, StringEncoding::Windows1252), "Caf\xE9 \x80\x1B");
  // Without an encoder or a UTF-8 console the bytes pass through whole, the escape character
  // included.
  EXPECT_EQ(consoleString(v1, StringEncoding::Windows1252, {}), "Caf\xE9 \x80\x1B");
  // Here the text is converted: E9 becomes C3 A9, 80 becomes E2 82 AC, and the escape character
  // becomes a space.
  EXPECT_EQ(consoleString(v1, StringEncoding::Windows1252, {nullptr, true}), "Caf\xC3\xA9 \xE2\x82\xAC ");
  // Read as Windows-1252 for a UTF-8 movie, and then shown as that text.
  EXPECT_EQ(movieString(v1, StringEncoding::Utf8), "Caf\xC3\xA9 \xE2\x82\xAC\x1B");
  EXPECT_EQ(consoleString(v1, StringEncoding::Utf8, {}), "Caf\xC3\xA9 \xE2\x82\xAC ");
  // The two spaces are the replaced escape character and the space that was already there. The
  // last character is three bytes in UTF-8 but gives a single '?', since Windows-1252 lacks it. A
  // UTF-8 movie keeps the escape character.
  EXPECT_EQ(movieString(v2, StringEncoding::Windows1252), "Caf\xE9 \x80  ?");
  EXPECT_EQ(movieString(v2, StringEncoding::Utf8), v2.text);
  // The console form comes from the ID3v2 text and not from the movie's string, so the character
  // that the Windows-1252 movie loses is still shown.
  EXPECT_EQ(consoleString(v2, StringEncoding::Windows1252, {}), "Caf\xC3\xA9 \xE2\x82\xAC  \xE6\x97\xA5");
  // The brackets show whether the encoder was called, and with what: it gets the whole text at
  // once, after control characters have become spaces.
  const ConsoleTextEncoder bracketed{[](std::string_view utf8) { return "[" + std::string(utf8) + "]"; }, false};
  EXPECT_EQ(consoleString(v2, StringEncoding::Utf8, bracketed), "[Caf\xC3\xA9 \xE2\x82\xAC  \xE6\x97\xA5]");
  EXPECT_EQ(consoleString(v1, StringEncoding::Windows1252, bracketed), v1.text) << "ID3v1 bytes are no Unicode";
}

// ---- files tagged by real taggers --------------------------------------------------------

// "Crème brûlée" fits ISO-8859-1; "Déjà vu – 5 €" only Windows-1252; "日本の歌" neither.
const std::string kLatin1Title = "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e";
// The literal is split before its last letter because a hex escape takes in every hex digit that
// follows, and 'e' is one: unsplit, E9 and the 'e' would be read as a single number.
const std::string kLatin1TitleMovie = "Cr\xE8me br\xFBl\xE9" "e";
const std::string kCp1252Title = "D\xC3\xA9j\xC3\xA0 vu \xE2\x80\x93 5 \xE2\x82\xAC";
// The dash (E2 80 93 in UTF-8) is 96 here and the euro sign is 80, both in the range 80 to 9F
// where Windows-1252 has printable characters and ISO-8859-1 has control codes.
const std::string kCp1252TitleMovie = "D\xE9j\xE0 vu \x96 5 \x80";
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C";
// In UTF-16 of either byte order, ÿ and the space after it put a 00 right behind an FF.
// Unsynchronisation stuffs another zero in there, which a reader has to take out again. The
// constant is built from kCp1252Title and must stay below it, as initialization runs from top to
// bottom.
const std::string kYTitle = "\xC3\xBF " + kCp1252Title;  // ÿ makes false syncs in UTF-16
const std::string kYTitleMovie = "\xFF " + kCp1252TitleMovie;

fs::path sourceMp3() { return test::makeMp3("tag-source.mp3", "1 sine 440", 44100, 2, "-b 128"); }

// Taggers read their arguments in the locale's character set.
std::string utf8Locale(const std::string& command) { return "export LC_ALL=C.UTF-8 && " + command; }

// The audio is copied, not encoded again, so only the tags differ from the source. Title and
// artist stand in single quotes in a shell command and so must not contain one; the same goes for
// the helpers below.
fs::path ffmpegTagged(const std::string& name, int version, int id3v1, const std::string& title,
                      const std::string& artist) {
  return test::makeFixture(name, utf8Locale("ffmpeg -v error -i '" + sourceMp3().string() +
                                            "' -c copy -f mp3 -id3v2_version " + std::to_string(version) +
                                            " -write_id3v1 " + std::to_string(id3v1) + " -metadata 'title=" + title +
                                            "' -metadata 'artist=" + artist + "' -metadata album=Album $OUT"));
}

// No ID3v1 tag is written, so the texts can only come from ID3v2. An empty encodingOption leaves
// the choice of text encoding to lame.
fs::path lameTagged(const std::string& name, const std::string& encodingOption, const std::string& title,
                    const std::string& artist) {
  return test::makeFixture(name, utf8Locale("sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 1 sine 440 | lame --quiet -b 128 "
                                            "--id3v2-only " + encodingOption + " --tt '" + title + "' --ta '" + artist +
                                            "' --tl Album - $OUT"));
}

// mid3v2 edits a file in place, hence the copy first. Giving --TPE1 twice stores two artists in
// one tag, which are expected back joined as " / ".
fs::path mid3v2Tagged(const std::string& name, const std::string& title, const std::string& artist1,
                      const std::string& artist2) {
  return test::makeFixture(name, utf8Locale("cp '" + sourceMp3().string() + "' $OUT && mid3v2 --TIT2 '" + title +
                                            "' --TPE1 '" + artist1 + "' --TPE1 '" + artist2 + "' --TALB Album $OUT"));
}

// The table below uses encoding 1 for UTF-16 with a byte order mark and 2 for UTF-16BE; scheme
// says whether the whole tag, its frames or nothing is unsynchronised.
fs::path mutagenTagged(const std::string& name, int version, int encoding, const std::string& scheme,
                       const std::string& title, const std::string& artist) {
  return test::makeFixture(name, utf8Locale(std::string(ZORBE_SOURCE_DIR) + "/tests/support/mutagen_tag.py '" +
                                            sourceMp3().string() + "' $OUT " + std::to_string(version) + " " +
                                            std::to_string(encoding) + " " + scheme + " '" + title + "' '" + artist +
                                            "'"));
}

struct Movie {
  std::string title, artist;
  std::optional<std::vector<std::string>> shown;  // Title, Artist, Album as the console shows them
  // Stays 0 when the conversion gave no movie to parse.
  int version = 0;
  ConversionStatus status = ConversionStatus::Ok;
};

// The two numbers stand for the values of -id3v2 and -utf8. Status and console texts are filled in
// before the movie is looked at, so they are there even when the conversion fails and the other
// fields keep their defaults. Each call has a RunState of its own, so nothing carries over between
// conversions.
Movie convertWith(const fs::path& mp3, int id3v2, int utf8) {
  ConversionSettings settings;
  settings.mp3Path = mp3.string();
  settings.tagPreference = tagPreferenceFrom(id3v2);
  settings.stringEncoding = utf8 != 0 ? StringEncoding::Utf8 : StringEncoding::Windows1252;
  RunState run;
  test::RecordingObserver told;
  const test::MemoryConversion converted = test::convertInMemory(settings, run, &told);
  const ConversionResult& result = converted.result;
  Movie movie;
  movie.status = result.status;
  movie.shown = told.shownTexts();
  if (converted.movie.empty()) return movie;
  const test::SwfMovie swf = test::parseSwf(converted.movie);
  movie.version = swf.version;
  if (swf.tags.empty()) return movie;
  // The texts are looked for only in the movie's first tag, read as a DoAction that sets
  // variables; one that is not set there leaves its field empty.
  for (const auto& [name, value] : test::decodeDoAction(swf.tags[0]).variables) {
    if (name == "Title") movie.title = value;
    if (name == "Artist") movie.artist = value;
  }
  return movie;
}

// Bytes as a reader sees them in a table: printable ASCII as it is, the rest as \xNN.
std::string escaped(const std::string& bytes) {
  std::string out;
  // The bytes must be unsigned: where char is signed, E9 would be widened to a negative number and
  // printed as FFFFFFE9.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

struct TaggedFile {
  const char* tagger;  // as the table names it
  const char* tag;     // ID3v2 version and text encodings
  // A function, so that a file is made only when the loop reaches it, after the check for the
  // tools.
  std::function<fs::path()> make;
  // The plain members are UTF-8, expected in the UTF-8 movie and on the console; those ending in
  // Cp1252 are the bytes of the default movie.
  std::string title, titleCp1252, artist, artistCp1252;
};

TEST(SongTexts, FilesFromRealTaggers) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  ZORBE_REQUIRE_TOOL("mid3v2");
  // The Japanese artist has four characters in twelve bytes, and each character, not each byte,
  // becomes one '?'.
  const std::string four = "????";
  const std::vector<TaggedFile> files = {
      {"ffmpeg -id3v2_version 3 -write_id3v1 0", "2.3, ISO-8859-1 and UTF-16",
       [] { return ffmpegTagged("ffmpeg-23-latin1.mp3", 3, 0, kLatin1Title, kJapanese); }, kLatin1Title,
       kLatin1TitleMovie, kJapanese, four},
      {"ffmpeg -id3v2_version 3 -write_id3v1 0", "2.3, UTF-16",
       [] { return ffmpegTagged("ffmpeg-23-utf16.mp3", 3, 0, kCp1252Title, kJapanese); }, kCp1252Title,
       kCp1252TitleMovie, kJapanese, four},
      {"ffmpeg -id3v2_version 4 -write_id3v1 0", "2.4, UTF-8",
       [] { return ffmpegTagged("ffmpeg-24-utf8.mp3", 4, 0, kCp1252Title, kJapanese); }, kCp1252Title,
       kCp1252TitleMovie, kJapanese, four},
      {"lame --id3v2-only", "2.3, UTF-16",
       [] { return lameTagged("lame-default.mp3", "", kLatin1Title, kJapanese); }, kLatin1Title, kLatin1TitleMovie,
       kJapanese, four},
      {"lame --id3v2-only --id3v2-utf16", "2.3, UTF-16",
       [] { return lameTagged("lame-utf16.mp3", "--id3v2-utf16", kCp1252Title, kJapanese); }, kCp1252Title,
       kCp1252TitleMovie, kJapanese, four},
      // lame writes what ISO-8859-1 lacks as '?' (and the euro sign as "EUR") itself.
      {"lame --id3v2-only --id3v2-latin1", "2.3, ISO-8859-1",
       [] { return lameTagged("lame-latin1.mp3", "--id3v2-latin1", kLatin1Title, kJapanese); }, kLatin1Title,
       kLatin1TitleMovie, four, four},
      {"mid3v2, two artists", "2.4, UTF-8",
       [] { return mid3v2Tagged("mid3v2-utf8.mp3", kCp1252Title, kJapanese, "Two"); }, kCp1252Title,
       kCp1252TitleMovie, kJapanese + " / Two", four + " / Two"},
      {"mutagen, encoding 1", "2.3, UTF-16, whole tag unsynchronised",
       [] { return mutagenTagged("mutagen-23-unsync.mp3", 3, 1, "tag", kYTitle, kJapanese); }, kYTitle, kYTitleMovie,
       kJapanese, four},
      {"mutagen, encoding 1", "2.4, UTF-16, frames unsynchronised",
       [] { return mutagenTagged("mutagen-24-unsync.mp3", 4, 1, "frames", kYTitle, kJapanese); }, kYTitle,
       kYTitleMovie, kJapanese, four},
      {"mutagen, encoding 2", "2.4, UTF-16BE",
       [] { return mutagenTagged("mutagen-24-utf16be.mp3", 4, 2, "none", kCp1252Title, kJapanese); }, kCp1252Title,
       kCp1252TitleMovie, kJapanese, four},
  };
  std::cout << "| tagger | ID3v2 tag | Title, Artist (default) | Title, Artist (-utf8 1) |\n|---|---|---|---|\n";
  for (const TaggedFile& file : files) {
    SCOPED_TRACE(std::string(file.tagger) + ", " + file.tag);
    const fs::path mp3 = file.make();
    ASSERT_FALSE(mp3.empty());
    // Setting 1 turns to ID3v2 only when there is no ID3v1 tag, so these files must be made
    // without one.
    const Movie plain = convertWith(mp3, 1, 0);
    const Movie unicode = convertWith(mp3, 1, 1);
    ASSERT_EQ(plain.status, ConversionStatus::Ok);
    ASSERT_EQ(unicode.status, ConversionStatus::Ok);
    // Flash reads strings as UTF-8 from SWF version 6 on, and in a system code page before that,
    // so the encoding decides the version.
    EXPECT_EQ(plain.version, 5);
    EXPECT_EQ(unicode.version, 6);
    EXPECT_EQ(escaped(plain.title), escaped(file.titleCp1252));
    EXPECT_EQ(escaped(plain.artist), escaped(file.artistCp1252));
    EXPECT_EQ(escaped(unicode.title), escaped(file.title));
    EXPECT_EQ(escaped(unicode.artist), escaped(file.artist));
    // The console shows the text itself, whatever the movie holds.
    for (const Movie* movie : {&plain, &unicode})
      EXPECT_EQ(movie->shown, (std::vector<std::string>{file.title, file.artist, "Album"}));
    std::cout << "| `" << file.tagger << "` | " << file.tag << " | `" << escaped(plain.title) << "`, `"
              << escaped(plain.artist) << "` | " << unicode.title << ", " << unicode.artist << " |\n";
  }
}

// ffmpeg writes its UTF-8 text into the ID3v1 tag as well, byte for byte.
TEST(SongTexts, FileWithBothTagsFollowsTheSetting) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("lame");
  // The title takes 19 bytes in UTF-8 and the artist 12, so both fit ID3v1's 30 bytes uncut and
  // can be compared whole.
  const fs::path both = ffmpegTagged("ffmpeg-24-with-v1.mp3", 4, 1, kCp1252Title, kJapanese);
  ASSERT_FALSE(both.empty());
  const Movie asAlways = convertWith(both, 1, 0);
  const Movie id3v1Only = convertWith(both, 0, 0);
  const Movie id3v2First = convertWith(both, 2, 0);
  const Movie id3v2FirstUtf8 = convertWith(both, 2, 1);
  // The two bytes of é, C3 and A9, are taken for two characters, Ã and ©, and each is then written
  // as UTF-8: C3 83 C2 A9.
  const Movie id3v1Utf8 = convertWith(both, 1, 1);
  EXPECT_EQ(asAlways.title, kCp1252Title) << "the ID3v1 bytes, unchanged";
  EXPECT_EQ(asAlways.artist, kJapanese);
  EXPECT_EQ(asAlways.shown, id3v1Only.shown);
  EXPECT_EQ(asAlways.title, id3v1Only.title);
  // Unlike the ID3v1 bytes, the ID3v2 text has a declared encoding, so it is really converted: é
  // becomes the single byte E9.
  EXPECT_EQ(id3v2First.title, kCp1252TitleMovie);
  EXPECT_EQ(id3v2First.artist, "????");
  EXPECT_EQ(id3v2FirstUtf8.title, kCp1252Title);
  // ID3v1 bytes read as Windows-1252 for a UTF-8 movie: what the version 5 movie shows.
  EXPECT_EQ(id3v1Utf8.title, "D\xC3\x83\xC2\xA9j\xC3\x83\xC2\xA0 vu \xC3\xA2\xE2\x82\xAC\xE2\x80\x9C 5 \xC3\xA2\xE2\x80\x9A\xC2\xAC");

  // -id3v2 2 takes each field from ID3v2 where it has one: the album is set in both.
  const fs::path v1Album = test::makeFixture(
      "v2-title-v1-album.mp3", "sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 1 sine 440 | lame --quiet -b 128 "
                               "--tt 'V1 Title' --ta 'V1 Artist' --tl 'V1 Album' --id3v1-only - $OUT.v1 && "
                               "ffmpeg -v error -i $OUT.v1 -c copy -f mp3 -id3v2_version 3 -write_id3v1 0 -map_metadata -1 "
                               "-metadata title='V2 Title' $OUT.v2 && cat $OUT.v2 > $OUT && tail -c 128 $OUT.v1 >> $OUT && "
                               "rm $OUT.v1 $OUT.v2");
  // The file is put together from two: ffmpeg drops the old texts and writes an ID3v2 tag with a
  // title alone, then the last 128 bytes of lame's file, its ID3v1 tag, are appended. Artist and
  // album can thus only come from ID3v1.
  ASSERT_FALSE(v1Album.empty());
  const Movie mixed = convertWith(v1Album, 2, 0);
  EXPECT_EQ(mixed.title, "V2 Title");
  EXPECT_EQ(mixed.artist, "V1 Artist");
  EXPECT_EQ(mixed.shown, (std::vector<std::string>{"V2 Title", "V1 Artist", "V1 Album"}));
}

TEST(SongTexts, AnId3v2TagThatNamesNothingLeavesConsoleAndMovieAsBefore) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  // ffmpeg always writes its encoder's name (TSSE), and no title here.
  const fs::path mp3 = test::makeFixture(
      "ffmpeg-no-title.mp3", "ffmpeg -v error -i '" + sourceMp3().string() + "' -c copy -f mp3 -id3v2_version 4 $OUT");
  ASSERT_FALSE(mp3.empty());
  // Makes sure that there is an ID3v2 tag at all; without one, the checks below would pass for a
  // plain untagged file and prove nothing.
  ASSERT_EQ(test::readFile(mp3).substr(0, 3), "ID3");
  const Movie movie = convertWith(mp3, 1, 0);
  EXPECT_EQ(movie.title, "");
  EXPECT_EQ(movie.shown, std::nullopt);
}

}  // namespace
}  // namespace zorbe
