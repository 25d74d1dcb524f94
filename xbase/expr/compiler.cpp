// Parser of the expression language and the nodes it builds.
#include <algorithm>
#include <array>
#include <initializer_list>

#include "xbase/expr/lexer.h"
#include "xbase/expr/nodes.h"
#include "xbase/value/error.h"
#include "xbase/value/nesting.h"

namespace xb::expr {
namespace {

[[noreturn]] void variableNotFound(const std::string& name) { throw Error::of(xb::err::VariableNotFound, name); }
[[noreturn]] void mismatch() { throw Error::of(xb::err::TypeMismatch); }

// A logical operand: true, false, or null (-1). Anything else is a type mismatch.
int logicalOf(const Value& v) {
  if (v.isNull()) {
    if (v.kind() != Kind::Null && v.kind() != Kind::Logical) mismatch();
    return -1;
  }
  if (v.kind() != Kind::Logical) mismatch();
  return v.asBool() ? 1 : 0;
}

struct LiteralNode final : Node {
  Value v;
  explicit LiteralNode(Value x) : v(std::move(x)) {}
  Value eval(EvalCtx&) const override { return v; }
  const Value& get(EvalCtx&, Value&) const override { return v; }
};

// An unqualified name: a field of the current alias, else a variable.
struct NameNode final : Node {
  std::string name;
  Binding b;
  explicit NameNode(std::string n) : name(std::move(n)) {}
  const Value& get(EvalCtx& c, Value& tmp) const override {
    if (!b.fresh(c.scope) || !b.ref) b.set(c.scope, c.scope.resolve(name));
    if (b.ref)
      if (const Value* p = c.scope.peek(b.ref)) return *p;
    tmp = eval(c);
    return tmp;
  }
  Value eval(EvalCtx& c) const override {
    if (!b.fresh(c.scope) || !b.ref) b.set(c.scope, c.scope.resolve(name));
    Value out;
    if (!b.ref) variableNotFound(name);
    c.scope.load(b.ref, out);
    return out;
  }
};

// Properties applied in turn to an object value.
void applyProperties(EvalCtx& c, const std::vector<std::string>& props, size_t from, Value& v) {
  for (size_t i = from; i < props.size(); ++i) {
    if (v.kind() != Kind::Object || v.isNull()) throw Error::of(xb::err::PropertyNotFound, props[i]);
    Value next;
    c.scope.property(v, props[i], next);
    v = std::move(next);
  }
}

// m.name, m->name: a memory variable, then any properties.
struct VariableNode final : Node {
  std::string name;
  std::vector<std::string> props;
  Binding b;
  VariableNode(std::string n, std::vector<std::string> p) : name(std::move(n)), props(std::move(p)) {}
  Value eval(EvalCtx& c) const override {
    if (!b.fresh(c.scope) || !b.ref) b.set(c.scope, c.scope.resolveVariable(name));
    Value out;
    if (!b.ref) variableNotFound(name);
    c.scope.load(b.ref, out);
    applyProperties(c, props, 0, out);
    return out;
  }
};

// alias->field.
struct FieldNode final : Node {
  std::string alias, name;
  Binding b;
  FieldNode(std::string a, std::string n) : alias(std::move(a)), name(std::move(n)) {}
  const Value& get(EvalCtx& c, Value& tmp) const override {
    if (!b.fresh(c.scope) || !b.ref) b.set(c.scope, c.scope.resolveField(alias, name));
    if (b.ref)
      if (const Value* p = c.scope.peek(b.ref)) return *p;
    tmp = eval(c);
    return tmp;
  }
  Value eval(EvalCtx& c) const override {
    if (!b.fresh(c.scope) || !b.ref) b.set(c.scope, c.scope.resolveField(alias, name));
    if (!b.ref) variableNotFound(name);
    Value out;
    c.scope.load(b.ref, out);
    return out;
  }
};

// first.second[.more]: alias.field when `first` is an open alias, else the
// properties of the object that `first` names.
struct DottedNode final : Node {
  std::string first;
  std::vector<std::string> members;
  Binding b;
  mutable bool isField = false;
  DottedNode(std::string f, std::vector<std::string> m) : first(std::move(f)), members(std::move(m)) {}
  void bind(EvalCtx& c) const {
    if (!b.fresh(c.scope) || !b.ref) {
      if (c.scope.hasAlias(first)) {
        isField = true;
        b.set(c.scope, c.scope.resolveField(first, members[0]));
      } else {
        isField = false;
        b.set(c.scope, c.scope.resolve(first));
      }
    }
  }
  const Value& get(EvalCtx& c, Value& tmp) const override {
    bind(c);
    if (isField && b.ref && members.size() == 1)
      if (const Value* p = c.scope.peek(b.ref)) return *p;
    tmp = eval(c);
    return tmp;
  }
  Value eval(EvalCtx& c) const override {
    bind(c);
    Value out;
    if (isField) {
      if (!b.ref) variableNotFound(members[0]);
      c.scope.load(b.ref, out);
      applyProperties(c, members, 1, out);
      return out;
    }
    if (!b.ref) throw Error::of(xb::err::AliasNotFound, first);
    c.scope.load(b.ref, out);
    if (out.kind() != Kind::Object) throw Error::of(xb::err::AliasNotFound, first);
    applyProperties(c, members, 0, out);
    return out;
  }
};

// The evaluated arguments of a call: up to four temporaries on the stack,
// constructed only as needed; constants and stored fields are not copied.
class ArgBuffer {
 public:
  static constexpr size_t kSmall = 4;
  ArgBuffer(EvalCtx& c, const std::vector<NodePtr>& args) : n_(args.size()) {
    if (n_ <= kSmall) {
      ptrs_ = smallPtrs_;
      tmps_ = reinterpret_cast<Value*>(smallTmps_);
    } else {
      bigPtrs_.resize(n_);
      bigTmps_ = std::make_unique<Value[]>(n_);
      ptrs_ = bigPtrs_.data();
      tmps_ = bigTmps_.get();
    }
    for (size_t i = 0; i < n_; ++i) {
      if (n_ <= kSmall) {
        new (&tmps_[i]) Value();
        built_ = i + 1;
      }
      ptrs_[i] = &args[i]->get(c, tmps_[i]);
    }
  }
  ~ArgBuffer() {
    if (n_ <= kSmall)
      for (size_t i = 0; i < built_; ++i) tmps_[i].~Value();
  }
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  Args args() const { return Args(ptrs_, n_); }

