// xb::Cursor: one work area's view of a table — alias, record pointer, order,
// filter — with the navigation and change commands of the language on top.
//
// A Cursor is the storage seam as well: derived classes provide the rows
// (the storage primitives below, all virtual) and the base class gives every
// command the same behaviour over them. DbfCursor serves DBF tables and the
// temporary cursors of CREATE CURSOR (a DBF in the temporary folder, deleted
// when the cursor closes); a cursor over a server table derives the same way.
// Buffering slots in by overriding the primitives: a buffered cursor keeps
// changed rows itself in writeFields/appendRecord, answers fieldValue from
// them (current values) and adds old values and field states beside.
//
// Record pointer rules (as the engine keeps them): RECNO() at end of file is
// RECCOUNT()+1; GO TOP/BOTTOM and SKIP honour the filter and SET DELETED;
// GO n does not. Expected outcomes (not found, end of file) are results;
// language errors throw xb::Error with the engine's numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/data/row.h"
#include "xbase/dbf/table.h"
#include "xbase/expr/expr.h"
#include "xbase/value/error.h"
#include "xbase/value/value.h"

namespace xb {

using FieldDef = dbf::FieldDef;

// An ordered walk over the rows of a cursor (an index tag). `accept` says
// which records the walk may stop on.
class OrderWalk {
 public:
  virtual ~OrderWalk() = default;
  virtual const std::string& name() const = 0;
  virtual bool top() = 0;
  virtual bool bottom() = 0;
  virtual bool skip(long n) = 0;          // false when it ran off an end
  virtual bool eof() const = 0;
  virtual bool bof() const = 0;
  virtual uint32_t recno() const = 0;
  // SEEK: true when found; not found leaves the walk as SET NEAR says.
  virtual bool seek(const Value& key, bool exact, bool nearSeek) = 0;
  // Places the walk on the current record of the cursor (after GO n).
  virtual bool position() = 0;
  std::function<bool(uint32_t)> accept;
};

class Cursor {
 public:
  virtual ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // ---- storage primitives (provided by the kind of cursor) ----
  virtual const std::vector<FieldDef>& fields() const = 0;
  // Records stored, deleted ones included.
  virtual uint32_t storedCount() = 0;
  // The count as last read, without asking the storage again; a forward walk
  // asks storedCount() only when it reaches this end.
  virtual uint32_t knownCount() { return storedCount(); }
  // Loads record `recno` as the current row; false when out of range.
  // recno 0 loads a blank row (the row at end of file).
  virtual bool loadRecord(uint32_t recno) = 0;
  // The loaded row's field / delete mark. Nothing loaded: a blank value.
  virtual Value fieldValue(int index) const = 0;
  virtual bool recordDeleted() const = 0;
  // Writes fields of the loaded row (all or nothing: a value the field cannot
  // hold throws and nothing is written).
  virtual void writeFields(const std::vector<std::pair<int, Value>>& values) = 0;
  // Appends a row with these fields set (others blank, or their default
  // value in a database container) and loads it.
  virtual uint32_t appendRecord(const std::vector<std::pair<int, Value>>& values) = 0;
  virtual void markDeleted(bool deleted) = 0;
  // DBF(): the file behind the cursor (a temporary cursor's temporary file).
  virtual std::string sourcePath() const = 0;
  virtual bool readOnly() const = 0;
  // Orders: tag names in creation order, and a walk over one (nullptr: no such tag).
  virtual std::vector<std::string> orderNames() { return {}; }
  virtual std::unique_ptr<OrderWalk> openOrder(std::string_view /*tag*/) { return nullptr; }
  // Writes buffered data (end of a command, close).
  virtual void flush() {}
  // The table whose stored records are the rows as they are now (no row of
  // the cursor's own is pending), for scans that read the bytes; null else.
  virtual dbf::Table* scanTable() { return nullptr; }
  // The DBF table behind, when there is one (COPY TO TYPE FOXPLUS, INDEX ON).
  virtual dbf::Table* table() { return nullptr; }
  // Closes the storage; the cursor is unusable afterwards. Safe to call twice.
  virtual void close() {}
  // Before a work area closes (USE, CLOSE TABLES, a session's end): row
  // buffering writes its pending row, as leaving the row does; table
  // buffering with pending rows refuses with Error 1545. On a throw nothing
  // changed: the rows stay pending and the cursor stays open.
  virtual void beforeClose() {}

