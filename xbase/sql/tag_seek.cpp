#include "xbase/sql/tag_seek.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/index.h"
#include "xbase/text/strings.h"

namespace xb::sql {

namespace {

std::string trimUpper(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t a = s.find_first_not_of(' ');
  s = a == std::string::npos ? std::string() : s.substr(a);
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool keyable(char fieldType, char keyType, const Value& v) {
  if (v.isNull()) return false;
  switch (keyType) {
    case 'C': return v.isText();
    case 'N': return v.isNumeric() && fieldType != 'I';
    case 'I': return v.isNumeric();
    case 'D': return v.kind() == Kind::Date;
    case 'T': return v.kind() == Kind::DateTime;
    case 'L': return v.kind() == Kind::Logical;
    default: return false;
  }
}

}  // namespace

void TagSeeker::bind(dbf::Table& table) {
  table_ = &table;
  tags_.assign(table.fields().size(), std::string());
  keyTypes_.assign(table.fields().size(), 0);
  widths_.assign(table.fields().size(), 0);
  auto* s = cdx::StructuralIndex::of(table);
  if (!s) return;
  cdx::Index& ix = s->index();
  for (int n = 1; n <= ix.tagCount(); ++n) {
    cdx::Tag* t = ix.tag(n);
    if (!t || !t->maintainable() || t->unique() || !ix.forText(n).empty()) continue;
    int col = table.fieldIndex(trimUpper(ix.keyText(n)));
    if (col < 0 || !tags_[size_t(col)].empty()) continue;
    const dbf::FieldDef& f = table.fields()[size_t(col)];
    bool ok = false;
    switch (f.type) {
      case 'C': ok = t->keyType() == 'C' && t->collation().machine() && !f.binary; break;
      case 'N': case 'F': case 'B': case 'Y': ok = t->keyType() == 'N'; break;
      case 'I': ok = t->keyType() == 'I' || t->keyType() == 'N'; break;
      case 'D': ok = t->keyType() == 'D'; break;
      case 'T': ok = t->keyType() == 'T'; break;
      case 'L': ok = t->keyType() == 'L'; break;
      default: break;
    }
    if (!ok) continue;
    tags_[size_t(col)] = t->name();
    keyTypes_[size_t(col)] = t->keyType();
    widths_[size_t(col)] = f.width;
  }
}

bool TagSeeker::serves(int column) const {
  return column >= 0 && size_t(column) < tags_.size() && !tags_[size_t(column)].empty();
}

bool TagSeeker::exact(int column) const { return serves(column) && keyTypes_[size_t(column)] != 'C'; }

cdx::Tag* TagSeeker::tagOf(int column) const {
  auto* s = cdx::StructuralIndex::of(*table_);
  return s ? s->index().tag(tags_[size_t(column)]) : nullptr;
}

bool TagSeeker::seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out, size_t limit) {
  out.clear();
  if (!serves(column)) return false;
  // The others' changes first, then a shared lock while the tag is walked.
  cdx::StructuralIndex* s = cdx::StructuralIndex::of(*table_);
  if (!s) return false;
  cdx::StructuralIndex::ReadGuard guard(*s);
  cdx::Tag* found = tagOf(column);
  if (!found || found->keyType() != keyTypes_[size_t(column)]) return false;
  cdx::Tag& tag = *found;
  const char ft = table_->fields()[size_t(column)].type;
  const int w = widths_[size_t(column)];
  // Each bound as key bytes: = and r an exact key, p a leading part, < > a side.
  struct B {
    char op;
    bool orEqual;
    std::string key;
  };
  std::vector<B> bs;
  for (const KeyBound& b : bounds) {
    if (b.value.isNull()) return true;  // a null bound matches nothing
    if (!keyable(ft, tag.keyType(), b.value)) return false;
    B k{b.op, b.orEqual, {}};
    if (tag.keyType() == 'C') {
      if (b.op == 'p') {
        // `col = v`: the row, padded, begins with v: it begins with v's
        // leading part up to the width without trailing blanks.
        k.key = tag.searchKey(Value::character(left(rtrim(b.value.str()), w)), false);
      } else if (b.op == 'r' || b.op == '=') {
        // `v = col`: v, padded, begins with the row: the row is v cut or padded to the width.
        k.op = '=';
        k.key = tag.searchKey(Value::character(padr(left(b.value.str(), w), w)), true);
      } else {
        return false;  // text ranges keep their own comparison rules
      }
    } else {
      if (b.op == 'p' || b.op == 'r') return false;
      k.key = tag.searchKey(b.value, true);
    }
    bs.push_back(std::move(k));
  }
  // The walk starts at the largest lower edge and stops at the first entry
  // past an upper one (keys are in byte order, ascending in the tree). Lower
  // edges hold for good once an entry meets them all, so past that only the
  // upper edges are compared.
  std::string start;
  for (const B& b : bs)
    if ((b.op == '=' || b.op == 'p' || b.op == '>') && b.key > start) start = b.key;
  auto cmp = [](std::string_view k, const B& b) {
    if (b.op != 'p' && k.size() == 8 && b.key.size() == 8) {
      // Numeric and date keys: eight bytes, compared as one big-endian word.
      uint64_t x, y;
      std::memcpy(&x, k.data(), 8);
      std::memcpy(&y, b.key.data(), 8);
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    return k.compare(0, b.op == 'p' ? b.key.size() : std::string_view::npos, b.key);
  };
  auto below = [&](std::string_view k) {
    for (const B& b : bs) {
      if (b.op == '<') continue;
      int c = cmp(k, b);
      if (c < 0 || (c == 0 && b.op == '>' && !b.orEqual)) return true;
    }
    return false;
  };
  auto past = [&](std::string_view k) {
    for (const B& b : bs) {
      if (b.op == '>') continue;
      int c = cmp(k, b);
      if (c > 0 || (c == 0 && b.op == '<' && !b.orEqual)) return true;
    }
    return false;
  };
  cdx::Tree& t = tag.tree();
  bool lowerMet = false;
  t.walk(t.lowerBound(start), [&](std::string_view k, uint32_t rec) {
    if (past(k)) return false;
    if (!lowerMet) {
      if (below(k)) return true;
      lowerMet = true;
    }
    out.push_back(rec);
    return out.size() <= limit;
  });
  sortRecords(out);
  return true;
}

// Entries of one key come in record order, so a range is a few ascending
// runs: already in order, or sorted by its bytes (a radix sort, no compares).
void TagSeeker::sortRecords(std::vector<uint32_t>& recs) {
  if (std::is_sorted(recs.begin(), recs.end())) return;
  if (recs.size() < 256) {
    std::sort(recs.begin(), recs.end());
    return;
  }
  scratch_.resize(recs.size());
  uint32_t* from = recs.data();
  uint32_t* to = scratch_.data();
  for (int shift = 0; shift < 32; shift += 11) {
    size_t counts[2049] = {};
    for (size_t i = 0; i < recs.size(); ++i) ++counts[((from[i] >> shift) & 2047) + 1];
    for (int d = 1; d < 2049; ++d) counts[d] += counts[d - 1];
    for (size_t i = 0; i < recs.size(); ++i) to[counts[(from[i] >> shift) & 2047]++] = from[i];
    std::swap(from, to);
  }
  // Three passes: the sorted run is in the scratch buffer.
  if (from != recs.data()) std::copy(from, from + recs.size(), recs.data());
}

}  // namespace xb::sql
