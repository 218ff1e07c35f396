#include "swf/action_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/swf_reader.h"

namespace zorbe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Branch offsets count from the end of the 5-byte branch record to the target record.
TEST(ActionBuilder, BranchOffsetsForwardAndBackward) {
  ActionBuilder code;
  const ActionBuilder::Label top = code.newLabel();
  const ActionBuilder::Label end = code.newLabel();
  code.bind(top);                 // 0
  code.op(Action::Play);          // 0: 1 byte
  code.push({true});              // 1: 5 bytes
  code.jumpIf(end);               // 6: 5 bytes, then 11
  code.jump(top);                 // 11: 5 bytes, then 16
  code.bind(end);
  code.op(Action::Stop);          // 16
  EXPECT_EQ(code.bytes(), (Bytes{0x06, 0x96, 0x02, 0x00, 0x05, 0x01, 0x9D, 0x02, 0x00, 0x05, 0x00,
                                 0x99, 0x02, 0x00, 0xF0, 0xFF, 0x07, 0x00}));
  EXPECT_EQ(test::checkActionList(code.bytes()), "");
}

TEST(ActionBuilder, PushValuesOfEveryType) {
  ActionBuilder code;
  code.push({"ab", 7, 1.5, false, nullptr, PushValue::undefined()});
  // 1.5 is 0x3FF8000000000000: the high 32 bits come first, each half little-endian.
  EXPECT_EQ(code.bytes(), (Bytes{0x96, 0x16, 0x00, 0x00, 'a', 'b', 0x00, 0x07, 0x07, 0x00, 0x00, 0x00,
                                 0x06, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x02,
                                 0x03, 0x00}));
}

TEST(ActionBuilder, LongPushListsAreSplitIntoRecordsOf64KiB) {
  ActionBuilder code;
  const std::string text(40000, 'x');
  code.push({text, text, text});
  const Bytes bytes = code.bytes();
  EXPECT_EQ(test::checkActionList(bytes), "");
  EXPECT_EQ(test::pushedStrings(bytes), (std::vector<std::string>{text, text, text}));
  int records = 0;
  for (std::size_t at = 0; at + 3 <= bytes.size(); at += 3 + (bytes[at + 1] | bytes[at + 2] << 8)) ++records;
  EXPECT_EQ(records, 3);
}

// A function body is its own list: its size ends the DefineFunction record, its labels are
// its own, and a branch to its end leaves the function.
TEST(ActionBuilder, FunctionBodiesAreListsOfTheirOwn) {
  ActionBuilder body;
  const ActionBuilder::Label out = body.newLabel();
  body.push({"x"}).op(Action::GetVariable).jumpIf(out).push({1}).op(Action::Return).bind(out);
  ActionBuilder code;
  code.defineFunction("f", {"x"}, body);
  const Bytes bytes = code.bytes();
  const Bytes bodyBytes = body.code();
  ASSERT_EQ(bytes.size(), 3 + 2 + 2 + 2 + 2 + bodyBytes.size() + 1);
  EXPECT_EQ(bytes[0], 0x9B);
  EXPECT_EQ(bytes[9] | bytes[10] << 8, static_cast<int>(bodyBytes.size()));
  EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.end() - 1), bodyBytes);
  EXPECT_EQ(test::checkActionList(bytes), "");
  EXPECT_EQ(test::branchCount(bytes), 1);
}

TEST(ActionBuilder, MisusedLabelsAreRefused) {
  ActionBuilder a;
  ActionBuilder b;
  const ActionBuilder::Label foreign = b.newLabel();
  EXPECT_THROW(a.jump(foreign), std::logic_error);
  const ActionBuilder::Label unbound = a.newLabel();
  a.jump(unbound);
  EXPECT_THROW(a.bytes(), std::logic_error);
  a.bind(unbound);
  EXPECT_THROW(a.bind(unbound), std::logic_error);
  EXPECT_NO_THROW(a.bytes());
}

TEST(ActionBuilder, BranchesBeyondSixteenBitsAndNulStringsAreRefused) {
  ActionBuilder far;
  const ActionBuilder::Label end = far.newLabel();
  far.jump(end);
  const std::string text(30000, 'x');
  far.push({text}).push({text}).op(Action::Pop).op(Action::Pop);
  far.bind(end);
  EXPECT_THROW(far.bytes(), std::logic_error);
  ActionBuilder nul;
  EXPECT_THROW(nul.push({std::string("a\0b", 3)}), std::logic_error);
}

}  // namespace
}  // namespace zorbe

namespace zorbe {
namespace {

// The reader that checks the player's lists must see a branch that lands badly.
TEST(ActionListCheck, FindsBranchesThatLandOutsideTheirList) {
  ActionBuilder body;
  const ActionBuilder::Label out = body.newLabel();
  body.push({true}).jumpIf(out).push({"text"}).op(Action::Pop).bind(out);
  ActionBuilder code;
  code.defineFunction("f", {}, body).push({1}).op(Action::Pop);
  const std::vector<std::uint8_t> good = code.bytes();
  ASSERT_EQ(test::checkActionList(good), "");
  // The ActionIf's offset sits after the 9-byte DefineFunction record, the push and its own header.
  const std::size_t offsetAt = 9 + 5 + 3;
  ASSERT_EQ(good[offsetAt - 3], 0x9D);
  struct Case {
    int offset;
    const char* what;
  };
  for (const Case& c : {Case{1, "into the middle of a record"}, Case{20, "out of the function body"},
                        Case{-40, "before the list"}}) {
    std::vector<std::uint8_t> bad = good;
    bad[offsetAt] = static_cast<std::uint8_t>(c.offset);
    bad[offsetAt + 1] = static_cast<std::uint8_t>(c.offset >> 8);
    EXPECT_NE(test::checkActionList(bad), "") << c.what;
  }
  std::vector<std::uint8_t> unended = good;
  unended.pop_back();
  EXPECT_NE(test::checkActionList(unended), "");
}

}  // namespace
}  // namespace zorbe
