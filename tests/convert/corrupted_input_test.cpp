// Corrupted real files through the real converter with the spectrum analysis on: each
// converts or fails as documented, the movie stays well formed, and no corruption makes
// the conversion take pathologically longer than the clean file does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/transcoding.h"

namespace zorbe::test {
namespace {

using Bytes = std::string;

// ---- MP3 frames, found by a parser of the test's own -------------------------------

struct Frame {
  // Index into `Mp3File::bytes` of the header's first byte, valid for the bytes the file was read
  // from.
  std::size_t offset;
  std::size_t length;  // header included
};

// An MP3 and the index of its frames. The corruptions copy it and change `bytes` without scanning
// again, so `frames` in a corrupted copy still tells where the clean frames lay, not what a fresh
// parse would find.
struct Mp3File {
  Bytes bytes;
  std::vector<Frame> frames;
  bool lsf = false;  // MPEG-2 or MPEG-2.5: one granule, 8-bit main_data_begin
  // This and the two flags around it come from the first frame's header alone, and every frame is
  // then treated alike.
  int channels = 2;
  bool crc = false;
};

// The cast keeps bytes above 0x7F from turning negative where `char` is signed, which would break
// the comparisons and shifts below.
std::uint8_t at(const Bytes& b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// Length of a supported Layer III frame starting at `i`, or 0.
std::size_t frameLengthAt(const Bytes& b, std::size_t i) {
  // Kilobits per second by the header's bit rate index, MPEG-1 in the first row and MPEG-2 and 2.5
  // in the second. Indices 0 and 15 hold 0, which makes the function return 0.
  static const int kRates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  // The mask drops the version and protection bits and keeps three sync bits and the layer: 0xFB
  // gives 0xE2, Layer III, while 0xFD gives 0xE4, Layer II, and is turned away.
  if (i + 4 > b.size() || at(b, i) != 0xFF || (at(b, i + 1) & 0xE6) != 0xE2) return 0;
  int version = (at(b, i + 1) >> 3) & 3;
  // Version 1 is reserved. Only sampling index 0 passes, so the rates are 44100, 22050 and 11025
  // Hz and 48000 Hz is not a frame here.
  if (version == 1 || ((at(b, i + 2) >> 2) & 3) != 0) return 0;
  int bitrate = kRates[version == 3 ? 0 : 1][at(b, i + 2) >> 4];
  int sampleRate = version == 3 ? 44100 : version == 2 ? 22050 : 11025;
  int factor = version == 3 ? 144000 : 72000;
  // Integer division rounds down before the padding bit is added: 128 kbit/s at 44100 Hz gives
  // 144000 * 128 / 44100 = 417 bytes, or 418 with padding.
  return bitrate == 0 ? 0 : static_cast<std::size_t>(factor * bitrate / sampleRate + ((at(b, i + 2) >> 1) & 1));
}

// Builds the index in one pass: from a header it jumps by the computed length, elsewhere it moves
// on one byte. A header is taken at face value, without looking for another one behind it.
Mp3File readMp3(const std::filesystem::path& path) {
  Mp3File file;
  file.bytes = readFile(path);
  for (std::size_t i = 0; i + 4 <= file.bytes.size();) {
    std::size_t length = frameLengthAt(file.bytes, i);
    if (length == 0) { ++i; continue; }
    // A last frame that runs past the end of the file is kept, with its length cut to the bytes
    // present.
    file.frames.push_back({i, std::min(length, file.bytes.size() - i)});
    i += length;
  }
  if (!file.frames.empty()) {
    std::size_t h = file.frames[0].offset;
    file.lsf = ((at(file.bytes, h + 1) >> 3) & 3) != 3;
    // Channel mode 3 is mono; the other three modes carry two channels.
    file.channels = (at(file.bytes, h + 3) >> 6) == 3 ? 1 : 2;
    // A protection bit of 0 means that a two-byte CRC follows the header.
    file.crc = (at(file.bytes, h + 1) & 1) == 0;
  }
  return file;
}

// Joins the first `count` frames and leaves out whatever lies before, between or after them. A
// count beyond the last frame yields all of them. The frame offsets must lie inside `bytes`, since
// `substr` throws past the end.
Bytes framesOf(const Mp3File& file, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count && i < file.frames.size(); ++i)
    out += file.bytes.substr(file.frames[i].offset, file.frames[i].length);
  return out;
}

// Writes `width` bits of `value` at bit `bit` of the frame body (after header and CRC).
void putBodyBits(Mp3File& file, const Frame& frame, int bit, int width, std::uint32_t value) {
  // The CRC itself is left as it was, so in a protected stream it no longer belongs to the changed
  // side information.
  std::size_t base = frame.offset + 4 + (file.crc ? 2 : 0);
  // Most significant bit first, as the side information is packed: for `bit` 12 and `width` 9 the
  // top bit of `value` lands in body byte 1 at shift 3.
  for (int k = 0; k < width; ++k) {
    std::size_t byte = base + static_cast<std::size_t>((bit + k) / 8);
    int shift = 7 - (bit + k) % 8;
    bool one = (value >> (width - 1 - k)) & 1u;
    auto c = static_cast<std::uint8_t>(file.bytes[byte]);
    c = static_cast<std::uint8_t>(one ? (c | (1u << shift)) : (c & ~(1u << shift)));
    file.bytes[byte] = static_cast<char>(c);
  }
}

// Bit offset of a granule-channel's side information inside the body.
int granuleInfoBit(const Mp3File& file, int granule, int channel) {
  // One granule, so `granule` plays no part. Ahead of the 63-bit channel blocks stand
  // main_data_begin and one or two private bits: channel 1 of a stereo frame starts at 8 + 2 + 63
  // = 73.
  if (file.lsf) return 8 + (file.channels == 1 ? 1 : 2) + channel * 63;
  // main_data_begin, the private bits and four scfsi bits per channel come first, then 59-bit
  // blocks ordered by granule and then channel. In stereo the first block starts at 9 + 3 + 8 = 20
  // and granule 1, channel 0 at 20 + 2 * 59 = 138.
  return 9 + (file.channels == 1 ? 5 : 3) + 4 * file.channels + (granule * file.channels + channel) * 59;
}

// Sets a field of every granule-channel of every frame; `fieldBit` is its offset in the
// granule's side information.
void setGranuleField(Mp3File& file, int fieldBit, int width, std::uint32_t value) {
  // Writes go through without a bounds check, so every frame must be long enough to hold its side
  // information.
  for (const Frame& frame : file.frames)
    for (int g = 0; g < (file.lsf ? 1 : 2); ++g)
      for (int ch = 0; ch < file.channels; ++ch)
        putBodyBits(file, frame, granuleInfoBit(file, g, ch) + fieldBit, width, value);
}

// ---- the movie, read back ------------------------------------------------------------

std::uint32_t u32le(const Bytes& b, std::size_t i) {
  // The top byte is widened to unsigned before the shift, as a value of 0x80 or more shifted by 24
  // would not fit an `int`. The caller makes sure that four bytes are there.
  return at(b, i) | (at(b, i + 1) << 8) | (at(b, i + 2) << 16) | (std::uint32_t{at(b, i + 3)} << 24);
}

struct Movie {
  // Stays false on every early return of `readMovie`; the other fields then hold only what was
  // gathered up to that point.
  bool wellFormed = false;
  Bytes sound;  // the MP3 bytes of all SoundStreamBlocks, in order
  int showFrames = 0;
  int headerFrameCount = 0;
};

// Walks the tags; well formed when FileLength is the size and the walk ends on End.
Movie readMovie(const Bytes& swf) {
  Movie movie;
  // Only the uncompressed signature is accepted, so the tags can be read straight from the file.
  if (swf.size() < 21 || swf.compare(0, 3, "FWS") != 0 || u32le(swf, 4) != swf.size()) return movie;
  // The frame rectangle is a 5-bit width followed by four fields of that width, rounded up to
  // whole bytes: a width of 15 takes 65 bits, hence 9 bytes.
  std::size_t rectBytes = (5 + 4 * (at(swf, 8) >> 3) + 7) / 8;
  // The two bytes skipped after the rectangle are the frame rate.
  movie.headerFrameCount = at(swf, 8 + rectBytes + 2) | (at(swf, 8 + rectBytes + 3) << 8);
  std::size_t i = 8 + rectBytes + 4;
  while (i + 2 <= swf.size()) {
    unsigned codeAndLength = at(swf, i) | (at(swf, i + 1) << 8);
    i += 2;
    std::size_t length = codeAndLength & 63;
    // A length of 63 in the low six bits is an escape: the real length follows as 32 bits.
    if (length == 63) {
      if (i + 4 > swf.size()) return movie;
      length = u32le(swf, i);
      i += 4;
    }
    if (i + length > swf.size()) return movie;
    unsigned code = codeAndLength >> 6;
    // Tag 19 is SoundStreamBlock. Its first four bytes are the sample count and the seek offset,
    // not MP3 data, so they are left out to make `sound` comparable with joined frames.
    if (code == 19 && length >= 4) movie.sound += swf.substr(i + 4, length - 4);
    if (code == 1) ++movie.showFrames;
    i += length;
    if (code == 0) {
      // Bytes left over after the End tag make the movie malformed too.
      movie.wellFormed = i == swf.size();
      return movie;
    }
  }
  // The tags ran out without an End, so `wellFormed` is still false.
  return movie;
}

// ---- running the converter -----------------------------------------------------------

enum class Outcome { Converts, Unsupported, ConvertsOrUnsupported };

struct ConversionRun {
  ProcessResult process;
  Bytes swf;
  bool wrote = false;
  double seconds = 0;
};

// Runs the converter once on `mp3`. Each call reuses the same two file names in `dir`, so a result
// must be read before the next call, which is why the movie is returned by value.
ConversionRun convert(const ScratchDir& dir, const Bytes& mp3) {
  writeFile(dir / "in.mp3", mp3);
  // Without this a movie left by the previous run would make `wrote` true for a run that produced
  // none.
  std::filesystem::remove(dir / "out.swf");
  auto start = std::chrono::steady_clock::now();
  ConversionRun run;
  run.process = runProcess(programPath(), {"-spectrum", "1", "-out", (dir / "out.swf").string(),
                                           (dir / "in.mp3").string()});
  // Taken before the movie is read back, so the time covers the process alone, its start-up
  // included.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.wrote = std::filesystem::exists(dir / "out.swf");
  if (run.wrote) run.swf = readFile(dir / "out.swf");
  return run;
}

// The clean file's conversion time, the least of a few runs, against which the corrupted
// ones are held; a generous factor and a fixed allowance keep it free of timing noise.
double cleanSeconds(const ScratchDir& dir, const Mp3File& clean) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, convert(dir, clean.bytes).seconds);
  return best;
}

