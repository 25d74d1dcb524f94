// Expression evaluation: a compiled expression evaluated many times against
// an in-memory record, as index keys and FOR conditions are.
#include <benchmark/benchmark.h>

#include "xbase/expr/expr.h"
#include "xbase/expr/memory_scope.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::expr;

namespace {

// 1000 customers: name C(20), num N(10,2), city C(15).
void fillCustomers(MemoryScope& s) {
  auto& t = s.open("cust", {{"name", 20}, {"num", 10}, {"city", 15}});
  static const char* cities[] = {"Žilina         ", "Nitra          ", "Košice         ", "Trnava         "};
  for (int i = 0; i < 1000; ++i) {
    std::string name = "Zákazník " + std::to_string(i);
    name.resize(20 + 2, ' ');  // two 2-byte letters: 20 characters
    t.append({Value::character(name), Value::number(i * 1.25, 10, 2), Value::character(cities[i % 4])});
  }
}

void runOverRows(benchmark::State& state, const char* text, void (*setup)(MemoryScope&) = nullptr) {
  RuntimeScope r;
  MemoryScope s;
  if (setup) setup(s);
  fillCustomers(s);
  auto& t = *s.table("cust");
  Expr e = Expr::compile(text);
  size_t n = 0;
  for (auto _ : state) {
    t.recno = n % 1000 + 1;
    benchmark::DoNotOptimize(e.eval(s));
    ++n;
  }
  state.SetItemsProcessed(int64_t(n));
}

void BM_KeyUpperPlusStr(benchmark::State& state) { runOverRows(state, "UPPER(name) + STR(num, 10, 2)"); }
BENCHMARK(BM_KeyUpperPlusStr);

void BM_ForCondition(benchmark::State& state) {
  runOverRows(state, "num > 500 .AND. city = 'Nit' .AND. !DELETED()");
}
BENCHMARK(BM_ForCondition);

void BM_ArithmeticOnFields(benchmark::State& state) { runOverRows(state, "num * 1.2 - 3 + num / 2"); }
BENCHMARK(BM_ArithmeticOnFields);

void BM_AliasQualifiedFields(benchmark::State& state) { runOverRows(state, "cust.num > 100 .OR. cust->city = 'Ko'"); }
BENCHMARK(BM_AliasQualifiedFields);

// A macro whose expansion stays the same: expanded each time, compiled once.
void BM_MacroField(benchmark::State& state) {
  runOverRows(state, "UPPER(&lcField)", [](MemoryScope& s) { s.set("lcField", Value::character("city")); });
}
BENCHMARK(BM_MacroField);

// The runtime's variables: looked up by name at each evaluation.
void BM_RuntimeVariables(benchmark::State& state) {
  RuntimeScope r;
  VariableScope s;
  vars().assign("nlimit", Value::number(10));
  vars().assign("ccode", Value::character("ABC"));
  Expr e = Expr::compile("nlimit * 2 > 15 .AND. ccode = 'AB'");
  for (auto _ : state) benchmark::DoNotOptimize(e.eval(s));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RuntimeVariables);

void BM_Compile(benchmark::State& state) {
  RuntimeScope r;
  for (auto _ : state) benchmark::DoNotOptimize(Expr::compile("UPPER(name) + STR(num, 10, 2)"));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Compile);

}  // namespace
