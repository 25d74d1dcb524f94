#include "xbase/text/codepage.h"

#include <cstring>

#include "xbase/text/codepage_tables.h"

namespace xb {

namespace {

const char32_t* upperHalf(int codepage) {
  switch (codepage) {
    case 1250: return cpdata::k1250;
    case 1252: return cpdata::k1252;
    case 852: return cpdata::k852;
    case 437: return cpdata::k437;
    case 895: return cpdata::k895;
    default: return nullptr;
  }
}

// Every character of the supported pages lies below this code point, so the
// reverse map is a flat array.
constexpr char32_t kReverseLimit = 0x2600;

// Both directions of one page, built once: the UTF-8 form of each upper-half
// byte, and the byte of each code point below kReverseLimit (0 = none).
struct PageMaps {
  char utf8[128][4] = {};
  uint8_t utf8Len[128] = {};
  uint8_t reverse[kReverseLimit] = {};
};

PageMaps buildMaps(const char32_t* t) {
  PageMaps m;
  for (int i = 0; i < 128; ++i) {
    char32_t cp = t[i] == 0xFFFD ? U'?' : t[i];
    std::string u;
    utf8Append(u, cp);
    for (size_t k = 0; k < u.size(); ++k) m.utf8[i][k] = u[k];
    m.utf8Len[i] = uint8_t(u.size());
    if (t[i] != 0xFFFD && t[i] < kReverseLimit && m.reverse[t[i]] == 0) m.reverse[t[i]] = uint8_t(0x80 + i);
  }
  return m;
}

const PageMaps* mapsOf(int codepage) {
  static const PageMaps m1250 = buildMaps(cpdata::k1250);
  static const PageMaps m1252 = buildMaps(cpdata::k1252);
  static const PageMaps m852 = buildMaps(cpdata::k852);
  static const PageMaps m437 = buildMaps(cpdata::k437);
  static const PageMaps m895 = buildMaps(cpdata::k895);
  switch (codepage) {
    case 1250: return &m1250;
    case 1252: return &m1252;
    case 852: return &m852;
    case 437: return &m437;
    case 895: return &m895;
    default: return nullptr;
  }
}

// Length of the run of ASCII bytes at the start of [p, end).
size_t asciiRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (q + 8 <= end) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    if (w & 0x8080808080808080ull) break;
    q += 8;
  }
  while (q < end && *q < 0x80) ++q;
  return size_t(q - p);
}

}  // namespace

bool codepageSupported(int codepage) { return upperHalf(codepage) != nullptr; }

char32_t utf8Next(std::string_view s, size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int n = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (n < 0 || pos + n >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = c & (0x3F >> n);
  for (int i = 1; i <= n; ++i) {
    unsigned char d = static_cast<unsigned char>(s[pos + i]);
    if ((d & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  pos += n + 1;
  return cp;
}

void utf8Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t codepageChar(unsigned char byte, int codepage) {
  if (byte < 0x80) return byte;
  const char32_t* t = upperHalf(codepage);
  if (!t) return byte;  // Latin-1 pass-through
  return t[byte - 0x80];
}

int codepageByte(char32_t cp, int codepage) {
  if (cp < 0x80) return int(cp);
  const PageMaps* m = mapsOf(codepage);
  if (!m) return cp <= 0xFF ? int(cp) : -1;
  if (cp >= kReverseLimit || m->reverse[cp] == 0) return -1;
  return m->reverse[cp];
}

std::string toUtf8(std::string_view bytes, int codepage) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  const PageMaps* m = mapsOf(codepage);
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* end = p + bytes.size();
  while (p < end) {
    size_t run = asciiRun(p, end);
    out.append(reinterpret_cast<const char*>(p), run);
    p += run;
    for (; p < end && *p >= 0x80; ++p) {
      if (m) out.append(m->utf8[*p - 0x80], m->utf8Len[*p - 0x80]);
      else utf8Append(out, *p);
    }
  }
  return out;
}

std::string fromUtf8(std::string_view utf8, int codepage) {
  std::string out;
  out.reserve(utf8.size());
  const PageMaps* m = mapsOf(codepage);
  auto* base = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t run = asciiRun(base + pos, base + utf8.size());
    out.append(utf8.data() + pos, run);
    pos += run;
    while (pos < utf8.size() && base[pos] >= 0x80) {
      char32_t cp = utf8Next(utf8, pos);
      int b = -1;
      if (cp != 0xFFFD) {
        if (m) b = cp < kReverseLimit && m->reverse[cp] ? m->reverse[cp] : -1;
        else b = cp <= 0xFF ? int(cp) : -1;
      }
      out += b < 0 ? '?' : static_cast<char>(b);
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = utf8Next(s, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    utf8Append(out, cp);
  }
  return out;
}

int codepageFromMark(uint8_t mark) {
  switch (mark) {
    case 0x01: return 437;
    case 0x02: return 850;
    case 0x03: return 1252;
    case 0x64: return 852;
    case 0x1F:  // OEM marks other writers use for 852
    case 0x22:
    case 0x23:
    case 0x40: return 852;
    case 0x65: return 866;
    case 0x66: return 865;
    case 0x67: return 861;
    case 0x68: return 895;
    case 0x69: return 620;
    case 0x6A: return 737;
    case 0x6B: return 857;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    case 0xCC: return 1257;
    default: return 0;
  }
}

uint8_t markFromCodepage(int codepage) {
  if (codepage == 852) return 0x64;  // the engine's own mark, not another writer's
  for (int m = 1; m < 256; ++m)
    if (codepageFromMark(uint8_t(m)) == codepage) return uint8_t(m);
  return 0;
}

}  // namespace xb
