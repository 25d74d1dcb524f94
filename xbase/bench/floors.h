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

// `updates` locked updates of records picked at random from 1..records
// (seed 7, as the engine's update benchmarks pick them), each as the bare
// calls: lock the record's byte, read the record, write it back, unlock.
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
    for (int i = 0; i < updates; ++i) {
      uint32_t recno = pick(rng);
      struct flock l {};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      l.l_start = dbf::recordLockByte(recno);
      l.l_len = 1;
      if (::fcntl(fd, F_OFD_SETLK, &l) != 0) state.SkipWithError("lock refused");
      off_t at = off_t(headerLength) + off_t(recno - 1) * recordLength;
      if (::pread(fd, buf.data(), recordLength, at) != recordLength || ::pwrite(fd, buf.data(), recordLength, at) != recordLength)
        state.SkipWithError("i/o");
      l.l_type = F_UNLCK;
      ::fcntl(fd, F_OFD_SETLK, &l);
    }
  }
  ::close(fd);
  state.SetItemsProcessed(int64_t(state.iterations()) * updates);
}

}  // namespace xb::bench
