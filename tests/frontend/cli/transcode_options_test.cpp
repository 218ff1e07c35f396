// The transcoding options on the command line and under CGI: which files are opened,
// what is never transcoded, the bit rate, tags, spectrum, and the site's switch.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/swf_reader.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBannerLength = 5 * 45;

class TranscodeOptions : public testing::Test {
 protected:
  void SetUp() override {
    if (!kCanTranscode) GTEST_SKIP() << "this build cannot transcode";
    ZORBE_REQUIRE_TOOL("sox");
    ZORBE_REQUIRE_TOOL("lame");
    ZORBE_REQUIRE_TOOL("ffmpeg");
  }

  // A 48 kHz stereo FLAC of two tones, with tags when `tags` is set.
  fs::path flac(const std::string& name, const std::string& signal = "2 sine 440 sine 660") {
    const fs::path f = makeFixture(name, "sox -R -q -n -r 48000 -c 2 -b 16 -t flac $OUT synth " + signal);
    fs::copy_file(f, dir_ / name, fs::copy_options::overwrite_existing);
    return dir_ / name;
  }

  ProcessResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    options.setEnv = std::move(env);
    return runProcess(programPath(), args, options);
  }

  ScratchDir dir_;
};

TEST_F(TranscodeOptions, ANameIsOpenedAsGivenOnlyWhenItsMp3NameIsMissing) {
  flac("song.flac");
  // Without the option the old rule stands: song.flac.mp3.
  ProcessResult plain = run({"song.flac"});
  EXPECT_EQ(plain.exitStatus, 1);
  EXPECT_NE(plain.err.find("song.flac.mp3: No such file or directory"), std::string::npos) << plain.err;
  EXPECT_FALSE(fs::exists(dir_ / "song.swf"));

  ProcessResult transcoded = run({"-transcode", "1", "song.flac"});
  ASSERT_EQ(transcoded.exitStatus, 0) << transcoded.out << transcoded.err;
  EXPECT_EQ(transcoded.out.substr(kBannerLength, 11), "song.flac:\n");
  EXPECT_NE(transcoded.out.find("\tWrote file: song.swf\n"), std::string::npos);
  EXPECT_EQ(transcoded.err, "");

  // An existing song.flac.mp3 still wins, as it always did.
  const fs::path mp3 = makeMp3("options-tone.mp3", "1 sine 440", 44100, 2, "-b 128");
  fs::copy_file(mp3, dir_ / "song.flac.mp3");
  ProcessResult both = run({"-transcode", "1", "song.flac"});
  EXPECT_EQ(both.out.substr(kBannerLength, 15), "song.flac.mp3:\n");
  EXPECT_EQ(both.out.find("Transcoded"), std::string::npos);
}

TEST_F(TranscodeOptions, ACopyableFileIsNeverTranscoded) {
  for (const auto& [name, rate, lame] : std::vector<std::tuple<std::string, int, std::string>>{
           {"copy-44k.mp3", 44100, "-b 192"}, {"copy-22k.mp3", 22050, "-b 64"}, {"copy-11k.mp3", 11025, "-b 32 -m m"}}) {
    SCOPED_TRACE(name);
    fs::copy_file(makeMp3(name, "2 sine 440", rate, 2, lame), dir_ / name);
    ASSERT_EQ(run({"-out", "plain.swf", name}).exitStatus, 0);
    const ProcessResult transcoding = run({"-transcode", "1", "-bitrate", "320", "-out", "option.swf", name});
    ASSERT_EQ(transcoding.exitStatus, 0);
    EXPECT_EQ(transcoding.out.find("Transcoded"), std::string::npos);
    EXPECT_EQ(readFile(dir_ / "plain.swf"), readFile(dir_ / "option.swf"));
  }
}

