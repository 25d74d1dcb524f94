// Helpers that the order, offer and request methods of the stock engine
// share: reading fields that a table may lack, writing only the columns a
// table has, the user's rights level, the installation switch of the
// firm-specific order rules, statements on the second server connection with
// every value bound, and the lock under which a stored order row is read
// afresh and changed, so that two programs settling the same row at once
// both count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stock/stock_work.h"
#include "xbase/data/cursor.h"
#include "xbase/odbc/connection.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav::orders {

using Put = std::vector<std::pair<std::string, xb::Value>>;
using stockwork::C;
using stockwork::N;

bool sqlFirm();
// The order settings (public logicals; false when missing or of another type).
bool flag(const char* name);
// `oapp.cdbpravo` as a number: its trimmed digits; empty or anything but
// digits is 0.
int rightsLevel();
// The installation for which the whole-order delivery variant was made: its
// registered firm name begins with "PELORN". It also forbids oldest-first
// settlement of receipts.
bool pelornInstallation();

// Values of the current row; 0, "" or false when the field is missing.
double num(const xb::Cursor& c, const char* name);
std::string text(const xb::Cursor& c, const char* name);
bool logical(const xb::Cursor& c, const char* name);
xb::Value date(const xb::Cursor& c, const char* name);
// Text compared as the tables store it: trailing blanks ignored.
bool sameText(const std::string& a, const std::string& b);
bool sameNum(double a, double b);

using stockwork::memberText;

// Replaces the columns of `put` that `c` has on its current row.
void write(xb::Cursor& c, const Put& put);
// Appends a row with the columns of `put` that `c` has.
void insert(xb::Cursor& c, const Put& put);

// Opens `table` in the current session when it is not open: on SQL Server an
// empty updatable cursor ("select top 0 * from" the table), on DBF with the
// buffering `dbfBuffering`. The selection is kept. nullptr when it cannot be
// opened.
xb::Cursor* openTable(const std::string& table, int dbfBuffering);

// Runs `body` with the line cursor `skv`, the header `fa` and the order
// table `table` (opened with buffering 5), keeping the selection. False when
// one of them is missing or `body` throws (the error is shown); true once
// `body` has run.
xb::Value withOrderLines(const std::shared_ptr<xb::Object>& fa, const char* table,
                         const std::function<void(xb::Cursor* skv, const std::shared_ptr<xb::Object>& fa,
                                                  xb::Cursor* lines)>& body);

// A DBF cursor switched to writing at once for a while: pending rows are
// written first (they would otherwise leave the transaction), and the
// buffering it had comes back at the end.
class Unbuffered {
 public:
  explicit Unbuffered(xb::Cursor* c);
  ~Unbuffered();
  Unbuffered(const Unbuffered&) = delete;
  Unbuffered& operator=(const Unbuffered&) = delete;

 private:
  xb::Cursor* c_ = nullptr;
  int was_ = 1;
};

// Holds the record lock of row `recno` of an unbuffered DBF cursor and reads
// the row afresh from the file, so that what is added to it is added to what
// another program stored meanwhile. `ok()` false when the lock was refused
// (after a short wait); the row is then not to be changed.
class RowLock {
 public:
  RowLock(xb::Cursor& c, uint32_t recno);
  ~RowLock();
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;
  bool ok() const { return ok_; }

 private:
  xb::Cursor& c_;
  uint32_t recno_;
  bool ok_ = false, mine_ = false;
};

// Runs `sql` on `oapp.sqlhndl2` with ?p1, ?p2 ... bound to `params`. The rows
// of its result, or nothing when it failed (not reported).
std::optional<xb::odbc::ResultSet> query(const std::string& sql, const std::vector<xb::Value>& params);
// Runs a statement on `oapp.sqlhndl2`; the number of rows it changed, -1 when
// it failed.
int64_t execute(const std::string& sql, const std::vector<xb::Value>& params);
// Column `name` of row `r` of `rs` (Null when missing).
xb::Value column(const xb::odbc::ResultSet& rs, size_t r, const char* name);

// The date as today's clock gives it and the timestamp of now.
xb::Value now();

// Adds `key` to the ";"-joined list `list` unless it is already in it.
void addKey(std::string& list, const std::string& key);
// The trimmed keys of a ";"-joined list, empty ones left out.
std::vector<std::string> splitKeys(const std::string& list);

// Logs a line of an order edit whose stored row is gone (nothing is written
// for it).
void goneRow(const char* table, const std::string& card, double ref);

}  // namespace trav::orders
