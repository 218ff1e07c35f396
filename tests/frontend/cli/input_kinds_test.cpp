// What the command line says of inputs it does not convert: the -transcode 1 hint once a
// run and only for audio of another kind, a named pipe refused at once, and no song lines
// for an ID3v1 tag that names nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBannerLength = 5 * 45;

class InputKinds : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame and sox needed";
    const fs::path b = makeMp3("kinds-b.mp3", "1 sine 660", 22050, 1, "-m m -b 32");
    ASSERT_FALSE(b.empty());
    fs::copy_file(b, dir_ / "b.mp3");
  }

  ProcessResult run(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.workingDirectory = dir_.path();
    return runProcess(programPath(), args, options);
  }

  // `name`.mp3 in the scratch folder, holding the fixture `command` makes.
  std::string made(const std::string& name, const std::string& command) const {
    return input(name, makeFixture("kinds-" + name, command));
  }

  std::string input(const std::string& name, const fs::path& made) const {
    if (made.empty()) return {};
    fs::copy_file(made, dir_ / (name + ".mp3"), fs::copy_options::overwrite_existing);
    return name + ".mp3";
  }

  std::string bytesInput(const std::string& name, const std::string& bytes) const {
    writeFile(dir_ / (name + ".mp3"), bytes);
    return name + ".mp3";
  }

  ScratchDir dir_;
};

// Audio -transcode 1 may decode earns the hint; what holds no audio does not.
TEST_F(InputKinds, TheTranscodeHintComesOnceAndOnlyForAudio) {
  ZORBE_REQUIRE_TOOL("ffmpeg");
  ZORBE_REQUIRE_TOOL("twolame");
  const std::string tone = "sox -R -q -n -r 44100 -c 2 -b 16 ";
  const std::vector<std::string> audio = {
      made("flac", tone + "-t flac $OUT synth 1 sine 440"),
      made("wav", tone + "-t wav $OUT synth 1 sine 440"),
      made("ogg", "ffmpeg -v error -f lavfi -i sine=f=440:d=1 -c:a libvorbis -f ogg $OUT"),
      made("m4a", "ffmpeg -v error -f lavfi -i sine=f=440:d=1 -c:a aac -f ipod $OUT"),
      made("layer2", tone + "-e signed -t raw - synth 1 sine 440 | twolame --quiet -r -s 44100 -N 2 - $OUT"),
      input("mpeg48", makeMp3("kinds-48k.mp3", "1 sine 440", 48000, 2, "-b 128")),
  };
  const std::string id3v2Only = std::string("ID3\x03\0\0\0\0\0\x13", 10) + std::string("TIT2\0\0\0\x09\0\0\0Untitled", 19);
  const std::vector<std::string> notAudio = {
      bytesInput("empty", ""),
      bytesInput("text", "Just some text.\nNothing else.\n"),
      bytesInput("id3v2-only", id3v2Only),
      bytesInput("id3v1-only", "TAG" + std::string(125, '\0')),
      made("png", "ffmpeg -v error -f lavfi -i color=c=red:s=16x16 -frames:v 1 -f image2 -c:v png $OUT"),
      made("jpeg", "ffmpeg -v error -f lavfi -i color=c=red:s=16x16 -frames:v 1 -f image2 -c:v mjpeg $OUT"),
      made("gzip", "printf 'some text to pack\\n' | gzip -c > $OUT"),
  };
  for (const auto* kinds : {&audio, &notAudio})
    for (const std::string& name : *kinds) ASSERT_FALSE(name.empty());

  for (const auto* kinds : {&audio, &notAudio}) {
    for (const std::string& name : *kinds) {
      SCOPED_TRACE(name);
      const ProcessResult result = run({name});
      EXPECT_EQ(result.exitStatus, 1);
      const std::string out = result.out.substr(kBannerLength);
      EXPECT_EQ(out.rfind(name + ":\n", 0), 0u) << out;
      EXPECT_TRUE(out.ends_with("\nUnsupported format\n")) << out;
      EXPECT_EQ(result.err, kinds == &audio ? unsupportedFormatHint() : "");
    }
  }

  // In a batch, once: the first audio file after files of no audio.
  std::vector<std::string> batch = {"-keep-going", "1"};
  std::string notConverted;
  for (const std::string& name : notAudio) batch.push_back(name);
  for (const std::string& name : audio) batch.push_back(name);
  batch.push_back("b.mp3");
  for (std::size_t i = 2; i + 1 < batch.size(); ++i) notConverted += (i == 2 ? "" : ", ") + batch[i];
  const ProcessResult result = run(batch);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, unsupportedFormatHint() + "Converted 1 of " + std::to_string(batch.size() - 2) +
                            " files; not converted: " + notConverted + "\n");
}

