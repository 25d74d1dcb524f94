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

}  // namespace xb::bench
