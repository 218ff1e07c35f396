// A small MPEG audio frame splitter for tests, independent of the converter's own parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorbe::test {

struct Mp3FrameHeader {
  std::uint32_t word = 0;  // first byte in bits 31-24
  int version = 3;         // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer = 3;           // 1, 2 or 3
  int bitrateKbps = 0;     // 0 for free format
  int sampleRate = 0;
  int padding = 0;
  int channels = 2;
  bool crcPresent = false;
  int samplingField = 0;  // the 2-bit sampling_frequency field

  // Layer III at 44.1, 22.05 or 11.025 kHz: the frames the analysis handles.
  bool analysable() const { return layer == 3 && samplingField == 0; }
};

// Decodes a header word; none for a bad sync, reserved field or bitrate index 15.
std::optional<Mp3FrameHeader> parseMp3Header(std::uint32_t word);

struct Mp3Frame {
  Mp3FrameHeader header;
  std::size_t offset = 0;  // of the header in the file
  int length = 0;          // header included

  const std::uint8_t* body(const std::string& file) const {
    return reinterpret_cast<const std::uint8_t*>(file.data()) + offset + 4;
  }
  int bodyLength() const { return length - 4; }
};

// The complete frames of a file, in order. Leading or interleaved junk is skipped (a sync
// counts only when the next frame also starts with one, or the file ends there); a
// truncated last frame is left out. Free-format frames take their length from the
// distance between the first two headers.
std::vector<Mp3Frame> splitMp3Frames(const std::string& file);

}  // namespace zorbe::test