 private:
  size_t n_, built_ = 0;
  const Value** ptrs_;
  Value* tmps_;
  const Value* smallPtrs_[kSmall];
  alignas(Value) unsigned char smallTmps_[kSmall * sizeof(Value)];
  std::vector<const Value*> bigPtrs_;
  std::unique_ptr<Value[]> bigTmps_;
};

int64_t subscript(const Value& v) {
  if (!v.isNumeric() || v.isNull()) mismatch();
  double d = v.toDouble();
  if (!(d > -1e9 && d < 1e9)) throw Error::of(xb::err::SubscriptOutOfBounds);
  return int64_t(d);
}

// The subscripts are evaluated first and the array resolved again after
// them, so that nothing they do can leave a stale Ref.
Value element(EvalCtx& c, const std::string& name, const std::vector<NodePtr>& args) {
  if (args.empty() || args.size() > 2) throw Error::of(xb::err::SubscriptOutOfBounds);
  int64_t i = subscript(args[0]->eval(c));
  int64_t j = args.size() == 2 ? subscript(args[1]->eval(c)) : 0;
  Ref ref = c.scope.resolveVariable(name);
  if (ref.kind == Ref::Kind::None) variableNotFound(name);
  if (ref.kind != Ref::Kind::Array) throw Error::of(xb::err::ArrayNotFound, name);
  Value out;
  c.scope.loadElement(ref, i, j, args.size() == 2, out);
  return out;
}

// The engine looks an unknown function up as a program file.
[[noreturn]] void unknownFunction(const std::string& name) {
  std::string lower = name;
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  throw Error::of(xb::err::FileNotFound, lower + ".prg");
}

[[noreturn]] void refused(const std::string& name) {
  throw Error(err::NotAllowed, "Function '" + name + "' is not allowed in a stored expression.");
}

const FunctionRegistry& registryOf(const CompileOptions& o) { return o.registry ? *o.registry : FunctionRegistry::current(); }

Value callFunction(EvalCtx& c, const Function& fn, const std::vector<NodePtr>& args) {
  int n = int(args.size());
  if (n < fn.minArgs || (fn.maxArgs >= 0 && n > fn.maxArgs)) throw Error::of(xb::err::FunctionArgument);
  ArgBuffer buf(c, args);
  CallContext cc{c.scope, c.options};
  return fn.impl(buf.args(), cc);
}

// name(args): an element of the array `name` when one is visible, else a call.
struct CallNode final : Node {
  std::string name;
  std::vector<NodePtr> args;
  mutable const Function* fn;
  Binding b;
  CallNode(std::string n, std::vector<NodePtr> a, const Function* f) : name(std::move(n)), args(std::move(a)), fn(f) {}
  Value eval(EvalCtx& c) const override {
    if (!b.fresh(c.scope)) b.set(c.scope, c.scope.resolveVariable(name));
    if (b.ref.kind == Ref::Kind::Array) return element(c, name, args);
    if (!fn) {
      // Bound late: a function may have been registered since compilation.
      const Function* f = registryOf(c.options).find(name);
      if (!f) unknownFunction(name);
      if (!f->safe && c.options.origin == Origin::Data) refused(f->name);
      fn = f;
    }
    return callFunction(c, *fn, args);
  }
};

// name[i] / name[i, j].
struct IndexNode final : Node {
  std::string name;
  std::vector<NodePtr> args;
  IndexNode(std::string n, std::vector<NodePtr> a) : name(std::move(n)), args(std::move(a)) {}
  Value eval(EvalCtx& c) const override { return element(c, name, args); }
};

struct BinaryNode final : Node {
  BinaryOp op;
  NodePtr l, r;
  BinaryNode(BinaryOp o, NodePtr a, NodePtr b) : op(o), l(std::move(a)), r(std::move(b)) {}
  Value eval(EvalCtx& c) const override {
    Value ta, tb;
    const Value& a = l->get(c, ta);
    const Value& b = r->get(c, tb);
    // Joining onto a left side that is our own temporary reuses its buffer.
    if (op == BinaryOp::Add && &a == &ta && ta.kind() == Kind::Character && !ta.isNull() && b.isText() && !b.isNull()) {
      ta.str().append(b.str());
      return ta;
    }
    return apply(op, a, b);
  }
};

struct NegateNode final : Node {
  NodePtr e;
  bool minus;
  NegateNode(NodePtr x, bool m) : e(std::move(x)), minus(m) {}
  Value eval(EvalCtx& c) const override {
    Value v = e->eval(c);
    if (minus) return negate(v);
    if (!(v.isNumeric() || v.kind() == Kind::Null)) mismatch();
    return v;
  }
};

struct NotNode final : Node {
  NodePtr e;
  explicit NotNode(NodePtr x) : e(std::move(x)) {}
  Value eval(EvalCtx& c) const override {
    int v = logicalOf(e->eval(c));
    return v < 0 ? Value::null(Kind::Logical) : Value::logical(v == 0);
  }
};

// A chain of .AND. or of .OR. (one node for the whole chain, so that a long
// generated condition stays a flat tree): operands are evaluated from the
// left and the chain stops as soon as the result is known; a null is unknown.
struct LogicNode final : Node {
  bool isAnd;
  std::vector<NodePtr> terms;
  LogicNode(bool a, std::vector<NodePtr> t) : isAnd(a), terms(std::move(t)) {}
  Value eval(EvalCtx& c) const override {
    int decisive = isAnd ? 0 : 1;
    bool unknown = false;
    for (const NodePtr& t : terms) {
      int v = logicalOf(t->eval(c));
      if (v == decisive) return Value::logical(v == 1);
      if (v < 0) unknown = true;
    }
    if (unknown) return Value::null(Kind::Logical);
    return Value::logical(isAnd);
  }
};

// Keeps an evaluation from recursing without end through EVALUATE(), TYPE()
// or & whose text names itself again (a variable holding "EVALUATE(x)").
class EvaluateNesting {
 public:
  EvaluateNesting() {
    if (++level_ > kMaxEvaluateNesting) {
      --level_;
      throw Error(xb::err::SyntaxError, "Syntax error: EVALUATE nests too deeply.");
    }
  }
  ~EvaluateNesting() { --level_; }
  EvaluateNesting(const EvaluateNesting&) = delete;
  EvaluateNesting& operator=(const EvaluateNesting&) = delete;

