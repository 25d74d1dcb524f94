// xb::sql::RowSource: what a query reads and changes — the rows of a table
// or cursor by record number, with its columns' types. The SQL engine exposes
// each source to SQLite as a virtual table; sources that can find rows by a
// key answer seek() so that equality and range conditions on it do not scan.
//
// DbfRowSource reads a dbf::Table (its writes go through the table, so its
// index hook keeps the tags current); MemoryRowSource holds rows in memory
// (query results kept as cursors); CursorRowSource reads a work area's cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/value/value.h"

namespace xb {
class Cursor;
}

namespace xb::sql {

class TagSeeker;

struct Column {
  std::string name;  // upper case
  char type = 'C';   // C N F I B Y D T L M G W Q V
  int width = 0;
  int decimals = 0;
  bool nullable = false;
};

// A bound of a key range for seek(): op is one of = < > (orEqual for <= and
// >=), or for text the two forms of the dialect's `=`: 'p' (column = value:
// the column, padded, begins with the value) and 'r' (value = column).
struct KeyBound {
  char op = '=';
  bool orEqual = false;
  Value value;
};

class RowSource {
 public:
  virtual ~RowSource();
  virtual const std::vector<Column>& columns() const = 0;
  // Records stored (deleted ones included); record numbers are 1..count.
  virtual uint32_t count() = 0;
  // Loads a record as the current one; false when out of range.
  virtual bool load(uint32_t recno) = 0;
  virtual uint32_t loaded() const = 0;
  virtual bool deleted() const = 0;
  virtual Value value(int column) const = 0;
  // Fast reads that skip building a Value: false when the column or its
  // current content needs value(). `text` (UTF-8) stays valid until the next load.
  virtual bool number(int /*column*/, double& /*out*/) const { return false; }
  virtual bool plainText(int /*column*/, std::string_view& /*text*/) const { return false; }
  // plainText() of text that holds no zero byte and has one after its end,
  // so that SQLite takes it as it is; false: ask plainText().
  virtual bool terminatedText(int /*column*/, std::string_view& /*text*/) const { return false; }

  // Whether seek() serves `column`. The default offers numeric, date and
  // logical columns through an in-memory key list built on first use and
  // dropped by reset(); text columns where textKeys() says so.
  virtual bool canSeek(int column) const;
  // Record numbers (ascending) whose `column` satisfies every bound, into
  // `out` (emptied first, its room kept: a join seeks once per outer row).
  virtual void seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out);
  // seek() with one text bound of the dialect's `=` ('p' or 'r'), given as
  // bare text so that a join's probe per outer row builds no value: false
  // when the source does not serve it so (the caller then uses seek()).
  virtual bool seekText(int column, char op, std::string_view text, std::vector<uint32_t>& out);
  // seekText() through the sorted list of the column's texts whatever
  // textKeys() says: a typed plan's join builds it once (until reset()) for
  // a table that has no other lookup of the column.
  bool seekTextKeys(int column, char op, std::string_view text, std::vector<uint32_t>& out);
  // Whether seek() answers exactly (else it may give more rows, which the
  // statement checks again). The default: all but text.
  virtual bool seekExact(int column) const;
  // How many rows a seek with these bounds finds, counted up to `limit`
  // (more: a number above it); -1 when the source cannot tell cheaply.
  virtual double countMatches(int /*column*/, const std::vector<KeyBound>& /*bounds*/, double /*limit*/) { return -1; }
  // Drops what seek() built: the rows may have changed.
  virtual void reset() {
    keys_.clear();
    matches_.clear();
  }
  // Rows one key of `column` finds, estimated from a sample of the rows
  // (kept until reset()); the planner weighs seeks with it.
  virtual double matchesPerKey(int column);
  // What reading one row out of record order costs against reading the next
  // one in order (a table file reads ahead; memory does not care).
  virtual double randomReadCost() const { return 1; }
  // A hint that `recno` is read next, out of record order: a source in
  // memory may start fetching it while the statement is busy elsewhere.
  virtual void prefetch(uint32_t /*recno*/) const {}
  // Whether the default seek() keeps a sorted list of the text of character
  // columns (the dialect's `=` found as a superset): worth it where rows are
  // in memory, so that a join probes the smaller side instead of scanning it.
  virtual bool textKeys() const { return false; }
  // Whether every text `column` holds compares under the collation MACHINE
  // as its bytes do, no two texts of different bytes being equal under it:
  // plain ASCII, every text as long, or none with a control character or a
  // blank at its end. A statement may then sort and group it by its bytes.
  virtual bool binaryOrdered(int /*column*/) const { return false; }

