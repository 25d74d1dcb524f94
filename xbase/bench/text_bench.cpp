// Throughput of the text runtime's hot paths: code-page conversion of a 1 MB
// text, STR and TRANSFORM of a million numbers, DTOC of a million dates.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace {

// About 1 MB of Slovak business text: mostly ASCII with diacritics.
std::string sampleText() {
  const std::string line = "Faktúra č. 2026/0042 za dodávku tovaru: kôň, čaša, ďateľ, ľadoveň, šťava — spolu 1 234,50 €\r\n";
  std::string s;
  while (s.size() < (1u << 20)) s += line;
  return s;
}

void BM_Utf8To1250(benchmark::State& st) {
  std::string text = sampleText();
  for (auto _ : st) benchmark::DoNotOptimize(xb::fromUtf8(text, 1250));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8To1250)->Unit(benchmark::kMillisecond);

void BM_1250ToUtf8(benchmark::State& st) {
  std::string bytes = xb::fromUtf8(sampleText(), 1250);
  for (auto _ : st) benchmark::DoNotOptimize(xb::toUtf8(bytes, 1250));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_1250ToUtf8)->Unit(benchmark::kMillisecond);

void BM_Utf8To895(benchmark::State& st) {
  std::string text = sampleText();
  for (auto _ : st) benchmark::DoNotOptimize(xb::fromUtf8(text, 895));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8To895)->Unit(benchmark::kMillisecond);

std::vector<double> sampleNumbers() {
  std::vector<double> v(1000000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = double(int64_t(i * 7919 % 10000000)) / 100.0 - 25000.0;
  return v;
}

void BM_Str1M(benchmark::State& st) {
  xb::RuntimeScope rs;
  std::vector<double> v = sampleNumbers();
  for (auto _ : st) {
    size_t total = 0;
    for (double d : v) total += xb::str(d, 12, 2).size();
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_Str1M)->Unit(benchmark::kMillisecond);

void BM_Transform1M(benchmark::State& st) {
  xb::RuntimeScope rs;
  std::vector<double> v = sampleNumbers();
  for (auto _ : st) {
    size_t total = 0;
    for (double d : v) total += xb::transform(d, "9,999,999.99").size();
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_Transform1M)->Unit(benchmark::kMillisecond);

void BM_Dtoc1M(benchmark::State& st) {
  xb::RuntimeScope rs;
  xb::rt().set.date = xb::DateFormat::German;
  xb::rt().set.century = true;
  int32_t first = xb::julianFromYmd(1990, 1, 1);
  std::string out;
  out.reserve(16);
  for (auto _ : st) {
    size_t total = 0;
    for (int32_t i = 0; i < 1000000; ++i) {
      out.clear();
      xb::appendDtoc(out, first + i % 20000);
      total += out.size();
    }
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 1000000);
}
BENCHMARK(BM_Dtoc1M)->Unit(benchmark::kMillisecond);

void BM_DtocString1M(benchmark::State& st) {
  xb::RuntimeScope rs;
  xb::rt().set.date = xb::DateFormat::German;
  xb::rt().set.century = true;
  int32_t first = xb::julianFromYmd(1990, 1, 1);
  for (auto _ : st) {
    size_t total = 0;
    for (int32_t i = 0; i < 1000000; ++i) total += xb::dtoc(first + i % 20000).size();
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 1000000);
}
BENCHMARK(BM_DtocString1M)->Unit(benchmark::kMillisecond);

}  // namespace
