#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "convert/supported_header.h"
#include "frontend/options/version.h"
#include "support/fixtures.h"
#include "support/movie_layout.h"
#include "support/process.h"
#include "support/swf_reader.h"
#include "support/transcoding.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

const std::string kBanner =
    "--------------------------------------------\n"
    "            Zorbe-MP3 Version 2.1           \n";

// The real executable in a scratch directory holding a.mp3 (44,100 Hz stereo) and
// b.mp3 (22,050 Hz mono).
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveTool("lame") || !test::haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    const fs::path a = test::makeMp3("cli-a.mp3", "1 sine 440 sine 660", 44100, 2, "-b 128");
    const fs::path b = test::makeMp3("cli-b.mp3", "1 sine 330", 22050, 1, "-m m -b 32");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    fs::copy_file(a, dir_ / "a.mp3");
    fs::copy_file(b, dir_ / "b.mp3");
  }

  ProcessResult run(const std::vector<std::string>& args, const std::string& locale = {}) {
    test::ProcessOptions options;
    options.workingDirectory = dir_.path();
    if (!locale.empty()) options.setEnv["LC_ALL"] = locale;
    return test::runProcess(test::programPath(), args, options);
  }

  // Names in the scratch directory (recursively), relative to it.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), dir_.path()).string());
    return names;
  }

  test::SwfMovie movie(const std::string& name) const { return test::readSwfFile((dir_ / name).string()); }

  std::vector<std::pair<std::string, std::string>> metadataOf(const std::string& name) const {
    const test::SwfMovie m = movie(name);
    if (!m.ok() || m.tags.empty()) return {};
    return test::decodeDoAction(m.tags[0]).variables;
  }

  // The goto label of the movie's last frame, or none.
  std::optional<std::string> gotoLabelOf(const std::string& name) const {
    const test::SwfMovie m = movie(name);
    for (const test::SwfTag* tag : m.tagsWithCode(12))
      if (auto actions = test::decodeDoAction(*tag); actions.gotoLabel) return actions.gotoLabel;
    return std::nullopt;
  }

  int stopActionsOf(const std::string& name) const {
    int stops = 0;
    const test::SwfMovie m = movie(name);
    for (const test::SwfTag* tag : m.tagsWithCode(12)) stops += test::decodeDoAction(*tag).stop ? 1 : 0;
    return stops;
  }

  test::ScratchDir dir_;
};

TEST_F(CommandLine, NoArgumentsPrintsBannerAndUsage) {
  const ProcessResult result = run({});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.rfind(kBanner, 0), 0u) << result.out;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(result.out.substr(at, end - at));
  ASSERT_GE(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i].size(), 44u) << "banner line " << i + 1;
  EXPECT_EQ(lines[4], std::string(44, '-'));
  EXPECT_EQ(result.out.substr(result.out.find("zorbe-mp3 [")),
            "zorbe-mp3 [ options ] file1.mp3 [ [ options ] file2.mp3 ... ]\n\tOptions:\n\t-fps N\n"
            "\t\twhere N is the frame rate in frames per second\n\t-spectrum 0|1\n"
            "\t\twill create variables for frequency spectrum if value\n\t\tis 1.\n\t-stop 0|1|2\n"
            "\t\twill cause the movie to stop at:\n\t\t  - the begining of the song if value is 1\n"
            "\t\t  - the end of the song if value is 2\n\t-goto frameLabel\n"
            "\t\tIf not empty, specifies the frame label to which main\n"
            "\t\tthread will jump to at the end of the song.\n\t-out file.swf\n"
            "\t\tspecifies output file name. It defaults to same mp3\n\t\tfile name with swf extension\n"
            "\t-id3v2 0|1|2\n\t\ttakes Title, Artist and Album from the ID3v2 tag:\n"
            "\t\t  - never if value is 0 (ID3v1 only)\n\t\t  - when the file has no ID3v1 tag if value is 1 (default)\n"
            "\t\t  - field by field before ID3v1 if value is 2\n\t-utf8 0|1\n"
            "\t\twrites a version 6 movie whose strings are UTF-8 if\n\t\tvalue is 1.\n"
            "\t-player name\n\t\twrites name.swf, a player movie, and name.html, a page\n"
            "\t\tshowing it, for the songs the run converted\n"
            "\t-transcode 0|1\n"
            "\t\tIf 1, a file that cannot be copied (another sampling rate,\n"
            "\t\tWAV, FLAC, Ogg, M4A, ...) is decoded and encoded anew as MP3.\n"
            "\t-bitrate N\n"
            "\t\tthe bit rate of a transcoded file in kbit/s (0: 128 for\n"
            "\t\tstereo, 96 for mono, 64 and 32 at the lower rates)\n" +
                std::string(test::kCanTranscode ? "" : "\t\t(this build cannot transcode: it was built without "
                                                       "FFmpeg's libraries and LAME)\n") +
                "\t-keep-going 0|1\n"
                "\t\tIf 1, an unsupported file does not end the run: the other\n"
                "\t\tfiles are converted and a summary ends it.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3"}));
}