  // Changes (UPDATE, DELETE, INSERT). The defaults throw Error 111 (read-only).
  virtual bool writable() const { return false; }
  // Writes the given columns of `recno`; all or nothing for one record.
  virtual void update(uint32_t recno, const std::vector<std::pair<int, Value>>& values);
  virtual void remove(uint32_t recno);
  // Appends a record with these columns set (others blank); its number.
  virtual uint32_t insert(const std::vector<std::pair<int, Value>>& values);
  // Throws the error a write of these values would raise, writing nothing;
  // statements check every row before their first write.
  virtual void validate(const std::vector<std::pair<int, Value>>& /*values*/) {}
  // A shared table's UPDATE locks each row before it computes the row's new
  // values, so they are computed from the row as committed: locksRows()
  // says whether the source wants that; lockRow() takes the automatic lock
  // of a write (Error 109 when refused) and is true when this call took it,
  // to be given back by unlockRow() after the statement's writes.
  virtual bool locksRows() const { return false; }
  virtual bool lockRow(uint32_t /*recno*/) { return false; }
  virtual void unlockRow(uint32_t /*recno*/) {}

  int columnIndex(std::string_view name) const;  // -1 when none

 private:
  struct KeyList {
    std::vector<std::pair<double, uint32_t>> entries;  // sorted by key
    std::vector<double> keys;                          // the same keys alone, for the search
    // Character columns: the text without trailing blanks, sorted; and the
    // length in characters every row's text has (-1: they differ).
    std::vector<std::pair<std::string, uint32_t>> texts;
    int fixedChars = -1;
    // Open addressing over `texts`: slot -> 1 + the first place of a text, 0 empty.
    std::vector<uint32_t> firstOf;
    // The same texts end to end and their rows, in the same order: what a
    // probe reads, packed so that a join's probes stay in the cache.
    std::string packed;
    std::vector<size_t> ends;    // where text i ends in `packed`
    std::vector<uint32_t> recs;  // the row of text i
    std::string_view textAt(size_t i) const {
      size_t b = i ? ends[i - 1] : 0;
      return std::string_view(packed.data() + b, ends[i] - b);
    }
    uint32_t first(std::string_view text) const;  // 1 + the place, 0 when absent
  };
  KeyList& keyList(int column);
  void seekText(KeyList& list, char op, std::string_view text, std::vector<uint32_t>& out);
  std::vector<std::unique_ptr<KeyList>> keys_;
  std::vector<double> matches_;
};

class DbfRowSource final : public RowSource {
 public:
  // Reads (and writes through) `table`; the caller keeps it open meanwhile.
  explicit DbfRowSource(dbf::Table& table);
  // Owns the table it opened.
  explicit DbfRowSource(std::unique_ptr<dbf::Table> table);
  ~DbfRowSource() override;

  const std::vector<Column>& columns() const override { return cols_; }
  uint32_t count() override;
  bool load(uint32_t recno) override;
  uint32_t loaded() const override { return recno_; }
  bool deleted() const override { return rec_.deleted(); }
  Value value(int column) const override { return rec_.field(column); }
  bool number(int column, double& out) const override;
  bool plainText(int column, std::string_view& text) const override;
  bool writable() const override { return !table_->readOnly(); }
  double randomReadCost() const override { return 50; }
  // Columns a tag of the table's structural index keys are sought through
  // the tag (text too); others through the key list.
  bool canSeek(int column) const override;
  void seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out) override;
  bool seekExact(int column) const override;
  double countMatches(int column, const std::vector<KeyBound>& bounds, double limit) override;
  double matchesPerKey(int column) override;
  void reset() override;
  void update(uint32_t recno, const std::vector<std::pair<int, Value>>& values) override;
  void remove(uint32_t recno) override;
  uint32_t insert(const std::vector<std::pair<int, Value>>& values) override;
  void validate(const std::vector<std::pair<int, Value>>& values) override;
  bool locksRows() const override;
  bool lockRow(uint32_t recno) override;
  void unlockRow(uint32_t recno) override;
  dbf::Table& table() { return *table_; }
  // Names the columns as a query sees them (a container's long field names),
  // in field order; names beyond the list keep the field's own.
  void nameColumns(const std::vector<std::string>& names);

 private:
  std::unique_ptr<dbf::Table> owned_;
  dbf::Table* table_;
  std::vector<Column> cols_;
  dbf::Record rec_;
  uint32_t recno_ = 0;
  std::unique_ptr<TagSeeker> tags_;
  std::vector<double> probed_;  // matchesPerKey by column, -1 not yet
  uint32_t probedAt_ = 0;       // the record count when probed_ was filled
  // The last complete tag seek of this statement: the planner counts a
  // range, then the statement reads it; both use one walk of the tag. Gone
  // with reset() (the next statement) and with every write through us.
  struct LastSeek {
    int column = -1;
    std::vector<KeyBound> bounds;
    std::vector<uint32_t> rows;
  } last_;
  const std::vector<uint32_t>* lastSeek(int column, const std::vector<KeyBound>& bounds) const;
};

