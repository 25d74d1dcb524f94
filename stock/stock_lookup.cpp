/*
 * Turns cursor rows, server results and stock layers into plain values. The field readers give a
 * blank where a column is absent, and readCard builds a card on top of them. query runs a
 * statement and copies its rows out, and keysOf shapes those rows into key lists for serverKeys
 * and pelornKeys, both over the second connection. layerKeysOf builds the same kind of list by
 * walking the table itself. In the key lists an empty optional means the source failed, while an
 * empty list means no row matched.
 */
#include "stock/stock_lookup.h"

#include <algorithm>
#include <exception>
#include <map>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"

namespace trav::stocklookup {

using xb::Value;

// The caller cannot tell a stored 0 from an absent column, the end of the file or a value of
// another type.
double numField(const xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0 || c.eof()) return 0;
  Value v = c.get(i);
  return v.isNumeric() ? v.toDouble() : 0;
}

// The text comes back with its padding, so callers that compare codes or keys trim it.
std::string textField(const xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0 || c.eof()) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

bool flagField(const xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0 || c.eof()) return false;
  Value v = c.get(i);
  if (v.kind() == xb::Kind::Logical) return v.asBool();
  return v.isNumeric() && v.toDouble() != 0;  // bit columns of the server
}

// Looks the cursor up by alias on each call, so it reads the row that is current now, not the one
// readCard saw, and gives 0 once the cursor is closed. Code " A1 " reads column `stava1`; an empty
// code reads the total `stav`.
double Card::columnStock(const std::string& code) const {
  if (!found) return 0;
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c) return 0;
  const std::string col = "stav" + xb::lower(xb::alltrim(code));
  return numField(*c, col.c_str());
}

Card readCard(const std::string& alias, const std::string& warehouse) {
  Card k;
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c || c->eof()) return k;
  k.found = true;
  k.alias = alias;
  k.kluc = flagField(*c, "kluc");
  k.nahrada = xb::alltrim(textField(*c, "nahrada"));
  k.stav = numField(*c, "stav");
  k.minstav = numField(*c, "minstav");
  k.rez_obj = numField(*c, "rez_obj");
  k.rezervacia = numField(*c, "rezervacia");
  // columnStock tests `found` and uses `alias`, so both must be set before this call.
  k.stavSkladu = k.columnStock(warehouse);
  return k;
}

// "a = ? AND b = ?" becomes "a = ?p1 AND b = ?p2". Each question mark is numbered, even inside a
// quoted text, so the input must hold them only as plain markers.
std::string numberedMarkers(const std::string& sql) {
  std::string text;
  size_t n = 0;
  for (char ch : sql) text += ch == '?' ? "?p" + std::to_string(++n) : std::string(1, ch);
  return text;
}

std::optional<xb::odbc::ResultSet> query(int h, const std::string& sql, const std::vector<Value>& params) {
  static const char* kResult = "_stockq";
  // Maps marker `p1` to params[0], `p2` to params[1] and so on. A marker with another name, or a
  // number beyond the list, is bound as null.
  auto source = [&params](const xb::odbc::Marker& m) -> Value {
    std::string name = xb::lower(m.name);
    if (name.size() > 1 && name[0] == 'p') {
      size_t i = size_t(std::atoi(name.c_str() + 1));
      if (i >= 1 && i <= params.size()) return params[i - 1];
    }
    return Value::null();
  };
  if (xb::odbc::exec(h, sql, kResult, source) < 1) return std::nullopt;
  // Returned as a copy, because each query stores its result under the same name.
  if (const xb::odbc::ResultSet* rs = xb::odbc::result(kResult)) return *rs;
  // Results delivered as cursors: read the cursor back and close it.
  xb::Cursor* c = xb::session().cursor(kResult);
  if (!c) return xb::odbc::ResultSet{};
  xb::odbc::ResultSet rs;
  rs.fields = c->fields();
  for (c->goTop(); !c->eof(); c->skip()) {
    std::vector<Value> row;
    for (int i = 0; i < c->fieldCount(); ++i) row.push_back(c->get(i));
    rs.rows.push_back(std::move(row));
  }
  // Closed only after the rows are copied, which leaves the alias free for the next query.
  xb::session().closeAlias(kResult);
  return rs;
}

