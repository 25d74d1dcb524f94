// xb::dbf::Table: one DBF file (with its FPT memo file) opened shared or
// exclusive. It reads and writes the FoxBASE+/dBASE III (0x03, 0x83), FoxPro 2
// (0xF5) and Visual FoxPro (0x30, 0x31, 0x32) layouts described in FORMAT.md,
// converts text between the table's code page and UTF-8, keeps the header's
// record count and update date current, and takes record, file and header locks
// at the byte offsets the original engine uses, with open-file-description
// locks, so that other processes and other opens in this process exclude us.
//
// Promises: a record is on disk before the header counts it; a failed
// structural change (ALTER, PACK) leaves the old file untouched; every write of
// a record goes through the table's IndexHook (check before, written after).
//
// Errors: the try* functions and the lock functions return expected outcomes
// (missing file, file in use, refused lock) as results; the other functions
// throw xb::Error with the engine's numbers, as the language level raises them.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf/index_hook.h"
#include "xbase/value/value.h"

namespace xb::dbf {

// Version byte (header byte 0).
namespace version {
constexpr uint8_t FoxBase = 0x03;       // FoxBASE+ / dBASE III without memo
constexpr uint8_t DBase3Memo = 0x83;    // dBASE III with a memo file
constexpr uint8_t Vfp = 0x30;           // Visual FoxPro
constexpr uint8_t VfpAutoinc = 0x31;    // Visual FoxPro with an autoincrement field
constexpr uint8_t VfpVarchar = 0x32;    // Visual FoxPro with Varchar/Varbinary/Blob
constexpr uint8_t FoxPro2Memo = 0xF5;   // FoxPro 2 with a memo file
}  // namespace version

// One field as the header describes it. Type letters: C N F L D T M G W I B Y V Q
// (and '0' for the hidden _NullFlags field, which fields() never shows).
struct FieldDef {
  std::string name;   // up to 10 characters, kept upper case
  char type = 'C';
  int width = 0;      // bytes in the record (C may exceed 255)
  int decimals = 0;
  bool nullable = false;
  bool binary = false;    // NOCPTRANS: no code-page conversion (C, M, V)
  bool autoinc = false;   // I only
  int32_t autoincNext = 1;
  uint8_t autoincStep = 1;

  // Filled by the table from the layout (ignored when creating).
  int offset = 0;        // position in the record; the delete flag is byte 0
  int nullBit = -1;      // bit in _NullFlags, -1 when not nullable
  int lengthBit = -1;    // V/Q: bit that says "shorter than the width"
};

FieldDef field(std::string name, char type, int width = 0, int decimals = 0, bool nullable = false);
// The kind of value a field holds (a binary memo holds binary data).
Kind valueKind(const FieldDef& f);

// A table's layout for CREATE TABLE and for copies.
struct TableDef {
  uint8_t version = version::Vfp;   // 0x30/0x31/0x32 chosen from the fields when Vfp is given
  int codepage = 1250;              // 0 = no mark
  std::vector<FieldDef> fields;
  std::string backlink;             // relative path of the owning container, empty for a free table
  bool structuralIndex = false;
  bool container = false;           // the table is itself a database container (.dbc)
  uint16_t memoBlockSize = 64;
};

// Outcome of an operation that storage code reports as a result.
struct Outcome {
  int error = 0;          // 0 = success, else the engine's error number
  std::string text;
  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
};

enum class OpenMode : uint8_t { Shared, Exclusive, ReadOnly };

class Table;

// One record: its bytes as the table holds them plus values put but not yet
// written (memo contents). Taken from Table::read or Table::blank; written back
// with Table::write or Table::append.
class Record final : public RecordView {
 public:
  Record() = default;
  Record(const Record&) = default;
  Record(Record&&) noexcept = default;
  Record& operator=(const Record&) = default;
  Record& operator=(Record&&) noexcept = default;
  // Leaves the room of its bytes to the thread's next read of a record.
  ~Record() override;

  uint32_t recno() const override { return recno_; }
  bool deleted() const override { return !bytes_.empty() && bytes_[0] == '*'; }
  int fieldCount() const override;
  int fieldIndex(std::string_view name) const override;
  // The field as a Value (memo contents read from the memo file). Throws
  // xb::Error 47 for an index out of range.
  Value field(int index) const override;
  std::string_view rawField(int index) const override;
  std::string_view valueBytes(int index) const override;
  int codepage() const override;