 private:
  static inline int level_ = 0;
};

// IIF(c, a, b): only the chosen branch is evaluated; a null condition picks b.
struct IifNode final : Node {
  NodePtr cond, a, b;
  IifNode(NodePtr c, NodePtr x, NodePtr y) : cond(std::move(c)), a(std::move(x)), b(std::move(y)) {}
  Value eval(EvalCtx& c) const override { return logicalOf(cond->eval(c)) == 1 ? a->eval(c) : b->eval(c); }
};

// ICASE(c1, v1, ..., [otherwise]).
struct IcaseNode final : Node {
  std::vector<NodePtr> args;
  explicit IcaseNode(std::vector<NodePtr> a) : args(std::move(a)) {}
  Value eval(EvalCtx& c) const override {
    size_t i = 0;
    for (; i + 1 < args.size(); i += 2)
      if (logicalOf(args[i]->eval(c)) == 1) return args[i + 1]->eval(c);
    return i < args.size() ? args[i]->eval(c) : Value::null();
  }
};

// The text an EVALUATE() or TYPE() compiles, kept while the text repeats.
struct TextCache {
  mutable std::string text;
  mutable std::unique_ptr<Expr> expr;
  const Expr& get(const std::string& t, const CompileOptions& o) const {
    if (!expr || t != text) {
      expr.reset();
      expr = std::make_unique<Expr>(Expr::compile(t, o));
      text = t;
    }
    return *expr;
  }
};

struct EvaluateNode final : Node {
  NodePtr arg;
  TextCache cache;
  explicit EvaluateNode(NodePtr a) : arg(std::move(a)) {}
  Value eval(EvalCtx& c) const override {
    Value t = arg->eval(c);
    if (!t.isText() || t.isNull()) throw Error::of(xb::err::FunctionArgument);
    EvaluateNesting nesting;
    return cache.get(t.str(), c.options).eval(c.scope);
  }
};

struct TypeNode final : Node {
  NodePtr arg;
  NodePtr mode;  // TYPE(text, 1): "A" for an array
  TextCache cache;
  TypeNode(NodePtr a, NodePtr m) : arg(std::move(a)), mode(std::move(m)) {}
  Value eval(EvalCtx& c) const override {
    Value t = arg->eval(c);
    if (!t.isText() || t.isNull()) throw Error::of(xb::err::FunctionArgument);
    if (mode) {
      Value m = mode->eval(c);
      if (!m.isNumeric() || m.toDouble() != 1) throw Error::of(xb::err::FunctionArgument);
      std::string n = upperName(t.str());
      while (!n.empty() && n.back() == ' ') n.pop_back();
      while (!n.empty() && n.front() == ' ') n.erase(0, 1);
      return Value::character(c.scope.resolveVariable(n).kind == Ref::Kind::Array ? "A" : "U");
    }
    EvaluateNesting nesting;
    try {
      Value v = cache.get(t.str(), c.options).eval(c.scope);
      return Value::character(std::string(1, typeLetter(v)));
    } catch (const Error&) {
      return Value::character("U");
    }
  }
};

struct CastNode final : Node {
  NodePtr arg;
  std::string type;
  int width, decimals;
  CastNode(NodePtr a, std::string t, int w, int d) : arg(std::move(a)), type(std::move(t)), width(w), decimals(d) {}
  Value eval(EvalCtx& c) const override { return castTo(arg->eval(c), type, width, decimals); }
};

// Methods run code of their own: never from a stored expression.
[[noreturn]] void refusedMethod(const std::string& name) {
  throw Error(err::NotAllowed, "Method '" + name + "' may not be called from a stored expression.");
}

// object.method(args).
struct MethodNode final : Node {
  NodePtr target;
  std::string method;
  std::vector<NodePtr> args;
  MethodNode(NodePtr t, std::string m, std::vector<NodePtr> a) : target(std::move(t)), method(std::move(m)), args(std::move(a)) {}
  Value eval(EvalCtx& c) const override {
    if (c.options.origin == Origin::Data) refusedMethod(method);
    Value obj = target->eval(c);
    if (obj.kind() != Kind::Object || obj.isNull()) throw Error::of(xb::err::UnknownMember, method);
    std::vector<Value> values;
    values.reserve(args.size());
    for (const auto& a : args) values.push_back(a->eval(c));
    return c.scope.callMethod(obj, method, std::move(values));
  }
};

// ---- macro substitution ----

bool identStartByte(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 0x80; }
bool identByte(unsigned char ch) { return identStartByte(ch) || (ch >= '0' && ch <= '9'); }

// Walks `text` outside string literals, calling `onMacro(pos)` at each '&'
// (which returns the position to continue from) and `copy(from, to)` for the rest.
template <class OnMacro, class Copy>
void walkMacros(std::string_view text, OnMacro onMacro, Copy copy) {
  size_t i = 0, from = 0;
  char prev = 0;  // last non-blank byte outside strings
  while (i < text.size()) {
    char ch = text[i];
    char close = ch == '\'' ? '\'' : ch == '"' ? '"' : (ch == '[' && !identByte(static_cast<unsigned char>(prev)) && prev != ']' && prev != ')') ? ']' : 0;
    if (close) {
      size_t end = text.find(close, i + 1);
      i = end == std::string_view::npos ? text.size() : end + 1;
      prev = close;
      continue;
    }
    if (ch == '&') {
      copy(from, i);
      i = from = onMacro(i);
      prev = 'a';
      continue;
    }
    if (ch != ' ' && ch != '\t') prev = ch;
    ++i;
  }
  copy(from, text.size());
}

bool hasMacro(std::string_view text) {
  bool found = false;
  walkMacros(
      text,
      [&](size_t p) {
        found = true;
        return p + 1;
      },
      [](size_t, size_t) {});
  return found;
}

// &name or &name. (the dot ends the name and is dropped): the text of the
// character variable `name`.
std::string expandMacros(std::string_view text, Scope& scope) {
  std::string out;
  walkMacros(
      text,
      [&](size_t p) {
        size_t s = p + 1, e = s;
        if (e >= text.size() || !identStartByte(static_cast<unsigned char>(text[e]))) syntaxError();
        while (e < text.size() && identByte(static_cast<unsigned char>(text[e]))) ++e;
        std::string name = upperName(text.substr(s, e - s));
        Ref r = scope.resolveVariable(name);
        Value v;
        if (!r) variableNotFound(name);
        scope.load(r, v);
        if (!v.isText() || v.isNull()) mismatch();
        out += v.str();
        if (e < text.size() && text[e] == '.') ++e;
        return e;
      },
      [&](size_t a, size_t b) { out.append(text.substr(a, b - a)); });
  return out;
}

struct MacroNode final : Node {
  std::string source;
  mutable std::string expanded;
  mutable NodePtr compiled;
  explicit MacroNode(std::string s) : source(std::move(s)) {}
  Value eval(EvalCtx& c) const override {
    EvaluateNesting nesting;
    std::string text = expandMacros(source, c.scope);
    if (!compiled || text != expanded) {
      compiled.reset();
      compiled = parse(text, c.options, false);
      expanded = std::move(text);
    }
    return compiled->eval(c);
  }
};

// ---- the parser ----

[[noreturn]] void tooDeep() { throw Error(xb::err::SyntaxError, "Syntax error: the expression nests too deeply."); }

// The depth of a node over these children; too deep a tree is refused.
int depthAbove(std::initializer_list<const Node*> kids) {
  int d = 0;
  for (const Node* k : kids)
    if (k && k->depth > d) d = k->depth;
  if (d + 1 > kMaxTreeDepth) tooDeep();
  return d + 1;
}
int depthAbove(const std::vector<NodePtr>& kids, const Node* also = nullptr) {
  int d = also ? also->depth : 0;
  for (const NodePtr& k : kids)
    if (k->depth > d) d = k->depth;
  if (d + 1 > kMaxTreeDepth) tooDeep();
  return d + 1;
}
NodePtr withDepth(NodePtr n, int d) {
  n->depth = d;
  return n;
}

// Operators on constants are applied once, when compiled; comparisons of
// text are left to run time, since SET EXACT may change in between. An
// operation that fails is kept, so that its error comes when it is evaluated.
NodePtr makeBinary(BinaryOp op, NodePtr l, NodePtr r) {
  auto* a = dynamic_cast<LiteralNode*>(l.get());
  auto* b = dynamic_cast<LiteralNode*>(r.get());
  bool setDependent = (op == BinaryOp::Eq || op == BinaryOp::Ne || op == BinaryOp::Lt || op == BinaryOp::Le ||
                       op == BinaryOp::Gt || op == BinaryOp::Ge) &&
                      ((a && a->v.isText()) || (b && b->v.isText()));
  if (a && b && !setDependent) {
    try {
      return std::make_unique<LiteralNode>(apply(op, a->v, b->v));
    } catch (const Error&) {
    }
  }
  int d = depthAbove({l.get(), r.get()});
  NodePtr n = std::make_unique<BinaryNode>(op, std::move(l), std::move(r));
  n->depth = d;
  return n;
}

NodePtr makeSign(NodePtr e, bool minus) {
  if (auto* a = dynamic_cast<LiteralNode*>(e.get()); a && minus) {
    try {
      return std::make_unique<LiteralNode>(negate(a->v));
    } catch (const Error&) {
    }
  }
  int d = depthAbove({e.get()});
  return withDepth(std::make_unique<NegateNode>(std::move(e), minus), d);
}

class Parser {
 public:
  Parser(std::string_view text, const CompileOptions& o) : lex_(text), opts_(o) { advance(); }

