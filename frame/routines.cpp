#include "frame/routines.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "frame/firma.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/net/http.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// A whole number from outside input, kept inside int so no cast overflows.
int toInt(double d) {
  if (!(d == d)) return 0;
  if (d > 1e9) return 1000000000;
  if (d < -1e9) return -1000000000;
  return int(d);
}

std::string region() { return xb::upper(xb::alltrim(xb::setting<std::string>("e_region", "SK"))); }

// Month and year of a date or of a text "MM.YYYY".
void monthOf(const Value& v, int& m, int& y) {
  if (v.kind() == xb::Kind::Date) {
    m = xb::month(v.julian());
    y = xb::year(v.julian());
  } else if (v.kind() == xb::Kind::DateTime) {
    int32_t d = xb::ttod(v.dtMs());
    m = xb::month(d);
    y = xb::year(d);
  } else if (v.isText()) {
    m = toInt(xb::val(xb::left(v.str(), 2)));
    y = toInt(xb::val(xb::substr(v.str(), 4, 4)));
  } else {
    m = 0;
    y = 0;
  }
}

std::string monthText(int m, int y) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%04d", m, y);
  return buf;
}

// Whole months counted from year 0, so counts of any sign move across years.
void addMonths(int& m, int& y, long n) {
  long total = long(y) * 12 + (m - 1) + n;
  long yy = total >= 0 ? total / 12 : -((-total + 11) / 12);
  y = int(yy);
  m = int(total - yy * 12) + 1;
}

struct RateImportLog {
  int calls = 0;
};

}  // namespace

std::string addtostring(std::string_view cretadd, const Value& cretpov, const OptArg& cdelim) {
  std::string delim = ",";
  if (cdelim) delim = cdelim->isText() ? cdelim->str() : std::string();
  if (delim == "CRLF") delim = "\r\n";
  std::string list = cretpov.isText() ? cretpov.str() : std::string();
  if (list.empty()) return std::string(cretadd);
  return list + delim + std::string(cretadd);
}

double zaok14(double cislo, const OptArg& lc5cent) {
  const std::string reg = region();
  if (reg == "SK" && lc5cent && xb::today() < xb::makeDate(2022, 7, 1)) return cislo;
  const double sign = cislo < 0 ? -1.0 : 1.0;
  const double a = std::fabs(cislo);
  double r;
  if (reg == "CZ") {
    r = xb::roundHalfAway(a, 0);
  } else if (!lc5cent) {
    double whole = std::floor(a);
    double f = xb::roundHalfAway(a - whole, 4);
    r = f < 0.25 ? whole : f < 0.75 ? whole + 0.5 : whole + 1;
  } else {
    // Taken to 4 decimals so that binary noise in amount*10 cannot move a tenth.
    double tenths = xb::roundHalfAway(a * 10, 4);
    double t = std::floor(tenths);
    double h = xb::roundHalfAway(tenths - t, 4);
    if (h == 0) {
      r = a;
    } else if (lc5cent->isNumeric()) {
      r = h <= 0.5 ? t / 10 + 0.05 : t / 10 + 0.10;
    } else if (h < 0.25) {
      r = t == 0 ? 0.05 : t / 10;
    } else {
      r = h < 0.75 ? t / 10 + 0.05 : t / 10 + 0.10;
    }
  }
  return sign * xb::roundHalfAway(r, 2);
}

double zaokhore(double cislo, int places) {
  places = std::clamp(places, 0, 8);
  const double scale = std::pow(10.0, places);
  const double scaled = cislo * scale;
  // 0.3 * 100 is 30.000000000000004: such noise is no fraction to round up.
  const double near = std::round(scaled);
  if (std::fabs(scaled - near) < 1e-6) return near / scale;
  return std::ceil(scaled) / scale;
}

