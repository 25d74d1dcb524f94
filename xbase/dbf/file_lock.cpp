#include "xbase/dbf/file_lock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace xb::dbf {

int64_t fileLockStart(uint32_t headerLength, uint32_t recordLength) {
  int64_t maxrec = (int64_t(1) << 31) - int64_t(headerLength) - 2;
  maxrec /= int64_t(recordLength) + 1;
  return (int64_t(1) << 31) - 1 - maxrec;
}

static bool setlk(int fd, short type, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  fl.l_pid = 0;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool tryLockRange(int fd, int64_t start, int64_t length, bool exclusive) {
  return setlk(fd, exclusive ? F_WRLCK : F_RDLCK, start, length);
}

void unlockRange(int fd, int64_t start, int64_t length) { setlk(fd, F_UNLCK, start, length); }

bool rangeLockedByOther(int fd, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool lockWithRetry(int fd, int64_t start, int64_t length, bool exclusive, int reprocess, int maxWaitMs) {
  if (tryLockRange(fd, start, length, exclusive)) return true;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
  int attempts = reprocess > 0 ? reprocess : (reprocess == 0 ? 1 : -1);
  for (int n = 1; attempts < 0 || n < attempts; ++n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(n < 20 ? 1 : 20));
    if (tryLockRange(fd, start, length, exclusive)) return true;
  }
  return false;
}

}  // namespace xb::dbf