  Value field(std::string_view name) const;
  bool isNull(int index) const;
  // Puts a value into the record buffer with the field's width, decimals and
  // truncation rules. Returns false when a number did not fit (the field then
  // holds asterisks, as the engine stores it). Throws xb::Error 9 for a value of
  // a kind the field cannot hold, 1581 for NULL into a NOT NULL field, 39 for an
  // integer out of the I field's range.
  bool set(int index, const Value& v);
  bool set(std::string_view name, const Value& v);
  void setDeleted(bool d) {
    if (bytes_.empty()) return;
    bytes_[0] = d ? '*' : ' ';
    deletedChanged_ = true;
  }
  // Whether set() / setDeleted() changed a field / the delete mark since the
  // record was read or last written. In shared use only those reach the file.
  bool changed(int index) const { return index >= 0 && index < 256 && changed_.test(size_t(index)); }
  bool deletedChanged() const { return deletedChanged_; }
  // The first field from `from` (>= 0) on that set() changed, or -1.
  int nextChanged(int from) const {
#if defined(__GLIBCXX__)
    size_t i = from == 0 ? changed_._Find_first() : changed_._Find_next(size_t(from - 1));
    return i < changed_.size() ? int(i) : -1;
#else
    for (; from < 256; ++from)
      if (changed_.test(size_t(from))) return from;
    return -1;
#endif
  }
  // Forgets the changes that left a field as `base` holds it (a value put
  // back as it was, a GATHER of what was scattered), so they are not written.
  void forgetUnchanged(const Record& base);

  const std::string& bytes() const { return bytes_; }
  const Table* table() const { return table_; }
  // Takes the stored bytes of record `recno` of `table` (its record length of
  // them, as Table::copyStoredRecords gives them); values put and not yet
  // written are dropped. Touches nothing of the table: threads may each fill
  // a record of their own and read its non-memo fields at once.
  void loadStored(const Table& table, const char* bytes, uint32_t recno);

 private:
  friend class Table;
  // set() without the change mark: the field's bytes from `v`, or a throw.
  bool store(int index, const FieldDef& f, const Value& v);
  const Table* table_ = nullptr;
  uint32_t recno_ = 0;
  std::string bytes_;
  std::map<int, Value> pendingMemo_;  // memo fields put but not yet stored
  std::bitset<256> changed_;          // fields put since read (a table has at most 255)
  bool deletedChanged_ = false;
  void clearChanges() {
    changed_.reset();
    deletedChanged_ = false;
  }
};

struct Header {
  uint8_t version = 0;
  int year = 0, month = 0, day = 0;  // last update
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t flags = 0;                 // 0x01 structural index, 0x02 memo, 0x04 container
  uint8_t codepageMark = 0;
  std::string backlink;              // VFP only
};

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates a new free table (and its memo file when a field needs one) and
  // opens it exclusive. An existing file is replaced only when `overwrite`.
  // Failure leaves no file behind and reports the error.
  static std::unique_ptr<Table> tryCreate(const std::string& path, const TableDef& def, Outcome& out,
                                          bool overwrite = true);
  static std::unique_ptr<Table> create(const std::string& path, const TableDef& def, bool overwrite = true);

  // Opens a table. Missing file: error 1; used exclusively elsewhere (or asked
  // exclusive while others have it open): 1705; damaged header: 15; missing or
  // damaged memo file: 41. A table whose header names a structural index opens
  // it through the registered opener; without one (or without the .cdx) the
  // table opens for reading only and writes fail with error 111. Damage that
  // a write would spread (an index the opener finds damaged; a memo file whose
  // next-free block lies past its end) opens the table for reading in record
  // order, and writes fail with error 114 or 41 naming the damage.
  // On failure nothing stays open.
  static std::unique_ptr<Table> tryOpen(const std::string& path, OpenMode mode, Outcome& out);
  static std::unique_ptr<Table> open(const std::string& path, OpenMode mode = OpenMode::Shared);

  // Flushes, releases every lock and closes the files. Safe to call twice.
  void close();

  const std::string& path() const { return path_; }
  std::string memoPath() const;   // empty when the table has no memo file
  OpenMode mode() const { return mode_; }
  bool readOnly() const;
  const Header& header() const { return hdr_; }
  int codepage() const { return codepage_; }
  bool hasMemo() const { return memo_ != nullptr; }
  uint16_t memoBlockSize() const;

