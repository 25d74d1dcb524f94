/*
 * Cuts values out of XML text and converts them, and formats values for writing, by scanning
 * characters instead of building a tree. Reading typically takes an element's raw text first, then
 * decodes it or reads it as an amount or date. Unreadable input gives an empty text or 0 rather
 * than an error, so callers cannot tell a missing amount from a real zero.
 */
#include "exports/xml_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "xbase/text/numbers.h"
#include "xbase/value/date.h"

namespace trav::exports {

std::string prvok(std::string_view text, std::string_view start, std::string_view end, int n) {
  if (n < 1 || start.empty() || end.empty()) return {};
  size_t pos = 0;
  // Each search resumes behind the previous match. For the second "<a>" in "<a>1</a><a>2</a>",
  // `pos` goes to 3 and then 11, the end is found at 12, and the result is "2".
  for (int k = 0; k < n; ++k) {
    size_t at = text.find(start, pos);
    if (at == std::string_view::npos) return {};
    pos = at + start.size();
  }
  size_t stop = text.find(end, pos);
  if (stop == std::string_view::npos) return {};
  return std::string(text.substr(pos, stop - pos));
}

std::string element(std::string_view text, std::string_view tag) {
  std::string t(tag);
  return prvok(text, "<" + t + ">", "</" + t + ">");
}

std::string e_zruszn(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  return out;
}

std::string xmlDecode(std::string_view text) {
  static const struct {
    std::string_view entity;
    char ch;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  // A single pass that never rereads its own output: "&amp;amp;" becomes "&amp;", not "&".
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      bool done = false;
      for (const auto& e : kEntities)
        if (text.substr(i, e.entity.size()) == e.entity) {
          out.push_back(e.ch);
          i += e.entity.size();
          done = true;
          break;
        }
      if (done) continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string xmlEscape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&quot;";
        else out.push_back(ch);
        break;
      default: out.push_back(ch);
    }
  }
  return out;
}

std::string amount2(double v) {
  double r = xb::roundHalfAway(v, 2);
  // Negative zero compares equal to 0, so the assignment replaces it with plain zero.
  if (r == 0) r = 0;  // no "-0.00"
  return xb::fixed(r, 2);
}

double readAmount(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  size_t b = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') digits = true;
    else if (c == '.' && !point) point = true;
    else break;
  }
  // A lone sign or point is not a number.
  if (!digits) return 0;
  // The copy supplies the terminating null that `strtod` needs and holds only the scanned
  // characters, so "1e5" reads as 1.
  return std::strtod(std::string(text.substr(b, i - b)).c_str(), nullptr);
}

int32_t readDate(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text = text.substr(i);
  // The length test comes first, as the indexes after it need ten characters.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return 0;
  auto num = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t k = from; k < from + n; ++k) {
      // -1 falls below each lower limit tested later, so a non-digit rejects the date.
      if (text[k] < '0' || text[k] > '9') return -1;
      v = v * 10 + (text[k] - '0');
    }
    return v;
  };
  int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
  // The range test lets 30 February through; converting to a Julian day and back yields a
  // different date, which exposes it.
  int32_t jd = xb::julianFromYmd(y, m, d);
  xb::Ymd back = xb::ymdFromJulian(jd);
  if (back.year != y || back.month != m || back.day != d) return 0;
  return jd;
}

std::string writeDate(int32_t jd) {
  if (jd == 0) return {};
  xb::Ymd d = xb::ymdFromJulian(jd);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string noBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace trav::exports
