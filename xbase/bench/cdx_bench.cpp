// Index benchmarks on the reference layout (13 fields, about 143 bytes a
// record, a memo on every 10th row, codes (i*7919) % rows): appends with four
// live tags (exclusive, and shared with a lock per append) of 100,000 and
// 1,000,000 rows with the peak resident memory of the append, INDEX ON after
// a bare append (one tag at a time, and four in one pass), seeks on the C(10) tag, an ordered scan, and locked updates
// in shared use beside their bare system calls. The index's page
// cache is held to the index memory setting; one run gives it 1 GB to show
// the cost of that bound.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "xbase/bench/floors.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/key_compiler.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace {

using namespace xb;
constexpr int N = 100000;

struct Dir {
  std::filesystem::path p;
  Dir() {
    char t[] = "/tmp/xb_cdx_bench_XXXXXX";
    p = mkdtemp(t);
  }
  ~Dir() { std::filesystem::remove_all(p); }
  std::string file(const char* n) const { return (p / n).string(); }
};

dbf::TableDef layout() {
  dbf::TableDef d;
  d.structuralIndex = true;
  d.fields = {dbf::field("ID", 'I'),        dbf::field("CODE", 'C', 10),  dbf::field("NAME", 'C', 40), dbf::field("NUM", 'N', 12, 2),
              dbf::field("N10_3", 'N', 10, 3), dbf::field("FLT", 'F', 14, 4), dbf::field("DBL", 'B'),       dbf::field("DDATE", 'D'),
              dbf::field("TSTAMP", 'T'),    dbf::field("FLAG", 'L'),      dbf::field("INUM", 'I'),      dbf::field("NOTE", 'M'),
              dbf::field("VC", 'C', 20)};
  return d;
}

const cdx::IndexOn kTags[] = {{"CODE", "CODE"}, {"DDATE", "DDATE"}, {"NUM", "NUM"}, {"UPPER(NAME)", "NAME"}};

std::string code(int i, int rows = N) {
  char b[16];
  std::snprintf(b, sizeof b, "C%09d", int((int64_t(i) * 7919) % rows));
  return b;
}

void appendRow(dbf::Table& t, int i, int rows = N) {
  static const int32_t base = julianFromYmd(2020, 1, 1);
  dbf::Record r = t.blank();
  r.set(1, Value::character(code(i, rows)));
  r.set(2, Value::character("Name " + std::to_string((int64_t(i) * 104729) % rows)));
  r.set(3, Value::number(double((int64_t(i) * 7919) % 100000) / 100.0 - 300));
  r.set(4, Value::number(i * 0.001));
  r.set(7, Value::date(base + (i * 37) % 3000));
  r.set(8, Value::datetime(datetimeFrom(base + i % 2000, int64_t(i % 86400) * 1000)));
  r.set(9, Value::logical(i % 2));
  r.set(10, Value::integer(i));
  if (i % 10 == 0) r.set(11, Value::memo("memo of row " + std::to_string(i)));
  t.append(r);
}

void appendAll(dbf::Table& t, int rows = N) {
  for (int i = 0; i < rows; ++i) appendRow(t, i, rows);
}

// The peak resident set of the process since resetPeak(), in MB (Linux:
// writing 5 to clear_refs sets the peak back to the current size).
void resetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double peakMb() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1024;
}