  // ---- buffering (CURSORSETPROP "Buffering") ----
  // Modes: 1 none, 2 pessimistic row, 3 optimistic row, 4 pessimistic table,
  // 5 optimistic table. A kind of cursor without buffers stays in mode 1.
  virtual int buffering() const { return 1; }
  // Error 1545 when rows are pending and the change would drop them.
  virtual void setBuffering(int mode);
  // Whether any row is pending.
  virtual bool hasPending() const { return false; }
  // Reading other rows for display (a grid painting them): while held,
  // moving off a row-buffered change neither writes nor drops it, and the
  // reader puts the pointer back on that row before anything else is done.
  // Holds nest.
  void holdRowWrites(bool on) { heldRowWrites_ += on ? 1 : -1; }
  bool rowWritesHeld() const { return heldRowWrites_ > 0; }
  // The cursor's own numbers of the pending rows, ascending (a query's
  // seek adds them to what an index finds).
  virtual std::vector<uint32_t> pendingRecnos() const { return {}; }
  // TABLEUPDATE: rows 0 the current row, 1 all rows stopping at the first
  // failure, 2 all rows going on past failures (`failed` gets their numbers).
  // Unforced, a row another user changed since it was buffered fails with
  // 1585. False on failure: the failing rows stay pending, lastUpdateError()
  // tells why; rows written before it stay written.
  virtual bool tableUpdate(int /*rows*/, bool /*force*/, std::vector<int64_t>* /*failed*/ = nullptr) { return true; }
  virtual const Error* lastUpdateError() const { return nullptr; }
  // TABLEREVERT: drops the pending changes of the current row or all rows;
  // the number of rows reverted.
  virtual int tableRevert(bool /*all*/) { return 0; }
  // GETFLDSTATE of field `index` (0-based) / of the delete mark:
  // 1 unchanged, 2 changed, 3 appended unchanged, 4 appended changed.
  virtual int fieldState(int /*index*/) const { return 1; }
  virtual int deletionState() const { return 1; }
  // GETNEXTMODIFIED: the next pending row after `after` in the engine's
  // order (appended rows, negative, first), 0 when none.
  virtual int64_t nextModified(int64_t /*after*/) { return 0; }
  // OLDVAL / CURVAL of a field of the current row: as buffered first / as
  // stored now.
  virtual Value oldValue(int index) { return fieldValue(index); }
  virtual Value currentValue(int index) { return fieldValue(index); }
  // RECNO() as shown: a pending appended row has a negative number.
  virtual int64_t shownRecno(uint32_t recno) const { return recno; }
  // The cursor's own number of a row RECNO() shows as `shown` (the inverse
  // of shownRecno), 0 when no row has that number.
  virtual uint32_t recnoOfShown(int64_t shown) const { return shown > 0 ? uint32_t(shown) : 0; }
  // The current row's RECNO() as the program sees it.
  int64_t recnoShown() const { return eof_ ? int64_t(recno_) : shownRecno(recno_); }

  // ---- the work area ----
  const std::string& alias() const { return alias_; }
  void setAlias(std::string a);
  int area() const { return area_; }
  int fieldCount() const { return int(fields().size()); }
  // -1 when there is no such field (name case ignored; "alias.f" not accepted).
  int fieldIndex(std::string_view name) const;
  bool hasField(std::string_view name) const { return fieldIndex(name) >= 0; }
  // TYPE of a field ('U' when none), width and decimals (-1 when none).
  char fieldType(std::string_view name) const;
  int fieldWidth(std::string_view name) const;
  int fieldDecimals(std::string_view name) const;
  // Value of a field of the current row by name; Error 47 when none.
  Value get(std::string_view name) const;
  Value get(int index) const { return fieldValue(index); }

