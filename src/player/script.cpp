#include "player/script.h"

#include <memory>
#include <utility>

namespace zorbe::player {
namespace {

// A block held by the statement or expression that runs it: copied once, so that copying
// the enclosing code (as every nesting level does) never copies it again.
std::shared_ptr<const Block> shared(const Block& block) { return std::make_shared<const Block>(block); }

// Operand order matters: b ends on top of the stack, and the action takes it as the right-hand
// side. For 7 - 2 the code pushes 7, then 2, and Subtract leaves 5.
Expr binary(Expr a, Expr b, Action action) {
  return Expr([a = std::move(a), b = std::move(b), action](ActionBuilder& code) {
    a.emit(code);
    b.emit(code);
    code.op(action);
  });
}

Expr negated(Expr inner) {
  return Expr([inner = std::move(inner)](ActionBuilder& code) {
    inner.emit(code);
    code.op(Action::Not);
  });
}

// Arguments go on the stack last first, then their count.
void emitArguments(ActionBuilder& code, const std::vector<Expr>& arguments) {
  // For f(1, 2) this pushes 2, then 1, then the count 2, so the callee meets the first argument
  // first when it pops. With no arguments only the count 0 is pushed, which the call still needs.
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) it->emit(code);
  code.push({static_cast<int>(arguments.size())});
}

}  // namespace

Expr::Expr(const char* text) : Expr(std::string(text)) {}
Expr::Expr(std::string text) : Expr(Emit([text = std::move(text)](ActionBuilder& code) { code.push({text}); })) {}
Expr::Expr(int value) : Expr(Emit([value](ActionBuilder& code) { code.push({value}); })) {}
Expr::Expr(double value) : Expr(Emit([value](ActionBuilder& code) { code.push({value}); })) {}
Expr::Emit Expr::boolean(bool value) {
  return [value](ActionBuilder& code) { code.push({value}); };
}

Expr undefinedValue() {
  return Expr([](ActionBuilder& code) { code.push({PushValue::undefined()}); });
}

Expr nullValue() {
  return Expr([](ActionBuilder& code) { code.push({nullptr}); });
}

// The name is looked up when the script runs, so the variable need not exist while the expression
// is being built.
Expr var(std::string name) {
  return Expr([name = std::move(name)](ActionBuilder& code) { code.push({name}).op(Action::GetVariable); });
}

// For names that are themselves computed by the script, such as a prefix joined to a counter.
Expr varNamed(Expr name) {
  return Expr([name = std::move(name)](ActionBuilder& code) {
    name.emit(code);
    code.op(Action::GetVariable);
  });
}

Expr member(Expr object, Expr key) { return binary(std::move(object), std::move(key), Action::GetMember); }

Expr call(std::string function, std::vector<Expr> arguments) {
  return Expr([function = std::move(function), arguments = std::move(arguments)](ActionBuilder& code) {
    emitArguments(code, arguments);
    code.push({function}).op(Action::CallFunction);
  });
}

// The object goes on after the arguments and their count, with the method name on top; CallMethod
// pops them in the reverse order. The arguments are therefore evaluated before the object
// expression.
Expr method(Expr object, std::string name, std::vector<Expr> arguments) {
  return Expr([object = std::move(object), name = std::move(name), arguments = std::move(arguments)](ActionBuilder& code) {
    emitArguments(code, arguments);
    object.emit(code);
    code.push({name}).op(Action::CallMethod);
  });
}

Expr construct(std::string className, std::vector<Expr> arguments) {
  return Expr([className = std::move(className), arguments = std::move(arguments)](ActionBuilder& code) {
    emitArguments(code, arguments);
    code.push({className}).op(Action::NewObject);
  });
}

// InitArray pops a count and then the items, first item first, so the argument layout serves here
// unchanged.
Expr array(std::vector<Expr> items) {
  return Expr([items = std::move(items)](ActionBuilder& code) {
    emitArguments(code, items);
    code.op(Action::InitArray);
  });
}

Expr function(std::vector<std::string> parameters, const Block& body) {
  return Expr([parameters = std::move(parameters), body = shared(body)](ActionBuilder& code) {
    ActionBuilder inner;
    body->emit(inner);
    code.defineFunction("", parameters, inner);
  });
}

Expr milliseconds() {
  return Expr([](ActionBuilder& code) { code.op(Action::GetTime); });
}