// Help and version only as the exact first argument; elsewhere they stay file names.
TEST_F(CommandLine, HelpAndVersionAsTheFirstArgument) {
  const std::string usage = run({}).out;
  const std::string version =
      "zorbe-mp3 " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{{"--help"}, usage},
                                         {{"-h"}, usage},
                                         {{"--help", "a.mp3"}, usage},
                                         {{"--version"}, version},
                                         {{"--version", "a.mp3"}, version}}) {
    const ProcessResult result = run(c.args);
    EXPECT_EQ(result.exitStatus, 0) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
    EXPECT_EQ(result.err, "") << c.args[0];
  }
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3"}));

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"a.mp3", "--version"}, {"--HELP"}, {"-help"}, {"-fps", "20", "--help"}}) {
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exitStatus, 1) << args[0];
    EXPECT_NE(result.err.find(args.back() + ".mp3: No such file or directory"), std::string::npos)
        << args[0] << ": " << result.err;
  }
}

TEST_F(CommandLine, OnlyOptionsPrintsTheBannerAlone) {
  const ProcessResult result = run({"-fps", "20"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.size(), 5u * 45u) << result.out;
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3"}));
}

TEST_F(CommandLine, ConvertsEachFileWithItsConsoleLines) {
  const ProcessResult result = run({"a.mp3", "-fps", "25", "b"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string afterBanner = result.out.substr(5 * 45);
  const test::SwfMovie a = movie("a.swf"), b = movie("b.swf");
  EXPECT_EQ(afterBanner, "a.mp3:\n\tStereo  44100 hz  128 kbps\n\tFrame rate = 10,  Number of frames = " +
                             std::to_string(a.showFrames()) + "\n\tWrote file: a.swf\nb.mp3:\n\tMono  22050 hz  32 kbps\n"
                             "\tFrame rate = 25,  Number of frames = " + std::to_string(b.showFrames()) +
                             "\n\tWrote file: b.swf\n");
  test::MovieExpectation expectA;
  EXPECT_TRUE(test::checkMovieLayout(a, expectA).ok()) << test::checkMovieLayout(a, expectA).problem;
  test::MovieExpectation expectB;
  expectB.fps = 25;
  expectB.sampleRate = 22050;
  expectB.stereo = false;
  EXPECT_TRUE(test::checkMovieLayout(b, expectB).ok()) << test::checkMovieLayout(b, expectB).problem;
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3", "a.swf", "b.swf"})) << "no temporary file left";
}

TEST_F(CommandLine, OutputNames) {
  fs::create_directories(dir_ / "my.music");
  fs::copy_file(dir_ / "b.mp3", dir_ / "my.music" / "song.mp3");
  fs::copy_file(dir_ / "b.mp3", dir_ / "SONG.MP3");
  fs::copy_file(dir_ / "b.mp3", dir_ / "a.b.mp3");
  fs::copy_file(dir_ / "b.mp3", dir_ / "song.mp3");
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> created;
  };
  const Case cases[] = {
      {{"-out", "x.swf", "a.mp3", "b.mp3"}, {"x.swf", "b.swf"}},
      {{"-out", "x.swf", "-out", "y.swf", "a.mp3"}, {"y.swf"}},
      {{"song"}, {"song.swf"}},
      {{"SONG.MP3"}, {"SONG.swf"}},
      {{"a.b.mp3"}, {"a.b.swf"}},
      {{"my.music/song"}, {"my.swf"}},
  };
  for (const Case& c : cases) {
    const std::set<std::string> before = files();
    const ProcessResult result = run(c.args);
    EXPECT_EQ(result.exitStatus, 0) << c.args[0] << ": " << result.err;
    std::set<std::string> created;
    for (const std::string& name : files())
      if (!before.count(name)) created.insert(name);
    EXPECT_EQ(created, c.created) << c.args.front() << " " << c.args.back();
    for (const std::string& name : created) {
      EXPECT_TRUE(movie(name).ok()) << name;
      EXPECT_NE(result.out.find("\tWrote file: " + name + "\n"), std::string::npos) << result.out;
      fs::remove(dir_ / name);
    }
  }
}

TEST_F(CommandLine, FrameRateValues) {
  struct Case {
    std::string value;
    int fps;
  };
  const Case cases[] = {{"0", 10},   {"-5", 10},  {"201", 10}, {"abc", 10}, {"200", 200},
                        {"25x", 25}, {" 7", 7},   {"+12", 12}, {"99999999999999999999", 10},
                        {"-99999999999999999999", 10}, {"4294967321", 10}};
  for (const Case& c : cases) {
    const ProcessResult result = run({"-fps", c.value, "b.mp3"});
    EXPECT_EQ(result.exitStatus, 0) << c.value;
    EXPECT_EQ(movie("b.swf").frameRate, c.fps) << "-fps '" << c.value << "'";
    EXPECT_NE(result.out.find("\tFrame rate = " + std::to_string(c.fps) + ","), std::string::npos) << result.out;
  }
  // The corrected rate stays in force for later files.
  const ProcessResult result = run({"-fps", "0", "a.mp3", "b.mp3"});
  EXPECT_EQ(movie("a.swf").frameRate, 10);
  EXPECT_EQ(movie("b.swf").frameRate, 10);
}

TEST_F(CommandLine, StopGotoAndSpectrumSettingsLastForTheRun) {
  struct Case {
    std::vector<std::string> options;
    int stops;
    std::optional<std::string> label;
    bool spectrum;
  };
  const Case cases[] = {
      {{"-stop", "1"}, 1, std::nullopt, false},
      {{"-stop", "2"}, 1, std::nullopt, false},
      {{"-stop", "3"}, 0, std::nullopt, false},
      {{"-goto", "intro"}, 0, "intro", false},
      {{"-goto", "intro", "-goto", ""}, 0, std::nullopt, false},
      {{"-spectrum", "2"}, 0, std::nullopt, true},
      {{"-spectrum", "1", "-spectrum", "0"}, 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"a.mp3", "b.mp3"});
    const ProcessResult result = run(args);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const char* name : {"a.swf", "b.swf"}) {
      SCOPED_TRACE(std::string(name) + " with " + c.options[0] + " " + c.options[1]);
      EXPECT_EQ(stopActionsOf(name), c.stops);
      EXPECT_EQ(gotoLabelOf(name), c.label);
    }
    const std::string mark = " (with frequency spectrum)\n";
    std::size_t marks = 0;
    for (std::size_t at = result.out.find(mark); at != std::string::npos; at = result.out.find(mark, at + 1)) ++marks;
    EXPECT_EQ(marks, c.spectrum ? 2u : 0u) << result.out;
  }
}

