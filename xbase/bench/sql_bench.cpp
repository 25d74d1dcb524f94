// Local SQL against SQLite's own tables: a filtered GROUP BY with a sum of a
// product over a 1,000,000-row DBF table, and the same grouped through a join
// with a 10,000-row cursor held in memory; each beside the same query on
// native SQLite tables holding the same rows. A second copy of the table
// carries a structural index (tags on GRP and on the text key CODE): the
// join from a filtered part of the lookup and WHERE conditions on a tagged
// column seek through the tags, beside native SQLite with indexes. The join
// on a text key pairs each of the 1,000,000 rows with its lookup row by a
// code (the big table's NOTE, 20 wide, against the lookup's CODE, 6 wide).
// The *_Ratio rows time ours and native SQLite (each statement prepared
// once) alternately and print speed_med, native's time over ours (above 1:
// ours is faster), the median of the rounds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbf/table.h"
#include "xbase/sql/engine.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

using namespace xb;

namespace {

constexpr uint32_t kRows = 1000000;
constexpr uint32_t kLookup = 10000;

const char* kGroupQuery = "SELECT grp, SUM(amount * qty) AS total FROM big WHERE qty > 2 GROUP BY grp";
const char* kJoinQuery =
    "SELECT l.region, SUM(b.amount * b.qty) AS total FROM big b JOIN lookup l ON l.id = b.grp "
    "WHERE b.qty > 2 GROUP BY l.region";
const char* kTextJoin =
    "SELECT l.region, SUM(b.amount * b.qty) AS total FROM big b JOIN lookup l ON l.code = b.note "
    "WHERE b.qty > 2 GROUP BY l.region";
// The same join over the indexed copy, from 200 lookup rows.
const char* kTaggedJoin =
    "SELECT l.region, SUM(b.amount * b.qty) AS total FROM lookup l JOIN tagged b ON b.grp = l.id "
    "WHERE l.region = 'R7' GROUP BY l.region";
const char* kTaggedJoinNative =
    "SELECT l.region, SUM(b.amount * b.qty) AS total FROM lookup l JOIN tagged b ON b.grp = l.id "
    "WHERE l.region = 'R7' GROUP BY l.region";
// A text key looked up by `=` (a prefix test in the dialect) and a numeric range.
const char* kTaggedText = "SELECT COUNT(*) AS n, SUM(amount) AS s FROM tagged WHERE code = 'K004711'";
const char* kTaggedTextNative = "SELECT COUNT(*) AS n, SUM(amount) AS s FROM tagged WHERE code >= 'K004711' AND code < 'K004712'";
const char* kTaggedRange = "SELECT COUNT(*) AS n FROM tagged WHERE grp BETWEEN 100 AND 120";
// Grouping a text column under a weighted collation (native SQLite beside it
// groups by bytes): the codes share their leading characters, as sorted
// neighbours do.
const char* kNoteGroup = "SELECT note, COUNT(*) AS n FROM big GROUP BY note";

double amountOf(uint32_t i) { return double((i * 7919u) % 100000u) / 100.0; }
int qtyOf(uint32_t i) { return int((i * 31u) % 10u); }
int grpOf(uint32_t i) { return int((i * 104729u) % kLookup) + 1; }
std::string groupCode(int grp) {
  char b[16];
  std::snprintf(b, sizeof b, "G%05d", grp);
  return b;
}
std::string codeOf(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%06u", (i * 7u) % 200000u);
  return b;
}

struct Fixture {
  RuntimeScope scope;
  std::string dir;
  std::unique_ptr<dbf::Table> big, tagged;
  sqlite3* native = nullptr;
  std::map<const char*, sqlite3_stmt*> prepared;  // by the query's text, see runNative

