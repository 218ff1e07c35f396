// Resampled audio on its way from the decoding thread to the encoder: a fixed ring of
// blocks, so that decoding runs ahead of encoding by a few blocks and no further, and no
// block is allocated once the ring's blocks have grown to their size.
//
// The two threads meet seldom: a block holds a second or more of audio, and a side is
// woken only when it waits, the producer only once half the ring is free again. So a
// ten-minute song costs a few hundred wake-ups, not one per decoded frame.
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
  explicit PcmQueue(std::size_t blocks) : ring_(blocks), refillAt_(blocks - (blocks + 1) / 2) {}

  // Producer: the next block to fill, empty, after waiting while every block is full;
  // null once the consumer has left.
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
  std::condition_variable producerWakes_;
  std::condition_variable consumerWakes_;
  std::vector<PcmBlock> ring_;
  const std::size_t refillAt_;  // a waiting producer is woken once no more blocks are filled
  std::size_t first_ = 0;       // the oldest filled block
  std::size_t filled_ = 0;      // filled blocks from first_ on
  bool producerWaits_ = false;
  bool consumerWaits_ = false;
  bool closed_ = false;
  bool left_ = false;
};

}  // namespace zorbe
