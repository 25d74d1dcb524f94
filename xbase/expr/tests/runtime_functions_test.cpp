// The functions over numbers, bits, binary strings, arrays, files, settings
// and the last error, CAST and TEXTMERGE, as expressions call them: tables of
// (expression, result) with the edges (empty text, null, missing names), the
// refusals for expressions from data, and the limits on nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memory_scope.h"
#include "xbase/expr/program_info.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"

using namespace xb;
using namespace xb::expr;

namespace {

Value C(const char* s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value L(bool b) { return Value::logical(b); }
Value B(std::string bytes) { return Value::binary(std::move(bytes), 'Q'); }

std::string show(const Value& v) {
  if (v.isNull()) return std::string(".NULL.(") + typeLetter(v) + ")";
  switch (v.kind()) {
    case Kind::Character:
    case Kind::Memo: return "C:\"" + v.str() + "\"";
    case Kind::Binary: return "Q:" + std::to_string(v.str().size()) + " bytes";
    case Kind::Logical: return v.asBool() ? ".T." : ".F.";
    case Kind::Currency: return "Y:" + std::to_string(v.asInt());
    case Kind::Integer: return "I:" + std::to_string(v.asInt());
    case Kind::Date: return "D:" + std::to_string(v.julian());
    default: return std::string(1, typeLetter(v)) + ":" + std::to_string(v.toDouble());
  }
}

struct Fixture {
  RuntimeScope runtime;
  MemoryScope scope;
  Fixture() {
    scope.set("name", C("Jana"));
    scope.dimension("arr", 3);
    scope.element("arr", 1) = N(10);
    scope.element("arr", 2) = C("two");
    scope.element("arr", 3) = N(30);
    scope.dimension("grid", 2, 3);
    scope.element("grid", 2, 3) = C("r2c3");
  }
  Value eval(const std::string& text, Origin origin = Origin::Code) { return Expr::compile(text, {origin}).eval(scope); }
  int errorOf(const std::string& text, Origin origin = Origin::Code) {
    try {
      eval(text, origin);
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  }
};

struct Case {
  const char* text;
  Value expected;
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
    bool same = got.isNumeric() && c.expected.isNumeric() && !got.isNull() && !c.expected.isNull()
                    ? std::fabs(got.toDouble() - c.expected.toDouble()) < 1e-9
                    : sameValue(got, c.expected);
    EXPECT_TRUE(same) << "got " << show(got) << ", expected " << show(c.expected);
  }
}

void expectErrors(Fixture& f, const std::vector<std::pair<const char*, int>>& cases, Origin origin = Origin::Code) {
  for (const auto& [text, number] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(f.errorOf(text, origin), number);
  }
}

}  // namespace

TEST(RuntimeFunctions, CharacterClassesAndLike) {
  Fixture f;
  expectCases(f, {
                     {"ISUPPER('Ábc')", L(true)},       {"ISUPPER('ábc')", L(false)},
                     {"ISUPPER('')", L(false)},         {"ISUPPER('1')", L(false)},
                     {"ISLOWER('žltý')", L(true)},      {"ISLOWER('')", L(false)},
                     {"ISUPPER(.NULL.)", Value::null(Kind::Logical)},
                     {"LIKE('ab*', 'abcd')", L(true)},  {"LIKE('a?c', 'abc')", L(true)},
                     {"LIKE('a?c', 'ac')", L(false)},   {"LIKE('Ab*', 'abc')", L(false)},
                     {"LIKE('', '')", L(true)},         {"LIKE('*', '')", L(true)},
                     {"LIKE('abc', 'abc   ')", L(true)}, {"LIKE('č?', 'čž')", L(true)},
                     {"LIKE('*a*b', 'xxaxxb')", L(true)}, {"LIKE('*a*b', 'xxaxxbc')", L(false)},
                 });
}

TEST(RuntimeFunctions, NumbersBitsAndBinaryStrings) {
  Fixture f;
  expectCases(f, {
                     {"EXP(0)", N(1)},
                     {"LOG(1)", N(0)},
                     {"LOG10(1000)", N(3)},
                     {"PI()", N(3.14159265358979)},
                     {"QUARTER({^2024-05-01})", N(2)},
                     {"QUARTER({^2024-05-01}, 4)", N(1)},
                     {"QUARTER({})", N(0)},
                     {"QUARTER(.NULL.)", Value::null(Kind::Numeric)},
                     {"NTOM(12.5)", Value::currency(125000)},
                     {"MTON($1.5)", N(1.5)},
                     {"RGB(255, 0, 0)", N(255)},
                     {"RGB(0, 0, 255)", N(16711680)},
                     {"BITAND(12, 10)", N(8)},
                     {"BITOR(12, 10, 1)", N(15)},
                     {"BITXOR(12, 10)", N(6)},
                     {"BITNOT(0)", N(-1)},
                     {"BITLSHIFT(1, 31)", N(-2147483648.0)},
                     {"BITLSHIFT(1, 40)", N(0)},
                     {"BITRSHIFT(-1, 28)", N(15)},
                     {"BITTEST(5, 2)", L(true)},
                     {"BITSET(0, 3)", N(8)},
                     {"BITCLEAR(15, 0)", N(14)},
                     {"BITAND(.NULL., 1)", Value::null(Kind::Numeric)},
                     {"BINTOC(0)", B(std::string("\x80\0\0\0", 4))},
                     {"BINTOC(1, 2)", B(std::string("\x80\x01", 2))},
                     {"CTOBIN(BINTOC(-5))", N(-5)},
                     {"CTOBIN(BINTOC(1000, 2), '2')", N(1000)},
                     {"CTOBIN(BINTOC(3.25, 'B'), 'B')", N(3.25)},
                     {"CTOBIN(BINTOC(7, '4R'), '4R')", N(7)},
                     {"BINTOC(-1) < BINTOC(1)", L(true)},
                 });
  // The same seed gives the same sequence; every number lies in [0, 1).
  double a = f.eval("RAND(7)").toDouble(), a2 = f.eval("RAND()").toDouble();
  EXPECT_EQ(f.eval("RAND(7)").toDouble(), a);
  EXPECT_EQ(f.eval("RAND()").toDouble(), a2);
  EXPECT_TRUE(a >= 0 && a < 1 && a2 >= 0 && a2 < 1);
  expectErrors(f, {{"LOG(0)", 11}, {"LOG10(-1)", 11}, {"RGB(256, 0, 0)", 11}, {"BINTOC(1, 3)", 11},
                   {"BINTOC(1E10)", 39}, {"BITRSHIFT(1, -1)", 11}, {"QUARTER({^2024-01-01}, 13)", 11},
                   {"MTON(1)", 11}, {"CTOBIN(BINTOC(1), '2')", 11}});
}

TEST(RuntimeFunctions, CastTextMergeAndStrconv) {
  Fixture f;
  expectCases(f, {
                     {"CAST('12' AS N(5, 1))", N(12)},
                     {"CAST(3.7 AS I)", Value::integer(3)},
                     {"CAST(5 AS C(3)) + '|'", C("5  |")},
                     {"CAST('abcdef' AS V(3))", C("abc")},
                     {"CAST({^2024-01-02 10:00} AS D)", Value::date(julianFromYmd(2024, 1, 2))},
                     {"CAST(.NULL. AS N(5))", Value::null(Kind::Numeric)},
                     {"CAST(2 AS Currency)", Value::currency(20000)},
                     {"CAST(1 AS L NOT NULL)", L(true)},
                     {"TEXTMERGE('a<<1+1>>b')", C("a2b")},
                     {"TEXTMERGE('Dear <<name>>, <<DATE(2024,1,2)>>')", C("Dear Jana, 01/02/24")},
                     {"TEXTMERGE('')", C("")},
                     {"TEXTMERGE('x<<')", C("x<<")},
                     {"TEXTMERGE('[name]', .F., '[', ']')", C("Jana")},
                     {"TEXTMERGE(.NULL.)", Value::null(Kind::Character)},
                     {"STRCONV(STRCONV('Žltý', 12), 10)", C("Žltý")},
                     {"STRCONV('Žltý', 9)", C("Žltý")},
                     {"STRCONV('abc', 15)", C("616263")},
                     {"STRCONV('616263', 16)", B("abc")},
                     {"STRCONV('Ab', 8)", C("AB")},
                     {"STRCONV(STRCONV('ok', 13), 14)", C("ok")},
                 });
  EXPECT_EQ(f.eval("STRCONV('Ž', 12)").str(), std::string("\x7D\x01", 2));  // UTF-16LE
  EXPECT_EQ(f.eval("CAST(3.14159 AS N(6, 2))").decimals(), 2);
  expectErrors(f, {{"CAST(1 AS X)", 10}, {"CAST(1 N(5))", 10}, {"CAST(1E10 AS I)", 39}, {"CAST(.T. AS D)", 107},
                   {"STRCONV('x', 99)", 11}, {"STRCONV('6G', 16)", 11}, {"TEXTMERGE('<<nosuch>>')", 12}});
}

TEST(RuntimeFunctions, ArraysByName) {
  Fixture f;
  expectCases(f, {
                     {"ASCAN(arr, 'two')", N(2)},
                     {"ASCAN(arr, 30)", N(3)},
                     {"ASCAN(arr, 'TWO')", N(0)},
                     {"ASCAN(arr, 'TWO', -1, -1, -1, 1)", N(2)},
                     {"ASCAN(arr, 10, 2)", N(0)},
                     {"ASCAN(arr, .NULL.)", N(0)},
                     {"ASCAN(grid, 'r2c3')", N(6)},
                     {"ASCAN(grid, 'r2c3', -1, -1, -1, 8)", N(2)},
                     {"ASCAN(grid, 'r2c3', -1, -1, 2)", N(0)},
                     {"AELEMENT(grid, 2, 3)", N(6)},
                     {"ASUBSCRIPT(grid, 6, 1)", N(2)},
                     {"ASUBSCRIPT(grid, 6, 2)", N(3)},
                     {"ACOPY(arr, copy)", N(3)},
                     {"ALEN(copy)", N(3)},
                     {"copy[2]", C("two")},
                 });
  // Results that count print without decimals.
  EXPECT_EQ(transform(f.eval("ALEN(arr)")), "3");
  EXPECT_EQ(numberDisplay(f.eval("ASCAN(arr, 30)")), "         3");

  f.scope.element("arr", 1) = N(3);
  f.scope.element("arr", 2) = N(1);
  f.scope.element("arr", 3) = N(2);
  EXPECT_EQ(f.eval("ASORT(arr)").toDouble(), 1);
  EXPECT_EQ(f.eval("STR(arr[1]) + STR(arr[2]) + STR(arr[3])").str(), "         1         2         3");
  f.eval("ASORT(arr, 1, -1, 1)");
  EXPECT_EQ(f.eval("arr[1]").toDouble(), 3);
  f.eval("ADEL(arr, 1)");
  EXPECT_TRUE(sameValue(f.eval("arr[1]"), N(2)));
  EXPECT_TRUE(sameValue(f.eval("arr[3]"), L(false)));
  f.eval("AINS(arr, 1)");
  EXPECT_TRUE(sameValue(f.eval("arr[1]"), L(false)));
  EXPECT_TRUE(sameValue(f.eval("arr[2]"), N(2)));
  // Rows of a two-dimensional array sort by the column of the start element.
  f.scope.dimension("rows", 3, 2);
  const char* names[] = {"c", "a", "b"};
  for (size_t i = 0; i < 3; ++i) {
    f.scope.element("rows", i + 1, 1) = C(names[i]);
    f.scope.element("rows", i + 1, 2) = N(double(i));
  }
  f.eval("ASORT(rows)");
  EXPECT_EQ(f.eval("rows[1,1] + rows[2,1] + rows[3,1]").str(), "abc");
  EXPECT_EQ(f.eval("rows[1,2]").toDouble(), 1);  // the row moved whole
  f.eval("ADEL(rows, 1, 2)");
  EXPECT_TRUE(sameValue(f.eval("rows[1,1]"), N(1)));
  expectErrors(f, {{"ASCAN(nosuch, 1)", 232}, {"ASCAN(name, 1)", 232}, {"ASCAN(arr, 1, 9)", 31},
                   {"ADEL(arr, 0)", 31}, {"ASCAN(arr + 1, 1)", 11}, {"ADEL(arr, 1, 2)", 11},
                   {"ASUBSCRIPT(arr, 1, 2)", 11}});
}

TEST(RuntimeFunctions, NamesFilesAndTheEnvironment) {
  Fixture f;
  xbtest::TempDir dir("xbfn");
  os::setDefaultFolder(dir.str());
  expectCases(f, {
                     {"JUSTFNAME('C:\\a\\b.txt')", C("b.txt")},
                     {"JUSTEXT('b.txt')", C("txt")},
                     {"JUSTSTEM('C:\\a\\b.txt')", C("b")},
                     {"JUSTPATH('C:\\a\\b.txt')", C("C:\\a")},
                     {"JUSTEXT('')", C("")},
                     {"JUSTFNAME(.NULL.)", Value::null(Kind::Character)},
                     {"FORCEEXT('a.txt', 'dbf')", C("a.dbf")},
                     {"ADDBS('C:\\x')", C("C:\\x\\")},
                     {"DEFAULTEXT('a', 'dbf')", C("a.dbf")},
                     {"DEFAULTEXT('a.txt', 'dbf')", C("a.txt")},
                     {"DEFAULTEXT('', 'dbf')", C("")},
                     {"FILE('')", L(false)},
                     {"FILE('nosuch.xyz')", L(false)},
                     {"STRTOFILE('abc', 'out.txt')", N(3)},
                     {"FILE('OUT.TXT')", L(true)},
                     {"FILETOSTR('out.txt')", C("abc")},
                     {"STRTOFILE('dž', 'out.txt', .T.)", N(3)},
                     {"FILETOSTR('out.txt')", C("abcdž")},
                     {"STRTOFILE('', 'out.txt')", N(0)},
                     {"FILETOSTR('out.txt')", C("")},
                     {"DIRECTORY('.')", L(true)},
                     {"DIRECTORY('')", L(false)},
                 });
  // A file in the firm's code page reads as its characters.
  {
    std::ofstream o(dir.str("cp.txt"), std::ios::binary);
    o << "\x9E" "lt\xFD";  // "žltý" in Windows-1250
  }
  EXPECT_EQ(f.eval("FILETOSTR('cp.txt')").str(), "žltý");
  EXPECT_EQ(f.eval("ADIR(files, '*.txt')").toDouble(), 2);
  EXPECT_EQ(f.eval("ALEN(files, 2)").toDouble(), 5);
  EXPECT_EQ(f.eval("ADIR(none, '*.nothing')").toDouble(), 0);
  ::setenv("XB_FN_TEST", "value", 1);
  EXPECT_EQ(f.eval("GETENV('XB_FN_TEST')").str(), "value");
  EXPECT_EQ(f.eval("GETENV('XB_FN_NOT_SET')").str(), "");
  EXPECT_EQ(f.eval("GETENV('')").str(), "");
  expectErrors(f, {{"FILETOSTR('nosuch.txt')", 1}, {"STRTOFILE('x', '')", 11}, {"STRTOFILE(1, 'a.txt')", 11}});
  // No temporary file stays beside the written one.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.str())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST(RuntimeFunctions, SettingsErrorsProgramAndVersion) {
  Fixture f;
  expectCases(f, {
                     {"SET('DECIMALS')", N(2)},
                     {"SET('EXACT')", C("OFF")},
                     {"SET('exac')", C("OFF")},
                     {"SET('DATE')", C("AMERICAN")},
                     {"SET('CENTURY')", C("OFF")},
                     {"ERROR()", N(0)},
                     {"MESSAGE()", C("")},
                     {"AERROR(errs)", N(0)},
                     {"PROGRAM()", C("")},
                     {"LINENO()", N(0)},
                     {"PCOUNT()", N(0)},
                     {"VERSION(5)", N(900)},
                 });
  rt().set.exact = true;
  EXPECT_EQ(f.eval("SET('EXACT')").str(), "ON");
  noteError(Error::of(xb::err::AliasNotFound, "ZAK"));
  expectCases(f, {
                     {"ERROR()", N(13)},
                     {"MESSAGE()", C("Alias 'ZAK' is not found.")},
                     {"AERROR(errs)", N(1)},
                     {"errs[1, 1]", N(13)},
                     {"ALEN(errs, 2)", N(7)},
                 });
  {
    ActivationScope a({"ZALOHY", 12, 2});
    expectCases(f, {{"PROGRAM()", C("ZALOHY")}, {"LINENO()", N(12)}, {"PCOUNT()", N(2)}, {"PROGRAM(-1)", N(1)},
                    {"PROGRAM(1)", C("ZALOHY")}, {"PROGRAM(2)", C("")}});
  }
  EXPECT_EQ(f.eval("PROGRAM()").str(), "");
  EXPECT_FALSE(f.eval("OS()").str().empty());
  expectErrors(f, {{"SET('NOSUCH')", 11}, {"SET('')", 11}, {"CREATEOBJECT('NoSuchClass')", 1733},
                   {"VERSION(9)", 11}});
  EXPECT_EQ(f.eval("CREATEOBJECT('Empty')").kind(), Kind::Object);
}

TEST(RuntimeFunctions, StoredExpressionsCannotReachFilesTheEnvironmentOrObjects) {
  Fixture f;
  expectErrors(f,
               {{"FILE('x.dbf')", 1001}, {"STRTOFILE('x', 'y.txt')", 1001}, {"FILETOSTR('x')", 1001},
                {"ADIR(a, '*.*')", 1001}, {"GETENV('HOME')", 1001}, {"CURDIR()", 1001},
                {"CREATEOBJECT('Empty')", 1001}, {"TEXTMERGE('<<FILE(\"x\")>>')", 1001},
                {"EVALUATE('STRTOFILE(\"x\", \"y\")')", 1001}},
               Origin::Data);
  // Text-only and data functions stay allowed.
  EXPECT_EQ(f.eval("TRANSFORM(12) + JUSTEXT('a.dbf') + TEXTMERGE('<<1>>')", Origin::Data).str(), "12dbf1");
  EXPECT_EQ(f.eval("ASCAN(arr, 30)", Origin::Data).toDouble(), 3);
}

TEST(RuntimeFunctions, AbbreviationsOfOlderFunctionsStay) {
  RuntimeScope r;
  const FunctionRegistry& b = FunctionRegistry::builtins();
  EXPECT_EQ(b.find("STRT")->name, "STRTRAN");  // not STRTOFILE
  EXPECT_EQ(b.find("STRTO"), nullptr);         // a newer function goes by its full name
  EXPECT_EQ(b.find("STRTOFILE")->name, "STRTOFILE");
  EXPECT_EQ(b.find("FILT")->name, "FILTER");
  EXPECT_EQ(b.find("ISUPP")->name, "ISUPPER");
}

TEST(RuntimeFunctions, DeepNestingIsASyntaxErrorNotACrash) {
  Fixture f;
  const size_t n = 100000;
  std::string parens = std::string(n, '(') + "1" + std::string(n, ')');
  std::string signs = std::string(n, '-') + "1";
  std::string nots = "";
  for (size_t i = 0; i < n; ++i) nots += "!";
  nots += ".T.";
  std::string calls;
  for (size_t i = 0; i < n; ++i) calls += "ABS(";
  calls += "1" + std::string(n, ')');
  std::string sum = "arr[1]";
  for (size_t i = 0; i < n; ++i) sum += "+arr[1]";
  for (const std::string* t : {&parens, &signs, &nots, &calls, &sum}) {
    try {
      Expr::compile(*t);
      ADD_FAILURE() << "compiled " << t->substr(0, 20);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 10);
      EXPECT_NE(e.text().find("too deeply"), std::string::npos) << e.text();
    }
  }
  // What real code nests stays well inside the limits; a long generated
  // condition is one flat chain.
  EXPECT_EQ(f.eval(std::string(150, '(') + "2" + std::string(150, ')') + "*3").toDouble(), 6);
  // The deepest tree allowed evaluates and is destroyed within the stack.
  std::string longSum = "arr[1]";
  for (int i = 1; i < 990; ++i) longSum += "+arr[1]";
  EXPECT_EQ(f.eval(longSum).toDouble(), 990 * 10);
  std::string nested = "arr[1]";
  for (int i = 0; i < 60; ++i) nested = "ABS(-(" + nested + " + 0))";  // three levels each
  EXPECT_EQ(f.eval(nested).toDouble(), 10);
  std::string ors = "arr[1] = 0";
  for (int i = 1; i < 50000; ++i) ors += " OR arr[1] = " + std::to_string(i);
  EXPECT_TRUE(f.eval(ors).asBool());
  // A text that evaluates itself again ends with an error.
  f.scope.set("self", C("EVALUATE(self)"));
  EXPECT_EQ(f.errorOf("EVALUATE(self)"), 10);
  f.scope.set("mac", C("&mac"));
  EXPECT_NE(f.errorOf("&mac"), 0);
}

