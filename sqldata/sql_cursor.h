// sql_cursor: one table or view of a firm's SQL Server database as a local
// cursor under the table's own name, read, edited, saved and reverted like a
// buffered DBF table. It configures the runtime's cursor adapter itself from
// the server's column catalogue and the conventions of a firm database: the
// identity key `id_riadok`, the row version `f_timestamp`, unique indexes,
// the stored procedure `read_stamp` and the master table `master_proc`.
//
// Promises: a table with a unique index and a view with a key field in
// `master_proc` save by key with the conflict check (a row changed by
// someone else since it was read is not overwritten) and read the server's
// `id_riadok` and `f_timestamp` back after inserts; other tables save by key
// alone (the last save wins); a plain view never writes and reads on a
// connection of its own, closed when the adapter goes away. Names go into
// catalogue queries as bound parameters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "xbase/odbc/adapter.h"
#include "xbase/value/value.h"

namespace trav {

class sql_cursor : public xb::odbc::CursorAdapter {
 public:
  // One row of `_peciatka`: the change stamps of a table behind the cursor.
  struct Stamp {
    std::string table;
    double time = 0, count = 0;          // last reading
    bool changed = false;                // a reading differed from the one before
    double prevTime = 0, prevCount = 0;  // the reading before (0 before the first)
  };

  double nsqlhndl = 0;        // catalogue, stamps, and a table's rows and saves
  std::string popis_chyby;    // why the creation failed (or a step of it did)
  int _view = 0;              // 1 for a view of the database
  std::vector<Stamp> _peciatka;
  double _pocetzaznamov = -1;  // a view's row count as read_stamp last said; -1 not read
  bool select_fetch = false;   // never set: the rows are fetched at once
  std::string schema_ = "qvaro_ra";

  sql_cursor();
  // A plain view's own connection is closed here.
  ~sql_cursor() override;

  // Init(sql_tabulka, sql_alias, nhandle, where_prikaz): configures the
  // adapter (the cursor is not open yet). `nhandle` not a number: `sqlhndl`
  // of `oapp`; `where_prikaz` text: the select instead of "select * from "
  // + sql_alias. False refuses the creation with the reason in popis_chyby.
  bool Init(const xb::Value& sql_tabulka, const xb::Value& sql_alias, const xb::Value& nhandle = xb::Value(),
            const xb::Value& where_prikaz = xb::Value());
  // Fills the cursor by SelectCmd; open under Alias in the current session
  // afterwards. False when the server refuses the select (AERROR tells).
  bool AutoOpen();
  // 0 nothing changed, 1 something changed (or `force`) and the cursor was
  // refreshed, 2 the refresh failed (the cursor keeps its rows).
  int _pec_read(bool force = false);
  // Orders the adapter's cursor (the current one) by column `pole`: `ako` 0
  // (or not a number) ascending, else descending. A tag of that name is
  // used, else a standalone index `pole`.cdx in the current folder is built;
  // a name that is no column leaves the order.
  void zotried(const xb::Value& pole, const xb::Value& ako = xb::Value());

  void afterCursorClose(const std::string& calias, bool lresult) override;

  // The connection a plain view reads on (0 for tables and updatable views).
  int ownConnection() const { return ownConnection_; }

 private:
  bool readStamp(const std::string& table, double& count, double& time);
  int ownConnection_ = 0;
};

// The data-environment member around a sql_cursor.
class SqlCursorHolder : public SqlCursorMember {
 public:
  explicit SqlCursorHolder(std::unique_ptr<sql_cursor> c) : c_(std::move(c)) {}
  const std::string& selectCmd() const override { return c_->selectCmd; }
  bool cursorOpen() const override { return c_->cursorOpen(); }
  // Throws xb::Error (the last error) when the select fails.
  void fill() override;
  void closeCursor() override { c_->cursorClose(); }
  sql_cursor& adapter() { return *c_; }

 private:
  std::unique_ptr<sql_cursor> c_;
};

// A new data-environment member for `table` on connection `handle` with
// `selectCmd`; throws xb::Error when it cannot be created.
std::unique_ptr<SqlCursorMember> createSqlCursorMember(const std::string& table, double handle,
                                                       const std::string& selectCmd);

}  // namespace trav