  NodePtr parseAll() {
    NodePtr n = parseOr();
    if (tok_.kind != Tok::End) syntaxError();
    return n;
  }

 private:
  void advance() { tok_ = lex_.next(); }
  bool accept(Tok k) {
    if (tok_.kind != k) return false;
    advance();
    return true;
  }
  void expect(Tok k) {
    if (!accept(k)) syntaxError();
  }

  // One level of the parser's own recursion, bounded.
  struct Nest : NestingLevel {
    explicit Nest(Parser& p) : NestingLevel(p.nest_, kMaxNesting, tooDeep) {}
  };

  NodePtr parseOr() {
    Nest nest(*this);
    NodePtr l = parseAnd();
    if (tok_.kind != Tok::Or) return l;
    std::vector<NodePtr> terms;
    terms.push_back(std::move(l));
    while (accept(Tok::Or)) terms.push_back(parseAnd());
    int d = depthAbove(terms);
    return withDepth(std::make_unique<LogicNode>(false, std::move(terms)), d);
  }
  NodePtr parseAnd() {
    NodePtr l = parseNot();
    if (tok_.kind != Tok::And) return l;
    std::vector<NodePtr> terms;
    terms.push_back(std::move(l));
    while (accept(Tok::And)) terms.push_back(parseNot());
    int d = depthAbove(terms);
    return withDepth(std::make_unique<LogicNode>(true, std::move(terms)), d);
  }
  NodePtr makeNot(NodePtr e) {
    int d = depthAbove({e.get()});
    return withDepth(std::make_unique<NotNode>(std::move(e)), d);
  }
  NodePtr parseNot() {
    if (accept(Tok::Not)) {
      Nest nest(*this);
      return makeNot(parseNot());
    }
    return parseRelation();
  }
  NodePtr parseRelation() {
    NodePtr l = parseAdditive();
    for (;;) {
      BinaryOp op;
      switch (tok_.kind) {
        case Tok::Eq: op = BinaryOp::Eq; break;
        case Tok::ExactEq: op = BinaryOp::ExactEq; break;
        case Tok::Ne: op = BinaryOp::Ne; break;
        case Tok::Lt: op = BinaryOp::Lt; break;
        case Tok::Le: op = BinaryOp::Le; break;
        case Tok::Gt: op = BinaryOp::Gt; break;
        case Tok::Ge: op = BinaryOp::Ge; break;
        case Tok::Dollar: op = BinaryOp::Contains; break;
        default: return l;
      }
      advance();
      l = makeBinary(op, std::move(l), parseAdditive());
    }
  }
  NodePtr parseAdditive() {
    NodePtr l = parseMultiplicative();
    for (;;) {
      if (accept(Tok::Plus)) l = makeBinary(BinaryOp::Add, std::move(l), parseMultiplicative());
      else if (accept(Tok::Minus)) l = makeBinary(BinaryOp::Sub, std::move(l), parseMultiplicative());
      else return l;
    }
  }
  NodePtr parseMultiplicative() {
    NodePtr l = parsePower();
    for (;;) {
      if (accept(Tok::Star)) l = makeBinary(BinaryOp::Mul, std::move(l), parsePower());
      else if (accept(Tok::Slash)) l = makeBinary(BinaryOp::Div, std::move(l), parsePower());
      else if (accept(Tok::Percent)) l = makeBinary(BinaryOp::Mod, std::move(l), parsePower());
      else return l;
    }
  }
  // Exponents group from the left; a sign binds tighter than them (-2^2 is 4).
  NodePtr parsePower() {
    NodePtr l = parseUnary();
    while (accept(Tok::Caret)) l = makeBinary(BinaryOp::Pow, std::move(l), parseUnary());
    return l;
  }
  NodePtr parseUnary() {
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus || tok_.kind == Tok::Not) {
      Nest nest(*this);
      Tok k = tok_.kind;
      advance();
      if (k == Tok::Not) return makeNot(parseUnary());
      return makeSign(parseUnary(), k == Tok::Minus);
    }
    return parsePrimary();
  }

