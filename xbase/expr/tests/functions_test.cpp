#include <gtest/gtest.h>

#include <set>

#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/memory_scope.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::expr;

namespace {

// Each case evaluates to text, so one column shows the mapping of arguments,
// defaults and result kinds.
struct Case {
  const char* text;
  const char* expected;
};

std::string run(const char* text, MemoryScope& s) {
  try {
    Value v = Expr::compile(text).eval(s);
    if (!v.isText()) return std::string("not text: ") + typeLetter(v);
    return v.str();
  } catch (const Error& e) {
    return "error " + std::to_string(e.number());
  }
}

}  // namespace

TEST(Functions, TextFunctionsThroughTheEvaluator) {
  RuntimeScope r;
  rt().set.date = DateFormat::German;
  rt().set.century = true;
  rt().clock.setFixed(datetimeFrom(julianFromYmd(2024, 2, 29), (13 * 3600 + 5 * 60 + 9) * 1000LL));
  MemoryScope s;
  const Case cases[] = {
      {"ALLTRIM('  ab  ') + '|' + LTRIM('  ab ') + '|' + RTRIM(' ab  ') + '|' + TRIM('x ')", "ab|ab | ab|x"},
      {"ALLTRIM('xxabxx', 0, 'x')", "ab"},
      {"UPPER('čaj') + LOWER('ŽLTÝ') + PROPER('ján novák')", "ČAJžltýJán Novák"},
      {"LEFT('Žilina', 2) + RIGHT('Žilina', 2) + SUBSTR('Žilina', 3) + SUBSTR('Žilina', 2, 2)", "Žinalinail"},
      {"STUFF('abcdef', 2, 3, 'XY')", "aXYef"},
      {"STR(AT('b', 'abcb')) + STR(AT('b', 'abcb', 2), 2) + STR(RAT('b', 'abcb'), 2) + STR(ATC('B', 'abc'), 2)", "         2 4 4 2"},
      {"STR(OCCURS('a', 'banana'), 1) + STR(LEN('čšť'), 2)", "3 3"},
      {"STRTRAN('a-b-c', '-') + STRTRAN('a-b-c', '-', '+', 2)", "abca-b+c"},
      {"CHRTRAN('čaj', 'čj', 'cy')", "cay"},
      {"PADL('7', 3, '0') + PADR('ab', 4, '.') + PADC('x', 3) + PADL(42, 4)", "007ab.. x   42"},
      {"SPACE(2) + REPLICATE('ab', 3)", "  ababab"},
      {"CHR(138) + STR(ASC('Š'), 4)", "Š 138"},
      {"STR(GETWORDCOUNT('a  b c'), 1) + GETWORDNUM('a  b c', 2) + GETWORDNUM('a;b', 2, ';')", "3bb"},
      {"STREXTRACT('<a>x</a>', '<a>', '</a>')", "x"},
      {"STRCONV('ab', 13) + STRCONV('YWI=', 14)", "YWI=ab"},
      {"IIF(INLIST(2, 1, 2), 'y', 'n') + IIF(BETWEEN(5, 1, 4), 'y', 'n')", "yn"},
      {"STR(VAL('12.5') * 2, 5, 1) + STR(ROUND(2.675, 2), 5, 2)", " 25.0 2.68"},
      {"STR(INT(-2.7), 3) + STR(CEILING(2.1), 2) + STR(FLOOR(-2.1), 3) + STR(ABS(-3), 2) + STR(SIGN(-4), 3)", " -2 3 -3 3 -1"},
      {"STR(MOD(-7, 3), 2) + STR(MAX(1, 5, 3), 2) + STR(MIN(4, 2), 2) + MAX('a', 'b')", " 2 5 2b"},
      {"TRANSFORM(1234.5, '@Z 9999.99') + '|' + TRANSFORM(.T.)", "1234.50|.T."},
      {"DTOC(DATE()) + ' ' + DTOS(DATE(2024, 1, 5)) + ' ' + TIME()", "29.02.2024 20240105 13:05:09"},
      {"DTOC(GOMONTH({^2024-01-31}, 1)) + STR(YEAR({^2024-03-01}), 5) + STR(MONTH(DATE()), 3) + STR(DAY(DATE()), 3)",
       "29.02.2024 2024  2 29"},
      {"CDOW(DATE()) + ' ' + CMONTH(DATE()) + STR(DOW(DATE()), 2)", "Thursday February 5"},
      {"STR(HOUR(DATETIME()), 3) + STR(MINUTE(DATETIME()), 3) + STR(SEC(DATETIME()), 3)", " 13  5  9"},
      {"DTOC(TTOD(DTOT({^2024-05-06}))) + ' ' + DTOC(CTOD('07.08.2024'))", "06.05.2024 07.08.2024"},
      {"TTOC(DATETIME(2024, 1, 2, 3, 4, 5), 1)", "20240102030405"},
      {"SYS(11, {^2000-01-01}) + STR(LEN(SYS(2015)), 3) + LEFT(SYS(2015), 1)", "2451545 10_"},
      // Argument types and counts checked: error 11.
      {"LEFT('a')", "error 11"},
      {"LEFT(1, 1)", "error 11"},
      {"STR('1')", "error 11"},
      {"DTOC('x')", "error 11"},
      {"GOMONTH(1, 1)", "error 11"},
      {"SYS(9999)", "error 11"},
      {"MAX(1, 'a')", "error 107"},
      {"MOD(1, 0)", "error 1307"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.text, s), c.expected);
  }
}

