// ByteBuffer: appends of every width and the growth of a movie-sized store.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "swf/byte_buffer.h"

namespace {

using zorbe::ByteBuffer;

// One byte at a time, as the tag writers put small fields.
void BM_PutByte(benchmark::State& state) {
  const std::int64_t total = state.range(0);
  for (auto _ : state) {
    ByteBuffer buffer;
    for (std::int64_t i = 0; i < total; ++i) buffer.putByte(static_cast<std::uint32_t>(i));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_PutByte)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// The sound stream as the driver lays it out: per SWF frame a block of four 418-byte
// MP3 frames (320 kbit/s at 10 fps), framed by a tag header and appended to the movie,
// until the movie has the given size. One block buffer is reused, as in the driver.
void BM_MovieOfBlocks(benchmark::State& state) {
  const std::int64_t movieSize = state.range(0);
  const std::vector<std::uint8_t> frame(1045, 0x5A);
  for (auto _ : state) {
    ByteBuffer movie;
    ByteBuffer block;
    while (movie.length() < movieSize) {
      block.clear();
      block.putU16(4608);
      block.putU16(128);
      for (int i = 0; i < 4; ++i) block.putBytes(frame.data(), static_cast<std::int64_t>(frame.size()));
      movie.putTagHeader(19, block.length());
      movie.append(block);
      movie.putTagHeader(1, 0);
    }
    benchmark::DoNotOptimize(movie.data());
    state.counters["store MiB"] = static_cast<double>(movie.capacity()) / (1 << 20);
  }
  state.SetBytesProcessed(state.iterations() * movieSize);
}
BENCHMARK(BM_MovieOfBlocks)->Arg(10 << 20)->Arg(144 << 20)->Unit(benchmark::kMillisecond);

// Growth alone: large appends into a fresh store, so the cost is mostly resizing.
void BM_GrowByLargeAppends(benchmark::State& state) {
  const std::int64_t movieSize = state.range(0);
  const std::vector<std::uint8_t> piece(256 << 10, 0xA5);
  for (auto _ : state) {
    ByteBuffer movie;
    while (movie.length() < movieSize) movie.putBytes(piece.data(), static_cast<std::int64_t>(piece.size()));
    benchmark::DoNotOptimize(movie.data());
  }
  state.SetBytesProcessed(state.iterations() * movieSize);
}
BENCHMARK(BM_GrowByLargeAppends)->Arg(144 << 20)->Unit(benchmark::kMillisecond);

// The short writes of the action tags: 16- and 32-bit values and short strings.
void BM_SmallFields(benchmark::State& state) {
  ByteBuffer body;
  for (auto _ : state) {
    body.clear();
    for (int band = 0; band < 18; ++band) {
      body.putByte(0x96);
      body.putU16(5);
      body.putByte(0);
      body.putString("s17");
      body.putU32(0x1D000000u + static_cast<std::uint32_t>(band));
    }
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations() * 18);
}
BENCHMARK(BM_SmallFields);

}  // namespace