  // Visible fields (not _NullFlags).
  const std::vector<FieldDef>& fields() const { return fields_; }
  int fieldCount() const { return int(fields_.size()); }
  int fieldIndex(std::string_view name) const;  // -1 when there is none
  TableDef definition() const;

  // Records in the table. In shared mode the header is read again so records
  // appended by others are counted.
  uint32_t recordCount();
  uint32_t cachedRecordCount() const { return hdr_.recordCount; }

  // Reads a record; throws Error 5 when recno is out of range. tryRead returns
  // false then; a short read of a counted record throws Error 2091.
  // In shared use the record may come from blocks read within the SET
  // REFRESH interval (see table_impl.h); tryReadFresh always reads the file.
  Record read(uint32_t recno);
  bool tryRead(uint32_t recno, Record& into);
  // Exclusive use: the stored bytes of records first .. first+count-1 into
  // `out` (count times the record length), from the file or from the records
  // not written yet. Changes nothing (no read cache, no file position), so
  // several threads may call it at once; false when a record cannot be read.
  bool copyStoredRecords(uint32_t first, uint32_t count, char* out) const;
  // A scan's read of records first .. first+count-1 into `out`: exclusive
  // use as copyStoredRecords; shared use from the file itself, as fresh as
  // tryReadFresh (one call for the run). The whole records read: fewer than
  // `count` when the file ends before them (another's rollback cut it).
  uint32_t readRun(uint32_t first, uint32_t count, char* out) const;
  bool tryReadFresh(uint32_t recno, Record& into);
  // Shared use: forgets the record blocks read so far, so the next reads go
  // to the file (the index calls it when another writer changed the index).
  void dropReadCache();
  // A blank record of this table (recno 0), for append.
  Record blank() const;

  // Appends `rec` (taking the header lock in shared mode), fills autoincrement
  // fields, stores memos, and sets rec's recno. Returns the new record number.
  // Inside a transaction the record is journaled first and stays locked.
  uint32_t append(Record& rec);
  uint32_t appendBlank();
  // Writes `rec` back to its record number. In shared mode a record this table
  // has not locked is locked for the write and released after it, as the
  // engine's automatic locking does (refused: Error 109); the record is read
  // again under the lock and only the fields `rec` changed (and its delete
  // mark, when changed) go over that fresh image, so other users' changes of
  // other fields stay. Afterwards `rec` holds the record as written. Inside a
  // transaction the record's before-image is journaled first and the lock is
  // kept until the transaction ends.
  void write(Record& rec);

  // Shortcuts on one field of one record.
  Value get(uint32_t recno, int field);
  Value get(uint32_t recno, std::string_view field);
  void put(uint32_t recno, int field, const Value& v);
  void put(uint32_t recno, std::string_view field, const Value& v);
  void setDeleted(uint32_t recno, bool deleted);  // DELETE / RECALL

  // Exclusive only (Error 1705 else). PACK drops deleted records (memos move with
  // their records) and compacts the memo file; PACK MEMO only compacts; ZAP
  // removes every record. Each builds new files beside and swaps on success.
  void pack();
  void packMemo();
  void zap();

  // Writes buffered data and the header; another process then sees every record.
  void flush();

  // Locks. Each retries as SET REPROCESS says and returns false when refused
  // (nothing is then held that was not held before). In exclusive use every
  // lock is granted at once. Releasing flushes buffered data and the index.
  // Records a running transaction changed or appended stay locked through
  // unlock() and unlockAll() until the transaction ends (journal.h).
  bool rlock(uint32_t recno);
  bool rlock(const std::vector<uint32_t>& recnos);  // all or none
  bool flock();
  // The automatic lock of a change to record `recno` whose new values are
  // computed from the record (REPLACE f WITH expression, SQL UPDATE), taken
  // before they are computed, so that they are computed from the record as
  // committed (read() gives it under the lock): true when this call
  // took the lock (release it with unlock(); a record the running
  // transaction then changed stays locked to its end), false when none is
  // needed (exclusive use, FLOCK, a lock this open holds). Refused after the
  // automatic lock's attempts: Error 109.
  bool lockForChange(uint32_t recno);
  void unlock(uint32_t recno);
  void unlockAll();  // UNLOCK: records and file
  bool isLocked(uint32_t recno) const;
  bool fileLocked() const { return flocked_; }
  std::vector<uint32_t> lockedRecords() const;

