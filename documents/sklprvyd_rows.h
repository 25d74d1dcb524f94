// Rows read by the document form's loaders: a row's values by lower-case
// name, whether it came from a DBF table or from the server.
#pragma once

#include <map>
#include <string>

#include "frame/opendbf.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/odbc/connection.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::docrows {

using xb::Value;

// A row's values by lower-case name.
class Fields {
 public:
  Fields() = default;
  explicit Fields(const xb::Row& r) {
    for (const auto& [n, v] : r.items()) m_[xb::lower(n)] = v;
  }
  void set(const std::string& n, const Value& v) { m_[xb::lower(n)] = v; }
  bool has(const std::string& n) const { return m_.count(xb::lower(n)) > 0; }
  Value get(const std::string& n) const {
    auto it = m_.find(xb::lower(n));
    return it == m_.end() ? Value() : it->second;
  }
  std::string text(const std::string& n) const {
    Value v = get(n);
    return v.isText() ? xb::alltrim(v.str()) : std::string();
  }
  double num(const std::string& n) const {
    Value v = get(n);
    return v.kind() == xb::Kind::Null || v.isText() ? 0 : v.toDouble();
  }
  bool flag(const std::string& n) const {
    Value v = get(n);
    if (v.kind() == xb::Kind::Logical) return v.asBool();
    return v.kind() != xb::Kind::Null && !v.isText() && v.toDouble() != 0;
  }
  bool empty() const { return m_.empty(); }

 private:
  std::map<std::string, Value> m_;
};

inline xb::Row rowAt(const xb::odbc::ResultSet& rs, size_t r) {
  xb::Row f;
  for (size_t i = 0; i < rs.fields.size() && i < rs.rows[r].size(); ++i) f.set(xb::lower(rs.fields[i].name), rs.rows[r][i]);
  return f;
}
inline Fields rowOf(const xb::odbc::ResultSet& rs, size_t r) { return Fields(rowAt(rs, r)); }

inline Value dateOf(const Value& v) {
  if (v.kind() == xb::Kind::DateTime) return Value::date(xb::ttod(v.dtMs()));
  if (v.kind() == xb::Kind::Date) return v;
  return Value::date(0);
}

inline bool emptyDate(const Value& v) {
  return !(v.kind() == xb::Kind::Date || v.kind() == xb::Kind::DateTime) || dateOf(v).julian() == 0;
}

inline bool kgUnit(const std::string& unit) { return xb::upper(xb::alltrim(unit)).rfind("KG", 0) == 0; }

// The VAT rate of a card's level: "0" none, N the rate variable dphN (the
// card's own rate when its level is empty or names no rate).
inline double levelRate(const Fields& card) {
  const std::string level = card.text("dph_hlad");
  if (level.empty()) return card.num("dan");
  if (level == "0") return 0;
  const std::string var = "dph" + level;
  return xb::vars().type(var) == 'N' ? xb::vars().get(var).toDouble() : card.num("dan");
}

// Best before for a shelf life of `days` from today by the runtime's clock;
// from seven in the morning the day counts as gone.
inline Value bestBefore(double days) {
  const int64_t now = xb::rt().clock.now();
  const int32_t today = xb::ttod(now);
  const bool late = now - xb::datetimeFrom(today, 0) >= 7 * 3600000LL;
  return Value::date(today + int32_t(days) + (late ? 1 : 0));
}

// Every undeleted row of a firm's DBF table (opened when not yet open) with
// its record number; `each` answers false to stop. The caller's current
// table stays current. False when the table cannot be opened.
template <class Each>
bool eachDbfRow(const char* table, Each each) {
  xb::SelectGuard guard;
  auto& s = xb::session();
  try {
    if (!s.used(table)) opendbf(Value::character(table));
  } catch (const std::exception&) {
    return false;
  }
  xb::Cursor* t = s.cursor(table);
  for (uint32_t r = 1; t && r <= t->reccount(); ++r) {
    t->go(r);
    if (!t->deleted() && !each(*t, r)) break;
  }
  return t != nullptr;
}

// Whether this is the installation that a setting names (a prefix of the
// registered firm name `e_regfir`; an empty setting names none).
inline bool installation(const char* setting, const char* code) {
  const std::string want = xb::upper(xb::alltrim(xb::setting<std::string>(setting, code)));
  return !want.empty() && xb::upper(xb::alltrim(xb::setting<std::string>("e_regfir", ""))).rfind(want, 0) == 0;
}

}  // namespace trav::docrows
