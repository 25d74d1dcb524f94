#include <gtest/gtest.h>

#include "xbase/text/dates.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

using namespace xb;

namespace {
int32_t D(int y, int m, int d) { return julianFromYmd(y, m, d); }
int64_t T(int y, int m, int d, int h, int mi, int s) { return makeDatetime(y, m, d, h, mi, s); }
}  // namespace

TEST(Dates, ClockAndParts) {
  RuntimeScope rs;
  rt().clock.setFixed(T(2026, 12, 21, 14, 5, 9) + 250);
  EXPECT_EQ(today(), D(2026, 12, 21));
  EXPECT_EQ(now(), T(2026, 12, 21, 14, 5, 9) + 250);
  EXPECT_EQ(timeText(), "14:05:09");
  EXPECT_DOUBLE_EQ(secondsNow(), 14 * 3600 + 5 * 60 + 9.25);
  int64_t t = now();
  EXPECT_EQ(hour(t), 14);
  EXPECT_EQ(minute(t), 5);
  EXPECT_EQ(sec(t), 9);
  EXPECT_EQ(year(today()), 2026);
  EXPECT_EQ(month(today()), 12);
  EXPECT_EQ(day(today()), 21);
  EXPECT_EQ(cdow(today()), "Monday");
  EXPECT_EQ(cmonth(today()), "December");
  EXPECT_EQ(dow(today()), 2);
  EXPECT_EQ(dow(today(), 2), 1);  // counted from Monday
  EXPECT_EQ(dow(D(2026, 12, 20)), 1);
  EXPECT_EQ(cdow(0), "");
  EXPECT_EQ(makeDate(2026, 2, 29), 0);
  EXPECT_EQ(makeDate(2024, 2, 29), D(2024, 2, 29));
  EXPECT_EQ(makeDate(2026, 13, 1), 0);
  EXPECT_EQ(makeDatetime(2026, 1, 1, 24, 0, 0), 0);
  EXPECT_EQ(sys11(D(2000, 1, 1)), "2451545");
  EXPECT_EQ(sys11(D(2026, 12, 21)).size(), 7u);
}

