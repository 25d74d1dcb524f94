#include <gtest/gtest.h>

#include <cmath>

#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;

TEST(Numbers, Str) {
  RuntimeScope rs;
  struct Case {
    double n;
    int w, d;
    const char* want;
  } cases[] = {
      {12345.678, 7, 2, "12345.7"},   // fewer decimals first
      {12345678, 7, 2, "*******"},    // the whole part does not fit
      {1234567, 7, 2, "1234567"},     // then no point
      {123.456, 4, 2, " 123"},
      {42, 10, 0, "        42"},
      {-42.5, 6, 1, " -42.5"},
      {2.675, 6, 2, "  2.68"},        // half away from zero on the decimal form
      {-2.5, 3, 0, " -3"},
      {0.5, 2, 1, ".5"},              // the leading zero goes before a decimal
      {-0.001, 5, 2, " 0.00"},        // no minus for a zero result
      {999.96, 5, 1, " 1000"},        // rounding that grows the whole part
      {1e15, 16, 0, "1000000000000000"},
      {3, 0, 0, ""},
      {1.005, 4, 2, "1.01"},
      {1234.5, 5, 0, " 1235"},
      {-1234.5, 5, 0, "-1235"},
      {-12345, 5, 0, "*****"},
  };
  for (auto& c : cases) EXPECT_EQ(str(c.n, c.w, c.d), c.want) << c.n << "," << c.w << "," << c.d;
  EXPECT_EQ(str(7), "         7");
  EXPECT_EQ(str(NAN, 3), "***");
}

// Currency is shown from its stored integer: all four decimals of amounts
// past a double's 15 digits, and STR()'s fitting rules as for numbers.
TEST(Numbers, CurrencyFromItsInteger) {
  RuntimeScope rs;
  struct Case {
    int64_t units;
    int w, d;
    const char* str;
    const char* text;
  } cases[] = {
      {1234567890123456, 20, 4, "   123456789012.3456", "123456789012.3456"},
      {-1234567890123456, 18, 4, "-123456789012.3456", "-123456789012.3456"},
      {1234567890123456, 16, 4, "123456789012.346", "123456789012.3456"},  // fewer decimals, rounded
      {1234567890123456, 12, 0, "123456789012", "123456789012.3456"},
      {1234567890123456, 11, 0, "***********", "123456789012.3456"},
      {INT64_MAX, 22, 4, "  922337203685477.5807", "922337203685477.5807"},
      {INT64_MIN, 21, 4, "-922337203685477.5808", "-922337203685477.5808"},
      {-150, 6, 2, " -0.02", "-0.0150"},  // half away from zero
      {-49, 5, 2, " 0.00", "-0.0049"},    // no minus for a zero result
      {5000, 2, 1, ".5", "0.5000"},
      {25000, 6, 6, "2.5000", "2.5000"},  // no room for six decimals
      {25000, 10, 6, "  2.500000", "2.5000"},
      {0, 10, 0, "         0", "0.0000"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(strCurrency(c.units, c.w, c.d), c.str) << c.units << "," << c.w << "," << c.d;
    EXPECT_EQ(currencyText(c.units), c.text) << c.units;
  }
  EXPECT_EQ(numberDisplay(Value::currency(1234567890123456)), "   123456789012.3456");
}

TEST(Numbers, Rounding) {
  RuntimeScope rs;
  struct Case {
    double x;
    int places;
    double want;
  } cases[] = {
      {2.675, 2, 2.68}, {-2.5, 0, -3},     {-0.5, 0, -1},       {0.5, 0, 1},        {1.005, 2, 1.01},
      {2.345, 2, 2.35}, {-2.345, 2, -2.35}, {1234.5, -2, 1200}, {1250, -2, 1300},   {0.285, 2, 0.29},
      {1.0049, 2, 1.0}, {8.325, 2, 8.33},  {0.1 + 0.2, 1, 0.3}, {123456.785, 2, 123456.79},
      {2.5, 0, 3},      {1e20, 2, 1e20},
  };
  for (auto& c : cases) EXPECT_DOUBLE_EQ(roundHalfAway(c.x, c.places), c.want) << c.x << " at " << c.places;
  // Every cent value k/100 + 0.005 rounds up, whatever its binary error.
  for (int k = 0; k < 100000; ++k) {
    double x = k / 100.0 + 0.005;
    ASSERT_EQ(std::llround(roundHalfAway(x, 2) * 100), k + 1) << x;
    ASSERT_EQ(std::llround(roundHalfAway(-x, 2) * 100), -(k + 1)) << -x;
  }
}

TEST(Numbers, Val) {
  RuntimeScope rs;
  struct Case {
    const char* s;
    double want;
  } cases[] = {
      {"12A", 12},     {"A12", 0},     {"  -3.5xyz", -3.5}, {"+7", 7},      {"", 0},
      {"1E3", 1000},   {"1.5e-2", 0.015}, {"2E", 2},        {"2Ex", 2},     {".25", 0.25},
      {"-", 0},        {"1 000", 1},   {"12.34.56", 12.34}, {"007", 7},     {"\t5", 5},
  };
  for (auto& c : cases) EXPECT_DOUBLE_EQ(val(c.s), c.want) << c.s;
  rt().set.point = ',';
  EXPECT_DOUBLE_EQ(val("12,5"), 12.5);
  EXPECT_DOUBLE_EQ(val("12.5"), 12);
}

TEST(Numbers, IntModAndFriends) {
  RuntimeScope rs;
  EXPECT_EQ(xint(-2.7), -2);
  EXPECT_EQ(xint(2.7), 2);
  EXPECT_EQ(xceiling(-2.5), -2);
  EXPECT_EQ(xceiling(2.1), 3);
  EXPECT_EQ(xfloor(-2.1), -3);
  EXPECT_EQ(xmod(-7, 3), 2);
  EXPECT_EQ(xmod(7, -3), -2);
  EXPECT_EQ(xmod(-7, -3), -1);
  EXPECT_EQ(xmod(7, 3), 1);
  EXPECT_DOUBLE_EQ(xmod(5.5, 2), 1.5);
  EXPECT_EQ(xmod(6, 3), 0);
  try {
    xmod(1, 0);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1307);
  }
  EXPECT_EQ(xabs(-3.5), 3.5);
  EXPECT_EQ(xsign(-0.1), -1);
  EXPECT_EQ(xsign(0), 0);
  EXPECT_EQ(xsign(4), 1);

  EXPECT_DOUBLE_EQ(xmax({Value::number(1), Value::integer(5), Value::number(3)}).toDouble(), 5);
  EXPECT_EQ(xmin({Value::character("b"), Value::character("ab")}).str(), "ab");
  EXPECT_EQ(xmax({Value::date(10), Value::date(12)}).julian(), 12);
  EXPECT_TRUE(xmax({Value::number(1), Value::null(Kind::Numeric)}).isNull());
  EXPECT_THROW(xmax({Value::number(1), Value::character("1")}), Error);
}

