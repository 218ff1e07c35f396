// Where junk or a song of another format stands before or inside a song, the movie carries
// exactly the song's frames: no chance header in the junk fixes a false format that costs
// the song, none is copied, and the console says what was passed over. The seeds and songs
// are ones that lost the song or copied a chance frame when one following header was
// enough to confirm a header found after junk.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/movie_layout.h"
#include "support/mp3_frames.h"
#include "support/process.h"
#include "support/swf_reader.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

fs::path song44() { return makeMp3("sync-a44.mp3", "6 pinknoise", 44100, 2, "-b 128"); }
fs::path song22() { return makeMp3("sync-a22.mp3", "6 pinknoise", 22050, 2, "-b 64"); }

// Random bytes that every run makes alike (splitmix64).
std::string randomBytes(std::uint64_t seed, std::size_t length) {
  std::string bytes;
  bytes.reserve(length + 8);
  while (bytes.size() < length) {
    seed += 0x9E3779B97F4A7C15u;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((z >> (8 * i)) & 0xFF);
  }
  bytes.resize(length);
  return bytes;
}

// A song of a format the movie cannot carry, to be joined after the supported one.
fs::path otherSong(const std::string& other) {
  if (other == "48k") return makeMp3("sync-o48.mp3", "6 sine 440", 48000, 2, "-b 128");
  if (other == "32k") return makeMp3("sync-o32.mp3", "4 sine 440", 32000, 2, "-b 128");
  if (other == "layer2")
    return makeFixture("sync-o-layer2.mp2", "sox -R -q -n -r 44100 -c 2 -b 16 -e signed -t raw - synth 6 pinknoise | "
                                            "twolame --quiet -r -s 44100 -N 2 - $OUT");
  return {};
}

// Where the song's frames are cut in two: at the start of its middle frame.
std::size_t middle(const std::string& song) {
  const std::vector<Mp3Frame> frames = splitMp3Frames(song);
  return frames.empty() ? 0 : frames[frames.size() / 2].offset;
}

struct SyncCase {
  std::string name;
  bool song22k;       // the 22.05 kHz song, else the 44.1 kHz one
  std::string where;  // "first": the junk comes first; "middle": between two halves; "after": after the song
  std::string junk;   // "random:SEED:LENGTH", "zeros:LENGTH", or the name of an otherSong()
  std::string line;   // the console's Skipped line (without the tab), empty for none
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

std::string junkBytes(const std::string& junk) {
  if (junk.rfind("random:", 0) == 0) {
    const std::size_t colon = junk.find(':', 7);
    return randomBytes(std::stoull(junk.substr(7, colon - 7)), std::stoul(junk.substr(colon + 1)));
  }
  if (junk.rfind("zeros:", 0) == 0) return std::string(std::stoul(junk.substr(6)), '\0');
  const fs::path other = otherSong(junk);
  EXPECT_FALSE(other.empty()) << junk;
  return other.empty() ? std::string() : readFile(other);
}

constexpr const char* kForeign = " bytes that are not part of this stream (frames of another format)";
constexpr const char* kNotAudio = " bytes that are not MPEG audio";

const SyncCase kSyncCases[] = {
    // 1 MiB of random bytes first: each seed's chance header used to fix a false format that
    // cost the song, or (seed 140) to be copied before it.
    {"RandomFirstSeed23", true, "first", "random:23:1048576", ""},
    {"RandomFirstSeed88", true, "first", "random:88:1048576", ""},
    {"RandomFirstSeed92", true, "first", "random:92:1048576", ""},
    {"RandomFirstSeed125", true, "first", "random:125:1048576", ""},
    {"RandomFirstAt44100HzSeed135", false, "first", "random:135:1048576", ""},
    {"RandomFirstAt44100HzSeed140", false, "first", "random:140:1048576", ""},
    // Junk between two halves is told by what it held; a little of it is a damaged file's.
    {"RandomBetweenHalves", false, "middle", "random:1:2097152", std::string("Skipped 2097152") + kNotAudio},
    {"RandomBetweenHalvesAt22050Hz", true, "middle", "random:2:2097152", std::string("Skipped 2097152") + kNotAudio},
    {"ZerosBetweenHalves", false, "middle", "zeros:5242880", std::string("Skipped 5242880") + kNotAudio},
    {"ALittleJunkBetweenHalves", false, "middle", "random:3:1000", ""},
    // After the last frame only another stream is told: noise there is no gap in the song.
    {"RandomAfterTheSong", false, "after", "random:4:100000", ""},
    // A second song of another format: its chance headers used to be copied.
    {"ThenA48000HzSong", false, "after", "48k", "Skipped {other}" + std::string(kForeign)},
    {"ThenA32000HzSong", false, "after", "32k", "Skipped {other}" + std::string(kForeign)},
    {"ThenALayerIISong", false, "after", "layer2", "Skipped {other}" + std::string(kForeign)},
    {"A48000HzSongBetweenHalves", false, "middle", "48k", "Skipped {other}" + std::string(kForeign)},
};

class FrameSync : public testing::TestWithParam<SyncCase> {};

TEST_P(FrameSync, TheMovieCarriesTheSongsFramesAndTheConsoleSaysWhatWasSkipped) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("twolame");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const SyncCase& c = GetParam();
  const fs::path songPath = c.song22k ? song22() : song44();
  ASSERT_FALSE(songPath.empty());
  const std::string song = readFile(songPath);
  const std::string junk = junkBytes(c.junk);
  ASSERT_FALSE(HasFailure()) << "a fixture could not be made";
  std::string file;
  if (c.where == "first") file = junk + song;
  if (c.where == "middle") file = song.substr(0, middle(song)) + junk + song.substr(middle(song));
  if (c.where == "after") file = song + junk;
  ASSERT_FALSE(file.empty()) << c.where;

