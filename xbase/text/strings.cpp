#include "xbase/text/strings.h"

#include <algorithm>

#include "xbase/text/codepage.h"

namespace xb {

namespace {

inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Characters of `s` as code points.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t p = 0;
  while (p < s.size()) out.push_back(utf8Next(s, p));
  return out;
}

// Byte length of the first `n` characters starting at byte `from`.
size_t advance(std::string_view s, size_t from, int n) {
  size_t p = from;
  while (n > 0 && p < s.size()) {
    ++p;
    while (p < s.size() && isCont(static_cast<unsigned char>(s[p]))) ++p;
    --n;
  }
  return p;
}

// Character index of byte offset `b` (b at a character start).
int charIndex(std::string_view s, size_t b) {
  int n = 0;
  for (size_t i = 0; i < b && i < s.size(); ++i)
    if (!isCont(static_cast<unsigned char>(s[i])) || i == 0) ++n;
  return n;
}

// First character of `fill` as UTF-8, a blank when `fill` is empty.
std::string_view firstChar(std::string_view fill) {
  if (fill.empty()) return " ";
  return fill.substr(0, advance(fill, 0, 1));
}

void appendRepeated(std::string& out, std::string_view unit, int n) {
  if (unit.size() == 1) {
    out.append(size_t(n), unit[0]);
    return;
  }
  for (int i = 0; i < n; ++i) out.append(unit);
}

bool startsWith(std::string_view s, size_t at, std::string_view p) { return s.substr(at, p.size()) == p; }

}  // namespace

size_t byteOffset(std::string_view s, int index) { return index <= 0 ? 0 : advance(s, 0, index); }

int len(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (!isCont(static_cast<unsigned char>(s[i])) || i == 0) ++n;
  return n;
}

// ---- trimming ----

std::string ltrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string rtrim(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string alltrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

namespace {
size_t trimFront(std::string_view s, const std::vector<std::string>& parse, bool ignoreCase) {
  std::string low = ignoreCase ? lower(s) : std::string();
  std::string_view hay = ignoreCase ? std::string_view(low) : s;
  std::vector<std::string> ps;
  for (auto& p : parse) ps.push_back(ignoreCase ? lower(p) : p);
  size_t b = 0;
  for (bool again = true; again;) {
    again = false;
    for (auto& p : ps)
      if (!p.empty() && startsWith(hay, b, p)) {
        b += p.size();
        again = true;
      }
  }
  return b;
}
size_t trimBack(std::string_view s, size_t from, const std::vector<std::string>& parse, bool ignoreCase) {
  std::string low = ignoreCase ? lower(s) : std::string();
  std::string_view hay = ignoreCase ? std::string_view(low) : s;
  std::vector<std::string> ps;
  for (auto& p : parse) ps.push_back(ignoreCase ? lower(p) : p);
  size_t e = s.size();
  for (bool again = true; again;) {
    again = false;
    for (auto& p : ps)
      if (!p.empty() && e >= from + p.size() && hay.substr(e - p.size(), p.size()) == p) {
        e -= p.size();
        again = true;
      }
  }
  return e;
}
}  // namespace

std::string ltrim(std::string_view s, const std::vector<std::string>& parse, bool ignoreCase) {
  return std::string(s.substr(trimFront(s, parse, ignoreCase)));
}
std::string rtrim(std::string_view s, const std::vector<std::string>& parse, bool ignoreCase) {
  return std::string(s.substr(0, trimBack(s, 0, parse, ignoreCase)));
}
std::string alltrim(std::string_view s, const std::vector<std::string>& parse, bool ignoreCase) {
  size_t b = trimFront(s, parse, ignoreCase);
  size_t e = trimBack(s, b, parse, ignoreCase);
  return std::string(s.substr(b, e - b));
}

// ---- case ----
// Every pair below keeps the UTF-8 length of a character, so case-blind
// searches can use byte offsets of the folded text.

char32_t upperChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t(1);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

char32_t lowerChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

namespace {
template <class F>
std::string mapChars(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t p = 0;
  while (p < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[p]);
    if (c < 0x80) {
      out += static_cast<char>(f(c));
      ++p;
      continue;
    }
    size_t start = p;
    char32_t cp = utf8Next(s, p);
    if (cp == 0xFFFD) {
      out.append(s.substr(start, p - start));  // keep bytes that are no UTF-8 as they are
      continue;
    }
    utf8Append(out, f(cp));
  }
  return out;
}
}  // namespace

