#include "swf/display_tags.h"

#include <algorithm>
#include <stdexcept>

#include "swf/movie_tags.h"

namespace zorbe {
namespace {

// A tag body under construction: bytes little-endian, bit fields most significant bit first.
class TagBody {
 public:
  void u8(std::uint32_t value) {
    align();
    bytes_.push_back(static_cast<std::uint8_t>(value));
  }
  void u16(std::uint32_t value) {
    u8(value);
    u8(value >> 8);
  }
  void u32(std::uint32_t value) {
    u16(value);
    u16(value >> 16);
  }
  void text(std::string_view value) {
    if (value.find('\0') != std::string_view::npos) throw std::logic_error("a SWF string cannot hold a NUL byte");
    align();
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
  }
  void raw(const std::vector<std::uint8_t>& value) {
    align();
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  void bits(int count, std::uint32_t value) {
    for (int bit = count - 1; bit >= 0; --bit) {
      if (bitCount_ == 0) bytes_.push_back(0);
      if ((value >> bit) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> bitCount_);
      bitCount_ = (bitCount_ + 1) % 8;
    }
  }
  void signedBits(int count, std::int32_t value) { bits(count, static_cast<std::uint32_t>(value)); }
  // Pads the current byte, as every structure after a bit field starts on a byte.
  void align() { bitCount_ = 0; }

  std::int64_t length() const { return static_cast<std::int64_t>(bytes_.size()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int bitCount_ = 0;  // bits used in the last byte; 0 when it is full or there is none
};

void putTag(ByteBuffer& movie, int code, const TagBody& body) {
  movie.putTagHeader(code, body.length());
  movie.putBytes(body.bytes().data(), body.length());
}

// Bits a signed field needs for `value`, at least 1.
int signedWidth(std::int32_t value) {
  int bits = 1;
  while (value < -(std::int64_t{1} << (bits - 1)) || value >= (std::int64_t{1} << (bits - 1))) ++bits;
  return bits;
}

int signedWidth(std::initializer_list<std::int32_t> values) {
  int bits = 1;
  for (std::int32_t value : values) bits = std::max(bits, signedWidth(value));
  return bits;
}

void putRect(TagBody& body, const TwipsRect& rect) {
  const int bits = signedWidth({rect.xMin, rect.xMax, rect.yMin, rect.yMax});
  body.bits(5, static_cast<std::uint32_t>(bits));
  body.signedBits(bits, rect.xMin);
  body.signedBits(bits, rect.xMax);
  body.signedBits(bits, rect.yMin);
  body.signedBits(bits, rect.yMax);
  body.align();
}

// MATRIX with a translation only.
void putTranslation(TagBody& body, std::int32_t x, std::int32_t y) {
  body.bits(1, 0);  // HasScale
  body.bits(1, 0);  // HasRotate
  const int bits = (x == 0 && y == 0) ? 0 : signedWidth({x, y});
  body.bits(5, static_cast<std::uint32_t>(bits));
  body.signedBits(bits, x);
  body.signedBits(bits, y);
  body.align();
}

void putRgb(TagBody& body, Rgb color) {
  body.u8(color.r);
  body.u8(color.g);
  body.u8(color.b);
}

TwipsRect boundsOf(const std::vector<FilledPolygon>& polygons) {
  bool first = true;
  TwipsRect bounds;
  for (const FilledPolygon& polygon : polygons) {
    for (const TwipsPoint& p : polygon.points) {
      if (first) {
        bounds = {p.x, p.x, p.y, p.y};
        first = false;
      }
      bounds.xMin = std::min(bounds.xMin, p.x);
      bounds.xMax = std::max(bounds.xMax, p.x);
      bounds.yMin = std::min(bounds.yMin, p.y);
      bounds.yMax = std::max(bounds.yMax, p.y);
    }
  }
  return bounds;
}

// StyleChangeRecord: move to `to` and fill the left of the edges that follow with style `fill`.
void putMoveAndFill(TagBody& body, TwipsPoint to, int fill, int fillBits) {
  body.bits(1, 0);  // TypeFlag: a non-edge record
  body.bits(1, 0);  // StateNewStyles
  body.bits(1, 0);  // StateLineStyle
  body.bits(1, 0);  // StateFillStyle1
  body.bits(1, 1);  // StateFillStyle0
  body.bits(1, 1);  // StateMoveTo
  const int bits = signedWidth({to.x, to.y});
  body.bits(5, static_cast<std::uint32_t>(bits));
  body.signedBits(bits, to.x);
  body.signedBits(bits, to.y);
  body.bits(fillBits, static_cast<std::uint32_t>(fill));
}

// StraightEdgeRecord of a general line by (dx, dy).
void putEdge(TagBody& body, std::int32_t dx, std::int32_t dy) {
  const int bits = std::max(2, signedWidth({dx, dy}));
  body.bits(1, 1);  // TypeFlag: edge
  body.bits(1, 1);  // StraightFlag
  body.bits(4, static_cast<std::uint32_t>(bits - 2));
  body.bits(1, 1);  // GeneralLineFlag
  body.signedBits(bits, dx);
  body.signedBits(bits, dy);
}

}  // namespace

FilledPolygon rectangle(Rgb color, const TwipsRect& rect) {
  return {color, {{rect.xMin, rect.yMin}, {rect.xMax, rect.yMin}, {rect.xMax, rect.yMax}, {rect.xMin, rect.yMax}}};
}

void writeFileAttributes(ByteBuffer& movie, std::uint32_t flags) {
  TagBody body;
  body.u32(flags);
  putTag(movie, kTagFileAttributes, body);
}

void writeBackgroundColor(ByteBuffer& movie, Rgb color) {
  TagBody body;
  putRgb(body, color);
  putTag(movie, kTagSetBackgroundColor, body);
}

void writeDefineShape(ByteBuffer& movie, int id, const std::vector<FilledPolygon>& polygons) {
  // One fill style per polygon, so that each keeps its colour; DefineShape counts them in a byte.
  if (polygons.empty() || polygons.size() > 254) throw std::logic_error("a shape of 1 to 254 polygons");
  TagBody body;
  body.u16(static_cast<std::uint32_t>(id));
  putRect(body, boundsOf(polygons));
  body.u8(static_cast<std::uint32_t>(polygons.size()));
  for (const FilledPolygon& polygon : polygons) {
    body.u8(0x00);  // solid fill
    putRgb(body, polygon.color);
  }
  body.u8(0);  // no line styles
  int fillBits = 1;
  while ((1u << fillBits) <= polygons.size()) ++fillBits;
  body.bits(4, static_cast<std::uint32_t>(fillBits));
  body.bits(4, 0);
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const std::vector<TwipsPoint>& points = polygons[i].points;
    if (points.size() < 3) throw std::logic_error("a polygon of fewer than three points");
    putMoveAndFill(body, points.front(), static_cast<int>(i + 1), fillBits);
    for (std::size_t k = 1; k <= points.size(); ++k) {
      const TwipsPoint& from = points[k - 1];
      const TwipsPoint& to = points[k % points.size()];
      putEdge(body, to.x - from.x, to.y - from.y);
    }
  }
  body.bits(6, 0);  // EndShapeRecord
  body.align();
  putTag(movie, kTagDefineShape, body);
}

void writeDeviceFont(ByteBuffer& movie, int id, std::string_view name) {
  if (name.size() > 255) throw std::logic_error("a font name over 255 bytes");
  TagBody body;
  body.u16(static_cast<std::uint32_t>(id));
  body.u8(0x04);  // FontFlagsWideCodes, as players expect of a version 6 or later font
  body.u8(0);     // LanguageCode
  body.u8(static_cast<std::uint32_t>(name.size()));
  for (char c : name) body.u8(static_cast<std::uint8_t>(c));
  body.u16(0);  // NumGlyphs
  body.u16(0);  // CodeTableOffset, of an empty code table
  putTag(movie, kTagDefineFont2, body);
}

void writeDefineEditText(ByteBuffer& movie, const TextField& field) {
  TagBody body;
  body.u16(static_cast<std::uint32_t>(field.id));
  putRect(body, field.bounds);
  body.u8(0x08 | 0x04 | 0x01);  // ReadOnly, HasTextColor, HasFont
  body.u8(0x20 | 0x10);         // HasLayout, NoSelect
  body.u16(static_cast<std::uint32_t>(field.fontId));
  body.u16(static_cast<std::uint32_t>(field.heightTwips));
  putRgb(body, field.color);
  body.u8(0xFF);  // opaque
  body.u8(static_cast<std::uint32_t>(field.align));
  body.u16(0);  // LeftMargin
  body.u16(0);  // RightMargin
  body.u16(0);  // Indent
  body.u16(0);  // Leading
  body.text(field.variable);
  putTag(movie, kTagDefineEditText, body);
}

namespace {

void putPlaceObject(TagBody& body, const Placement& placement) {
  const bool named = !placement.name.empty();
  body.u8((named ? 0x20 : 0) | 0x04 | 0x02);  // HasName, HasMatrix, HasCharacter
  body.u16(static_cast<std::uint32_t>(placement.depth));
  body.u16(static_cast<std::uint32_t>(placement.characterId));
  putTranslation(body, placement.x, placement.y);
  if (named) body.text(placement.name);
}

}  // namespace

void writePlaceObject(ByteBuffer& movie, const Placement& placement) {
  TagBody body;
  putPlaceObject(body, placement);
  putTag(movie, kTagPlaceObject2, body);
}

void writeDefineSprite(ByteBuffer& movie, int id, const std::vector<Placement>& placements) {
  TagBody body;
  body.u16(static_cast<std::uint32_t>(id));
  body.u16(1);  // FrameCount
  for (const Placement& placement : placements) {
    TagBody place;
    putPlaceObject(place, placement);
    // Control tags inside a sprite: the same headers as in the movie.
    const std::uint32_t code = kTagPlaceObject2;
    if (place.length() < 63) {
      body.u16(code * 64 + static_cast<std::uint32_t>(place.length()));
    } else {
      body.u16(code * 64 + 63);
      body.u32(static_cast<std::uint32_t>(place.length()));
    }
    body.raw(place.bytes());
  }
  body.u16(kTagShowFrame * 64);
  body.u16(kTagEnd * 64);
  putTag(movie, kTagDefineSprite, body);
}

void writeDefineButton(ByteBuffer& movie, int id, const std::vector<ButtonPart>& parts,
                       const std::vector<ButtonAction>& actions) {
  TagBody records;
  for (const ButtonPart& part : parts) {
    records.u8(part.states & 0x0F);
    records.u16(static_cast<std::uint32_t>(part.placement.characterId));
    records.u16(static_cast<std::uint32_t>(part.placement.depth));
    putTranslation(records, part.placement.x, part.placement.y);
    records.u8(0);  // CXFORMWITHALPHA without terms
  }
  records.u8(0);  // CharacterEndFlag
  TagBody body;
  body.u16(static_cast<std::uint32_t>(id));
  body.u8(0);  // not a menu button
  // ActionOffset counts from its own field to the first condition record.
  body.u16(actions.empty() ? 0 : static_cast<std::uint32_t>(2 + records.length()));
  body.raw(records.bytes());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const bool last = i + 1 == actions.size();
    body.u16(last ? 0 : static_cast<std::uint32_t>(4 + actions[i].actions.size()));
    body.u16(actions[i].conditions);
    body.raw(actions[i].actions);
  }
  putTag(movie, kTagDefineButton2, body);
}

void writeFrameLabel(ByteBuffer& movie, std::string_view label) {
  TagBody body;
  body.text(label);
  putTag(movie, kTagFrameLabel, body);
}

void writeDoAction(ByteBuffer& movie, const std::vector<std::uint8_t>& actions) {
  movie.putTagHeader(kTagDoAction, static_cast<std::int64_t>(actions.size()));
  movie.putBytes(actions.data(), static_cast<std::int64_t>(actions.size()));
}

}  // namespace zorbe
