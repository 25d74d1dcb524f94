#include "frame/numbering.h"

#include <cctype>
#include <cstdlib>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"

namespace trav {

using xb::Value;

namespace {

// The digits of `s` from its start, leading zeros dropped, plus one.
std::string increment(std::string_view s) {
  std::string d;
  for (char ch : s) {
    if (ch < '0' || ch > '9') break;
    d += ch;
  }
  size_t nz = d.find_first_not_of('0');
  d = nz == std::string::npos ? std::string() : d.substr(nz);
  if (d.empty()) return "1";
  for (size_t i = d.size(); i-- > 0;) {
    if (d[i] != '9') {
      ++d[i];
      return d;
    }
    d[i] = '0';
  }
  return "1" + d;
}

}  // namespace

std::string nextKey(const std::string& last) { return increment(xb::alltrim(last)); }

std::string nextNumber(const std::string& last, const std::string& prefix, const std::string& suffix, int digits,
                       bool alignRight, int fieldWidth) {
  std::string t = xb::alltrim(last);
  int drop = xb::len(prefix), cut = xb::len(suffix);
  int keep = xb::len(t) - drop - cut;
  std::string rest = keep > 0 ? xb::substr(t, drop + 1, keep) : std::string();
  std::string n = increment(xb::ltrim(rest));
  if (digits > 0 && xb::len(n) < digits) n = xb::replicate("0", digits - xb::len(n)) + n;
  std::string out = prefix + n + suffix;
  if (alignRight && xb::len(out) < fieldWidth) out = xb::space(fieldWidth - xb::len(out)) + out;
  return out;
}

namespace {

std::string text(xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  if (v.isText()) return v.str();
  if (v.isNumeric()) return xb::alltrim(xb::fixed(v.toDouble(), 0));
  return {};
}

bool flag(xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  if (i < 0) return false;
  Value v = c.get(i);
  return v.kind() == xb::Kind::Logical && v.asBool();
}

int number(xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  if (i < 0) return 0;
  Value v = c.get(i);
  return v.isNumeric() ? int(v.toDouble()) : 0;
}

// A field of the numbered table named by a template column: only a real
// field name counts; the name is never evaluated.
int fieldOf(xb::Cursor& target, const std::string& name) {
  std::string n = xb::alltrim(name);
  if (n.empty() || n.size() > 128) return -1;
  for (size_t i = 0; i < n.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(n[i]);
    if (!(std::isalpha(ch) || ch == '_' || (i > 0 && std::isdigit(ch)))) return -1;
  }
  return target.fieldIndex(n);
}

// Writes a number given as text into a field of the numbered record, as
// text for text fields and as its value for numeric ones.
void putNumber(xb::Cursor& target, int field, const std::string& value) {
  const auto& f = target.fields()[size_t(field)];
  switch (f.type) {
    case 'C':
    case 'V':
    case 'M':
      target.replace(f.name, Value::character(value));
      break;
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y':
      target.replace(f.name, Value::number(std::strtod(xb::alltrim(value).c_str(), nullptr)));
      break;
    default:
      break;  // a field that cannot hold a number is left alone
  }
}

std::string defaultAlias(const std::string& given) {
  if (!xb::alltrim(given).empty()) return xb::alltrim(given);
  auto form = xb::forms().active();
  if (form && form->hasProperty("calias")) {
    Value v = form->get("calias");
    if (v.isText()) return xb::upper(xb::alltrim(v.str()));
  }
  return {};
}

// Opens the template table as `dabacis` (a copy of `cpredloha` when
// `copy`), or `cpredloha` under its own name; the cursor, nullptr when it
// cannot be opened.
xb::Cursor* openTemplates(const std::string& cpredloha, bool copy) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (s.used("dabacis")) s.closeAlias("dabacis");
  std::string name = xb::alltrim(cpredloha);
  if (name.empty()) {
    if (!opendbf(Value::character("dabacis"), Value::number(1))) return nullptr;
    return s.cursor("dabacis");
  }
  if (!s.used(name) && !opendbf(Value::character(name), Value::number(1))) return nullptr;
  if (!copy) return s.cursor(name);
  xb::Cursor& src = s.need(name);
  std::vector<xb::FieldDef> fields;
  for (const auto& f : src.fields()) fields.push_back({f.name, f.type, f.width, f.decimals});
  std::vector<std::vector<std::pair<int, Value>>> rows;
  uint32_t at = src.recno();
  for (src.goTop(); !src.eof(); src.skip()) {
    std::vector<std::pair<int, Value>> r;
    for (int i = 0; i < src.fieldCount(); ++i) r.emplace_back(i, src.get(i));
    rows.push_back(std::move(r));
  }
  if (at >= 1 && at <= src.reccount()) src.go(at);
  s.select(s.freeArea());
  xb::Cursor& c = s.createCursor("dabacis", fields);
  for (const auto& r : rows) c.append(r);
  c.goTop();
  return &c;
}

// Positions `t` on its template row; false when there is none.
bool findTemplate(xb::Cursor& t, const startapp::NumberingArgs& a, const std::string& alias) {
  bool byKey = !xb::alltrim(a.cpredloha).empty() && !xb::alltrim(a.ckey).empty();
  int keyField = byKey ? fieldOf(t, a.cpole) : t.fieldIndex("alias");
  if (keyField < 0) return false;
  std::string want = byKey ? xb::alltrim(a.ckey) : xb::rtrim(alias);
  for (t.goTop(); !t.eof(); t.skip()) {
    Value v = t.get(keyField);
    std::string have = v.isText() ? xb::rtrim(v.str()) : v.isNumeric() ? xb::alltrim(xb::fixed(v.toDouble(), 0)) : "";
    if (byKey ? have == want || xb::alltrim(have) == want : xb::upper(have) == xb::upper(want)) return true;
  }
  return false;
}

// The highest value of the field in the table's text order ("" when empty).
std::string highestKey(xb::Cursor& target, int field) {
  std::string best;
  uint32_t at = target.recno();
  for (target.goTop(); !target.eof(); target.skip()) {
    Value v = target.get(field);
    std::string k = v.isText() ? xb::alltrim(v.str()) : v.isNumeric() ? xb::alltrim(xb::fixed(v.toDouble(), 0)) : "";
    if (xb::compareText(k, best, false, true) > 0) best = k;
  }
  target.go(at);
  return best;
}

bool sameName(const std::string& a, const std::string& b) {
  return !xb::alltrim(a).empty() && xb::upper(xb::alltrim(a)) == xb::upper(xb::alltrim(b));
}

}  // namespace

