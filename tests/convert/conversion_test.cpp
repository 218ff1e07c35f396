#include "convert/conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/memory_conversion.h"
#include "convert/recording_observer.h"
#include "convert/supported_header.h"
#include "support/fixtures.h"
#include "support/movie_layout.h"
#include "support/process.h"
#include "support/swf_reader.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;
using test::makeMp3;

// All that one run leaves behind. The observer is a member so that it outlives the run and can be
// questioned afterwards.
struct Converted {
  ConversionResult result;
  test::RecordingObserver told;
  std::string movie;  // the movie's bytes, empty unless Ok
};

// Runs the driver in this process, keeping what it tells.
Converted convert(const fs::path& mp3, ConversionSettings settings, RunState& run) {
  Converted converted;
  // The settings are a copy, so a caller can use the same ones for several files without the path
  // of one sticking to them.
  settings.mp3Path = mp3.string();
  test::MemoryConversion inMemory = test::convertInMemory(settings, run, &converted.told);
  converted.result = std::move(inMemory.result);
  converted.movie = std::move(inMemory.movie);
  return converted;
}

Converted convert(const fs::path& mp3, const ConversionSettings& settings = {}) {
  RunState run;
  return convert(mp3, settings, run);
}

std::string bytesAsString(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Byte offsets and sizes of the audio packets ffprobe finds: an independent frame splitter.
std::vector<std::pair<std::size_t, std::size_t>> mp3Packets(const fs::path& mp3) {
  const auto probe = test::runProcess("ffprobe", {"-v", "error", "-show_entries", "packet=pos,size", "-of", "csv=p=0",
                                                  mp3.string()});
  std::vector<std::pair<std::size_t, std::size_t>> packets;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    const auto comma = line.find(',');
    // A blank line has no comma and would make std::stoul throw.
    if (comma == std::string::npos) continue;
    // ffprobe prints size before pos whatever order is asked.
    const std::size_t size = std::stoul(line.substr(0, comma));
    const std::size_t pos = std::stoul(line.substr(comma + 1));
    // Turned round to offset first, ready for substr(pos, size): the line "417,1044" is stored as
    // {1044, 417}.
    packets.emplace_back(pos, size);
  }
  return packets;
}

// One source for lame and the frame rate to convert it at. `signal` and `lameOptions` go to
// makeMp3 as they stand. `stereo` is what the movie and the observer have to report, written out
// and not derived from `channels`.
struct RealFile {
  const char* name;
  const char* signal;
  int rate, channels;
  const char* lameOptions;
  int fps;
  bool stereo;
};

// Covers 44100, 22050 and 11025 Hz, each in mono and stereo. The frame rates run from 1 to 200, so
// a movie frame may hold dozens of MP3 frames or none: at 1 fps it spans 44100 samples, about 38
// frames of 1152, and at 200 fps only 220. Other tests pick rows 0, 4 and 5 by index, so a new row
// belongs at the end.
const RealFile kRealFiles[] = {
    {"j44.mp3", "1.5 sine 440 sine 660", 44100, 2, "-b 128", 10, true},  // joint stereo
    {"s44.mp3", "1.5 sine 440 sine 660", 44100, 2, "-m s -b 160", 1, true},
    {"m44.mp3", "1.5 sine 300", 44100, 1, "-m m -b 96", 200, false},
    {"v44.mp3", "1.5 pinknoise", 44100, 2, "-V 2", 24, true},  // VBR: frames of many sizes
    {"s22.mp3", "2 sine 440 sine 880", 22050, 2, "-b 64", 50, true},
    {"m22.mp3", "2 sine 500", 22050, 1, "-m m -b 32", 12, false},
    {"s11.mp3", "2 sine 220 sine 330", 11025, 2, "-b 32", 10, true},
    {"m11.mp3", "2 sine 700", 11025, 1, "-m m -b 16", 7, false},
};

