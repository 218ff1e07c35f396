#include "swf/action_builder.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace zorbe {
namespace {

// Ids start at 1, so a default Label, with owner 0, fails the ownership check. The atomic counter
// lets builders be created on several threads.
std::uint32_t nextBuilderId() {
  static std::atomic<std::uint32_t> counter{0};
  return ++counter;
}

}  // namespace

// Must agree with appendTo, because push() splits records by this size. A string takes its type
// byte, its text and a closing zero: "ab" needs 4.
std::int64_t PushValue::encodedLength() const {
  switch (type_) {
    case Type::String: return 2 + static_cast<std::int64_t>(text_.size());
    case Type::Null:
    case Type::Undefined: return 1;
    case Type::Boolean: return 2;
    case Type::Double: return 9;
    case Type::Integer: return 5;
  }
  return 1;
}

void PushValue::appendTo(ByteBuffer& out) const {
  out.putByte(static_cast<std::uint8_t>(type_));
  switch (type_) {
    case Type::String:
      out.putBytes(text_.data(), static_cast<std::int64_t>(text_.size()));
      out.putByte(0);
      break;
    case Type::Null:
    case Type::Undefined:
      break;
    case Type::Boolean:
      out.putByte(static_cast<std::uint8_t>(integer_));
      break;
    case Type::Double: {
      // The two 32-bit halves come high half first, each little-endian.
      std::uint64_t bits = 0;
      std::memcpy(&bits, &number_, sizeof bits);
      out.putU32(static_cast<std::uint32_t>(bits >> 32));
      out.putU32(static_cast<std::uint32_t>(bits));
      break;
    }
    case Type::Integer:
      out.putU32(static_cast<std::uint32_t>(integer_));
      break;
  }
}

void putPushRecord(ByteBuffer& out, std::span<const PushValue> values) {
  std::int64_t length = 0;
  for (const PushValue& value : values) length += value.encodedLength();
  if (length > kMaxActionRecordData) throw std::logic_error("an action record over 65,535 bytes");
  out.putByte(kActionPushRecord);
  out.putU16(static_cast<std::uint32_t>(length));
  for (const PushValue& value : values) value.appendTo(out);
}

ActionBuilder::ActionBuilder() : id_(nextBuilderId()) {}

// The label may be used in branches before it is bound, which is how forward jumps are made.
ActionBuilder::Label ActionBuilder::newLabel() {
  labels_.push_back(-1);
  return {id_, static_cast<int>(labels_.size()) - 1};
}

void ActionBuilder::checkOwned(Label label) const {
  if (label.owner != id_ || label.index < 0 || label.index >= static_cast<int>(labels_.size()))
    throw std::logic_error("a label used outside the action list that made it");
}

ActionBuilder& ActionBuilder::bind(Label label) {
  checkOwned(label);
  // Position 0 is a valid target, so only a negative value means unbound.
  if (labels_[static_cast<std::size_t>(label.index)] >= 0) throw std::logic_error("a label bound twice");
  labels_[static_cast<std::size_t>(label.index)] = out_.length();
  return *this;
}

// Writes a five-byte record: code, a length of 2, and the offset. The position is noted after the
// header and before the placeholder, so it points at the offset itself. A foreign label throws
// before anything is written.
void ActionBuilder::branch(std::uint8_t code, Label label) {
  checkOwned(label);
  out_.putByte(code);
  out_.putU16(2);
  branches_.push_back({out_.length(), label.index});
  out_.putU16(0);  // patched once every label is bound
}

ActionBuilder& ActionBuilder::jump(Label label) {
  branch(kActionJump, label);
  return *this;
}

ActionBuilder& ActionBuilder::jumpIf(Label label) {
  branch(kActionIf, label);
  return *this;
}

ActionBuilder& ActionBuilder::op(Action action) {
  out_.putByte(static_cast<std::uint8_t>(action));
  return *this;
}

void ActionBuilder::record(std::uint8_t code, const ByteBuffer& data) {
  if (data.length() > kMaxActionRecordData) throw std::logic_error("an action record over 65,535 bytes");
  out_.putByte(code);
  out_.putU16(static_cast<std::uint32_t>(data.length()));
  out_.append(data);
}

ActionBuilder& ActionBuilder::push(std::initializer_list<PushValue> values) {
  return push(std::span<const PushValue>(values.begin(), values.size()));
}

ActionBuilder& ActionBuilder::push(const std::vector<PushValue>& values) { return push(std::span<const PushValue>(values)); }

ActionBuilder& ActionBuilder::push(std::span<const PushValue> all) {
  // As many values to a record as its length allows.
  std::size_t first = 0;
  std::int64_t length = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].holdsNul()) throw std::logic_error("an AVM1 string cannot hold a NUL byte");
    const std::int64_t valueLength = all[i].encodedLength();
    if (i > first && length + valueLength > kMaxActionRecordData) {
      putPushRecord(out_, all.subspan(first, i - first));
      first = i;
      length = 0;
    }
    length += valueLength;
  }
  if (first < all.size()) putPushRecord(out_, all.subspan(first));
  return *this;
}

ActionBuilder& ActionBuilder::gotoFrame(int frameIndex) {
  ByteBuffer data;
  data.putU16(static_cast<std::uint32_t>(frameIndex));
  record(kActionGotoFrame, data);
  return *this;
}

ActionBuilder& ActionBuilder::getUrl2(std::uint8_t flags) {
  ByteBuffer data;
  data.putByte(flags);
  record(kActionGetUrl2, data);
  return *this;
}

ActionBuilder& ActionBuilder::defineFunction(std::string_view name, const std::vector<std::string>& parameters,
                                             const ActionBuilder& body) {
  const std::vector<std::uint8_t> code = body.code();
  if (static_cast<std::int64_t>(code.size()) > kMaxActionRecordData) throw std::logic_error("a function body over 65,535 bytes");
  ByteBuffer data;
  data.putString(name);
  data.putU16(static_cast<std::uint32_t>(parameters.size()));
  for (const std::string& parameter : parameters) data.putString(parameter);
  // The body follows the record; its size ends the record.
  data.putU16(static_cast<std::uint32_t>(code.size()));
  record(kActionDefineFunction, data);
  out_.putBytes(code.data(), static_cast<std::int64_t>(code.size()));
  return *this;
}

// Patches a copy, so the builder can be read repeatedly and extended in between.
std::vector<std::uint8_t> ActionBuilder::code() const {
  std::vector<std::uint8_t> resolved(out_.data(), out_.data() + out_.length());
  for (const Branch& branch : branches_) {
    const std::int64_t target = labels_[static_cast<std::size_t>(branch.label)];
    if (target < 0) throw std::logic_error("a branch to a label never bound");
    // Offsets count from the end of the branch record, which its offset field ends.
    const std::int64_t offset = target - (branch.offsetAt + 2);
    if (offset < -32768 || offset > 32767) throw std::logic_error("a branch beyond the 16-bit offset range");
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(offset));
    resolved[static_cast<std::size_t>(branch.offsetAt)] = static_cast<std::uint8_t>(bits);
    resolved[static_cast<std::size_t>(branch.offsetAt) + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return resolved;
}

std::vector<std::uint8_t> ActionBuilder::bytes() const {
  std::vector<std::uint8_t> list = code();
  list.push_back(static_cast<std::uint8_t>(Action::End));
  return list;
}

}  // namespace zorbe
