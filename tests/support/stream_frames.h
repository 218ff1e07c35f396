// The frames the analysis handles (Layer III at 44,100, 22,050 or 11,025 Hz with a bit rate),
// copied out of a file with what the frame driver derives from their headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbe::test {

struct StreamFrame {
  std::uint32_t header = 0;
  std::vector<std::uint8_t> body;  // the bytes after the 4-byte header
  int samples = 0;                 // 1152 or 576
  int channels = 0;
  bool lsf = false;
  bool crc = false;

  int sideInfoLength() const;  // CRC word included
  int mainDataBegin() const;
  int mainDataBytes() const { return static_cast<int>(body.size()) - sideInfoLength(); }
};

// The complete analysable frames of a file, in order (see splitMp3Frames).
std::vector<StreamFrame> scanStreamFrames(const std::string& bytes);

}  // namespace zorbe::test