TEST(Conversion, RealFilesHaveTheMovieLayoutAndCarryEveryFrameUnchanged) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  for (const RealFile& file : kRealFiles) {
    SCOPED_TRACE(file.name);
    const fs::path mp3 = makeMp3(file.name, file.signal, file.rate, file.channels, file.lameOptions);
    ASSERT_FALSE(mp3.empty());
    ConversionSettings settings;
    settings.fps = FrameRate::fromRequest(file.fps);
    const Converted converted = convert(mp3, settings);
    ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
    test::MovieExpectation expected;
    expected.fps = file.fps;
    expected.sampleRate = file.rate;
    expected.stereo = file.stereo;
    const auto layout = test::checkMovieLayout(test::parseSwf(converted.movie), expected);
    EXPECT_TRUE(layout.ok()) << layout.problem;
    // Equal bytes show that the frames were copied: none lost, reordered or encoded again. The
    // comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both files on a mismatch.
    EXPECT_TRUE(bytesAsString(layout.mp3) == test::mp3FramesWithoutTags(test::readFile(mp3)));
    EXPECT_EQ(converted.result.swfFrameCount, layout.swfFrames);

    // The observer's account has to agree with the movie as parsed: one path, the same format, the
    // same number of movie frames.
    EXPECT_EQ(converted.told.paths, std::vector<std::string>{mp3.string()});
    ASSERT_TRUE(converted.told.format.has_value());
    EXPECT_EQ(converted.told.format->stereo != 0, file.stereo);
    EXPECT_EQ(converted.told.format->sampleRate, file.rate);
    ASSERT_TRUE(converted.told.summary.has_value());
    EXPECT_EQ(converted.told.summary->swfFrameCount, layout.swfFrames);
    EXPECT_EQ(converted.told.summary->foreignBytes, 0);
  }
}

// Rests on ffmpeg's own SWF demuxer in place of parseSwf, so a mistake shared by the writer and
// the test's reader would still show.
TEST(Conversion, FfmpegReadsTheMovieBackAsTheSameMp3) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("ffprobe");
  test::ScratchDir scratch;
  for (const RealFile& file : kRealFiles) {
    SCOPED_TRACE(file.name);
    const fs::path mp3 = makeMp3(file.name, file.signal, file.rate, file.channels, file.lameOptions);
    ASSERT_FALSE(mp3.empty());
    ConversionSettings settings;
    settings.fps = FrameRate::fromRequest(file.fps);
    const fs::path swf = scratch / (std::string(file.name) + ".swf");
    test::writeFile(swf, convert(mp3, settings).movie);

    const auto probe = test::runProcess(
        "ffprobe", {"-v", "error", "-f", "swf", "-show_entries", "stream=codec_type,codec_name,sample_rate,channels",
                    "-of", "default=noprint_wrappers=1", swf.string()});
    // The whole output is compared, so a second stream of whatever kind would fail the test as
    // well as a wrong rate or channel count.
    EXPECT_EQ(probe.out, "codec_name=mp3\ncodec_type=audio\nsample_rate=" + std::to_string(file.rate) +
                             "\nchannels=" + std::to_string(file.channels) + "\n")
        << probe.err;

    const fs::path extracted = scratch / (std::string(file.name) + ".out.mp3");
    // Stream copy keeps ffmpeg from encoding again. The last two options stop its MP3 muxer from
    // adding an ID3v2 tag and a Xing frame, either of which would break the byte comparison below.
    const auto copy = test::runProcess("ffmpeg", {"-v", "error", "-y", "-f", "swf", "-i", swf.string(), "-c:a", "copy",
                                                  "-f", "mp3", "-id3v2_version", "0", "-write_xing", "0",
                                                  extracted.string()});
    ASSERT_EQ(copy.exitStatus, 0) << copy.err;
    EXPECT_TRUE(test::readFile(extracted) == test::mp3FramesWithoutTags(test::readFile(mp3)));
  }
}

