// xb::expr::Expr: an xBase expression compiled once and evaluated many times.
//
// compile() parses the text into a tree whose names are resolved lazily
// against the scope of each evaluation and then cached (see Scope); function
// calls are bound to the registry at compile time. Text with macro
// substitution (&name) is kept as a template: each evaluation expands it
// and reuses the compiled form while the expansion stays the same.
//
// Functions registered in a runtime are bound by pointer: evaluate an
// expression within the life of the runtime it was compiled in.
//
// An expression that comes from data (index keys, filters, stored conditions)
// is compiled with Origin::Data: it may call only registered functions marked
// safe and no object methods, and so may anything it reaches through & or
// EVALUATE.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "xbase/expr/scope.h"
#include "xbase/value/value.h"

namespace xb::expr {

class FunctionRegistry;
struct Node;

// Error numbers of the expression language beyond xbase/value/error.h.
namespace err {
constexpr int DivisionByZero = 1307;    // "Division by zero."
constexpr int NotAllowed = 1001;        // a function refused in a stored expression
}  // namespace err

enum class Origin : uint8_t {
  Code,  // written in the program: any registered function
  Data,  // read from a table, file or setting: safe functions only
};

struct CompileOptions {
  Origin origin = Origin::Code;
  // Functions to bind; null means the current runtime's registry.
  const FunctionRegistry* registry = nullptr;
};

class Expr {
 public:
  Expr();
  ~Expr();
  Expr(Expr&&) noexcept;
  Expr& operator=(Expr&&) noexcept;

  // Compiles `text`. Throws Error 10 on a syntax error, Error 11 for a wrong
  // count of IIF/ICASE/EVALUATE/TYPE arguments, Error 1001 for an unsafe
  // function or a method called from data. Other functions are bound here;
  // an unknown one raises Error 1 when it is reached, before its arguments.
  static Expr compile(std::string_view text, const CompileOptions& options = {});

  // Evaluates against `scope`. Throws xb::Error as the engine raises it
  // (12 unknown variable, 107 type mismatch, 11 bad argument, ...).
  Value eval(Scope& scope) const;
  // Evaluates a logical condition: .T. only for a true logical; a null counts
  // as false; any other type throws Error 107.
  bool test(Scope& scope) const;

  const std::string& text() const { return text_; }
  Origin origin() const { return options_.origin; }
  bool valid() const { return root_ != nullptr; }

 private:
  std::string text_;
  CompileOptions options_;
  std::unique_ptr<Node> root_;
};

// Compiles and evaluates `text` once (EVALUATE()).
Value evaluate(std::string_view text, Scope& scope, const CompileOptions& options = {});

// TYPE(): the type letter of the value of `text`, or "U" when it cannot be
// compiled or evaluated.
std::string typeOf(std::string_view text, Scope& scope, const CompileOptions& options = {});

}  // namespace xb::expr
