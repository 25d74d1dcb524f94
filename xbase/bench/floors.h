// Bare system-call floors the engine's benchmarks are read against: what a
// write costs on this machine before the engine does anything around it.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "xbase/dbf/file_lock.h"

namespace xb::bench {

// One locked update of record `recno` as the bare calls: lock the record's
// byte, read the record, write it back, unlock. False when a call failed.
inline bool bareLockedUpdate(int fd, uint32_t recno, uint16_t headerLength, uint16_t recordLength, std::vector<char>& buf) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = dbf::recordLockByte(recno);
  l.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &l) != 0) return false;
  off_t at = off_t(headerLength) + off_t(recno - 1) * recordLength;
  bool ok = ::pread(fd, buf.data(), recordLength, at) == recordLength && ::pwrite(fd, buf.data(), recordLength, at) == recordLength;
  l.l_type = F_UNLCK;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0 && ok;
}

// One locked update that moves one tag's key, as the bare calls the shared
// index protocol needs at least: the record's lock, the record read, the
// index lock, its change counter read, the record written, the old and the
// new key's leaves written (pages picked at random from `pages` 512-byte
// pages after the first two), the counter written, both locks given back.
// `cdx` must be a scratch file of that size, never a live index.
inline bool bareKeyedUpdate(int fd, int cdx, uint32_t recno, uint16_t headerLength, uint16_t recordLength, uint32_t pages,
                            uint32_t& seed, std::vector<char>& buf) {
  auto lock = [](int f, short type, off_t at) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    return ::fcntl(f, F_OFD_SETLK, &l) == 0;
  };
  static char page[512];
  char counter[4];
  const off_t at = off_t(headerLength) + off_t(recno - 1) * recordLength;
  if (!lock(fd, F_WRLCK, dbf::recordLockByte(recno))) return false;
  bool ok = ::pread(fd, buf.data(), recordLength, at) == recordLength && lock(cdx, F_WRLCK, 0x7FFFFFFE) &&
            ::pread(cdx, counter, 4, 8) == 4 && ::pwrite(fd, buf.data(), recordLength, at) == recordLength;
  for (int leaf = 0; leaf < 2 && ok; ++leaf) {
    seed = seed * 1103515245u + 12345u;
    ok = ::pwrite(cdx, page, 512, off_t(2 + seed % (pages - 2)) * 512) == 512;
  }
  ok = ok && ::pwrite(cdx, counter, 4, 8) == 4 && lock(cdx, F_UNLCK, 0x7FFFFFFE);
  return lock(fd, F_UNLCK, dbf::recordLockByte(recno)) && ok;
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

// One shared append with four tags as the bare calls, at the sizes of a
// 100,000-row table: the table's header lock, its record count read and
// written, the record; the index's lock, its change counter read and
// written, one changed leaf a tag (leaves picked at random, seed 7).
class SharedAppendCalls {
 public:
  SharedAppendCalls(const std::string& dbfPath, const std::string& cdxPath) {
    dbf_ = ::open(dbfPath.c_str(), O_RDWR | O_CREAT, 0644);
    cdx_ = ::open(cdxPath.c_str(), O_RDWR | O_CREAT, 0644);
    ok_ = dbf_ >= 0 && cdx_ >= 0 && ::ftruncate(cdx_, kLeaves * 512) == 0;
  }
  ~SharedAppendCalls() {
    if (dbf_ >= 0) ::close(dbf_);
    if (cdx_ >= 0) ::close(cdx_);
  }
  SharedAppendCalls(const SharedAppendCalls&) = delete;
  SharedAppendCalls& operator=(const SharedAppendCalls&) = delete;
  bool opened() const { return ok_; }
  // The calls of append number i (from 0); false when one failed.
  bool append(int i) {
    bool ok = lock(dbf_, F_WRLCK) && ::pread(dbf_, hdr_, 7, 1) >= 0 && lock(cdx_, F_WRLCK) && ::pread(cdx_, hdr_, 4, 8) >= 0 &&
              ::pwrite(dbf_, rec_, sizeof rec_, 1024 + off_t(i) * 143) == sizeof rec_ && ::pwrite(dbf_, hdr_, 7, 1) == 7 &&
              lock(dbf_, F_UNLCK);
    for (int t = 0; t < 4 && ok; ++t) {
      seed_ = seed_ * 1103515245u + 12345u;
      ok = ::pwrite(cdx_, page_, 512, off_t(seed_ % kLeaves) * 512) == 512;
    }
    return ok && ::pwrite(cdx_, hdr_, 4, 8) == 4 && lock(cdx_, F_UNLCK);
  }

 private:
  static constexpr off_t kLeaves = 20000;  // about the leaves of four tags over 100,000 rows
  static bool lock(int fd, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0x7FFFFFFE;
    l.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
  }
  int dbf_ = -1, cdx_ = -1;
  bool ok_ = false;
  char rec_[144] = {}, page_[512] = {}, hdr_[8] = {};
  uint32_t seed_ = 7;
};

}  // namespace xb::bench