  // ---- record pointer ----
  uint32_t recno() const { return recno_; }
  uint32_t reccount() { return storedCount(); }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  bool deleted() const { return !eof_ && recordDeleted(); }
  void goTop();
  void goBottom();
  // GO n: Error 5 when n is outside 1..RECCOUNT().
  void go(uint32_t recno);
  // GO n with n as RECNO() shows it: a negative n names a pending appended
  // row. Error 5 ("Record is out of range.") when no row has that number.
  void goShown(int64_t shown);
  // SKIP n: at end of file a forward skip throws Error 4, at beginning a
  // backward one Error 38 (as the engine raises them).
  void skip(long n = 1);

  // ---- filter and order ----
  // SET FILTER TO cond (empty: none). Compiled now; Error 10 on bad text.
  // The pointer does not move, as the engine leaves it. A condition read
  // from a table or file is set with Origin::Data (Error 1001 for an unsafe
  // function, now or when reached through & or EVALUATE).
  void setFilter(std::string_view cond, expr::Origin origin = expr::Origin::Code);
  const std::string& filter() const { return filterText_; }
  expr::Origin filterOrigin() const { return filter_ ? filter_->origin() : expr::Origin::Code; }
  // SET ORDER TO tag (empty: record order). Error 1683 for an unknown tag.
  void setOrder(std::string_view tag);
  std::string order() const;
  // SEEK key in the current order. Error 26 without an order. Not found:
  // end of file, or the next key under SET NEAR; FOUND() tells.
  bool seek(const Value& key);
  // Called by the cursor's kind when its orders changed (INDEX ON).
  void ordersChanged();

  // ---- relations ----
  // SET RELATION TO expr INTO alias [ADDITIVE]: after every move of this
  // cursor the child is positioned — by SEEK of the value in the child's
  // order, or without an order by GO to the value as a record number — and
  // goes to end of file when nothing matches or this cursor is at end of file.
  // Without `additive` earlier relations are dropped. Error 10 on bad text.
  void setRelation(std::string_view expr, std::string_view childAlias, bool additive = false);
  void clearRelations() { relations_.clear(); }
  // RELATION(n): the n-th relation's expression (1-based), "" when none; TARGET(n): its alias.
  std::string relation(int n) const;
  std::string relationTarget(int n) const;

  // ---- searching and walking ----
  // LOCATE FOR cond [WHILE w] from the top (`fromTop`) or from the current row;
  // CONTINUE repeats the latest LOCATE from the next row. FOUND() tells.
  bool locate(std::string_view forCond, std::string_view whileCond = {});
  bool locate(const expr::Expr& forCond, const expr::Expr* whileCond = nullptr, bool fromTop = true);
  bool continueLocate();
  // A walk in record order from record `from` (0: from the top, as GO TOP
  // starts it) whose FOR condition and filter are decided on the stored
  // bytes (record_condition.h), the table read in large blocks: `visit(recno,
  // bytes)` for each visible row that passes, in order, the cursor on it
  // when `place`. A false return stops the walk with the cursor on that row;
  // otherwise the walk ends at end of file as SKIP leaves it. False, nothing
  // done, when the kind of cursor, an order, a relation, pending rows, the
  // filter or the condition do not allow it: the caller then walks as before.
  bool scanStored(std::string_view forCond, uint32_t from, bool place,
                  const std::function<bool(uint32_t recno, const char* bytes)>& visit);

  // ---- changes ----
  void appendBlank();
  // APPEND with values by field index / a row by name (unknown names
  // dropped, text cut to width, numbers rounded to the field's decimals).
  void append(const std::vector<std::pair<int, Value>>& values);
  void appendRow(const Row& row);
  // REPLACE on the current row; names may come from variables. Error 47 for
  // an unknown field, 4 at end of file.
  void replace(std::string_view field, const Value& v);
  void replace(const std::vector<std::pair<std::string, Value>>& values);
  // Fields of the current row that the row names (GATHER), unknown dropped.
  void gatherRow(const Row& row, const std::vector<std::string>& onlyFields = {});
  // DELETE / RECALL of the current row.
  void deleteCurrent();
  void recallCurrent();

