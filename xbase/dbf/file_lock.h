// Byte-range locks on open file descriptions (internal to xbase/dbf). They are
// owned by the open, not the process, so two opens of one file in this process
// exclude each other as two processes do; closing another descriptor of the
// file releases nothing.
#pragma once

#include <fcntl.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace xb::dbf {

// Lock offsets of the original engine, beyond any realistic end of file.
constexpr int64_t kHeaderLockByte = 0x7FFFFFFE;  // the header, "record 0"
inline int64_t recordLockByte(uint32_t recno) { return kHeaderLockByte - int64_t(recno); }
// FLOCK: every possible record plus the header.
int64_t fileLockStart(uint32_t headerLength, uint32_t recordLength);

// One call on the range: F_WRLCK, F_RDLCK or F_UNLCK, retried when a signal
// interrupts it. Inline, as the callers below: a locked update takes and
// gives up a lock each time, and its path down to the system call stays flat.
inline bool setLockRange(int fd, short type, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}
// One attempt; true when the range is now locked by this open.
inline bool tryLockRange(int fd, int64_t start, int64_t length, bool exclusive) {
  return setLockRange(fd, exclusive ? F_WRLCK : F_RDLCK, start, length);
}
inline void unlockRange(int fd, int64_t start, int64_t length) { setLockRange(fd, F_UNLCK, start, length); }
// True when another open holds a conflicting lock on the range.
bool rangeLockedByOther(int fd, int64_t start, int64_t length);

// Retries per SET REPROCESS: n > 0 attempts, 0 one attempt, -1 until `maxWaitMs`.
// Waits are taken in turn among our opens: while an open tries again it
// holds the range's waiting byte (waitingByte) shared; an open that gave the
// range up lately and wants it again (`yield`) first lets such a waiter take
// it, for a few milliseconds at most, so that a process locking one record
// in a loop cannot keep the others out for good.
// The waits of lockWithRetry, after its first attempt was refused (or,
// with `yield`, before any).
bool lockAfterRefusal(int fd, int64_t start, int64_t length, bool exclusive, int reprocess, int maxWaitMs, bool yield);
inline bool lockWithRetry(int fd, int64_t start, int64_t length, bool exclusive, int reprocess, int maxWaitMs = 30000,
                          bool yield = false) {
  // The clock is read only when there is a wait: an uncontended lock is one call.
  if (!yield && tryLockRange(fd, start, length, exclusive)) return true;
  return lockAfterRefusal(fd, start, length, exclusive, reprocess, maxWaitMs, yield);
}
// A shared mapping of a file's first `length` bytes, on local file systems
// only, where it sees every other process's pwrite as pread would (one page
// cache): the headers' counters are read there after the lock. Writable for
// a writer only where a store into a block the file already has never needs
// room on the disk (ext4, tmpfs overwrite in place): on a copy-on-write or
// shared extent a full disk would end the program with a fault instead of a
// write error, so the headers are written there by pwrite. Null elsewhere,
// when the mapping fails, or with XB_MAP_HEADERS=0.
struct HeaderMap {
  volatile unsigned char* bytes = nullptr;
  size_t length = 0;
  bool writable = false;
};
HeaderMap mapHeader(int fd, size_t length, bool writer);
void unmapHeader(HeaderMap& m);
// Stores a little-endian 32-bit value into a mapping: one store where `p`
// is aligned, so a reader under the lock never sees half of it; in byte
// order otherwise. Ordered after the stores before it.
inline void storeLe32(volatile unsigned char* p, uint32_t v) {
  if (std::endian::native == std::endian::little && reinterpret_cast<uintptr_t>(p) % 4 == 0) {
    __atomic_store_n(reinterpret_cast<volatile uint32_t*>(p), v, __ATOMIC_RELEASE);
    return;
  }
  __atomic_thread_fence(__ATOMIC_RELEASE);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The byte an open waiting for the range starting at `start` holds: 2^31
// above it, past every byte the engine locks and every byte of a table.
inline int64_t waitingByte(int64_t start) { return start + (int64_t(1) << 31); }

}  // namespace xb::dbf