// With a clean time of 0.1 s, a corrupted file of the same size may take 20 * 0.1 + 3 = 5 s.
constexpr double kSlowdownFactor = 20;
constexpr double kAllowanceSeconds = 3;

// One corruption and what must come of it. `corrupt` gets the clean file as const and returns a
// changed copy, so one clean file serves all cases of a test.
struct Case {
  std::string name;
  std::function<Mp3File(const Mp3File& clean)> corrupt;
  Outcome outcome;
  // The MP3 bytes the movie must stream, from the clean and the corrupted file; empty
  // when the sound may differ (a corrupted header changes which frames there are).
  std::function<Bytes(const Mp3File& clean, const Mp3File& corrupted)> expectedSound;
};

// For damage done in place: the frames keep their positions, so the converter must stream the
// damaged bytes as they are.
Bytes allFramesOfCorrupted(const Mp3File&, const Mp3File& corrupted) {
  return framesOf(corrupted, corrupted.frames.size());
}
// For damage outside the frames, which must leave no trace in the sound.
Bytes allFramesOfClean(const Mp3File& clean, const Mp3File&) { return framesOf(clean, clean.frames.size()); }

void checkCase(const ScratchDir& dir, const Mp3File& clean, double cleanTime, const Case& c) {
  SCOPED_TRACE(c.name);
  Mp3File corrupted = c.corrupt(clean);
  ConversionRun run = convert(dir, corrupted.bytes);
  // The damage leaves no audio of another kind, which alone earns the hint at -transcode 1.
  EXPECT_EQ(run.process.err, "") << "nothing on standard error, no sanitizer report";
  bool converted = run.process.exitStatus == 0;
  if (c.outcome == Outcome::Converts) {
    EXPECT_EQ(run.process.exitStatus, 0) << run.process.out;
  } else if (c.outcome == Outcome::Unsupported) {
    EXPECT_EQ(run.process.exitStatus, 1) << run.process.out;
  }
  if (converted) {
    EXPECT_TRUE(run.wrote);
    EXPECT_NE(run.process.out.find("\tWrote file: "), std::string::npos) << run.process.out;
    Movie movie = readMovie(run.swf);
    EXPECT_TRUE(movie.wellFormed);
    EXPECT_EQ(movie.headerFrameCount, movie.showFrames);
    if (c.expectedSound) {
      EXPECT_TRUE(movie.sound == c.expectedSound(clean, corrupted)) << "streamed MP3 data differs";
    }
  } else {
    EXPECT_EQ(run.process.exitStatus, 1);
    EXPECT_NE(run.process.out.find("Unsupported format\n"), std::string::npos) << run.process.out;
    EXPECT_FALSE(run.wrote) << "a failed conversion leaves no movie";
  }
  double sizeRatio = std::max(1.0, static_cast<double>(corrupted.bytes.size()) / static_cast<double>(clean.bytes.size()));
  EXPECT_LT(run.seconds, kSlowdownFactor * cleanTime * sizeRatio + kAllowanceSeconds)
      << "clean file: " << cleanTime << " s";
  std::printf("[ outcome  ] %-40s exit %d, %.2f s (clean %.2f s)\n", c.name.c_str(), run.process.exitStatus,
              run.seconds, cleanTime);
}