  // The current row by name; without `memo` memo fields are left out.
  Row scatterRow(const std::vector<std::string>& fields = {}, bool except = false, bool memo = true) const;

  // Whether the current row passes the filter and SET DELETED.
  bool visible();

  // ---- locks ----
  // After RLOCK(), LOCK() or FLOCK() took a lock over the current row: the
  // row is read again from the table, so what the program computes next
  // sees the committed values. A row with buffered changes keeps them (the
  // buffer is the program's copy; TABLEUPDATE's conflict check compares it
  // with the file).
  void reloadRow();
  // The automatic lock of a change of the current row, taken before the
  // command computes its values (see ChangeLock): the row's number when this
  // call took the lock, 0 when none was needed (exclusive use, a lock held,
  // a buffered cursor, which locks as its buffering mode says). Either way
  // the row is read again under the lock. Error 109 when refused.
  virtual uint32_t lockRowForChange() { return 0; }
  virtual void releaseRowLock(uint32_t /*recno*/) {}

 protected:
  Cursor();
  friend class DataSession;
  std::string alias_;
  int area_ = 0;

 private:
  bool acceptRecord(uint32_t recno);
  void settle(bool atEnd);  // after a walk ends: eof position
  void naturalTop();
  void naturalBottom();
  void naturalEdge(bool top);
  void syncOrder();
  void syncRelations();
  void skipImpl(long n);
  void topImpl();
  void bottomImpl();
  struct Relation {
    std::string text, child;
    std::unique_ptr<expr::Expr> expr;
  };
  std::vector<Relation> relations_;
  uint32_t recno_ = 0;
  bool eof_ = true, bof_ = true, found_ = false;
  int heldRowWrites_ = 0;
  std::string filterText_;
  std::unique_ptr<expr::Expr> filter_;
  std::unique_ptr<OrderWalk> order_;
  std::string orderName_;
  // LOCATE state for CONTINUE
  std::unique_ptr<expr::Expr> locateFor_, locateWhile_;
  std::unique_ptr<expr::Scope> scope_;  // this cursor's fields first
};

// The automatic lock around a change whose values are computed from the
// current row (REPLACE f WITH expression): taken, and the row read again,
// when made, so the expressions see the committed values; released by
// done() after the write or when it goes out of scope. A row the running
// transaction changed stays locked to the transaction's end. GATHER and
// values given ready-made need none of their own: their fields are the ones
// that differ from the row as loaded, and the write merges them over the
// record read afresh under its own automatic lock.
class ChangeLock {
 public:
  explicit ChangeLock(Cursor& c) : c_(c), recno_(c.lockRowForChange()) {}
  ~ChangeLock() {
    try {
      done();
    } catch (...) {
    }
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  void done() {
    uint32_t r = recno_;
    recno_ = 0;
    if (r) c_.releaseRowLock(r);
  }

 private:
  Cursor& c_;
  uint32_t recno_;
};

// SCAN [FOR cond] [WHILE w] ... ENDSCAN over a cursor:
//
//   ScanLoop s(cur, "amount > 10");
//   while (s.next()) { ...body... }
//
// next() first moves on one record from wherever the body left the pointer
// (not from the row it visited), skips rows failing FOR, and ends at end of
// file or at a row failing WHILE. End of file is checked at each step, so
// rows appended during the scan are visited when the walk reaches them.
class ScanLoop {
 public:
  ScanLoop(Cursor& c, std::string_view forCond = {}, std::string_view whileCond = {}, bool rest = false);
  bool next();
  Cursor& cursor() { return c_; }