TEST_F(InputKinds, ANamedPipeIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.mp3").c_str(), 0644), 0);
  // No writer ever comes: opening it for reading would wait for ever.
  const ProcessResult result =
      runProcess("timeout", {"20", programPath(), "pipe.mp3", "b.mp3"}, [this] {
        ProcessOptions options;
        options.workingDirectory = dir_.path();
        return options;
      }());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "pipe.mp3: is a named pipe (FIFO), not a regular file; pipe.swf not written\n");
  EXPECT_NE(result.out.find("\tWrote file: b.swf\n"), std::string::npos) << "the run goes on";
  EXPECT_FALSE(fs::exists(dir_ / "pipe.swf"));
  for (const auto& entry : fs::directory_iterator(dir_.path())) EXPECT_NE(entry.path().extension(), ".tmp");

  // A CGI request for it is answered at once too.
  ProcessOptions cgi;
  cgi.workingDirectory = dir_.path();
  cgi.setEnv = {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mp3=pipe.mp3"}};
  const ProcessResult answer = runProcess("timeout", {"20", programPath()}, cgi);
  EXPECT_EQ(answer.out.rfind("Status: 415 Unsupported Media Type\r\n", 0), 0u) << answer.out;
  EXPECT_NE(answer.out.find("Unsupported format for: pipe.mp3 (is a named pipe (FIFO), not a regular file)"),
            std::string::npos)
      << answer.out;
}

// An ID3v1 tag that names nothing shows no Title, Artist and Album lines; its movie keeps
// the (empty) texts, so a tag of NULs makes the movie of the song without a tag. One that
// names the song shows them.
TEST_F(InputKinds, AnEmptyId3v1TagShowsNoSongLines) {
  const std::string song = readFile(dir_ / "b.mp3");
  const std::string blankFields = std::string(90, ' ') + std::string(35, '\0');
  writeFile(dir_ / "plain.mp3", song);
  writeFile(dir_ / "zeros.mp3", song + "TAG" + std::string(125, '\0'));
  writeFile(dir_ / "blanks.mp3", song + "TAG" + blankFields);
  writeFile(dir_ / "named.mp3", song + "TAG" + "Title" + std::string(25 + 30, '\0') + "Album" + std::string(25 + 35, '\0'));
  ASSERT_EQ(run({"plain.mp3"}).exitStatus, 0);
  const std::string plainMovie = readFile(dir_ / "plain.swf");
  for (const std::string stem : {"zeros", "blanks"}) {
    SCOPED_TRACE(stem);
    const ProcessResult result = run({stem + ".mp3"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.substr(kBannerLength, stem.size() + 13), stem + ".mp3:\n\tMono  ") << result.out;
    EXPECT_EQ(result.out.find("\tTitle:"), std::string::npos);
  }
  EXPECT_TRUE(readFile(dir_ / "zeros.swf") == plainMovie);
  const ProcessResult named = run({"named.mp3"});
  EXPECT_NE(named.out.find("named.mp3:\n\tTitle:  Title\n\tArtist: \n\tAlbum:  Album\n"), std::string::npos)
      << named.out;
}

}  // namespace
}  // namespace zorbe::test