std::string upper(std::string_view s) { return mapChars(s, upperChar); }
std::string lower(std::string_view s) { return mapChars(s, lowerChar); }

std::string proper(std::string_view s) {
  bool wordStart = true;
  return mapChars(s, [&](char32_t c) {
    bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    char32_t r = blank ? c : wordStart ? upperChar(c) : lowerChar(c);
    wordStart = blank;
    return r;
  });
}

// ---- substrings ----

std::string left(std::string_view s, int n) {
  if (n <= 0) return {};
  return std::string(s.substr(0, advance(s, 0, n)));
}

std::string right(std::string_view s, int n) {
  if (n <= 0) return {};
  int l = len(s);
  if (n >= l) return std::string(s);
  return std::string(s.substr(byteOffset(s, l - n)));
}

std::string substr(std::string_view s, int start, int count) {
  if (start < 1 || count == 0) return {};
  size_t b = byteOffset(s, start - 1);
  if (b >= s.size()) return {};
  if (count < 0) return std::string(s.substr(b));
  return std::string(s.substr(b, advance(s, b, count) - b));
}

std::string stuff(std::string_view s, int start, int count, std::string_view repl) {
  if (start < 1) start = 1;
  if (count < 0) count = 0;
  size_t b = byteOffset(s, start - 1);
  size_t e = advance(s, b, count);
  std::string out;
  out.reserve(s.size() + repl.size());
  out.append(s.substr(0, b)).append(repl).append(s.substr(e));
  return out;
}

// ---- searching ----

namespace {
size_t findNth(std::string_view needle, std::string_view hay, int occurrence) {
  if (needle.empty() || occurrence < 1) return std::string_view::npos;
  size_t p = hay.find(needle);
  while (p != std::string_view::npos && --occurrence > 0) p = hay.find(needle, p + 1);
  return p;
}
}  // namespace

int at(std::string_view needle, std::string_view hay, int occurrence) {
  size_t p = findNth(needle, hay, occurrence);
  return p == std::string_view::npos ? 0 : charIndex(hay, p) + 1;
}

int atc(std::string_view needle, std::string_view hay, int occurrence) {
  std::string h = lower(hay), n = lower(needle);
  size_t p = findNth(n, h, occurrence);
  return p == std::string_view::npos ? 0 : charIndex(h, p) + 1;
}

int rat(std::string_view needle, std::string_view hay, int occurrence) {
  if (needle.empty() || occurrence < 1 || needle.size() > hay.size()) return 0;
  size_t p = hay.rfind(needle);
  while (p != std::string_view::npos && --occurrence > 0) p = p == 0 ? std::string_view::npos : hay.rfind(needle, p - 1);
  return p == std::string_view::npos ? 0 : charIndex(hay, p) + 1;
}

