// Checks that a movie has the converter's layout: tag order, lengths, header fields, and
// sound blocks whose declared sample counts match the MP3 frames they carry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/swf_reader.h"

namespace zorbe::test {

struct MovieExpectation {
  int fps = 10;
  int sampleRate = 44100;
  bool stereo = true;
  int stopMode = 0;
  std::optional<std::string> gotoLabel;
  // Metadata variables the movie must set (Title, Artist, Album; Id3 is always "1").
  std::string title, artist, album;
};

struct MovieLayout {
  std::string problem;  // empty when the movie is as expected
  std::vector<std::uint8_t> mp3;  // the MP3 data of all blocks, in order
  std::vector<int> framesPerBlock;
  std::int64_t swfFrames = 0;
  int spectrumActions = 0;
  bool ok() const { return problem.empty(); }
};

MovieLayout checkMovieLayout(const SwfMovie& movie, const MovieExpectation& expected);

// The frames of an MP3 file with a leading ID3v2 tag and a trailing ID3v1 tag removed.
std::string mp3FramesWithoutTags(const std::string& file);

}  // namespace zorbe::test
