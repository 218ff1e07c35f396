// Test-side MP3 frame walker: finds the frames the converter accepts (Layer III at 44,100,
// 22,050 or 11,025 Hz with a bit rate) the way its header scan does, one byte at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbe::test {

struct Mp3Frame {
  std::uint32_t header = 0;
  std::vector<std::uint8_t> body;  // bodyLength bytes; zero-filled where the file ended
  bool truncated = false;          // the file ended inside the body
  int samples = 0;                 // 1152 or 576
  int channels = 0;
  bool lsf = false;
  bool crc = false;
  int sampleRate = 0;

  int sideInfoLength() const;      // CRC word included
  int mainDataBegin() const;
  int mainDataBytes() const { return static_cast<int>(body.size()) - sideInfoLength(); }
};

// Body length of a supported header, or -1.
int supportedBodyLength(std::uint32_t header);

std::vector<Mp3Frame> readMp3Frames(const std::string& bytes);

}  // namespace zorbe::test
