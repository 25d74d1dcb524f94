// The compiled tree of an expression. Internal to xbase/expr.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/operators.h"
#include "xbase/expr/scope.h"

namespace xb::expr {

struct EvalCtx {
  Scope& scope;
  const CompileOptions& options;
};

struct Node {
  virtual ~Node() = default;
  virtual Value eval(EvalCtx& c) const = 0;
  // The value without a copy where the node holds or can point at one (a
  // constant, a stored field or variable); otherwise evaluated into `tmp`.
  virtual const Value& get(EvalCtx& c, Value& tmp) const {
    tmp = eval(c);
    return tmp;
  }
};

using NodePtr = std::unique_ptr<Node>;

// A name resolved against the last scope it was evaluated in.
struct Binding {
  mutable Scope* scope = nullptr;
  mutable uint64_t epoch = 0;
  mutable Ref ref;
  bool fresh(Scope& s) const { return scope == &s && epoch == s.epoch(); }
  void set(Scope& s, Ref r) const {
    scope = &s;
    epoch = s.epoch();
    ref = r;
  }
};

// Parses `text` into a tree; `allowMacro` false makes & a syntax error (the
// text is itself the result of an expansion).
NodePtr parse(std::string_view text, const CompileOptions& options, bool allowMacro);

}  // namespace xb::expr