  std::vector<NodePtr> parseArgs(Tok close) {
    std::vector<NodePtr> args;
    if (accept(close)) return args;
    for (;;) {
      args.push_back(parseOr());
      if (accept(Tok::Comma)) continue;
      expect(close);
      return args;
    }
  }

  NodePtr parsePrimary() {
    switch (tok_.kind) {
      case Tok::Number:
      case Tok::String:
      case Tok::Literal: {
        auto n = std::make_unique<LiteralNode>(std::move(tok_.value));
        advance();
        return n;
      }
      case Tok::LParen: {
        advance();
        NodePtr n = parseOr();
        expect(Tok::RParen);
        return n;
      }
      case Tok::Ident: break;
      default: syntaxError();
    }
    std::string name = std::move(tok_.text);
    advance();
    if (name == "CAST" && tok_.kind == Tok::LParen) {
      advance();
      return parseCast();
    }
    if (accept(Tok::LParen)) return parseCall(std::move(name), parseArgs(Tok::RParen));
    if (accept(Tok::LBracket)) {
      std::vector<NodePtr> subs = parseArgs(Tok::RBracket);
      int d = depthAbove(subs);
      return withDepth(std::make_unique<IndexNode>(std::move(name), std::move(subs)), d);
    }
    if (accept(Tok::Arrow)) {
      if (tok_.kind != Tok::Ident) syntaxError();
      std::string field = std::move(tok_.text);
      advance();
      if (name == "M") return std::make_unique<VariableNode>(std::move(field), std::vector<std::string>{});
      return std::make_unique<FieldNode>(std::move(name), std::move(field));
    }
    if (tok_.kind == Tok::Dot) {
      std::vector<std::string> members;
      while (accept(Tok::Dot)) {
        if (tok_.kind != Tok::Ident) syntaxError();
        members.push_back(std::move(tok_.text));
        advance();
      }
      std::string method;
      if (tok_.kind == Tok::LParen) {
        // obj.method(args): a method of the object the rest names.
        method = std::move(members.back());
        members.pop_back();
        if (name == "M" && members.empty()) syntaxError();
      }
      NodePtr target;
      if (name == "M") {
        std::string var = std::move(members[0]);
        members.erase(members.begin());
        target = std::make_unique<VariableNode>(std::move(var), std::move(members));
      } else if (members.empty()) {
        target = std::make_unique<NameNode>(std::move(name));
      } else {
        target = std::make_unique<DottedNode>(std::move(name), std::move(members));
      }
      if (method.empty()) return target;
      advance();
      if (opts_.origin == Origin::Data) refusedMethod(method);
      std::vector<NodePtr> margs = parseArgs(Tok::RParen);
      int d = depthAbove(margs, target.get());
      return withDepth(std::make_unique<MethodNode>(std::move(target), std::move(method), std::move(margs)), d);
    }
    return std::make_unique<NameNode>(std::move(name));
  }