  Fixture() {
    dir = std::filesystem::temp_directory_path().string() + "/xb_sql_bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    dbf::TableDef def;
    def.fields = {dbf::field("ID", 'N', 8), dbf::field("GRP", 'N', 6), dbf::field("AMOUNT", 'N', 10, 2),
                  dbf::field("QTY", 'N', 5), dbf::field("NOTE", 'C', 20)};
    big = dbf::Table::create(dir + "/big.dbf", def);
    for (uint32_t i = 1; i <= kRows; ++i) {
      dbf::Record r = big->blank();
      r.set(0, Value::number(i));
      r.set(1, Value::number(grpOf(i)));
      r.set(2, Value::number(amountOf(i)));
      r.set(3, Value::number(qtyOf(i)));
      r.set(4, Value::character(groupCode(grpOf(i))));
      big->append(r);
    }
    big->flush();
    dbf::TableDef tdef = def;
    tdef.fields.push_back(dbf::field("CODE", 'C', 10));
    tagged = dbf::Table::create(dir + "/tagged.dbf", tdef);
    for (uint32_t i = 1; i <= kRows; ++i) {
      dbf::Record r = tagged->blank();
      r.set(0, Value::number(i));
      r.set(1, Value::number(grpOf(i)));
      r.set(2, Value::number(amountOf(i)));
      r.set(3, Value::number(qtyOf(i)));
      r.set(4, Value::character("row"));
      r.set(5, Value::character(codeOf(i)));
      tagged->append(r);
    }
    auto& ix = cdx::StructuralIndex::ensure(*tagged);
    ix.indexOn(cdx::IndexOn("grp", "GRP"));
    ix.indexOn(cdx::IndexOn("code", "CODE"));
    tagged->flush();
    std::vector<sql::Column> cols = {{"ID", 'N', 6, 0, false}, {"REGION", 'C', 10, 0, false}, {"CODE", 'C', 6, 0, false}};
    std::vector<std::vector<Value>> rows;
    for (uint32_t i = 1; i <= kLookup; ++i)
      rows.push_back({Value::number(i, 6, 0), Value::character(padr("R" + std::to_string(i % 50), 10)),
                      Value::character(groupCode(int(i)))});
    auto& e = sql::Engine::current();
    e.addSource("big", std::make_shared<sql::DbfRowSource>(*big));
    e.addSource("lookup", std::make_shared<sql::MemoryRowSource>(cols, rows, false));
    e.addSource("tagged", std::make_shared<sql::DbfRowSource>(*tagged));

    sqlite3_open(":memory:", &native);
    sqlite3_exec(native,
                 "CREATE TABLE big(id INTEGER, grp INTEGER, amount REAL, qty INTEGER, note TEXT);"
                 "CREATE TABLE lookup(id INTEGER PRIMARY KEY, region TEXT, code TEXT);"
                 "CREATE TABLE tagged(id INTEGER, grp INTEGER, amount REAL, qty INTEGER, note TEXT, code TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(native, "INSERT INTO big VALUES (?,?,?,?,?)", -1, &ins, nullptr);
    for (uint32_t i = 1; i <= kRows; ++i) {
      std::string note = groupCode(grpOf(i));
      sqlite3_bind_int(ins, 1, int(i));
      sqlite3_bind_int(ins, 2, grpOf(i));
      sqlite3_bind_double(ins, 3, amountOf(i));
      sqlite3_bind_int(ins, 4, qtyOf(i));
      sqlite3_bind_text(ins, 5, note.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_prepare_v2(native, "INSERT INTO tagged VALUES (?,?,?,?,?,?)", -1, &ins, nullptr);
    for (uint32_t i = 1; i <= kRows; ++i) {
      std::string code = codeOf(i);
      sqlite3_bind_int(ins, 1, int(i));
      sqlite3_bind_int(ins, 2, grpOf(i));
      sqlite3_bind_double(ins, 3, amountOf(i));
      sqlite3_bind_int(ins, 4, qtyOf(i));
      sqlite3_bind_text(ins, 5, "row", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 6, code.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_prepare_v2(native, "INSERT INTO lookup VALUES (?,?,?)", -1, &ins, nullptr);
    for (uint32_t i = 1; i <= kLookup; ++i) {
      std::string region = "R" + std::to_string(i % 50), code = groupCode(int(i));
      sqlite3_bind_int(ins, 1, int(i));
      sqlite3_bind_text(ins, 2, region.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, code.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(native, "COMMIT; CREATE INDEX tg ON tagged(grp); CREATE INDEX tc ON tagged(code); CREATE INDEX lc ON lookup(code)", nullptr, nullptr,
                 nullptr);
  }
  ~Fixture() {
    for (auto& [sql, st] : prepared) sqlite3_finalize(st);
    sqlite3_close(native);
    big->close();
    tagged->close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Native SQLite runs each statement as a program would: prepared once, on
// its first run, and reset between runs (ours takes its compiled statement
// from the engine's cache alike). The statements carry their constants, so
// there is nothing to bind again.
size_t runNative(const char* sql) {
  sqlite3_stmt*& st = fixture().prepared[sql];
  if (!st && sqlite3_prepare_v2(fixture().native, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "native SQLite: %s\n", sqlite3_errmsg(fixture().native));
    std::abort();
  }
  size_t n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++n;
  sqlite3_reset(st);
  return n;
}

// The grouped queries run in the engine's typed plans: once, before they
// are timed, each must give SQLite's own result to the last bit.
void sameAsSqlite(const char* q) {
  auto& e = sql::Engine::current();
  e.setTypedPlans(false);
  sql::Result want = e.execute(q);
  e.setTypedPlans(true);
  sql::Result got = e.execute(q);
  // from SQLite 3.43 on, sums stay in SQLite (see typed_plan.cpp)
  bool same = (e.lastTyped() || sqlite3_libversion_number() >= 3043000) && got.rows.size() == want.rows.size();
  for (size_t i = 0; same && i < got.rows.size(); ++i)
    for (size_t k = 0; same && k < got.rows[i].size(); ++k) {
      const Value &a = got.rows[i][k], &b = want.rows[i][k];
      same = a.isNull() == b.isNull() && (a.isNumeric() ? a.toDouble() == b.toDouble() && std::signbit(a.toDouble()) == std::signbit(b.toDouble())
                                                         : a.isNull() || a.str() == b.str());
    }
  if (!same) {
    std::fprintf(stderr, "typed plan differs from SQLite (or did not run): %s\n", q);
    std::abort();
  }
}

void checkTyped() {
  static bool done = [] {
    for (const char* q : {kGroupQuery, kJoinQuery, kTextJoin, kTaggedText}) sameAsSqlite(q);
    return true;
  }();
  (void)done;
}

void BM_GroupSum_Dbf(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    sql::Result r = sql::Engine::current().execute(kGroupQuery);
    benchmark::DoNotOptimize(r.rows.data());
    state.counters["groups"] = double(r.rows.size());
  }
}

void BM_GroupSum_Native(benchmark::State& state) {
  fixture();
  for (auto _ : state) state.counters["groups"] = double(runNative(kGroupQuery));
}

void BM_JoinSum_Dbf(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    sql::Result r = sql::Engine::current().execute(kJoinQuery);
    benchmark::DoNotOptimize(r.rows.data());
    state.counters["groups"] = double(r.rows.size());
  }
}

void BM_JoinSum_Native(benchmark::State& state) {
  fixture();
  for (auto _ : state) state.counters["groups"] = double(runNative(kJoinQuery));
}

template <const char* const* Q>
void BM_Dbf(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    sql::Result r = sql::Engine::current().execute(*Q);
    benchmark::DoNotOptimize(r.rows.data());
    state.counters["rows"] = double(r.rows.size());
  }
}

template <const char* const* Q>
void BM_Native(benchmark::State& state) {
  fixture();
  for (auto _ : state) state.counters["rows"] = double(runNative(*Q));
}

void BM_CollatedGroup_Dbf(benchmark::State& state) {
  fixture();
  rt().set.collate = "SLOVAK";
  for (auto _ : state) {
    sql::Result r = sql::Engine::current().execute(kNoteGroup);
    benchmark::DoNotOptimize(r.rows.data());
    state.counters["rows"] = double(r.rows.size());
  }
  rt().set.collate = "MACHINE";
}

// The same query through the engine and on native SQLite, alternating within
// each iteration so that both see the same load on the machine; the ratio is
// of the fastest rounds (the least disturbed) and the median of the rounds'.
template <const char* const* Q, const char* const* N>
void BM_Ratio(benchmark::State& state) {
  fixture();
  checkTyped();
  using Clock = std::chrono::steady_clock;
  std::vector<double> xb, native;
  for (auto _ : state) {
    auto t0 = Clock::now();
    sql::Result r = sql::Engine::current().execute(*Q);
    auto t1 = Clock::now();
    size_t n = runNative(*N);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(r.rows.data());
    benchmark::DoNotOptimize(n);
    xb.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    native.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> ratios, speeds;
  for (size_t i = 0; i < xb.size(); ++i) {
    ratios.push_back(xb[i] / native[i]);
    speeds.push_back(native[i] / xb[i]);
  }
  double xbMin = *std::min_element(xb.begin(), xb.end()), nMin = *std::min_element(native.begin(), native.end());
  state.counters["xb_us"] = xbMin;
  state.counters["native_us"] = nMin;
  state.counters["ratio_min"] = xbMin / nMin;
  // Of each round's pair, run back to back: steadier than either time alone.
  state.counters["ratio_med"] = median(ratios);
  // The same as a speed: native's time over ours (above 1: ours is faster).
  state.counters["speed_med"] = median(speeds);
}

}  // namespace

BENCHMARK(BM_Ratio<&kGroupQuery, &kGroupQuery>)->Name("BM_GroupSum_Ratio")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Ratio<&kJoinQuery, &kJoinQuery>)->Name("BM_JoinSum_Ratio")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Ratio<&kTextJoin, &kTextJoin>)->Name("BM_TextJoin_Ratio")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Ratio<&kTaggedRange, &kTaggedRange>)->Name("BM_TaggedRange_Ratio")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_Ratio<&kTaggedText, &kTaggedTextNative>)->Name("BM_TaggedText_Ratio")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_CollatedGroup_Dbf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Native<&kNoteGroup>)->Name("BM_CollatedGroup_Native")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Dbf<&kTaggedJoin>)->Name("BM_TaggedJoin_Dbf")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Native<&kTaggedJoinNative>)->Name("BM_TaggedJoin_Native")->Unit(benchmark::kMillisecond)->Iterations(5);
// Short queries run for half a second each, so one run's figure is steady.
BENCHMARK(BM_Dbf<&kTaggedText>)->Name("BM_TaggedText_Dbf")->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Native<&kTaggedTextNative>)->Name("BM_TaggedText_Native")->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Dbf<&kTaggedRange>)->Name("BM_TaggedRange_Dbf")->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Native<&kTaggedRange>)->Name("BM_TaggedRange_Native")->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_GroupSum_Dbf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupSum_Native)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JoinSum_Dbf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JoinSum_Native)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Dbf<&kTextJoin>)->Name("BM_TextJoin_Dbf")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Native<&kTextJoin>)->Name("BM_TextJoin_Native")->Unit(benchmark::kMillisecond)->Iterations(5);