TEST_F(CommandLine, SpectrumStateLastsForTheWholeRun) {
  ASSERT_EQ(run({"-spectrum", "1", "-out", "first.swf", "b.mp3", "-out", "second.swf", "b.mp3"}).exitStatus, 0);
  ASSERT_EQ(run({"-spectrum", "1", "-out", "alone.swf", "b.mp3"}).exitStatus, 0);
  const std::string first = test::readFile(dir_ / "first.swf");
  if (movie("first.swf").tagsWithCode(12).size() <= 1) GTEST_SKIP() << "this build has no frame analysis yet";
  EXPECT_TRUE(first == test::readFile(dir_ / "alone.swf"));
  EXPECT_FALSE(test::readFile(dir_ / "second.swf") == first) << "the second file continues from the first";
}

TEST_F(CommandLine, OptionValuesAreTakenWhateverTheyLookLike) {
  // The label is "-stop"; "2" is an MP3 path (2.mp3, missing); a.mp3 follows.
  const ProcessResult result = run({"-goto", "-stop", "2", "a.mp3"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "2.mp3: No such file or directory\n");
  EXPECT_EQ(gotoLabelOf("a.swf"), "-stop");
  EXPECT_EQ(stopActionsOf("a.swf"), 0);
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3", "a.swf"}));
}

TEST_F(CommandLine, MissingMp3IsReportedAndTheWalkGoesOn) {
  const ProcessResult result = run({"-help", "b.mp3"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "-help.mp3: No such file or directory\n");
  EXPECT_EQ(result.out.find("-help"), std::string::npos) << "no lines for a file that did not open";
  EXPECT_NE(result.out.find("\tWrote file: b.swf\n"), std::string::npos);
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3", "b.swf"}));
}

TEST_F(CommandLine, UnsupportedFormatEndsTheRunAndKeepsAnExistingOutput) {
  if (!test::haveTool("twolame")) GTEST_SKIP() << "twolame needed";
  const fs::path layer2 = test::makeFixture(
      "cli-layer2.mp3", "sox -R -q -n -r 44100 -c 2 -b 16 -e signed -t raw - synth 1 sine 440 | "
                        "twolame --quiet -r -s 44100 -N 2 - $OUT");
  const fs::path mpeg48 = test::makeMp3("cli-48k.mp3", "1 sine 440", 48000, 2, "-b 128");
  const fs::path mpeg32 = test::makeMp3("cli-32k.mp3", "1 sine 440", 32000, 2, "-b 128");
  ASSERT_FALSE(layer2.empty() || mpeg48.empty() || mpeg32.empty());
  fs::copy_file(layer2, dir_ / "layer2.mp3");
  fs::copy_file(mpeg48, dir_ / "mpeg48.mp3");
  fs::copy_file(mpeg32, dir_ / "mpeg32.mp3");
  test::writeFile(dir_ / "text.mp3", "Just some text.\nNothing else.\n");
  test::writeFile(dir_ / "empty.mp3", "");
  for (const std::string stem : {"layer2", "mpeg48", "mpeg32", "text", "empty"}) {
    SCOPED_TRACE(stem);
    test::writeFile(dir_ / (stem + ".swf"), "FWS precious");
    const std::set<std::string> before = files();
    const ProcessResult result = run({stem + ".mp3", "b.mp3"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out.substr(5 * 45), stem + ".mp3:\nUnsupported format\n");
    // The hint only for MPEG audio -transcode 1 can decode, not for text or an empty file.
    const bool audio = stem != "text" && stem != "empty";
    EXPECT_EQ(result.err, (audio ? test::unsupportedFormatHint() : "") + test::filesNotReached(1));
    EXPECT_EQ(test::readFile(dir_ / (stem + ".swf")), "FWS precious");
    EXPECT_EQ(files(), before) << "b.mp3 is not handled, and no temporary file stays";
  }
}

TEST_F(CommandLine, OutputThatCannotBeCreatedIsReportedAndPassedOver) {
  test::writeFile(dir_ / "plainfile", "x");
  struct Case {
    std::string output;
    std::string folder;  // named in the message
    std::string error;
  };
  for (const Case& c : {Case{"plainfile/x.swf", "plainfile/", "Not a directory"},
                        Case{"nowhere/x.swf", "nowhere/", "No such file or directory"}}) {
    const ProcessResult result = run({"-out", c.output, "a.mp3", "b.mp3"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.folder + ": cannot make the movie's temporary file: " + c.error + "; a.mp3 not converted\n");
    EXPECT_EQ(result.out.find("a.mp3"), std::string::npos) << "a.mp3 is passed over";
    EXPECT_NE(result.out.find("\tWrote file: b.swf\n"), std::string::npos);
  }
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3", "b.swf", "plainfile"}));
}

TEST_F(CommandLine, DirectoryAsOutputIsRefusedBeforeConverting) {
  fs::create_directories(dir_ / "a.swf");
  const ProcessResult result = run({"a.mp3"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "a.swf: refused as output: it is a directory; -out takes a file name; a.mp3 not converted\n");
  EXPECT_EQ(result.out.find("a.mp3:"), std::string::npos) << "nothing was converted";
  EXPECT_EQ(result.out.find("Wrote file"), std::string::npos);
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_TRUE(fs::is_directory(dir_ / "a.swf"));
}

TEST_F(CommandLine, FailedWriteKeepsTheExistingOutput) {
  // A file size limit of 8 KiB, with SIGXFSZ ignored, makes writing the movie fail.
  test::writeFile(dir_ / "a.swf", "FWS precious");
  const ProcessResult result = test::runProcess(
      "sh", {"-c", "trap '' XFSZ; ulimit -f 16; cd \"$1\" && exec \"$2\" a.mp3 b.mp3", "sh", dir_.path().string(),
             test::programPath()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "a.swf: File too large\n");
  EXPECT_EQ(result.out.find("Wrote file: a.swf"), std::string::npos);
  EXPECT_NE(result.out.find("\tWrote file: b.swf\n"), std::string::npos) << "b's movie is small enough";
  EXPECT_EQ(test::readFile(dir_ / "a.swf"), "FWS precious");
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3", "a.swf", "b.swf"}));
}

TEST_F(CommandLine, ExistingOutputIsReplacedWhole) {
  test::writeFile(dir_ / "a.swf", "CWS" + std::string(1 << 20, 'z'));
  const ProcessResult result = run({"a.mp3"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(movie("a.swf").ok()) << movie("a.swf").error;
}

TEST_F(CommandLine, OptionWithoutValueAndOverlongLabel) {
  ProcessResult result = run({"a.mp3", "-fps"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "-fps: the option needs a value; it is ignored\n");
  EXPECT_NE(result.out.find("\tWrote file: a.swf\n"), std::string::npos);

  fs::remove(dir_ / "a.swf");
  result = run({"-goto", std::string(65535, 'L'), "a.mp3", "-goto", std::string(65534, 'L'), "b.mp3"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "-goto: the label is longer than the 65534 bytes a frame label can have; a.swf not written\n");
  EXPECT_EQ(files(), (std::set<std::string>{"a.mp3", "b.mp3", "b.swf"}));
  EXPECT_EQ(gotoLabelOf("b.swf"), std::string(65534, 'L'));
}

TEST_F(CommandLine, Id3v1FieldsReachConsoleAndMovieAndDoNotCarryOver) {
  // A hand-made tag: 30 characters without NUL, bytes above 0x7F, trailing spaces.
  std::string tag = "TAG" + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123") + "Caf\xE9 \xFF" + std::string(24, '\0') +
                    "Album  " + std::string(23, ' ') + std::string(4 + 30 + 1, '\0');
  ASSERT_EQ(tag.size(), 128u);
  test::writeFile(dir_ / "tagged.mp3", test::readFile(dir_ / "a.mp3") + tag);
  const std::string album = "Album" + std::string(25, ' ');
  // The console shows the bytes as Windows-1252 text where it reads UTF-8, else as they are.
  for (const auto& [locale, artist] : std::vector<std::pair<std::string, std::string>>{
           {"C", "Caf\xE9 \xFF"}, {"C.UTF-8", "Caf\xC3\xA9 \xC3\xBF"}}) {
    const ProcessResult result = run({"tagged.mp3", "b.mp3"}, locale);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("tagged.mp3:\n\tTitle:  ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\n\tArtist: " + artist +
                              "\n\tAlbum:  " + album + "\n\tStereo"),
              std::string::npos)
        << locale << "\n" << result.out;
    EXPECT_EQ(result.out.find("b.mp3:\n\tTitle"), std::string::npos);
  }
  using V = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(metadataOf("tagged.swf"),
            (V{{"Title", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}, {"Artist", "Caf\xE9 \xFF"}, {"Album", album}, {"Id3", "1"}}));
  EXPECT_EQ(metadataOf("b.swf"), (V{{"Title", ""}, {"Artist", ""}, {"Album", ""}, {"Id3", "1"}}));
}

// An ID3v2.4 tag naming the song in UTF-8, in front of the frames of `mp3`.
std::string withUtf8Tag(const std::string& mp3, const std::string& title, const std::string& artist) {
  auto frame = [](const std::string& id, const std::string& text) {
    return id + std::string{0, 0, 0, static_cast<char>(text.size() + 1)} + std::string(2, '\0') + "\x03" + text;
  };
  const std::string frames = frame("TIT2", title) + frame("TPE1", artist);
  return std::string("ID3\x04\0\0\0\0\0", 9) + static_cast<char>(frames.size()) + frames + mp3;
}

TEST_F(CommandLine, Id3v2AndUtf8OptionsStayInForceAndAreChecked) {
  const std::string euro = "5 \xE2\x82\xAC";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  test::writeFile(dir_ / "v2.mp3", withUtf8Tag(test::readFile(dir_ / "a.mp3"), euro, japanese));
  using V = std::vector<std::pair<std::string, std::string>>;

  ProcessResult result = run({"v2.mp3", "-utf8", "1", "-out", "v2-utf8.swf", "v2.mp3", "-id3v2", "0", "-out",
                              "v2-none.swf", "v2.mp3"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(metadataOf("v2.swf"), (V{{"Title", "5 \x80"}, {"Artist", "??"}, {"Album", ""}, {"Id3", "1"}}));
  EXPECT_EQ(movie("v2.swf").version, 5);
  EXPECT_EQ(metadataOf("v2-utf8.swf"), (V{{"Title", euro}, {"Artist", japanese}, {"Album", ""}, {"Id3", "1"}}));
  EXPECT_EQ(movie("v2-utf8.swf").version, 6);
  EXPECT_EQ(metadataOf("v2-none.swf"), (V{{"Title", ""}, {"Artist", ""}, {"Album", ""}, {"Id3", "1"}}));
  EXPECT_EQ(movie("v2-none.swf").version, 6) << "-utf8 stays in force";
  // The console shows the text itself for each movie that took it, and no tag lines for the last.
  const std::string lines = "v2.mp3:\n\tTitle:  " + euro + "\n\tArtist: " + japanese + "\n\tAlbum:  \n\tStereo";
  const std::size_t first = result.out.find(lines);
  EXPECT_NE(first, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(lines, first + 1), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("v2.mp3:\n\tStereo"), std::string::npos) << result.out;

  // A -utf8 1 movie's label must be UTF-8; the walk goes on with the next file.
  result = run({"-utf8", "1", "-goto", "caf\xE9", "-out", "bad.swf", "v2.mp3", "-goto", "caf\xC3\xA9", "b.mp3"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "-goto: the label is not valid UTF-8, which a -utf8 1 movie needs; bad.swf not written\n");
  EXPECT_FALSE(fs::exists(dir_ / "bad.swf"));
  EXPECT_EQ(gotoLabelOf("b.swf"), "caf\xC3\xA9");
  // Without -utf8 the label's bytes go in as they are, as always.
  result = run({"-goto", "caf\xE9", "-out", "latin.swf", "v2.mp3"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(gotoLabelOf("latin.swf"), "caf\xE9");
}

TEST_F(CommandLine, MovieLongerThanPlayersCountIsWrittenWithAWarning) {
  // One 11,025 Hz frame of 576 samples repeated: at 200 fps every SWF frame is 55 samples.
  const fs::path source = test::makeMp3("cli-low11.mp3", "1 sine 500", 11025, 1, "-m m -b 32 --resample 11.025 -t");
  ASSERT_FALSE(source.empty());
  const std::string bytes = test::readFile(source);
  // The first unpadded frame, so that every copy has the same length.
  std::size_t at = 0;
  FrameHeaderInfo info;
  while (at + 4 <= bytes.size()) {
    const std::uint32_t header = readBigEndian32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
    ASSERT_EQ(parseFrameHeader(header, info), 576);
    if ((header & 0x200) == 0) break;
    at += 4 + static_cast<std::size_t>(info.bodyLength);
  }
  const std::string frame = bytes.substr(at, 4 + static_cast<std::size_t>(info.bodyLength));
  std::string longSong;
  for (int i = 0; i < 6300; ++i) longSong += frame;
  test::writeFile(dir_ / "long.mp3", longSong);
  const ProcessResult result = run({"-fps", "200", "long.mp3"});
  EXPECT_EQ(result.exitStatus, 0);
  const test::SwfMovie m = movie("long.swf");
  ASSERT_TRUE(m.ok());
  const std::int64_t frames = m.showFrames();
  EXPECT_GT(frames, 65535);
  EXPECT_EQ(m.frameCount, frames & 0xFFFF);
  EXPECT_NE(result.out.find("Number of frames = " + std::to_string(frames) + "\n"), std::string::npos);
  EXPECT_EQ(result.err, "Warning: long.swf has " + std::to_string(frames) +
                            " frames, but players count only 65535 and then loop; at 200 frames per second that is a "
                            "song of 5:27 (327 seconds). Choose a lower -fps for a longer song.\n");
}

}  // namespace
}  // namespace zorbe