  // CAST(expr AS type[(width[, decimals])] [NULL | NOT NULL]), after "CAST(".
  NodePtr parseCast() {
    NodePtr e = parseOr();
    if (tok_.kind != Tok::Ident || tok_.text != "AS") syntaxError();
    advance();
    if (tok_.kind != Tok::Ident) syntaxError();
    std::string type = std::move(tok_.text);
    advance();
    int width = -1, decimals = -1;
    auto number = [&] {
      if (tok_.kind != Tok::Number) syntaxError();
      double d = tok_.value.toDouble();
      if (!(d >= 0 && d <= 255)) syntaxError();
      advance();
      return int(d);
    };
    if (accept(Tok::LParen)) {
      width = number();
      if (accept(Tok::Comma)) decimals = number();
      expect(Tok::RParen);
    }
    if (tok_.kind == Tok::Not || (tok_.kind == Tok::Ident && tok_.text == "NOT")) advance();
    if (tok_.kind == Tok::Ident && tok_.text == "NULL") advance();
    expect(Tok::RParen);
    castTo(Value::null(), type, width, decimals);  // an unknown type fails here
    int d = depthAbove({e.get()});
    return withDepth(std::make_unique<CastNode>(std::move(e), std::move(type), width, decimals), d);
  }

  static bool isAbbrev(const std::string& name, std::string_view full, size_t minLen) {
    return name.size() >= minLen && name.size() <= full.size() && full.compare(0, name.size(), name) == 0;
  }

