// Transactions over DBF tables: BEGIN TRANSACTION / END TRANSACTION /
// ROLLBACK / TXNLEVEL(), nested up to five levels.
//
// The table module journals each record a transaction changes (its
// before-image) and each record it appends, keeps those records locked until
// the outermost END or ROLLBACK, and puts back only them on ROLLBACK or after
// a crash (xbase/dbf/journal.h); other users' changes of other records and
// their appends stay. Here the cursors follow: rows TABLEUPDATE wrote inside
// a rolled-back level are pending in their buffers again.
#pragma once

#include <functional>
#include <string>

namespace xb {

// BEGIN TRANSACTION. Error 1549 beyond five levels.
void beginTransaction();
// END TRANSACTION as a program's statement: the innermost level's changes
// join the outer level; at the outermost level they are committed. Error 1592
// outside a transaction. A failed commit (56 for a full disk) throws and
// leaves the transaction open, every level as it was, for the program's
// ROLLBACK (or another END TRANSACTION).
void endTransactionStatement();
// The same for callers that take a failed commit as undone: it rolls back
// every level before it throws.
void endTransaction();
// ROLLBACK: the innermost level's changes are undone (tables put back as they
// were when it began). Error 1592 outside a transaction.
void rollbackTransaction();
// TXNLEVEL()
int txnLevel();

// A statement that changes many rows (SQL UPDATE/DELETE/INSERT, REPLACE ALL,
// DELETE FOR, APPEND FROM): all or nothing. Outside a transaction it runs as
// one of its own, committed by commit() and rolled back when the guard goes
// without it (an error part-way, a throw); inside one it is part of it.
class ImplicitTransaction {
 public:
  ImplicitTransaction();
  ~ImplicitTransaction();
  ImplicitTransaction(const ImplicitTransaction&) = delete;
  ImplicitTransaction& operator=(const ImplicitTransaction&) = delete;
  void commit();

 private:
  bool own_;
};

// For crash tests: called at each step of a commit (1 after the tables are
// synced, 2 after the marker is written, 3 after each journal removed).
void setCommitProbe(std::function<void(int step)> probe);

}  // namespace xb
