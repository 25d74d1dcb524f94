/*
 * Gives the order code one way to read, write, open and lock its tables on both DBF and SQL
 * Server. sqlFirm makes the choice: on SQL Server the buffering guard does nothing, the row lock
 * only moves to the row, and openTable yields a cursor without rows. SQL statements run on the
 * application's sqlhndl2 handle, and without an application they report failure through the return
 * value. The two guards act for the length of a scope and undo in their destructors only what they
 * changed themselves.
 */
#include "stock/order_support.h"

#include <cmath>
#include <exception>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::orders {

using xb::Value;

// Without an application object the DBF branch is taken.
bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}

bool flag(const char* name) { return xb::setting<bool>(name, false); }

// Anything but one to six digits gives 0, the same as no application: " 12 " gives 12, "12a" and
// "1234567" give 0. The length limit keeps std::stoi within the range of int.
int rightsLevel() {
  auto app = oapp();
  if (!app) return 0;
  const std::string t = xb::alltrim(app->cdbpravo);
  if (t.empty() || t.size() > 6) return 0;
  for (char ch : t)
    if (ch < '0' || ch > '9') return 0;
  return std::stoi(t);
}

bool pelornInstallation() {
  return xb::upper(xb::alltrim(xb::setting<std::string>("e_regfir", ""))).rfind("PELORN", 0) == 0;
}

double num(const xb::Cursor& c, const char* name) { return stocklookup::numField(c, name); }
std::string text(const xb::Cursor& c, const char* name) { return stocklookup::textField(c, name); }
bool logical(const xb::Cursor& c, const char* name) { return stocklookup::flagField(c, name); }
// Returns a date in every case, so callers can compare julian() directly. A missing field, the end
// of the table or another type gives the empty date, and a datetime is cut to its day.
Value date(const xb::Cursor& c, const char* name) {
  if (!c.hasField(name) || c.eof()) return Value::date(0);
  Value v = c.get(name);
  if (v.kind() == xb::Kind::DateTime) return Value::date(xb::datetimeDay(v.dtMs()));
  return v.kind() == xb::Kind::Date ? v : Value::date(0);
}
bool sameText(const std::string& a, const std::string& b) { return xb::rtrim(a) == xb::rtrim(b); }
// The tolerance absorbs binary rounding, so 0.1 + 0.2 equals 0.3 here.
bool sameNum(double a, double b) { return std::fabs(a - b) < 1e-9; }

// Fields the table lacks are dropped, and so are nulls, which means a null can't clear a field.
// The rest goes out in a single replace.
void write(xb::Cursor& c, const Put& put) {
  Put have;
  for (const auto& kv : put)
    if (c.hasField(kv.first) && kv.second.kind() != xb::Kind::Null) have.push_back(kv);
  if (!have.empty()) c.replace(have);
}

// Drops nulls but, unlike write, doesn't check that the fields exist.
void insert(xb::Cursor& c, const Put& put) {
  xb::Row row;
  for (const auto& [n, v] : put)
    if (v.kind() != xb::Kind::Null) row.set(n, v);
  c.appendRow(row);
}

// Runs body only with skv, the header and the opened table all present. An exception is shown to
// the user and turned into false; what body wrote before it isn't undone here.
Value withOrderLines(const std::shared_ptr<xb::Object>& fa, const char* table,
                     const std::function<void(xb::Cursor*, const std::shared_ptr<xb::Object>&, xb::Cursor*)>& body) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    xb::Cursor* skv = s.cursor("skv");
    xb::Cursor* lines = openTable(table, 5);
    if (!skv || !fa || !lines) return Value::logical(false);
    body(skv, fa, lines);
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

xb::Cursor* openTable(const std::string& table, int dbfBuffering) {
  auto& s = xb::session();
  // A table already open is returned as it stands, and dbfBuffering is then ignored.
  if (s.used(table)) return s.cursor(table);
  xb::SelectGuard keep;
  bool ok = sqlFirm() ? opendbf(Value::character(table), Value::character("select top 0 * from " + table))
                      : opendbf(Value::character(table), Value::number(dbfBuffering));
  return ok ? s.cursor(table) : nullptr;
}

