// xb::expr::FunctionRegistry: the functions an expression may call, by name,
// with their C++ implementation, arity and safety. The evaluator calls nothing
// that is not registered here. A function that could run a program, open a
// file for writing or send SQL is registered unsafe and is refused in
// expressions that come from data.
//
// builtins() holds the language's own functions and those of xbase/text; each
// runtime has its own registry (current()) that adds to the built-ins, so that
// a program's or a test's registrations end with its runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr/expr.h"
#include "xbase/expr/scope.h"
#include "xbase/value/value.h"

namespace xb::expr {

// What an implementation gets besides its arguments.
struct CallContext {
  Scope& scope;
  const CompileOptions& options;  // for functions that compile text themselves
};

using FunctionImpl = std::function<Value(Args args, CallContext& ctx)>;

struct Function {
  std::string name;  // upper case
  int minArgs = 0;
  int maxArgs = 0;   // -1: any number
  bool safe = true;
  // Arguments that name an array (bit i: argument i): the compiler passes
  // the name as text instead of the array's first element.
  uint32_t arrayArgs = 0;
  // Whether a prefix of four or more letters finds it (see find()).
  bool abbreviable = true;
  FunctionImpl impl;
};

class FunctionRegistry {
 public:
  explicit FunctionRegistry(const FunctionRegistry* parent = nullptr) : parent_(parent) {}

  // The language's functions and the text, number and date functions.
  static const FunctionRegistry& builtins();
  // The current runtime's registry (built-ins plus what the program added).
  static FunctionRegistry& current();

  // Registers or replaces `name` (any case). Pointers found earlier stay valid
  // for functions not replaced.
  void add(std::string_view name, int minArgs, int maxArgs, FunctionImpl impl, bool safe = true,
           uint32_t arrayArgs = 0);

  // The function called `name` (upper case): here, then in the parent; a
  // built-in may be abbreviated to four or more letters when that is unique.
  // Null when none.
  const Function* find(std::string_view upperName) const;

  // Functions registered from now on lose their abbreviations where they
  // share their first four letters with one registered before, so that a
  // function added later never changes what an existing program's
  // abbreviation (STRT for STRTRAN) calls.
  void keepAbbreviations();

  size_t size() const { return functions_.size(); }
  template <class F>
  void forEach(F&& f) const {
    for (const auto& [k, v] : functions_) f(v);
  }

 private:
  const Function* findAbbreviated(std::string_view upperName) const;

  const FunctionRegistry* parent_;
  std::map<std::string, Function, std::less<>> functions_;
  std::vector<std::string> earlier_;  // names before keepAbbreviations(), by their first four letters
};

// Argument helpers for implementations: each throws Error 11 when argument
// `i` is missing or of the wrong kind.
const std::string& argText(Args args, size_t i);
double argNumber(Args args, size_t i);
int64_t argInt(Args args, size_t i);  // a number, truncated
bool argBool(Args args, size_t i);
int32_t argDate(Args args, size_t i);  // a date; a datetime gives its day
bool hasArg(Args args, size_t i);       // present and not an omitted argument
[[noreturn]] void badArgument();

// Arrays passed by name (see Function::arrayArgs), read and written whole
// through the scope. readArray throws Error 232 when `name` is no array.
struct ArrayCopy {
  size_t rows = 0, cols = 0;  // cols 0: one dimension
  std::vector<Value> elems;   // row order
  size_t width() const { return cols ? cols : 1; }
};
ArrayCopy readArray(Scope& scope, const std::string& name);
void writeArray(Scope& scope, const std::string& name, ArrayCopy a);
// The array name argument `i` (text), Error 11 otherwise.
const std::string& arrayArg(Args args, size_t i);

}  // namespace xb::expr
