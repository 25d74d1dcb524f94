#include "xbase/dbf/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "xbase/dbf/disk_space.h"
#include "xbase/dbf/table.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace fs = std::filesystem;

namespace xb::dbf {

namespace {

struct FileImage {
  std::string path;
  bool existed = false;
  std::string bytes;
};

bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

void syncDir(const std::string& file) {
  fs::path dir = fs::path(file).parent_path();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a file's old bytes back in place (or removes a file that did not
// exist) and syncs it.
bool putBack(const FileImage& f) {
  if (!f.existed) {
    std::error_code ec;
    fs::remove(f.path, ec);
    return !ec;
  }
  int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, off_t(f.bytes.size())) == 0;
  size_t done = 0;
  while (ok && done < f.bytes.size()) {
    ssize_t n = ::pwrite(fd, f.bytes.data() + done, f.bytes.size() - done, off_t(done));
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A journal of the first layout (whole files), as an older build left it.
bool recoverLegacy(const std::string& j) {
  std::error_code ec;
  if (!fs::exists(j, ec)) return false;
  // A live transaction keeps a write lock on its journal through its own
  // open file description: an open in any process, its own included, sees it.
  int fd = ::open(j.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(j.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  bool read = readWhole(j, bytes);
  ::close(fd);
  if (!read) return false;
  // A journal without its end mark was never complete, so the table was not
  // written under it.
  size_t i = 0;
  auto line = [&](std::string& out) {
    size_t e = bytes.find('\n', i);
    if (e == std::string::npos) return false;
    out = bytes.substr(i, e - i);
    i = e + 1;
    return true;
  };
  std::string l, marker;
  std::vector<FileImage> files;
  bool complete = false;
  if (line(l) && l == "XBJ 1" && line(marker)) {
    while (line(l)) {
      if (l == "E") {
        complete = true;
        break;
      }
      std::istringstream ls(l);
      char tag = 0;
      int existed = 0;
      size_t size = 0;
      std::string name;
      ls >> tag >> existed >> size;
      std::getline(ls >> std::ws, name);
      if (tag != 'F' || name.empty() || name.find('/') != std::string::npos || i + size + 1 > bytes.size()) break;
      FileImage f;
      f.path = (fs::path(j).parent_path() / name).string();
      f.existed = existed != 0;
      f.bytes = bytes.substr(i, size);
      i += size + 1;
      files.push_back(std::move(f));
    }
  }
  std::string mark;
  bool committed = !marker.empty() && readWhole(marker, mark) && mark.rfind("committed\n", 0) == 0;
  if (complete && !committed)
    for (const FileImage& f : files)
      if (!putBack(f))
        throw Error(err::FileAccessDenied, "File access is denied: " + f.path + " cannot be put back from " + j + ".");
  fs::remove(j, ec);
  syncDir(j);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- transactions

namespace {

constexpr int kMaxLevels = 5;
constexpr int kTooDeep = 1549;   // "Too many nested transactions."
constexpr int kNoTxn = 1592;     // "END TRANSACTION/ROLLBACK without BEGIN TRANSACTION."
const char kMagic[] = "XBJ 2\n";

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

bool lockWhole(int fd, short type, bool test = false) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (test) {
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type == F_UNLCK;
  }
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void syncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// One table file's part of the running transaction.
struct FileTxn {
  std::string path;          // the table, canonical
  Table* table = nullptr;    // the open that writes; null once it closed
  std::string journal;
  int fd = -1;               // the journal, write-locked while the transaction runs
  uint64_t size = 0;         // bytes written to the journal
  uint32_t recordLength = 0;
  std::set<uint32_t> onDisk;       // records with a before-image or append entry in the journal
  std::set<uint32_t> appendedAll;  // appended in the transaction
  std::set<uint32_t> modifiedAppended;  // appended, then changed (journaled once)
  std::set<uint32_t> held;         // locks the transaction took and releases at its end
  struct Level {
    std::map<uint32_t, std::string> images;  // as the record was when the level began
    std::vector<uint32_t> appended;
  };
  std::vector<Level> levels;  // [0] = the outermost level
  Level& at(int level) {
    if (int(levels.size()) < level) levels.resize(size_t(level));
    return levels[size_t(level - 1)];
  }
};

struct TxnState {
  int level = 0;
  std::vector<std::unique_ptr<FileTxn>> files;
  std::string marker;
  std::function<void(int)> probe;
  unsigned counter = 0;
  ~TxnState() {
    for (auto& f : files)
      if (f->fd >= 0) ::close(f->fd);
  }
  FileTxn* find(const Table& t) {
    for (auto& f : files)
      if (f->table == &t) return f.get();
    return nullptr;
  }
};

// Set once a runtime of the process made its transaction state: until then
// none has one, and what every write and unlock asks needs no look-up.
std::atomic<bool> anyState{false};

TxnState& state() {
  anyState.store(true, std::memory_order_release);
  return rt().ext<TxnState>();
}
TxnState* existingState() { return anyState.load(std::memory_order_acquire) ? rt().findExt<TxnState>() : nullptr; }

void writeJournal(FileTxn& f, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(f.fd, bytes.data() + done, bytes.size() - done, off_t(f.size + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throwWriteError(n < 0 ? errno : ENOSPC, f.journal);
    done += size_t(n);
  }
  f.size += bytes.size();
}

// The journal of `t` in this transaction, made on its first change.
FileTxn& fileOf(Table& t) {
  TxnState& s = state();
  if (FileTxn* f = s.find(t)) return *f;
  auto f = std::make_unique<FileTxn>();
  f->path = canonical(t.path());
  f->table = &t;
  f->recordLength = t.header().recordLength;
  fs::path p(f->path);
  std::string base = p.filename().string() + "." + std::to_string(::getpid()) + "_" + std::to_string(++s.counter);
  if (s.marker.empty()) {
    s.marker = (p.parent_path() / ("xbtxn" + std::to_string(::getpid()) + "_" + std::to_string(s.counter) + ".xbt")).string();
    std::error_code ec;
    fs::remove(s.marker, ec);
  }
  f->journal = (p.parent_path() / (base + ".xbj")).string();
  // Written beside and renamed with its lock already taken, so an open
  // never sees the journal unlocked while its writer lives.
  std::string tmp = f->journal + ".tmp";
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Error(err::FileAccessDenied, "Cannot write the journal " + f->journal + ": " + std::strerror(errno) + ".");
  f->fd = fd;
  std::string head = kMagic + s.marker + "\n" + p.filename().string() + "\n" + std::to_string(f->recordLength) + "\n";
  try {
    if (!lockWhole(fd, F_WRLCK)) throw Error(err::FileAccessDenied, "Cannot lock the journal " + f->journal + ".");
    writeJournal(*f, head);
    if (::rename(tmp.c_str(), f->journal.c_str()) != 0)
      throw Error(err::FileAccessDenied, "Cannot write the journal " + f->journal + ": " + std::strerror(errno) + ".");
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  s.files.push_back(std::move(f));
  return *s.files.back();
}

// Puts one level's records back through an open of the table.
void undoLevel(FileTxn& f, FileTxn::Level& lvl) {
  if (lvl.images.empty() && lvl.appended.empty()) return;
  std::unique_ptr<Table> reopened;
  Table* t = f.table;
  if (!t) {
    reopened = Table::open(f.path, OpenMode::Shared);
    t = reopened.get();
  }
  for (const auto& [recno, bytes] : lvl.images)
    if (!std::count(lvl.appended.begin(), lvl.appended.end(), recno)) t->restoreImage(recno, bytes);
  t->undoAppends(lvl.appended);
  t->flush();
  // Appends that left the file are no longer ours: a crash later (or in the
  // rest of this rollback) must not undo a record someone else appends under
  // that number.
  {
    uint32_t count = t->recordCount();
    std::string out;
    for (uint32_t r : lvl.appended) {
      f.appendedAll.erase(r);
      f.modifiedAppended.erase(r);
      if (r > count) {
        out.push_back('U');
        put32(out, r);
        f.onDisk.erase(r);
      }
    }
    if (!out.empty()) writeJournal(f, out);
  }
  if (reopened) reopened->close();
}

// Every record the transaction changed or appended is released at its end,
// whoever locked it (an UNLOCK the program gave meanwhile was held over).
void releaseAll(TxnState& s) {
  for (auto& f : s.files) {
    std::set<uint32_t> held = std::move(f->held);
    held.insert(f->onDisk.begin(), f->onDisk.end());
    f->held.clear();
    f->onDisk.clear();
    f->appendedAll.clear();
    if (f->table)
      for (uint32_t r : held) f->table->unlock(r);
  }
}

void dropJournals(TxnState& s) {
  std::error_code ec;
  for (auto& f : s.files) {
    fs::remove(f->journal, ec);
    if (s.probe) s.probe(3);
  }
  for (auto& f : s.files)
    if (f->fd >= 0) ::close(f->fd);
  if (!s.marker.empty()) fs::remove(s.marker, ec);
  s.files.clear();
  s.marker.clear();
}

// The transaction is over: locks released, journals and marker gone.
void finish(TxnState& s) {
  s.level = 0;
  releaseAll(s);
  dropJournals(s);
}

// A file written whole beside its final name, synced and renamed over it.
// A full disk is error 56, as for any other write.
void writeAtomic(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throwWriteError(errno, path);
  int failed = 0;
  size_t done = 0;
  while (!failed && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed = n < 0 ? errno : ENOSPC;
    else done += size_t(n);
  }
  if (!failed && ::fsync(fd) != 0) failed = errno;
  ::close(fd);
  if (!failed && ::rename(tmp.c_str(), path.c_str()) != 0) failed = errno;
  if (failed) {
    ::unlink(tmp.c_str());
    throwWriteError(failed, path);
  }
  syncDir(path);
}

}  // namespace

int txnLevel() { return state().level; }
bool txnActive() {
  auto* s = existingState();
  return s && s->level > 0;
}

void setTxnCommitProbe(std::function<void(int step)> probe) { state().probe = std::move(probe); }

void txnBegin() {
  TxnState& s = state();
  if (s.level >= kMaxLevels) throw Error(kTooDeep, "Too many nested transactions.");
  ++s.level;
}

void txnBeforeChange(Table& t, uint32_t recno, const std::string& before) {
  TxnState& s = state();
  FileTxn& f = fileOf(t);
  FileTxn::Level& lvl = f.at(s.level);
  bool appended = f.appendedAll.count(recno) > 0;
  // The crash journal: the image before the first change in the whole
  // transaction; for a record appended in it, a mark that it changed since.
  if (!f.onDisk.count(recno) || (appended && !f.modifiedAppended.count(recno))) {
    std::string e(1, 'R');
    put32(e, recno);
    e += before;
    writeJournal(f, e);
    f.onDisk.insert(recno);
    if (appended) f.modifiedAppended.insert(recno);
  }
  lvl.images.emplace(recno, before);
}

void txnAppending(Table& t, uint32_t recno, const std::string& bytes) {
  TxnState& s = state();
  FileTxn& f = fileOf(t);
  std::string e(1, 'A');
  put32(e, recno);
  e += bytes;
  writeJournal(f, e);
  f.onDisk.insert(recno);
  f.appendedAll.insert(recno);
  f.at(s.level).appended.push_back(recno);
}

void txnHoldLock(Table& t, uint32_t recno) {
  if (!txnActive()) return;
  fileOf(t).held.insert(recno);
}

bool txnKeepsLock(const Table& t, uint32_t recno) {
  auto* s = existingState();
  if (!s || s->level == 0) return false;
  FileTxn* f = s->find(t);
  return f && (f->onDisk.count(recno) || f->held.count(recno));
}

void txnTableClosing(Table& t) {
  auto* s = existingState();
  if (!s) return;
  if (FileTxn* f = s->find(t)) {
    f->table = nullptr;
    f->held.clear();  // the close drops them
  }
}

void txnRollback() {
  TxnState& s = state();
  if (s.level == 0) throw Error(kNoTxn, "END TRANSACTION/ROLLBACK without BEGIN TRANSACTION.");
  int level = s.level;
  // Later tables first: a table written after another is put back before it.
  for (auto it = s.files.rbegin(); it != s.files.rend(); ++it) {
    FileTxn& f = **it;
    if (int(f.levels.size()) < level) continue;
    undoLevel(f, f.levels[size_t(level - 1)]);
    f.levels.pop_back();
  }
  --s.level;
  if (s.level == 0) finish(s);
}

void txnCommit() {
  TxnState& s = state();
  if (s.level == 0) throw Error(kNoTxn, "END TRANSACTION/ROLLBACK without BEGIN TRANSACTION.");
  if (s.level > 1) {
    int level = s.level;
    for (auto& f : s.files) {
      if (int(f->levels.size()) < level) continue;
      FileTxn::Level inner = std::move(f->levels.back());
      f->levels.pop_back();
      FileTxn::Level& outer = f->at(level - 1);
      for (auto& [r, b] : inner.images) outer.images.emplace(r, std::move(b));
      outer.appended.insert(outer.appended.end(), inner.appended.begin(), inner.appended.end());
    }
    --s.level;
    return;
  }
  // A failure here (a full disk) leaves the transaction open, its journals
  // whole: the program's ROLLBACK ends it, or a later END TRANSACTION tries
  // again; a process that ends meanwhile is rolled back by the next open.
  for (auto& f : s.files) {
    if (f->table) {
      f->table->flush();
      for (const std::string& p : {f->table->path(), f->table->memoPath(), f->table->cdxPath()})
        if (!p.empty()) syncPath(p);
    } else {
      syncPath(f->path);
    }
  }
  if (s.probe) s.probe(1);
  if (!s.files.empty()) {
    std::string mark = "committed\n";
    for (auto& f : s.files) mark += f->journal + "\n";
    writeAtomic(s.marker, mark);
  }
  if (s.probe) s.probe(2);
  finish(s);
}

// ---------------------------------------------------------------- recovery

namespace {

bool recovering = false;

bool pidGone(const std::string& digits) {
  if (digits.empty() || digits.size() > 9) return false;
  pid_t pid = pid_t(std::stol(digits));
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The digits at `at` in `name`.
std::string digitsAt(const std::string& name, size_t at) {
  size_t e = at;
  while (e < name.size() && std::isdigit(static_cast<unsigned char>(name[e]))) ++e;
  return name.substr(at, e - at);
}

// A temporary file no live writer holds: its writer's process is gone and
// nobody has it locked.
bool abandoned(const std::string& path, const std::string& pidDigits) {
  if (!pidGone(pidDigits)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = lockWhole(fd, F_WRLCK, true) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Whether the upper-case file name `u` is the new index a reindex of the
// table `stem` builds: <stem>.cdx.rebuild (.dcx for a database container).
bool rebuildOf(const std::string& u, const std::string& stem) {
  std::string s = stem;
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u == s + ".CDX.REBUILD" || u == s + ".DCX.REBUILD";
}

// A file no process holds under flock.
bool notHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

struct Entry {
  char tag;
  uint32_t recno;
  std::string bytes;
};

// The records are back; the index is built again whole through an exclusive
// open. False when another user has the table open meanwhile (or the old
// file's tag definitions cannot be read back): the journal then stays and a
// later open does it again.
bool rebuildIndexWhole(const std::string& table) {
  const StructuralIndexRebuilder& rebuild = recoveryIndexRebuilder();
  if (!rebuild) return false;
  Outcome out;
  std::unique_ptr<Table> t;
  recovering = true;
  try {
    t = Table::tryOpen(table, OpenMode::Exclusive, out);
  } catch (const std::exception&) {
  }
  recovering = false;
  if (!t || t->cdxPath().empty()) return false;
  try {
    rebuild(*t, t->cdxPath());
    t->close();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Settles one journal of the new layout; false when it must stay.
bool settle(const std::string& j, const std::string& table, int fd) {
  std::string bytes;
  if (!readWhole(j, bytes) || bytes.rfind(kMagic, 0) != 0) return true;  // torn header: nothing was written under it
  size_t i = sizeof kMagic - 1;
  auto line = [&](std::string& out) {
    size_t e = bytes.find('\n', i);
    if (e == std::string::npos) return false;
    out = bytes.substr(i, e - i);
    i = e + 1;
    return true;
  };
  std::string marker, name, rlText;
  if (!line(marker) || !line(name) || !line(rlText)) return true;
  uint32_t rl = uint32_t(std::strtoul(rlText.c_str(), nullptr, 10));
  std::vector<Entry> entries;
  while (i + 5 <= bytes.size()) {
    char tag = bytes[i];
    uint32_t recno = get32(bytes, i + 1);
    size_t len = (tag == 'R' || tag == 'A') ? rl : 0;
    if ((tag != 'R' && tag != 'A' && tag != 'U') || i + 5 + len > bytes.size()) break;  // a torn last entry
    entries.push_back({tag, recno, bytes.substr(i + 5, len)});
    i += 5 + len;
  }
  std::string mark;
  if (!marker.empty() && readWhole(marker, mark) && mark.rfind("committed\n", 0) == 0) return true;
  if (entries.empty()) return true;

  Outcome out;
  recovering = true;
  std::unique_ptr<Table> t;
  try {
    t = Table::tryOpen(table, OpenMode::Shared, out);
  } catch (const std::exception&) {
  }
  recovering = false;
  if (!t) return false;
  if (t->header().recordLength != rl) return true;  // restructured since: the images no longer fit
  // A damaged index is made again whole once the records are back.
  bool whole = false;
  if ((t->header().flags & 0x01) && !t->indexHook() && recoveryIndexOpener() && !t->cdxPath().empty()) {
    try {
      t->setIndexHook(recoveryIndexOpener()(*t, t->cdxPath()));
    } catch (const Error& e) {
      if (e.number() != err::IndexCorrupt || !recoveryIndexRebuilder()) return false;
      whole = true;
    }
  }
  // Without its index the table cannot be put back consistently here.
  if ((t->header().flags & 0x01) && !t->indexHook() && !whole) return false;
  std::map<uint32_t, std::string> images;
  std::vector<uint32_t> appended;
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    if (e.tag == 'R') {
      images.emplace(e.recno, e.bytes);
    } else if (e.tag == 'U') {
      std::erase(appended, e.recno);
    } else {
      // The last entry names an append that may not have reached the file:
      // the record there is ours only when it holds what we appended.
      if (k + 1 == entries.size()) {
        Record r;
        if (!t->tryRead(e.recno, r) || r.bytes() != e.bytes) continue;
      }
      appended.push_back(e.recno);
    }
  }
  try {
    for (const auto& [recno, img] : images)
      if (!std::count(appended.begin(), appended.end(), recno)) t->restoreImage(recno, img, false);
    t->undoAppends(appended, false);
  } catch (const std::exception&) {
    return false;  // put back again by a later open (the images are idempotent)
  }
  // The writer may have died inside an index update: the keys are built again.
  // One killed inside its flush may have left pages it cannot build on (a free
  // list naming pages in use, a pointer past the end of the file): then the
  // file is made again whole, beside the old one, which stays on any failure.
  try {
    if (t->indexHook()) t->indexHook()->rebuild(*t);
  } catch (const std::exception&) {
    whole = true;
  }
  try {
    t->close();
  } catch (const std::exception&) {
    if (!whole) return false;
  }
  t.reset();
  (void)fd;
  return !whole || rebuildIndexWhole(table);
}

}  // namespace

bool recoverJournal(const std::string& tablePath) {
  if (recovering) return false;
  const std::string table = canonical(tablePath);
  fs::path tp(table);
  const std::string file = tp.filename().string();
  const std::string stem = tp.stem().string();
  std::string upperFile = file;
  for (char& c : upperFile) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> journals, leftovers, markers;
  std::error_code ec;
  for (fs::directory_iterator it(tp.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    std::string u = n;
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto ends = [&](const char* sfx) { size_t l = std::strlen(sfx); return u.size() >= l && u.compare(u.size() - l, l, sfx) == 0; };
    if (u.rfind("XBTXN", 0) == 0) {
      markers.push_back(n);
      continue;
    }
    if (rebuildOf(u, stem)) {  // a reindex's new index, held under flock while it is built
      if (notHeld(it->path().string())) leftovers.push_back(it->path().string());
      continue;
    }
    if (n.rfind(stem + ".~", 0) == 0) {  // COPY TO beside its target: <stem>.~<pid>_<n>.<ext>
      if (abandoned(it->path().string(), digitsAt(n, stem.size() + 2))) leftovers.push_back(it->path().string());
      continue;
    }
    if (u.size() <= upperFile.size() || u.compare(0, upperFile.size(), upperFile) != 0 || u[upperFile.size()] != '.') continue;
    if (ends(".XBJ")) {
      journals.push_back(it->path().string());
    } else {
      // <table>.<pid>_<n>.xbj.tmp, <table>.tmp<pid>, <table>.new<pid>, <table>.alt<pid>.*
      size_t at = upperFile.size() + 1;
      std::string rest = u.substr(at);
      std::string pid;
      if (ends(".XBJ.TMP")) pid = digitsAt(n, at);
      else if (rest.rfind("TMP", 0) == 0 || rest.rfind("NEW", 0) == 0 || rest.rfind("ALT", 0) == 0) pid = digitsAt(n, at + 3);
      if (!pid.empty() && abandoned(it->path().string(), pid)) leftovers.push_back(it->path().string());
    }
  }
  bool dealt = false;
  for (const std::string& j : journals) {
    int fd = ::open(j.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // A live transaction holds its journal locked; another open settling it
    // at the same moment does too.
    if (!lockWhole(fd, F_WRLCK)) {
      ::close(fd);
      continue;
    }
    std::string head;
    {
      char b[6] = {};
      ssize_t n = ::pread(fd, b, sizeof b, 0);
      head.assign(b, n > 0 ? size_t(n) : 0);
    }
    if (head.rfind("XBJ 1", 0) == 0) {
      ::close(fd);  // the first layout takes its own look at the lock
      dealt |= recoverLegacy(j);
      continue;
    }
    bool done = settle(j, table, fd);
    if (done) {
      fs::remove(j, ec);
      syncDir(j);
      dealt = true;
    }
    ::close(fd);
  }
  for (const std::string& l : leftovers) fs::remove(l, ec);
  // A marker whose writer is gone and whose journals are all settled is not read again.
  for (const std::string& m : markers) {
    fs::path mp = tp.parent_path() / m;
    std::string digits = digitsAt(m, 5);
    if (!pidGone(digits)) continue;
    std::string text;
    if (!readWhole(mp.string(), text)) continue;
    bool open = false, listed = false;
    std::istringstream ls(text);
    std::string l;
    std::getline(ls, l);
    while (std::getline(ls, l)) {
      if (l.empty()) continue;
      listed = true;
      if (fs::exists(l, ec)) open = true;
    }
    if (listed && !open && text.rfind("committed\n", 0) == 0) fs::remove(mp, ec);
    else if (m.size() > 4 && m.compare(m.size() - 4, 4, ".tmp") == 0) fs::remove(mp, ec);
  }
  return dealt;
}

}  // namespace xb::dbf
