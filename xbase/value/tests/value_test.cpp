#include <gtest/gtest.h>

#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/value/value.h"

using namespace xb;

TEST(Value, ExactRulesForText) {
  RuntimeScope scope;
  auto c = [](const char* s) { return Value::character(s); };
  rt().set.exact = false;
  EXPECT_TRUE(equals(c("ABC"), c("AB")));
  EXPECT_FALSE(equals(c("AB"), c("ABC")));
  EXPECT_TRUE(equals(c("ABC"), c("")));
  EXPECT_FALSE(exactlyEquals(c("AB "), c("AB")));
  EXPECT_TRUE(exactlyEquals(c("AB"), c("AB")));
  rt().set.exact = true;
  EXPECT_TRUE(equals(c("AB "), c("AB")));
  EXPECT_FALSE(equals(c("ABC"), c("AB")));
  EXPECT_LT(compare(c("AB"), c("ABC")), 0);
}

TEST(Value, MachineOrderFollowsWindows1250Bytes) {
  RuntimeScope scope;
  // Š is 0x8A in Windows-1250, á is 0xE1: Š sorts first, unlike by code point.
  EXPECT_LT(compare(Value::character("Š"), Value::character("á")), 0);
  EXPECT_LT(compare(Value::character("Z"), Value::character("Š")), 0);
}

TEST(Value, CrossKindComparisonIsTypeMismatch) {
  RuntimeScope scope;
  try {
    compare(Value::character("1"), Value::number(1));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 107);
    EXPECT_EQ(e.text(), "Operator/operand type mismatch.");
  }
  EXPECT_EQ(compare(Value::integer(2), Value::number(2.0)), 0);
  EXPECT_EQ(compare(Value::currency(25000), Value::number(2.5)), 0);
  EXPECT_LT(compare(Value::date(julianFromYmd(2026, 12, 21)), Value::datetime(datetimeFrom(julianFromYmd(2026, 12, 21), 1))), 0);
}

TEST(Value, EmptyAndTypeLetters) {
  struct Case {
    Value v;
    bool empty;
    char type, vartype;
  } cases[] = {
      {Value::character("   "), true, 'C', 'C'},  {Value::character(" x"), false, 'C', 'C'},
      {Value::number(0), true, 'N', 'N'},         {Value::integer(3), false, 'N', 'N'},
      {Value::currency(0), true, 'Y', 'Y'},       {Value::date(0), true, 'D', 'D'},
      {Value::datetime(0), true, 'T', 'T'},       {Value::logical(false), true, 'L', 'L'},
      {Value::memo(""), true, 'M', 'C'},          {Value::binary("", 'Q'), true, 'Q', 'Q'},
      {Value::null(), false, 'X', 'X'},           {Value::null(Kind::Date), false, 'D', 'X'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isEmpty(c.v), c.empty) << c.type;
    EXPECT_EQ(typeLetter(c.v), c.type);
    EXPECT_EQ(vartypeLetter(c.v), c.vartype);
  }
}

TEST(Date, JulianDays) {
  EXPECT_EQ(julianFromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(julianFromYmd(2026, 2, 31), 0);
  for (int jd : {1721426, 2361331, 2451545, 2460311, 5373484}) {
    Ymd d = ymdFromJulian(jd);
    EXPECT_EQ(julianFromYmd(d.year, d.month, d.day), jd);
  }
  EXPECT_EQ(dayOfWeek(julianFromYmd(2026, 12, 27)), 1);  // a Sunday
}

TEST(Runtime, ScopesAreIndependentAndClockCanBeFixed) {
  RuntimeScope outer;
  rt().set.century = true;
  {
    RuntimeScope inner;
    EXPECT_FALSE(rt().set.century);
    int64_t t = datetimeFrom(julianFromYmd(2026, 12, 21), 3600000);
    rt().clock.setFixed(t);
    EXPECT_EQ(rt().clock.now(), t);
  }
  EXPECT_TRUE(rt().set.century);
  EXPECT_TRUE(rt().clock.isSystem());
}
