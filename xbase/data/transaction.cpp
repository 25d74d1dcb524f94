// Transactions at the language level: the table module journals and undoes
// the records (xbase/dbf/journal.h); here the cursors' buffers follow it.
#include "xbase/data/transaction.h"

#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/journal.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb {

namespace {

// Locks of buffered rows that the transaction releases at its end.
struct TxnLocks {
  std::vector<std::pair<DbfCursor*, uint32_t>> locks;
};

TxnLocks& locks() { return rt().ext<TxnLocks>(); }

void releaseLocks() {
  TxnLocks& s = locks();
  for (auto& [c, r] : s.locks)
    if (c->table()) c->table()->unlock(r);
  s.locks.clear();
}

void eachDbfCursor(const std::function<void(DbfCursor&)>& f) {
  std::vector<DbfCursor*> cs;
  dataSessions().forEachCursor([&](Cursor& c) {
    if (auto* d = dynamic_cast<DbfCursor*>(&c)) cs.push_back(d);
  });
  for (auto* d : cs) f(*d);
}

}  // namespace

void beginTransaction() { dbf::txnBegin(); }

int txnLevel() { return dbf::txnLevel(); }

void setCommitProbe(std::function<void(int step)> probe) { dbf::setTxnCommitProbe(std::move(probe)); }

void rollbackTransaction() {
  dbf::txnRollback();
  int level = dbf::txnLevel();
  eachDbfCursor([&](DbfCursor& d) { d.reinstate(level); });
  if (level == 0) releaseLocks();
}

void endTransactionStatement() {
  int level = dbf::txnLevel();
  if (level > 1) {
    dbf::txnCommit();
    eachDbfCursor([&](DbfCursor& d) { d.settleWritten(level - 1); });
    return;
  }
  // A commit that fails (a full disk) leaves the transaction open: the
  // program's ROLLBACK puts the cursors back.
  dbf::txnCommit();
  eachDbfCursor([](DbfCursor& d) { d.settleWritten(0); });
  releaseLocks();
}

void endTransaction() {
  try {
    endTransactionStatement();
  } catch (...) {
    // Every level goes; the commit's failure is what the caller sees.
    try {
      while (dbf::txnLevel() > 0) rollbackTransaction();
    } catch (...) {
    }
    throw;
  }
}

void holdUntilEnd(DbfCursor& c, uint32_t recno) { locks().locks.emplace_back(&c, recno); }

void forgetCursor(DbfCursor& c) { std::erase_if(locks().locks, [&](const auto& l) { return l.first == &c; }); }

bool recoverJournal(const std::string& tablePath) { return dbf::recoverJournal(tablePath); }

ImplicitTransaction::ImplicitTransaction() : own_(txnLevel() == 0) {
  if (own_) beginTransaction();
}

void ImplicitTransaction::commit() {
  if (!own_) return;
  own_ = false;
  endTransaction();
}

ImplicitTransaction::~ImplicitTransaction() {
  if (!own_) return;
  try {
    rollbackTransaction();
  } catch (...) {
  }
}

}  // namespace xb
