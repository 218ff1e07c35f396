// StreamWindow against the plain file: any sequence of forward reaches and pins must hand
// out exactly the file's bytes, never more than the file holds, whatever the capacity.
// Input: capacity (2 bytes), file length (2 bytes), then operations of 5 bytes each
// (kind, step, wanted); the file's bytes are the input itself, repeated.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/stream_window.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::int64_t capacity = 64 + ((data[0] << 8 | data[1]) % 4096);
  const std::size_t fileLength = static_cast<std::size_t>((data[2] << 8 | data[3]) * 4);
  std::vector<std::uint8_t> file(fileLength);
  // In blocks: a byte at a time, filling files of up to 256 KiB took most of the target's time.
  for (std::size_t i = 0; i < fileLength; i += size) std::memcpy(file.data() + i, data, std::min(size, fileLength - i));
  std::FILE* stream = fmemopen(file.empty() ? nullptr : file.data(), std::max<std::size_t>(fileLength, 1), "rb");
  if (!stream) return 0;
  if (file.empty()) std::fgetc(stream);  // an empty stream: consume the one placeholder byte

  zorbe::FileByteSource source(stream);
  zorbe::StreamWindow window(source, capacity);
  std::int64_t position = 0, pinned = -1;
  for (std::size_t at = 4; at + 5 <= size && window.ready(); at += 5) {
    const std::uint8_t kind = data[at];
    position += (data[at + 1] << 8 | data[at + 2]) % 2048;
    // Asks stay within what the window can hold from the pin, as the driver's do.
    const std::int64_t keep = pinned >= 0 ? position - pinned : 0;
    std::int64_t wanted = 1 + (data[at + 3] << 8 | data[at + 4]) % capacity;
    wanted = std::min(wanted, capacity - keep);
    if ((kind & 3) == 1) { window.pin(position); pinned = position; continue; }
    if ((kind & 3) == 2) { window.unpin(); pinned = -1; continue; }
    if (wanted <= 0) continue;
    const std::uint8_t* bytes = nullptr;
    const std::int64_t got = window.reach(position, wanted, bytes);
    const std::int64_t inFile = std::max<std::int64_t>(0, static_cast<std::int64_t>(fileLength) - position);
    if (got > inFile) fail("the window offers bytes past the end of the file");
    if (got < std::min(wanted, inFile)) fail("the window holds fewer bytes than asked for and the file has");
    if (got > 0 && std::memcmp(bytes, file.data() + position, static_cast<std::size_t>(got)) != 0)
      fail("the window's bytes differ from the file's");
  }
  std::fclose(stream);
  return 0;
}
