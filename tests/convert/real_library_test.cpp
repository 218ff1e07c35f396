// Files as a real music library holds them, made by the real tools: songs joined with
// their tags, holes a partial download leaves, a second song of another format, pictures
// in tags at the end, noise, free-format streams and movies. Each goes through the real
// program: the source stays as it was, the movie carries exactly the frames of the
// stream the file starts with, and ffmpeg decodes it without a complaint.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/movie_layout.h"
#include "support/mp3_frames.h"
#include "support/process.h"
#include "support/swf_reader.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

// Parts the cases are put together from, each a fixture of its own.
fs::path songA() { return makeMp3("lib-a.mp3", "4 pinknoise", 44100, 2, "-b 128"); }
fs::path songB() { return makeMp3("lib-b.mp3", "3 sine 660", 44100, 2, "-m s -b 160"); }
fs::path song22k() { return makeMp3("lib-22k.mp3", "3 sine 440", 22050, 2, "-b 64"); }
fs::path songMono() { return makeMp3("lib-mono.mp3", "3 sine 330", 44100, 1, "-m m -b 64"); }

// A picture of noise, which PNG cannot shrink: over a MiB, more than the read window holds.
fs::path picture() {
  return makeFixture("lib-cover.png",
                     "ffmpeg -v error -f lavfi -i 'nullsrc=s=1100x1100,geq=r=random(1)*255:g=random(2)*255:"
                     "b=random(3)*255' -frames:v 1 -f image2 -c:v png $OUT");
}

fs::path tagged(const std::string& mode, const fs::path& song, const std::string& name) {
  const fs::path cover = picture();
  if (cover.empty() || song.empty()) return {};
  return makeFixture(name, std::string(ZORBE_SOURCE_DIR) + "/tests/support/picture_tags.py " + mode + " '" +
                               song.string() + "' '" + cover.string() + "' $OUT");
}

struct LibraryCase {
  std::string name;
  // The file's bytes, in order: parts named as in partBytes().
  std::vector<std::string> parts;
  std::vector<std::string> streamed;  // the parts whose frames the movie must carry, in order
  int sampleRate;
  bool stereo;
  bool skippedLine;  // the console says that bytes were passed over (of another format, or no audio)
};

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

ProcessOptions inDir(const ScratchDir& dir) {
  ProcessOptions options;
  options.workingDirectory = dir.path();
  return options;
}

// The fixture a part names; made when first asked for, never while the tests are listed.
fs::path partFile(const std::string& part) {
  if (part == "a") return songA();
  if (part == "b") return songB();
  if (part == "22k") return song22k();
  if (part == "mono") return songMono();
  if (part == "b+front") return tagged("front", songB(), "lib-b-front.mp3");
  if (part == "a+ape") return tagged("ape", songA(), "lib-a-ape.mp3");
  if (part == "a+appended") return tagged("appended", songA(), "lib-a-appended.mp3");
  if (part == "a+footer") return tagged("footer", songA(), "lib-a-footer.mp3");
  if (part == "noise")
    return makeFixture("lib-noise.raw", "sox -R -q -n -t raw -r 44100 -c 2 -b 16 -e signed $OUT synth 10 whitenoise");
  return {};
}

std::string partBytes(const std::string& part) {
  if (part.rfind("zeros:", 0) == 0) return std::string(std::stoul(part.substr(6)), '\0');
  const fs::path file = partFile(part);
  EXPECT_FALSE(file.empty()) << part;
  return file.empty() ? std::string() : readFile(file);
}

const LibraryCase kLibraryCases[] = {
    {"JoinedWithABigPictureInTheSecondSongsId3v2", {"a", "b+front"}, {"a", "b"}, 44100, true, false},
    {"JoinedAcrossAHoleOfZeros", {"a", "zeros:8000000", "b"}, {"a", "b"}, 44100, true, true},
    {"A22050HzPartAfterThe44100HzSong", {"a", "22k"}, {"a"}, 44100, true, true},
    {"AStereoPartAfterAMonoSong", {"mono", "a"}, {"mono"}, 44100, false, true},
    {"Apev2WithAPictureAtTheEnd", {"a+ape"}, {"a"}, 44100, true, false},
    {"Id3v2WithAPictureAppended", {"a+appended"}, {"a"}, 44100, true, false},
    {"Id3v24WithAFooterAtTheEnd", {"a+footer"}, {"a"}, 44100, true, false},
};

class RealLibrary : public testing::TestWithParam<LibraryCase> {};

