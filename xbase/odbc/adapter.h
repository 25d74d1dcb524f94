// xb::odbc::CursorAdapter: a local cursor filled by a SELECT over an ODBC
// connection, whose buffered changes go back to the server as INSERT, UPDATE
// and DELETE statements built from a key list, a list of updatable fields and
// a field-to-column name list.
//
// Promises:
// - every value in a statement is a bound parameter and every name a
//   bracketed identifier, so no data can change a statement's shape;
// - the WHERE clause of an UPDATE or DELETE holds the key and, by WhereType,
//   the values the cursor read (OLDVAL) of the changed (3) or of all
//   updatable (2) fields; unforced, a statement that the server reports as
//   affecting no row is an update conflict (ConflictCheckType 1, 2 or 4): the
//   row stays pending, TABLEUPDATE answers false and AERROR holds 1585;
// - a failed statement leaves its row pending with the driver's error (1526)
//   in AERROR; rows saved before it stay saved;
// - after an insert (update) the refresh lists read the server-set columns
//   (identity keys, row versions) back into the saved row.
//
// The cursor is an AdapterCursor: a temporary table holds the fetched rows,
// the adapter's buffer holds the changes (optimistic row or table buffering,
// BufferModeOverride 3 or 5). TABLEUPDATE, TABLEREVERT, GETFLDSTATE, OLDVAL,
// CURVAL and GETNEXTMODIFIED work on it as on any buffered cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/odbc/connection.h"
#include "xbase/value/error.h"
#include "xbase/value/value.h"

namespace xb::odbc {

// A CursorSchema text "name type(w,d), ..." (type codes C(n) V(n) N(n,d) L T
// D M G I W Q(n) Y B F) as cursor fields; every field may hold NULL, as a
// server column may. Throws xb::Error 10 on bad text.
std::vector<FieldDef> parseCursorSchema(std::string_view schema);

// A value as a field of `f` holds it (server int into N, datetime into D, text
// into M, ...); a NULL stays a NULL of the field's kind. Throws xb::Error 9
// when the kinds cannot meet.
Value fitToField(const Value& v, const FieldDef& f);

// What a pending row holds when it is saved, and what BeforeUpdate sees.
struct RowChange {
  std::vector<Value> current, original;  // per cursor field; original blank for appended rows
  std::vector<bool> changed;             // per field: written since buffering began
  bool appended = false;
  bool deleted = false;         // delete mark as it stands now
  bool deletedChanged = false;  // the mark was set or cleared while buffered
};

// A new connection to where handle `h` leads, for a reader that must not
// share `h`: a driver connection reconnects with the connect string the
// driver manager completed; another kind of connection through the opener
// registered for it. The new handle, or -1 with the error noted (AERROR).
int connectLike(int h);
// Opens a sibling of a connection that is not a driver's (the test stand-in
// registers one); null when it cannot.
using SiblingOpener = std::function<std::unique_ptr<Connection>(Connection&)>;
void setSiblingOpener(SiblingOpener opener);

class CursorAdapter;

// The cursor of a CursorAdapter (see above). It lives in a work area like any
// cursor; closing it tells its adapter (AfterCursorClose).
class AdapterCursor final : public Cursor {
 public:
  // `names`: the fields' names as the schema spells them (longer than a
  // table's ten characters where the server's are); empty keeps the store's.
  AdapterCursor(std::unique_ptr<DbfCursor> store, CursorAdapter* owner, int mode, const std::vector<std::string>& names = {});
  ~AdapterCursor() override;

  const std::vector<FieldDef>& fields() const override { return fields_; }
  uint32_t storedCount() override;
  uint32_t knownCount() override;
  bool loadRecord(uint32_t recno) override;
  Value fieldValue(int index) const override { return rec_.field(index); }
  bool recordDeleted() const override { return rec_.deleted(); }
  void writeFields(const std::vector<std::pair<int, Value>>& values) override;
  uint32_t appendRecord(const std::vector<std::pair<int, Value>>& values) override;
  void markDeleted(bool deleted) override;
  std::string sourcePath() const override { return store_->sourcePath(); }
  bool readOnly() const override { return false; }
  std::vector<std::string> orderNames() override { return store_->orderNames(); }
  std::unique_ptr<OrderWalk> openOrder(std::string_view tag) override { return store_->openOrder(tag); }
  void flush() override { store_->flush(); }
  dbf::Table* table() override { return store_->table(); }
  void close() override;

