// The AVM1 action codes, one set for the movie's own actions (action_tags) and the bytecode
// builder, by their names in the SWF file format.
#pragma once

#include <cstdint>

namespace zorbe {

// Actions without data (codes below 0x80); End closes an action list.
enum class Action : std::uint8_t {
  End = 0x00,
  NextFrame = 0x04,
  PreviousFrame = 0x05,
  Play = 0x06,
  Stop = 0x07,
  Subtract = 0x0B,
  Multiply = 0x0C,
  Divide = 0x0D,
  Not = 0x12,
  Pop = 0x17,
  ToInteger = 0x18,
  GetVariable = 0x1C,
  SetVariable = 0x1D,
  StringAdd = 0x21,
  GetProperty = 0x22,
  SetProperty = 0x23,
  Trace = 0x26,
  GetTime = 0x34,
  Delete = 0x3A,
  DefineLocal = 0x3C,
  CallFunction = 0x3D,
  Return = 0x3E,
  Modulo = 0x3F,
  NewObject = 0x40,
  DefineLocal2 = 0x41,
  InitArray = 0x42,
  InitObject = 0x43,
  TypeOf = 0x44,
  Add2 = 0x47,
  Less2 = 0x48,
  Equals2 = 0x49,
  ToNumber = 0x4A,
  ToString = 0x4B,
  PushDuplicate = 0x4C,
  StackSwap = 0x4D,
  GetMember = 0x4E,
  SetMember = 0x4F,
  Increment = 0x50,
  Decrement = 0x51,
  CallMethod = 0x52,
  NewMethod = 0x53,
  BitAnd = 0x60,
  BitOr = 0x61,
  StrictEquals = 0x66,
  Greater = 0x67,
};

// Action codes with data: a 16-bit length follows the code, then the record's data.
inline constexpr std::uint8_t kActionGotoFrame = 0x81;
inline constexpr std::uint8_t kActionSetTarget = 0x8B;
inline constexpr std::uint8_t kActionGoToLabel = 0x8C;
inline constexpr std::uint8_t kActionPushRecord = 0x96;
inline constexpr std::uint8_t kActionJump = 0x99;
inline constexpr std::uint8_t kActionGetUrl2 = 0x9A;
inline constexpr std::uint8_t kActionDefineFunction = 0x9B;
inline constexpr std::uint8_t kActionIf = 0x9D;

// The most data a record's 16-bit length can give.
inline constexpr std::int64_t kMaxActionRecordData = 65535;

}  // namespace zorbe
