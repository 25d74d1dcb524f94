// Transactions: before-images per level, the journal and its recovery.
#include "xbase/data/transaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/journal.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace fs = std::filesystem;

namespace xb {

namespace {

constexpr int kMaxLevels = 5;
constexpr int kTooDeep = 1549;   // "Too many nested transactions."
constexpr int kNoTxn = 1592;     // "END TRANSACTION/ROLLBACK without BEGIN TRANSACTION."

struct FileImage {
  std::string path;
  bool existed = false;
  std::string bytes;
};

using TableImage = std::vector<FileImage>;

struct TxnState {
  int level = 0;
  std::vector<std::map<std::string, TableImage>> levels;  // per level: first images
  std::vector<std::string> journaled;                      // tables with a journal, in order
  std::vector<int> journalFds;                             // locked while the transaction runs
  std::string marker;
  std::vector<std::pair<DbfCursor*, uint32_t>> locks;
  std::function<void(int)> probe;
};

TxnState& state() { return rt().ext<TxnState>(); }

std::string key(const std::string& path) {
  std::error_code ec;
  auto p = fs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

std::string journalOf(const std::string& table) { return table + ".xbj"; }

void syncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void syncDir(const std::string& file) { syncPath(fs::path(file).parent_path().empty() ? "." : fs::path(file).parent_path().string()); }

bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Writes `bytes` as the whole of `path` in place (open descriptors of the
// file stay valid) and syncs it.
void putBack(const FileImage& f) {
  if (!f.existed) {
    std::error_code ec;
    fs::remove(f.path, ec);
    return;
  }
  int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw Error::of(err::FileAccessDenied);
  bool ok = ::ftruncate(fd, off_t(f.bytes.size())) == 0;
  size_t done = 0;
  while (ok && done < f.bytes.size()) {
    ssize_t n = ::pwrite(fd, f.bytes.data() + done, f.bytes.size() - done, off_t(done));
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw Error::of(err::FileAccessDenied);
}

// A file written whole beside its final name, synced and renamed over it.
// With `keep`, the file stays open with a write lock (an open-file-description
// lock, taken before the rename so no reader ever sees it unlocked) and the
// descriptor is returned in *keep.
void writeAtomic(const std::string& path, const std::string& bytes, int* keep = nullptr) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Error::of(err::FileAccessDenied);
  bool ok = true;
  if (keep) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  }
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw Error::of(err::FileAccessDenied);
  }
  if (keep) *keep = fd;
  else ::close(fd);
  syncDir(path);
}

TableImage imageOf(DbfCursor& c) {
  TableImage img;
  dbf::Table* t = c.table();
  for (const std::string& p : {t->path(), t->memoPath(), t->cdxPath()}) {
    if (p.empty()) continue;
    FileImage f;
    f.path = p;
    f.existed = readWhole(p, f.bytes);
    img.push_back(std::move(f));
  }
  // An index that does not exist yet is removed again on the way back.
  if (t->cdxPath().empty()) {
    FileImage f;
    f.path = fs::path(t->path()).replace_extension(".cdx").string();
    img.push_back(std::move(f));
  }
  return img;
}

std::string journalBytes(const std::string& marker, const TableImage& img) {
  std::string out = "XBJ 1\n" + marker + "\n";
  for (const FileImage& f : img) {
    out += "F " + std::to_string(f.existed ? 1 : 0) + " " + std::to_string(f.bytes.size()) + " " +
           fs::path(f.path).filename().string() + "\n";
    out += f.bytes;
    out += "\n";
  }
  out += "E\n";
  return out;
}

void eachCursorOn(const std::string& k, const std::function<void(DbfCursor&)>& f) {
  std::vector<DbfCursor*> cs;
  dataSessions().forEachCursor([&](Cursor& c) {
    if (auto* d = dynamic_cast<DbfCursor*>(&c); d && d->table() && key(d->table()->path()) == k) cs.push_back(d);
  });
  for (auto* d : cs) f(*d);
}

void restore(const std::string& k, const TableImage& img) {
  std::vector<DbfCursor*> cs;
  eachCursorOn(k, [&](DbfCursor& d) { cs.push_back(&d); });
  for (auto* d : cs) d->detach();
  for (const FileImage& f : img) putBack(f);
  for (auto* d : cs) d->attach();
}

void releaseLocks(TxnState& s) {
  for (auto& [c, r] : s.locks)
    if (c->table()) c->table()->unlock(r);
  s.locks.clear();
}

void dropJournals(TxnState& s) {
  std::error_code ec;
  for (const std::string& t : s.journaled) {
    fs::remove(journalOf(t), ec);
    if (s.probe) s.probe(3);
  }
  s.journaled.clear();
  for (int fd : s.journalFds) ::close(fd);
  s.journalFds.clear();
  if (!s.marker.empty()) fs::remove(s.marker, ec);
  s.marker.clear();
}

}  // namespace

void beginTransaction() {
  TxnState& s = state();
  if (s.level >= kMaxLevels) throw Error(kTooDeep, "Too many nested transactions.");
  ++s.level;
  s.levels.emplace_back();
}

int txnLevel() { return state().level; }

void setCommitProbe(std::function<void(int step)> probe) { state().probe = std::move(probe); }

void rollbackTransaction() {
  TxnState& s = state();
  if (s.level == 0) throw Error(kNoTxn, "END TRANSACTION/ROLLBACK without BEGIN TRANSACTION.");
  auto images = std::move(s.levels.back());
  s.levels.pop_back();
  --s.level;
  for (auto& [k, img] : images) restore(k, img);
  int level = s.level;
  dataSessions().forEachCursor([&](Cursor& c) {
    if (auto* d = dynamic_cast<DbfCursor*>(&c)) d->reinstate(level);
  });
  if (s.level == 0) {
    releaseLocks(s);
    dropJournals(s);
  }
}

void endTransaction() {
  TxnState& s = state();
  if (s.level == 0) throw Error(kNoTxn, "END TRANSACTION/ROLLBACK without BEGIN TRANSACTION.");
  if (s.level > 1) {
    auto inner = std::move(s.levels.back());
    s.levels.pop_back();
    --s.level;
    for (auto& [k, img] : inner) s.levels.back().emplace(k, std::move(img));
    int level = s.level;
    dataSessions().forEachCursor([&](Cursor& c) {
      if (auto* d = dynamic_cast<DbfCursor*>(&c)) d->settleWritten(level);
    });
    return;
  }
  try {
    for (const std::string& k : s.journaled)
      eachCursorOn(k, [](DbfCursor& d) {
        d.flush();
        if (d.table())
          for (const std::string& p : {d.table()->path(), d.table()->memoPath(), d.table()->cdxPath()})
            if (!p.empty()) syncPath(p);
      });
    if (s.probe) s.probe(1);
    if (!s.marker.empty()) writeAtomic(s.marker, "committed\n");
    if (s.probe) s.probe(2);
  } catch (...) {
    rollbackTransaction();
    throw;
  }
  s.levels.clear();
  s.level = 0;
  dataSessions().forEachCursor([&](Cursor& c) {
    if (auto* d = dynamic_cast<DbfCursor*>(&c)) d->settleWritten(0);
  });
  releaseLocks(s);
  dropJournals(s);
}

void DbfCursor::beforeWrite(uint32_t recno) {
  TxnState& s = state();
  if (s.level == 0 || !t_) return;
  std::string k = key(t_->path());
  auto& lvl = s.levels.back();
  if (!lvl.count(k)) {
    t_->flush();
    TableImage img = imageOf(*this);
    bool journaled = false;
    for (const auto& j : s.journaled) journaled |= j == k;
    if (!journaled) {
      if (s.marker.empty()) {
        static unsigned counter = 0;
        s.marker = (fs::path(k).parent_path() /
                    ("xbtxn" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".xbt"))
                       .string();
        std::error_code ec;
        fs::remove(s.marker, ec);
      }
      // The lock tells every other open the journal belongs to a live transaction.
      int fd = -1;
      writeAtomic(journalOf(k), journalBytes(s.marker, img), &fd);
      s.journalFds.push_back(fd);
      s.journaled.push_back(k);
    }
    lvl.emplace(k, std::move(img));
  }
  // Locks taken by writes are held to the end of the transaction.
  if (recno && t_->mode() != dbf::OpenMode::Exclusive && !t_->isLocked(recno)) {
    if (!t_->rlock(recno)) throw Error::of(err::RecordInUseByAnother);
    s.locks.emplace_back(this, recno);
  }
}

void DbfCursor::afterAppend(uint32_t recno) {
  TxnState& s = state();
  if (s.level == 0 || !t_ || t_->mode() == dbf::OpenMode::Exclusive) return;
  if (!t_->isLocked(recno) && t_->rlock(recno)) s.locks.emplace_back(this, recno);
}

void holdUntilEnd(DbfCursor& c, uint32_t recno) { state().locks.emplace_back(&c, recno); }

void forgetCursor(DbfCursor& c) {
  TxnState& s = state();
  std::erase_if(s.locks, [&](const auto& l) { return l.first == &c; });
}

bool recoverJournal(const std::string& tablePath) {
  // A journal of this process's own running transaction belongs to it.
  TxnState& s = state();
  for (const auto& t : s.journaled)
    if (t == key(tablePath)) return false;
  return dbf::recoverJournal(tablePath);
}

}  // namespace xb