 private:
  Cursor& c_;
  std::unique_ptr<expr::Expr> for_, while_;
  bool started_ = false;
  bool rest_ = false;
};

// A DBF table or a temporary cursor in a work area.
class DbfCursor final : public Cursor {
 public:
  // Opens `path` (already resolved); failure throws the table's error.
  static std::unique_ptr<DbfCursor> open(const std::string& path, dbf::OpenMode mode, bool noUpdate = false);
  // A temporary cursor: a new DBF in the temporary folder, removed with its
  // memo and index files when the cursor closes. Error 9/10 on a bad field list.
  static std::unique_ptr<DbfCursor> createTemporary(const std::vector<FieldDef>& fields, int codepage = 1250);
  // A table created at `path` (CREATE TABLE, COPY TO), opened exclusive.
  static std::unique_ptr<DbfCursor> create(const std::string& path, const dbf::TableDef& def);
  ~DbfCursor() override;

  const std::vector<FieldDef>& fields() const override { return t_->fields(); }
  uint32_t storedCount() override;
  uint32_t knownCount() override;
  bool loadRecord(uint32_t recno) override;
  Value fieldValue(int index) const override;
  bool recordDeleted() const override { return rec_.deleted(); }
  void writeFields(const std::vector<std::pair<int, Value>>& values) override;
  uint32_t appendRecord(const std::vector<std::pair<int, Value>>& values) override;
  void markDeleted(bool deleted) override;
  std::string sourcePath() const override { return t_->path(); }
  bool readOnly() const override { return noUpdate_ || t_->readOnly(); }
  std::vector<std::string> orderNames() override;
  std::unique_ptr<OrderWalk> openOrder(std::string_view tag) override;
  void flush() override;
  dbf::Table* table() override { return t_.get(); }
  dbf::Table* scanTable() override { return pending_.empty() ? t_.get() : nullptr; }
  void close() override;
  void beforeClose() override;

  bool temporary() const { return temporary_; }
  // Marks a table as temporary: closing the cursor then removes the table,
  // its memo and its index files.
  void setTemporary(bool t) { temporary_ = t; }
  // The loaded record (for readers that work on the record buffer).
  const dbf::Record& record() const { return rec_; }
  // The number of the loaded row as this cursor numbers it (a pending
  // appended row: past the stored records), 0 when none is loaded.
  uint32_t loadedRecno() const { return loaded_; }

  // Pending rows as ordered walks merge them: whether a record's stored
  // image is superseded by a pending one, each pending row's current image,
  // and a number that changes whenever the pending rows change.
  bool isPending(uint32_t recno) const { return pending_.count(recno) != 0; }
  void forEachPending(const std::function<void(uint32_t recno, const dbf::Record& row)>& f) const;
  // The pending image of a row, nullptr when the row is not pending.
  const dbf::Record* pendingRow(uint32_t recno) const {
    auto it = pending_.find(recno);
    return it == pending_.end() || it->second.cur.bytes().empty() ? nullptr : &it->second.cur;
  }
  uint64_t pendingGeneration() const { return pendingGen_; }
  // Changes whenever this cursor writes its table (its index trees move).
  uint64_t writeCount() const { return writes_; }
  // The row the latest changes of the pending rows touched (0: many at
  // once), and the generation before the first of those changes to it.
  uint32_t lastPendingChange() const { return pendingLast_; }
  uint64_t lastPendingChangeSince() const { return pendingRunStart_; }
  // Row buffering: writes the pending row before the pointer moves away
  // (a walk must not write the table under itself). Throws the update's
  // error (1585 on a conflict) and then leaves the row pending.
  void leaveRow();
  // GO to a number as RECNO() shows it: a pending appended row's negative
  // number, or a stored record's. 0 when no row has that number.
  uint32_t recnoOfShown(int64_t shown) const override;

  uint32_t lockRowForChange() override;
  void releaseRowLock(uint32_t recno) override;

