#include <gtest/gtest.h>

#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memory_scope.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::expr;

namespace {

Value C(const char* s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value L(bool b) { return Value::logical(b); }
Value D(int y, int m, int d) { return Value::date(julianFromYmd(y, m, d)); }
Value T(int y, int m, int d, int hh, int mi, int ss) {
  return Value::datetime(datetimeFrom(julianFromYmd(y, m, d), (hh * 3600 + mi * 60 + ss) * 1000LL));
}

std::string show(const Value& v) {
  if (v.isNull()) return std::string(".NULL.(") + typeLetter(v) + ")";
  switch (v.kind()) {
    case Kind::Character:
    case Kind::Memo: return "C:\"" + v.str() + "\"";
    case Kind::Logical: return v.asBool() ? ".T." : ".F.";
    case Kind::Currency: return "Y:" + std::to_string(v.asInt());
    case Kind::Integer: return "I:" + std::to_string(v.asInt());
    case Kind::Date: return "D:" + std::to_string(v.julian());
    case Kind::DateTime: return "T:" + std::to_string(v.dtMs());
    default: return std::string(1, typeLetter(v)) + ":" + std::to_string(v.toDouble());
  }
}

struct Case {
  const char* text;
  Value expected;
};

// A customer table and a few variables that the cases below refer to.
struct Fixture {
  RuntimeScope runtime;
  MemoryScope scope;
  Fixture() {
    auto& cust = scope.open("cust", {{"name", 20}, {"num", 8}, {"city", 15}});
    cust.append({C("Novák              "), N(12.5), C("Žilina")});
    cust.append({C("Horváth"), N(40), C("Nitra")});
    scope.set("name", C("variable name"));
    scope.set("lcAlias", C("cust"));
    scope.set("lcField", C("city"));
    scope.set("lcKod", C("01"));
    scope.set("stav01", N(7));
    scope.set("lcExpr", C("num * 2"));
    scope.dimension("arr", 3);
    scope.element("arr", 1) = N(10);
    scope.element("arr", 2) = C("two");
    scope.element("arr", 3) = N(30);
    scope.dimension("grid", 2, 3);
    scope.element("grid", 2, 3) = C("r2c3");
  }
  Value eval(const char* text, Origin origin = Origin::Code) {
    return Expr::compile(text, {origin}).eval(scope);
  }
  int errorOf(const char* text, std::string* message = nullptr) {
    try {
      eval(text);
    } catch (const Error& e) {
      if (message) *message = e.text();
      return e.number();
    }
    return 0;
  }
};

void expectCases(Fixture& f, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value got;
    try {
      got = f.eval(c.text);
    } catch (const Error& e) {
      ADD_FAILURE() << "error " << e.number() << ": " << e.text();
      continue;
    }
    EXPECT_TRUE(sameValue(got, c.expected)) << "got " << show(got) << ", expected " << show(c.expected);
  }
}

}  // namespace

TEST(Expr, PrecedenceAndTypes) {
  Fixture f;
  expectCases(f, {
      {"1 + 2 * 3", N(7)},
      {"(1 + 2) * 3", N(9)},
      {"2 ^ 3 ^ 2", N(64)},
      {"-2 ^ 2", N(4)},
      {"2 ** 3 - 1", N(7)},
      {"10 / 4", N(2.5)},
      {"7 % 3", N(1)},
      {"-7 % 3", N(2)},
      {"7 % -3", N(-2)},
      {"1 + 2 = 3", L(true)},
      {"\"AB \" + \"C\"", C("AB C")},
      {"\"AB \" - \"C\"", C("ABC ")},
      {"'x' + [y] + \"z\"", C("xyz")},
      {"\"A  \" - \"B \" - \"C\"", C("ABC   ")},
      {"$1.25 * 2", Value::currency(25000)},
      {"$1.25 + 1", Value::currency(22500)},
      {".NOT. 1 = 2 .AND. .F.", L(false)},
      {"NOT .F. AND .F.", L(false)},
      {"!.F. OR .F.", L(true)},
      {".T. OR .F. AND .F.", L(true)},
      {"1 < 2 and 2 < 3", L(true)},
      {"{^2024-01-31} + 1", D(2024, 2, 1)},
      {"1 + {^2024-02-28}", D(2024, 2, 29)},
      {"{^2024-03-01} - 1", D(2024, 2, 29)},
      {"{^2024-03-01} - {^2024-02-01}", N(29)},
      {"{^2024-01-01 10:00} + 90", T(2024, 1, 1, 10, 1, 30)},
      {"{^2024-01-01 10:00:30} - {^2024-01-01 10:00}", N(30)},
      {"{^2024-01-01 1:15pm}", T(2024, 1, 1, 13, 15, 0)},
      {"{^2024-01-01T23:59:59}", T(2024, 1, 1, 23, 59, 59)},
      {"EMPTY({}) AND EMPTY({//})", L(true)},
      {"{^2024-01-02} > {^2024-01-01}", L(true)},
      {"UPPER('abc') + STR(12.5, 6, 2)", C("ABC 12.50")},
      {"SUBS('abcdef', 2, 3) + ALLT('  x  ')", C("bcdx")},
      {"LEN(ALLTRIM('  čaj  '))", N(3)},
      {"0x1F + .5", N(31.5)},
  });
  EXPECT_EQ(typeOf("$1.25 * 2", f.scope), "Y");
  EXPECT_EQ(typeOf("{^2024-01-01 10:00} + 1", f.scope), "T");
  EXPECT_EQ(typeOf("{^2024-01-01} - {^2023-01-01}", f.scope), "N");
}

