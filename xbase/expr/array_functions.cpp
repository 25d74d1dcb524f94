// Functions over arrays passed by name: ALEN(), ALINES(), ASCAN(), ASORT(),
// ADEL(), AINS(), ACOPY(), AELEMENT(), ASUBSCRIPT(). The compiler hands them
// the array's name as text (see Function::arrayArgs); the scope keeps the
// arrays, which these read and store whole.
#include <algorithm>

#include "xbase/expr/functions.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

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

Value count(size_t n) { return Value::number(double(n), -1, 0); }

// A 1-based element or row number argument within 1..limit, else Error 31.
size_t position(Args a, size_t i, size_t limit) {
  int64_t n = argInt(a, i);
  if (n < 1 || size_t(n) > limit) throw Error::of(xb::err::SubscriptOutOfBounds);
  return size_t(n);
}

// ASCAN's test of one element: values of another kind never match; text
// follows SET EXACT unless the flags override it.
bool scanMatch(const Value& e, const Value& x, bool noCase, int exact) {
  if (e.isNull() || x.isNull()) return false;
  bool bothText = e.isText() && x.isText();
  if (!bothText && !(e.isNumeric() && x.isNumeric()) && !(e.isDateKind() && x.isDateKind()) && e.kind() != x.kind())
    return false;
  if (bothText) {
    std::string a = noCase ? upper(e.str()) : e.str(), b = noCase ? upper(x.str()) : x.str();
    bool ex = exact < 0 ? rt().set.exact : exact == 1;
    return compareText(a, b, !ex, ex) == 0;
  }
  if (e.kind() == Kind::Logical) return e.asBool() == x.asBool();
  try {
    return compare(e, x, true) == 0;
  } catch (const Error&) {
    return false;
  }
}

// ASORT's order of two values: kinds first (so mixed arrays still sort),
// then values; `noCase` compares text in upper case.
int sortCompare(const Value& a, const Value& b, bool noCase) {
  auto group = [](const Value& v) {
    if (v.isNull()) return 0;
    if (v.isText()) return 1;
    if (v.isNumeric()) return 2;
    if (v.isDateKind()) return 3;
    if (v.kind() == Kind::Logical) return 4;
    return 5;
  };
  int ga = group(a), gb = group(b);
  if (ga != gb) return ga < gb ? -1 : 1;
  switch (ga) {
    case 1:
      return noCase ? compareText(upper(a.str()), upper(b.str()), false, true) : compareText(a.str(), b.str(), false, true);
    case 2:
    case 3: return compare(a, b, true);
    case 4: return int(a.asBool()) - int(b.asBool());
    default: return 0;
  }
}

}  // namespace