int occurs(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

bool contains(std::string_view needle, std::string_view hay) {
  return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

std::string strtran(std::string_view s, std::string_view find, std::string_view repl, int start, int count,
                    int flags) {
  if (find.empty() || count == 0) return std::string(s);
  if (start < 1) start = 1;
  std::string folded, foldedFind;
  std::string_view hay = s, f = find;
  if (flags & 1) {
    folded = lower(s);
    foldedFind = lower(find);
    hay = folded;
    f = foldedFind;
  }
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  int seen = 0, done = 0;
  for (size_t p = hay.find(f); p != std::string_view::npos; p = hay.find(f, p)) {
    ++seen;
    if (seen < start) {
      p += f.size();
      continue;
    }
    out.append(s.substr(pos, p - pos)).append(repl);
    p += f.size();
    pos = p;
    if (count > 0 && ++done >= count) break;
  }
  out.append(s.substr(pos));
  return out;
}

std::string chrtran(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  if (isAscii(from) && isAscii(to)) {
    // -1 keeps the byte, -2 drops it, else the replacement byte.
    int map[128];
    std::fill(std::begin(map), std::end(map), -1);
    for (size_t i = from.size(); i-- > 0;) map[size_t(from[i])] = i < to.size() ? int(static_cast<unsigned char>(to[i])) : -2;
    for (char ch : s) {
      unsigned char c = static_cast<unsigned char>(ch);
      int m = c < 0x80 ? map[c] : -1;
      if (m == -1) out += ch;
      else if (m >= 0) out += static_cast<char>(m);
    }
    return out;
  }
  std::u32string f = decode(from), t = decode(to);
  size_t p = 0;
  while (p < s.size()) {
    size_t start = p;
    char32_t c = utf8Next(s, p);
    size_t i = f.find(c);
    if (i == std::u32string::npos) out.append(s.substr(start, p - start));
    else if (i < t.size()) utf8Append(out, t[i]);
  }
  return out;
}

// ---- padding and building ----

std::string padl(std::string_view s, int n, std::string_view fill) {
  if (n <= 0) return {};
  int l = len(s);
  if (l >= n) return left(s, n);
  std::string out;
  out.reserve(s.size() + size_t(n - l));
  appendRepeated(out, firstChar(fill), n - l);
  out.append(s);
  return out;
}

std::string padr(std::string_view s, int n, std::string_view fill) {
  if (n <= 0) return {};
  int l = len(s);
  if (l >= n) return left(s, n);
  std::string out;
  out.reserve(s.size() + size_t(n - l));
  out.append(s);
  appendRepeated(out, firstChar(fill), n - l);
  return out;
}

std::string padc(std::string_view s, int n, std::string_view fill) {
  if (n <= 0) return {};
  int l = len(s);
  if (l >= n) return left(s, n);
  int before = (n - l) / 2;
  std::string out;
  out.reserve(s.size() + size_t(n - l));
  appendRepeated(out, firstChar(fill), before);
  out.append(s);
  appendRepeated(out, firstChar(fill), n - l - before);
  return out;
}

std::string space(int n) { return n <= 0 ? std::string() : std::string(size_t(n), ' '); }

std::string replicate(std::string_view s, int n) {
  std::string out;
  if (n <= 0 || s.empty()) return out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

std::string chr(int code, int codepage) {
  if (code < 0 || code > 255) return "?";
  char32_t c = codepageChar(static_cast<unsigned char>(code), codepage);
  std::string out;
  utf8Append(out, c == 0xFFFD ? U'?' : c);
  return out;
}

int asc(std::string_view s, int codepage) {
  if (s.empty()) return 0;
  size_t p = 0;
  char32_t c = utf8Next(s, p);
  int b = c == 0xFFFD ? -1 : codepageByte(c, codepage);
  return b < 0 ? '?' : b;
}

Value inlist(const Value& x, const std::vector<Value>& list) {
  if (x.isNull()) return Value::null(Kind::Logical);
  bool sawNull = false;
  for (const Value& e : list) {
    if (e.isNull()) {
      sawNull = true;
      continue;
    }
    if (equals(x, e)) return Value::logical(true);
  }
  return sawNull ? Value::null(Kind::Logical) : Value::logical(false);
}

Value between(const Value& x, const Value& low, const Value& high) {
  if (x.isNull() || low.isNull() || high.isNull()) return Value::null(Kind::Logical);
  return Value::logical(compare(x, low) >= 0 && compare(x, high) <= 0);
}

// ---- words and lines ----

namespace {
struct Delims {
  bool ascii[128] = {};
  std::u32string other;
  explicit Delims(std::string_view d) {
    size_t p = 0;
    while (p < d.size()) {
      char32_t c = utf8Next(d, p);
      if (c < 0x80) ascii[c] = true;
      else other.push_back(c);
    }
  }
  // Whether the character at byte `p` is a delimiter; advances `p` past it.
  bool at(std::string_view s, size_t& p) const {
    unsigned char c = static_cast<unsigned char>(s[p]);
    if (c < 0x80) {
      ++p;
      return ascii[c];
    }
    char32_t cp = utf8Next(s, p);
    return other.find(cp) != std::u32string::npos;
  }
};

template <class F>
void forEachWord(std::string_view s, std::string_view delims, F f) {
  Delims d(delims.empty() ? std::string_view(" \t\n\r") : delims);
  size_t p = 0, wordStart = std::string_view::npos;
  while (p < s.size()) {
    size_t here = p;
    bool isDelim = d.at(s, p);
    if (isDelim) {
      if (wordStart != std::string_view::npos) {
        if (!f(s.substr(wordStart, here - wordStart))) return;
        wordStart = std::string_view::npos;
      }
    } else if (wordStart == std::string_view::npos) {
      wordStart = here;
    }
  }
  if (wordStart != std::string_view::npos) f(s.substr(wordStart));
}
}  // namespace

int getwordcount(std::string_view s, std::string_view delims) {
  int n = 0;
  forEachWord(s, delims, [&](std::string_view) { return ++n, true; });
  return n;
}

std::string getwordnum(std::string_view s, int n, std::string_view delims) {
  std::string out;
  if (n < 1) return out;
  int i = 0;
  forEachWord(s, delims, [&](std::string_view w) {
    if (++i == n) {
      out = std::string(w);
      return false;
    }
    return true;
  });
  return out;
}

std::vector<std::string> alines(std::string_view s, int flags, const std::vector<std::string>& parse) {
  std::vector<std::string> out;
  bool ci = flags & 8;
  std::string folded = ci ? lower(s) : std::string();
  std::string_view hay = ci ? std::string_view(folded) : s;
  std::vector<std::string> seps;
  if (parse.empty()) seps = {"\r\n", "\r", "\n"};
  else
    for (auto& p : parse)
      if (!p.empty()) seps.push_back(ci ? lower(p) : p);
  auto add = [&](std::string_view raw) {
    std::string line = (flags & 1) ? alltrim(raw) : std::string(raw);
    if ((flags & 4) && line.empty()) return;
    out.push_back(std::move(line));
  };
  size_t start = 0, p = 0;
  while (p < s.size()) {
    size_t sepLen = 0;
    for (auto& sep : seps)
      if (sep.size() > sepLen && startsWith(hay, p, sep)) sepLen = sep.size();
    if (sepLen == 0) {
      ++p;
      continue;
    }
    add(s.substr(start, (flags & 16 ? p + sepLen : p) - start));
    p += sepLen;
    start = p;
  }
  // A last line without a terminator counts; an empty text is one empty line.
  if (start < s.size() || s.empty() || (flags & 2)) add(s.substr(start));
  return out;
}

namespace {
// Calls f(line) for every display line of `s` at `width` characters; stops when f returns false.
template <class F>
void forEachMemoLine(std::string_view s, int width, F f) {
  if (width < 1) width = 1;
  size_t p = 0;
  while (p < s.size()) {
    size_t e = s.find_first_of("\r\n", p);
    size_t next = e == std::string_view::npos ? s.size() : e + ((s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n') ? 2 : 1);
    std::string_view para = s.substr(p, (e == std::string_view::npos ? s.size() : e) - p);
    if (para.empty()) {
      if (!f(para)) return;
    }
    while (!para.empty()) {
      size_t cut = advance(para, 0, width);
      if (cut >= para.size()) {
        if (!f(para)) return;
        break;
      }
      // Break after the last blank that fits; a word longer than the line is cut.
      size_t blank = para.substr(0, cut + 1).find_last_of(' ');
      size_t take = (blank == std::string_view::npos || blank == 0) ? cut : blank;
      if (!f(para.substr(0, take))) return;
      para = para.substr(take);
      if (!para.empty() && para[0] == ' ' && take == blank) para.remove_prefix(1);
    }
    p = next;
  }
}
}  // namespace

int memlines(std::string_view s, int width) {
  int n = 0;
  forEachMemoLine(s, width, [&](std::string_view) { return ++n, true; });
  return n;
}

std::string mline(std::string_view s, int line, int width) {
  std::string out;
  if (line < 1) return out;
  int i = 0;
  forEachMemoLine(s, width, [&](std::string_view l) {
    if (++i == line) {
      out = std::string(l);
      return false;
    }
    return true;
  });
  return out;
}

std::string strextract(std::string_view s, std::string_view begin, std::string_view end, int occurrence,
                       int flags) {
  if (occurrence < 1) return {};
  std::string fs, fb, fe;
  std::string_view hay = s, b = begin, e = end;
  if (flags & 1) {
    fs = lower(s);
    fb = lower(begin);
    fe = lower(end);
    hay = fs;
    b = fb;
    e = fe;
  }
  size_t from = 0, innerStart = 0;
  if (!b.empty()) {
    size_t p = findNth(b, hay, occurrence);
    if (p == std::string_view::npos) return {};
    from = p;
    innerStart = p + b.size();
  }
  size_t innerEnd, to;
  if (e.empty()) {
    innerEnd = to = s.size();
  } else {
    size_t q = hay.find(e, innerStart);
    if (q == std::string_view::npos) {
      if (!(flags & 2)) return {};
      innerEnd = to = s.size();
    } else {
      innerEnd = q;
      to = q + e.size();
    }
  }
  if (flags & 4) return std::string(s.substr(from, to - from));
  return std::string(s.substr(innerStart, innerEnd - innerStart));
}

}  // namespace xb