  // Why writes are refused: 0 when they are not, 111 for a table open for
  // reading only, 114 (damaged index) or 41 (damaged memo file) when the open
  // found damage that a write would spread; the text names the damage.
  int writeRefusal() const;
  const std::string& writeRefusalText() const;

  // Whole records the file holds past its header (the file's size; a torn
  // last record not counted).
  uint32_t recordsInFile() const;
  // The header's record count against the file: empty when it is sound (one
  // record past the count is what a writer that died between the record and
  // the count leaves), else what is wrong. A header counting fewer records
  // would let an append overwrite the rest: every write, PACK and ALTER
  // TABLE of the open fails then with error 2091, before a byte is written.
  std::string recordCountDamage() const;

  // The memo file's full check (reads every record): pointers inside the
  // header or past the next-free block, values that do not read, blocks two
  // records share. One line per problem; empty when sound or without memos.
  std::vector<std::string> checkMemo();

  // Structural index kept on writes (see index_hook.h).
  void setIndexHook(std::unique_ptr<IndexHook> hook);
  IndexHook* indexHook() const { return hook_.get(); }
  // Path of the structural .cdx (found ignoring case), empty when none exists.
  std::string cdxPath() const;
  // Sets or clears header flag 0x01 (the table has a structural index) in the
  // file at once, under the header lock in shared use, so the next open of the
  // table opens its index. Returns false, changing nothing, when the layout
  // has no such flag (FoxBASE+, dBASE III), the table is read-only or the
  // header lock is refused.
  bool setStructuralIndexFlag(bool on);

  // Internal, for the transaction journal (journal.cpp): puts a record's
  // before-image back (index keys moved with it), and undoes records this
  // open appended: the ones at the end of the file go (the count shrinks),
  // the others, followed by records someone else appended, become blank
  // deleted records.
  // Without `keys` the index is not touched (crash recovery rebuilds it).
  void restoreImage(uint32_t recno, const std::string& bytes, bool keys = true);
  void undoAppends(const std::vector<uint32_t>& recnos, bool keys = true);

  // Internal: raw access used by Record.
  struct Impl;
  const Impl& impl() const { return *impl_; }
  Impl& impl() { return *impl_; }

 private:
  Table();
  void flushRecords();
  bool readRecord(uint32_t recno, Record& into, bool fresh);
  bool readStored(uint32_t recno, Record& into, bool fresh);
  friend class Record;
  std::string path_;
  int codepage_ = 0;
  std::vector<FieldDef> fields_;   // visible fields
  std::unique_ptr<struct MemoFile> memo_;
  // What every lock, read and write asks, side by side; the hook last, so
  // that it goes first.
  std::unique_ptr<Impl> impl_;
  OpenMode mode_ = OpenMode::Shared;
  bool flocked_ = false;
  Header hdr_;
  std::unique_ptr<IndexHook> hook_;
};

// ALTER TABLE on a closed table (opened exclusive inside). Builds the new file
// beside and swaps it in only on success; values convert as the engine converts
// them (text cut to width, numbers re-formatted). Throws xb::Error.
struct AlterOp {
  enum Kind { Add, Drop, Alter } kind = Add;
  FieldDef def;            // Add/Alter: the new definition (def.name = the column)
  std::string name;        // Drop/Alter: the existing column
};
inline AlterOp addColumn(FieldDef def) { return {AlterOp::Add, std::move(def), {}}; }
inline AlterOp dropColumn(std::string name) { return {AlterOp::Drop, FieldDef{}, std::move(name)}; }
inline AlterOp alterColumn(std::string name, FieldDef def) { return {AlterOp::Alter, std::move(def), std::move(name)}; }
void alterTable(const std::string& path, const std::vector<AlterOp>& ops);

// COPY TO ... TYPE FOXPLUS: writes `src`'s records (not deleted ones when
// `skipDeleted`) as a FoxBASE+ table: version 0x03, names cut to 10 characters,
// memo/general/blob fields and _NullFlags left out, types mapped to C/N/D/L.
// Returns the number of records copied; throws xb::Error.
uint32_t copyToFoxBase(Table& src, const std::string& path, bool skipDeleted = false);

}  // namespace xb::dbf
