// AVM1 bytecode builder: action records appended one by one, branches to named labels
// whose offsets the builder computes, and function bodies built by builders of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "swf/byte_buffer.h"

namespace zorbe {

// Actions without data (codes below 0x80), by their names in the SWF file format.
enum class Action : std::uint8_t {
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

// Action codes with data that the builder writes itself.
inline constexpr std::uint8_t kActionGotoFrame = 0x81;
inline constexpr std::uint8_t kActionGetUrl2 = 0x9A;
inline constexpr std::uint8_t kActionDefineFunction = 0x9B;
inline constexpr std::uint8_t kActionGoToLabel = 0x8C;
inline constexpr std::uint8_t kActionPushRecord = 0x96;
inline constexpr std::uint8_t kActionJump = 0x99;
inline constexpr std::uint8_t kActionIf = 0x9D;

// One value of an ActionPush record.
class PushValue {
 public:
  enum class Type : std::uint8_t { String = 0, Null = 2, Undefined = 3, Boolean = 5, Double = 6, Integer = 7 };

  PushValue(const char* text) : type_(Type::String), text_(text) {}
  PushValue(std::string_view text) : type_(Type::String), text_(text) {}
  PushValue(const std::string& text) : type_(Type::String), text_(text) {}
  PushValue(int value) : type_(Type::Integer), integer_(value) {}
  PushValue(double value) : type_(Type::Double), number_(value) {}
  PushValue(bool value) : type_(Type::Boolean), integer_(value ? 1 : 0) {}
  PushValue(std::nullptr_t) : type_(Type::Null) {}
  static PushValue undefined() { return PushValue(Type::Undefined); }

  Type type() const { return type_; }
  // Bytes of the value in the record, its type byte included.
  std::int64_t encodedLength() const;
  void appendTo(ByteBuffer& out) const;

 private:
  explicit PushValue(Type type) : type_(type) {}
  Type type_;
  std::string text_;
  std::int32_t integer_ = 0;
  double number_ = 0;
};

// Builds one action list: the body of a DoAction tag, a button action or a function.
// Labels belong to the builder that made them, so no branch can leave its list; every
// offset is checked against the 16 bits a record has. Misuse (an unbound label, a label
// of another builder, a record over 65,535 bytes) throws std::logic_error, because it is
// a fault of the script's author, never of outside input.
class ActionBuilder {
 public:
  struct Label {
    std::uint32_t owner = 0;
    int index = -1;
  };

  ActionBuilder();

  Label newLabel();
  // The next action written is the label's target.
  ActionBuilder& bind(Label label);
  // ActionJump to `label`.
  ActionBuilder& jump(Label label);
  // ActionIf: pops a value and branches to `label` when it is true.
  ActionBuilder& jumpIf(Label label);

  ActionBuilder& op(Action action);
  // ActionPush of the values in order (the last ends on top); strings must hold no NUL
  // byte. Long lists are split over several records.
  ActionBuilder& push(std::initializer_list<PushValue> values);
  ActionBuilder& push(const std::vector<PushValue>& values);
  // ActionGotoFrame with a 0-based frame index.
  ActionBuilder& gotoFrame(int frameIndex);
  // ActionGetURL2 with its flags byte (0: load into the target level or clip).
  ActionBuilder& getUrl2(std::uint8_t flags);
  // ActionDefineFunction: `name` empty pushes the function instead of declaring it.
  ActionBuilder& defineFunction(std::string_view name, const std::vector<std::string>& parameters,
                                const ActionBuilder& body);

  // The list as a DoAction or button body: the records, then ActionEnd.
  std::vector<std::uint8_t> bytes() const;
  // The records alone, as a function body holds them.
  std::vector<std::uint8_t> code() const;

 private:
  struct Branch {
    std::int64_t offsetAt;  // where the 16-bit offset goes
    int label;
  };

  void record(std::uint8_t code, const ByteBuffer& data);
  void branch(std::uint8_t code, Label label);
  void checkOwned(Label label) const;

  std::uint32_t id_;
  ByteBuffer out_;
  std::vector<std::int64_t> labels_;  // bound position, -1 while unbound
  std::vector<Branch> branches_;
};

}  // namespace zorbe