// ---- the corruptions -----------------------------------------------------------------

Mp3File flipBitInEveryFrame(const Mp3File& clean, unsigned seed, bool bodyOnly) {
  Mp3File f = clean;
  // The generator's sequence is fixed by the standard, so a seed named in a failure brings back
  // the same damage.
  std::mt19937 random(seed);
  for (const Frame& frame : f.frames) {
    // Skipping the four header bytes keeps sync, bit rate and padding intact, and with them the
    // frame boundaries.
    std::size_t first = bodyOnly ? 4 : 0;
    std::size_t byte = frame.offset + first + random() % (frame.length - first);
    // XOR changes exactly one bit whatever its value was, so no frame comes through untouched.
    f.bytes[byte] = static_cast<char>(at(f.bytes, byte) ^ (1u << (random() % 8)));
  }
  return f;
}

// Puts `junk` after each frame, the last one included, and keeps what preceded the first. The
// result carries no frame index, so the expected sound has to be taken from the clean file, which
// must have at least one frame.
Mp3File withJunkBetweenFrames(const Mp3File& clean, const Bytes& junk) {
  Mp3File f;
  f.bytes = clean.bytes.substr(0, clean.frames[0].offset);
  for (const Frame& frame : clean.frames) f.bytes += clean.bytes.substr(frame.offset, frame.length) + junk;
  return f;
}