TEST(Conversion, SettingsPlaceStopAndGotoActions) {
  ZORBE_REQUIRE_TOOL("lame");
  const fs::path mp3 = makeMp3("j44.mp3", kRealFiles[0].signal, 44100, 2, "-b 128");
  struct Case {
    int stopMode;
    std::optional<std::string> gotoLabel;
  };
  // Modes 3 and -1 must add no stop action. An empty label still counts as a label, unlike
  // nullopt, so {1, ""} has to produce a goto action too.
  for (const Case& c : {Case{1, std::nullopt}, Case{2, std::nullopt}, Case{3, std::nullopt}, Case{-1, "intro"},
                        Case{2, "end"}, Case{1, ""}}) {
    SCOPED_TRACE("stop " + std::to_string(c.stopMode) + " goto " + c.gotoLabel.value_or("(none)"));
    ConversionSettings settings;
    settings.stopMode = stopModeFrom(c.stopMode);
    settings.gotoLabel = c.gotoLabel;
    const Converted converted = convert(mp3, settings);
    test::MovieExpectation expected;
    expected.stopMode = c.stopMode;
    expected.gotoLabel = c.gotoLabel;
    const auto movie = test::parseSwf(converted.movie);
    const auto layout = test::checkMovieLayout(movie, expected);
    EXPECT_TRUE(layout.ok()) << layout.problem;
    // Tag code 12 is DoAction. One action is expected whatever the settings, then one for stop
    // mode 1 or 2 and one for a label: {-1, "intro"} gives 1 + 0 + 1 = 2, {2, "end"} gives 3.
    const std::size_t actions = movie.tagsWithCode(12).size();
    EXPECT_EQ(actions, 1u + (c.stopMode == 1 || c.stopMode == 2 ? 1 : 0) + (c.gotoLabel ? 1 : 0));
  }
}

TEST(Conversion, SpectrumRunStillConvertsAndSaysSo) {
  ZORBE_REQUIRE_TOOL("lame");
  const fs::path mp3 = makeMp3("s22.mp3", kRealFiles[4].signal, 22050, 2, "-b 64");
  ConversionSettings settings;
  settings.spectrum = true;
  const Converted converted = convert(mp3, settings);
  ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
  // The expectation says nothing about the spectrum, so the layout check has to pass with the
  // extra actions in place; they are only counted, in spectrumActions.
  test::MovieExpectation expected;
  expected.sampleRate = 22050;
  const auto layout = test::checkMovieLayout(test::parseSwf(converted.movie), expected);
  EXPECT_TRUE(layout.ok()) << layout.problem;
  EXPECT_GT(layout.spectrumActions, 0);
  EXPECT_TRUE(converted.told.summary.has_value());
}

// The spectrum variables each movie sets, action by action.
std::vector<std::vector<std::pair<std::string, std::string>>> spectrumActions(const std::string& movie) {
  std::vector<std::vector<std::pair<std::string, std::string>>> actions;
  const test::SwfMovie parsed = test::parseSwf(movie);
  for (const test::SwfTag* tag : parsed.tagsWithCode(12)) {
    const auto summary = test::decodeDoAction(*tag);
    // The spectrum's actions are told from the others by the first letter of their first variable.
    // The emptiness test has to come first, since an action that sets no variables has no element
    // 0.
    if (!summary.variables.empty() && summary.variables[0].first[0] == 's') actions.push_back(summary.variables);
  }
  return actions;
}

TEST(Conversion, SpectrumStateCarriesOverFromFileToFile) {
  ZORBE_REQUIRE_TOOL("lame");
  const fs::path mp3 = makeMp3("s22.mp3", kRealFiles[4].signal, 22050, 2, "-b 64");
  ConversionSettings settings;
  settings.spectrum = true;
  // Two files go through `shared` and one through `fresh`: the first and the lone run must match,
  // the second must not, although all three convert the same MP3.
  RunState shared, fresh;
  const Converted first = convert(mp3, settings, shared);
  const Converted second = convert(mp3, settings, shared);
  const Converted alone = convert(mp3, settings, fresh);
  const auto firstActions = spectrumActions(first.movie);
  if (firstActions.empty()) GTEST_SKIP() << "this build has no frame analysis yet";
  EXPECT_TRUE(first.movie == alone.movie) << "a fresh run starts from the same state";
  EXPECT_FALSE(second.movie == alone.movie) << "the second file continues from the first";
  // Whatever the second movie sends first differs from what the first movie sent last.
  std::map<std::string, std::string> lastSent;
  // Walking the actions in order lets later values overwrite earlier ones, which leaves the value
  // last sent for each name.
  for (const auto& action : firstActions)
    for (const auto& [name, value] : action) lastSent[name] = value;
  const auto secondActions = spectrumActions(second.movie);
  ASSERT_FALSE(secondActions.empty());
  for (const auto& [name, value] : secondActions[0]) {
    const auto last = lastSent.find(name);
    // A variable is expected only when its value has changed, even across files. One the first
    // movie never sent counts as "0", so the second must not open by sending "0" for it.
    EXPECT_NE(value, last == lastSent.end() ? "0" : last->second) << name;
  }
}

