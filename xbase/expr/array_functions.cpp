// Functions over arrays passed by name: ALEN() and ALINES(). The compiler
// hands them the array's name as text (see parseCall); the scope keeps the
// arrays.
#include <algorithm>

#include "xbase/expr/functions.h"
#include "xbase/value/error.h"

namespace xb::expr {

namespace {

const std::string& arrayName(Args a) {
  if (a.empty() || a[0].kind() != Kind::Character) badArgument();
  return a[0].str();
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool matchesAt(const std::string& s, size_t pos, const std::string& d, bool noCase) {
  if (d.empty() || pos + d.size() > s.size()) return false;
  for (size_t i = 0; i < d.size(); ++i) {
    char a = s[pos + i], b = d[i];
    if (noCase ? lowerAscii(a) != lowerAscii(b) : a != b) return false;
  }
  return true;
}

std::string trimSpaces(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// ALINES flags.
constexpr int kTrim = 1, kKeepLastEmpty = 2, kDropEmpty = 4, kNoCase = 8, kKeepDelimiters = 16;

std::vector<std::string> splitLines(const std::string& text, int flags, std::vector<std::string> delims) {
  if (delims.empty()) delims = {"\r\n", "\r", "\n"};
  // At one place the longest delimiter wins (CR LF is one break, not two).
  std::stable_sort(delims.begin(), delims.end(), [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
  std::vector<std::string> out;
  std::string piece;
  bool endedOnDelimiter = false;
  auto push = [&](std::string p) {
    if (flags & kTrim) p = trimSpaces(p);
    if ((flags & kDropEmpty) && p.empty()) return;
    out.push_back(std::move(p));
  };
  for (size_t i = 0; i < text.size();) {
    const std::string* hit = nullptr;
    for (const auto& d : delims)
      if (matchesAt(text, i, d, flags & kNoCase)) {
        hit = &d;
        break;
      }
    if (!hit) {
      piece.push_back(text[i++]);
      endedOnDelimiter = false;
      continue;
    }
    if (flags & kKeepDelimiters) piece += text.substr(i, hit->size());
    i += hit->size();
    push(std::move(piece));
    piece.clear();
    endedOnDelimiter = true;
  }
  // The text after the last break: an empty one only with flag 2.
  if (!piece.empty() || !endedOnDelimiter || (flags & kKeepLastEmpty)) push(std::move(piece));
  return out;
}

}  // namespace

void registerArrayFunctions(FunctionRegistry& r) {
  // ALEN(array [, 0 | 1 | 2]): elements, rows, or columns (0 for one dimension).
  r.add("ALEN", 1, 2, [](Args a, CallContext& c) {
    const std::string& name = arrayName(a);
    int64_t what = hasArg(a, 1) ? argInt(a, 1) : 0;
    if (what < 0 || what > 2) badArgument();
    Ref ref = c.scope.resolveVariable(name);
    size_t rows = 0, cols = 0;
    if (ref.kind != Ref::Kind::Array || !c.scope.arrayShape(ref, rows, cols))
      throw Error::of(xb::err::ArrayNotFound, name);
    size_t n = what == 1 ? rows : what == 2 ? cols : rows * (cols ? cols : 1);
    return Value::number(double(n));
  });
  // ALINES(array, text [, flags | lTrim] [, delimiter, ...]): the lines of
  // the text into a one-dimensional array made to fit; the number of lines.
  r.add("ALINES", 2, -1, [](Args a, CallContext& c) {
    const std::string& name = arrayName(a);
    std::string text;
    if (!a[1].isNull()) {
      if (!a[1].isText()) badArgument();
      text = a[1].str();
    }
    int flags = 0;
    if (hasArg(a, 2)) {
      if (a[2].kind() == Kind::Logical) flags = a[2].asBool() ? kTrim : 0;
      else flags = int(argInt(a, 2));
    }
    std::vector<std::string> delims;
    for (size_t i = 3; i < a.size(); ++i) {
      if (!a[i].isText()) badArgument();
      if (!a[i].str().empty()) delims.push_back(a[i].str());
    }
    std::vector<std::string> lines = splitLines(text, flags, std::move(delims));
    size_t n = lines.size();
    std::vector<Value> elems;
    for (auto& l : lines) elems.push_back(Value::character(std::move(l)));
    if (elems.empty()) elems.push_back(Value::character(""));
    const size_t rows = elems.size();
    if (!c.scope.storeArray(name, rows, 0, std::move(elems))) throw Error::of(xb::err::ArrayNotFound, name);
    return Value::number(double(n));
  });
}

}  // namespace xb::expr
