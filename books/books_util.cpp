/*
 * Reads template and target rows for the number series and answers whether, or how often, a number
 * already occurs in a target. DBF targets are reached through the session's cursors, opened on
 * first need and not closed here, and are then scanned row by row. SQL targets go through the
 * server's catalogue and a counting query. Missing fields, tables or columns come back as empty,
 * zero, false, null or nullopt, so callers must allow for those results.
 */
#include "books/books_util.h"

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace trav {

using xb::Value;

std::string textOf(const xb::Cursor& c, const std::string& name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  if (v.isNull()) return {};
  if (v.isText()) return v.str();
  // Zero decimals give plain digits, so a numeric 1024 reads as "1024" and can be compared with
  // text keys.
  if (v.isNumeric()) return xb::alltrim(xb::fixed(v.toDouble(), 0));
  return {};
}

bool flagOf(const xb::Cursor& c, const std::string& name) {
  int i = c.fieldIndex(name);
  if (i < 0) return false;
  Value v = c.get(i);
  // A missing field, a null and a value of another kind all read as false.
  return !v.isNull() && v.kind() == xb::Kind::Logical && v.asBool();
}

double numberOf(const xb::Cursor& c, const std::string& name) {
  int i = c.fieldIndex(name);
  if (i < 0) return 0;
  Value v = c.get(i);
  return !v.isNull() && v.isNumeric() ? v.toDouble() : 0;
}

bool findTemplateRow(xb::Cursor& t, const std::string& keyColumn, const std::string& key) {
  const std::string col = xb::alltrim(keyColumn), want = xb::alltrim(key);
  if (!t.hasField(col)) return false;
  // equality of the trimmed keys: "SKLAD" must never take the row "SKLADY"
  if (!t.eof() && !t.deleted() && xb::alltrim(textOf(t, col)) == want) return true;
  // A failed scan leaves the cursor at end of file, whereas a missing key column returns before
  // the pointer moves.
  for (t.goTop(); !t.eof(); t.skip())
    if (xb::alltrim(textOf(t, col)) == want) return true;
  return false;
}

xb::Cursor* targetCursor(const std::string& alias) {
  const std::string name = xb::alltrim(alias);
  if (name.empty()) return nullptr;
  auto& s = xb::session();
  if (xb::Cursor* c = s.cursor(name)) return c;
  if (!opendbf(Value::character(name), Value::number(0))) return nullptr;
  // The cursor is looked up again by alias, because opendbf only reports success.
  return s.cursor(name);
}

std::vector<std::vector<Value>> storedRows(xb::Cursor& c, const std::vector<int>& fields) {
  std::vector<std::vector<Value>> out;
  const bool skipDeleted = xb::rt().set.deleted;
  auto pick = [&](auto&& get) {
    std::vector<Value> row;
    // Each result row keeps the order and length of `fields`; {3, -1} gives field 3, then a null.
    for (int f : fields) row.push_back(f < 0 ? Value::null() : get(f));
    out.push_back(std::move(row));
  };
  const int b = c.buffering();
  if ((b == 2 || b == 3) && c.hasPending() && c.table()) {
    // moving through a row-buffered cursor would save the host's row: read
    // the stored rows through an opening of our own
    auto t = xb::dbf::Table::open(c.sourcePath(), xb::dbf::OpenMode::Shared);
    for (uint32_t r = 1, n = t->recordCount(); r <= n; ++r) {
      xb::dbf::Record rec = t->read(r);
      if (skipDeleted && rec.deleted()) continue;
      pick([&](int f) { return rec.field(f); });
    }
    return out;
  }
  // Position and end-of-file state are taken before the scan, since loadRecord replaces the loaded
  // row.
  const uint32_t at = c.recno();
  const bool atEnd = c.eof();
  for (uint32_t r = 1, n = c.storedCount(); r <= n; ++r) {
    if (!c.loadRecord(r)) continue;
    if (skipDeleted && c.recordDeleted()) continue;
    pick([&](int f) { return c.fieldValue(f); });
  }
  // Record 0 stands for the end-of-file state here; otherwise the saved record is loaded again.
  c.loadRecord(atEnd ? 0 : at);
  return out;
}

bool dbfHolds(const std::string& alias, const std::string& column, const std::string& number) {
  xb::Cursor* c = targetCursor(alias);
  if (!c) return false;
  int f = c->fieldIndex(xb::alltrim(column));
  if (f < 0) return false;
  const std::string want = xb::alltrim(number);
  for (const auto& row : storedRows(*c, {f}))
    if (row[0].isText() && xb::alltrim(row[0].str()) == want) return true;
  return false;
}

int targetWidth(const std::string& alias, const std::string& column) {
  const std::string name = xb::alltrim(alias), col = xb::alltrim(column);
  if (name.empty() || col.empty()) return 0;
  if (xb::Cursor* c = xb::session().cursor(name)) return std::max(0, c->fieldWidth(col));
  auto app = oapp();
  // An SQL firm is answered from the catalogue alone; a failure there gives 0 without trying to
  // open a DBF.
  if (app && app->lsql) {
    xb::odbc::Connection* conn = xb::odbc::connection(int(app->sqlhndl));
    if (!conn) return 0;
    xb::odbc::Outcome o = conn->columns(name);
    if (!o.ok || o.results.empty()) return 0;
    auto fields = xb::odbc::fieldsFromCatalogue(o.results[0]);
    for (const auto& f : fields)
      if (xb::lower(f.name) == xb::lower(col)) return f.width;
    return 0;
  }
  xb::Cursor* c = targetCursor(name);
  return c ? std::max(0, c->fieldWidth(col)) : 0;
}

// Zero means the query ran and found no match, while nullopt means the count is unknown, so
// callers must keep the two apart.
std::optional<int64_t> sqlCountEqual(double h, const std::string& table, const std::string& column,
                                     const std::string& value) {
  try {
    std::string t = sqlCatalogueTable(h, xb::alltrim(table));
    if (t.empty()) return std::nullopt;
    std::string c = xb::odbc::checkedColumn(int(h), t, xb::alltrim(column));
    if (c.empty()) return std::nullopt;
    // The value is bound untrimmed: a stored "  125" matches "125", but a value with leading
    // blanks matches nothing.
    std::vector<xb::odbc::Param> p = {sqlParam("cislo", Value::character(value))};
    xb::odbc::Outcome o =
        sqlRun(h, "SELECT COUNT(*) AS pocet FROM " + xb::odbc::bracket(t) + " WHERE LTRIM(" + c + ") = ?", p);
    if (!o.ok) {
      xb::odbc::noteFailure(o, int(h));
      return std::nullopt;
    }
    if (o.results.empty() || o.results[0].rows.empty() || o.results[0].rows[0].empty()) return std::nullopt;
    const Value& v = o.results[0].rows[0][0];
    if (!v.isNumeric()) return std::nullopt;
    return int64_t(v.toDouble());
  } catch (const xb::Error&) {
    return std::nullopt;
  }
}

}  // namespace trav