TEST_F(TranscodeOptions, BitRateIsTheNearestAllowedAndTheConsoleSaysSo) {
  flac("song.flac");
  struct Case {
    std::vector<std::string> args;
    std::string formatLine;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{
           {{"-bitrate", "192"}, "\tStereo  44100 hz  192 kbps\n", ""},
           {{"-bitrate", "130"}, "\tStereo  44100 hz  128 kbps\n",
            "\tBit rate 130 kbps is not offered at 44100 hz: 128 kbps instead\n"},
           {{"-bitrate", "999"}, "\tStereo  44100 hz  320 kbps\n",
            "\tBit rate 999 kbps is not offered at 44100 hz: 320 kbps instead\n"},
           {{"-bitrate", "0"}, "\tStereo  44100 hz  128 kbps\n", ""}}) {
    std::vector<std::string> args = c.args;
    for (const char* a : {"-transcode", "1", "song.flac"}) args.push_back(a);
    const ProcessResult r = run(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(c.formatLine + "\tTranscoded from FLAC 48000 hz stereo\n" + c.note + "\tFrame rate"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(TranscodeOptions, WithoutTheOptionTheRunEndsWithAHint) {
  flac("song.flac");
  fs::copy_file(dir_ / "song.flac", dir_ / "a.mp3");
  fs::copy_file(makeMp3("options-tone.mp3", "1 sine 440", 44100, 2, "-b 128"), dir_ / "b.mp3");
  const ProcessResult r = run({"a.mp3", "b.mp3"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out.substr(kBannerLength), "a.mp3:\nUnsupported format\n");
  EXPECT_EQ(r.err, unsupportedFormatHint() + filesNotReached(1));
  EXPECT_FALSE(fs::exists(dir_ / "a.swf"));
  EXPECT_FALSE(fs::exists(dir_ / "b.swf"));
}

TEST_F(TranscodeOptions, WithTheOptionAFileNoLibraryReadsIsPassedOver) {
  writeFile(dir_ / "notes.wav", "Just some text.\nNothing else.\n");
  fs::copy_file(makeMp3("options-tone.mp3", "1 sine 440", 44100, 2, "-b 128"), dir_ / "b.mp3");
  const ProcessResult r = run({"-transcode", "1", "notes.wav", "b.mp3"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("notes.wav: cannot be transcoded: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; notes.swf not written\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "notes.swf"));
  EXPECT_TRUE(fs::exists(dir_ / "b.swf")) << "the run goes on";
}

// Title, Artist and Album as FLAC's and Ogg's Vorbis comments and MP4's atoms hold them.
TEST_F(TranscodeOptions, TagsComeFromTheContainer) {
  const std::string tone = "sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 1 sine 440 | ffmpeg -v error -y -f wav -i - "
                           "-metadata title='Night Train' -metadata artist='The Tracks' -metadata album='Stations' ";
  for (const auto& [name, output] : std::vector<std::pair<std::string, std::string>>{
           {"tagged.flac", "-f flac"}, {"tagged.ogg", "-c:a libvorbis -f ogg"}, {"tagged.m4a", "-c:a aac -f ipod"},
           {"tagged-id3.mp3", "-c:a libmp3lame -ar 48000 -f mp3"}, {"tagged.wav", "-f wav"}}) {
    SCOPED_TRACE(name);
    fs::copy_file(makeFixture("options-" + name, tone + output + " $OUT"), dir_ / name);
    const ProcessResult r = run({"-transcode", "1", "-out", "tagged.swf", name});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(name + ":\n\tTitle:  Night Train\n\tArtist: The Tracks\n\tAlbum:  Stations\n\tStereo  44100"),
              std::string::npos)
        << r.out;
    const SwfMovie movie = readSwfFile((dir_ / "tagged.swf").string());
    ASSERT_TRUE(movie.ok());
    const ActionSummary metadata = decodeDoAction(*movie.tagsWithCode(12).front());
    EXPECT_EQ(metadata.variables, (std::vector<std::pair<std::string, std::string>>{
                                      {"Title", "Night Train"}, {"Artist", "The Tracks"}, {"Album", "Stations"}, {"Id3", "1"}}));
  }
}

// Container texts are Unicode: they reach the movie by the rules of ID3v2 text.
TEST_F(TranscodeOptions, ContainerTextsFollowTheMovieStringEncoding) {
  const std::string command = "sox -R -q -n -r 48000 -c 2 -b 16 -t wav - synth 1 sine 440 | ffmpeg -v error -y -f wav "
                              "-i - -metadata 'title=D\u00e9j\u00e0 vu \u2013 5 \u20ac' -metadata 'artist=\u65e5\u672c\u306e\u6b4c' "
                              "-f flac $OUT";
  fs::copy_file(makeFixture("options-unicode.flac", command), dir_ / "unicode.flac");
  struct Case {
    std::vector<std::string> options;
    std::string title, artist, consoleTitle;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "D\xE9j\xE0 vu \x96 5 \x80", "????", "D\u00e9j\u00e0 vu \u2013 5 \u20ac"},
           {{"-utf8", "1"}, "D\u00e9j\u00e0 vu \u2013 5 \u20ac", "\u65e5\u672c\u306e\u6b4c", "D\u00e9j\u00e0 vu \u2013 5 \u20ac"}}) {
    std::vector<std::string> args{"-transcode", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("unicode.flac");
    const ProcessResult r = run(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\tTitle:  " + c.consoleTitle + "\n"), std::string::npos) << r.out;
    const SwfMovie movie = readSwfFile((dir_ / "unicode.swf").string());
    ASSERT_TRUE(movie.ok());
    const ActionSummary metadata = decodeDoAction(*movie.tagsWithCode(12).front());
    ASSERT_GE(metadata.variables.size(), 2u);
    EXPECT_EQ(metadata.variables[0].second, c.title);
    EXPECT_EQ(metadata.variables[1].second, c.artist);
  }
}

// FFmpeg's libraries come with the transcoding module, loaded only for a file that needs it:
// a run that copies never pays for them, with the option or without.
TEST_F(TranscodeOptions, TheModuleIsLoadedOnlyForAFileThatNeedsIt) {
  fs::copy_file(makeMp3("options-tone.mp3", "1 sine 440", 44100, 2, "-b 128"), dir_ / "copied.mp3");
  flac("song.flac");
  const auto loads = [&](const std::vector<std::string>& args) {
    const ProcessResult r = run(args, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.err.find("zorbe-transcode.so") != std::string::npos;
  };
  EXPECT_FALSE(loads({"copied.mp3"}));
  EXPECT_FALSE(loads({"-transcode", "1", "copied.mp3"}));
  EXPECT_TRUE(loads({"-transcode", "1", "copied.mp3", "song.flac"}));
}

// A program copied without its module still copies, and says why it cannot transcode.
TEST_F(TranscodeOptions, AProgramWithoutItsModuleSaysSo) {
  fs::copy_file(programPath(), dir_ / "zorbe-mp3");
  fs::copy_file(makeMp3("options-tone.mp3", "1 sine 440", 44100, 2, "-b 128"), dir_ / "copied.mp3");
  flac("song.flac");
  ProcessOptions options;
  options.workingDirectory = dir_.path();
  const ProcessResult r = runProcess((dir_ / "zorbe-mp3").string(), {"-transcode", "1", "song.flac", "copied.mp3"},
                                     options);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "song.flac: cannot be transcoded: the transcoding module zorbe-transcode.so is not installed "
                   "beside the program; song.swf not written\n");
  EXPECT_FALSE(fs::exists(dir_ / "song.swf"));
  EXPECT_TRUE(fs::exists(dir_ / "copied.swf"));
}

// A 1 kHz tone lies in subband 1 at 44.1 kHz (689 to 1378 Hz).
TEST_F(TranscodeOptions, ATranscodedToneLeadsItsOwnBand) {
  flac("tone.flac", "3 sine 1000 sine 1000");
  ASSERT_EQ(run({"-transcode", "1", "-spectrum", "1", "tone.flac"}).exitStatus, 0);
  const SwfMovie movie = readSwfFile((dir_ / "tone.swf").string());
  ASSERT_TRUE(movie.ok());
  std::array<int, 32> levels{};
  int framesChecked = 0;
  std::int64_t frame = 0;
  for (const SwfTag& tag : movie.tags) {
    if (tag.code == 12)
      for (const auto& [name, value] : decodeDoAction(tag).variables)
        if (name.size() >= 2 && name[0] == 's') levels[static_cast<std::size_t>(std::stoi(name.substr(1)))] = std::stoi(value);
    if (tag.code != 1) continue;
    ++frame;
    if (frame < 10 || frame > 25) continue;  // the steady middle of the tone
    ++framesChecked;
    for (int band = 0; band < 32; ++band) {
      if (band == 1) continue;
      EXPECT_GT(levels[1], levels[static_cast<std::size_t>(band)]) << "frame " << frame << " band " << band;
    }
  }
  EXPECT_EQ(framesChecked, 16);
}

std::map<std::string, std::string> cgiGet(const std::string& query) {
  return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"GATEWAY_INTERFACE", "CGI/1.1"}};
}

TEST_F(TranscodeOptions, CgiTranscodesOnlyWhereTheSiteAllowsIt) {
  flac("song.flac");
  fs::copy_file(dir_ / "song.flac", dir_ / "song.mp3");
  auto allowed = [](std::map<std::string, std::string> env, const char* value) {
    env["ZORBE_CGI_TRANSCODE"] = value;
    return env;
  };
  const std::string unsupported = "Status: 415 Unsupported Media Type\r\n";
  EXPECT_EQ(run({}, cgiGet("mp3=song.mp3&transcode=1")).out.rfind(unsupported, 0), 0u);
  EXPECT_EQ(run({}, allowed(cgiGet("mp3=song.mp3&transcode=1"), "0")).out.rfind(unsupported, 0), 0u);
  EXPECT_EQ(run({}, allowed(cgiGet("mp3=song.mp3"), "1")).out.rfind(unsupported, 0), 0u);

  const std::string movieHeader = "Content-Type: application/x-shockwave-flash\r\n";
  for (const std::string& query : {std::string("mp3=song.mp3&transcode=1&bitrate=64"),
                                   std::string("mp3=song.flac&transcode=1&bitrate=64")}) {
    SCOPED_TRACE(query);
    const ProcessResult r = run({}, allowed(cgiGet(query), "1"));
    EXPECT_EQ(r.exitStatus, 0);
    ASSERT_EQ(r.out.rfind(movieHeader, 0), 0u) << r.out.substr(0, 300);
    const SwfMovie movie = parseSwf(r.out.substr(r.out.find("\r\n\r\n") + 4));
    ASSERT_TRUE(movie.ok()) << movie.error;
    const auto blocks = movie.tagsWithCode(19);
    ASSERT_GT(blocks.size(), 3u);
    const auto block = decodeStreamBlock(*blocks[2]);
    ASSERT_TRUE(block && block->mp3.size() >= 4);
    EXPECT_EQ(block->mp3[2] >> 4, 5) << "bitrate_index 5: 64 kbit/s";
  }
  writeFile(dir_ / "notes.mp3", "text");
  const ProcessResult refused = run({}, allowed(cgiGet("mp3=notes.mp3&transcode=1"), "1"));
  EXPECT_EQ(refused.out.rfind(unsupported, 0), 0u) << refused.out;
  EXPECT_NE(refused.out.find("cannot be transcoded"), std::string::npos);
}

}  // namespace
}  // namespace zorbe::test
