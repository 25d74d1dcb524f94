#include "xbase/sql/tag_seek.h"

#include <algorithm>
#include <cctype>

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

std::optional<std::vector<uint32_t>> TagSeeker::seek(int column, const std::vector<KeyBound>& bounds, size_t limit) {
  if (!serves(column)) return std::nullopt;
  // The others' changes first, then a shared lock while the tag is walked.
  cdx::StructuralIndex* s = cdx::StructuralIndex::of(*table_);
  if (!s) return std::nullopt;
  cdx::StructuralIndex::ReadGuard guard(*s);
  cdx::Tag* found = tagOf(column);
  if (!found || found->keyType() != keyTypes_[size_t(column)]) return std::nullopt;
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
    if (b.value.isNull()) return std::vector<uint32_t>{};  // a null bound matches nothing
    if (!keyable(ft, tag.keyType(), b.value)) return std::nullopt;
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
        return std::nullopt;  // text ranges keep their own comparison rules
      }
    } else {
      if (b.op == 'p' || b.op == 'r') return std::nullopt;
      k.key = tag.searchKey(b.value, true);
    }
    bs.push_back(std::move(k));
  }
  // The walk starts at the largest lower edge and stops at the first entry
  // past an upper one (keys are in byte order, ascending in the tree).
  std::string start;
  for (const B& b : bs)
    if ((b.op == '=' || b.op == 'p' || b.op == '>') && b.key > start) start = b.key;
  auto within = [&](std::string_view k, bool& past) {
    bool ok = true;
    for (const B& b : bs) {
      int c = k.compare(0, b.op == 'p' ? b.key.size() : std::string_view::npos, b.key);
      switch (b.op) {
        case '=': case 'p':
          if (c > 0) past = true;
          ok = ok && c == 0;
          break;
        case '<':
          if (c > 0 || (c == 0 && !b.orEqual)) past = true;
          ok = ok && (c < 0 || (c == 0 && b.orEqual));
          break;
        case '>': ok = ok && (c > 0 || (c == 0 && b.orEqual)); break;
        default: break;
      }
    }
    return ok;
  };
  cdx::Tree& t = tag.tree();
  std::vector<uint32_t> out;
  for (cdx::Pos p = t.lowerBound(start); p.valid(); p = t.next(p)) {
    bool past = false;
    if (within(t.keyAt(p), past)) out.push_back(t.recAt(p));
    if (past || out.size() > limit) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace xb::sql
