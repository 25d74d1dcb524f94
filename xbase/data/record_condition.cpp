#include "xbase/data/record_condition.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "xbase/expr/condition.h"
#include "xbase/dbf/field_bytes.h"
#include "xbase/text/codepage.h"
#include "xbase/text/collation.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace xb {

using expr::BinaryOp;

struct RecordCondition::Node {
  expr::Condition::Kind kind = expr::Condition::Compare;
  // And / Or / Not: the terms are the nodes first .. first+count-1.
  uint32_t first = 0, count = 0;
  // Compare
  BinaryOp op = BinaryOp::Eq;
  bool constantFirst = false;
  char type = 'C';
  int offset = 0, width = 0;
  bool integerConstant = false;  // I field against an integer constant
  double number = 0;
  int64_t whole = 0;
  std::vector<uint32_t> points, weights;  // text constant
  std::string text;                       // text constant as UTF-8
  // = and <> on text in MACHINE order where each character of the constant
  // is one byte of the code page: equal when the field's first `eqLength`
  // bytes are the pattern's (the constant padded with blanks to the field's
  // width) and `eqPossible` (the constant's part past the width is blank
  // where it counts).
  bool bytePattern = false, eqPossible = false;
  bool plainDigits = false;  // a number field read 8 bytes at once where it can
  bool digitsKey = false;    // a whole constant of 0 .. 99999999: its eight digits
  uint64_t digits = 0;       // in reading order
  size_t eqLength = 0;
  std::string pattern;
};

RecordCondition::RecordCondition() = default;
RecordCondition::~RecordCondition() = default;

