// Damaged and impossible sources under -transcode 1: each gets a clear message and no
// movie, or a movie of what decoded with a line that says so. Runs under the sanitizers
// in their build too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/swf_reader.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

namespace fs = std::filesystem;

// Low byte first, as RIFF files store numbers: 16 in four bytes is 10 00 00 00. Bits above the
// given width are dropped.
void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 16-bit PCM WAV file whose header says what the arguments say, followed by `samples`
// bytes of a tone, whatever the header announces.
std::string wavFile(int channels, std::uint32_t rate, std::uint32_t announcedData, std::size_t samples) {
  std::string w = "RIFF";
  // The RIFF size counts the 36 header bytes after it and the data. The sum is made in 64 bits,
  // and four bytes of it are kept: an announced 0xFFFFFFF0 gives 0x100000014, stored as 0x14.
  putLe(w, 36 + static_cast<std::uint64_t>(announcedData), 4);
  w += "WAVEfmt ";
  putLe(w, 16, 4);
  putLe(w, 1, 2);
  // Impossible values go in unchanged. Zero channels also make the byte rate and the block size
  // below zero, which leaves the program to deal with them.
  putLe(w, static_cast<std::uint64_t>(channels), 2);
  putLe(w, rate, 4);
  putLe(w, static_cast<std::uint64_t>(rate) * 2 * static_cast<std::uint64_t>(channels), 4);
  putLe(w, 2 * static_cast<std::uint64_t>(channels), 2);
  putLe(w, 16, 2);
  w += "data";
  putLe(w, announcedData, 4);
  // A fixed pattern that repeats every 251 bytes, so each run tests the same file.
  for (std::size_t i = 0; i < samples; ++i) w += static_cast<char>((i * 37) % 251);
  return w;
}

// A 32-bit float WAV file of one second of stereo whose samples swing between +-1e5,
// with not-a-number and infinities among them: what a broken AAC stream can decode to.
std::string wildFloatWavFile() {
  constexpr std::uint32_t kRate = 44100, kFrames = 44100;
  std::string w = "RIFF";
  // A frame is two 4-byte floats, hence 8 bytes a frame here and in the data size.
  putLe(w, 36 + kFrames * 8, 4);
  w += "WAVEfmt ";
  putLe(w, 16, 4);
  putLe(w, 3, 2);  // IEEE float
  putLe(w, 2, 2);
  putLe(w, kRate, 4);
  putLe(w, kRate * 8, 4);
  putLe(w, 8, 2);
  putLe(w, 32, 2);
  w += "data";
  putLe(w, kFrames * 8, 4);
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
  for (std::uint32_t i = 0; i < 2 * kFrames; ++i) {
    // Every 997th sample is special, and as 997 leaves 1 when divided by 3, samples 0, 997 and
    // 1994 take not-a-number, plus and minus infinity in turn. The others are positive in the left
    // channel and negative in the right, and reach 1e5 * 6 / 7, about 85714, where full scale is
    // 1.
    const float sample = i % 997 == 0 ? special[i % 3] : (i % 2 == 0 ? 1e5f : -1e5f) * static_cast<float>(i % 7) / 7;
    std::uint32_t bits = 0;
    // Copying the bytes is the defined way to read a float's bit pattern; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &sample, sizeof bits);
    putLe(w, bits, 4);
  }
  return w;
}

// Keeps the front of the file. The share must lie between 0 and 1, and a fraction of a byte is
// dropped: half of 101 bytes is 50.
std::string cutTo(const std::string& bytes, double share) {
  return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
}

// Overwrites a tenth of the file after its first kilobyte with noise (fixed seed).
std::string scrambled(std::string bytes) {
  // The standard fixes this generator's sequence, so a seed gives the same damage with every
  // library.
  std::mt19937 random(15);
  // The noise starts a third of the way in, beyond the first kilobyte: in 300000 bytes it covers
  // offsets 101024 to 131023. Headers at the front and an index at the end stay whole. The last
  // condition keeps short input from being written past its end.
  for (std::size_t i = 1024 + bytes.size() / 3; i < 1024 + bytes.size() / 3 + bytes.size() / 10 && i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(random());
  return bytes;
}

// Both movie outcomes need exit status 0 and an empty error stream; the one with a note also needs
// a line in the normal output. A refusal needs status 1, one line of error text and no movie.
enum class Expect { Movie, MovieWithNote, Refused };

struct DamageCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  std::string fixture;  // a clean source to damage, or empty for a hand-made file
  // Gets an empty string when no fixture is named.
  std::function<std::string(const std::string& clean)> make;
  Expect expect;
  std::string message;  // part of the console or error text that must appear
};

// googletest finds this by its name and argument type and uses it to show the parameter in its
// reports.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// Builds a shell pipeline: sox makes six seconds with a different tone in each channel, and ffmpeg
// encodes them. The -R option keeps sox's dither the same from run to run, and `output` chooses
// the codec and container.
std::string source(const std::string& output) {
  return "sox -R -q -n -r 48000 -c 2 -b 16 -t wav - synth 6 sine 440 sine 660 | ffmpeg -v error -y -f wav -i - " +
         output + " $OUT";
}