void BM_Append4Tags(benchmark::State& state) {
  bool shared = state.range(0) == 1;
  int tags = int(state.range(1));
  int rows = state.range(2) ? int(state.range(2)) : N;
  for (auto _ : state) {
    state.PauseTiming();
    RuntimeScope rs;
    cdx::registerStructuralIndexes();
    if (state.range(3)) cdx::indexMemory().bytes = size_t(state.range(3)) << 20;
    Dir d;
    {
      auto t = dbf::Table::create(d.file("b.dbf"), layout());
      auto& ix = cdx::StructuralIndex::ensure(*t);
      for (int k = 0; k < tags; ++k) ix.indexOn(kTags[k]);
      t->close();
    }
    auto t = dbf::Table::open(d.file("b.dbf"), shared ? dbf::OpenMode::Shared : dbf::OpenMode::Exclusive);
    resetPeak();
    double before = peakMb();
    state.ResumeTiming();
    appendAll(*t, rows);
    t->close();
    state.PauseTiming();
    state.counters["peak_MB"] = peakMb();
    state.counters["grown_MB"] = peakMb() - before;
    auto check = dbf::Table::open(d.file("b.dbf"), dbf::OpenMode::Exclusive);
    if (tags == 4 && cdx::StructuralIndex::of(*check)->index().tag("NAME")->tree().count() != size_t(rows)) state.SkipWithError("keys missing");
    check->close();
    state.ResumeTiming();
  }
}
// tags:0 is the table's own cost, for comparison; rows:0 means 100,000;
// budget_mb:0 is the index memory setting's default (32 MB).
BENCHMARK(BM_Append4Tags)
    ->Args({0, 4, 0, 0})
    ->Args({1, 4, 0, 0})
    ->Args({0, 0, 0, 0})
    ->Args({1, 0, 0, 0})
    ->Args({0, 4, 1000000, 0})
    ->Args({0, 4, 1000000, 1024})
    ->Args({1, 4, 1000000, 0})
    ->ArgNames({"shared", "tags", "rows", "budget_mb"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The system calls one shared append with four tags makes, bare, at the
// same sizes (the two header locks, the record, one changed leaf a tag, and
// on every 10th row the memo's calls; see SharedAppendCalls): the least such
// an append costs on the machine. count_calls.sh checks that these are the
// engine's calls.
void BM_SharedAppendSystemCalls(benchmark::State& state) {
  Dir d;
  bench::SharedAppendCalls calls(d.file("b.dbf"), d.file("b.cdx"));
  if (!calls.opened()) state.SkipWithError("cannot make the files");
  for (auto _ : state) {
    for (int i = 0; i < N; ++i)
      if (!calls.append(i)) state.SkipWithError("a system call failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * N);
}
BENCHMARK(BM_SharedAppendSystemCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The shared four-tag append and its bare calls in one run, in turns of
// 1,000 appends each, so that a loaded machine slows both alike: engine_ms
// and floor_ms are the sums of the turns, ratio the one over the other.
void BM_SharedAppend4TagsBesideFloor(benchmark::State& state) {
  RuntimeScope rs;
  cdx::registerStructuralIndexes();
  Dir d;
  {
    auto t = dbf::Table::create(d.file("b.dbf"), layout());
    auto& ix = cdx::StructuralIndex::ensure(*t);
    for (auto& tg : kTags) ix.indexOn(tg);
    t->close();
  }
  auto t = dbf::Table::open(d.file("b.dbf"), dbf::OpenMode::Shared);
  bench::SharedAppendCalls calls(d.file("f.dbf"), d.file("f.cdx"));
  if (!calls.opened()) state.SkipWithError("cannot make the files");
  using Clock = std::chrono::steady_clock;
  Clock::duration engine{}, floor{};
  for (auto _ : state) {
    for (int turn = 0; turn < N / 1000; ++turn) {
      auto t0 = Clock::now();
      for (int i = turn * 1000; i < (turn + 1) * 1000; ++i) appendRow(*t, i);
      auto t1 = Clock::now();
      for (int i = turn * 1000; i < (turn + 1) * 1000; ++i)
        if (!calls.append(i)) state.SkipWithError("a system call failed");
      engine += t1 - t0;
      floor += Clock::now() - t1;
    }
  }
  t->close();
  auto check = dbf::Table::open(d.file("b.dbf"), dbf::OpenMode::Exclusive);
  if (cdx::StructuralIndex::of(*check)->index().tag("NAME")->tree().count() != size_t(N)) state.SkipWithError("keys missing");
  const double e = std::chrono::duration<double, std::milli>(engine).count(), f = std::chrono::duration<double, std::milli>(floor).count();
  state.counters["engine_ms"] = e;
  state.counters["floor_ms"] = f;
  state.counters["ratio"] = e / f;
}
BENCHMARK(BM_SharedAppend4TagsBesideFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same four tags with the fourth computed by the evaluator (a form the
// index's own compiler does not know), exclusive.
void BM_Append4TagsOneEvaluated(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    RuntimeScope rs;
    cdx::registerStructuralIndexes();
    registerKeyCompiler();
    Dir d;
    {
      auto t = dbf::Table::create(d.file("b.dbf"), layout());
      auto& ix = cdx::StructuralIndex::ensure(*t);
      for (int k = 0; k < 3; ++k) ix.indexOn(kTags[k]);
      ix.indexOn(cdx::IndexOn("LEFT(CDOW(DDATE), 3) + CODE", "DOW"));
      t->close();
    }
    auto t = dbf::Table::open(d.file("b.dbf"), dbf::OpenMode::Exclusive);
    state.ResumeTiming();
    appendAll(*t);
    t->close();
    state.PauseTiming();
    auto check = dbf::Table::open(d.file("b.dbf"), dbf::OpenMode::Exclusive);
    if (cdx::StructuralIndex::of(*check)->index().tag("DOW")->tree().count() != size_t(N)) state.SkipWithError("keys missing");
    check->close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Append4TagsOneEvaluated)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

struct Built {
  Dir d;
  std::unique_ptr<dbf::Table> t;
  Built(bool withTags) {
    cdx::registerStructuralIndexes();
    t = dbf::Table::create(d.file("b.dbf"), layout());
    auto& ix = cdx::StructuralIndex::ensure(*t);
    appendAll(*t);
    if (withTags)
      for (auto& tg : kTags) ix.indexOn(tg);
  }
};

void BM_IndexOnPerTag(benchmark::State& state) {
  RuntimeScope rs;
  Built b(false);
  auto& ix = cdx::StructuralIndex::ensure(*b.t);
  for (auto _ : state)
    for (auto& tg : kTags) ix.indexOn(tg);
  // The time shown is for all four tags; per_tag is the seconds of one.
  state.SetItemsProcessed(int64_t(state.iterations()) * 4);
  state.counters["per_tag"] = benchmark::Counter(double(state.iterations()) * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IndexOnPerTag)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same four tags made by one INDEX ON of several tags: one pass over the
// records, the sorts side by side.
void BM_IndexOn4TagsOnePass(benchmark::State& state) {
  RuntimeScope rs;
  Built b(false);
  auto& ix = cdx::StructuralIndex::ensure(*b.t);
  const std::vector<cdx::IndexOn> tags(std::begin(kTags), std::end(kTags));
  for (auto _ : state) ix.indexOnAll(tags);
  state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}
BENCHMARK(BM_IndexOn4TagsOnePass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Seek100k(benchmark::State& state) {
  RuntimeScope rs;
  Built b(true);
  cdx::Tag& tag = *cdx::StructuralIndex::of(*b.t)->index().tag("CODE");
  cdx::TagCursor c(tag);
  std::vector<Value> keys;
  for (int i = 0; i < N; ++i) keys.push_back(Value::character(code((i * 31) % N)));
  for (auto _ : state) {
    int found = 0;
    for (auto& k : keys) found += c.seek(k, false, false);
    if (found != N) state.SkipWithError("seek missed");
  }
}
BENCHMARK(BM_Seek100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OrderedScan(benchmark::State& state) {
  RuntimeScope rs;
  Built b(true);
  cdx::Tag& tag = *cdx::StructuralIndex::of(*b.t)->index().tag("CODE");
  bool readRecords = state.range(0) == 1;
  for (auto _ : state) {
    cdx::TagCursor c(tag);
    size_t n = 0, sum = 0;
    dbf::Record r;
    for (bool ok = c.top(); ok; ok = c.skip()) {
      ++n;
      if (readRecords) {
        b.t->tryRead(c.recno(), r);
        sum += r.rawField(1).size();
      } else {
        sum += c.recno();
      }
    }
    benchmark::DoNotOptimize(sum);
    if (n != size_t(N)) state.SkipWithError("scan short");
  }
}
BENCHMARK(BM_OrderedScan)->Arg(0)->Arg(1)->ArgName("read_records")->Unit(benchmark::kMillisecond)->UseRealTime();

// Locked updates of a shared table with the four tags: 100,000 records
// picked at random, each locked, read, one field changed, written and
// unlocked. field:0 changes a field no tag uses (N10_3), field:1 the key of
// one tag (NUM). Beside them the same updates as bare system calls.
void BM_LockedUpdate4Tags(benchmark::State& state) {
  const bool keyed = state.range(0) == 1;
  RuntimeScope rs;
  Built b(true);
  b.t->close();
  auto t = dbf::Table::open(b.d.file("b.dbf"), dbf::OpenMode::Shared);
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> pick(1, N);
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) {
      uint32_t recno = pick(rng);
      if (!t->rlock(recno)) {
        state.SkipWithError("lock refused");
        break;
      }
      dbf::Record r = t->read(recno);
      r.set(keyed ? 3 : 4, Value::number(double(i % 500)));
      t->write(r);
      t->unlock(recno);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * N);
  t->close();
  auto check = dbf::Table::open(b.d.file("b.dbf"), dbf::OpenMode::Exclusive);
  if (cdx::StructuralIndex::of(*check)->index().tag("NUM")->tree().count() != size_t(N)) state.SkipWithError("keys lost");
}
BENCHMARK(BM_LockedUpdate4Tags)->Arg(0)->Arg(1)->ArgName("field")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LockedUpdateSystemCalls(benchmark::State& state) {
  RuntimeScope rs;
  Built b(true);
  const uint16_t hdr = b.t->header().headerLength, len = b.t->header().recordLength;
  b.t->close();
  bench::lockedUpdateCalls(state, b.d.file("b.dbf"), hdr, len, N, N);
}
BENCHMARK(BM_LockedUpdateSystemCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Update number i of the benchmarks beside their floors: record `recno`
// locked, its NUM (keyed, a tag's key moves) or N10_3 (no tag) set, written,
// unlocked.
void lockedUpdate(benchmark::State& state, dbf::Table& t, uint32_t recno, bool keyed, int i) {
  if (!t.rlock(recno)) state.SkipWithError("lock refused");
  dbf::Record r = t.read(recno);
  r.set(keyed ? 3 : 4, Value::number(double(i % 500)));
  t.write(r);
  t.unlock(recno);
}

// The two above in one run on one table, in turns of 1,000 updates each, so
// that a loaded machine slows both alike: engine_ms and floor_ms are the
// sums of the turns, ratio the one over the other. The keyed run has a third
// turn, the bare calls of a key move (bareKeyedUpdate, on a scratch file the
// size of the index): calls_ms, and calls_ratio as the engine over those.
// count_calls.sh checks that both floors make the engine's calls.
void BM_LockedUpdate4TagsBesideFloor(benchmark::State& state) {
  const bool keyed = state.range(0) == 1;
  RuntimeScope rs;
  Built b(true);
  const uint16_t hdr = b.t->header().headerLength, len = b.t->header().recordLength;
  b.t->close();
  auto t = dbf::Table::open(b.d.file("b.dbf"), dbf::OpenMode::Shared);
  int fd = ::open(b.d.file("b.dbf").c_str(), O_RDWR);
  // The scratch index is written as the index's own flushes write: in runs of pages.
  const uint32_t cdxPages = uint32_t(std::filesystem::file_size(b.d.file("b.cdx")) / 512);
  int cdx = ::open(b.d.file("scratch.cdx").c_str(), O_RDWR | O_CREAT, 0644);
  {
    std::vector<char> run(64 * 512);
    for (uint32_t p = 0; p < cdxPages && cdx >= 0; p += 64)
      if (::pwrite(cdx, run.data(), std::min<size_t>(run.size(), size_t(cdxPages - p) * 512), off_t(p) * 512) < 0)
        state.SkipWithError("cannot make the scratch index");
  }
  uint32_t seed = 7;
  std::mt19937 rng(7), bareRng(7), callsRng(7);
  std::uniform_int_distribution<uint32_t> pick(1, N);
  std::vector<char> buf(len);
  using Clock = std::chrono::steady_clock;
  Clock::duration engine{}, floor{}, calls{};
  for (auto _ : state) {
    for (int turn = 0; turn < N / 1000; ++turn) {
      auto t0 = Clock::now();
      for (int i = turn * 1000; i < (turn + 1) * 1000; ++i) lockedUpdate(state, *t, pick(rng), keyed, i);
      auto t1 = Clock::now();
      for (int i = 0; i < 1000; ++i)
        if (!bench::bareLockedUpdate(fd, pick(bareRng), hdr, len, buf)) state.SkipWithError("a system call failed");
      auto t2 = Clock::now();
      if (keyed)
        for (int i = 0; i < 1000; ++i)
          if (cdx < 0 || !bench::bareKeyedUpdate(fd, cdx, pick(callsRng), hdr, len, cdxPages, seed, buf))
            state.SkipWithError("a system call failed");
      engine += t1 - t0;
      floor += t2 - t1;
      calls += Clock::now() - t2;
    }
  }
  ::close(fd);
  if (cdx >= 0) ::close(cdx);
  t->close();
  const double e = std::chrono::duration<double, std::milli>(engine).count(), f = std::chrono::duration<double, std::milli>(floor).count();
  state.counters["engine_ms"] = e;
  state.counters["floor_ms"] = f;
  state.counters["ratio"] = e / f;
  if (keyed) {
    const double c = std::chrono::duration<double, std::milli>(calls).count();
    state.counters["calls_ms"] = c;
    state.counters["calls_ratio"] = e / c;
  }
}
BENCHMARK(BM_LockedUpdate4TagsBesideFloor)->Arg(0)->Arg(1)->ArgName("field")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// The calls of one operation, for count_calls.sh to count under strace: the
// N operations of the benchmarks above, from the shared open on, between
// two marker calls (access of "xb-calls-begin" and "xb-calls-end"). op 0 is
// the shared four-tag append, 1 the locked update without a key change, 2
// the keyed update; side 0 the engine, 1 its floor.
void mark(const char* what) { (void)::access(what, F_OK); }

void BM_CallsOf(benchmark::State& state) {
  const int op = int(state.range(0));
  const bool engine = state.range(1) == 0;
  RuntimeScope rs;
  cdx::registerStructuralIndexes();
  for (auto _ : state) {
    if (op == 0) {
      Dir d;
      if (engine) {
        {
          auto t = dbf::Table::create(d.file("b.dbf"), layout());
          auto& ix = cdx::StructuralIndex::ensure(*t);
          for (auto& tg : kTags) ix.indexOn(tg);
          t->close();
        }
        auto t = dbf::Table::open(d.file("b.dbf"), dbf::OpenMode::Shared);
        mark("xb-calls-begin");
        for (int i = 0; i < N; ++i) appendRow(*t, i);
        mark("xb-calls-end");
        t->close();
      } else {
        bench::SharedAppendCalls calls(d.file("f.dbf"), d.file("f.cdx"));
        bool ok = calls.opened();
        mark("xb-calls-begin");
        for (int i = 0; i < N && ok; ++i) ok = calls.append(i);
        mark("xb-calls-end");
        if (!ok) state.SkipWithError("a system call failed");
      }
      continue;
    }
    const bool keyed = op == 2;
    Built b(true);
    const uint16_t hdr = b.t->header().headerLength, len = b.t->header().recordLength;
    b.t->close();
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> pick(1, N);
    if (engine) {
      auto t = dbf::Table::open(b.d.file("b.dbf"), dbf::OpenMode::Shared);
      mark("xb-calls-begin");
      for (int i = 0; i < N; ++i) lockedUpdate(state, *t, pick(rng), keyed, i);
      mark("xb-calls-end");
      t->close();
    } else {
      int fd = ::open(b.d.file("b.dbf").c_str(), O_RDWR), cdx = ::open(b.d.file("b.cdx").c_str(), O_RDWR);
      const uint32_t pages = uint32_t(std::filesystem::file_size(b.d.file("b.cdx")) / 512);
      std::vector<char> buf(len);
      uint32_t seed = 7;
      bool ok = fd >= 0 && cdx >= 0;
      auto update = [&] {
        // The floor writes zero pages into this throwaway table's index.
        return keyed ? bench::bareKeyedUpdate(fd, cdx, pick(rng), hdr, len, pages, seed, buf)
                     : bench::bareLockedUpdate(fd, pick(rng), hdr, len, buf);
      };
      mark("xb-calls-begin");
      for (int i = 0; i < N && ok; ++i) ok = update();
      mark("xb-calls-end");
      if (!ok) state.SkipWithError("a system call failed");
      if (fd >= 0) ::close(fd);
      if (cdx >= 0) ::close(cdx);
    }
  }
}
BENCHMARK(BM_CallsOf)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"op", "side"})->Iterations(1)->Unit(benchmark::kMillisecond);
