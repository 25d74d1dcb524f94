// Record and file locks of an open table, and SET REFRESH.
#include <algorithm>
#include <cstdlib>

#include "xbase/dbf/file_lock.h"
#include "xbase/dbf/journal.h"
#include "xbase/dbf/refresh.h"
#include "xbase/dbf/table_impl.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"


namespace xb::dbf {

// ---------------------------------------------------------------- locks

static int reprocessAttempts() { return rt().set.reprocess; }

bool Table::rlock(uint32_t recno) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_) return true;
  if (recno == 0 || (recno > hdr_.recordCount && recno > recordCount())) return false;
  const auto& set = rt().set;
  if (!set.multilocks) {
    for (uint32_t r : im.locks.sorted())
      if (r != recno && !txnKeepsLock(*this, r)) unlock(r);
  }
  if (im.locks.count(recno)) return true;
  if (!takeLock(im, recordLockByte(recno), 1, set.reprocess)) return false;
  im.held(recno);
  im.dropCache();  // a lock refreshes what we read
  if (hook_) hook_->locked();
  return true;
}

bool Table::lockForChange(uint32_t recno) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_ || im.locks.count(recno)) return false;
  if (recno == 0 || (recno > hdr_.recordCount && recno > recordCount())) throw Error::of(err::RecordOutOfRange);
  takeAutoLock(im, recno);
  im.held(recno);
  return true;
}

bool Table::rlock(const std::vector<uint32_t>& recnos) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_) return true;
  uint32_t count = recordCount();
  std::vector<uint32_t> got;
  for (uint32_t r : recnos) {
    if (r == 0 || r > count) continue;
    if (im.locks.count(r)) continue;
    if (!takeLock(im, recordLockByte(r), 1, reprocessAttempts())) {
      for (uint32_t g : got) {
        unlockRange(im.fd, recordLockByte(g), 1);
        im.released(g);
      }
      return false;
    }
    im.held(r);
    got.push_back(r);
  }
  if (!got.empty()) {
    im.dropCache();
    if (hook_) hook_->locked();
  }
  return true;
}

bool Table::flock() {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_) return true;
  int64_t start = fileLockStart(hdr_.headerLength, hdr_.recordLength);
  // Our own record locks sit inside the range; OFD locks of one open merge.
  if (!takeLock(im, start, kHeaderLockByte - start + 1, reprocessAttempts())) return false;
  flocked_ = true;
  im.dropCache();
  if (hook_) hook_->locked();
  return true;
}

void Table::unlock(uint32_t recno) {
  Impl& im = *impl_;
  if (im.fd < 0 || !im.locks.count(recno)) return;
  if (txnKeepsLock(*this, recno)) return;  // released when the transaction ends
  flush();
  if (!flocked_) giveUp(im, recordLockByte(recno), 1);
  im.released(recno);
}

void Table::unlockAll() {
  Impl& im = *impl_;
  if (im.fd < 0) return;
  if (im.locks.empty() && !flocked_) return;
  flush();
  // Records a running transaction changed stay locked until it ends.
  std::set<uint32_t> kept;
  const std::vector<uint32_t> held = im.locks.sorted();
  for (uint32_t r : held)
    if (txnKeepsLock(*this, r)) kept.insert(r);
  if (flocked_) {
    int64_t start = fileLockStart(hdr_.headerLength, hdr_.recordLength);
    // Down to the kept record bytes, if any (OFD locks of one open split and merge).
    giveUp(im, start, kHeaderLockByte - start + 1);
    for (uint32_t r : kept) tryLockRange(im.fd, recordLockByte(r), 1, true);
    flocked_ = false;
  } else {
    for (uint32_t r : held)
      if (!kept.count(r)) giveUp(im, recordLockByte(r), 1);
  }
  im.locks.clear();
  for (uint32_t r : kept) im.locks.insert(r);
  im.lockImages.keepOnly([&](uint32_t r) { return im.locks.count(r) > 0; });
}

bool Table::isLocked(uint32_t recno) const {
  return mode_ == OpenMode::Exclusive || flocked_ || impl_->locks.count(recno) > 0;
}

std::vector<uint32_t> Table::lockedRecords() const { return impl_->locks.sorted(); }

RefreshSetting& refreshSetting() { return rt().ext<RefreshSetting>(); }

bool setRefresh(std::string_view args) {
  std::string a(args);
  std::replace(a.begin(), a.end(), ',', ' ');
  const char* p = a.c_str();
  char* e = nullptr;
  double n = std::strtod(p, &e);
  if (e == p) return false;
  p = e;
  double m = std::strtod(p, &e);
  bool hasM = e != p;
  if (hasM) p = e;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != 0) return false;
  return setRefresh(n, hasM ? std::optional<double>(m) : std::nullopt);
}

bool setRefresh(double n, std::optional<double> m) {
  if (!(n >= 0 && n <= 3600) || (m && !(*m >= -1 && *m <= 3600))) return false;
  RefreshSetting& r = refreshSetting();
  r.browse = int(n);
  if (m) r.buffers = *m;
  return true;
}

}  // namespace xb::dbf