bool startapp::pridajcislo(const NumberingArgs& a) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    std::string alias = defaultAlias(a.cktalias);
    xb::Cursor* t = openTemplates(a.cpredloha, true);
    if (!t || !findTemplate(*t, a, alias)) return false;
    xb::Cursor* target = alias.empty() ? nullptr : s.cursor(alias);
    if (!target) return false;

    const std::string primkey = text(*t, "primkey"), dokprem = text(*t, "dokprem"), ineprem = text(*t, "ineprem");
    const int keyField = fieldOf(*target, primkey), docField = fieldOf(*target, dokprem),
              ineField = fieldOf(*target, ineprem);
    auto width = [&](int f) { return f < 0 ? 0 : target->fields()[size_t(f)].width; };
    bool docGiven = false;

    if (keyField >= 0) {
      std::string last = xb::alltrim(text(*t, "pospkey"));
      if (last.empty()) last = highestKey(*target, keyField);
      std::string key;
      if (docField >= 0 && sameName(dokprem, primkey)) {
        key = nextNumber(last, xb::rtrim(text(*t, "dokpred")), xb::rtrim(text(*t, "dokza")), number(*t, "dokpocnul"),
                         flag(*t, "dokvpravo"), width(docField));
        docGiven = true;
      } else {
        key = nextKey(last);
      }
      // a copied template table keeps its own value; only the copy changes
      if (t->hasField("pospkey")) t->replace("pospkey", Value::character(key));
      putNumber(*target, keyField, key);
    }
    if (!docGiven && docField >= 0 && flag(*t, "dokautcis"))
      putNumber(*target, docField,
                nextNumber(text(*t, "dokpdoklad"), xb::rtrim(text(*t, "dokpred")), xb::rtrim(text(*t, "dokza")),
                           number(*t, "dokpocnul"), flag(*t, "dokvpravo"), width(docField)));
    if (ineField >= 0 && flag(*t, "ineautcis")) {
      bool right = flag(*t, "inevpravo");
      putNumber(*target, ineField,
                nextNumber(text(*t, "inepdoklad"), xb::rtrim(text(*t, "inepred")), xb::rtrim(text(*t, "ineza")),
                           right ? 0 : number(*t, "inepocnul"), right, width(ineField)));
    }
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

bool startapp::zapiscislo(const NumberingArgs& a) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    std::string alias = defaultAlias(a.cktalias);
    xb::Cursor* t = openTemplates(a.cpredloha, false);
    if (!t || !findTemplate(*t, a, alias)) return false;
    xb::Cursor* target = alias.empty() ? nullptr : s.cursor(alias);
    if (!target) return false;
    const std::pair<const char*, const char*> pairs[] = {{"dokprem", "dokpdoklad"}, {"ineprem", "inepdoklad"}};
    for (const auto& [nameCol, lastCol] : pairs) {
      int f = fieldOf(*target, text(*t, nameCol));
      if (f < 0 || !t->hasField(lastCol)) continue;
      Value v = target->get(f);
      std::string used = v.isText() ? v.str() : v.isNumeric() ? xb::alltrim(xb::fixed(v.toDouble(), 0)) : "";
      t->replace(lastCol, Value::character(used));
    }
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

}  // namespace trav