Unbuffered::Unbuffered(xb::Cursor* c) {
  if (!c || sqlFirm() || !c->table()) return;
  was_ = c->buffering();
  if (was_ <= 1) return;
  // Pending changes are written out before buffering is switched off.
  if (c->hasPending()) c->tableUpdate(1, true);
  c->setBuffering(1);
  // Set last, so the destructor restores buffering only if it was really changed.
  c_ = c;
}

Unbuffered::~Unbuffered() {
  if (!c_) return;
  try {
    // An exception leaving a destructor would end the program, so it is swallowed.
    c_->setBuffering(was_);
  } catch (const std::exception&) {
  }
}

RowLock::RowLock(xb::Cursor& c, uint32_t recno) : c_(c), recno_(recno) {
  try {
    xb::dbf::Table* t = c.table();
    if (!t || sqlFirm()) {
      c.go(recno);
      ok_ = !c.eof();
      return;
    }
    // A row already locked through this table is used as it is and not released here, which leaves
    // the outer holder's lock in place.
    if (!t->isLocked(recno)) {
      // Another writer holds the row only while it changes it.
      if (!stockwork::lockWaiting(*t, recno, 300)) return;
      mine_ = true;
    }
    // The cache is dropped after the lock is held, so the row shows what others wrote up to that
    // moment.
    t->dropReadCache();
    c.go(recno);
    ok_ = !c.eof() && !c.deleted();
  } catch (const std::exception&) {
    // The object still counts as constructed, so a lock already taken is released by the
    // destructor.
    ok_ = false;
  }
}

RowLock::~RowLock() {
  try {
    if (mine_)
      if (xb::dbf::Table* t = c_.table()) t->unlock(recno_);
  } catch (const std::exception&) {
  }
}

std::optional<xb::odbc::ResultSet> query(const std::string& sql, const std::vector<Value>& params) {
  auto app = oapp();
  if (!app) return std::nullopt;
  return stocklookup::query(int(app->sqlhndl2), sql, params);
}

// Returns -1 on failure and otherwise the sum of the positive row counts: 3, -1 and 2 give 5. Zero
// is a success that touched no row.
int64_t execute(const std::string& sql, const std::vector<Value>& params) {
  auto app = oapp();
  if (!app) return -1;
  const int h = int(app->sqlhndl2);
  if (!stocklookup::query(h, sql, params)) return -1;
  int64_t n = 0;
  for (const auto& rc : xb::odbc::rowCounts(h)) n += rc.count > 0 ? rc.count : 0;
  return n;
}

// Finds the column by name in any letter case; a missing row or column gives null.
Value column(const xb::odbc::ResultSet& rs, size_t r, const char* name) {
  if (r >= rs.rows.size()) return Value::null();
  for (size_t i = 0; i < rs.fields.size(); ++i)
    if (xb::lower(rs.fields[i].name) == xb::lower(name)) return i < rs.rows[r].size() ? rs.rows[r][i] : Value::null();
  return Value::null();
}

Value now() { return Value::datetime(xb::rt().clock.now()); }

void addKey(std::string& list, const std::string& key) {
  const std::string k = xb::alltrim(key);
  if (k.empty()) return;
  // Whole keys are compared, so "AB" doesn't hide "A". Adding " B " to "A;B" changes nothing, and
  // adding "C" gives "A;B;C".
  for (const auto& have : splitKeys(list))
    if (have == k) return;
  list = list.empty() ? k : list + ";" + k;
}

std::vector<std::string> splitKeys(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  // The test includes the end of the list, so the last key is taken without a closing semicolon.
  // Blank parts are skipped: "A; ;B;" gives A and B.
  while (from <= list.size()) {
    size_t at = list.find(';', from);
    if (at == std::string::npos) at = list.size();
    std::string k = xb::alltrim(list.substr(from, at - from));
    if (!k.empty()) out.push_back(k);
    from = at + 1;
  }
  return out;
}

// Only writes a log entry; the caller skips the line itself.
void goneRow(const char* table, const std::string& card, double ref) {
  xb::logMessage(std::string("Uprava objednavky: riadok ") + std::to_string(int64_t(ref)) + " tabulky " + table +
                 " polozky " + xb::alltrim(card) + " uz neexistuje, riadok vynechany");
}

}  // namespace trav::orders