class MemoryRowSource final : public RowSource {
 public:
  MemoryRowSource(std::vector<Column> columns, std::vector<std::vector<Value>> rows, bool writable);
  const std::vector<Column>& columns() const override { return cols_; }
  uint32_t count() override { return uint32_t(rows_.size()); }
  bool load(uint32_t recno) override;
  uint32_t loaded() const override { return recno_; }
  bool deleted() const override { return recno_ && deleted_[recno_ - 1]; }
  Value value(int column) const override;
  bool number(int column, double& out) const override;
  bool plainText(int column, std::string_view& text) const override;
  bool terminatedText(int column, std::string_view& text) const override;
  bool textKeys() const override { return true; }
  bool binaryOrdered(int column) const override;
  void prefetch(uint32_t recno) const override;
  bool writable() const override { return writable_; }
  void update(uint32_t recno, const std::vector<std::pair<int, Value>>& values) override;
  void remove(uint32_t recno) override;
  uint32_t insert(const std::vector<std::pair<int, Value>>& values) override;
  const std::vector<std::vector<Value>>& rows() const { return rows_; }

 private:
  // What a statement reads of a row, packed by column beside the values: a
  // join reads one or two fields of rows found out of order, and a value
  // each (72 bytes, with its text elsewhere) would spread them over memory.
  // Texts lie end to end in one arena, each followed by a zero byte, the
  // texts of one row next to each other.
  struct TextCell {
    uint32_t at = 0;
    uint32_t size = kNoText;  // kNoText: read through value(); kHasZero set: a zero byte inside
  };
  static constexpr uint32_t kNoText = 0xFFFFFFFF, kHasZero = 0x80000000;
  // What binaryOrdered() needs of a column's texts, worsened by each text
  // written (made afresh by repack()).
  struct TextOrder {
    bool ascii = true;
    bool tidy = true;      // no byte below a blank, no blank at the end
    int64_t length = -2;   // the length all share; -2 none yet, -1 they differ
  };
  void pack(size_t row, size_t column);
  void packRow(size_t row);
  void repack();
  std::vector<Column> cols_;
  std::vector<std::vector<Value>> rows_;
  std::vector<bool> deleted_;
  std::vector<std::vector<TextCell>> texts_;  // by column; empty where not text
  std::vector<std::vector<double>> numbers_;  // by column; empty where text
  std::vector<std::vector<uint8_t>> isNumber_;
  std::vector<TextOrder> order_;  // by column
  std::string arena_;
  size_t liveBytes_ = 0;  // of arena_, still referenced
  uint32_t recno_ = 0;
  bool writable_;
};

// A work area's cursor as a source (its current values, so a buffered cursor
// shows its pending changes). Reading moves the cursor's loaded row; the
// source loads the row of the record pointer again when it is destroyed.
// A DBF cursor's tags serve seeks; its pending rows are always among the
// rows a seek gives (the statement checks them against the condition).
class CursorRowSource final : public RowSource {
 public:
  explicit CursorRowSource(Cursor& cursor);
  ~CursorRowSource() override;
  const std::vector<Column>& columns() const override { return cols_; }
  uint32_t count() override;
  bool load(uint32_t recno) override;
  uint32_t loaded() const override { return recno_; }
  bool deleted() const override;
  Value value(int column) const override;
  bool writable() const override;
  void update(uint32_t recno, const std::vector<std::pair<int, Value>>& values) override;
  void remove(uint32_t recno) override;
  uint32_t insert(const std::vector<std::pair<int, Value>>& values) override;
  bool canSeek(int column) const override;
  void seek(int column, const std::vector<KeyBound>& bounds, std::vector<uint32_t>& out) override;
  bool seekExact(int column) const override;
  double countMatches(int column, const std::vector<KeyBound>& bounds, double limit) override;
  double matchesPerKey(int column) override;
  double randomReadCost() const override;
  void reset() override;
  bool locksRows() const override;
  bool lockRow(uint32_t recno) override;
  void unlockRow(uint32_t recno) override;

 private:
  Cursor& cursor_;
  std::vector<Column> cols_;
  uint32_t recno_ = 0;
  std::unique_ptr<TagSeeker> tags_;
  dbf::Table* tagged_ = nullptr;
  std::vector<double> probed_;  // matchesPerKey by column, -1 not yet
};

}  // namespace xb::sql