// `frames` still lists the frames beyond the cut, so `framesOf` must be given the clean file
// rather than this result.
Mp3File truncatedTo(const Mp3File& clean, std::size_t size) {
  Mp3File f = clean;
  f.bytes.resize(size);
  return f;
}

// Corruptions that need no file of their own. Those confined to the frame bodies must convert with
// every frame streamed; the ones that may hit a header may also be refused, and have no expected
// sound.
std::vector<Case> bodyCorruptions() {
  std::vector<Case> cases;
  for (unsigned seed : {1u, 2u, 3u, 4u})
    cases.push_back({"one bit flipped in every frame body, seed " + std::to_string(seed),
                     [seed](const Mp3File& m) { return flipBitInEveryFrame(m, seed, true); }, Outcome::Converts,
                     allFramesOfCorrupted});
  for (unsigned seed : {11u, 12u})
    cases.push_back({"one bit flipped anywhere in every frame, seed " + std::to_string(seed),
                     [seed](const Mp3File& m) { return flipBitInEveryFrame(m, seed, false); },
                     Outcome::ConvertsOrUnsupported, nullptr});
  // 4095 is the most that 12 bits hold. In a 417-byte frame of 3336 bits, one granule then claims
  // more than the whole frame.
  cases.push_back({"part2_3_length 4095 in every granule",
                   [](const Mp3File& m) { Mp3File f = m; setGranuleField(f, 0, 12, 4095); return f; },
                   Outcome::Converts, allFramesOfCorrupted});
  // big_values counts pairs of spectral lines: 511 stands for 1022 lines where a granule has 576.
  cases.push_back({"big_values 511 in every granule",
                   [](const Mp3File& m) { Mp3File f = m; setGranuleField(f, 12, 9, 511); return f; },
                   Outcome::Converts, allFramesOfCorrupted});
  cases.push_back({"part2_3_length 4095 and big_values 511, global_gain 255",
                   [](const Mp3File& m) {
                     Mp3File f = m;
                     setGranuleField(f, 0, 12, 4095);
                     setGranuleField(f, 12, 9, 511);
                     setGranuleField(f, 21, 8, 255);
                     return f;
                   },
                   Outcome::Converts, allFramesOfCorrupted});
  cases.push_back({"main_data_begin at its largest on the first frame",
                   [](const Mp3File& m) {
                     Mp3File f = m;
                     // The field opens the body, 9 bits wide in MPEG-1 and 8 otherwise. It points
                     // back into earlier frames' data, and the first frame has none before it.
                     putBodyBits(f, f.frames[0], 0, f.lsf ? 8 : 9, f.lsf ? 255 : 511);
                     return f;
                   },
                   Outcome::Converts, allFramesOfCorrupted});
  cases.push_back({"main_data_begin at its largest on every frame",
                   [](const Mp3File& m) {
                     Mp3File f = m;
                     for (const Frame& frame : f.frames) putBodyBits(f, frame, 0, f.lsf ? 8 : 9, f.lsf ? 255 : 511);
                     return f;
                   },
                   Outcome::Converts, allFramesOfCorrupted});
  return cases;
}

