// A small ActionScript-like layer over the AVM1 builder: expressions that leave one value
// on the stack and blocks of statements, so that the player's scripts read as code.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "swf/action_builder.h"

namespace zorbe::player {

class Block;

// Code that leaves exactly one value on the stack.
class Expr {
 public:
  using Emit = std::function<void(ActionBuilder&)>;
  explicit Expr(Emit emit) : emit_(std::make_shared<const Emit>(std::move(emit))) {}
  // Literals: a string, a number, a boolean.
  Expr(const char* text);
  Expr(std::string text);
  Expr(int value);
  Expr(double value);
  // Only a real bool: a pointer (or a lambda) must not become a boolean literal.
  template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
  Expr(T value) : Expr(boolean(value)) {}

  void emit(ActionBuilder& b) const { (*emit_)(b); }

 private:
  static Emit boolean(bool value);
  // Shared: expressions are copied into the code that uses them, never changed.
  std::shared_ptr<const Emit> emit_;
};

Expr undefinedValue();
Expr nullValue();
// The variable `name` as the scope chain finds it (also a path such as "_level1").
Expr var(std::string name);
// The variable whose name `name` computes.
Expr varNamed(Expr name);
// object[key]; a literal key names the member.
Expr member(Expr object, Expr key);
Expr call(std::string function, std::vector<Expr> arguments = {});
Expr method(Expr object, std::string name, std::vector<Expr> arguments = {});
Expr construct(std::string className, std::vector<Expr> arguments = {});
Expr array(std::vector<Expr> items);
// A function value (an unnamed DefineFunction); its body has labels of its own.
Expr function(std::vector<std::string> parameters, const Block& body);
Expr milliseconds();  // getTimer()
Expr toInteger(Expr value);
Expr toNumber(Expr value);
Expr typeOf(Expr value);
// Strings joined; every part converted to a string first.
Expr concat(std::vector<Expr> parts);
// `condition ? yes : no`
Expr choose(Expr condition, Expr yes, Expr no);

Expr operator+(Expr a, Expr b);
Expr operator-(Expr a, Expr b);
Expr operator*(Expr a, Expr b);
Expr operator/(Expr a, Expr b);
Expr operator%(Expr a, Expr b);
Expr operator|(Expr a, Expr b);
Expr operator==(Expr a, Expr b);
Expr operator!=(Expr a, Expr b);
Expr operator<(Expr a, Expr b);
Expr operator>(Expr a, Expr b);
Expr operator<=(Expr a, Expr b);
Expr operator>=(Expr a, Expr b);
Expr operator!(Expr a);
// Short-circuit, with the value of the operand that decided, as in ActionScript.
Expr operator&&(Expr a, Expr b);
Expr operator||(Expr a, Expr b);

// Statements in order; each leaves the stack as it found it.
class Block {
 public:
  Block& set(std::string name, Expr value);
  Block& local(std::string name, Expr value);
  Block& setMember(Expr object, Expr key, Expr value);
  // Evaluates for the effect and drops the value.
  Block& run(Expr value);
  Block& ifThen(Expr condition, const Block& then);
  Block& ifElse(Expr condition, const Block& then, const Block& otherwise);
  Block& whileLoop(Expr condition, const Block& body);
  // for (var counter = from; counter < below; counter++) body
  Block& forRange(std::string counter, Expr from, Expr below, const Block& body);
  Block& returnValue(Expr value);
  Block& returnNothing();
  // A named function, declared in the current scope.
  Block& function(std::string name, std::vector<std::string> parameters, const Block& body);
  Block& action(Action action);
  Block& gotoFrame(int frameIndex);
  Block& append(const Block& other);

  void emit(ActionBuilder& b) const;
  // The block as a DoAction or button action list.
  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<Expr::Emit> statements_;
};

}  // namespace zorbe::player