TEST(Functions, NullArgumentsGiveNullOfTheResultType) {
  RuntimeScope r;
  MemoryScope s;
  const std::pair<const char*, char> cases[] = {
      {"UPPER(.NULL.)", 'C'}, {"LEN(.NULL.)", 'N'},         {"SUBSTR('abc', .NULL.)", 'C'},
      {"YEAR(.NULL.)", 'N'},  {"GOMONTH(.NULL., 1)", 'D'},  {"STR(.NULL.)", 'C'},
  };
  for (const auto& [text, letter] : cases) {
    SCOPED_TRACE(text);
    Value v = Expr::compile(text).eval(s);
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(typeLetter(v), letter);
  }
}

TEST(Functions, OnlyFunctionsReachingFilesLocksOrObjectsAreUnsafeAndAbbreviationsAreUnique) {
  RuntimeScope r;
  // What reads or writes the file system or the environment, takes locks,
  // writes or drops buffered rows, or runs a class's code.
  const std::set<std::string> unsafe = {"FILE", "DIRECTORY", "FILETOSTR", "STRTOFILE", "CURDIR", "FULLPATH",
                                        "GETENV", "ADIR", "CREATEOBJECT", "NEWOBJECT", "FLOCK", "RLOCK",
                                        "LOCK", "CURSORSETPROP", "TABLEUPDATE", "TABLEREVERT"};
  size_t n = 0;
  FunctionRegistry::builtins().forEach([&](const Function& f) {
    EXPECT_EQ(f.safe, unsafe.count(f.name) == 0) << f.name;
    ++n;
  });
  EXPECT_GT(n, 80u);
  const FunctionRegistry& b = FunctionRegistry::builtins();
  EXPECT_EQ(b.find("ALLT")->name, "ALLTRIM");
  EXPECT_EQ(b.find("TRAN")->name, "TRANSFORM");
  EXPECT_EQ(b.find("DTOC")->name, "DTOC");
  EXPECT_EQ(b.find("STR")->name, "STR");
  EXPECT_EQ(b.find("STRT")->name, "STRTRAN");
  EXPECT_EQ(b.find("GETW"), nullptr);  // GETWORDCOUNT or GETWORDNUM
  EXPECT_EQ(b.find("SUB"), nullptr);   // under four letters
}
