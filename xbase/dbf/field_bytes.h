// What a read of a field gives from its stored bytes, for readers that
// decide on the bytes of many records (scans) as Record::field does.
#pragma once

#include <cstdint>
#include <string_view>

namespace xb::dbf {

// The text of a number from its sign on, read by strtod (the rare form).
double numericFieldText(std::string_view raw);

// An N or F field's number: blanks alone are 0. Plain decimals of up to 15
// digits are exact as integer / power of ten (one correctly rounded
// division, as strtod gives); anything else goes to numericFieldText.
inline double numericFieldValue(std::string_view raw) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0, n = raw.size();
  while (i < n && raw[i] == ' ') ++i;
  if (i == n) return 0.0;
  bool neg = false;
  size_t start = i;
  if (raw[i] == '-' || raw[i] == '+') neg = raw[i++] == '-';
  uint64_t m = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < n; ++i) {
    char c = raw[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + uint64_t(c - '0');
      ++digits;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  while (i < n && raw[i] == ' ') ++i;
  if (i == n && digits <= 15) {
    double d = decimals ? double(m) / kPow10[decimals] : double(m);  // x / 1 is x: no division
    return neg ? -d : d;
  }
  return numericFieldText(raw.substr(start));
}

// A D field's Julian day: 0 for a blank or unreadable date.
int32_t dateFieldJulian(std::string_view raw);

}  // namespace xb::dbf
