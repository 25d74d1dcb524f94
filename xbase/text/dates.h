// The xBase date and time functions on Julian-day dates and millisecond
// datetimes (xbase/value/date.h). Every "now" is read from rt().clock, never
// from the system directly, so tests fix the time. Text forms follow SET DATE,
// SET CENTURY, SET MARK, SET HOURS and SET SECONDS of the current runtime.
// The empty date (0) and empty datetime (0) stay empty under arithmetic and
// format as blanks in the places of the digits. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xb {

// DATE(), DATETIME(), TIME() ("hh:mm:ss", 24-hour), SECONDS() (since
// midnight, with milliseconds) by the runtime clock.
int32_t today();
int64_t now();
std::string timeText();
double secondsNow();

// DATE(y, m, d): the empty date for an impossible day.
int32_t makeDate(int year, int month, int day);
// DATETIME(y, m, d, h, mi, s): the empty datetime for an impossible moment.
int64_t makeDatetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// YEAR(), MONTH(), DAY() (0 for the empty date).
int year(int32_t jd);
int month(int32_t jd);
int day(int32_t jd);
// DOW(): 1..7 counted from `firstDay` (1 = Sunday, the default; 0 = SET FDOW).
int dow(int32_t jd, int firstDay = 1);
// CDOW(), CMONTH(): English names ("Monday", "December"); "" for the empty date.
std::string cdow(int32_t jd);
std::string cmonth(int32_t jd);
// HOUR(), MINUTE(), SEC() of a datetime.
int hour(int64_t dt);
int minute(int64_t dt);
int sec(int64_t dt);

// GOMONTH(): `months` later (earlier when negative), the day clamped to the
// end of the target month: gomonth(2024-01-31, 1) = 2024-02-29.
int32_t gomonth(int32_t jd, int months);
// WEEK(d, firstWeek, firstDay): firstWeek 1 = the week holding 1 January,
// 2 = the first week with four days in the year, 3 = the first full week;
// firstDay 1 = Sunday ... 7 = Saturday (0 = SET FDOW).
int week(int32_t jd, int firstWeek = 1, int firstDay = 1);

// Date ± days and datetime ± seconds (empty stays empty).
int32_t addDays(int32_t jd, int64_t days);
int64_t addSeconds(int64_t dt, double seconds);
// DTOT(), TTOD().
int64_t dtot(int32_t jd);
int32_t ttod(int64_t dt);

// DTOS(): "yyyymmdd", 8 blanks for the empty date.
std::string dtos(int32_t jd);
// DTOC(): by SET DATE/CENTURY/MARK; `mode` 1 gives DTOS.
std::string dtoc(int32_t jd, int mode = 0);
// Appends DTOC(jd) to `out` (the allocation-free form for bulk work).
void appendDtoc(std::string& out, int32_t jd);
// TTOC(): date as DTOC, a blank, then the time by SET HOURS/SECONDS
// ("hh:mm:ss" or "hh:mm:ss AM"). `mode` 1 gives "yyyymmddhhmmss", 2 the time
// alone, 3 "yyyy-mm-ddThh:mm:ss".
std::string ttoc(int64_t dt, int mode = 0);

// CTOD(), CTOT(): text read by SET DATE's order of day, month and year, with
// any non-digit as separator; a two-digit year lands in SET CENTURY's century
// by its rollover (see twoDigitYear). Anything that is not a real date, or an
// empty text, gives the empty date/datetime. CTOT reads the time after the date
// ("hh[:mm[:ss]]" with an optional AM/PM); a text of only a time takes the
// date 30 December 1899, as the engine does.
int32_t ctod(std::string_view s);
int64_t ctot(std::string_view s);
// A date literal in strict form "^yyyy-mm-dd" (also "yyyy-mm-dd", "yyyy/mm/dd",
// "yyyy.mm.dd"); 0 when it is no date.
int32_t strictDate(std::string_view s);
// A datetime literal in strict form "^yyyy-mm-dd hh:mm:ss" (time optional,
// ',' or 'T' also separate); 0 when it is none.
int64_t strictDatetime(std::string_view s);

// The four-digit year of a two-digit one: a year at or past the rollover year
// is in the century SET CENTURY names (default 19), below it in the next.
// The default rollover is the current year's last two digits plus 50.
int twoDigitYear(int yy);

// SYS(11): the Julian day number as text (7 digits for dates of our era); "0"
// for the empty date.
std::string sys11(int32_t jd);

}  // namespace xb