Expr toInteger(Expr value) {
  return Expr([value = std::move(value)](ActionBuilder& code) {
    value.emit(code);
    code.op(Action::ToInteger);
  });
}

Expr toNumber(Expr value) {
  return Expr([value = std::move(value)](ActionBuilder& code) {
    value.emit(code);
    code.op(Action::ToNumber);
  });
}

Expr typeOf(Expr value) {
  return Expr([value = std::move(value)](ActionBuilder& code) {
    value.emit(code);
    code.op(Action::TypeOf);
  });
}

Expr concat(std::vector<Expr> parts) {
  return Expr([parts = std::move(parts)](ActionBuilder& code) {
    // Gives the first StringAdd its left operand. Three parts make four pushes and three
    // additions, leaving one string; without this push the first addition would be one operand
    // short.
    code.push({""});
    for (const Expr& part : parts) {
      part.emit(code);
      code.op(Action::StringAdd);
    }
  });
}

Expr choose(Expr condition, Expr yes, Expr no) {
  return Expr([condition = std::move(condition), yes = std::move(yes), no = std::move(no)](ActionBuilder& code) {
    // Labels are made during emission, not while building, so each emission of the same expression
    // gets its own jump targets.
    const ActionBuilder::Label takeYes = code.newLabel();
    const ActionBuilder::Label end = code.newLabel();
    condition.emit(code);
    code.jumpIf(takeYes);
    // A true condition jumps past this branch, so only one of the two is evaluated and one value
    // is left either way.
    no.emit(code);
    code.jump(end);
    code.bind(takeYes);
    yes.emit(code);
    code.bind(end);
  });
}

// Add2 joins text when either operand is a string: "1" + 2 gives "12". Use toNumber first where a
// sum is wanted, or concat where text is.
Expr operator+(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Add2); }
Expr operator-(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Subtract); }
Expr operator*(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Multiply); }
Expr operator/(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Divide); }
Expr operator%(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Modulo); }
Expr operator|(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::BitOr); }
// Like the other operators here, this builds script code and compares nothing in C++; the result
// is an Expr, not a bool.
Expr operator==(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Equals2); }
Expr operator!=(Expr a, Expr b) { return negated(binary(std::move(a), std::move(b), Action::Equals2)); }
Expr operator<(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Less2); }
Expr operator>(Expr a, Expr b) { return binary(std::move(a), std::move(b), Action::Greater); }
// Written with the comparison the other way round, so an undefined operand gives false.
Expr operator<=(Expr a, Expr b) { return negated(binary(std::move(a), std::move(b), Action::Greater)); }
Expr operator>=(Expr a, Expr b) { return negated(binary(std::move(a), std::move(b), Action::Less2)); }
Expr operator!(Expr a) { return negated(std::move(a)); }

Expr operator&&(Expr a, Expr b) {
  return Expr([a = std::move(a), b = std::move(b)](ActionBuilder& code) {
    const ActionBuilder::Label end = code.newLabel();
    a.emit(code);
    // The test uses up the copy, so when a is false the original stays as the result and b is
    // skipped: 0 && f() leaves 0 and never calls f. Otherwise the Pop below drops a before b takes
    // its place.
    code.op(Action::PushDuplicate).op(Action::Not).jumpIf(end);
    code.op(Action::Pop);
    b.emit(code);
    code.bind(end);
  });
}

// Leaves the deciding operand itself, not a Boolean, which makes it fit for defaults: undefined ||
// 5 gives 5, while 3 || 5 gives 3 without evaluating the 5.
Expr operator||(Expr a, Expr b) {
  return Expr([a = std::move(a), b = std::move(b)](ActionBuilder& code) {
    const ActionBuilder::Label end = code.newLabel();
    a.emit(code);
    code.op(Action::PushDuplicate).jumpIf(end);
    code.op(Action::Pop);
    b.emit(code);
    code.bind(end);
  });
}

Block& Block::set(std::string name, Expr value) {
  statements_.push_back([name = std::move(name), value = std::move(value)](ActionBuilder& code) {
    // SetVariable pops the value first and then the name, so the name has to go on before the
    // value is worked out.
    code.push({name});
    value.emit(code);
    code.op(Action::SetVariable);
  });
  return *this;
}

// Inside a function the variable belongs to that call, whereas set would change an outer variable
// of the same name if no local one exists.
Block& Block::local(std::string name, Expr value) {
  statements_.push_back([name = std::move(name), value = std::move(value)](ActionBuilder& code) {
    code.push({name});
    value.emit(code);
    code.op(Action::DefineLocal);
  });
  return *this;
}

