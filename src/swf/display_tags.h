// Tags that put things on a stage: shapes of filled polygons, device-font text fields,
// sprites, buttons, placements, frame labels, and the file's attributes and background.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "swf/byte_buffer.h"
#include "swf/rect.h"

namespace zorbe {

inline constexpr int kTagDefineShape = 2;
inline constexpr int kTagSetBackgroundColor = 9;
inline constexpr int kTagPlaceObject2 = 26;
inline constexpr int kTagDefineButton2 = 34;
inline constexpr int kTagDefineEditText = 37;
inline constexpr int kTagDefineSprite = 39;
inline constexpr int kTagFrameLabel = 43;
inline constexpr int kTagDefineFont2 = 48;
inline constexpr int kTagFileAttributes = 69;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// Coordinates in twips (20 to the pixel), y downwards.
struct TwipsPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A closed outline filled with one colour; the last point joins the first.
struct FilledPolygon {
  Rgb color;
  std::vector<TwipsPoint> points;
};

// The axis-aligned rectangle as a polygon.
FilledPolygon rectangle(Rgb color, const TwipsRect& rect);

enum class TextAlign : std::uint8_t { Left = 0, Right = 1, Center = 2 };

// A read-only, unselectable field drawn with a device font, showing the variable it names.
struct TextField {
  int id = 0;
  TwipsRect bounds;
  int fontId = 0;
  int heightTwips = 240;
  Rgb color;
  TextAlign align = TextAlign::Left;
  std::string variable;
};

// One PlaceObject2: a character at a depth, moved by (x, y), with an optional instance name.
struct Placement {
  int depth = 1;
  int characterId = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string name;
};

// Which of a button's states show a character (several at once).
enum ButtonStates : std::uint8_t { kButtonUp = 0x01, kButtonOver = 0x02, kButtonDown = 0x04, kButtonHit = 0x08 };

struct ButtonPart {
  std::uint8_t states = 0;
  Placement placement;  // its name is not used
};

// Button event conditions as BUTTONCONDACTION holds them.
inline constexpr std::uint16_t kButtonReleased = 0x0008;  // CondOverDownToOverUp

struct ButtonAction {
  std::uint16_t conditions = kButtonReleased;
  std::vector<std::uint8_t> actions;  // an action list with its ActionEnd
};

void writeFileAttributes(ByteBuffer& movie, std::uint32_t flags);
void writeBackgroundColor(ByteBuffer& movie, Rgb color);
void writeDefineShape(ByteBuffer& movie, int id, const std::vector<FilledPolygon>& polygons);
// A DefineFont2 without glyphs: text in it is drawn with the player's font of that name.
void writeDeviceFont(ByteBuffer& movie, int id, std::string_view name);
void writeDefineEditText(ByteBuffer& movie, const TextField& field);
void writePlaceObject(ByteBuffer& movie, const Placement& placement);
// A sprite of one frame holding the placements.
void writeDefineSprite(ByteBuffer& movie, int id, const std::vector<Placement>& placements);
void writeDefineButton(ByteBuffer& movie, int id, const std::vector<ButtonPart>& parts,
                       const std::vector<ButtonAction>& actions);
void writeFrameLabel(ByteBuffer& movie, std::string_view label);

}  // namespace zorbe