  ScratchDir dir;
  writeFile(dir / "song.mp3", file);
  ProcessOptions options;
  options.workingDirectory = dir.path();
  const ProcessResult r = runProcess(programPath(), {"song.mp3"}, options);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::string line = c.line;
  if (const std::size_t at = line.find("{other}"); at != std::string::npos)
    line.replace(at, 7, std::to_string(junk.size()));
  const std::size_t skipped = r.out.find("\tSkipped ");
  if (line.empty()) {
    EXPECT_EQ(skipped, std::string::npos) << r.out;
  } else {
    EXPECT_NE(r.out.find("\t" + line + "\n\tFrame rate = 10,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\tSkipped ", skipped + 1), std::string::npos) << "one Skipped line\n" << r.out;
  }

  MovieExpectation expectation;
  expectation.sampleRate = c.song22k ? 22050 : 44100;
  const MovieLayout layout = checkMovieLayout(readSwfFile((dir / "song.swf").string()), expectation);
  ASSERT_TRUE(layout.ok()) << layout.problem;
  const std::string sound(layout.mp3.begin(), layout.mp3.end());
  const std::string expected = mp3FramesWithoutTags(song);
  EXPECT_EQ(splitMp3Frames(sound).size(), splitMp3Frames(expected).size());
  EXPECT_TRUE(sound == expected) << "the movie's frames are not the song's";
  const ProcessResult decoded =
      runProcess("ffmpeg", {"-v", "error", "-f", "swf", "-i", (dir / "song.swf").string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.exitStatus, 0);
  EXPECT_EQ(decoded.err, "") << "ffmpeg's complaints about the movie";
}

INSTANTIATE_TEST_SUITE_P(Files, FrameSync, testing::ValuesIn(kSyncCases),
                         [](const testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

// A stream shorter than the chain that confirms a frame after junk: the end of the file
// within the chain confirms it, before the first frame and between frames alike.
TEST(FrameSyncShortStreams, AFewFramesAfterJunkAreTakenWhenTheFileEndsAfterThem) {
  ZORBE_REQUIRE_TOOL("lame");
  const fs::path songPath = song44();
  ASSERT_FALSE(songPath.empty());
  const std::string song = readFile(songPath);
  const std::vector<Mp3Frame> frames = splitMp3Frames(song);
  ASSERT_GT(frames.size(), 40u);
  const auto framesFrom = [&](std::size_t first, std::size_t count) {
    return song.substr(frames[first].offset, frames[first + count - 1].offset + frames[first + count - 1].length -
                                                 frames[first].offset);
  };
  const std::string junk = randomBytes(9, 1 << 20);
  struct Case {
    const char* name;
    std::string file, frames;
  };
  const Case cases[] = {
      {"four frames after junk", junk + framesFrom(10, 4), framesFrom(10, 4)},
      {"one frame after junk", junk + framesFrom(10, 1), framesFrom(10, 1)},
      {"junk, then the last three frames", framesFrom(0, 20) + junk + framesFrom(20, 3), framesFrom(0, 23)},
  };
  ScratchDir dir;
  ProcessOptions options;
  options.workingDirectory = dir.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "song.mp3", c.file);
    const ProcessResult r = runProcess(programPath(), {"song.mp3"}, options);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const MovieLayout layout = checkMovieLayout(readSwfFile((dir / "song.swf").string()), {});
    ASSERT_TRUE(layout.ok()) << layout.problem;
    EXPECT_TRUE(std::string(layout.mp3.begin(), layout.mp3.end()) == c.frames);
  }
}

// Frames of another format and a long stretch of junk in one file: each is told on its own
// line, and an ID3v2 tag between them, skipped by its size, counts as neither.
TEST(FrameSyncLines, ForeignFramesAndJunkAreCountedApartAndTagsNotAtAll) {
  ZORBE_REQUIRE_TOOL("lame");
  const fs::path songPath = song44(), otherPath = otherSong("48k");
  ASSERT_FALSE(songPath.empty());
  ASSERT_FALSE(otherPath.empty());
  const std::string song = readFile(songPath), other = readFile(otherPath);
  std::string tag = "ID3\x04";
  tag += std::string("\0\0\0\0\x10\0", 6);  // version 4.0, no flags, 2048 bytes of frames
  tag += std::string(2048, '\0');
  const std::vector<Mp3Frame> frames = splitMp3Frames(song);
  ASSERT_GT(frames.size(), 40u);
  const std::size_t half = frames[frames.size() / 2].offset, late = frames[frames.size() * 3 / 4].offset;
  const std::string zeros(300000, '\0');
  ScratchDir dir;
  writeFile(dir / "song.mp3", song.substr(0, half) + other + tag + song.substr(half, late - half) + zeros +
                                  song.substr(late));
  ProcessOptions options;
  options.workingDirectory = dir.path();
  const ProcessResult r = runProcess(programPath(), {"song.mp3"}, options);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\tSkipped " + std::to_string(other.size()) + kForeign + "\n\tSkipped 300000" + kNotAudio +
                       "\n\tFrame rate = 10,"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace zorbe::test