  int buffering() const override { return buffering_; }
  void setBuffering(int mode) override;
  bool hasPending() const override { return !pending_.empty(); }
  std::vector<uint32_t> pendingRecnos() const override;
  bool tableUpdate(int rows, bool force, std::vector<int64_t>* failed = nullptr) override;
  const Error* lastUpdateError() const override { return lastError_ ? &*lastError_ : nullptr; }
  int tableRevert(bool all) override;
  int fieldState(int index) const override;
  int deletionState() const override;
  int64_t nextModified(int64_t after) override;
  Value oldValue(int index) override;
  Value currentValue(int index) override;
  int64_t shownRecno(uint32_t recno) const override;
  // Around a change of the table's files under the cursor: detach() keeps
  // the row buffers as values and closes the table, attach() opens it again.
  void detach();
  void attach();
  // Rows TABLEUPDATE wrote inside a transaction go back into the buffer when
  // the levels above `level` are rolled back (the buffer then holds them as
  // before the update). settleWritten(level) hands rows of the levels above
  // to `level` (END of an inner level); level 0 forgets them (commit).
  void reinstate(int level);
  void settleWritten(int level);

 private:
  DbfCursor() = default;
  // A row changed in the buffer: the row as changed, the row as it was when
  // buffering of it began (its stored bytes, for the conflict check).
  struct Pending {
    dbf::Record cur, orig;
    bool appended = false;
    bool deletedChanged = false;
    bool locked = false;
    std::vector<bool> changed;
    // While detached: the rows as values.
    std::vector<Value> curValues, origValues;
    bool curDeleted = false, origDeleted = false;
  };
  Pending& pendingFor(uint32_t recno);
  bool writePending(uint32_t recno, bool force);
  void dropPending(uint32_t recno);
  uint32_t diskCount();
  // Records on disk a walk may load: while appended rows are pending, the
  // count when the first was appended (their numbers follow it).
  uint32_t diskCountBuffered() { return appendedCount_ ? appendBase_ : diskCount(); }
  uint32_t appendBase_ = 0;
  bool openNoUpdate_ = false;
  std::string detachedPath_;
  std::unique_ptr<dbf::Table> t_;
  dbf::Record rec_;
  uint32_t loaded_ = 0;
  int buffering_ = 1;
  std::map<uint32_t, Pending> pending_;
  struct Written {
    int level;
    uint32_t recno, appendBase;
    Pending row;  // as values (curValues, origValues)
  };
  std::vector<Written> written_;
  void keepAsValues(Pending& p);
  void rebuild(uint32_t recno, Pending& p);
  uint32_t appendedCount_ = 0;
  uint64_t pendingGen_ = 0;
  uint64_t writes_ = 0;
  // Container member tables: each field's DefaultValue expression ("" when
  // none), compiled when first used.
  std::vector<std::string> defaults_;
  std::vector<std::unique_ptr<expr::Expr>> defaultExprs_;
  void loadDefaults();
  void putDefaults(dbf::Record& r, const std::vector<std::pair<int, Value>>& given);
  uint32_t pendingLast_ = 0;
  uint64_t pendingRunStart_ = 0;
  void pendingChanged(uint32_t recno = 0) {
    if (recno == 0 || recno != pendingLast_) pendingRunStart_ = pendingGen_;
    ++pendingGen_;
    pendingLast_ = recno;
  }
  std::optional<Error> lastError_;
  dbf::OpenMode openMode_ = dbf::OpenMode::Shared;
  bool noUpdate_ = false;
  bool temporary_ = false;
};

// CREATE CURSOR field list text: "name C(10) [NULL | NOT NULL], amt N(8,2), d D, ..."
// Error 10 on bad text. Types C V N F I B Y D T L M G W Q (widths as the
// engine defaults them for types that have a fixed size).
std::vector<FieldDef> parseFieldList(std::string_view text);

// Settles the journals a crashed transaction left beside a table (see
// xbase/dbf/journal.h). True when there was one.
bool recoverJournal(const std::string& tablePath);
// A cursor going away leaves the transaction's lock list.
void forgetCursor(DbfCursor& c);
// A lock the cursor holds that the running transaction releases at its end.
void holdUntilEnd(DbfCursor& c, uint32_t recno);

}  // namespace xb