TEST(Conversion, Id3v1TagIsShownAndSentThenForgottenForTheNextFile) {
  ZORBE_REQUIRE_TOOL("lame");
  // With --id3v1-only lame writes no ID3v2 tag, so the three texts can only come from the tag at
  // the end of the file.
  const fs::path tagged = makeMp3("tagged-id3v1.mp3", "1 sine 440", 44100, 2,
                                  "-b 128 --id3v1-only --tt 'A Song' --ta 'The Artist' --tl 'An Album'");
  const fs::path untagged = makeMp3("m22.mp3", kRealFiles[5].signal, 22050, 1, kRealFiles[5].lameOptions);
  ASSERT_FALSE(tagged.empty());
  RunState run;
  const Converted first = convert(tagged, {}, run);
  // The same run goes on with a file that has no tag. Texts left over from the first file would
  // appear in what the observer was shown or in the second movie, and both are checked.
  const Converted second = convert(untagged, {}, run);
  EXPECT_EQ(first.told.shownTexts(), (std::vector<std::string>{"A Song", "The Artist", "An Album"}));
  EXPECT_EQ(second.told.shownTexts(), std::nullopt);

  test::MovieExpectation expected;
  expected.title = "A Song";
  expected.artist = "The Artist";
  expected.album = "An Album";
  auto layout = test::checkMovieLayout(test::parseSwf(first.movie), expected);
  EXPECT_TRUE(layout.ok()) << layout.problem;
  EXPECT_TRUE(bytesAsString(layout.mp3) == test::mp3FramesWithoutTags(test::readFile(tagged)));
  test::MovieExpectation plain;
  plain.sampleRate = 22050;
  plain.stereo = false;
  layout = test::checkMovieLayout(test::parseSwf(second.movie), plain);
  EXPECT_TRUE(layout.ok()) << layout.problem;
}

// An ID3v2.3 tag around `payload` (one private frame), with a footer flag when asked.
std::string id3v2Tag(const std::string& payload) {
  std::string frame = "PRIV";
  // The frame's size is plain big-endian and counts the one zero byte of an empty owner name
  // before the payload. The tag's size further down takes 7 bits a byte. With the 834 bytes of
  // twoMonoFrames() the frame declares 835, written 00 00 03 43, and the tag 845, written 00 00 06
  // 4D.
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() + 1) >> shift & 0xFF);
  frame += std::string(2, '\0') + '\0' + payload;
  // The length is given because the literal contains zero bytes, at the first of which the string
  // would otherwise end.
  std::string tag("ID3\x03\x00\x00", 6);
  for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>(frame.size() >> shift & 0x7F);
  return tag + frame;
}

// Two frames whose headers confirm each other: only skipping the tag passes over them.
std::string twoMonoFrames() {
  // Four header bytes and 413 zeros make 417, the length of an unpadded 128 kbit/s frame at 44100
  // Hz: 144 * 128000 / 44100 is 417.9, cut to 417. The second header therefore lies exactly where
  // the first one says the next frame begins.
  const std::string frame = std::string("\xFF\xFB\x90\xC0", 4) + std::string(413, '\0');
  return frame + frame;
}

