/*
 * Passes blocks between two threads by moving counts under one mutex. The samples themselves are
 * filled and read outside the lock, which works because a claimed block joins the filled range
 * only at `publish` and a block being read leaves it only at `release`.
 */
#include "transcode/pcm_queue.h"

namespace zorbe {

PcmBlock* PcmQueue::claim() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return left_ || filled_ < ring_.size(); });
  // Wraps round the ring: with 4 blocks, first_ 3 and filled_ 2, block 1 is next.
  return left_ ? nullptr : &ring_[(first_ + filled_) % ring_.size()];
}

void PcmQueue::publish() {
  {
    std::lock_guard lock(mutex_);
    ++filled_;
  }
  changed_.notify_all();
}

void PcmQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

const PcmBlock* PcmQueue::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return filled_ > 0 || closed_; });
  // Blocks filled before `close` still come out; null follows the last one.
  return filled_ > 0 ? &ring_[first_] : nullptr;
}

void PcmQueue::release() {
  {
    std::lock_guard lock(mutex_);
    first_ = (first_ + 1) % ring_.size();
    --filled_;
  }
  changed_.notify_all();
}

void PcmQueue::leave() {
  {
    std::lock_guard lock(mutex_);
    left_ = true;
  }
  changed_.notify_all();
}

}  // namespace zorbe
