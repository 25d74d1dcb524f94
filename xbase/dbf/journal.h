// Transactions over tables and their crash journals.
//
// A transaction (BEGIN TRANSACTION ... END TRANSACTION / ROLLBACK, nested up
// to five levels) undoes only its own work. Before a table first changes a
// record inside it, the record's before-image goes to the table's journal of
// this transaction; an appended record is named there before it reaches the
// file. Records changed or appended stay locked until the outermost END or
// ROLLBACK. ROLLBACK of a level puts back the records that level changed (as
// they were when it began, index keys with them) and undoes its appends: the
// ones still at the end of the file go, those followed by another user's
// records become blank deleted records. Other users' changes to other records
// and their appends stay.
//
// END TRANSACTION at the outermost level writes and syncs every table, then
// writes the commit marker (the commit point), then removes the journals and
// the marker. Opening a table first settles journals whose writer is gone:
// uncommitted ones are undone (records put back, the table's index built
// again from the records), committed ones only removed. Layout: FORMAT.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace xb::dbf {

class Table;

// TXNLEVEL()
int txnLevel();
// BEGIN TRANSACTION. Error 1549 beyond five levels.
void txnBegin();
// END TRANSACTION: an inner level's changes join the outer level; at the
// outermost level they are committed and every lock the transaction kept is
// released. Error 1592 outside a transaction. A failed commit throws (56 for
// a full disk) and leaves the transaction open, every level as it was, for
// ROLLBACK or another END TRANSACTION.
void txnCommit();
// ROLLBACK of the innermost level. Error 1592 outside a transaction. Throws
// the table's error when a record cannot be put back; the journal then stays
// for the next open.
void txnRollback();
// A statement over many rows run all or nothing: outside a transaction it is
// one of its own, committed by commit() and rolled back when the guard goes
// without it; inside one it is part of it.
class ImplicitTxn {
 public:
  ImplicitTxn() : own_(txnLevel() == 0) {
    if (own_) txnBegin();
  }
  ~ImplicitTxn() {
    if (!own_) return;
    try {
      txnRollback();
    } catch (...) {
    }
  }
  ImplicitTxn(const ImplicitTxn&) = delete;
  ImplicitTxn& operator=(const ImplicitTxn&) = delete;
  void commit() {
    if (!own_) return;
    txnCommit();  // a failed commit leaves the transaction for the guard to roll back
    own_ = false;
  }

 private:
  bool own_;
};

// For crash tests: called at each step of a commit (1 after the tables are
// synced, 2 after the marker is written, 3 after each journal is removed).
void setTxnCommitProbe(std::function<void(int step)> probe);

// Called by Table's write paths.
bool txnActive();
// Before a record of `t` changes in a transaction (the record lock held):
// its image as stored goes to the journal the first time.
void txnBeforeChange(Table& t, uint32_t recno, const std::string& before);
// Before a record appended in a transaction reaches the file (the header lock held).
void txnAppending(Table& t, uint32_t recno, const std::string& bytes);
// The transaction took this record's lock and releases it at its end.
void txnHoldLock(Table& t, uint32_t recno);
// Whether the running transaction keeps this record locked (changed in it).
bool txnKeepsLock(const Table& t, uint32_t recno);
// The table closes: the transaction keeps its journal and reopens the file
// when it must put records back.
void txnTableClosing(Table& t);

// The journal of a table file left by a transaction of a writer that is gone
// is settled, and temporary files that writers of this table left behind are
// removed. True when a journal was dealt with. A journal that a live
// transaction holds (its writer's lock) is left alone, as is one whose table
// cannot be opened for writing with its index here (it stays for the next open).
bool recoverJournal(const std::string& tablePath);

}  // namespace xb::dbf
