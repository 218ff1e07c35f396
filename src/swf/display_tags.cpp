#include "swf/display_tags.h"

#include <algorithm>
#include <stdexcept>

#include "swf/movie_tags.h"

namespace zorbe {
namespace {

// MATRIX with a translation only.
void putTranslation(ByteBuffer& body, std::int32_t x, std::int32_t y) {
  body.putBits(1, 0);  // HasScale
  body.putBits(1, 0);  // HasRotate
  const int bits = (x == 0 && y == 0) ? 0 : signedBitWidth({x, y});
  body.putBits(5, static_cast<std::uint32_t>(bits));
  body.putSignedBits(bits, x);
  body.putSignedBits(bits, y);
  body.flushBits();
}

void putRgb(ByteBuffer& body, Rgb color) {
  body.putByte(color.r);
  body.putByte(color.g);
  body.putByte(color.b);
}

TwipsRect boundsOf(const std::vector<FilledPolygon>& polygons) {
  bool first = true;
  TwipsRect bounds;
  for (const FilledPolygon& polygon : polygons) {
    for (const TwipsPoint& p : polygon.points) {
      // The first point replaces the default zeros; otherwise a shape lying from 100 to 200 would
      // get bounds starting at 0. Without points the zero rectangle is returned.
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
void putMoveAndFill(ByteBuffer& body, TwipsPoint to, int fill, int fillBits) {
  body.putBits(1, 0);  // TypeFlag: a non-edge record
  body.putBits(1, 0);  // StateNewStyles
  body.putBits(1, 0);  // StateLineStyle
  body.putBits(1, 0);  // StateFillStyle1
  body.putBits(1, 1);  // StateFillStyle0
  body.putBits(1, 1);  // StateMoveTo
  const int bits = signedBitWidth({to.x, to.y});
  body.putBits(5, static_cast<std::uint32_t>(bits));
  body.putSignedBits(bits, to.x);
  body.putSignedBits(bits, to.y);
  body.putBits(fillBits, static_cast<std::uint32_t>(fill));
}

// StraightEdgeRecord of a general line by (dx, dy).
void putEdge(ByteBuffer& body, std::int32_t dx, std::int32_t dy) {
  const int bits = std::max(2, signedBitWidth({dx, dy}));
  body.putBits(1, 1);  // TypeFlag: edge
  body.putBits(1, 1);  // StraightFlag
  body.putBits(4, static_cast<std::uint32_t>(bits - 2));
  body.putBits(1, 1);  // GeneralLineFlag
  body.putSignedBits(bits, dx);
  body.putSignedBits(bits, dy);
}

}  // namespace

FilledPolygon rectangle(Rgb color, const TwipsRect& rect) {
  // Four corners are enough, since writeDefineShape draws the edge back to the first point.
  return {color, {{rect.xMin, rect.yMin}, {rect.xMax, rect.yMin}, {rect.xMax, rect.yMax}, {rect.xMin, rect.yMax}}};
}

void writeFileAttributes(ByteBuffer& movie, std::uint32_t flags) {
  // SWF 8 and later expect this tag first, directly after the file header.
  const ByteBuffer::Tag tag = movie.startTag(kTagFileAttributes);
  movie.putU32(flags);
  movie.finishTag(tag);
}

void writeBackgroundColor(ByteBuffer& movie, Rgb color) {
  const ByteBuffer::Tag tag = movie.startTag(kTagSetBackgroundColor);
  putRgb(movie, color);
  movie.finishTag(tag);
}

void writeDefineShape(ByteBuffer& movie, int id, const std::vector<FilledPolygon>& polygons) {
  // One fill style per polygon, so that each keeps its colour; DefineShape counts them in a byte.
  if (polygons.empty() || polygons.size() > 254) throw std::logic_error("a shape of 1 to 254 polygons");
  for (const FilledPolygon& polygon : polygons)
    if (polygon.points.size() < 3) throw std::logic_error("a polygon of fewer than three points");
  const ByteBuffer::Tag tag = movie.startTag(kTagDefineShape);
  movie.putU16(static_cast<std::uint32_t>(id));
  // The bounds precede the styles and records, so the points are walked once here and again for
  // the edges.
  putRect(movie, boundsOf(polygons));
  movie.putByte(static_cast<std::uint32_t>(polygons.size()));
  for (const FilledPolygon& polygon : polygons) {
    movie.putByte(0x00);  // solid fill
    putRgb(movie, polygon.color);
  }
  movie.putByte(0);  // no line styles
  // Fill indexes start at 1 because 0 means no fill, so the width must hold polygons.size()
  // itself: 1 polygon takes 1 bit, 2 or 3 take 2, 4 take 3, and 254 take 8.
  int fillBits = 1;
  while ((1u << fillBits) <= polygons.size()) ++fillBits;
  movie.putBits(4, static_cast<std::uint32_t>(fillBits));
  movie.putBits(4, 0);
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const std::vector<TwipsPoint>& points = polygons[i].points;
    // fillBits must be the width declared above, or the player would misread the records that
    // follow.
    putMoveAndFill(movie, points.front(), static_cast<int>(i + 1), fillBits);
    // k runs up to points.size() so that the modulo wraps the last edge to point 0: a triangle
    // gives 0-1, 1-2 and 2-0. The records are packed without padding between them.
    for (std::size_t k = 1; k <= points.size(); ++k) {
      const TwipsPoint& from = points[k - 1];
      const TwipsPoint& to = points[k % points.size()];
      putEdge(movie, to.x - from.x, to.y - from.y);
    }
  }
  // A zero type flag and five zero state flags mark the end; finishTag pads the last byte.
  movie.putBits(6, 0);  // EndShapeRecord
  movie.finishTag(tag);
}

void writeDeviceFont(ByteBuffer& movie, int id, std::string_view name) {
  if (name.size() > 255) throw std::logic_error("a font name over 255 bytes");
  const ByteBuffer::Tag tag = movie.startTag(kTagDefineFont2);
  movie.putU16(static_cast<std::uint32_t>(id));
  movie.putByte(0x04);  // FontFlagsWideCodes, as players expect of a version 6 or later font
  movie.putByte(0);     // LanguageCode
  // The length goes first, so the name takes no terminating zero.
  movie.putByte(static_cast<std::uint32_t>(name.size()));
  movie.putBytes(name.data(), static_cast<std::int64_t>(name.size()));
  movie.putU16(0);  // NumGlyphs
  // The offset takes 16 bits because the wide-offsets flag is clear above.
  movie.putU16(0);  // CodeTableOffset, of an empty code table
  movie.finishTag(tag);
}

void writeDefineEditText(ByteBuffer& movie, const TextField& field) {
  const ByteBuffer::Tag tag = movie.startTag(kTagDefineEditText);
  movie.putU16(static_cast<std::uint32_t>(field.id));
  putRect(movie, field.bounds);
  // HasText stays clear, so no initial text follows the variable name at the end of the body.
  movie.putByte(0x08 | 0x04 | 0x01);  // ReadOnly, HasTextColor, HasFont
  movie.putByte(0x20 | 0x10);         // HasLayout, NoSelect
  movie.putU16(static_cast<std::uint32_t>(field.fontId));
  movie.putU16(static_cast<std::uint32_t>(field.heightTwips));
  putRgb(movie, field.color);
  movie.putByte(0xFF);  // opaque
  movie.putByte(static_cast<std::uint32_t>(field.align));
  movie.putU16(0);  // LeftMargin
  movie.putU16(0);  // RightMargin
  movie.putU16(0);  // Indent
  movie.putU16(0);  // Leading
  movie.putString(field.variable);
  movie.finishTag(tag);
}

void writePlaceObject(ByteBuffer& movie, const Placement& placement) {
  const bool named = !placement.name.empty();
  const ByteBuffer::Tag tag = movie.startTag(kTagPlaceObject2);
  // Gives 0x26 with a name and 0x06 without. The move flag stays clear, so the tag places a new
  // character instead of changing the one at that depth.
  movie.putByte((named ? 0x20 : 0) | 0x04 | 0x02);  // HasName, HasMatrix, HasCharacter
  movie.putU16(static_cast<std::uint32_t>(placement.depth));
  movie.putU16(static_cast<std::uint32_t>(placement.characterId));
  putTranslation(movie, placement.x, placement.y);
  if (named) movie.putString(placement.name);
  movie.finishTag(tag);
}

void writeDefineSprite(ByteBuffer& movie, int id, const std::vector<Placement>& placements) {
  const ByteBuffer::Tag tag = movie.startTag(kTagDefineSprite);
  movie.putU16(static_cast<std::uint32_t>(id));
  movie.putU16(1);  // FrameCount
  // Control tags inside a sprite have the same headers as in the movie.
  for (const Placement& placement : placements) writePlaceObject(movie, placement);
  // This closes the single frame declared above. The End tag after it closes the sprite's own tag
  // list, not the movie's.
  writeShowFrame(movie);
  movie.putTagHeader(kTagEnd, 0);
  movie.finishTag(tag);
}

void writeDefineButton(ByteBuffer& movie, int id, const std::vector<ButtonPart>& parts,
                       const std::vector<ButtonAction>& actions) {
  const ByteBuffer::Tag tag = movie.startTag(kTagDefineButton2);
  movie.putU16(static_cast<std::uint32_t>(id));
  movie.putByte(0);  // not a menu button
  // ActionOffset counts from its own field to the first condition record.
  const std::int64_t actionOffsetAt = movie.length();
  movie.putU16(0);
  for (const ButtonPart& part : parts) {
    // A part needs at least one state, because a zero byte here would read as CharacterEndFlag.
    movie.putByte(part.states & 0x0F);
    movie.putU16(static_cast<std::uint32_t>(part.placement.characterId));
    movie.putU16(static_cast<std::uint32_t>(part.placement.depth));
    putTranslation(movie, part.placement.x, part.placement.y);
    movie.putByte(0);  // CXFORMWITHALPHA without terms
  }
  movie.putByte(0);  // CharacterEndFlag
  // One unmoved part takes 7 bytes, so the offset is 2 + 7 + 1 = 10. It stays 0 without actions.
  // finishTag may shift the body, but this distance does not change.
  if (!actions.empty()) movie.patchU16(actionOffsetAt, static_cast<std::uint32_t>(movie.length() - actionOffsetAt));
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // The size covers its own 2 bytes, the 2 of the conditions and the action list. Lists of 10
    // and 6 bytes are written with sizes 14 and 0.
    const bool last = i + 1 == actions.size();
    // CondActionSize: this record's size, or 0 for the last.
    movie.putU16(last ? 0 : static_cast<std::uint32_t>(4 + actions[i].actions.size()));
    movie.putU16(actions[i].conditions);
    movie.putBytes(actions[i].actions.data(), static_cast<std::int64_t>(actions[i].actions.size()));
  }
  movie.finishTag(tag);
}

void writeFrameLabel(ByteBuffer& movie, std::string_view label) {
  // The label names the current frame, so it must come before that frame's ShowFrame.
  const ByteBuffer::Tag tag = movie.startTag(kTagFrameLabel);
  movie.putString(label);
  movie.finishTag(tag);
}

}  // namespace zorbe
