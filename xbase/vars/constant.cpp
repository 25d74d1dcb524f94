#include "xbase/vars/constant.h"

#include <cstdlib>
#include <string>

#include "xbase/value/date.h"

namespace xb {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!digit(s[pos + i])) return false;
    out = out * 10 + (s[pos + i] - '0');
  }
  pos += n;
  return true;
}

std::optional<Value> dateLiteral(std::string_view s) {
  // s is the text between "{" and "}".
  s = trim(s);
  if (s.empty()) return Value::date(0);
  if (s[0] != '^') return std::nullopt;
  size_t p = 1;
  int y, m, d;
  if (!digits(s, p, 4, y) || p >= s.size() || s[p++] != '-' || !digits(s, p, 2, m) || p >= s.size() || s[p++] != '-' ||
      !digits(s, p, 2, d))
    return std::nullopt;
  if (!validYmd(y, m, d)) return std::nullopt;
  int32_t jd = julianFromYmd(y, m, d);
  if (p == s.size()) return Value::date(jd);
  if (s[p] != ' ') return std::nullopt;
  while (p < s.size() && s[p] == ' ') ++p;
  int hh, mm, ss = 0;
  if (!digits(s, p, 2, hh) || p >= s.size() || s[p++] != ':' || !digits(s, p, 2, mm)) return std::nullopt;
  if (p < s.size()) {
    if (s[p++] != ':' || !digits(s, p, 2, ss) || p != s.size()) return std::nullopt;
  }
  if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  return Value::datetime(datetimeFrom(jd, (int64_t(hh) * 3600 + mm * 60 + ss) * 1000));
}

std::optional<Value> numberLiteral(std::string_view s) {
  size_t p = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  size_t intStart = p;
  while (p < s.size() && digit(s[p])) ++p;
  if (p == intStart) return std::nullopt;
  int decimals = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    size_t fracStart = p;
    while (p < s.size() && digit(s[p])) ++p;
    decimals = int(p - fracStart);
  }
  if (p != s.size()) return std::nullopt;
  std::string text(s);
  double d = std::strtod(text.c_str(), nullptr);
  return Value::number(d, int(s.size()), decimals);
}

}  // namespace

std::optional<Value> parseConstant(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  char first = s.front();
  if (first == '\'' || first == '"' || first == '[') {
    char close = first == '[' ? ']' : first;
    if (s.size() < 2 || s.back() != close) return std::nullopt;
    return Value::character(std::string(s.substr(1, s.size() - 2)));
  }
  if (first == '{') {
    if (s.back() != '}') return std::nullopt;
    return dateLiteral(s.substr(1, s.size() - 2));
  }
  if (first == '.' && s.size() == 3 && s[2] == '.') {
    switch (s[1]) {
      case 'T': case 't': case 'Y': case 'y': return Value::logical(true);
      case 'F': case 'f': case 'N': case 'n': return Value::logical(false);
      default: return std::nullopt;
    }
  }
  return numberLiteral(s);
}

}  // namespace xb