// The same audio with and without something in front must give the same movie.
TEST(Conversion, LeadingTagsAndFalseHeadersDoNotChangeTheMovie) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const std::string signal = "1 sine 440 sine 550";
  // Cover art of noise, as a photograph compresses: its bytes are bound to hold false frame headers.
  const fs::path art = test::makeFixture(
      "art.png", "ffmpeg -v error -f lavfi -i 'color=c=gray:s=160x160,noise=alls=100:allf=u' "
                 "-frames:v 1 -f image2 -c:v png $OUT");
  ASSERT_FALSE(art.empty());
  const fs::path plain = makeMp3("plain.mp3", signal, 44100, 2, "-b 128");
  const fs::path titled = makeMp3("titled-v2.mp3", signal, 44100, 2, "-b 128 --id3v2-only --tt 'Song'");
  const fs::path withArt = makeMp3("art-v2.mp3", signal, 44100, 2, "-b 128 --id3v2-only --tt Song --ti " + art.string());
  ASSERT_FALSE(withArt.empty());

  // The image must hold a header that tests as supported, or the case shows nothing.
  const std::string image = test::readFile(art);
  int falseHeaders = 0;
  // Tries every byte offset, as a search for a sync would, and stops while four bytes are still
  // left to read. Written as p + 4 <= size, the bound also holds for an image shorter than four
  // bytes, where size - 4 would wrap around.
  for (std::size_t p = 0; p + 4 <= image.size(); ++p) {
    FrameHeaderInfo info;
    if (parseFrameHeader(readBigEndian32(reinterpret_cast<const std::uint8_t*>(image.data() + p)), info) > 0)
      ++falseHeaders;
  }
  ASSERT_GT(falseHeaders, 0);

  // Each variant against its own frames alone. The image raw in front of the frames, with
  // no ID3v2 tag to skip, leaves only the check of what follows a header to tell its false
  // headers from the first frame.
  test::ScratchDir scratch;
  const std::string plainFrames = test::mp3FramesWithoutTags(test::readFile(plain));
  struct Variant {
    std::string name;
    std::string bytes;
    std::string frames;
  };
  const Variant variants[] = {
      {"titled", test::readFile(titled), test::mp3FramesWithoutTags(test::readFile(titled))},
      {"album art", test::readFile(withArt), test::mp3FramesWithoutTags(test::readFile(withArt))},
      {"image in front", image + plainFrames, plainFrames},
      {"tag holding two mono frames", id3v2Tag(twoMonoFrames()) + plainFrames, plainFrames},
  };
  // The titles of the tagged variants are the ID3v2 reader's business; here only the audio counts.
  ConversionSettings id3v1Only;
  // With ID3v2 text ignored, the titled variants give movies without texts, like the bare frames
  // they are compared with.
  id3v1Only.tagPreference = TagPreference::Id3v1Only;
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    test::writeFile(scratch / "variant.mp3", variant.bytes);
    test::writeFile(scratch / "frames.mp3", variant.frames);
    const Converted converted = convert(scratch / "variant.mp3", id3v1Only);
    // Default settings will do here: the bare frames carry no tag for a preference to choose.
    const Converted expected = convert(scratch / "frames.mp3");
    ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
    ASSERT_EQ(expected.result.status, ConversionStatus::Ok);
    EXPECT_TRUE(converted.movie == expected.movie);
    ASSERT_TRUE(converted.told.format.has_value());
    // All the audio was encoded with -b 128, so a format taken from a false header is likely to
    // show here as another bit rate.
    EXPECT_EQ(converted.told.format->bitrate, 128);
  }
}

std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 8 & 0xFF),
          static_cast<char>(value & 0xFF)};
}

// ID3v2 sizes hold 7 bits in each byte and leave the top bit clear, so that they cannot look like
// a frame sync. 200,000,000 becomes 5F 2F 04 00; the largest value that fits is 0x0FFFFFFF, 28
// bits.
std::string synchsafe32(std::uint32_t value) {
  return {static_cast<char>(value >> 21 & 0x7F), static_cast<char>(value >> 14 & 0x7F),
          static_cast<char>(value >> 7 & 0x7F), static_cast<char>(value & 0x7F)};
}

// An ID3v2.3 frame; the header of a tag that declares `declared` bytes after it.
std::string v23Frame(const std::string& id, const std::string& data, std::uint32_t declared) {
  // `declared` goes into the header unchecked, which lets a frame claim more bytes than it has.
  // The two zeros are the frame's flags.
  return id + be32(declared) + std::string(2, '\0') + data;
}
// The honest form, which declares the size the data really has.
std::string v23Frame(const std::string& id, const std::string& data) {
  return v23Frame(id, data, static_cast<std::uint32_t>(data.size()));
}
std::string id3v2Header(int version, std::uint8_t flags, std::uint32_t declared) {
  // The zero after the version is the tag's revision. Added as a character it survives, where
  // inside a plain literal it would end the string. `declared` again need not match what follows.
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) + synchsafe32(declared);
}