struct CleanFile {
  const char* name;
  const char* signal;
  int rate;
  int channels;
  const char* lameOptions;
};

// googletest finds this overload by argument type and shows the file name for a parameter instead
// of its raw bytes.
void PrintTo(const CleanFile& f, std::ostream* out) { *out << f.name; }

// Joint stereo at 44.1 kHz, a protected mono stream, MPEG-2 and MPEG-2.5.
constexpr CleanFile kCleanFiles[] = {
    {"corrupt-joint-44k.mp3", "1 pinknoise", 44100, 2, "-b 128 -m j"},
    {"corrupt-mono-crc-44k.mp3", "1 sine 1000", 44100, 1, "-b 64 -p"},
    {"corrupt-joint-22k.mp3", "1 pinknoise", 22050, 2, "-b 64 -m j"},
    {"corrupt-stereo-11k.mp3", "1 pinknoise", 11025, 2, "-b 32 -m s"},
};

// If no MP3 was made, the result has no frames, and the tests' assertion on the frame count stops
// them before anything indexes `frames[0]`.
Mp3File cleanFile(const CleanFile& params) {
  std::filesystem::path path = makeMp3(params.name, params.signal, params.rate, params.channels, params.lameOptions);
  if (path.empty()) return {};
  return readMp3(path);
}

class CorruptedInput : public ::testing::TestWithParam<CleanFile> {};

TEST_P(CorruptedInput, CorruptedBodiesConvertAndStreamEveryFrameUnchanged) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  Mp3File clean = cleanFile(GetParam());
  ASSERT_GT(clean.frames.size(), 10u);
  ScratchDir dir;
  double cleanTime = cleanSeconds(dir, clean);
  for (const Case& c : bodyCorruptions()) checkCase(dir, clean, cleanTime, c);
}

INSTANTIATE_TEST_SUITE_P(Streams, CorruptedInput, ::testing::ValuesIn(kCleanFiles),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // For "corrupt-joint-44k.mp3", 21 characters, this takes 9 from
                           // position 8: "joint-44k".
                           name = name.substr(8, name.size() - 12);  // between "corrupt-" and ".mp3"
                           // googletest allows only letters, digits and underscores in parameter
                           // names.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(CorruptedInput, JunkThatAlmostSyncsBetweenFramesIsSkipped) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  Mp3File clean = cleanFile(kCleanFiles[0]);
  ASSERT_GT(clean.frames.size(), 10u);
  ScratchDir dir;
  double cleanTime = cleanSeconds(dir, clean);
  struct Junk {
    const char* name;
    Bytes bytes;
  };
  // The lengths are spelled out because a literal with \x00 inside would otherwise end there. Each
  // entry begins like a header but fails one of the tests a supported frame must pass.
  const Junk junks[] = {
      {"sync alone", Bytes("\xFF\xFB", 2)},
      {"forbidden bit rate", Bytes("\xFF\xFB\xF0\x44", 4)},
      {"free format", Bytes("\xFF\xFB\x00\x44", 4)},
      {"48000 Hz", Bytes("\xFF\xFB\x94\x44", 4)},
      {"reserved sampling frequency", Bytes("\xFF\xFB\x9C\x44", 4)},
      {"Layer II", Bytes("\xFF\xFD\x90\x44", 4)},
      {"reserved layer", Bytes("\xFF\xF9\x90\x44", 4)},
      {"reserved version", Bytes("\xFF\xEB\x90\x44", 4)},
      {"run of 0xFF", Bytes(64, '\xFF')},
  };
  for (const Junk& junk : junks) {
    Bytes bytes = junk.bytes;
    checkCase(dir, clean, cleanTime,
              {std::string("junk between frames: ") + junk.name,
               [bytes](const Mp3File& m) { return withJunkBetweenFrames(m, bytes); }, Outcome::Converts,
               allFramesOfClean});
  }
}