TEST(Numbers, TransformNumbers) {
  RuntimeScope rs;
  struct Case {
    double n;
    const char* pic;
    const char* want;
  } cases[] = {
      {1234.5, "99999999.99", "    1234.50"},
      {-1234.5, "99999999.99", "   -1234.50"},
      {1234.567, "9999.99", "1234.57"},
      {123456, "9999.99", "*******"},
      {0, "@Z 9999.99", "       "},
      {12.5, "@Z 9999.99", "  12.50"},
      {12.5, "999.99%", " 12.50%"},
      {1234567.891, "9,999,999.99", "1,234,567.89"},
      {1234.5, "9,999,999.99", "    1,234.50"},
      {42, "@L 99999", "00042"},
      {-42, "@L 99999", "-0042"},
      {5, "@L 9,999", "0,005"},
      {12.5, "***,**9.99", "*****12.50"},
      {12.5, "@B 99999.99", "12.50   "},
      {12.5, "@T 99999.99", "12.50"},
      {0.5, "9.99", "0.50"},
      {0.5, ".99", ".50"},
      {-0.5, "9.99", "-.50"},
      {-5, "@( 999", "(  5)"},
      {12345, "@R 99-999", "12-345"},
  };
  for (auto& c : cases) EXPECT_EQ(transform(c.n, c.pic), c.want) << c.n << " by " << c.pic;
  rt().set.point = ',';
  rt().set.separator = '.';
  EXPECT_EQ(transform(1234567.891, "9,999,999.99"), "1.234.567,89");
  EXPECT_EQ(transform(Value::number(2.5, 5, 2)), "2,50");
}

