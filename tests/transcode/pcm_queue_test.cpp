// The hand-off between the decoding thread and the encoder: every block arrives once and
// in order whichever side is faster, and either side's leaving wakes the other.
#include <gtest/gtest.h>

#if ZORBE_HAVE_TRANSCODE
#include <chrono>
#include <thread>
#include <vector>

#include "transcode/pcm_queue.h"

namespace zorbe {
namespace {

constexpr int kBlocks = 2000;

// Block n carries n as its sample count and its one sample; the consumer checks both.
void produce(PcmQueue& queue, int blocks, std::chrono::microseconds pause) {
  for (int n = 0; n < blocks; ++n) {
    PcmBlock* block = queue.claim();
    if (block == nullptr) return;
    EXPECT_EQ(block->samples, 0);
    EXPECT_TRUE(block->planes[0].empty());
    block->planes[0].push_back(static_cast<float>(n));
    block->samples = n;
    queue.publish();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  queue.close();
}

struct Pace {
  const char* name;
  std::chrono::microseconds producerPause;
  std::chrono::microseconds consumerPause;
};

void PrintTo(const Pace& pace, std::ostream* out) { *out << pace.name; }

class PcmQueueOrder : public testing::TestWithParam<Pace> {};

TEST_P(PcmQueueOrder, EveryBlockArrivesOnceInOrder) {
  for (std::size_t ring : {1, 2, 3, 4, 7}) {
    PcmQueue queue(ring);
    std::thread producer([&] { produce(queue, kBlocks, GetParam().producerPause); });
    int expected = 0;
    while (const PcmBlock* block = queue.next()) {
      ASSERT_EQ(block->samples, expected) << "ring of " << ring;
      ASSERT_EQ(block->planes[0].size(), 1u);
      ASSERT_EQ(block->planes[0][0], static_cast<float>(expected));
      ++expected;
      queue.release();
      if (GetParam().consumerPause.count() > 0 && expected % 100 == 0)
        std::this_thread::sleep_for(GetParam().consumerPause * 100);
    }
    producer.join();
    EXPECT_EQ(expected, kBlocks) << "ring of " << ring;
  }
}

using std::chrono::microseconds;
INSTANTIATE_TEST_SUITE_P(Paces, PcmQueueOrder,
                         testing::Values(Pace{"Even", microseconds(0), microseconds(0)},
                                         Pace{"SlowProducer", microseconds(20), microseconds(0)},
                                         Pace{"SlowConsumer", microseconds(0), microseconds(20)}),
                         [](const testing::TestParamInfo<Pace>& info) { return info.param.name; });

TEST(PcmQueue, LeavingWakesAProducerOnAFullRing) {
  PcmQueue queue(3);
  std::thread producer([&] { produce(queue, kBlocks, microseconds(0)); });
  ASSERT_NE(queue.next(), nullptr);
  queue.release();
  // The producer fills the ring again and waits; leaving must end its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.leave();
  producer.join();
}

TEST(PcmQueue, ClosingWakesAConsumerOnAnEmptyRing) {
  PcmQueue queue(4);
  std::thread consumer([&] { EXPECT_EQ(queue.next(), nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.close();
  consumer.join();
}

}  // namespace
}  // namespace zorbe
#endif
