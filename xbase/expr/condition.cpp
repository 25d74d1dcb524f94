#include "xbase/expr/condition.h"

#include "xbase/expr/lexer.h"
#include "xbase/value/error.h"

namespace xb::expr {

namespace {

// The same precedence as the compiler's: OR over AND over NOT over one
// relation; a parenthesis holds a whole condition again.
class ShapeParser {
 public:
  explicit ShapeParser(std::string_view text) : lex_(text) { advance(); }

  std::optional<Condition> all() {
    std::optional<Condition> c = parseOr();
    if (!c || tok_.kind != Tok::End) return std::nullopt;
    return c;
  }

 private:
  void advance() { tok_ = lex_.next(); }

  std::optional<Condition> chain(Condition::Kind kind, Tok joiner) {
    std::optional<Condition> first = kind == Condition::Or ? parseAnd() : parseNot();
    if (!first || tok_.kind != joiner) return first;
    Condition c;
    c.kind = kind;
    c.terms.push_back(std::move(*first));
    while (tok_.kind == joiner) {
      advance();
      std::optional<Condition> next = kind == Condition::Or ? parseAnd() : parseNot();
      if (!next) return std::nullopt;
      c.terms.push_back(std::move(*next));
    }
    return c;
  }
  std::optional<Condition> parseOr() { return ++depth_ > 64 ? std::nullopt : chain(Condition::Or, Tok::Or); }
  std::optional<Condition> parseAnd() { return chain(Condition::And, Tok::And); }

  std::optional<Condition> parseNot() {
    if (tok_.kind == Tok::Not) {
      advance();
      std::optional<Condition> inner = parseNot();
      if (!inner) return std::nullopt;
      Condition c;
      c.kind = Condition::Not;
      c.terms.push_back(std::move(*inner));
      return c;
    }
    if (tok_.kind == Tok::LParen) {
      advance();
      std::optional<Condition> inner = parseOr();
      if (!inner || tok_.kind != Tok::RParen) return std::nullopt;
      advance();
      // `(a = 1) = .T.` compares a condition: not this shape.
      if (relation(tok_.kind)) return std::nullopt;
      return inner;
    }
    return parseCompare();
  }

  static bool relation(Tok k) {
    switch (k) {
      case Tok::Eq: case Tok::ExactEq: case Tok::Ne: case Tok::Lt: case Tok::Le: case Tok::Gt: case Tok::Ge:
      case Tok::Dollar: return true;
      default: return false;
    }
  }

  // A bare name: an identifier not followed by a call, a subscript, an
  // alias separator or a member.
  bool name(std::string& out) {
    if (tok_.kind != Tok::Ident) return false;
    out = tok_.text;
    advance();
    return !(tok_.kind == Tok::LParen || tok_.kind == Tok::LBracket || tok_.kind == Tok::Dot || tok_.kind == Tok::Arrow);
  }

  // A literal, or a minus before a number.
  bool constant(Value& out) {
    if (tok_.kind == Tok::Minus) {
      advance();
      if (tok_.kind != Tok::Number) return false;
      out = negate(tok_.value);
      advance();
      return true;
    }
    if (tok_.kind != Tok::Number && tok_.kind != Tok::String && tok_.kind != Tok::Literal) return false;
    out = std::move(tok_.value);
    advance();
    return true;
  }

  std::optional<Condition> parseCompare() {
    Condition c;
    if (tok_.kind == Tok::Ident) {
      if (!name(c.name)) return std::nullopt;
    } else if (constant(c.constant)) {
      c.constantFirst = true;
    } else {
      return std::nullopt;
    }
    switch (tok_.kind) {
      case Tok::Eq: c.op = BinaryOp::Eq; break;
      case Tok::ExactEq: c.op = BinaryOp::ExactEq; break;
      case Tok::Ne: c.op = BinaryOp::Ne; break;
      case Tok::Lt: c.op = BinaryOp::Lt; break;
      case Tok::Le: c.op = BinaryOp::Le; break;
      case Tok::Gt: c.op = BinaryOp::Gt; break;
      case Tok::Ge: c.op = BinaryOp::Ge; break;
      default: return std::nullopt;
    }
    advance();
    if (c.constantFirst) {
      if (!name(c.name)) return std::nullopt;
    } else if (!constant(c.constant)) {
      return std::nullopt;
    }
    // `a = 1 = .T.` chains relations: not this shape.
    if (relation(tok_.kind)) return std::nullopt;
    return c;
  }

  Lexer lex_;
  Token tok_;
  int depth_ = 0;
};

}  // namespace

std::optional<Condition> conditionShape(std::string_view text) {
  if (text.find('&') != std::string_view::npos) return std::nullopt;  // a macro expands at each evaluation
  try {
    return ShapeParser(text).all();
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace xb::expr