Value plusmy(const Value& dmr, const OptArg& poc, const OptArg& cisla) {
  const bool given = cisla.has_value();
  bool school = given && cisla->kind() == xb::Kind::Logical && cisla->asBool();
  bool hungarian = false;
  if (school && region() == "HU") {
    school = false;
    hungarian = true;
  }
  int m1 = 0, y1 = 0;
  monthOf(dmr, m1, y1);

  if (poc && poc->isText()) {
    if (xb::left(poc->str(), 1) == "Y") return Value::number(y1);
    int m2 = 0, y2 = 0;
    monthOf(*poc, m2, y2);
    long n = y1 == y2 ? m2 - m1 + 1 : (13 - m1) + 12L * (y2 - y1 - 1) + m2;
    if (school) {
      int y = y2 - y1;
      if ((m1 <= 7 && m2 > 8) || y > 1) n -= 2;
      if (m1 <= 7 && m2 >= 8 && y >= 1) n -= 2L * y;
      if (m2 == 7) n -= 1;
      if (m2 == 8) n -= 2;
    }
    return Value::number(double(n));
  }

  long n = poc && poc->isNumeric() ? long(toInt(xb::xint(poc->toDouble()))) : 0;
  if (school) {
    long a = n / 12, b = n % 12;
    if (a >= 1 && b > 6) n += 2 * a;
    if (m1 <= 6) n += 2;
  }
  if (given) n -= 1;
  int m = m1, y = y1;
  addMonths(m, y, n);
  if (school && (m == 7 || m == 8)) m = 6;
  if (hungarian && m >= 7) addMonths(m, y, 2);
  return Value::character(monthText(m, y));
}

int32_t addmontodat(const Value& cdatum, double nmes, const OptArg& noplusjeden) {
  int32_t d = 0;
  if (cdatum.kind() == xb::Kind::Date) {
    d = cdatum.julian();
  } else if (cdatum.kind() == xb::Kind::DateTime) {
    d = xb::ttod(cdatum.dtMs());
  } else if (cdatum.isText()) {
    const std::string& s = cdatum.str();
    d = xb::makeDate(toInt(xb::val(xb::substr(s, 1, 4))), toInt(xb::val(xb::substr(s, 5, 2))),
                     toInt(xb::val(xb::substr(s, 7, 2))));
  }
  if (d == 0) return 0;
  double months = noplusjeden ? nmes : nmes + 1;
  Value target = plusmy(Value::date(d), Value::number(months));
  int m = 0, y = 0;
  monthOf(target, m, y);
  int32_t same = xb::makeDate(y, m, xb::day(d));
  return same == 0 ? 0 : xb::addDays(same, -1);
}

int32_t dmyctod(std::string_view cdat) {
  if (xb::alltrim(cdat).empty()) return 0;
  int dd = toInt(xb::val(xb::substr(cdat, 1, 2)));
  int mm = toInt(xb::val(xb::substr(cdat, 3, 2)));
  int yy;
  if (xb::len(cdat) == 6) {
    int two = toInt(xb::val(xb::substr(cdat, 5, 2)));
    yy = two > 80 ? 1900 + two : 2000 + two;
  } else {
    yy = toInt(xb::val(xb::substr(cdat, 5)));
  }
  return xb::makeDate(yy, mm, dd);
}

int32_t ymdctod(std::string_view cdat) {
  std::string t = xb::alltrim(cdat);
  if (t.size() != 8 && t.size() != 6) return 0;
  for (char c : t)
    if (c < '0' || c > '9') return 0;
  if (t.size() == 6) {
    int yy = std::stoi(t.substr(0, 2));
    return xb::makeDate(yy < 50 ? 2000 + yy : 1900 + yy, std::stoi(t.substr(2, 2)), std::stoi(t.substr(4, 2)));
  }
  return xb::makeDate(std::stoi(t.substr(0, 4)), std::stoi(t.substr(4, 2)), std::stoi(t.substr(6, 2)));
}

std::string cdowsk(int32_t ddatum) {
  static const char* const names[7] = {"Nedeľa", "Pondelok", "Utorok", "Streda", "Štvrtok", "Piatok", "Sobota"};
  if (ddatum == 0) return {};
  return names[xb::dayOfWeek(ddatum) - 1];
}

void registerRateImportStandIn() {
  if (xb::routineRegistered(kRateImportRoutine)) return;
  xb::registerRoutine(kRateImportRoutine, [](std::vector<Value>&) {
    ++xb::rt().ext<RateImportLog>().calls;
    return Value::logical(true);
  });
}

int rateImportCalls() { return xb::rt().ext<RateImportLog>().calls; }