  // Modes 3 (optimistic row) and 5 (optimistic table) only; others are
  // Error 11, a change that would drop pending rows Error 1545.
  int buffering() const override { return buffering_; }
  void setBuffering(int mode) override;
  bool hasPending() const override { return !pending_.empty(); }
  bool tableUpdate(int rows, bool force, std::vector<int64_t>* failed = nullptr) override;
  const Error* lastUpdateError() const override { return lastError_ ? &*lastError_ : nullptr; }
  int tableRevert(bool all) override;
  int fieldState(int index) const override;
  int deletionState() const override;
  int64_t nextModified(int64_t after) override;
  Value oldValue(int index) override;
  Value currentValue(int index) override;
  int64_t shownRecno(uint32_t recno) const override;

  // The adapter's side: the fetched rows replace the stored ones (no row may
  // be pending); the pointer stays on the same record number when it still
  // exists, else goes to the top. Indexes are rebuilt with the rows.
  void replaceRows(const std::vector<std::vector<Value>>& rows);
  // Writes fields of the loaded row into the stored rows without buffering
  // (RecordRefresh); false when the row is pending or at end of file.
  bool refreshLoaded(const std::vector<std::pair<int, Value>>& values);
  // Leaves its adapter: closing then tells nobody.
  void detachOwner() { owner_ = nullptr; }
  CursorAdapter* owner() const { return owner_; }
  DbfCursor& store() { return *store_; }

 private:
  struct Pending {
    dbf::Record cur, orig;
    bool appended = false;
    bool deletedChanged = false;
    std::vector<bool> changed;
  };
  Pending& pendingFor(uint32_t recno);
  // Sends one pending row and stores it locally; `moved` gets the row's
  // stored number when it was appended. False with lastError_ set.
  bool saveRow(uint32_t recno, bool force, uint32_t* moved);
  RowChange changeOf(const Pending& p) const;
  void afterAppendedGone();
  void reloadCurrent();

  std::unique_ptr<DbfCursor> store_;
  std::vector<FieldDef> fields_;
  CursorAdapter* owner_;
  int buffering_;
  dbf::Record rec_;
  uint32_t loaded_ = 0;
  std::map<uint32_t, Pending> pending_;
  uint32_t appendBase_ = 0, appendedCount_ = 0;
  std::optional<Error> lastError_;
  bool closed_ = false;
};

class CursorAdapter {
 public:
  CursorAdapter();
  // Closes the adapter's cursor when it is still open (without the
  // AfterCursorClose event: the object is going away).
  virtual ~CursorAdapter();
  CursorAdapter(const CursorAdapter&) = delete;
  CursorAdapter& operator=(const CursorAdapter&) = delete;

  // ---- properties ----
  std::string alias;                     // the cursor's name
  std::string dataSourceType = "ODBC";   // the only kind there is
  int dataSource = 0;                    // connection handle (odbc.h)
  std::string selectCmd;                 // may hold ?name / ?(expr) parameters
  std::string cursorSchema;              // "name type(w,d), ..."; empty: the result's own types
  std::string keyFieldList;              // cursor fields that find a row
  std::string tables;                    // the server table the statements address
  std::string updatableFieldList;        // cursor fields an UPDATE/INSERT may write
  std::string updateNameList;            // "field table.column, ..."
  int whereType = 3;                     // 1 key, 2 key and updatable, 3 key and modified, 4 key and timestamp
  int updateType = 1;                    // 1 UPDATE (2, delete then insert, is sent as 1)
  bool sendUpdates = false;              // false: changes stay in the cursor
  int bufferModeOverride = 5;            // 3 optimistic row, 5 optimistic table
  int fetchSize = -1;                    // rows are always fetched in one go
  int maxRecords = -1;                   // rows kept by a fill, -1 all
  bool fetchAsNeeded = false;
  bool allowSimultaneousFetch = false;
  int conflictCheckType = 0;             // 0 none; 1, 2, 4 no affected row is a conflict; 3 ConflictCheckCmd
  std::string conflictCheckCmd;          // sent after the statement (type 3); a failure is a conflict
  std::string timestampFieldList;        // WhereType 4: fields compared with their read values
  std::string insertCmdRefreshFieldList;     // fields read back after an insert
  std::string insertCmdRefreshKeyFieldList;  // fields that find the inserted row
  std::string insertCmdRefreshCmd;           // instead: a command answering the fields
  std::string updateCmdRefreshFieldList;     // fields read back after an update
  std::string updateCmdRefreshKeyFieldList;  // default: KeyFieldList
  std::string updateCmdRefreshCmd;

