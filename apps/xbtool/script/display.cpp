#include "apps/xbtool/script/display.h"

#include <cmath>
#include <cstdio>

#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"

namespace xb::script {

std::string base64(std::string_view in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
    out += tbl[n >> 18], out += tbl[(n >> 12) & 63], out += tbl[(n >> 6) & 63], out += tbl[n & 63];
  }
  if (i < in.size()) {
    uint32_t n = uint32_t(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) n |= uint32_t(uint8_t(in[i + 1])) << 8;
    out += tbl[n >> 18], out += tbl[(n >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string isoDate(int32_t jd) {
  if (jd == 0) return {};
  Ymd d = ymdFromJulian(jd);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string isoDatetime(int64_t ms) {
  if (ms == 0) return {};
  int64_t rest = datetimeMs(ms) / 1000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
  return isoDate(datetimeDay(ms)) + buf;
}

std::string display(const Value& v) {
  if (v.isNull()) return ".NULL.";
  switch (v.kind()) {
    case Kind::Character:
    case Kind::Memo:
      return v.str();
    case Kind::Binary:
      return v.str();
    case Kind::Numeric:
    case Kind::Integer:
    case Kind::Currency:
      return numberDisplay(v);
    case Kind::Date:
      return v.julian() == 0 ? dtoc(0) : dtoc(v.julian());
    case Kind::DateTime:
      return ttoc(v.dtMs());
    case Kind::Logical:
      return v.asBool() ? ".T." : ".F.";
    default:
      return "(Object)";
  }
}


static std::string numberText(const Value& v, char fieldType) {
  if (v.kind() == Kind::Integer) return std::to_string(v.asInt());
  if (v.kind() == Kind::Currency) return currencyText(v.asInt());
  double d = v.toDouble();
  if (!std::isfinite(d)) return {};
  if (fieldType == 'N' || fieldType == 'F') return fixed(d, v.decimals() < 0 ? 0 : v.decimals());
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos && fieldType == 'B') s += ".0";
  return s;
}

std::string jsonValue(const Value& v, char fieldType) {
  if (v.isNull()) return "null";
  switch (v.kind()) {
    case Kind::Character:
    case Kind::Memo:
      return jsonString(v.str());
    case Kind::Binary:
      return jsonString(base64(v.str()));
    case Kind::Numeric:
    case Kind::Integer:
    case Kind::Currency: {
      std::string s = numberText(v, fieldType);
      return s.empty() ? "null" : s;
    }
    case Kind::Date:
      return jsonString(isoDate(v.julian()));
    case Kind::DateTime:
      return jsonString(isoDatetime(v.dtMs()));
    case Kind::Logical:
      return v.asBool() ? "true" : "false";
    default:
      return "null";
  }
}

static std::string csvCell(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string csvValue(const Value& v, char fieldType) {
  if (v.isNull()) return {};
  switch (v.kind()) {
    case Kind::Character:
    case Kind::Memo:
      return csvCell(v.str());
    case Kind::Binary:
      return base64(v.str());
    case Kind::Numeric:
    case Kind::Integer:
    case Kind::Currency:
      return numberText(v, fieldType);
    case Kind::Date:
      return isoDate(v.julian());
    case Kind::DateTime:
      return isoDatetime(v.dtMs());
    case Kind::Logical:
      return v.asBool() ? "true" : "false";
    default:
      return {};
  }
}

}  // namespace xb::script
