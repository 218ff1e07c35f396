#include "transcode/pcm_queue.h"

namespace zorbe {

PcmBlock* PcmQueue::claim() {
  std::unique_lock lock(mutex_);
  while (!left_ && filled_ == ring_.size()) {
    producerWaits_ = true;
    producerWakes_.wait(lock);
  }
  producerWaits_ = false;
  if (left_) return nullptr;
  PcmBlock& block = ring_[(first_ + filled_) % ring_.size()];
  block.samples = 0;
  for (std::vector<float>& plane : block.planes) plane.clear();
  return &block;
}

void PcmQueue::publish() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++filled_;
    wake = consumerWaits_;
  }
  if (wake) consumerWakes_.notify_one();
}

void PcmQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  consumerWakes_.notify_one();
}

const PcmBlock* PcmQueue::next() {
  std::unique_lock lock(mutex_);
  while (filled_ == 0 && !closed_) {
    consumerWaits_ = true;
    consumerWakes_.wait(lock);
  }
  consumerWaits_ = false;
  return filled_ > 0 ? &ring_[first_] : nullptr;
}

void PcmQueue::release() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    first_ = (first_ + 1) % ring_.size();
    --filled_;
    wake = producerWaits_ && filled_ <= refillAt_;
  }
  if (wake) producerWakes_.notify_one();
}

void PcmQueue::leave() {
  {
    std::lock_guard lock(mutex_);
    left_ = true;
  }
  producerWakes_.notify_one();
}

}  // namespace zorbe