  NodePtr parseCall(std::string name, std::vector<NodePtr> args) {
    int d = depthAbove(args);
    return withDepth(makeCall(std::move(name), std::move(args)), d);
  }
  NodePtr makeCall(std::string name, std::vector<NodePtr> args) {
    if (name == "IIF") {
      if (args.size() != 3) throw Error::of(xb::err::FunctionArgument);
      return std::make_unique<IifNode>(std::move(args[0]), std::move(args[1]), std::move(args[2]));
    }
    if (name == "ICASE") {
      if (args.size() < 2) throw Error::of(xb::err::FunctionArgument);
      return std::make_unique<IcaseNode>(std::move(args));
    }
    if (isAbbrev(name, "EVALUATE", 4)) {
      if (args.size() != 1) throw Error::of(xb::err::FunctionArgument);
      return std::make_unique<EvaluateNode>(std::move(args[0]));
    }
    if (name == "TYPE") {
      if (args.empty() || args.size() > 2) throw Error::of(xb::err::FunctionArgument);
      return std::make_unique<TypeNode>(std::move(args[0]), args.size() == 2 ? std::move(args[1]) : nullptr);
    }
    const Function* fn = registryOf(opts_).find(name);
    if (fn && !fn->safe && opts_.origin == Origin::Data) refused(fn->name);
    // ALEN(a), ALINES(a, ...), ASCAN(a, ...): an array goes by its name, not
    // its first element.
    for (size_t i = 0; fn && i < args.size() && i < 32; ++i) {
      if (!(fn->arrayArgs & (1u << i))) continue;
      if (auto* n = dynamic_cast<NameNode*>(args[i].get())) {
        args[i] = std::make_unique<LiteralNode>(Value::character(n->name));
      } else if (auto* m = dynamic_cast<VariableNode*>(args[i].get()); m && m->props.empty()) {
        args[i] = std::make_unique<LiteralNode>(Value::character(m->name));
      } else {
        throw Error::of(xb::err::FunctionArgument);
      }
    }
    return std::make_unique<CallNode>(std::move(name), std::move(args), fn);
  }