TEST(Expr, ExactRulesForComparisonsAndContainment) {
  Fixture f;
  struct Row {
    const char* text;
    bool exactOff, exactOn;
  };
  const Row rows[] = {
      {"\"ABC\" = \"AB\"", true, false},   {"\"AB\" = \"ABC\"", false, false}, {"\"AB \" = \"AB\"", true, true},
      {"\"ABC\" == \"AB\"", false, false}, {"\"AB\" == \"AB\"", true, true},    {"\"AB \" == \"AB\"", false, false},
      {"\"ABC\" <> \"AB\"", false, true},  {"\"ABC\" # \"AB\"", false, true},   {"\"ABC\" != \"AB\"", false, true},
      {"\"ABD\" > \"AB\"", false, true},   {"\"ABC\" >= \"AB\"", true, true},   {"\"ABC\" = \"\"", true, false},
      {"\"AB\" $ \"XABX\"", true, true},   {"\"ab\" $ \"XABX\"", false, false}, {"\"\" $ \"ABC\"", false, false},
      {"name = \"Novák\"", true, true},    {"name == \"Novák\"", false, false},
  };
  // Compiled once, a comparison follows SET EXACT as it is when evaluated.
  Expr once = Expr::compile("\"ABC\" = \"AB\"");
  rt().set.exact = false;
  EXPECT_TRUE(once.test(f.scope));
  rt().set.exact = true;
  EXPECT_FALSE(once.test(f.scope));

  for (bool exact : {false, true}) {
    rt().set.exact = exact;
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.text) + (exact ? " EXACT ON" : " EXACT OFF"));
      Value v = f.eval(r.text);
      ASSERT_EQ(v.kind(), Kind::Logical);
      EXPECT_EQ(v.asBool(), exact ? r.exactOn : r.exactOff);
    }
  }
}

TEST(Expr, NullPropagation) {
  Fixture f;
  expectCases(f, {
      {".NULL. + 1", Value::null(Kind::Numeric)},
      {"'a' + .NULL.", Value::null(Kind::Character)},
      {".NULL. = 1", Value::null(Kind::Logical)},
      {".F. AND .NULL.", L(false)},
      {".NULL. AND .F.", L(false)},
      {".T. OR .NULL.", L(true)},
      {".T. AND .NULL.", Value::null(Kind::Logical)},
      {"!.NULL.", Value::null(Kind::Logical)},
      {"IIF(.NULL., 1, 2)", N(2)},
      {"UPPER(.NULL.)", Value::null(Kind::Character)},
      {"NVL(.NULL., 'x')", C("x")},
      {"ISNULL(.NULL. - 1)", L(true)},
  });
}

TEST(Expr, IifEvaluatesOnlyTheChosenBranch) {
  Fixture f;
  expectCases(f, {
      {"IIF(1 > 0, 'yes', 1 / 0)", C("yes")},
      {"IIF(1 < 0, nosuchvar, 'no')", C("no")},
      {"IIF(.F., NOSUCHFUNCTION(), 3)", N(3)},
      {"ICASE(1 > 2, 'a', 2 > 1, 'b', 1 / 0)", C("b")},
  });
  EXPECT_EQ(f.errorOf("IIF(1, 2, 3)"), 107);
  EXPECT_EQ(f.errorOf("IIF(.T., 2)"), 11);
}