// Damaged ID3v2 tags in front of real frames: each file converts its audio whole, with the
// fields the damage leaves readable, whatever the tag claims (the sanitizer build checks
// that nothing is read outside the file).
TEST(Conversion, CorruptedId3v2TagsNeverCostTheAudio) {
  ZORBE_REQUIRE_TOOL("lame");
  // About a megabyte of frames: 64 seconds at 128 kbit/s.
  const fs::path source = makeMp3("id3v2-audio.mp3", "64 sine 440 sine 550", 44100, 2, "-b 128 -t");
  ASSERT_FALSE(source.empty());
  const std::string frames = test::mp3FramesWithoutTags(test::readFile(source));
  // The leading zero is the text encoding byte, Latin-1, and the reason for the explicit length of
  // 5.
  const std::string title = v23Frame("TIT2", std::string("\0Song", 5));
  const std::string artist = v23Frame("TPE1", std::string("\0Band", 5));
  const auto tagOf = [](const std::string& body) {
    return id3v2Header(3, 0, static_cast<std::uint32_t>(body.size())) + body;
  };
  // Two bodies that test the walk from frame to frame: 10,000 frames of 11 bytes each, 110,000
  // bytes to cross before the texts, and 50 frames without data, over which a reader moves on only
  // by counting the 10 header bytes.
  std::string tinyFrames, zeroFrames;
  for (int i = 0; i < 10000; ++i) tinyFrames += v23Frame("TXXX", std::string(1, '\0'));
  for (int i = 0; i < 50; ++i) zeroFrames += v23Frame("PRIV", "");
  const std::string leBom = "\xFF\xFE";
  struct Case {
    const char* what;
    std::string tag;
    std::string title, artist;  // as the movie gets them
  };
  // A size that is too large must not cost the text that is there. In the odd-length case 7 bytes
  // follow the BOM: three whole characters and half of a fourth, which turns into "?". Each lone
  // surrogate gives a "?" too. In the unsynchronised case 12 bytes are one frame header and two of
  // data, so the final 0xFF has no byte after it. In the last case the reader gives up at bytes
  // that are no frame, and the title behind them is lost. "\x03" "Band" is split because B and a
  // are hex digits and would join the escape.
  const Case cases[] = {
      {"tag size beyond the end of the file", id3v2Header(3, 0, 0x0FFFFFFF) + title + artist, "Song", "Band"},
      {"200 MB declared in a 1 MB file", id3v2Header(4, 0, 200'000'000) + std::string("TIT2") + synchsafe32(5) +
                                              std::string(2, '\0') + "\x03Song", "Song", ""},
      {"tag size beyond the file with a footer flag", id3v2Header(4, 0x10, 0x0FFFFFFF) + "TPE1" + synchsafe32(5) +
                                                          std::string(2, '\0') + "\x03" "Band", "", "Band"},
      {"frame size beyond the tag", tagOf(artist + v23Frame("TIT2", std::string("\0Song", 5), 100000)), "Song", "Band"},
      {"frame size beyond the file", tagOf(artist + v23Frame("TIT2", std::string("\0Song", 5), 0xFFFFFFF0)), "Song",
       "Band"},
      {"odd-length UTF-16", tagOf(v23Frame("TIT2", "\x01" + leBom + std::string("S\0o\0n\0g", 7))), "Son?", ""},
      {"lone surrogates", tagOf(v23Frame("TIT2", "\x01" + leBom + std::string("S\0\x00\xD8g\0\x00\xDC", 8))),
       "S?g?", ""},
      {"a BOM alone", tagOf(v23Frame("TIT2", "\x01" + leBom) + artist), "", "Band"},
      {"unsynchronised 0xFF as the last byte", id3v2Header(3, 0x80, 12) + "TIT2" + be32(2) + std::string(2, '\0') +
                                                   std::string("\0\xFF", 2), "\xFF", ""},
      {"zero-size frames", tagOf(zeroFrames + title), "Song", ""},
      {"ten thousand tiny frames", tagOf(tinyFrames + artist + title), "Song", "Band"},
      {"frames that are no frames", tagOf(std::string(300, '\xFF') + title), "", ""},
  };
  test::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(scratch / "damaged.mp3", c.tag + frames);
    const Converted converted = convert(scratch / "damaged.mp3");
    ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
    test::MovieExpectation expected;
    expected.title = c.title;
    expected.artist = c.artist;
    const auto layout = test::checkMovieLayout(test::parseSwf(converted.movie), expected);
    EXPECT_TRUE(layout.ok()) << layout.problem;
    EXPECT_TRUE(bytesAsString(layout.mp3) == frames) << "the audio differs";
    // The result has to carry the same title as the movie's own action.
    EXPECT_EQ(converted.result.movieTexts.title, c.title);
  }
}