TEST(RuntimeFunctions, OverflowingNumbersShowAsterisks) {
  Fixture f;
  const std::string stars(13, '*');  // a computed number's width with SET DECIMALS 2
  EXPECT_EQ(numberDisplay(f.eval("VAL('1E400')")), stars);
  // A product of whole literals has no decimals: ten places.
  EXPECT_EQ(numberDisplay(f.eval("1E308 * 10")), std::string(10, '*'));
  EXPECT_EQ(numberDisplay(f.eval("-1E308 * 10")), std::string(10, '*'));
  EXPECT_EQ(transform(f.eval("2^1024")), stars);
  EXPECT_EQ(f.eval("TRANSFORM(2^1024)").str(), stars);
  EXPECT_EQ(f.eval("TRANSFORM(2^1024, '999.99')").str(), "******");
  EXPECT_EQ(f.eval("STR(VAL('1E400'), 5)").str(), "*****");
  EXPECT_EQ(numberDisplay(Value::number(std::nan(""), 8, 2)), "********");
  EXPECT_EQ(numberDisplay(Value::number(std::nan(""))), stars);
  EXPECT_EQ(fixed(HUGE_VAL, 0), std::string(10, '*'));
  // Decimals past the 18th in a picture show zeros instead of overrunning.
  EXPECT_EQ(f.eval("TRANSFORM(1.5, '9.' + REPLICATE('9', 300))").str(), "1.5" + std::string(299, '0'));
  // Currency beyond 64 bits, and integer edges, are errors, not wrapped values.
  expectErrors(f, {{"$99999999999999999999", 39}, {"$-99999999999999999999", 39}, {"$900000000000000 * 100", 39},
                   {"NTOM(1E300)", 39}, {"ROUND(1, 1E300)", 11}, {"SUBSTR('abc', VAL('NaN'))", 0}});
  EXPECT_EQ(f.eval("$922337203685477").asInt(), 9223372036854770000LL);
}
