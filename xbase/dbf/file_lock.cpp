/*
 * Supplies the slower parts of the table locks: where the whole-file range starts, the shared
 * mapping of a header, the test for other holders, and the waiting after a refused lock. Waiting
 * opens announce themselves by a shared lock on a separate byte, which an open that yields looks
 * at before it tries again.
 */
#include "xbase/dbf/file_lock.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace xb::dbf {

// With a header of 296 bytes and records of 50, 2147483350 / 51 gives 42107516 records and a start
// of 2105376131. The added 1 also keeps a record length of 0 from dividing by zero.
int64_t fileLockStart(uint32_t headerLength, uint32_t recordLength) {
  int64_t maxrec = (int64_t(1) << 31) - int64_t(headerLength) - 2;
  maxrec /= int64_t(recordLength) + 1;
  return (int64_t(1) << 31) - 1 - maxrec;
}

HeaderMap mapHeader(int fd, size_t length, bool writer) {
  HeaderMap m;
  if (const char* v = std::getenv("XB_MAP_HEADERS"); v && std::strcmp(v, "0") == 0) return m;
  struct statfs sf {};
  if (::fstatfs(fd, &sf) != 0) return m;
  bool inPlace = false;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 too
    case TMPFS_MAGIC:
      inPlace = true;
      break;
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      break;
    default:
      return m;  // network file systems among them
  }
  // A writer whose writable mapping is refused falls back to a read-only one, so callers must look
  // at writable before storing.
  void* p = writer && inPlace ? ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  m.writable = p != MAP_FAILED;
  if (p == MAP_FAILED) p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return HeaderMap{};
  m.bytes = static_cast<volatile unsigned char*>(p);
  m.length = length;
  return m;
}

void unmapHeader(HeaderMap& m) {
  if (m.bytes) ::munmap(const_cast<unsigned char*>(m.bytes), m.length);
  m = HeaderMap{};
}

// Asking as a writer makes shared locks count as conflicts too, which is how the shared waiting
// byte is seen. A failed query answers false.
bool rangeLockedByOther(int fd, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

namespace {

using Clock = std::chrono::steady_clock;

// Another open waits for the range and nobody holds it yet: this open,
// which just gave it up, stands back until a waiter has it (or the waiters
// are gone), at most a few milliseconds.
void letWaitersFirst(int fd, int64_t start, int64_t length, Clock::time_point until) {
  until = std::min(until, Clock::now() + std::chrono::milliseconds(30));
  while (rangeLockedByOther(fd, waitingByte(start), 1) && !rangeLockedByOther(fd, start, length)) {
    if (Clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

bool lockAfterRefusal(int fd, int64_t start, int64_t length, bool exclusive, int reprocess, int maxWaitMs, bool yield) {
  auto until = Clock::now() + std::chrono::milliseconds(maxWaitMs);
  if (yield) {
    letWaitersFirst(fd, start, length, until);
    if (tryLockRange(fd, start, length, exclusive)) return true;
  }
  // The attempt already made counts as the first: a reprocess of 3 leaves two more, 0 leaves none,
  // and a negative value retries until the time is up.
  int attempts = reprocess > 0 ? reprocess : (reprocess == 0 ? 1 : -1);
  if (attempts == 1) return false;
  const bool marked = tryLockRange(fd, waitingByte(start), 1, false);
  bool got = false;
  for (int n = 1; attempts < 0 || n < attempts; ++n) {
    // The deadline also ends a counted series of attempts early.
    if (Clock::now() >= until) break;
    // Short steps: a holder that stands back for us waits only that long.
    std::this_thread::sleep_for(std::chrono::milliseconds(n < 20 ? 1 : 5));
    if (tryLockRange(fd, start, length, exclusive)) {
      got = true;
      break;
    }
  }
  // Left locked, this byte would make yielding opens stand back for a waiter that is gone.
  if (marked) unlockRange(fd, waitingByte(start), 1);
  return got;
}

}  // namespace xb::dbf
