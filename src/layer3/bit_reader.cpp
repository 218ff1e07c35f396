/*
 * Moves the bit cursor backwards and joins main data that begins in the previous frame to the
 * current one. Each frame needs storeFrame(), then its side information read through the reader,
 * then locateMainData().
 */
#include "layer3/bit_reader.h"

#include <algorithm>

namespace zorbe::layer3 {

// Floor division, so the offset stays 0..7 and the byte position moves back whole bytes.
void BitReader::rewindBits(int n) {
  int offset = bitOffset_ - n;
  // From bit offset 2, going back 5 gives -3: one byte back, at offset 5.
  int bytes = offset >= 0 ? offset / 8 : -((-offset + 7) / 8);
  bytePos_ += bytes;
  bitOffset_ = offset - 8 * bytes;
}

bool MainDataReservoir::storeFrame(const std::uint8_t* body, int bodyLength, int channels, bool lsf,
                                   bool crcPresent) {
  if (bodyLength < 0 || bodyLength > kFrameArea) return false;
  previousFrame_ = currentFrame_;
  currentFrame_ = nextBuffer_;
  nextBuffer_ = 1 - nextBuffer_;
  std::copy_n(body, bodyLength, areaOf(currentFrame_));
  storedLength_ = bodyLength;
  reader_.reset(buffers_[currentFrame_].data(), kFrontArea + bodyLength, kFrontArea);
  if (lsf)
    sideInfoLength_ = channels == 1 ? 9 : 17;
  else
    sideInfoLength_ = channels == 1 ? 17 : 32;
  if (crcPresent) {
    sideInfoLength_ += 2;
    reader_.getBits(16);  // the CRC word is skipped, not checked
  }
  return true;
}

void MainDataReservoir::locateMainData(int mainDataBegin) {
  mainDataBegin = std::clamp(mainDataBegin, 0, kFrontArea - 1);
  int start = kFrontArea + sideInfoLength_ - mainDataBegin;
  if (mainDataBegin > 0) {
    const std::uint8_t* reservoirEnd = areaOf(previousFrame_) + previousLength_;
    // The copy ends where the side information ends and overwrites it from the back, so the side
    // information must already have been read. With 32 bytes of it and mainDataBegin 100, bytes
    // 444 to 543 are filled.
    std::copy_n(reservoirEnd - mainDataBegin, mainDataBegin, buffers_[currentFrame_].data() + start);
  }
  reader_.reset(buffers_[currentFrame_].data(), kFrontArea + storedLength_, start);
  previousLength_ = storedLength_;
}

}  // namespace zorbe::layer3