// Builds files from the frames of a clean lame file (no Info frame), as ffprobe splits them.
class FrameSurgery : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // tool checks of their own.
    if (!test::haveTool("lame") || !test::haveTool("ffprobe")) GTEST_SKIP() << "lame and ffprobe needed";
    source_ = makeMp3("bare22.mp3", "1 sine 440", 22050, 1, "-m m -b 40 -t");
    ASSERT_FALSE(source_.empty());
    const std::string bytes = test::readFile(source_);
    for (const auto& [pos, size] : mp3Packets(source_)) frames_.push_back(bytes.substr(pos, size));
    // The tests use frame 5 and the last one without asking. A fatal failure here stops the body
    // before it can index a short vector.
    ASSERT_GT(frames_.size(), 10u);
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = scratch_ / name;
    test::writeFile(path, bytes);
    return path;
  }

  // Describes the source file, 22050 Hz mono without texts; tests add what differs.
  test::MovieExpectation expectation() const {
    test::MovieExpectation e;
    e.sampleRate = 22050;
    e.stereo = false;
    return e;
  }

  fs::path source_;
  std::vector<std::string> frames_;
  test::ScratchDir scratch_;
};

TEST_F(FrameSurgery, JunkBetweenFramesIsSkippedAndNotCopied) {
  // Junk with syncs that test as unsupported: Layer II, 48 kHz, free format, a lone 0xFF.
  const std::string junk = std::string("\xFF\xFD\x90\x00\xFF\xFB\x94\x00junk\xFF\xF3\x00\x00\xFF", 17);
  std::string withJunk, clean;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    withJunk += frames_[i];
    clean += frames_[i];
    // Junk goes in after frames 1, 4, 7 and so on, besides the piece in front of the file, so the
    // search has to recover in mid-stream as well. Its last 0xFF then touches the 0xFF that opens
    // the next frame: a search that gives up on the first must not step over the second.
    if (i % 3 == 1) withJunk += junk;
  }
  const Converted converted = convert(write("junk.mp3", junk + withJunk));
  ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
  const auto layout = test::checkMovieLayout(test::parseSwf(converted.movie), expectation());
  EXPECT_TRUE(layout.ok()) << layout.problem;
  EXPECT_TRUE(bytesAsString(layout.mp3) == clean);
}

TEST_F(FrameSurgery, LongStretchWithoutFramesBeforeTheFirstOne) {
  // More than the driver's read window, with no ID3v2 tag to skip it by.
  std::string junk;
  // The remainder by 255 runs from 0 to 254, so these 3,145,728 bytes contain no 0xFF and hence no
  // sync to stop at. The product stays near 22 million at most, well within an int.
  for (int i = 0; i < 3 << 20; ++i) junk += static_cast<char>(i * 7 % 255);
  std::string clean;
  for (const std::string& frame : frames_) clean += frame;
  const Converted converted = convert(write("far.mp3", junk + clean));
  ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
  const auto layout = test::checkMovieLayout(test::parseSwf(converted.movie), expectation());
  EXPECT_TRUE(layout.ok()) << layout.problem;
  EXPECT_TRUE(bytesAsString(layout.mp3) == clean);
}

TEST_F(FrameSurgery, OneFrameGivesOneSwfFrameWithOrWithoutId3v1) {
  // 3 + 30 + 95 = 128 bytes, the fixed size of an ID3v1 tag. The title fills its 30 bytes with no
  // zero to end it, so it has to be cut at the field's width.
  const std::string tag = "TAG" + std::string(30, 'x') + std::string(95, '\0');
  for (const std::string& tail : {std::string(), tag}) {
    SCOPED_TRACE(tail.empty() ? "bare" : "with ID3v1");
    // A single frame has no following header to confirm it, only the end of the file or the tag,
    // and has to be accepted all the same.
    const Converted converted = convert(write("one.mp3", frames_[5] + tail));
    ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
    const auto layout = test::checkMovieLayout(test::parseSwf(converted.movie), [&] {
      auto e = expectation();
      if (!tail.empty()) e.title = std::string(30, 'x');
      return e;
    }());
    EXPECT_TRUE(layout.ok()) << layout.problem;
    EXPECT_EQ(layout.swfFrames, 1);
    EXPECT_TRUE(bytesAsString(layout.mp3) == frames_[5]);
  }
}

