// AVM1 bytecode builder: action records appended one by one, branches to named labels
// whose offsets the builder computes, and function bodies built by builders of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "swf/action_codes.h"
#include "swf/byte_buffer.h"

namespace zorbe {

// One value of an ActionPush record. A string value views the caller's text, which has to
// outlive the push it is given to: values are encoded at once and never kept.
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
  // A string holding a NUL byte, where a player would end it.
  bool holdsNul() const { return type_ == Type::String && text_.find('\0') != std::string_view::npos; }
  // Bytes of the value in the record, its type byte included.
  std::int64_t encodedLength() const;
  void appendTo(ByteBuffer& out) const;

 private:
  explicit PushValue(Type type) : type_(type) {}
  Type type_;
  std::string_view text_;
  std::int32_t integer_ = 0;
  double number_ = 0;
};

// One ActionPush record of `values` in order (the last ends on top), written into `out`:
// the one encoder of pushed values, for the builder and for the movie's own actions.
// Values over the record's 65,535 bytes throw std::logic_error. Strings hold no NUL byte:
// the builder refuses them, and the movie's own texts are cut at one (pushableString).
void putPushRecord(ByteBuffer& out, std::span<const PushValue> values);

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
  ActionBuilder& push(std::span<const PushValue> values);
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
