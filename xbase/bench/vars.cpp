// Variable lookup (settings read by name, privates through frames) and memory
// file encode/decode of a firm list.
#include <benchmark/benchmark.h>

#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace xb;

static void BM_SettingLookup(benchmark::State& state) {
  RuntimeScope scope;
  for (int i = 0; i < 300; ++i) vars().assign("e_set" + std::to_string(i), Value::character("value"));
  vars().assign("e_region", Value::character("SK"));
  for (auto _ : state) benchmark::DoNotOptimize(setting<std::string>("e_region", "CZ"));
}
BENCHMARK(BM_SettingLookup);

static void BM_PrivateThroughFrames(benchmark::State& state) {
  RuntimeScope scope;
  vars().assign("nsqlhandle", Value::number(1));
  std::vector<std::unique_ptr<Frame>> frames;
  for (int i = 0; i < state.range(0); ++i) {
    frames.push_back(std::make_unique<Frame>());
    vars().declarePrivate("v" + std::to_string(i), Value::number(i));
  }
  for (auto _ : state) benchmark::DoNotOptimize(vars().find("nsqlhandle"));
  while (!frames.empty()) frames.pop_back();
}
BENCHMARK(BM_PrivateThroughFrames)->Arg(1)->Arg(10)->Arg(50);

static std::vector<MemEntry> firmList(size_t rows) {
  MemEntry e{"firmy", Value(), std::make_shared<Array>(rows, 24)};
  for (size_t r = 1; r <= rows; ++r)
    for (size_t c = 1; c <= 24; ++c)
      e.array->at(r, c) = c % 3 == 0 ? Value::character("Firma s. r. o. č. " + std::to_string(r)) : c % 3 == 1 ? Value::logical(true) : Value::number(double(r), 3, 0);
  return {e};
}

static void BM_MemEncode(benchmark::State& state) {
  RuntimeScope scope;
  auto es = firmList(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(encodeMem(es));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemEncode)->Arg(100)->Arg(1000);

static void BM_MemDecode(benchmark::State& state) {
  RuntimeScope scope;
  std::string bytes = encodeMem(firmList(size_t(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(decodeMem(bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_MemDecode)->Arg(100)->Arg(1000);
