// The xBase number functions: VAL, STR, TRANSFORM, ROUND and the arithmetic
// helpers with the engine's rules. Rounding is half away from zero on the
// number's decimal form (the 15 significant digits a double holds), so 2.675
// rounds to 2.68 although its binary value lies just below. Formatting reads
// SET POINT, SET SEPARATOR and SET DECIMALS from the current runtime. Only
// MOD by zero and MAX/MIN of different kinds throw (xb::Error).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"

namespace xb {

// VAL(): the number at the start of `s` after leading blanks: sign, digits,
// decimal point (SET POINT or '.'), exponent ("1E3"). No number gives 0:
// val("12A") = 12, val("A12") = 0.
double val(std::string_view s);
// VAL() as a value: numeric, displayed with SET DECIMALS.
Value valValue(std::string_view s);

// ROUND(): half away from zero at `places` decimals (negative: tens, hundreds).
double roundHalfAway(double x, int places);

// STR(n, width, decimals): right-aligned in `width` characters. When the number
// does not fit, fewer decimals are shown, then none, and when even the whole
// part does not fit the result is `width` asterisks. A width below 1 gives "",
// a width above 255 counts as 255; decimals above 18 count as 18.
// str(12345.678, 7, 2) = "12345.7", str(12345678, 7, 2) = "*******".
std::string str(double n, int width = 10, int decimals = 0);

// STR() of a currency amount given in 1/10000 units, computed from the
// integer: strCurrency(1234567890123456, 20, 4) = "   123456789012.3456".
std::string strCurrency(int64_t units, int width = 10, int decimals = 0);
// The amount with its four decimals, no padding: "-0.0150".
std::string currencyText(int64_t units);

// The fixed-point text of `x` rounded half away from zero to `decimals`
// (0-18), with '.' as the point and no padding: "-12.50".
std::string fixed(double x, int decimals);
// Appends the same text to `out` (no allocation when `out` has room).
void appendFixed(std::string& out, double x, int decimals);
// The same text right-aligned in the `width` bytes at `field`, blanks before
// it: false, writing nothing, when it is longer than `width` or `x` is not
// finite.
bool putFixed(char* field, int width, double x, int decimals);

// TRANSFORM(): a value formatted by a picture: "@" function codes (Z blank when
// zero, R picture literals inserted, ! upper case, J right-justify, B
// left-justify, L leading zeros, T trim, ^ scientific, $ currency symbol... as
// far as this system uses them) followed by an optional template of 9 # . , !
// X A N and literal characters. Without a picture: numbers as `?` shows them
// without padding, dates by SET DATE, logicals ".T."/".F.", text unchanged.
std::string transform(const Value& v, std::string_view picture = {});
std::string transform(double n, std::string_view picture);

// What `?` prints for a number: its own width and decimals when it came from a
// field or literal, else SET DECIMALS decimals in a width of at least 10
// before the point. Integer kinds show no decimals, currency four.
std::string numberDisplay(const Value& v);

// INT() towards zero, CEILING(), FLOOR(), ABS(), SIGN(). The x prefix keeps
// them apart from <cmath>.
double xint(double x);
double xceiling(double x);
double xfloor(double x);
double xabs(double x);
int xsign(double x);
// MOD() with the divisor's sign: xmod(-7, 3) = 2, xmod(7, -3) = -2. A zero
// divisor raises error 1307 ("Division by zero.").
double xmod(double a, double b);

// MAX(), MIN() of values of one kind (numbers of any numeric kind mix). A null
// argument gives null; values of different kinds raise error 107.
Value xmax(const std::vector<Value>& args);
Value xmin(const std::vector<Value>& args);

}  // namespace xb
