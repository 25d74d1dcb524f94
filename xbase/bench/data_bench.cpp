// Whole-table walks over a 1,000,000-row DBF: LOCATE of the last row and
// COUNT FOR over a character field (conditions the scan decides on the
// record bytes), SUM FOR, and the same beside their floor: the table's bytes
// read once from the page cache in the blocks the scan reads.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/value/runtime.h"

using namespace xb;

namespace {

constexpr int kRows = 1000000;

// The table is made once per process in the temporary folder and removed at exit.
const std::string& bigTable() {
  static std::string path;
  if (!path.empty()) return path;
  auto dir = std::filesystem::temp_directory_path() / ("xb_data_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  path = (dir / "big.dbf").string();
  RuntimeScope rs;
  dbf::TableDef def;
  def.fields = {dbf::field("ID", 'N', 8), dbf::field("NAME", 'C', 20), dbf::field("AMT", 'N', 10, 2)};
  auto t = dbf::Table::create(path, def);
  static const char* cities[] = {"Žilina", "Nitra", "Košice", "Trnava", "Banská Bystrica"};
  for (int i = 1; i <= kRows; ++i) {
    dbf::Record r = t->blank();
    r.set(0, Value::number(i));
    r.set(1, Value::character(std::string(cities[i % 5]) + " " + std::to_string(i % 1000)));
    r.set(2, Value::number(i * 0.25));
    t->append(r);
  }
  t->close();
  std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); });
  return path;
}

// Argument 1: the table open exclusive; 0: shared.
void BM_LocateLastRow(benchmark::State& state) {
  const std::string& p = bigTable();
  RuntimeScope rs;
  Cursor& c = session().use({.table = p, .exclusive = state.range(0) != 0});
  for (auto _ : state) {
    bool found = c.locate("id = 1000000");
    if (!found || c.recno() != uint32_t(kRows)) state.SkipWithError("last row not found");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_LocateLastRow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CountForCharacterField(benchmark::State& state) {
  const std::string& p = bigTable();
  RuntimeScope rs;
  Cursor& c = session().use({.table = p, .exclusive = state.range(0) != 0});
  CommandScope sc;
  sc.forCond = "name = 'Košice'";
  for (auto _ : state) {
    uint32_t n = countRows(c, sc);
    if (n != uint32_t(kRows / 5)) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_CountForCharacterField)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SumForNumericField(benchmark::State& state) {
  const std::string& p = bigTable();
  RuntimeScope rs;
  Cursor& c = session().use({.table = p, .exclusive = state.range(0) != 0});
  CommandScope sc;
  sc.forCond = "id > 500000 AND name <> 'Nitra'";
  for (auto _ : state) {
    std::vector<Value> v = sumRows(c, {"amt"}, sc);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_SumForNumericField)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The floor: every byte of the table read once with pread, in the 256 KB
// blocks the scan reads, from the page cache (the file was just read).
double readTableBytesMs(const std::string& path) {
  static std::vector<char> buf(256 * 1024);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  auto t0 = std::chrono::steady_clock::now();
  off_t at = 0;
  uint64_t sum = 0;
  for (ssize_t n; (n = ::pread(fd, buf.data(), buf.size(), at)) > 0; at += n) sum += uint8_t(buf[size_t(n) / 2]);
  auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sum);
  ::close(fd);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_ReadTableBytes(benchmark::State& state) {
  const std::string& p = bigTable();
  for (auto _ : state) state.SetIterationTime(readTableBytesMs(p) / 1000);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(p)));
}
BENCHMARK(BM_ReadTableBytes)->Unit(benchmark::kMillisecond)->UseManualTime();

// LOCATE (op 0) and COUNT FOR (op 1), exclusive (1) or shared (0), each run
// beside a read of the floor; `ratio` is the median scan over the median floor.
void BM_ScanBesideFloor(benchmark::State& state) {
  const std::string& p = bigTable();
  RuntimeScope rs;
  Cursor& c = session().use({.table = p, .exclusive = state.range(1) != 0});
  CommandScope sc;
  sc.forCond = "name = 'Košice'";
  std::vector<double> scan, floor;
  for (auto _ : state) {
    floor.push_back(readTableBytesMs(p));
    auto t0 = std::chrono::steady_clock::now();
    bool ok = state.range(0) == 0 ? c.locate("id = 1000000") && c.recno() == uint32_t(kRows) : countRows(c, sc) == uint32_t(kRows / 5);
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) state.SkipWithError("wrong result");
    scan.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    state.SetIterationTime(scan.back() / 1000);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["floor_ms"] = median(floor);
  state.counters["ratio"] = median(scan) / median(floor);
}
BENCHMARK(BM_ScanBesideFloor)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"op", "exclusive"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

}  // namespace