TEST(Expr, FieldsVariablesArraysAndMacros) {
  Fixture f;
  expectCases(f, {
      {"name", C("Novák              ")},
      {"TRIM(cust.name)", C("Novák")},
      {"cust->city", C("Žilina")},
      {"m.name", C("variable name")},
      {"m->name", C("variable name")},
      {"arr[1] + arr(3)", N(40)},
      {"arr(2)", C("two")},
      {"grid[2, 3]", C("r2c3")},
      {"grid(2, 3)", C("r2c3")},
      {"arr", N(10)},
      {"&lcAlias..city", C("Žilina")},
      {"&lcAlias.->&lcField", C("Žilina")},
      {"&lcField", C("Žilina")},
      {"stav&lcKod + 1", N(8)},
      {"&lcExpr + 1", N(26)},
      {"EVALUATE(lcExpr) + EVALUATE('1')", N(26)},
      {"EVALUATE(lcAlias + '.' + lcField)", C("Žilina")},
      {"'&lcField'", C("&lcField")},
      {"TYPE('name') + TYPE('num') + TYPE('nosuch') + TYPE('1 +') + TYPE('arr', 1) + TYPE('name', 1)", C("CNUUAU")},
  });
}

TEST(Expr, CompiledOnceFollowsRecordPointerVariablesAndSelection) {
  Fixture f;
  Expr cond = Expr::compile("num > m.limit .AND. !DELETED()");
  Expr key = Expr::compile("UPPER(&lcField) + STR(RECNO(), 3)");
  f.scope.set("limit", N(20));
  auto& cust = *f.scope.table("cust");
  std::vector<bool> hits;
  std::vector<std::string> keys;
  for (cust.recno = 1; cust.recno <= cust.rows.size(); ++cust.recno) {
    hits.push_back(cond.test(f.scope));
    keys.push_back(key.eval(f.scope).str());
  }
  EXPECT_EQ(hits, (std::vector<bool>{false, true}));
  EXPECT_EQ(keys, (std::vector<std::string>{"ŽILINA  1", "NITRA  2"}));

  f.scope.set("limit", N(5));
  f.scope.set("lcField", C("name"));
  cust.recno = 1;
  EXPECT_TRUE(cond.test(f.scope));
  EXPECT_EQ(key.eval(f.scope).str(), "NOVÁK                1");
  cust.deleted[0] = true;
  EXPECT_FALSE(cond.test(f.scope));

  // Joining text never changes the stored values it reads.
  Expr join = Expr::compile("city + '!' + m.lcKod + UPPER(city) + '?'");
  EXPECT_EQ(join.eval(f.scope).str(), "Žilina!01ŽILINA?");
  EXPECT_EQ(join.eval(f.scope).str(), "Žilina!01ŽILINA?");

  // The same compiled name reads the variable when no table has the field.
  Expr name = Expr::compile("name");
  EXPECT_EQ(name.eval(f.scope).str(), "Novák              ");
  f.scope.close("cust");
  EXPECT_EQ(name.eval(f.scope).str(), "variable name");
  auto& other = f.scope.open("other", {{"name", 5}});
  other.append({C("abc")});
  EXPECT_EQ(name.eval(f.scope).str(), "abc");
  f.scope.release("name");
  f.scope.close("other");
  EXPECT_EQ(f.errorOf("name"), 12);
}

TEST(Expr, DataFunctionsAskTheScope) {
  Fixture f;
  auto& cust = *f.scope.table("cust");
  cust.recno = 3;  // end of file
  expectCases(f, {
      {"RECNO()", N(3)},
      {"EOF()", L(true)},
      {"RECCOUNT('cust')", N(2)},
      {"ALIAS()", C("CUST")},
      {"USED('cust') AND !USED('nope')", L(true)},
      {"FCOUNT()", N(3)},
      {"FIELD(2)", C("NUM")},
      {"FSIZE('city')", N(15)},
      {"SELECT()", N(1)},
      {"SELECT('nope')", N(0)},
      {"name", C("                    ")},  // a field at end of file is blank
  });
}

