// Table engine throughput: bulk append in exclusive use, sequential and random
// reads, and locked single-record updates in shared use.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "xbase/bench/floors.h"
#include "xbase/dbf/table.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;

namespace {

constexpr uint32_t kRecords = 1000000;

// The folder lives as long as the program and is removed with it; the path is
// held by the same object so it is still valid when the folder goes.
struct BenchDir {
  std::string path = std::filesystem::temp_directory_path().string() + "/xb_dbf_bench_" + std::to_string(::getpid());
  BenchDir() { std::filesystem::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::string& benchDir() {
  static BenchDir dir;
  return dir.path;
}

std::string tablePath() { return benchDir() + "/bench.dbf"; }

TableDef twelveFields() {
  TableDef d;
  d.fields = {field("CODE", 'C', 10),  field("NAME", 'C', 30), field("CITY", 'C', 20), field("PRICE", 'N', 12, 2),
              field("QTY", 'N', 10, 3), field("VAT", 'N', 5, 0), field("DDATE", 'D'),    field("DUE", 'D'),
              field("PAID", 'L'),       field("SENT", 'L'),      field("TOTAL", 'N', 14, 2), field("NOTE", 'M')};
  return d;
}

// Appends `n` records; every 100th carries a memo.
void fill(Table& t, uint32_t n) {
  int32_t day = julianFromYmd(2024, 1, 1);
  Record r = t.blank();
  for (uint32_t i = 1; i <= n; ++i) {
    r = t.blank();
    r.set(0, Value::character("C" + std::to_string(i)));
    r.set(1, Value::character("Odberateľ číslo " + std::to_string(i % 977)));
    r.set(2, Value::character("Košice"));
    r.set(3, Value::number(i * 0.25));
    r.set(4, Value::number(double(i % 1000) / 8));
    r.set(5, Value::number(20));
    r.set(6, Value::date(day + int32_t(i % 365)));
    r.set(7, Value::date(day + int32_t(i % 365) + 14));
    r.set(8, Value::logical(i % 2 == 0));
    r.set(9, Value::logical(i % 3 == 0));
    r.set(10, Value::number(i * 1.2));
    if (i % 100 == 0) r.set(11, Value::memo("Poznámka k dokladu " + std::to_string(i)));
    t.append(r);
  }
}

void ensureTable() {
  if (std::filesystem::exists(tablePath())) return;
  RuntimeScope scope;
  auto t = Table::create(tablePath(), twelveFields());
  fill(*t, kRecords);
}

void BM_Append(benchmark::State& state) {
  RuntimeScope scope;
  for (auto _ : state) {
    auto t = Table::create(benchDir() + "/append.dbf", twelveFields());
    fill(*t, kRecords);
    t->close();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SequentialRead(benchmark::State& state) {
  ensureTable();
  RuntimeScope scope;
  auto t = Table::open(tablePath(), OpenMode::Exclusive);
  double sum = 0;
  for (auto _ : state) {
    uint32_t n = t->recordCount();
    Record r;
    for (uint32_t i = 1; i <= n; ++i) {
      t->tryRead(i, r);
      for (int f = 0; f < 11; ++f) benchmark::DoNotOptimize(r.field(f));  // every field but the memo
      sum += r.field(3).toDouble();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RandomRead(benchmark::State& state) {
  ensureTable();
  RuntimeScope scope;
  auto t = Table::open(tablePath(), OpenMode::Shared);
  std::mt19937 rng(42);
  std::uniform_int_distribution<uint32_t> pick(1, kRecords);
  constexpr int kReads = 100000;
  for (auto _ : state) {
    Record r;
    for (int i = 0; i < kReads; ++i) {
      t->tryRead(pick(rng), r);
      benchmark::DoNotOptimize(r.field(0));
      benchmark::DoNotOptimize(r.field(3));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kReads);
}
BENCHMARK(BM_RandomRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LockedUpdate(benchmark::State& state) {
  ensureTable();
  RuntimeScope scope;
  auto t = Table::open(tablePath(), OpenMode::Shared);
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> pick(1, kRecords);
  constexpr int kUpdates = 100000;
  for (auto _ : state) {
    for (int i = 0; i < kUpdates; ++i) {
      uint32_t recno = pick(rng);
      if (!t->rlock(recno)) state.SkipWithError("lock refused");
      Record r = t->read(recno);
      r.set(4, Value::number(double(i % 500)));
      t->write(r);
      t->unlock(recno);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kUpdates);
}
BENCHMARK(BM_LockedUpdate)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same updates as bare system calls (lock the record's byte, read the
// record, write it back, unlock): the least a locked update can cost on this
// machine, whatever the engine does around it.
void BM_LockedUpdateSystemCalls(benchmark::State& state) {
  ensureTable();
  uint16_t hdr = 0, len = 0;
  {
    RuntimeScope scope;
    auto t = Table::open(tablePath(), OpenMode::Shared);
    hdr = t->header().headerLength;
    len = t->header().recordLength;
  }
  bench::lockedUpdateCalls(state, tablePath(), hdr, len, kRecords, 100000);
}
BENCHMARK(BM_LockedUpdateSystemCalls)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
