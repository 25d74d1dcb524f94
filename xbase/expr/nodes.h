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

// How deep a compiled tree may grow, and how deep the parser may recurse
// (parentheses, signs, calls): beyond either, compiling fails with a syntax
// error instead of running out of stack, here or when the tree is evaluated.
constexpr int kMaxTreeDepth = 1000;
constexpr int kMaxNesting = 200;
// EVALUATE(), TYPE() and & within one another, as deep as one evaluation goes.
constexpr int kMaxEvaluateNesting = 64;

struct Node {
  virtual ~Node() = default;
  int depth = 1;  // the longest path to a leaf, this node included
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

// CAST(v AS type(width, decimals)): `type` a letter (C V M N F B I Y D T L
// W Q) or its name; width and decimals -1 when not given. Error 10 for an
// unknown type, 107 for a value that type cannot take.
Value castTo(const Value& v, const std::string& type, int width, int decimals);

// Parses `text` into a tree; `allowMacro` false makes & a syntax error (the
// text is itself the result of an expansion).
NodePtr parse(std::string_view text, const CompileOptions& options, bool allowMacro);

}  // namespace xb::expr