  // ---- operations ----
  // CursorFill: runs SelectCmd on DataSource into a cursor named Alias in
  // the current session (the area of an open cursor of that name, else the
  // lowest free one; the selection does not change), typed by CursorSchema
  // when `useSchema` and the schema are given: the result must then have
  // exactly the schema's columns. `noData` opens it empty. False on failure
  // with the error in AERROR; an open cursor of the adapter is then kept.
  bool cursorFill(bool useSchema = true, bool noData = false);
  // CursorRefresh: runs the select again into the same cursor. False (with
  // the error in AERROR, the rows unchanged) when it fails, when no cursor is
  // open or when rows are pending (1545).
  bool cursorRefresh();
  // RecordRefresh: the current row read again by its key; false when the
  // row is pending, has no key or the server no longer has it.
  bool recordRefresh();
  // Closes the cursor (with AfterCursorClose); nothing when none is open.
  void cursorClose();

  // The adapter's open cursor, null when none.
  AdapterCursor* cursor() const { return cursor_; }
  bool cursorOpen() const { return cursor_ != nullptr; }

  // ---- events: overridable, the defaults do nothing ----
  // False stops the fill (CursorFill then answers false).
  virtual bool beforeCursorFill(bool /*useSchema*/, bool /*noData*/, std::string& /*selectCmd*/) { return true; }
  virtual void afterCursorFill(bool /*useSchema*/, bool /*noData*/, const std::string& /*selectCmd*/, bool /*result*/) {}
  virtual bool beforeCursorRefresh() { return true; }
  virtual void afterCursorRefresh(bool /*result*/) {}
  virtual void afterCursorClose(const std::string& /*alias*/, bool /*result*/) {}
  // Before a row is sent; false skips the row as failed (Error 1585 noted).
  virtual bool beforeUpdate(const RowChange& /*row*/, bool /*force*/) { return true; }
  virtual void afterUpdate(const RowChange& /*row*/, bool /*force*/, bool /*result*/) {}

  // ---- the cursor's side ----
  // Sends one pending row. Success fills `readBack` with the refreshed
  // fields; failure notes the error (AERROR) and returns it in `error`.
  bool saveRow(const RowChange& row, bool force, std::vector<std::pair<int, Value>>& readBack, std::optional<Error>& error);
  // CURVAL: the field of the row the key values of `row` find, as stored on
  // the server now; nullopt when it cannot be read.
  std::optional<Value> serverValue(const RowChange& row, int field);
  void cursorClosed(const std::string& alias);

 private:
  struct Column {
    std::string field;   // cursor field name (as the schema spells it)
    std::string column;  // server column
    bool updatable = false, key = false, timestamp = false;
  };
  struct Plan {
    std::string table;   // bracketed
    std::vector<Column> columns;  // per cursor field
  };
  Plan plan() const;
  bool runSelect(std::vector<FieldDef>& fields, std::vector<std::string>& names, std::vector<std::vector<Value>>& rows, bool useSchema,
                 bool noData);
  bool where(const Plan& p, const RowChange& row, bool force, std::string& sql, std::vector<Param>& params, std::optional<Error>& error) const;
  bool refreshAfter(const Plan& p, const RowChange& row, const std::string& fieldList, const std::string& keyList, const std::string& cmd,
                    std::vector<std::pair<int, Value>>& readBack, std::optional<Error>& error);

  AdapterCursor* cursor_ = nullptr;
  int sessionId_ = 0;
  std::vector<FieldDef> fields_;
  std::vector<std::string> names_;  // server column names as the schema or the result spells them
};

}  // namespace xb::odbc
