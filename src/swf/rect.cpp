#include "swf/rect.h"

#include <algorithm>

namespace zorbe {
namespace {

int signedBitWidth(std::int32_t value) {
  int bits = 1;
  while (value < -(std::int64_t{1} << (bits - 1)) || value >= (std::int64_t{1} << (bits - 1))) ++bits;
  return bits;
}

}  // namespace

int signedBitWidth(std::initializer_list<std::int32_t> values) {
  int bits = 1;
  for (std::int32_t value : values) bits = std::max(bits, signedBitWidth(value));
  return bits;
}

void putRect(ByteBuffer& body, const TwipsRect& rect) {
  const int bits = signedBitWidth({rect.xMin, rect.xMax, rect.yMin, rect.yMax});
  body.putBits(5, static_cast<std::uint32_t>(bits));
  body.putSignedBits(bits, rect.xMin);
  body.putSignedBits(bits, rect.xMax);
  body.putSignedBits(bits, rect.yMin);
  body.putSignedBits(bits, rect.yMax);
  body.flushBits();
}

}  // namespace zorbe