namespace {

// Both columns must be present, otherwise the result counts as failed. Rows are neither dropped
// nor merged: a key that is not text becomes "" and a quantity that is not numeric becomes 0.
std::optional<std::vector<KeyQty>> keysOf(const std::optional<xb::odbc::ResultSet>& rs, const char* keyCol,
                                          const char* qtyCol) {
  if (!rs) return std::nullopt;
  const int k = rs->field(keyCol), q = rs->field(qtyCol);
  if (k < 0 || q < 0) return std::nullopt;
  std::vector<KeyQty> out;
  for (const auto& row : rs->rows) {
    KeyQty r;
    r.key = row[size_t(k)].isText() ? xb::alltrim(row[size_t(k)].str()) : std::string();
    r.qty = row[size_t(q)].isNumeric() ? row[size_t(q)].toDouble() : 0;
    out.push_back(std::move(r));
  }
  return out;
}

int secondConnection() {
  auto app = oapp();
  return app ? int(app->sqlhndl2) : -1;
}

}  // namespace

// Reads the whole table once and groups by key. Layers K1 of 5 March with 4, K2 of 1 March with 2
// and K1 of 20 February with 3 give K1 with 7, then K2 with 2.
std::optional<std::vector<KeyQty>> layerKeysOf(const std::string& item, const std::string& warehouse) {
  xb::SelectGuard keep;
  if (!opendbf("sklad")) return std::nullopt;
  xb::Cursor& c = xb::session().need("sklad");
  struct Acc {
    int32_t first = 0;
    size_t seen = 0;
    double qty = 0;
  };
  std::map<std::string, Acc> by;
  size_t order = 0;
  const std::string it = xb::alltrim(item), wh = xb::alltrim(warehouse);
  for (c.goTop(); !c.eof(); c.skip()) {
    if (xb::alltrim(textField(c, "skl_cislo")) != it || xb::alltrim(textField(c, "sklad")) != wh) continue;
    const double q = numField(c, "mnozstvo");
    // Skipped before the key is entered, so a used-up layer neither creates a key nor lends it an
    // earlier date.
    if (q <= 0) continue;
    const std::string key = xb::alltrim(textField(c, "kluc"));
    Value d = c.get("datum");
    // A layer without a date counts as day 0 and moves its key to the front.
    const int32_t jd = d.kind() == xb::Kind::Date ? d.julian() : 0;
    auto [pos, fresh] = by.try_emplace(key);
    // The test for a fresh key is needed because `first` starts at 0, and no real day is below
    // that.
    if (fresh || jd < pos->second.first) pos->second.first = jd;
    if (fresh) pos->second.seen = order++;
    pos->second.qty += q;
  }
  std::vector<std::pair<std::string, Acc>> rows(by.begin(), by.end());
  // The map is sorted by key text, so the order is rebuilt here: earliest day first, and for equal
  // days the key met first in the table.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second.first != b.second.first ? a.second.first < b.second.first : a.second.seen < b.second.seen;
  });
  std::vector<KeyQty> out;
  for (auto& [k, a] : rows) out.push_back({k, a.qty});
  return out;
}

std::optional<std::vector<KeyQty>> serverKeys(const std::string& item, const std::string& warehouse) {
  return keysOf(query(secondConnection(), "SELECT kluc, mnozstvo FROM s_stavkluc WHERE skl_cislo = ?p1 AND sklad = ?p2",
                      {Value::character(xb::alltrim(item)), Value::character(xb::alltrim(warehouse))}),
                "kluc", "mnozstvo");
}

// Rows are not summed here, so a document with two matching receipts appears twice. The second
// marker and the second parameter are both added only for a non-empty substitute and must stay in
// step.
std::optional<std::vector<KeyQty>> pelornKeys(const std::string& item, const std::string& substitute) {
  std::string sql =
      "SELECT dod_list, mnozstvo FROM spohyby WHERE pr_vyd = 'P' AND (skl_cislo = ?p1" +
      std::string(substitute.empty() ? "" : " OR skl_cislo = ?p2") +
      ") AND ((druh_poh = '01' AND sklad IN ('4', '5')) OR (druh_poh = '05' AND partner = '003250')) ORDER BY datum";
  std::vector<Value> p{Value::character(xb::alltrim(item))};
  if (!substitute.empty()) p.push_back(Value::character(xb::alltrim(substitute)));
  return keysOf(query(secondConnection(), sql, p), "dod_list", "mnozstvo");
}

}  // namespace trav::stocklookup
