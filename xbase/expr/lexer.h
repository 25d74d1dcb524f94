// Tokens of the xBase expression language. Internal to xbase/expr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/value/value.h"

namespace xb::expr {

enum class Tok : uint8_t {
  End,
  Number,    // value in `value`
  String,    // value in `value`
  Literal,   // .T. .F. .NULL., dates, currency: value in `value`
  Ident,     // upper-cased name in `text`
  LParen, RParen, LBracket, RBracket, Comma,
  Dot,       // member or alias separator
  Arrow,     // ->
  Plus, Minus, Star, Slash, Percent, Caret,  // ** lexes as Caret
  Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Dollar,
  And, Or, Not,
};

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;     // byte offset in the source
  std::string text;   // identifiers
  Value value;
};

// Splits an expression into tokens one at a time. `[` opens a string unless it
// directly follows a name (then it is a subscript). Throws Error 10.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  Token next();

 private:
  Token lexNumber(size_t start);
  Token lexString(size_t start, char close);
  Token lexBraced(size_t start);
  bool lexDotWord(Token& t);

  std::string_view src_;
  size_t pos_ = 0;
  Tok last_ = Tok::End;
};

// Upper case of ASCII letters, for names.
std::string upperName(std::string_view s);

[[noreturn]] void syntaxError();

}  // namespace xb::expr
