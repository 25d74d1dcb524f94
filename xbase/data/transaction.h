// Transactions over DBF tables: BEGIN TRANSACTION / END TRANSACTION /
// ROLLBACK / TXNLEVEL(), nested up to five levels.
//
// Every table a cursor writes inside a transaction is copied (table, memo
// and index files) before its first write; ROLLBACK puts those copies back,
// so the tables are byte-identical to before the level began. Record locks
// taken by the writes are held until the outermost END or ROLLBACK.
//
// A commit is atomic across tables: before the first write of a table a
// journal with its before-images is written beside it and synced; END
// TRANSACTION syncs every table, then records the commit in one marker file,
// then removes the journals and the marker. Opening a table through a cursor
// whose journal is still there puts the before-images back unless the
// marker says the transaction committed (layout in FORMAT.md).
#pragma once

#include <functional>
#include <string>

namespace xb {

// BEGIN TRANSACTION. Error 1549 beyond five levels.
void beginTransaction();
// END TRANSACTION: the innermost level's changes join the outer level; at
// the outermost level they are committed. Error 1592 outside a transaction.
// A failed commit (disk error) rolls back everything and throws.
void endTransaction();
// ROLLBACK: the innermost level's changes are undone (tables put back as they
// were when it began). Error 1592 outside a transaction.
void rollbackTransaction();
// TXNLEVEL()
int txnLevel();

// For crash tests: called at each step of a commit (1 after the tables are
// synced, 2 after the marker is written, 3 after each journal removed).
void setCommitProbe(std::function<void(int step)> probe);

}  // namespace xb