namespace {

// The table opened through the firm's table opener and selected; nullptr
// when it cannot be opened.
xb::Cursor* openSelected(const std::string& name) {
  try {
    if (!opendbf(name)) return nullptr;
    xb::DataSession& s = xb::session();
    s.select(name);
    return s.current();
  } catch (const std::exception&) {
    return nullptr;
  }
}

double rateFor(std::string_view lcmena, const OptArg& lddatum) {
  xb::Cursor* kurzy = openSelected("kurzy");
  if (!kurzy || !kurzy->hasField("mena")) return 1;
  bool found = false;
  for (kurzy->goTop(); !kurzy->eof(); kurzy->skip()) {
    Value mena = kurzy->get("mena");
    if (mena.isText() && xb::compareText(mena.str(), lcmena, true, false) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return 1;

  int32_t d = lddatum && lddatum->kind() == xb::Kind::Date && lddatum->julian() != 0 ? lddatum->julian()
                                                                                      : xb::today();
  if (xb::year(d) >= 2009) {
    d = xb::addDays(d, -1);
    int w = xb::dayOfWeek(d);
    if (w == 1) d = xb::addDays(d, -2);  // Sunday
    if (w == 7) d = xb::addDays(d, -1);  // Saturday
  }

  xb::Cursor* list = openSelected("kurzlist");
  std::string column = xb::alltrim(lcmena);
  if (list && list->hasField("datum")) {
    for (list->goTop(); !list->eof(); list->skip()) {
      Value v = list->get("datum");
      int32_t rowDay = v.kind() == xb::Kind::Date ? v.julian() : v.kind() == xb::Kind::DateTime ? xb::ttod(v.dtMs()) : 0;
      if (rowDay != d) continue;
      if (!list->hasField(column)) return 0;
      Value rate = list->get(column);
      return rate.isNumeric() ? rate.toDouble() : 0;
    }
  }
  registerRateImportStandIn();
  try {
    xb::callRoutine(kRateImportRoutine, {Value::logical(true)});
  } catch (const std::exception&) {
    // The import failing leaves the rate unknown, as a missing row does.
  }
  return 0;
}

}  // namespace

double e_kurzzisti(std::string_view lcmena, const OptArg& lddatum) {
  xb::SelectGuard keep;
  try {
    return rateFor(lcmena, lddatum);
  } catch (const std::exception&) {
    return 0;
  }
}

bool e_download(const std::string& lczdroj, const std::string& lcciel) {
  try {
    std::string scheme = xb::lower(xb::left(lczdroj, 8));
    if (scheme.rfind("http://", 0) != 0 && scheme.rfind("https://", 0) != 0) return false;
    std::string target = xb::os::resolve(lcciel);
    showWait("Download " + lczdroj);
    struct ClearAtEnd {
      ~ClearAtEnd() { clearWait(); }
    } clearAtEnd;
    xb::net::HttpClient client;
    xb::net::HttpRequest req;
    req.url = lczdroj;
    req.outputFile = target;
    req.verifyPeer = true;
    xb::net::HttpResponse resp;
    return client.send(req, resp).ok();
  } catch (const std::exception&) {
    return false;
  }
}

std::string e_strconvutf8(std::string_view lcvyraz, const OptArg& lutf8) {
  if (lutf8 && lutf8->kind() == xb::Kind::Logical && lutf8->asBool()) {
    std::string t = xb::toUtf8(xb::fromUtf8(xb::trim(lcvyraz), 1250), 1250);
    return xb::strtran(t, "&", "&amp;");
  }
  return xb::trim(xb::fromUtf8(lcvyraz, 437));
}

std::string u_convinttostr(double ncislo) {
  if (ncislo == 0) return {};
  std::string digits = xb::fixed(std::trunc(std::fabs(ncislo)), 0);
  return ncislo < 0 ? "-" + digits : digits;
}

std::string u_convdestostr(double ncislo, const OptArg& beznul) {
  if (ncislo == 0) return beznul ? std::string() : std::string("00");
  // Rounded to cents first, so a fraction finer than 0.01 never gives "100".
  double a = xb::roundHalfAway(std::fabs(ncislo), 2);
  int cents = int(xb::roundHalfAway((a - std::floor(a)) * 100, 0));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", cents);
  return buf;
}

std::vector<std::string> aretaz(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : text) {
    if (ch == separator) {
      out.push_back(xb::alltrim(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!xb::alltrim(cur).empty() || !out.empty()) out.push_back(xb::alltrim(cur));
  return out;
}

}  // namespace trav