TEST(Dates, Arithmetic) {
  RuntimeScope rs;
  struct Case {
    int32_t got, want;
  } cases[] = {
      {gomonth(D(2024, 1, 31), 1), D(2024, 2, 29)},
      {gomonth(D(2023, 1, 31), 1), D(2023, 2, 28)},
      {gomonth(D(2024, 3, 31), -1), D(2024, 2, 29)},
      {gomonth(D(2024, 1, 15), -13), D(2022, 12, 15)},
      {gomonth(D(2024, 5, 31), 12), D(2025, 5, 31)},
      {gomonth(0, 1), 0},
      {addDays(D(2026, 12, 31), 1), D(2027, 1, 1)},
      {addDays(D(2024, 3, 1), -1), D(2024, 2, 29)},
      {addDays(0, 5), 0},
      {ttod(addSeconds(T(2026, 12, 31, 23, 59, 59), 1)), D(2027, 1, 1)},
      {ttod(dtot(D(2026, 5, 4))), D(2026, 5, 4)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  EXPECT_EQ(addSeconds(T(2026, 1, 1, 0, 0, 0), -1), T(2025, 12, 31, 23, 59, 59));
  EXPECT_EQ(addSeconds(0, 10), 0);
  EXPECT_EQ(dtot(D(2026, 5, 4)), T(2026, 5, 4, 0, 0, 0));
}

TEST(Dates, Week) {
  RuntimeScope rs;
  struct Case {
    int32_t d;
    int fw, fd, want;
  } cases[] = {
      {D(2026, 1, 1), 1, 1, 1},    {D(2026, 1, 3), 1, 1, 1},   {D(2026, 1, 4), 1, 1, 2},
      {D(2026, 12, 21), 1, 1, 52}, {D(2026, 12, 27), 1, 1, 1},  // the week holding 1 January 2027
      {D(2026, 12, 21), 2, 2, 52}, {D(2027, 1, 1), 2, 2, 53},   // ISO-like: Friday 1 Jan 2027 in week 53
      {D(2021, 1, 4), 2, 2, 1},    {D(2026, 1, 1), 3, 2, 52},   // before the first full week
      {D(2026, 1, 5), 3, 2, 1},
  };
  for (auto& c : cases) EXPECT_EQ(week(c.d, c.fw, c.fd), c.want) << dtos(c.d) << " " << c.fw << c.fd;
}

TEST(Dates, DtocBySetDate) {
  RuntimeScope rs;
  int32_t d = D(2026, 12, 21);
  EXPECT_EQ(dtos(d), "20261221");
  EXPECT_EQ(dtos(0), "        ");
  EXPECT_EQ(dtoc(d, 1), "20261221");
  struct Case {
    DateFormat f;
    bool century;
    const char* want;
    const char* empty;
  } cases[] = {
      {DateFormat::German, true, "21.12.2026", "  .  .    "},
      {DateFormat::German, false, "21.12.26", "  .  .  "},
      {DateFormat::American, false, "12/21/26", "  /  /  "},
      {DateFormat::Ansi, true, "2026.12.21", "    .  .  "},
      {DateFormat::British, false, "21/12/26", "  /  /  "},
      {DateFormat::French, false, "21/12/26", "  /  /  "},
      {DateFormat::Italian, true, "21-12-2026", "  -  -    "},
      {DateFormat::Japan, true, "2026/12/21", "    /  /  "},
      {DateFormat::Taiwan, false, "26/12/21", "  /  /  "},
      {DateFormat::Usa, false, "12-21-26", "  -  -  "},
      {DateFormat::Mdy, true, "12/21/2026", "  /  /    "},
      {DateFormat::Dmy, false, "21/12/26", "  /  /  "},
      {DateFormat::Ymd, true, "2026/12/21", "    /  /  "},
      {DateFormat::Short, false, "21.12.2026", "  .  .    "},
      {DateFormat::Long, false, "Monday, December 21, 2026", ""},
  };
  for (auto& c : cases) {
    rt().set.date = c.f;
    rt().set.century = c.century;
    EXPECT_EQ(dtoc(d), c.want) << int(c.f);
    EXPECT_EQ(dtoc(0), c.empty) << int(c.f);
    EXPECT_EQ(ctod(c.want), c.f == DateFormat::Long ? 0 : d) << c.want;
  }
  rt().set.date = DateFormat::German;
  rt().set.mark = '/';
  EXPECT_EQ(dtoc(d), "21/12/26");
}

TEST(Dates, TtocBySetHoursAndSeconds) {
  RuntimeScope rs;
  int64_t t = T(2026, 12, 21, 15, 4, 5);
  rt().set.date = DateFormat::German;
  rt().set.century = true;
  rt().set.hours = 24;
  EXPECT_EQ(ttoc(t), "21.12.2026 15:04:05");
  rt().set.seconds = false;
  EXPECT_EQ(ttoc(t), "21.12.2026 15:04");
  rt().set.seconds = true;
  rt().set.hours = 12;
  EXPECT_EQ(ttoc(t), "21.12.2026 03:04:05 PM");
  EXPECT_EQ(ttoc(T(2026, 12, 21, 0, 30, 0)), "21.12.2026 12:30:00 AM");
  EXPECT_EQ(ttoc(T(2026, 12, 21, 12, 0, 0)), "21.12.2026 12:00:00 PM");
  EXPECT_EQ(ttoc(0), "  .  .       :  :     ");
  EXPECT_EQ(ttoc(t, 1), "20261221150405");
  EXPECT_EQ(ttoc(t, 2), "03:04:05 PM");
  EXPECT_EQ(ttoc(t, 3), "2026-12-21T15:04:05");
}

TEST(Dates, CtodAndCtot) {
  RuntimeScope rs;
  rt().clock.setFixed(T(2026, 12, 21, 8, 0, 0));
  rt().set.date = DateFormat::German;
  rt().set.century = true;
  struct Case {
    const char* s;
    int32_t want;
  } cases[] = {
      {"31.02.2026", 0},         {"29.02.2024", D(2024, 2, 29)}, {"1.2.2026", D(2026, 2, 1)},
      {"", 0},                   {"  .  .    ", 0},              {"21.12.2026x", 0},
      {"21.12", 0},              {"21/12/2026", D(2026, 12, 21)}, {"^2024-01-31", D(2024, 1, 31)},
      {"32.01.2026", 0},         {"21.12.26", D(2026, 12, 21)},
      // Two-digit years: the default rollover is this year's last digits + 50 (76).
      {"01.01.75", D(2075, 1, 1)}, {"01.01.76", D(1976, 1, 1)}, {"01.01.00", D(2000, 1, 1)},
  };
  for (auto& c : cases) EXPECT_EQ(ctod(c.s), c.want) << c.s;
  rt().set.rollover = 0;
  EXPECT_EQ(ctod("01.01.26"), D(1926, 1, 1));
  rt().set.centuryBase = 20;
  EXPECT_EQ(ctod("01.01.26"), D(2026, 1, 1));
  rt().set.rollover = -1;
  rt().set.centuryBase = 19;
  rt().set.date = DateFormat::American;
  EXPECT_EQ(ctod("02/29/2024"), D(2024, 2, 29));
  EXPECT_EQ(ctod("29/02/2024"), 0);

  rt().set.date = DateFormat::German;
  struct TCase {
    const char* s;
    int64_t want;
  } tcases[] = {
      {"21.12.2026 15:04:05", T(2026, 12, 21, 15, 4, 5)},
      {"21.12.2026 3:04 PM", T(2026, 12, 21, 15, 4, 0)},
      {"21.12.2026 12:00:00 AM", T(2026, 12, 21, 0, 0, 0)},
      {"21.12.2026", T(2026, 12, 21, 0, 0, 0)},
      {"21.12.2026 25:00", 0},
      {"31.02.2026 10:00", 0},
      {"10:30", T(1899, 12, 30, 10, 30, 0)},
      {"^2026-12-21 15:04:05", T(2026, 12, 21, 15, 4, 5)},
      {"", 0},
  };
  for (auto& c : tcases) EXPECT_EQ(ttoc(ctot(c.s), 3), ttoc(c.want, 3)) << c.s;
  EXPECT_EQ(strictDatetime("^2026-12-21T08:09:10"), T(2026, 12, 21, 8, 9, 10));
  EXPECT_EQ(strictDate("2026-02-30"), 0);
}

TEST(Dates, IndependentOfSystemTimeZone) {
  // The runtime clock alone decides; a fixed clock gives the same day whatever TZ says.
  RuntimeScope rs;
  rt().clock.setFixed(T(2026, 12, 21, 23, 59, 59));
  EXPECT_EQ(today(), D(2026, 12, 21));
  rt().clock.setMoving(T(2026, 12, 21, 23, 59, 59));
  EXPECT_GE(now(), T(2026, 12, 21, 23, 59, 59));
  EXPECT_LT(now(), T(2026, 12, 22, 0, 1, 0));
}
