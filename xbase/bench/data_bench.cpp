// Whole-table walks over a 1,000,000-row DBF: LOCATE of the last row and
// COUNT FOR over a character field, each evaluating its condition against
// the loaded record of every row.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
