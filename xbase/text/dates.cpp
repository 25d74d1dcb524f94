#include "xbase/text/dates.h"

#include <cmath>
#include <cstring>

#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace xb {

namespace {

const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

enum class Order { Mdy, Dmy, Ymd };

struct DateShape {
  Order order;
  char sep;
  bool longForm;   // "Monday, December 21, 2026"
  bool century;    // four-digit year
};

DateShape shapeOf(const SetOptions& set) {
  DateShape s{Order::Mdy, '/', false, set.century};
  switch (set.date) {
    case DateFormat::American:
    case DateFormat::Mdy: s = {Order::Mdy, '/', false, set.century}; break;
    case DateFormat::Usa: s = {Order::Mdy, '-', false, set.century}; break;
    case DateFormat::Ansi: s = {Order::Ymd, '.', false, set.century}; break;
    case DateFormat::British:
    case DateFormat::French:
    case DateFormat::Dmy: s = {Order::Dmy, '/', false, set.century}; break;
    case DateFormat::German: s = {Order::Dmy, '.', false, set.century}; break;
    case DateFormat::Italian: s = {Order::Dmy, '-', false, set.century}; break;
    case DateFormat::Japan:
    case DateFormat::Taiwan:
    case DateFormat::Ymd: s = {Order::Ymd, '/', false, set.century}; break;
    // The machine's short form is taken as the firm's usual "dd.mm.yyyy".
    case DateFormat::Short: s = {Order::Dmy, '.', false, true}; break;
    case DateFormat::Long: s = {Order::Mdy, ' ', true, true}; break;
  }
  if (set.mark != 0 && !s.longForm) s.sep = set.mark;
  return s;
}

inline void put2(char* p, int v) {
  p[0] = char('0' + v / 10 % 10);
  p[1] = char('0' + v % 10);
}
inline void put4(char* p, int v) {
  put2(p, v / 100);
  put2(p + 2, v % 100);
}

// DTOC into buf (at least 48 bytes); returns the length.
int dtocBuf(int32_t jd, char* buf, const SetOptions& set) {
  DateShape s = shapeOf(set);
  Ymd d = ymdFromJulian(jd);
  if (s.longForm) {
    if (jd == 0) return 0;
    const char* dn = kDays[dayOfWeek(jd) - 1];
    const char* mn = kMonths[d.month - 1];
    int n = 0;
    size_t l = std::strlen(dn);
    std::memcpy(buf, dn, l);
    n += int(l);
    buf[n++] = ',';
    buf[n++] = ' ';
    l = std::strlen(mn);
    std::memcpy(buf + n, mn, l);
    n += int(l);
    buf[n++] = ' ';
    if (d.day >= 10) buf[n++] = char('0' + d.day / 10);
    buf[n++] = char('0' + d.day % 10);
    buf[n++] = ',';
    buf[n++] = ' ';
    put4(buf + n, d.year);
    return n + 4;
  }
  int yl = s.century ? 4 : 2;
  int n = 0;
  auto year = [&] {
    if (yl == 4) put4(buf + n, d.year);
    else put2(buf + n, d.year % 100);
    n += yl;
  };
  auto two = [&](int v) {
    put2(buf + n, v);
    n += 2;
  };
  auto sep = [&] { buf[n++] = s.sep; };
  switch (s.order) {
    case Order::Mdy: two(d.month), sep(), two(d.day), sep(), year(); break;
    case Order::Dmy: two(d.day), sep(), two(d.month), sep(), year(); break;
    case Order::Ymd: year(), sep(), two(d.month), sep(), two(d.day); break;
  }
  if (jd == 0)
    for (int i = 0; i < n; ++i)
      if (buf[i] != s.sep) buf[i] = ' ';
  return n;
}

// The time of day by SET HOURS/SECONDS into buf; returns the length.
int timeBuf(int64_t msOfDay, bool empty, char* buf, const SetOptions& set) {
  int64_t secs = msOfDay / 1000;
  int h = int(secs / 3600), m = int(secs / 60 % 60), sc = int(secs % 60);
  const char* suffix = nullptr;
  if (set.hours == 12) {
    suffix = h < 12 ? " AM" : " PM";
    h %= 12;
    if (h == 0) h = 12;
  }
  int n = 0;
  put2(buf + n, h), n += 2;
  buf[n++] = ':';
  put2(buf + n, m), n += 2;
  if (set.seconds) {
    buf[n++] = ':';
    put2(buf + n, sc), n += 2;
  }
  if (empty)
    for (int i = 0; i < n; ++i)
      if (buf[i] != ':') buf[i] = ' ';
  if (suffix) {
    std::memcpy(buf + n, empty ? "   " : suffix, 3);
    n += 3;
  }
  return n;
}

// Up to `max` groups of digits from `s`; returns how many, with their digit counts.
int digitGroups(std::string_view s, int* vals, int* widths, int max, size_t* endPos = nullptr) {
  int n = 0;
  size_t i = 0;
  while (i < s.size() && n < max) {
    while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
    if (i >= s.size()) break;
    int v = 0, w = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (w < 9) v = v * 10 + (s[i] - '0');
      ++w;
      ++i;
    }
    vals[n] = v;
    widths[n] = w;
    ++n;
  }
  if (endPos) *endPos = i;
  return n;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads "hh[:mm[:ss]] [AM|PM]"; false when it is no time of day.
bool parseTime(std::string_view s, int64_t& ms) {
  s = trimmed(s);
  if (s.empty()) {
    ms = 0;
    return true;
  }
  int vals[3] = {0, 0, 0};
  size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != ':') break;
      ++i;
    }
    int w = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && w < 3) vals[k] = vals[k] * 10 + (s[i++] - '0'), ++w;
    if (w == 0 || w > 2) return false;
  }
  size_t end = i;
  std::string_view rest = trimmed(s.substr(end));
  int h = vals[0];
  if (!rest.empty()) {
    char a = char(rest[0] & ~0x20);
    bool pm = a == 'P';
    if ((a != 'A' && !pm) || rest.size() < 2 || (rest[1] & ~0x20) != 'M') return false;
    if (h < 1 || h > 12) return false;
    h = h % 12 + (pm ? 12 : 0);
  }
  if (h > 23 || vals[1] > 59 || vals[2] > 59) return false;
  ms = (int64_t(h) * 3600 + vals[1] * 60 + vals[2]) * 1000;
  return true;
}

