// The text, number and date functions of xbase/text, mapped from Values.
// Any null argument gives a null of the function's result type, as the engine
// does; an argument of the wrong type raises error 11.
#include <cmath>

#include "xbase/expr/functions.h"
#include "xbase/expr/operators.h"
#include "xbase/text/dates.h"
#include "xbase/text/encoding.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"

namespace xb::expr {

namespace {


// std::move hands the buffer of the finished string on, so a long result is not copied here.
Value text(std::string s) { return Value::character(std::move(s)); }
// The result carries a set number of decimals, 0 unless the caller names one, which suits counts
// and positions. numAuto names none and leaves the choice to Value::number.
Value num(double d, int decimals = 0) { return Value::number(d, -1, decimals); }
Value numAuto(double d) { return Value::number(d); }
// Clamps instead of casting, because a 64-bit count cut down to int could change sign: 5000000000
// becomes 1000000000. The bound also leaves headroom, since the sum of two clamped values still
// fits a 32-bit int.
int argI(Args a, size_t i) {
  int64_t v = argInt(a, i);
  if (v > 1000000000) return 1000000000;
  if (v < -1000000000) return -1000000000;
  return int(v);
}

// Registers a function whose null arguments give a null of `result`.
template <class F>
void addNullable(FunctionRegistry& r, const char* name, int minArgs, int maxArgs, Kind result, F f) {
  // f and result are captured by copy because the registry keeps this function after the
  // registering call has returned.
  r.add(name, minArgs, maxArgs, [f, result](Args a, CallContext&) -> Value {
    // Nulls are looked for before f sees anything, so a null wins over a wrong type or a wrong
    // count in the other arguments: DATE(.NULL.) gives a null date, although DATE with one
    // argument is otherwise an error. An empty argument list passes straight on to f.
    for (const Value& v : a)
      if (v.isNull()) return Value::null(result);
    return f(a);
  });
}

std::vector<Value> toVector(Args a) {
  std::vector<Value> v;
  v.reserve(a.size());
  for (const Value& x : a) v.push_back(x);
  return v;
}

// The text of any value, for PADL and the like.
std::string asText(const Value& v) { return v.isText() ? v.str() : transform(v); }

// Gives an empty vector when there are no arguments at or after `from`. Each one must be text, as
// argText checks it.
std::vector<std::string> textsFrom(Args a, size_t from) {
  std::vector<std::string> r;
  for (size_t i = from; i < a.size(); ++i) r.push_back(argText(a, i));
  return r;
}

// ALLTRIM(s [, flags, chars...]) and its kin.
template <class Plain, class Parsed>
void addTrim(FunctionRegistry& r, const char* name, Plain plain, Parsed parsed) {
  // A maximum of -1 leaves the list open, since any number of strings to trim may follow the
  // flags.
  addNullable(r, name, 1, -1, Kind::Character, [plain, parsed](Args a) {
    if (a.size() == 1) return text(plain(argText(a, 0)));
    // Read before the count is looked at, so the flags must be a number even where they have no
    // effect. They matter only once strings to trim are given: bit 0 then asks for a match without
    // regard to case, so flags 1 and 3 do the same.
    int flags = int(argInt(a, 1));
    if (a.size() == 2) return text(plain(argText(a, 0)));
    return text(parsed(argText(a, 0), textsFrom(a, 2), (flags & 1) != 0));
  });
}

// Turns d back into the kind of `like`, so a function can compute in double and still answer in
// the kind it was given. Currency is an integer of ten-thousandths: 12.5 becomes 125000, and
// llround keeps a product just below a whole number from losing a unit. Other numbers take over
// the width and decimals of `like`.
Value sameKindNumber(const Value& like, double d) {
  switch (like.kind()) {
    case Kind::Integer: return Value::integer(int64_t(d));
    case Kind::Currency: return Value::currency(int64_t(std::llround(d * 10000.0)));
    default: return Value::number(d, like.width(), like.decimals());
  }
}

// The optional second argument of DTOC, 0 when it is left out.
int dateDecimalsOf(Args a, size_t i) { return hasArg(a, i) ? argI(a, i) : 0; }

}  // namespace

// Functions added through addNullable never see a null. Those added with r.add directly do, and
// must deal with it themselves or pass it to an operator that does, so moving a function from one
// to the other changes what it gives for null.
void registerTextFunctions(FunctionRegistry& r) {
  // ---- strings ----
  addNullable(r, "LEN", 1, 1, Kind::Numeric, [](Args a) {
    // Binary values are measured in bytes and do not go through argText or len().
    if (a[0].kind() == Kind::Binary) return num(double(a[0].str().size()));
    return num(len(argText(a, 0)));
  });
  addTrim(r, "ALLTRIM", [](std::string_view s) { return alltrim(s); },
          [](std::string_view s, const std::vector<std::string>& p, bool ci) { return alltrim(s, p, ci); });
  addTrim(r, "LTRIM", [](std::string_view s) { return ltrim(s); },
          [](std::string_view s, const std::vector<std::string>& p, bool ci) { return ltrim(s, p, ci); });
  addTrim(r, "RTRIM", [](std::string_view s) { return rtrim(s); },
          [](std::string_view s, const std::vector<std::string>& p, bool ci) { return rtrim(s, p, ci); });
  // TRIM is a second name for RTRIM: only trailing characters go.
  addTrim(r, "TRIM", [](std::string_view s) { return rtrim(s); },
          [](std::string_view s, const std::vector<std::string>& p, bool ci) { return rtrim(s, p, ci); });
  addNullable(r, "UPPER", 1, 1, Kind::Character, [](Args a) { return text(upper(argText(a, 0))); });
  addNullable(r, "LOWER", 1, 1, Kind::Character, [](Args a) { return text(lower(argText(a, 0))); });
  addNullable(r, "PROPER", 1, 1, Kind::Character, [](Args a) { return text(proper(argText(a, 0))); });
  addNullable(r, "LEFT", 2, 2, Kind::Character, [](Args a) { return text(left(argText(a, 0), argI(a, 1))); });
  addNullable(r, "RIGHT", 2, 2, Kind::Character, [](Args a) { return text(right(argText(a, 0), argI(a, 1))); });
  addNullable(r, "SUBSTR", 2, 3, Kind::Character, [](Args a) {
    // A missing count is passed to substr as -1. A negative count written by the caller must
    // therefore be caught first, or SUBSTR(s, 2, -1) would be taken for SUBSTR(s, 2); it gives an
    // empty string instead.
    int count = hasArg(a, 2) ? argI(a, 2) : -1;
    if (hasArg(a, 2) && count < 0) return text("");
    return text(substr(argText(a, 0), argI(a, 1), count));
  });
  addNullable(r, "STUFF", 4, 4, Kind::Character,
              [](Args a) { return text(stuff(argText(a, 0), argI(a, 1), argI(a, 2), argText(a, 3))); });
  // AT, ATC and RAT look for the first occurrence unless a third argument names another.
  addNullable(r, "AT", 2, 3, Kind::Numeric,
              [](Args a) { return num(at(argText(a, 0), argText(a, 1), hasArg(a, 2) ? argI(a, 2) : 1)); });
  addNullable(r, "ATC", 2, 3, Kind::Numeric,
              [](Args a) { return num(atc(argText(a, 0), argText(a, 1), hasArg(a, 2) ? argI(a, 2) : 1)); });
  addNullable(r, "RAT", 2, 3, Kind::Numeric,
              [](Args a) { return num(rat(argText(a, 0), argText(a, 1), hasArg(a, 2) ? argI(a, 2) : 1)); });
  addNullable(r, "OCCURS", 2, 2, Kind::Numeric, [](Args a) { return num(occurs(argText(a, 0), argText(a, 1))); });
  addNullable(r, "STRTRAN", 2, 6, Kind::Character, [](Args a) {
    // Without a replacement the matches are removed: STRTRAN("a-b", "-") gives "ab". The other
    // defaults start at the first occurrence, set no count (-1) and pass no flags.
    return text(strtran(argText(a, 0), argText(a, 1), hasArg(a, 2) ? std::string_view(argText(a, 2)) : std::string_view(),
                        hasArg(a, 3) ? argI(a, 3) : 1, hasArg(a, 4) ? argI(a, 4) : -1, hasArg(a, 5) ? argI(a, 5) : 0));
  });
  addNullable(r, "CHRTRAN", 3, 3, Kind::Character,
              [](Args a) { return text(chrtran(argText(a, 0), argText(a, 1), argText(a, 2))); });
  // Captures r by reference, which holds only because pad is called within this function. The
  // inner lambda outlives it and so copies f, a plain function pointer.
  auto pad = [&](const char* name, std::string (*f)(std::string_view, int, std::string_view)) {
    addNullable(r, name, 2, 3, Kind::Character, [f](Args a) {
      // The value to pad may be of any kind: PADL(7, 3, "0") pads the text that transform gives
      // for 7. The width and the fill character are still checked.
      return text(f(asText(a[0]), argI(a, 1), hasArg(a, 2) ? std::string_view(argText(a, 2)) : std::string_view(" ")));
    });
  };
  pad("PADL", padl);
  pad("PADR", padr);
  pad("PADC", padc);
  addNullable(r, "SPACE", 1, 1, Kind::Character, [](Args a) { return text(space(argI(a, 0))); });
  addNullable(r, "REPLICATE", 2, 2, Kind::Character, [](Args a) { return text(replicate(argText(a, 0), argI(a, 1))); });
  addNullable(r, "CHR", 1, 1, Kind::Character, [](Args a) { return text(chr(argI(a, 0))); });
  addNullable(r, "ASC", 1, 1, Kind::Numeric, [](Args a) { return num(asc(argText(a, 0))); });
  // Added without the null rule, so that a null in the value or the list reaches inlist, which
  // decides what it means. The minimum of two arguments keeps a.size() - 1 from wrapping below
  // zero.
  r.add("INLIST", 2, -1, [](Args a, CallContext&) {
    std::vector<Value> list;
    list.reserve(a.size() - 1);
    for (size_t i = 1; i < a.size(); ++i) list.push_back(a[i]);
    return inlist(a[0], list);
  });
  // Nulls go through to between() here as well, since a null bound need not settle the answer.
  r.add("BETWEEN", 3, 3, [](Args a, CallContext&) { return between(a[0], a[1], a[2]); });
  addNullable(r, "GETWORDCOUNT", 1, 2, Kind::Numeric, [](Args a) {
    // The delimiters are left out of the call when not given, so their default stays in
    // getwordcount. GETWORDNUM does the same, which keeps the two in step.
    return num(hasArg(a, 1) ? getwordcount(argText(a, 0), argText(a, 1)) : getwordcount(argText(a, 0)));
  });
  addNullable(r, "GETWORDNUM", 2, 3, Kind::Character, [](Args a) {
    return text(hasArg(a, 2) ? getwordnum(argText(a, 0), argI(a, 1), argText(a, 2)) : getwordnum(argText(a, 0), argI(a, 1)));
  });
  // The default width of 50 must stay the same as in MLINE, or a loop from 1 to MEMLINES(s) would
  // number lines wrapped differently.
  addNullable(r, "MEMLINES", 1, 2, Kind::Numeric,
              [](Args a) { return num(memlines(argText(a, 0), hasArg(a, 1) ? argI(a, 1) : 50)); });
  addNullable(r, "MLINE", 2, 3, Kind::Character,
              [](Args a) { return text(mline(argText(a, 0), argI(a, 1), hasArg(a, 2) ? argI(a, 2) : 50)); });
  addNullable(r, "STREXTRACT", 2, 5, Kind::Character, [](Args a) {
    return text(strextract(argText(a, 0), argText(a, 1), hasArg(a, 2) ? std::string_view(argText(a, 2)) : std::string_view(),
                           hasArg(a, 3) ? argI(a, 3) : 1, hasArg(a, 4) ? argI(a, 4) : 0));
  });
  // STRCONV(s, 13) encodes Base64, (s, 14) decodes it.
  addNullable(r, "STRCONV", 2, 4, Kind::Character, [](Args a) {
    const std::string& s = argText(a, 0);
    switch (argInt(a, 1)) {
      case 13: return text(base64Encode(s));
      case 14: {
        auto d = base64Decode(s);
        // Text that does not decode gives an empty string, not an error, so the caller cannot tell
        // it from the encoding of an empty string.
        return text(d ? *d : std::string());
      }
      default: badArgument();
    }
  });

  // ---- numbers ----
  addNullable(r, "VAL", 1, 1, Kind::Numeric, [](Args a) { return valValue(argText(a, 0)); });
  addNullable(r, "STR", 1, 3, Kind::Character, [](Args a) {
    // Currency is formatted from its integer form, so large amounts are not rounded by a trip
    // through double. Both branches default to a width of 10 and no decimals.
    if (a[0].kind() == Kind::Currency)
      return text(strCurrency(a[0].asInt(), hasArg(a, 1) ? argI(a, 1) : 10, hasArg(a, 2) ? argI(a, 2) : 0));
    return text(str(argNumber(a, 0), hasArg(a, 1) ? argI(a, 1) : 10, hasArg(a, 2) ? argI(a, 2) : 0));
  });
  r.add("TRANSFORM", 1, 2, [](Args a, CallContext&) {
    // The one function here that turns a null into visible text, which is why it is added without
    // the null rule.
    if (a[0].isNull()) return text(".NULL.");
    return text(hasArg(a, 1) ? transform(a[0], argText(a, 1)) : transform(a[0]));
  });
  addNullable(r, "ROUND", 2, 2, Kind::Numeric, [](Args a) {
    int places = argI(a, 1);
    double v = roundHalfAway(argNumber(a, 0), places);
    if (a[0].kind() == Kind::Currency) return Value::currency(int64_t(std::llround(v * 10000.0)));
    // An integer has no decimals to round, so it is returned as it is. With negative places it
    // goes on: ROUND(1234, -2) gives 1200 as a plain number with 0 decimals, while ROUND(2.345, 1)
    // gives 2.3 with 1 decimal.
    if (a[0].kind() == Kind::Integer && places >= 0) return a[0];
    return num(v, places > 0 ? places : 0);
  });
  addNullable(r, "INT", 1, 1, Kind::Numeric, [](Args a) {
    // Handing the integer back keeps its kind; the other path answers with a plain number of 0
    // decimals.
    if (a[0].kind() == Kind::Integer) return a[0];
    return num(xint(argNumber(a, 0)));
  });
  addNullable(r, "CEILING", 1, 1, Kind::Numeric, [](Args a) { return num(xceiling(argNumber(a, 0))); });
  addNullable(r, "FLOOR", 1, 1, Kind::Numeric, [](Args a) { return num(xfloor(argNumber(a, 0))); });
  addNullable(r, "ABS", 1, 1, Kind::Numeric, [](Args a) {
    // These two kinds are negated as values, which keeps the kind and avoids double, where
    // integers above 2^53 lose digits.
    if (a[0].kind() == Kind::Integer || a[0].kind() == Kind::Currency) return a[0].asInt() < 0 ? negate(a[0]) : a[0];
    argNumber(a, 0);
    return sameKindNumber(a[0], xabs(a[0].toDouble()));
  });
  addNullable(r, "SIGN", 1, 1, Kind::Numeric, [](Args a) { return num(xsign(argNumber(a, 0))); });
  addNullable(r, "SQRT", 1, 1, Kind::Numeric, [](Args a) {
    double x = argNumber(a, 0);
    // Stops a negative number before std::sqrt would turn it into a NaN. Zero passes.
    if (x < 0) badArgument();
    return numAuto(std::sqrt(x));
  });
  addNullable(r, "MOD", 2, 2, Kind::Numeric, [](Args a) {
    // Both calls only check the types. modulo gets the Values themselves, so it can still see
    // their kinds.
    argNumber(a, 0);
    argNumber(a, 1);
    return modulo(a[0], a[1]);
  });
  // The arguments are copied because xmax and xmin take a vector. Nulls are included and left to
  // them.
  r.add("MAX", 2, -1, [](Args a, CallContext&) { return xmax(toVector(a)); });
  r.add("MIN", 2, -1, [](Args a, CallContext&) { return xmin(toVector(a)); });

  // ---- dates ----
  addNullable(r, "DATE", 0, 3, Kind::Date, [](Args a) {
    if (a.empty()) return Value::date(today());
    // DATE takes no arguments or three; the registry's range of 0 to 3 lets one and two through,
    // so they are refused here.
    if (a.size() != 3) badArgument();
    return Value::date(makeDate(argI(a, 0), argI(a, 1), argI(a, 2)));
  });
  addNullable(r, "DATETIME", 0, 6, Kind::DateTime, [](Args a) {
    if (a.empty()) return Value::datetime(now());
    // One or two arguments cannot name a day. From three on, missing time parts count as 0, so
    // DATETIME(2024, 5, 1) is midnight.
    if (a.size() < 3) badArgument();
    return Value::datetime(makeDatetime(argI(a, 0), argI(a, 1), argI(a, 2), hasArg(a, 3) ? argI(a, 3) : 0,
                                        hasArg(a, 4) ? argI(a, 4) : 0, hasArg(a, 5) ? argI(a, 5) : 0));
  });
  r.add("TIME", 0, 1, [](Args, CallContext&) { return text(timeText()); });
  r.add("SECONDS", 0, 0, [](Args, CallContext&) { return num(secondsNow(), 3); });
  addNullable(r, "YEAR", 1, 1, Kind::Numeric, [](Args a) { return num(year(argDate(a, 0))); });
  addNullable(r, "MONTH", 1, 1, Kind::Numeric, [](Args a) { return num(month(argDate(a, 0))); });
  addNullable(r, "DAY", 1, 1, Kind::Numeric, [](Args a) { return num(day(argDate(a, 0))); });
  addNullable(r, "DOW", 1, 2, Kind::Numeric, [](Args a) { return num(dow(argDate(a, 0), hasArg(a, 1) ? argI(a, 1) : 1)); });
  addNullable(r, "CDOW", 1, 1, Kind::Character, [](Args a) { return text(cdow(argDate(a, 0))); });
  addNullable(r, "CMONTH", 1, 1, Kind::Character, [](Args a) { return text(cmonth(argDate(a, 0))); });
  auto timePart = [&](const char* name, int (*f)(int64_t)) {
    addNullable(r, name, 1, 1, Kind::Numeric, [f](Args a) {
      // A plain date is refused here, as it carries no milliseconds to take a part from.
      if (a[0].kind() != Kind::DateTime) badArgument();
      return num(f(a[0].dtMs()));
    });
  };
  timePart("HOUR", hour);
  timePart("MINUTE", minute);
  timePart("SEC", sec);
  addNullable(r, "GOMONTH", 2, 2, Kind::Date, [](Args a) {
    // Only a plain date is taken, since the result is built from a julian day and would drop a
    // time of day.
    if (a[0].kind() != Kind::Date) badArgument();
    return Value::date(gomonth(a[0].julian(), argI(a, 1)));
  });
  addNullable(r, "WEEK", 1, 3, Kind::Numeric, [](Args a) {
    return num(week(argDate(a, 0), hasArg(a, 1) ? argI(a, 1) : 1, hasArg(a, 2) ? argI(a, 2) : 1));
  });
  addNullable(r, "DTOT", 1, 1, Kind::DateTime, [](Args a) {
    if (a[0].kind() != Kind::Date) badArgument();
    return Value::datetime(dtot(a[0].julian()));
  });
  addNullable(r, "TTOD", 1, 1, Kind::Date, [](Args a) {
    // A date is already the answer and is returned unchanged, so callers need not test the kind
    // first.
    if (a[0].kind() == Kind::Date) return a[0];
    if (a[0].kind() != Kind::DateTime) badArgument();
    return Value::date(ttod(a[0].dtMs()));
  });
  addNullable(r, "DTOS", 1, 1, Kind::Character, [](Args a) { return text(dtos(argDate(a, 0))); });
  addNullable(r, "DTOC", 1, 2, Kind::Character, [](Args a) { return text(dtoc(argDate(a, 0), dateDecimalsOf(a, 1))); });
  addNullable(r, "TTOC", 1, 2, Kind::Character, [](Args a) {
    // A date is first raised to a datetime by dtot. The 0 after badArgument() is never used; it
    // gives that branch a type to match the others.
    int64_t t = a[0].kind() == Kind::Date ? dtot(a[0].julian()) : a[0].kind() == Kind::DateTime ? a[0].dtMs() : (badArgument(), 0);
    return text(ttoc(t, hasArg(a, 1) ? argI(a, 1) : 0));
  });
  addNullable(r, "CTOD", 1, 1, Kind::Date, [](Args a) { return Value::date(ctod(argText(a, 0))); });
  addNullable(r, "CTOT", 1, 1, Kind::DateTime, [](Args a) { return Value::datetime(ctot(argText(a, 0))); });

  // ---- SYS() ----
  r.add("SYS", 1, 3, [](Args a, CallContext&) {
    switch (argInt(a, 0)) {
      case 11:
        // SYS is added without the null rule because its result depends on the first argument, so
        // a null date is turned into a null character here. Without a second argument the day is
        // today.
        if (hasArg(a, 1) && a[1].isNull()) return Value::null(Kind::Character);
        return text(sys11(hasArg(a, 1) ? argDate(a, 1) : today()));
      case 2015: return text(uniqueName());
      default: badArgument();
    }
  });
}

}  // namespace xb::expr
