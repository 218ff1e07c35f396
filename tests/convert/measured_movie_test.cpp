// A movie measured by a first pass and written by a second, as the CGI sends it: the same
// bytes as one pass makes, and a file that changes between the passes is found out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "convert/conversion.h"
#include "convert/memory_conversion.h"
#include "support/fixtures.h"
#include "support/mp3_frames.h"
#include "support/process.h"

namespace zorbe {
namespace {

namespace fs = std::filesystem;

std::string movieOf(const ByteBuffer& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.length()));
}

ConversionSettings settingsFor(const fs::path& mp3, bool spectrum) {
  ConversionSettings settings;
  settings.mp3Path = mp3.string();
  settings.spectrum = spectrum;
  return settings;
}

TEST(MeasuredMovie, TwoPassesMakeWhatOnePassMakes) {
  ZORBE_REQUIRE_TOOL("lame");
  const fs::path song = test::makeMp3("measured.mp3", "4 pinknoise", 44100, 2, "-b 128 --tt Measured");
  ASSERT_FALSE(song.empty());
  test::ScratchDir dir;
  // A hole of zeros between two frames, longer than the read window: the scan passes over
  // it while the frames before it wait in their block, so they are copied aside first.
  const std::string bytes = test::readFile(song);
  const std::size_t cut = test::splitMp3Frames(bytes).at(21).offset;
  test::writeFile(dir / "holed.mp3", bytes.substr(0, cut) + std::string(3 << 20, '\0') + bytes.substr(cut));
  for (const bool spectrum : {false, true}) {
    RunState run;
    const test::MemoryConversion plain = test::convertInMemory(settingsFor(song, spectrum), run);
    ASSERT_EQ(plain.result.status, ConversionStatus::Ok);
    for (const fs::path& file : {song, dir / "holed.mp3"}) {
      RunState fresh;
      const test::MemoryConversion once = test::convertInMemory(settingsFor(file, spectrum), fresh);
      EXPECT_TRUE(once.movie == plain.movie) << file << ": the hole is junk and leaves no trace";

      MeasuredMovie measured(settingsFor(file, spectrum), nullptr);
      const ConversionResult& first = measured.measure();
      ASSERT_EQ(first.status, ConversionStatus::Ok);
      EXPECT_EQ(first.movieLength, static_cast<std::int64_t>(plain.movie.size()));
      MemorySink sink;
      EXPECT_EQ(measured.write(sink).status, ConversionStatus::Ok);
      EXPECT_TRUE(movieOf(sink.bytes()) == plain.movie) << file << (spectrum ? " with spectrum" : "");
    }
  }
}

// The song with another title in its ID3v1 tag (30 bytes after "TAG" at the end).
std::string retitled(std::string song, const std::string& title) {
  const std::size_t tag = song.size() - 128;
  EXPECT_EQ(song.compare(tag, 3, "TAG"), 0) << "no ID3v1 tag";
  song.replace(tag + 3, title.size(), title);
  return song;
}

// The second pass reads the file the first opened: one written over in place is found
// out; one removed, or replaced by renaming another over it, is still sent whole.
TEST(MeasuredMovie, AFileChangedBetweenThePassesIsFoundOut) {
  ZORBE_REQUIRE_TOOL("lame");
  const fs::path song = test::makeMp3("measured.mp3", "4 pinknoise", 44100, 2, "-b 128 --tt Measured");
  ASSERT_FALSE(song.empty());
  const std::string bytes = test::readFile(song);
  const auto renamedOver = [](const fs::path& f, const std::string& with) {
    test::writeFile(f.string() + ".new", with);
    fs::rename(f.string() + ".new", f);
  };
  struct Change {
    const char* what;
    std::function<void(const fs::path&)> apply;
    ConversionStatus status;
  };
  const Change changes[] = {
      {"cut short", [&](const fs::path& f) { test::writeFile(f, bytes.substr(0, bytes.size() / 2)); },
       ConversionStatus::SourceChanged},
      {"grown", [&](const fs::path& f) { test::writeFile(f, bytes + bytes); }, ConversionStatus::SourceChanged},
      {"no longer audio", [&](const fs::path& f) { test::writeFile(f, std::string(bytes.size(), 'x')); },
       ConversionStatus::SourceChanged},
      {"retitled", [&](const fs::path& f) { test::writeFile(f, retitled(bytes, "Measured once more")); },
       ConversionStatus::SourceChanged},
      {"removed", [](const fs::path& f) { fs::remove(f); }, ConversionStatus::Ok},
      {"another renamed over it", [&](const fs::path& f) { renamedOver(f, bytes.substr(0, bytes.size() / 2)); },
       ConversionStatus::Ok},
  };
  for (const Change& change : changes) {
    for (const bool spectrum : {false, true}) {
      test::ScratchDir dir;
      test::writeFile(dir / "song.mp3", bytes);
      const ConversionSettings settings = settingsFor(dir / "song.mp3", spectrum);
      RunState run;
      const test::MemoryConversion once = test::convertInMemory(settings, run);
      MeasuredMovie measured(settings, nullptr);
      ASSERT_EQ(measured.measure().status, ConversionStatus::Ok);
      change.apply(dir / "song.mp3");
      MemorySink sink;
      EXPECT_EQ(measured.write(sink).status, change.status) << change.what;
      if (change.status == ConversionStatus::Ok) {
        EXPECT_TRUE(movieOf(sink.bytes()) == once.movie) << change.what;
      }
    }
  }
}

}  // namespace
}  // namespace zorbe