int32_t ymdDate(int y, int m, int d) { return julianFromYmd(y, m, d); }

}  // namespace

// ---- the clock ----

int32_t today() { return datetimeDay(rt().clock.now()); }
int64_t now() { return rt().clock.now(); }

std::string timeText() {
  SetOptions s;
  s.hours = 24;
  s.seconds = true;
  char buf[16];
  return std::string(buf, size_t(timeBuf(datetimeMs(now()), false, buf, s)));
}

double secondsNow() { return double(datetimeMs(now())) / 1000.0; }

// ---- parts ----

int32_t makeDate(int y, int m, int d) { return ymdDate(y, m, d); }

int64_t makeDatetime(int y, int m, int d, int h, int mi, int s) {
  int32_t jd = ymdDate(y, m, d);
  if (jd == 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return 0;
  return datetimeFrom(jd, (int64_t(h) * 3600 + mi * 60 + s) * 1000);
}

int year(int32_t jd) { return ymdFromJulian(jd).year; }
int month(int32_t jd) { return ymdFromJulian(jd).month; }
int day(int32_t jd) { return ymdFromJulian(jd).day; }

int dow(int32_t jd, int firstDay) {
  if (jd == 0) return 0;
  if (firstDay == 0) firstDay = rt().set.fdow;
  if (firstDay < 1 || firstDay > 7) firstDay = 1;
  return (dayOfWeek(jd) - firstDay + 7) % 7 + 1;
}

std::string cdow(int32_t jd) { return jd == 0 ? std::string() : kDays[dayOfWeek(jd) - 1]; }
std::string cmonth(int32_t jd) { return jd == 0 ? std::string() : kMonths[month(jd) - 1]; }

int hour(int64_t dt) { return int(datetimeMs(dt) / 3600000); }
int minute(int64_t dt) { return int(datetimeMs(dt) / 60000 % 60); }
int sec(int64_t dt) { return int(datetimeMs(dt) / 1000 % 60); }

int32_t gomonth(int32_t jd, int months) {
  if (jd == 0) return 0;
  Ymd d = ymdFromJulian(jd);
  int64_t idx = int64_t(d.year) * 12 + (d.month - 1) + months;
  int y = int(idx >= 0 ? idx / 12 : (idx - 11) / 12);
  int m = int(idx - int64_t(y) * 12) + 1;
  if (y < 1 || y > 9999) return 0;
  int last = daysInMonth(y, m);
  return ymdDate(y, m, d.day > last ? last : d.day);
}

namespace {
int32_t weekOneStart(int y, int firstWeek, int firstDay) {
  int32_t jan1 = ymdDate(y, 1, 1);
  int32_t start = jan1 - (dayOfWeek(jan1) - firstDay + 7) % 7;
  if (firstWeek == 2 && jan1 - start > 3) start += 7;
  if (firstWeek == 3 && start < jan1) start += 7;
  return start;
}
}  // namespace

int week(int32_t jd, int firstWeek, int firstDay) {
  if (jd == 0) return 0;
  if (firstWeek == 0) firstWeek = rt().set.fweek;
  if (firstDay == 0) firstDay = rt().set.fdow;
  if (firstWeek < 1 || firstWeek > 3) firstWeek = 1;
  if (firstDay < 1 || firstDay > 7) firstDay = 1;
  int y = year(jd);
  if (y < 9999 && jd >= weekOneStart(y + 1, firstWeek, firstDay)) return 1;
  int32_t w1 = weekOneStart(y, firstWeek, firstDay);
  if (jd < w1) w1 = weekOneStart(y - 1, firstWeek, firstDay);
  return (jd - w1) / 7 + 1;
}

int32_t addDays(int32_t jd, int64_t days) {
  if (jd == 0 || days > 4000000 || days < -4000000) return 0;
  int64_t r = int64_t(jd) + days;
  return r < 1 ? 0 : int32_t(r);
}

int64_t addSeconds(int64_t dt, double seconds) {
  if (dt == 0 || !(std::fabs(seconds) < 4e11)) return 0;
  int64_t r = dt + int64_t(std::llround(seconds * 1000.0));
  return r < kMsPerDay ? 0 : r;
}

int64_t dtot(int32_t jd) { return datetimeFrom(jd, 0); }
int32_t ttod(int64_t dt) { return datetimeDay(dt); }

// ---- text forms ----

std::string dtos(int32_t jd) {
  if (jd == 0) return std::string(8, ' ');
  Ymd d = ymdFromJulian(jd);
  char buf[8];
  put4(buf, d.year);
  put2(buf + 4, d.month);
  put2(buf + 6, d.day);
  return std::string(buf, 8);
}

std::string dtoc(int32_t jd, int mode) {
  if (mode == 1) return dtos(jd);
  char buf[64];
  return std::string(buf, size_t(dtocBuf(jd, buf, rt().set)));
}

void appendDtoc(std::string& out, int32_t jd) {
  char buf[64];
  out.append(buf, size_t(dtocBuf(jd, buf, rt().set)));
}

std::string ttoc(int64_t dt, int mode) {
  const SetOptions& set = rt().set;
  int32_t jd = datetimeDay(dt);
  int64_t ms = datetimeMs(dt);
  char buf[96];
  if (mode == 1) {
    if (dt == 0) return std::string(14, ' ');
    std::string s = dtos(jd);
    put2(buf, int(ms / 3600000));
    put2(buf + 2, int(ms / 60000 % 60));
    put2(buf + 4, int(ms / 1000 % 60));
    return s.append(buf, 6);
  }
  if (mode == 3) {
    if (dt == 0) return {};
    Ymd d = ymdFromJulian(jd);
    put4(buf, d.year);
    buf[4] = '-';
    put2(buf + 5, d.month);
    buf[7] = '-';
    put2(buf + 8, d.day);
    buf[10] = 'T';
    put2(buf + 11, int(ms / 3600000));
    buf[13] = ':';
    put2(buf + 14, int(ms / 60000 % 60));
    buf[16] = ':';
    put2(buf + 17, int(ms / 1000 % 60));
    return std::string(buf, 19);
  }
  if (mode == 2) return std::string(buf, size_t(timeBuf(ms, dt == 0, buf, set)));
  int n = dtocBuf(jd, buf, set);
  buf[n++] = ' ';
  n += timeBuf(ms, dt == 0, buf + n, set);
  return std::string(buf, size_t(n));
}

int twoDigitYear(int yy) {
  const SetOptions& set = rt().set;
  int roll = set.rollover;
  if (roll < 0) roll = (year(today()) % 100 + 50) % 100;
  return (yy >= roll ? set.centuryBase : set.centuryBase + 1) * 100 + yy;
}

int32_t ctod(std::string_view s) {
  s = trimmed(s);
  if (s.empty()) return 0;
  if (s[0] == '^') return strictDate(s);
  int v[3], w[3];
  size_t end = 0;
  if (digitGroups(s, v, w, 3, &end) != 3) return 0;
  if (!trimmed(s.substr(end)).empty()) return 0;
  Order o = shapeOf(rt().set).order;
  int y, m, d, yw;
  switch (o) {
    case Order::Mdy: m = v[0], d = v[1], y = v[2], yw = w[2]; break;
    case Order::Dmy: d = v[0], m = v[1], y = v[2], yw = w[2]; break;
    default: y = v[0], m = v[1], d = v[2], yw = w[0]; break;
  }
  if (yw > 4) return 0;
  if (yw <= 2) y = twoDigitYear(y);
  return ymdDate(y, m, d);
}

int64_t ctot(std::string_view s) {
  s = trimmed(s);
  if (s.empty()) return 0;
  if (s[0] == '^') return strictDatetime(s);
  // A text that begins with a time has no date part: the engine's day zero.
  size_t firstSep = s.find_first_not_of("0123456789");
  if (firstSep != std::string_view::npos && s[firstSep] == ':') {
    int64_t ms;
    if (!parseTime(s, ms)) return 0;
    return datetimeFrom(ymdDate(1899, 12, 30), ms);
  }
  int v[3], w[3];
  size_t end = 0;
  if (digitGroups(s, v, w, 3, &end) != 3) return 0;
  int32_t jd = ctod(s.substr(0, end));
  if (jd == 0) return 0;
  std::string_view rest = s.substr(end);
  if (!rest.empty() && (rest[0] == 'T' || rest[0] == ',')) rest.remove_prefix(1);
  int64_t ms = 0;
  if (!parseTime(rest, ms)) return 0;
  return datetimeFrom(jd, ms);
}

int32_t strictDate(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s[0] == '^') s.remove_prefix(1);
  int v[3], w[3];
  size_t end = 0;
  if (digitGroups(s, v, w, 3, &end) != 3 || w[0] > 4 || w[1] > 2 || w[2] > 2) return 0;
  for (size_t i = 0; i < end; ++i)
    if (!(s[i] >= '0' && s[i] <= '9') && s[i] != '-' && s[i] != '/' && s[i] != '.') return 0;
  if (!trimmed(s.substr(end)).empty()) return 0;
  return ymdDate(v[0], v[1], v[2]);
}

int64_t strictDatetime(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s[0] == '^') s.remove_prefix(1);
  size_t cut = s.find_first_of(" T,");
  int32_t jd = strictDate(s.substr(0, cut));
  if (jd == 0) return 0;
  int64_t ms = 0;
  if (cut != std::string_view::npos && !parseTime(s.substr(cut + 1), ms)) return 0;
  return datetimeFrom(jd, ms);
}

std::string sys11(int32_t jd) { return std::to_string(jd); }

}  // namespace xb
