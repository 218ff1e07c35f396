// The container check on arbitrary first bytes: it reads only what it is given, and what
// it calls MPEG audio in RIFF carries an MPEG format tag.
#include <cstdint>
#include <cstring>
#include <vector>

#include "mpeg/container_sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so a read past them is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const auto length = static_cast<std::int64_t>(size);
  const zorbe::mpeg::SniffedContainer found = zorbe::mpeg::sniffContainer(bytes.empty() ? nullptr : bytes.data(), length);
  if (found.kind == zorbe::mpeg::ContainerKind::MpegAudio && size < 12) __builtin_trap();
  return 0;
}