Block& Block::setMember(Expr object, Expr key, Expr value) {
  statements_.push_back([object = std::move(object), key = std::move(key), value = std::move(value)](ActionBuilder& code) {
    object.emit(code);
    key.emit(code);
    value.emit(code);
    code.op(Action::SetMember);
  });
  return *this;
}

Block& Block::run(Expr value) {
  statements_.push_back([value = std::move(value)](ActionBuilder& code) {
    value.emit(code);
    // Drops the value the expression leaves. Without it, each call made for its effect would leave
    // an item behind, and a loop would pile them up.
    code.op(Action::Pop);
  });
  return *this;
}

Block& Block::ifThen(Expr condition, const Block& then) {
  statements_.push_back([condition = std::move(condition), then = shared(then)](ActionBuilder& code) {
    const ActionBuilder::Label skip = code.newLabel();
    condition.emit(code);
    code.op(Action::Not).jumpIf(skip);
    then->emit(code);
    code.bind(skip);
  });
  return *this;
}

Block& Block::ifElse(Expr condition, const Block& then, const Block& otherwise) {
  statements_.push_back([condition = std::move(condition), then = shared(then),
                         otherwise = shared(otherwise)](ActionBuilder& code) {
    const ActionBuilder::Label takeThen = code.newLabel();
    const ActionBuilder::Label end = code.newLabel();
    condition.emit(code);
    code.jumpIf(takeThen);
    otherwise->emit(code);
    code.jump(end);
    code.bind(takeThen);
    then->emit(code);
    code.bind(end);
  });
  return *this;
}

Block& Block::whileLoop(Expr condition, const Block& body) {
  statements_.push_back([condition = std::move(condition), body = shared(body)](ActionBuilder& code) {
    const ActionBuilder::Label top = code.newLabel();
    const ActionBuilder::Label end = code.newLabel();
    code.bind(top);
    condition.emit(code);
    code.op(Action::Not).jumpIf(end);
    body->emit(code);
    code.jump(top);
    code.bind(end);
  });
  return *this;
}

// Counts up by one and stops before the limit: from 0 below 3 runs the body with 0, 1 and 2 and
// leaves the counter at 3. The limit is part of the loop condition, so it is evaluated again on
// each pass and may change while looping.
Block& Block::forRange(std::string counter, Expr from, Expr below, const Block& body) {
  // The increment is added to a copy, leaving the caller's body as it was.
  Block step = body;
  step.set(counter, var(counter) + 1);
  local(counter, std::move(from));
  return whileLoop(var(counter) < std::move(below), step);
}

Block& Block::returnValue(Expr value) {
  statements_.push_back([value = std::move(value)](ActionBuilder& code) {
    value.emit(code);
    code.op(Action::Return);
  });
  return *this;
}

// Return takes a value from the stack, so undefined is pushed for it.
Block& Block::returnNothing() { return returnValue(undefinedValue()); }

Block& Block::function(std::string name, std::vector<std::string> parameters, const Block& body) {
  statements_.push_back([name = std::move(name), parameters = std::move(parameters), body = shared(body)](ActionBuilder& code) {
    ActionBuilder inner;
    body->emit(inner);
    code.defineFunction(name, parameters, inner);
  });
  return *this;
}

// Writes the action alone, with no operands and no clean-up, so it suits actions that neither take
// from the stack nor add to it.
Block& Block::action(Action action) {
  statements_.push_back([action](ActionBuilder& code) { code.op(action); });
  return *this;
}

Block& Block::gotoFrame(int frameIndex) {
  statements_.push_back([frameIndex](ActionBuilder& code) { code.gotoFrame(frameIndex); });
  return *this;
}

// Copies the statements, so other can change later without effect here. It must be a different
// Block, since a vector can't insert a range of its own elements.
Block& Block::append(const Block& other) {
  statements_.insert(statements_.end(), other.statements_.begin(), other.statements_.end());
  return *this;
}

void Block::emit(ActionBuilder& b) const {
  for (const Expr::Emit& statement : statements_) statement(b);
}

// Starts with a new builder each time, so repeated calls don't add to earlier output.
std::vector<std::uint8_t> Block::bytes() const {
  ActionBuilder code;
  emit(code);
  return code.bytes();
}

}  // namespace zorbe::player