TEST(Expr, ErrorsCarryTheEngineNumbers) {
  Fixture f;
  struct Row {
    const char* text;
    int number;
  };
  const Row rows[] = {
      {"nosuch", 12},         {"'a' + 1", 107},           {".T. + 1", 107},         {"1 AND .T.", 107},
      {"'a' < 1", 107},       {"-'a'", 107},              {"{^2024-01-01} + 'x'", 107},
      {"1 +", 10},            {"(1 + 2", 10},             {"'abc", 10},             {"1 2", 10},
      {"{^2024-02-30}", 10},  {"a..b", 10},               {"UPPER(1)", 11},         {"UPPER('a', 'b')", 11},
      {"SUBSTR('a')", 11},    {"NOSUCHFN(1)", 1},         {"1 / 0", 1307},          {"nosuch.field", 13},
      {"cust.nosuch", 12},    {"arr[4]", 31},             {"grid[3, 1]", 31},       {"name[1]", 232},
      {"&nosuchmacro", 12},   {"&stav01", 107},           {"EVALUATE('1 +')", 10},  {"arr[1e300]", 31},
      {"{^2024-01-01} + 1e300", 39},                      {"{^9999-12-31} + 1", 39},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(f.errorOf(r.text), r.number);
  }
  std::string msg;
  f.errorOf("NoSuch + 1", &msg);
  EXPECT_EQ(msg, "Variable 'NOSUCH' is not found.");
  f.errorOf("NoSuchFn(1)", &msg);
  EXPECT_EQ(msg, "File 'nosuchfn.prg' does not exist.");
  f.errorOf("'a' + 1", &msg);
  EXPECT_EQ(msg, "Operator/operand type mismatch.");
}

TEST(Expr, StoredExpressionsCallOnlySafeRegisteredFunctions) {
  Fixture f;
  static int ran = 0;
  ran = 0;
  FunctionRegistry::current().add("RUNPROG", 1, 1, [](Args, CallContext&) {
    ++ran;
    return Value::logical(true);
  }, /*safe=*/false);
  FunctionRegistry::current().add("COUNTIT", 0, 0, [](Args, CallContext&) {
    ++ran;
    return Value::character("x");
  });
  f.scope.set("lcRun", C("RUNPROG('rm')"));

  auto refusal = [&](const char* text) {
    try {
      Expr::compile(text, {Origin::Data}).eval(f.scope);
    } catch (const Error& e) {
      return std::to_string(e.number()) + " " + e.text();
    }
    return std::string("no error");
  };
  // Refused when compiled, even in a branch that would not be taken.
  EXPECT_EQ(refusal("IIF(.F., RUNPROG('x'), 1)"), "1001 Function 'RUNPROG' is not allowed in a stored expression.");
  // Reached through macro substitution or EVALUATE: refused before it runs.
  EXPECT_EQ(refusal("&lcRun"), "1001 Function 'RUNPROG' is not allowed in a stored expression.");
  EXPECT_EQ(refusal("EVALUATE(lcRun)"), "1001 Function 'RUNPROG' is not allowed in a stored expression.");
  EXPECT_EQ(refusal("EVALUATE(\"EVALUATE('RUNPROG(1)')\")"),
            "1001 Function 'RUNPROG' is not allowed in a stored expression.");
  // An unregistered function: refused before its arguments are evaluated.
  EXPECT_EQ(refusal("NOSUCHFN(COUNTIT())"), "1 File 'nosuchfn.prg' does not exist.");
  EXPECT_EQ(ran, 0);

  // The same text written in the program runs.
  EXPECT_TRUE(f.eval("RUNPROG('x')", Origin::Code).asBool());
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(f.eval("COUNTIT()", Origin::Data).str(), "x");
  EXPECT_EQ(ran, 2);
}

TEST(Expr, RegistrationsEndWithTheirRuntime) {
  {
    RuntimeScope r;
    FunctionRegistry::current().add("LOCALFN", 0, 0, [](Args, CallContext&) { return Value::number(1); });
    MemoryScope s;
    EXPECT_EQ(Expr::compile("LOCALFN()").eval(s).toDouble(), 1);
  }
  RuntimeScope r;
  MemoryScope s;
  try {
    Expr::compile("LOCALFN()").eval(s);
    FAIL() << "still registered";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1);
  }
}
