// Calendar arithmetic on Julian day numbers, as the engine keeps dates.
// A date is its Julian day number (1 January 2000 = 2451545); 0 is the empty date.
// A datetime is milliseconds since the start of Julian day 0; 0 is the empty datetime.
#pragma once

#include <cstdint>

namespace xb {

constexpr int64_t kMsPerDay = 86400000;

struct Ymd {
  int year = 0, month = 0, day = 0;
};

// Gregorian calendar (proleptic). Returns 0 for an impossible date.
int32_t julianFromYmd(int year, int month, int day);
Ymd ymdFromJulian(int32_t jd);  // the empty date gives {0,0,0}
bool validYmd(int year, int month, int day);
int daysInMonth(int year, int month);

inline int64_t datetimeFrom(int32_t jd, int64_t msOfDay) { return jd == 0 ? 0 : int64_t(jd) * kMsPerDay + msOfDay; }
inline int32_t datetimeDay(int64_t dt) { return dt == 0 ? 0 : int32_t(dt / kMsPerDay); }
inline int64_t datetimeMs(int64_t dt) { return dt == 0 ? 0 : dt % kMsPerDay; }

// 1 = Sunday ... 7 = Saturday.
inline int dayOfWeek(int32_t jd) { return int((jd + 1) % 7) + 1; }

}  // namespace xb