TEST(Numbers, TransformOtherKinds) {
  RuntimeScope rs;
  EXPECT_EQ(transform(Value::number(12.5, 10, 2)), "12.50");
  EXPECT_EQ(transform(Value::number(10.0 / 3)), "3.33");  // SET DECIMALS
  EXPECT_EQ(transform(Value::integer(-17)), "-17");
  EXPECT_EQ(transform(Value::currency(125000)), "12.5000");
  EXPECT_EQ(transform(Value::character("abc")), "abc");
  EXPECT_EQ(transform(Value::character("žltý kôň"), "@!"), "ŽLTÝ KÔŇ");
  EXPECT_EQ(transform(Value::character("0905123456"), "@R 9999 999 999"), "0905 123 456");
  EXPECT_EQ(transform(Value::character("abcdef"), "XX-XX"), "ab-de");  // a literal takes a character's place
  EXPECT_EQ(transform(Value::character("ab  "), "@J"), "  ab");
  EXPECT_EQ(transform(Value::character("  ab"), "@B"), "ab  ");
  EXPECT_EQ(transform(Value::character("ab"), "!X"), "Ab");
  EXPECT_EQ(transform(Value::logical(true)), ".T.");
  EXPECT_EQ(transform(Value::logical(false), "Y"), "N");
  EXPECT_EQ(transform(Value::null(Kind::Numeric)), ".NULL.");
  rt().set.date = DateFormat::German;
  rt().set.century = true;
  EXPECT_EQ(transform(Value::date(julianFromYmd(2026, 12, 21))), "21.12.2026");
}

TEST(Numbers, Display) {
  RuntimeScope rs;
  EXPECT_EQ(numberDisplay(Value::number(12.5, 8, 2)), "   12.50");
  EXPECT_EQ(numberDisplay(Value::number(12.5)), "        12.50");
  rt().set.decimals = 4;
  EXPECT_EQ(numberDisplay(Value::number(1.0 / 3)), "         0.3333");
  EXPECT_EQ(numberDisplay(Value::number(1.0 / 3, -1, 1)), "         0.3");
  EXPECT_EQ(numberDisplay(Value::integer(5)), "          5");
  EXPECT_EQ(numberDisplay(Value::number(123456, 3, 0)), "***");
}

// The fixed text right-aligned in a field: awkward values, then the text of
// fixed() for a sweep of values, widths and decimals, the two written apart.
TEST(Numbers, PutFixedIntoAField) {
  RuntimeScope rs;
  struct Case {
    double n;
    int w, d;
    const char* want;  // nullptr: does not fit, the field is left as it was
  } cases[] = {
      {2.675, 6, 2, "  2.68"},      // half away from zero on the decimal form
      {-2.675, 6, 2, " -2.68"},
      {0.5, 3, 0, "  1"},
      {-0.5, 3, 0, " -1"},
      {2.5, 3, 0, "  3"},
      {-0.005, 6, 2, " -0.01"},
      {-0.004, 6, 2, "  0.00"},     // no minus for a zero result
      {-0.0, 4, 1, " 0.0"},
      {9.995, 5, 2, "10.00"},       // rounding that grows the whole part
      {9.995, 4, 2, nullptr},       // one byte short
      {999999999.6, 10, 0, "1000000000"},
      {123.456, 10, 3, "   123.456"},
      {-12.345, 8, 2, "  -12.35"},
      {1.0 / 3, 20, 12, "      0.333333333333"},
      {-1.0 / 3, 14, 12, nullptr},  // the minus is one byte too many
      {1e15, 19, 2, "1000000000000000.00"},
      {0, 5, 3, "0.000"},
      {42, 2, 0, "42"},
      {42, 1, 0, nullptr},
      {std::nan(""), 10, 2, nullptr},
      {INFINITY, 10, 2, nullptr},
  };
  for (const auto& c : cases) {
    std::string field(size_t(c.w), '#');
    const bool fits = putFixed(field.data(), c.w, c.n, c.d);
    EXPECT_EQ(fits, c.want != nullptr) << c.n << " in " << c.w << "," << c.d;
    EXPECT_EQ(field, c.want ? std::string(c.want) : std::string(size_t(c.w), '#')) << c.n;
  }

  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  for (int i = 0; i < 20000; ++i) {
    const int dec = int(next() % 13);
    const double scale = std::pow(10.0, double(int(next() % 16)) - 6);
    double x = double(next() % 2000001) / 1000.0 * scale;
    if (next() % 4 == 0) x = (std::floor(x * std::pow(10.0, dec)) + 0.5) / std::pow(10.0, dec);  // a half at the last place
    if (next() % 2) x = -x;
    const std::string want = fixed(x, dec);
    for (int w : {int(want.size()) - 1, int(want.size()), int(want.size()) + 3}) {
      if (w <= 0) continue;
      std::string field(size_t(w), '#');
      const bool fits = putFixed(field.data(), w, x, dec);
      ASSERT_EQ(fits, int(want.size()) <= w) << x << " " << dec;
      ASSERT_EQ(field, fits ? std::string(size_t(w) - want.size(), ' ') + want : std::string(size_t(w), '#')) << x << " " << dec;
    }
  }
}
