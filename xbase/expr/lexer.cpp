#include "xbase/expr/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "xbase/value/date.h"
#include "xbase/value/error.h"

namespace xb::expr {
namespace {

bool identStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool identChar(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
char up(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool matchWordCI(std::string_view src, size_t at, std::string_view word) {
  if (src.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (up(src[at + i]) != word[i]) return false;
  return true;
}

}  // namespace

void syntaxError() { throw Error::of(xb::err::SyntaxError); }

std::string upperName(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = up(c);
  return r;
}

Token Lexer::next() {
  while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\r' || src_[pos_] == '\n')) ++pos_;
  Token t;
  t.pos = pos_;
  if (pos_ >= src_.size()) {
    t.kind = Tok::End;
    return t;
  }
  bool afterName = last_ == Tok::Ident;
  char c = src_[pos_];
  auto one = [&](Tok k, size_t n = 1) {
    t.kind = k;
    pos_ += n;
  };
  auto peek = [&](size_t k) { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; };
  if (digit(c) || (c == '.' && digit(peek(1)))) {
    t = lexNumber(pos_);
  } else if (identStart(static_cast<unsigned char>(c))) {
    size_t s = pos_;
    while (pos_ < src_.size() && identChar(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    t.kind = Tok::Ident;
    t.text = upperName(src_.substr(s, pos_ - s));
    // The word operators, where a name cannot stand.
    if (t.text == "AND" || t.text == "OR" || t.text == "NOT") {
      bool operandEnded = last_ == Tok::Ident || last_ == Tok::Number || last_ == Tok::String || last_ == Tok::Literal ||
                          last_ == Tok::RParen || last_ == Tok::RBracket;
      if (t.text == "NOT" ? !operandEnded : operandEnded) t.kind = t.text == "AND" ? Tok::And : t.text == "OR" ? Tok::Or : Tok::Not;
    }
  } else {
    switch (c) {
      case '\'': t = lexString(pos_, '\''); break;
      case '"': t = lexString(pos_, '"'); break;
      case '[':
        if (afterName) one(Tok::LBracket);
        else t = lexString(pos_, ']');
        break;
      case ']': one(Tok::RBracket); break;
      case '(': one(Tok::LParen); break;
      case ')': one(Tok::RParen); break;
      case ',': one(Tok::Comma); break;
      case '{': t = lexBraced(pos_); break;
      case '+': one(Tok::Plus); break;
      case '-': peek(1) == '>' ? one(Tok::Arrow, 2) : one(Tok::Minus); break;
      case '*': peek(1) == '*' ? one(Tok::Caret, 2) : one(Tok::Star); break;
      case '/': one(Tok::Slash); break;
      case '%': one(Tok::Percent); break;
      case '^': one(Tok::Caret); break;
      case '$':
        if (digit(peek(1)) || (peek(1) == '.' && digit(peek(2))) || (peek(1) == '-' && digit(peek(2)))) {
          // $12.34: a currency literal
          size_t s = pos_;
          ++pos_;
          bool neg = false;
          if (src_[pos_] == '-') {
            neg = true;
            ++pos_;
          }
          Token n = lexNumber(pos_);
          long double units = std::round((long double)n.value.toDouble() * 10000.0L);
          // Beyond what 64 bits of ten-thousandths hold.
          if (!(units <= 9.2233720368547758e18L && units >= -9.2233720368547758e18L))
            throw Error::of(xb::err::NumericOverflow);
          t.kind = Tok::Literal;
          t.value = Value::currency(int64_t(neg ? -units : units));
          t.pos = s;
        } else {
          one(Tok::Dollar);
        }
        break;
      case '=': peek(1) == '=' ? one(Tok::ExactEq, 2) : one(Tok::Eq); break;
      case '#': one(Tok::Ne); break;
      case '!': peek(1) == '=' ? one(Tok::Ne, 2) : one(Tok::Not); break;
      case '<':
        if (peek(1) == '>') one(Tok::Ne, 2);
        else if (peek(1) == '=') one(Tok::Le, 2);
        else one(Tok::Lt);
        break;
      case '>': peek(1) == '=' ? one(Tok::Ge, 2) : one(Tok::Gt); break;
      case '.':
        if (!lexDotWord(t)) one(Tok::Dot);
        break;
      default: syntaxError();
    }
  }
  last_ = t.kind;
  return t;
}

bool Lexer::lexDotWord(Token& t) {
  static constexpr std::string_view words[] = {".NULL.", ".AND.", ".NOT.", ".OR.", ".T.", ".F.", ".Y.", ".N."};
  for (std::string_view w : words) {
    if (!matchWordCI(src_, pos_, w)) continue;
    pos_ += w.size();
    if (w == ".AND.") t.kind = Tok::And;
    else if (w == ".OR.") t.kind = Tok::Or;
    else if (w == ".NOT.") t.kind = Tok::Not;
    else {
      t.kind = Tok::Literal;
      t.value = w == ".NULL." ? Value::null() : Value::logical(w == ".T." || w == ".Y.");
    }
    return true;
  }
  return false;
}

Token Lexer::lexNumber(size_t start) {
  Token t;
  t.pos = start;
  t.kind = Tok::Number;
  size_t p = start;
  if (src_[p] == '0' && p + 1 < src_.size() && (src_[p + 1] == 'x' || src_[p + 1] == 'X')) {
    p += 2;
    size_t s = p;
    uint64_t v = 0;
    while (p < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[p]))) {
      char h = up(src_[p]);
      v = v * 16 + uint64_t(h <= '9' ? h - '0' : h - 'A' + 10);
      ++p;
    }
    if (p == s) syntaxError();
    pos_ = p;
    t.value = Value::number(double(v), -1, 0);
    return t;
  }
  int decimals = 0;
  while (p < src_.size() && digit(src_[p])) ++p;
  if (p < src_.size() && src_[p] == '.' && p + 1 < src_.size() && digit(src_[p + 1])) {
    ++p;
    size_t s = p;
    while (p < src_.size() && digit(src_[p])) ++p;
    decimals = int(p - s);
  } else if (p < src_.size() && src_[p] == '.' && !(p + 1 < src_.size() && identStart(static_cast<unsigned char>(src_[p + 1])))) {
    ++p;  // "12." is a number with no decimals
  }
  if (p < src_.size() && (src_[p] == 'e' || src_[p] == 'E')) {
    size_t q = p + 1;
    if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) ++q;
    if (q < src_.size() && digit(src_[q])) {
      while (q < src_.size() && digit(src_[q])) ++q;
      p = q;
    }
  }
  std::string num(src_.substr(start, p - start));
  pos_ = p;
  t.value = Value::number(std::strtod(num.c_str(), nullptr), -1, decimals);
  return t;
}

Token Lexer::lexString(size_t start, char close) {
  size_t end = src_.find(close, start + 1);
  if (end == std::string_view::npos) syntaxError();  // unterminated string
  Token t;
  t.pos = start;
  t.kind = Tok::String;
  t.value = Value::character(std::string(src_.substr(start + 1, end - start - 1)));
  pos_ = end + 1;
  return t;
}

// {^yyyy-mm-dd[ hh:mm[:ss][AM|PM]]}, {} and {//} (empty date), {:} and {/:} (empty datetime).
Token Lexer::lexBraced(size_t start) {
  size_t end = src_.find('}', start);
  if (end == std::string_view::npos) syntaxError();
  std::string body;
  for (char ch : src_.substr(start + 1, end - start - 1))
    if (ch != ' ' || (!body.empty() && body.back() != ' ')) body += ch;
  while (!body.empty() && body.back() == ' ') body.pop_back();
  Token t;
  t.pos = start;
  t.kind = Tok::Literal;
  pos_ = end + 1;
  if (body.empty() || body == "//" || body == "/") {
    t.value = Value::date(0);
    return t;
  }
  if (body == ":" || body == "/:" || body == "//:") {
    t.value = Value::datetime(0);
    return t;
  }
  if (body[0] != '^') syntaxError();
  const char* p = body.c_str() + 1;
  auto readInt = [&](int maxDigits) {
    int v = 0, n = 0;
    while (n < maxDigits && *p >= '0' && *p <= '9') {
      v = v * 10 + (*p - '0');
      ++p;
      ++n;
    }
    if (n == 0) syntaxError();
    return v;
  };
  auto sep = [&]() {
    if (*p == '-' || *p == '/' || *p == '.') ++p;
    else syntaxError();
  };
  int y = readInt(4);
  sep();
  int m = readInt(2);
  sep();
  int d = readInt(2);
  if (!validYmd(y, m, d)) syntaxError();
  int32_t jd = julianFromYmd(y, m, d);
  if (*p == 0) {
    t.value = Value::date(jd);
    return t;
  }
  if (*p == ',' || *p == 'T' || *p == 't') ++p;
  while (*p == ' ') ++p;
  int hh = 0, mi = 0, ss = 0;
  if (*p) {
    hh = readInt(2);
    if (*p == ':') {
      ++p;
      mi = readInt(2);
      if (*p == ':') {
        ++p;
        ss = readInt(2);
      }
    }
    while (*p == ' ') ++p;
    if (*p == 'a' || *p == 'A' || *p == 'p' || *p == 'P') {
      bool pm = *p == 'p' || *p == 'P';
      ++p;
      if (*p == 'm' || *p == 'M') ++p;
      if (hh < 1 || hh > 12) syntaxError();
      if (pm && hh < 12) hh += 12;
      if (!pm && hh == 12) hh = 0;
    }
    if (*p != 0 || hh > 23 || mi > 59 || ss > 59) syntaxError();
  }
  t.value = Value::datetime(datetimeFrom(jd, (int64_t(hh) * 3600 + mi * 60 + ss) * 1000));
  return t;
}

}  // namespace xb::expr
