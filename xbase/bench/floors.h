// Bare system-call floors the engine's benchmarks are read against: what a
// write costs on this machine before the engine does anything around it.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "xbase/dbf/file_lock.h"

namespace xb::bench {

// Locks (F_WRLCK) or unlocks (F_UNLCK) the byte `at` of `fd` with the engine's own call.
inline bool lockByte(int fd, short type, int64_t at) { return dbf::setLockRange(fd, type, at, 1); }

// One locked update of record `recno` as the bare calls: lock the record's
// byte, read the record, write it back, unlock. False when a call failed.
inline bool bareLockedUpdate(int fd, uint32_t recno, uint16_t headerLength, uint16_t recordLength, std::vector<char>& buf) {
  if (!lockByte(fd, F_WRLCK, dbf::recordLockByte(recno))) return false;
  const off_t at = off_t(headerLength) + off_t(recno - 1) * recordLength;
  bool ok = ::pread(fd, buf.data(), recordLength, at) == recordLength && ::pwrite(fd, buf.data(), recordLength, at) == recordLength;
  return lockByte(fd, F_UNLCK, dbf::recordLockByte(recno)) && ok;
}

// One page write as the index's flushes make it (one run of one page).
inline bool writePage(int fd, const char* page, off_t at) {
  iovec v{const_cast<char*>(page), 512};
  return ::pwritev(fd, &v, 1, at) == 512;
}

// One locked update that moves one tag's key, as the calls the engine makes
// for it: the record's lock, the record read, the index lock, the record
// written, the old and the new key's leaves written (pages picked at random
// from `pages` 512-byte pages after the first two), both locks given back.
// The index's change counter lives in its mapped header: no call. The
// engine's leaf splits (a page more on about one update in 17) are left out.
// `cdx` must be a scratch file of that size, never a live index.
inline bool bareKeyedUpdate(int fd, int cdx, uint32_t recno, uint16_t headerLength, uint16_t recordLength, uint32_t pages,
                            uint32_t& seed, std::vector<char>& buf) {
  static char page[512];
  const off_t at = off_t(headerLength) + off_t(recno - 1) * recordLength;
  if (!lockByte(fd, F_WRLCK, dbf::recordLockByte(recno))) return false;
  bool ok = ::pread(fd, buf.data(), recordLength, at) == recordLength && lockByte(cdx, F_WRLCK, dbf::kHeaderLockByte) &&
            ::pwrite(fd, buf.data(), recordLength, at) == recordLength;
  for (int leaf = 0; leaf < 2 && ok; ++leaf) {
    seed = seed * 1103515245u + 12345u;
    ok = writePage(cdx, page, off_t(2 + seed % (pages - 2)) * 512);
  }
  ok = ok && lockByte(cdx, F_UNLCK, dbf::kHeaderLockByte);
  return lockByte(fd, F_UNLCK, dbf::recordLockByte(recno)) && ok;
}

// `updates` locked updates of records picked at random from 1..records
// (seed 7, as the engine's update benchmarks pick them), each as the bare
// calls above.
inline void lockedUpdateCalls(benchmark::State& state, const std::string& path, uint16_t headerLength,
                              uint16_t recordLength, uint32_t records, int updates) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) {
    state.SkipWithError("cannot open the table");
    return;
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> pick(1, records);
  std::vector<char> buf(recordLength);
  for (auto _ : state) {
    for (int i = 0; i < updates; ++i)
      if (!bareLockedUpdate(fd, pick(rng), headerLength, recordLength, buf)) state.SkipWithError("a system call failed");
  }
  ::close(fd);
  state.SetItemsProcessed(int64_t(state.iterations()) * updates);
}

// One shared append with four tags as the calls the engine makes for it,
// at the sizes of a 100,000-row table: the table's header lock, the index's
// lock, the record written, the table's lock given back, one changed leaf a
// tag (leaves picked at random, seed 7), the index's lock given back. Both
// headers' counters live in their mappings: no calls. Every 10th row carries
// a memo, as the benchmark's rows do: the memo file's lock, its next-block
// read, its size asked, the block and the next-block written, its unlock.
// Every 5th append writes one page more: the leaves the four tags split
// and their parents, about 0.2 pages a row over 100,000 rows.
class SharedAppendCalls {
 public:
  SharedAppendCalls(const std::string& dbfPath, const std::string& cdxPath) {
    dbf_ = ::open(dbfPath.c_str(), O_RDWR | O_CREAT, 0644);
    cdx_ = ::open(cdxPath.c_str(), O_RDWR | O_CREAT, 0644);
    fpt_ = ::open((dbfPath + ".fpt").c_str(), O_RDWR | O_CREAT, 0644);
    ok_ = dbf_ >= 0 && cdx_ >= 0 && fpt_ >= 0 && ::ftruncate(cdx_, kLeaves * 512) == 0 && ::ftruncate(fpt_, 512) == 0;
  }
  ~SharedAppendCalls() {
    for (int fd : {dbf_, cdx_, fpt_})
      if (fd >= 0) ::close(fd);
  }
  SharedAppendCalls(const SharedAppendCalls&) = delete;
  SharedAppendCalls& operator=(const SharedAppendCalls&) = delete;
  bool opened() const { return ok_; }
  // The calls of append number i (from 0); false when one failed.
  bool append(int i) {
    bool ok = lockByte(dbf_, F_WRLCK, dbf::kHeaderLockByte) && lockByte(cdx_, F_WRLCK, dbf::kHeaderLockByte);
    if (ok && i % 10 == 0) {
      struct stat st {};
      const off_t block = 512 + off_t(i / 10) * 64;
      ok = lockByte(fpt_, F_WRLCK, dbf::kHeaderLockByte) && ::pread(fpt_, hdr_, 4, 0) == 4 && ::fstat(fpt_, &st) == 0 &&
           ::pwrite(fpt_, rec_, 64, block) == 64 && ::pwrite(fpt_, hdr_, 4, 0) == 4 && lockByte(fpt_, F_UNLCK, dbf::kHeaderLockByte);
    }
    ok = ok && ::pwrite(dbf_, rec_, sizeof rec_, 1024 + off_t(i) * 145) == sizeof rec_ && lockByte(dbf_, F_UNLCK, dbf::kHeaderLockByte);
    for (int t = 0; t < (i % 5 == 4 ? 5 : 4) && ok; ++t) {
      seed_ = seed_ * 1103515245u + 12345u;
      ok = writePage(cdx_, page_, off_t(seed_ % kLeaves) * 512);
    }
    return ok && lockByte(cdx_, F_UNLCK, dbf::kHeaderLockByte);
  }

 private:
  static constexpr off_t kLeaves = 20000;  // about the leaves of four tags over 100,000 rows
  int dbf_ = -1, cdx_ = -1, fpt_ = -1;
  bool ok_ = false;
  char rec_[145] = {}, page_[512] = {}, hdr_[8] = {};
  uint32_t seed_ = 7;
};

}  // namespace xb::bench