void registerArrayFunctions(FunctionRegistry& r) {
  // ASCAN(array, value [, start [, count [, column [, flags]]]]): the number
  // of the first matching element (of its row with flag 8), 0 when none.
  // Flags: 1 ignore case, 4 use bit 2 for exactness instead of SET EXACT.
  r.add("ASCAN", 2, 6, [](Args a, CallContext& c) {
    ArrayCopy arr = readArray(c.scope, arrayArg(a, 0));
    size_t n = arr.elems.size();
    size_t start = hasArg(a, 2) && !a[2].isNull() && argInt(a, 2) > 0 ? position(a, 2, n) : 1;
    int64_t cnt = hasArg(a, 3) ? argInt(a, 3) : -1;
    int64_t col = hasArg(a, 4) ? argInt(a, 4) : -1;
    int flags = hasArg(a, 5) ? int(argInt(a, 5)) : 0;
    if (col > 0 && size_t(col) > arr.width()) throw Error::of(xb::err::SubscriptOutOfBounds);
    int exact = (flags & 4) ? ((flags & 2) ? 1 : 0) : -1;
    size_t end = cnt < 0 ? n : std::min(n, start - 1 + size_t(cnt));
    for (size_t i = start; i <= end; ++i) {
      if (col > 0 && (i - 1) % arr.width() + 1 != size_t(col)) continue;
      if (scanMatch(arr.elems[i - 1], a[1], flags & 1, exact))
        return count((flags & 8) && arr.cols ? (i - 1) / arr.width() + 1 : i);
    }
    return count(0);
  }, true, 1);
  // ASORT(array [, start [, count [, descending [, flags]]]]): elements, or
  // for two dimensions whole rows by the column of `start`; 1, or -1 when
  // nothing could be sorted.
  r.add("ASORT", 1, 5, [](Args a, CallContext& c) {
    const std::string& name = arrayArg(a, 0);
    ArrayCopy arr = readArray(c.scope, name);
    size_t n = arr.elems.size(), w = arr.width();
    size_t start = hasArg(a, 1) && argInt(a, 1) > 0 ? position(a, 1, n) : 1;
    int64_t cnt = hasArg(a, 2) ? argInt(a, 2) : -1;
    bool desc = hasArg(a, 3) && argInt(a, 3) != 0;
    bool noCase = hasArg(a, 4) && (argInt(a, 4) & 1);
    size_t key = (start - 1) % w;
    size_t firstRow = (start - 1) / w;
    size_t rows = arr.rows - firstRow;
    if (cnt >= 0) rows = std::min(rows, size_t(cnt));
    std::vector<std::vector<Value>> block(rows);
    for (size_t i = 0; i < rows; ++i)
      block[i].assign(arr.elems.begin() + long((firstRow + i) * w), arr.elems.begin() + long((firstRow + i + 1) * w));
    std::stable_sort(block.begin(), block.end(), [&](const std::vector<Value>& x, const std::vector<Value>& y) {
      int cmp = sortCompare(x[key], y[key], noCase);
      return desc ? cmp > 0 : cmp < 0;
    });
    for (size_t i = 0; i < rows; ++i)
      std::move(block[i].begin(), block[i].end(), arr.elems.begin() + long((firstRow + i) * w));
    writeArray(c.scope, name, std::move(arr));
    return count(1);
  }, true, 1);
  // ADEL(array, n [, 2]) / AINS(array, n [, 2]): removes or inserts an
  // element (one dimension), a row, or with 2 a column; the size stays, the
  // freed places hold .F.; 1.
  auto shift = [](bool insert) {
    return [insert](Args a, CallContext& c) {
      const std::string& name = arrayArg(a, 0);
      ArrayCopy arr = readArray(c.scope, name);
      bool column = hasArg(a, 2) && argInt(a, 2) == 2;
      size_t w = arr.width();
      if (column && !arr.cols) badArgument();
      if (!arr.cols) {
        size_t at = position(a, 1, arr.elems.size()) - 1;
        auto& e = arr.elems;
        if (insert) {
          e.insert(e.begin() + long(at), Value::logical(false));
          e.pop_back();
        } else {
          e.erase(e.begin() + long(at));
          e.push_back(Value::logical(false));
        }
      } else if (column) {
        size_t at = position(a, 1, w) - 1;
        for (size_t rr = 0; rr < arr.rows; ++rr) {
          auto b = arr.elems.begin() + long(rr * w);
          if (insert) {
            std::move_backward(b + long(at), b + long(w - 1), b + long(w));
            b[long(at)] = Value::logical(false);
          } else {
            std::move(b + long(at) + 1, b + long(w), b + long(at));
            b[long(w - 1)] = Value::logical(false);
          }
        }
      } else {
        size_t row = (position(a, 1, arr.elems.size()) - 1) / w;
        auto& e = arr.elems;
        if (insert) {
          e.insert(e.begin() + long(row * w), w, Value::logical(false));
          e.resize(arr.rows * w);
        } else {
          e.erase(e.begin() + long(row * w), e.begin() + long((row + 1) * w));
          e.resize(arr.rows * w, Value::logical(false));
        }
      }
      writeArray(c.scope, name, std::move(arr));
      return count(1);
    };
  };
  r.add("ADEL", 2, 3, shift(false), true, 1);
  r.add("AINS", 2, 3, shift(true), true, 1);
  // ACOPY(source, target [, first [, count [, firstTarget]]]): elements in
  // row order; a missing target is made the source's shape, a short one
  // grows. The number of elements copied.
  r.add("ACOPY", 2, 5, [](Args a, CallContext& c) {
    ArrayCopy src = readArray(c.scope, arrayArg(a, 0));
    const std::string& targetName = arrayArg(a, 1);
    size_t n = src.elems.size();
    size_t first = hasArg(a, 2) ? position(a, 2, n) : 1;
    int64_t cnt = hasArg(a, 3) ? argInt(a, 3) : -1;
    size_t copied = cnt < 0 ? n - first + 1 : std::min(n - first + 1, size_t(cnt));
    ArrayCopy dst;
    Ref ref = c.scope.resolveVariable(targetName);
    if (ref.kind == Ref::Kind::Array) dst = readArray(c.scope, targetName);
    else dst = ArrayCopy{src.rows, src.cols, std::vector<Value>(n, Value::logical(false))};
    size_t to = hasArg(a, 4) ? size_t(std::max<int64_t>(1, argInt(a, 4))) : 1;
    size_t need = to - 1 + copied;
    if (need > dst.elems.size()) {
      if (dst.cols) dst.rows = (need + dst.cols - 1) / dst.cols;
      else dst.rows = need;
      dst.elems.resize(dst.rows * dst.width(), Value::logical(false));
    }
    for (size_t i = 0; i < copied; ++i) dst.elems[to - 1 + i] = src.elems[first - 1 + i];
    writeArray(c.scope, targetName, std::move(dst));
    return count(copied);
  }, true, 3);
  // AELEMENT(array, row [, column]) / ASUBSCRIPT(array, element, 1 | 2).
  r.add("AELEMENT", 2, 3, [](Args a, CallContext& c) {
    ArrayCopy arr = readArray(c.scope, arrayArg(a, 0));
    if (!arr.cols || !hasArg(a, 2)) return count(position(a, 1, arr.elems.size()));
    size_t row = position(a, 1, arr.rows), col = position(a, 2, arr.cols);
    return count((row - 1) * arr.cols + col);
  }, true, 1);
  r.add("ASUBSCRIPT", 3, 3, [](Args a, CallContext& c) {
    ArrayCopy arr = readArray(c.scope, arrayArg(a, 0));
    size_t e = position(a, 1, arr.elems.size());
    int64_t which = argInt(a, 2);
    if (which != 1 && which != 2) badArgument();
    if (!arr.cols) {
      if (which == 2) badArgument();
      return count(e);
    }
    return count(which == 1 ? (e - 1) / arr.cols + 1 : (e - 1) % arr.cols + 1);
  }, true, 1);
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
    return Value::number(double(n), -1, 0);
  }, true, 1);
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
    return Value::number(double(n), -1, 0);
  }, true, 1);
}

}  // namespace xb::expr
