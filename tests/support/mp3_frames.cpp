#include "support/mp3_frames.h"

#include <algorithm>

namespace zorbe::test {

namespace {

constexpr int kBitrates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};

int versionBits(std::uint32_t header) { return (header >> 19) & 3; }

}  // namespace

int supportedBodyLength(std::uint32_t header) {
  if (header < 0xFFE00000u || ((header >> 17) & 3) != 1 || versionBits(header) == 1) return -1;
  if (((header >> 10) & 3) != 0) return -1;
  const int lsf = versionBits(header) == 3 ? 0 : 1;
  const int bitrate = kBitrates[lsf][(header >> 12) & 15];
  if (bitrate == 0) return -1;
  const int rate = versionBits(header) == 3 ? 44100 : versionBits(header) == 2 ? 22050 : 11025;
  return bitrate * 144000 / (rate << lsf) + static_cast<int>((header >> 9) & 1) - 4;
}

int Mp3Frame::sideInfoLength() const {
  const int side = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
  return side + (crc ? 2 : 0);
}

int Mp3Frame::mainDataBegin() const {
  const int at = crc ? 2 : 0;
  if (static_cast<int>(body.size()) < at + 2) return 0;
  const int word = (body[at] << 8) | body[at + 1];
  return lsf ? word >> 8 : word >> 7;
}

std::vector<Mp3Frame> readMp3Frames(const std::string& bytes) {
  std::vector<Mp3Frame> frames;
  std::uint32_t reg = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    reg = (reg << 8) | static_cast<std::uint8_t>(bytes[pos++]);
    const int length = supportedBodyLength(reg);
    if (length < 0) continue;
    Mp3Frame frame;
    frame.header = reg;
    frame.lsf = versionBits(reg) != 3;
    frame.samples = frame.lsf ? 576 : 1152;
    frame.channels = ((reg >> 6) & 3) == 3 ? 1 : 2;
    frame.crc = ((reg >> 16) & 1) == 0;
    frame.sampleRate = versionBits(reg) == 3 ? 44100 : versionBits(reg) == 2 ? 22050 : 11025;
    frame.body.assign(static_cast<std::size_t>(length), 0);
    const std::size_t available = std::min<std::size_t>(static_cast<std::size_t>(length), bytes.size() - pos);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), available, frame.body.begin());
    frame.truncated = available < static_cast<std::size_t>(length);
    pos += available;
    frames.push_back(std::move(frame));
    reg = 0;
  }
  return frames;
}

}  // namespace zorbe::test
