// Resampled audio on its way from the decoding thread to the encoder: a fixed ring of
// blocks, so that decoding runs ahead of encoding by a few blocks and no further, and no
// block is allocated once the ring's blocks have grown to the frames' size.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zorbe {

struct PcmBlock {
  std::array<std::vector<float>, 2> planes;  // one per output channel
  int samples = 0;
};

class PcmQueue {
 public:
  explicit PcmQueue(std::size_t blocks) : ring_(blocks) {}

  // Producer: the next block to fill, after waiting while every block is full; null once
  // the consumer has left.
  PcmBlock* claim();
  // Producer: the claimed block is filled.
  void publish();
  // Producer: no block comes any more.
  void close();

  // Consumer: the oldest filled block, after waiting for one; null at the end.
  const PcmBlock* next();
  // Consumer: done with the block `next` gave.
  void release();
  // Consumer: no block is wanted any more; a waiting producer wakes to a null claim.
  void leave();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PcmBlock> ring_;
  std::size_t first_ = 0;   // the oldest filled block
  std::size_t filled_ = 0;  // filled blocks from first_ on
  bool closed_ = false;
  bool left_ = false;
};

}  // namespace zorbe