TEST_F(FrameSurgery, FileCutInsideAFrameEndsWithThatFrameZeroFilled) {
  std::string all;
  for (const std::string& frame : frames_) all += frame;
  // Half of the last frame goes missing, its header stays. Of a 130-byte frame 65 bytes would be
  // left, and the movie has to hold those and 65 zeros, so that the frame keeps the length its
  // header declares.
  const std::size_t cut = frames_.back().size() / 2;
  const std::string truncated = all.substr(0, all.size() - cut);
  const Converted converted = convert(write("cut.mp3", truncated));
  ASSERT_EQ(converted.result.status, ConversionStatus::Ok);
  const auto layout = test::checkMovieLayout(test::parseSwf(converted.movie), expectation());
  EXPECT_TRUE(layout.ok()) << layout.problem;
  EXPECT_TRUE(bytesAsString(layout.mp3) == truncated + std::string(cut, '\0'));
}

// Real audio the driver does not take, Layer II and MP3 at 48 and 32 kHz, has to end in the same
// status as a text file and an empty one.
TEST(Conversion, UnsupportedInputsAreReportedNotConverted) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("twolame");
  test::ScratchDir scratch;
  test::writeFile(scratch / "text.mp3", "This is a text file, not an MP3 file.\n");
  test::writeFile(scratch / "empty.mp3", "");
  const fs::path cases[] = {
      test::makeFixture("layer2.mp3", "sox -R -q -n -r 44100 -c 2 -b 16 -e signed -t raw - synth 1 sine 440 | "
                        "twolame --quiet -r -s 44100 -N 2 - $OUT"),
      makeMp3("mpeg1-48k.mp3", "1 sine 440", 48000, 2, "-b 128"),
      makeMp3("mpeg1-32k.mp3", "1 sine 440", 32000, 2, "-b 128"),
      scratch / "text.mp3",
      scratch / "empty.mp3",
  };
  for (const fs::path& mp3 : cases) {
    SCOPED_TRACE(mp3.filename().string());
    // This tests the path, which is empty when a fixture could not be made. The file of zero bytes
    // has a path and goes on to be converted.
    ASSERT_FALSE(mp3.empty());
    const Converted converted = convert(mp3);
    EXPECT_EQ(converted.result.status, ConversionStatus::UnsupportedFormat);
    EXPECT_TRUE(converted.movie.empty());
    // The path is told even for a file that is refused, but no texts and no format may follow it.
    EXPECT_EQ(converted.told.paths, std::vector<std::string>{mp3.string()});
    EXPECT_EQ(converted.told.shownTexts(), std::nullopt);
    EXPECT_FALSE(converted.told.format.has_value());
  }
}

TEST(Conversion, FailuresComeBackWithoutPrintingInCgiMode) {
  test::ScratchDir scratch;
  RunState run;
  ConversionSettings settings;
  // Given without an extension, the name comes back with .mp3 added: the result reports the path
  // that was tried, not the one asked for.
  settings.mp3Path = (scratch / "missing").string();
  ConversionResult result = test::convertInMemory(settings, run).result;
  EXPECT_EQ(result.status, ConversionStatus::CannotOpen);
  EXPECT_EQ(result.path, (scratch / "missing.mp3").string());
  EXPECT_EQ(result.systemError, ENOENT);

  // One character over the limit is the shortest label to be refused. The path still names the
  // missing file, so this status also shows that the label is checked before the file is opened.
  settings.gotoLabel = std::string(kMaxGotoLabelLength + 1, 'g');
  EXPECT_EQ(test::convertInMemory(settings, run).result.status, ConversionStatus::LabelTooLong);
}

TEST(Conversion, Mp3NameRule) {
  struct Case {
    const char* given;
    const char* opened;
  };
  // The extension is added, never exchanged, unless the name already ends in .mp3 in upper, lower
  // or mixed case. Only the very end counts: the dot in "my.music/song" belongs to the folder, and
  // "x.mp3x" merely contains the extension. An empty name becomes ".mp3".
  for (const Case& c : {Case{"song", "song.mp3"}, Case{"song.wav", "song.wav.mp3"}, Case{"SONG.MP3", "SONG.MP3"},
                        Case{"a.Mp3", "a.Mp3"}, Case{"my.music/song", "my.music/song.mp3"}, Case{"x.mp3x", "x.mp3x.mp3"},
                        Case{"", ".mp3"}}) {
    EXPECT_EQ(mp3FileName(c.given), c.opened) << c.given;
  }
}

}  // namespace
}  // namespace zorbe
