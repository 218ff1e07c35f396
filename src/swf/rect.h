// RECT, the one writer of the SWF rectangle: a movie's stage, a shape's and a text field's
// bounds. Written as FFmpeg's SWF muxer writes it: one field width for the four coordinates.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "swf/byte_buffer.h"

namespace zorbe {

// Coordinates in twips (20 to the pixel), y downwards.
struct TwipsRect {
  std::int32_t xMin = 0;
  std::int32_t xMax = 0;
  std::int32_t yMin = 0;
  std::int32_t yMax = 0;
};

// Bits a signed bit field needs for every one of `values`, at least 1.
int signedBitWidth(std::initializer_list<std::int32_t> values);

// Nbits (5 bits), then xMin, xMax, yMin, yMax in Nbits each, padded to a whole byte; the
// empty rectangle is the two bytes 0x08 0x00.
void putRect(ByteBuffer& body, const TwipsRect& rect);

}  // namespace zorbe