  Lexer lex_;
  const CompileOptions& opts_;
  Token tok_;
  int nest_ = 0;
};

}  // namespace

NodePtr parse(std::string_view text, const CompileOptions& options, bool allowMacro) {
  if (hasMacro(text)) {
    if (!allowMacro) syntaxError();
    return std::make_unique<MacroNode>(std::string(text));
  }
  return Parser(text, options).parseAll();
}

Expr::Expr() = default;
Expr::~Expr() = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

Expr Expr::compile(std::string_view text, const CompileOptions& options) {
  Expr e;
  e.text_ = std::string(text);
  e.options_ = options;
  e.root_ = parse(e.text_, e.options_, true);
  return e;
}

Value Expr::eval(Scope& scope) const {
  if (!root_) syntaxError();
  struct Ending {
    Scope& s;
    ~Ending() { s.endEvaluation(); }
  } ending{scope};
  EvalCtx c{scope, options_};
  return root_->eval(c);
}

bool Expr::test(Scope& scope) const { return logicalOf(eval(scope)) == 1; }

Value evaluate(std::string_view text, Scope& scope, const CompileOptions& options) {
  return Expr::compile(text, options).eval(scope);
}

std::string typeOf(std::string_view text, Scope& scope, const CompileOptions& options) {
  try {
    Value v = Expr::compile(text, options).eval(scope);
    return std::string(1, typeLetter(v));
  } catch (const Error&) {
    return "U";
  }
}

}  // namespace xb::expr
