/*
 * Copies the Layer III frames with a known bit rate out of a file and locates their side
 * information and main data. When a CRC is present its two bytes open the body, so both offsets
 * shift by 2.
 */
#include "support/stream_frames.h"

#include "support/mp3_frames.h"

namespace zorbe::test {

int StreamFrame::sideInfoLength() const {
  const int side = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
  return side + (crc ? 2 : 0);
}

int StreamFrame::mainDataBegin() const {
  const std::size_t at = crc ? 2 : 0;
  if (body.size() < at + 2) return 0;
  // main_data_begin is the top 9 bits for MPEG-1, 8 for the lower rates: bytes 0x12 0x80 give
  // 0x1280 >> 7 = 37.
  const int word = (body[at] << 8) | body[at + 1];
  return lsf ? word >> 8 : word >> 7;
}

std::vector<StreamFrame> scanStreamFrames(const std::string& bytes) {
  std::vector<StreamFrame> frames;
  for (const Mp3Frame& frame : splitMp3Frames(bytes)) {
    const Mp3FrameHeader& h = frame.header;
    if (!h.analysable() || h.bitrateKbps == 0) continue;
    StreamFrame s;
    s.header = h.word;
    s.body.assign(frame.body(bytes), frame.body(bytes) + frame.bodyLength());
    s.lsf = h.version != 3;
    s.samples = s.lsf ? 576 : 1152;
    s.channels = h.channels;
    s.crc = h.crcPresent;
    frames.push_back(std::move(s));
  }
  return frames;
}

}  // namespace zorbe::test