namespace {

// A character's weight in MACHINE order, as value.cpp orders text.
uint32_t machineWeight(char32_t cp) {
  if (cp < 0x80) return cp;
  int b = codepageByte(cp, 1250);
  return b >= 0 ? uint32_t(b) : 0x100 + uint32_t(cp);
}

int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

bool logicalByte(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

// A number field's last 8 bytes (`end` is past the field; the bytes before
// a field narrower than 8 are taken as blanks) in the form our writes store
// an integer: blanks, then digits. The digits with the blanks as '0' in
// `y`; false for any other form (a sign, a point, blanks after digits,
// anything else), which the full reading takes.
inline bool plainDigits(const char* end, int width, uint64_t& y) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull, kHigh = 0x8080808080808080ull;
  uint64_t x;
  std::memcpy(&x, end - 8, 8);
  if (width < 8) {
    const uint64_t keep = ~0ull << (8 * (8 - width));
    x = (x & keep) | (kBlanks & ~keep);
  }
  const uint64_t z = x ^ kBlanks;
  const uint64_t blank = ~((((z & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | z) & kHigh) & kHigh;
  const uint64_t run = (blank >> 7) * 0xFF;  // the blanks as whole bytes: only the first ones
  if (run & (run + 1)) return false;
  y = x | (blank >> 3);  // a blank as '0'
  constexpr uint64_t kNibbles = 0xF0F0F0F0F0F0F0F0ull, kZeros = 0x3030303030303030ull;
  return (y & kNibbles) == kZeros && ((y + 0x0606060606060606ull) & kNibbles) == kZeros;
}

// The number plainDigits' eight digits make.
inline uint64_t digitsValue(uint64_t y) {
  uint64_t v = ((y & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// Eight digits as a number that orders as they read (the first most significant).
inline uint64_t readingOrder(uint64_t y) { return __builtin_bswap64(y); }

}  // namespace

int RecordCondition::numericField(std::string_view text, const dbf::Table& t) {
  size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
  if (a == std::string_view::npos) return -1;
  std::string_view name = text.substr(a, b - a + 1);
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return -1;
  int i = t.fieldIndex(name);
  if (i < 0) return -1;
  const dbf::FieldDef& f = t.fields()[size_t(i)];
  return (f.type == 'N' || f.type == 'F') && !f.nullable ? i : -1;
}

std::unique_ptr<RecordCondition> RecordCondition::compile(std::string_view text, const dbf::Table& t) {
  std::optional<expr::Condition> shape = expr::conditionShape(text);
  if (!shape) return nullptr;
  auto rc = std::unique_ptr<RecordCondition>(new RecordCondition());
  rc->codepage_ = t.codepage();
  rc->exact_ = rt().set.exact;
  rc->collate_ = rt().set.collate;
  for (int b = 0; b < 256; ++b) {
    char byte = char(b);
    std::string u = toUtf8(std::string_view(&byte, 1), rc->codepage_);
    size_t pos = 0;
    char32_t cp = utf8Next(u, pos);
    if (pos != u.size()) return nullptr;  // not one character a byte
    rc->point_[b] = uint32_t(cp);
    rc->weight_[b] = machineWeight(cp);
  }
  // Breadth first: a node's terms sit side by side.
  std::vector<const expr::Condition*> order{&*shape};
  rc->nodes_.resize(1);
  for (size_t at = 0; at < order.size(); ++at) {
    const expr::Condition& c = *order[at];
    Node& n = rc->nodes_[at];
    n.kind = c.kind;
    if (c.kind != expr::Condition::Compare) {
      n.first = uint32_t(order.size());
      n.count = uint32_t(c.terms.size());
      for (const auto& term : c.terms) order.push_back(&term);
      rc->nodes_.resize(order.size());
      continue;
    }
    int i = t.fieldIndex(c.name);
    if (i < 0) return nullptr;
    const dbf::FieldDef& f = t.fields()[size_t(i)];
    const Value& k = c.constant;
    if (f.nullable || k.isNull()) return nullptr;
    n.op = c.op;
    n.constantFirst = c.constantFirst;
    n.type = f.type;
    n.offset = f.offset;
    n.width = f.width;
    switch (f.type) {
      case 'C': {
        if (f.binary || !k.isText()) return nullptr;
        n.text = k.str();
        size_t pos = 0;
        std::string again;
        while (pos < n.text.size()) {
          char32_t cp = utf8Next(n.text, pos);
          n.points.push_back(uint32_t(cp));
          n.weights.push_back(machineWeight(cp));
          utf8Append(again, cp);
        }
        if (again != n.text) return nullptr;  // not valid UTF-8: the evaluator reads it its own way
        rc->patternFor(n);
        break;
      }
      case 'N':
      case 'F':
        if (!k.isNumeric()) return nullptr;
        n.number = k.toDouble();
        n.plainDigits = f.width <= 8 && f.offset + f.width >= 8;  // 8 bytes of the record end at the field's end
        if (n.plainDigits && n.number >= 0 && n.number <= 99999999 && n.number == std::floor(n.number)) {
          char digits[9];
          std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(n.number));
          uint64_t y;
          std::memcpy(&y, digits, 8);
          n.digitsKey = true;
          n.digits = readingOrder(y);
        }
        break;
      case 'I':
        if (!k.isNumeric()) return nullptr;
        n.integerConstant = k.kind() == Kind::Integer;
        n.whole = k.asInt();
        n.number = k.toDouble();
        break;
      case 'D':
        if (!k.isDateKind()) return nullptr;
        n.whole = k.kind() == Kind::Date ? datetimeFrom(k.julian(), 0) : k.dtMs();
        break;
      case 'L':
        if (k.kind() != Kind::Logical) return nullptr;
        n.whole = k.asBool() ? 1 : 0;
        break;
      default: return nullptr;
    }
  }
  return rc;
}

void RecordCondition::patternFor(Node& n) const {
  if (n.op != BinaryOp::Eq && n.op != BinaryOp::Ne) return;
  const size_t fw = size_t(n.width), cn = n.weights.size();
  // SET EXACT OFF with the field on the left compares the constant's length
  // only; otherwise the field's whole width, the shorter side padded with
  // blanks. Past the width the constant meets the field's padding, except
  // with SET EXACT OFF and the field on the right (it stops at its end).
  const bool prefixOnField = !n.constantFirst && !exact_;
  const size_t length = prefixOnField ? std::min(cn, fw) : fw;
  bool possible = true;
  if (!(n.constantFirst && !exact_))
    for (size_t k = fw; k < cn; ++k) possible = possible && n.weights[k] == 0x20;
  std::string pattern;
  for (size_t k = 0; k < length; ++k) {
    const uint32_t w = k < cn ? n.weights[k] : 0x20;
    int found = -1;
    for (int b = 0; b < 256; ++b)
      if (weight_[b] == w) {
        if (found >= 0) return;  // two bytes of one weight: the general compare
        found = b;
      }
    if (found < 0) possible = false;  // no byte of the field matches here
    pattern.push_back(char(found < 0 ? 0 : found));
  }
  n.bytePattern = true;
  n.pattern = std::move(pattern);
  n.eqLength = length;
  n.eqPossible = possible;
}

// The field's text against the constant, as compareText / collateCompare
// order them (the left operand first).
int RecordCondition::compareText(const Node& n, const unsigned char* field) const {
  const bool prefix = !exact_;
  const bool ordering = n.op != BinaryOp::Eq && n.op != BinaryOp::Ne;
  if (ordering && collate_ != "MACHINE") {
    std::string value = toUtf8(std::string_view(reinterpret_cast<const char*>(field), size_t(n.width)), codepage_);
    return n.constantFirst ? collateCompare(n.text, value, prefix, collate_) : collateCompare(value, n.text, prefix, collate_);
  }
  const uint32_t* cw = n.weights.data();
  const size_t cn = n.weights.size(), fn = size_t(n.width);
  const size_t na = n.constantFirst ? cn : fn, nb = n.constantFirst ? fn : cn;
  for (size_t k = 0;; ++k) {
    const bool aEnd = k >= na, bEnd = k >= nb;
    if (bEnd && (prefix || aEnd)) return 0;
    const uint32_t fw = k < fn ? weight_[field[k]] : 0x20, kw = k < cn ? cw[k] : 0x20;
    const uint32_t wa = n.constantFirst ? kw : fw, wb = n.constantFirst ? fw : kw;
    if (wa != wb) return wa < wb ? -1 : 1;
  }
}

bool RecordCondition::eval(size_t at, const char* record) const {
  const Node& n = nodes_[at];
  switch (n.kind) {
    case expr::Condition::And:
      for (uint32_t i = 0; i < n.count; ++i)
        if (!eval(n.first + i, record)) return false;
      return true;
    case expr::Condition::Or:
      for (uint32_t i = 0; i < n.count; ++i)
        if (eval(n.first + i, record)) return true;
      return false;
    case expr::Condition::Not: return !eval(n.first, record);
    case expr::Condition::Compare: break;
  }
  return compare(n, record);
}

uint32_t RecordCondition::firstPassing(const char* block, uint32_t k, uint32_t count, size_t length,
                                       bool skipDeleted) const {
  const Node& root = nodes_[0];
  const bool leaf = root.kind == expr::Condition::Compare;
  for (; k < count; ++k) {
    const char* rec = block + size_t(k) * length;
    if (skipDeleted && rec[0] == '*') continue;
    if (leaf ? compare(root, rec) : eval(0, rec)) return k;
  }
  return count;
}

bool RecordCondition::compare(const Node& n, const char* record) const {
  const char* p = record + n.offset;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  int cmp = 0;
  switch (n.type) {
    case 'C':
      if (n.op == BinaryOp::ExactEq) {
        // == on text: the same characters, as many.
        if (n.points.size() != size_t(n.width)) return false;
        for (int k = 0; k < n.width; ++k)
          if (point_[u[k]] != n.points[size_t(k)]) return false;
        return true;
      }
      if (n.bytePattern) {
        // Most rows differ in their first byte: no call for them.
        const bool eq = n.eqPossible && (n.eqLength == 0 || (char(u[0]) == n.pattern[0] &&
                                                             std::memcmp(u, n.pattern.data(), n.eqLength) == 0));
        return n.op == BinaryOp::Eq ? eq : !eq;
      }
      cmp = compareText(n, u);
      break;
    case 'N':
    case 'F': {
      uint64_t y;
      if (n.plainDigits && plainDigits(p + n.width, n.width, y)) {
        if (n.digitsKey) {
          // Eight digits each side, zeros before: they order as the numbers do.
          const uint64_t a = readingOrder(y);
          cmp = a < n.digits ? -1 : a > n.digits;
          if (n.constantFirst) cmp = -cmp;
          break;
        }
        const double x = double(digitsValue(y));  // what the full reading gives for this form
        cmp = n.constantFirst ? sign(n.number - x) : sign(x - n.number);
        break;
      }
      const double x = dbf::numericFieldValue(std::string_view(p, size_t(n.width)));
      cmp = n.constantFirst ? sign(n.number - x) : sign(x - n.number);
      break;
    }
    case 'I': {
      int32_t v;
      std::memcpy(&v, p, 4);
      if (n.integerConstant) {
        int64_t a = n.constantFirst ? n.whole : v, b = n.constantFirst ? v : n.whole;
        cmp = a < b ? -1 : a > b;
      } else {
        cmp = n.constantFirst ? sign(n.number - double(v)) : sign(double(v) - n.number);
      }
      break;
    }
    case 'D': {
      int64_t x = datetimeFrom(dbf::dateFieldJulian(std::string_view(p, 8)), 0);
      int64_t a = n.constantFirst ? n.whole : x, b = n.constantFirst ? x : n.whole;
      cmp = a < b ? -1 : a > b;
      break;
    }
    case 'L': {
      int x = logicalByte(p[0]) ? 1 : 0;
      cmp = n.constantFirst ? int(n.whole) - x : x - int(n.whole);
      break;
    }
  }
  switch (n.op) {
    case BinaryOp::Eq:
    case BinaryOp::ExactEq: return cmp == 0;
    case BinaryOp::Ne: return cmp != 0;
    case BinaryOp::Lt: return cmp < 0;
    case BinaryOp::Le: return cmp <= 0;
    case BinaryOp::Gt: return cmp > 0;
    case BinaryOp::Ge: return cmp >= 0;
    default: return false;
  }
}

}  // namespace xb