TEST_P(RealLibrary, TheMovieCarriesTheFirstStreamWhole) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const LibraryCase& c = GetParam();
  std::string file, expected;
  for (const std::string& part : c.parts) file += partBytes(part);
  for (const std::string& part : c.streamed) expected += mp3FramesWithoutTags(partBytes(part));
  ASSERT_FALSE(HasFailure()) << "a fixture could not be made";
  ScratchDir dir;
  writeFile(dir / "song.mp3", file);
  const ProcessResult r = runProcess(programPath(), {"song.mp3"}, inDir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(readFile(dir / "song.mp3") == file) << "the source changed";
  EXPECT_EQ(r.out.find("\tSkipped ") != std::string::npos, c.skippedLine) << r.out;

  MovieExpectation expectation;
  expectation.sampleRate = c.sampleRate;
  expectation.stereo = c.stereo;
  const MovieLayout layout = checkMovieLayout(readSwfFile((dir / "song.swf").string()), expectation);
  ASSERT_TRUE(layout.ok()) << layout.problem;
  const std::string sound(layout.mp3.begin(), layout.mp3.end());
  EXPECT_EQ(sound.size(), expected.size());
  EXPECT_TRUE(sound == expected) << "the movie's frames are not the first stream's";
  for (const Mp3Frame& frame : splitMp3Frames(sound)) {
    EXPECT_EQ(frame.header.sampleRate, c.sampleRate);
    EXPECT_EQ(frame.header.channels == 2, c.stereo);
  }
  const ProcessResult decoded =
      runProcess("ffmpeg", {"-v", "error", "-f", "swf", "-i", (dir / "song.swf").string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.exitStatus, 0);
  EXPECT_EQ(decoded.err, "") << "ffmpeg's complaints about the movie";
}

// The body of a CGI response for the song in `dir`, after checking that its length was
// announced; empty on failure.
std::string cgiMovie(const ScratchDir& dir, const std::string& query) {
  ProcessOptions options = inDir(dir);
  options.setEnv = {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
  const ProcessResult r = runProcess(programPath(), {}, options);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::size_t end = r.out.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  const std::string body = r.out.substr(end + 4);
  EXPECT_NE(r.out.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
      << r.out.substr(0, end);
  return body;
}

// The CGI measures the movie in a first pass and sends it from a second: the same bytes as
// the command line's, with and without spectrum.
TEST_P(RealLibrary, TheCgiSendsTheCommandLinesMovie) {
  ZORBE_REQUIRE_TOOL("lame");
  std::string file;
  for (const std::string& part : GetParam().parts) file += partBytes(part);
  ASSERT_FALSE(HasFailure()) << "a fixture could not be made";
  ScratchDir dir;
  writeFile(dir / "song.mp3", file);
  for (const bool spectrum : {false, true}) {
    std::vector<std::string> args{"song.mp3"};
    if (spectrum) args = {"-spectrum", "1", "song.mp3"};
    const ProcessResult r = runProcess(programPath(), args, inDir(dir));
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const std::string body = cgiMovie(dir, spectrum ? "mp3=song&spectrum=1" : "mp3=song");
    EXPECT_TRUE(body == readFile(dir / "song.swf")) << (spectrum ? "with spectrum" : "without spectrum");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealLibrary, testing::ValuesIn(kLibraryCases),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

// Noise after the audio holds chance syncs of every kind; none may reach the movie.
TEST(RealLibraryNoise, NoiseAfterTheAudioGivesNoFrame) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const std::string song = readFile(songA());
  ScratchDir dir;
  writeFile(dir / "song.mp3", song + partBytes("noise"));
  ASSERT_FALSE(HasFailure());
  const ProcessResult r = runProcess(programPath(), {"song.mp3"}, inDir(dir));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const MovieLayout layout = checkMovieLayout(readSwfFile((dir / "song.swf").string()), {});
  ASSERT_TRUE(layout.ok()) << layout.problem;
  EXPECT_TRUE(std::string(layout.mp3.begin(), layout.mp3.end()) == mp3FramesWithoutTags(song));
}

// Free-format frames carry no length, and their data holds chance syncs that would make
// a movie of false frames.
TEST(RealLibraryRefusals, FreeFormatIsUnsupported) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  const fs::path free = makeFixture("lib-free.mp3", "sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 60 sine 440 | "
                                                    "lame --quiet --freeformat -b 128 - $OUT");
  ASSERT_FALSE(free.empty());
  ScratchDir dir;
  fs::copy_file(free, dir / "free.mp3");
  const ProcessResult plain = runProcess(programPath(), {"free.mp3"}, inDir(dir));
  EXPECT_EQ(plain.exitStatus, 1);
  EXPECT_NE(plain.out.find("free.mp3:\nUnsupported format\n"), std::string::npos) << plain.out;
  EXPECT_FALSE(fs::exists(dir / "free.swf"));
  if (!kCanTranscode) return;
  // The decoding libraries may or may not read lame's free-format frames; either way no
  // false frame is taken, and a refusal says what the file is.
  const ProcessResult transcoded = runProcess(programPath(), {"-transcode", "1", "free.mp3"}, inDir(dir));
  if (transcoded.exitStatus == 0) {
    EXPECT_NE(transcoded.out.find("\tTranscoded from MP3"), std::string::npos) << transcoded.out;
  } else {
    EXPECT_EQ(transcoded.err.rfind("free.mp3: cannot be transcoded: free-format MP3: ", 0), 0u) << transcoded.err;
    EXPECT_FALSE(fs::exists(dir / "free.swf"));
  }
}

TEST(RealLibraryRefusals, AFlashMovieIsNotAudio) {
  ZORBE_REQUIRE_TOOL("lame");
  ScratchDir dir;
  fs::copy_file(songA(), dir / "song.mp3");
  ASSERT_EQ(runProcess(programPath(), {"-spectrum", "1", "-goto", "next", "song.mp3"}, inDir(dir)).exitStatus,
            0);
  const std::string movie = readFile(dir / "song.swf");
  fs::copy_file(dir / "song.swf", dir / "movie.mp3");
  struct Run {
    std::vector<std::string> args;
    std::string input;
  };
  for (const Run& run : {Run{{"-out", "again.swf", "movie.mp3"}, "movie.mp3"},
                         Run{{"-transcode", "1", "-out", "again.swf", "song.swf"}, "song.swf"}}) {
    if (run.args[0] == "-transcode" && !kCanTranscode) continue;
    SCOPED_TRACE(run.input);
    const ProcessResult r = runProcess(programPath(), run.args, inDir(dir));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, run.input + ": is a Flash movie, not audio; again.swf not written\n");
    EXPECT_FALSE(fs::exists(dir / "again.swf"));
    EXPECT_TRUE(readFile(dir / "song.swf") == movie);
  }
}

}  // namespace
}  // namespace zorbe::test