TEST(CorruptedInput, TruncatedAtEveryFrameBoundaryAndInsideHeaders) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  Mp3File clean = cleanFile(kCleanFiles[0]);
  ASSERT_GT(clean.frames.size(), 10u);
  ScratchDir dir;
  double cleanTime = cleanSeconds(dir, clean);
  // Runs one step past the last frame, where the boundary is the file's end and the whole file is
  // converted.
  for (std::size_t k = 0; k <= clean.frames.size(); ++k) {
    std::size_t boundary = k < clean.frames.size() ? clean.frames[k].offset : clean.bytes.size();
    // The file ends before frame k or inside its header: the frames before it stream whole.
    for (std::size_t into : {0u, 1u, 2u, 3u}) {
      // Going past the end would make `resize` append zero bytes instead of cutting.
      if (k == clean.frames.size() && into > 0) break;
      // A cut in or before the first header leaves no whole frame, so there is nothing to convert.
      Outcome outcome = k == 0 ? Outcome::Unsupported : Outcome::Converts;
      checkCase(dir, clean, cleanTime,
                {"cut " + std::to_string(into) + " bytes into frame " + std::to_string(k),
                 [boundary, into](const Mp3File& m) { return truncatedTo(m, boundary + into); }, outcome,
                 [k](const Mp3File& m, const Mp3File&) { return framesOf(m, k); }});
    }
  }
}

// Longer than the window through which the driver reads, so frames and junk straddle refills.
TEST(CorruptedInput, LongFileCorruptedThroughout) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  Mp3File clean = cleanFile({"corrupt-long-44k.mp3", "100 pinknoise", 44100, 2, "-b 128 -m j"});
  // 3 << 19 is 1.5 MiB. Three quarters of that is about 1.18 million bytes, which puts the cut
  // below past the first MiB.
  ASSERT_GT(clean.bytes.size(), std::size_t{3} << 19);
  ScratchDir dir;
  double cleanTime = cleanSeconds(dir, clean);
  std::size_t cutFrame = clean.frames.size() * 3 / 4;
  // The junk's fifth byte is a lone 0xFF directly before the next frame's own 0xFF, so the true
  // sync starts one byte after a false one.
  const Case cases[] = {
      {"long file, one bit flipped in every frame body",
       [](const Mp3File& m) { return flipBitInEveryFrame(m, 21, true); }, Outcome::Converts, allFramesOfCorrupted},
      {"long file, junk after every frame",
       [](const Mp3File& m) { return withJunkBetweenFrames(m, Bytes("\xFF\xFB\xF0\x44\xFF", 5)); },
       Outcome::Converts, allFramesOfClean},
      {"long file, cut inside a header past the first MiB",
       [cutFrame](const Mp3File& m) { return truncatedTo(m, m.frames[cutFrame].offset + 2); }, Outcome::Converts,
       [cutFrame](const Mp3File& m, const Mp3File&) { return framesOf(m, cutFrame); }},
  };
  for (const Case& c : cases) checkCase(dir, clean, cleanTime, c);
}

TEST(CorruptedInput, SixtyFourMegabytesOfZerosBeforeTheFirstFrame) {
  ZORBE_REQUIRE_TOOL("lame");
  ZORBE_REQUIRE_TOOL("sox");
  Mp3File clean = cleanFile(kCleanFiles[0]);
  ASSERT_GT(clean.frames.size(), 10u);
  ScratchDir dir;
  double cleanTime = cleanSeconds(dir, clean);
  ConversionRun cleanRun = convert(dir, clean.bytes);
  // Without a successful reference run, two empty movies would compare equal at the end.
  ASSERT_EQ(cleanRun.process.exitStatus, 0);
  checkCase(dir, clean, cleanTime,
            {"64 MiB of zero bytes first",
             [](const Mp3File& m) {
               Mp3File f = m;
               // The insertion shifts every frame, so the copied offsets no longer apply and the
               // expected sound comes from the clean file.
               f.bytes.insert(0, Bytes(64u << 20, '\0'));
               return f;
             },
             Outcome::Converts, allFramesOfClean});
  // The zeros are passed over: the movie is the clean file's, byte for byte.
  EXPECT_TRUE(convert(dir, Bytes(64u << 20, '\0') + clean.bytes).swf == cleanRun.swf);
}

}  // namespace
}  // namespace zorbe::test