// Half a file is enough for FLAC, WAV and Ogg, which can be read from the front. Half an M4A is
// refused, because ffmpeg by default writes that container's index after the sound, so the cut
// removes it.
std::vector<DamageCase> damageCases() {
  // Leaves the source as it is, for the control case: an undamaged file must pass the same steps.
  const auto same = [](const std::string& b) { return b; };
  return {
      {"FlacTruncated", "flac", [](const std::string& b) { return cutTo(b, 0.5); }, Expect::Movie, ""},
      {"FlacHeaderOnly", "flac", [](const std::string& b) { return b.substr(0, 60); }, Expect::Refused, ""},
      {"FlacScrambled", "flac", scrambled, Expect::MovieWithNote, "decoding error"},
      {"WavTruncated", "wav", [](const std::string& b) { return cutTo(b, 0.5); }, Expect::Movie, ""},
      {"WavCutInHeader", "wav", [](const std::string& b) { return b.substr(0, 30); }, Expect::Refused, ""},
      {"OggTruncated", "ogg", [](const std::string& b) { return cutTo(b, 0.5); }, Expect::Movie, ""},
      // Pages whose checksum fails are dropped by the demuxer, which tells nobody.
      {"OggScrambled", "ogg", scrambled, Expect::Movie, ""},
      {"M4aTruncated", "m4a", [](const std::string& b) { return cutTo(b, 0.5); }, Expect::Refused, ""},
      {"M4aScrambled", "m4a", scrambled, Expect::MovieWithNote, "decoding error"},
      {"WavAnnouncing4GiB", "", [](const std::string&) { return wavFile(2, 44100, 0xFFFFFFF0u, 176400); }, Expect::Movie,
       ""},
      {"WavWithoutSamples", "", [](const std::string&) { return wavFile(2, 44100, 0, 0); }, Expect::Refused,
       "no audio samples"},
      {"WavWithNoChannels", "", [](const std::string&) { return wavFile(0, 44100, 8000, 8000); }, Expect::Refused, ""},
      {"WavWith64Channels", "", [](const std::string&) { return wavFile(64, 44100, 128000, 128000); }, Expect::Refused,
       ""},
      {"WavAt1Hz", "", [](const std::string&) { return wavFile(1, 1, 2000, 2000); }, Expect::Refused, "1 hz"},
      {"WavAt10MHz", "", [](const std::string&) { return wavFile(1, 10000000, 200000, 200000); }, Expect::Refused,
       "10000000 hz"},
      {"WavFloatFarBeyondFullScale", "", [](const std::string&) { return wildFloatWavFile(); }, Expect::Movie, ""},
      {"TextNamedWav", "", [](const std::string&) { return std::string("Just some text.\nNothing else.\n"); },
       Expect::Refused, ""},
      {"Empty", "", [](const std::string&) { return std::string(); }, Expect::Refused, ""},
      {"CleanFlac", "flac", same, Expect::Movie, ""},
  };
}

class DamagedSource : public testing::TestWithParam<DamageCase> {};

// Runs the whole program once for each case, in a directory of its own, on the damaged file and a
// good one after it. The good one must be converted whatever happens to the first.
TEST_P(DamagedSource, GetsAClearMessageOrWhatDecoded) {
  if (!kCanTranscode) GTEST_SKIP() << "this build cannot transcode";
  ZORBE_REQUIRE_TOOL("sox");
  ZORBE_REQUIRE_TOOL("ffmpeg");
  const DamageCase& c = GetParam();
  std::string clean;
  if (!c.fixture.empty()) {
    const std::map<std::string, std::string> outputs = {
        {"flac", "-f flac"}, {"wav", "-f wav"}, {"ogg", "-c:a libvorbis -f ogg"}, {"m4a", "-c:a aac -f ipod"}};
    // at() throws for a format the map lacks, so a new fixture kind needs an entry there too.
    const fs::path f = makeFixture("damage-source." + c.fixture, source(outputs.at(c.fixture)));
    ASSERT_FALSE(f.empty());
    clean = readFile(f);
  }
  ScratchDir dir;
  // Every source gets this one name whatever its format, so the program must go by the contents,
  // and the checks below can look for a fixed name.
  writeFile(dir / "song.wav", c.make(clean));
  fs::copy_file(makeMp3("damage-next.mp3", "1 sine 440", 44100, 2, "-b 128"), dir / "next.mp3");
  ProcessOptions inDir;
  inDir.workingDirectory = dir.path();
  const ProcessResult r = runProcess(programPath(), {"-transcode", "1", "song.wav", "next.mp3"}, inDir);
  const std::string text = r.out + r.err;
  EXPECT_TRUE(fs::exists(dir / "next.swf")) << "the run goes on\n" << text;
  // 10 is the length of "song.wav:\n", so the excerpt starts on the line after it. If the second
  // name is missing, `to` is npos and the excerpt runs to the end. It is only printed, not
  // checked.
  const std::size_t from = r.out.find("song.wav:\n") + 10, to = r.out.find("next.mp3:");
  std::printf("%s: %s%s", c.name.c_str(), r.out.substr(from, to > from ? to - from : 0).c_str(), r.err.c_str());
  if (c.expect == Expect::Refused) {
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_FALSE(fs::exists(dir / "song.swf"));
    // Searching backwards from position 0 can match only there, so this tests how the text begins.
    EXPECT_EQ(r.err.rfind("song.wav: cannot be transcoded: ", 0), 0u) << r.err;
    // The first line break must also be the last character, which rules out a second line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line, no sanitizer report: " << r.err;
  } else {
    EXPECT_EQ(r.exitStatus, 0) << text;
    EXPECT_EQ(r.err, "");
    const SwfMovie movie = readSwfFile((dir / "song.swf").string());
    EXPECT_TRUE(movie.ok()) << movie.error;
    // Code 19 is a sound stream block, so this asks for a movie that holds sound and not just a
    // header.
    EXPECT_GT(movie.tagsWithCode(19).size(), 2u);
    if (c.expect == Expect::MovieWithNote) {
      // The note must stand directly above the frame rate line.
      EXPECT_NE(r.out.find("what decoded is kept\n\tFrame rate"), std::string::npos) << r.out;
    }
  }
  if (!c.message.empty()) {
    // Looks in both streams, as a note is in the normal output and a refusal in the error text.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedSource, testing::ValuesIn(damageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorbe::test
