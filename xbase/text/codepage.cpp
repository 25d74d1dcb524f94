#include "xbase/text/codepage.h"

#include <array>
#include <unordered_map>

#include "xbase/text/codepage_tables.h"

namespace xb {

namespace {

const char32_t* upperHalf(int codepage) {
  switch (codepage) {
    case 1250: return cpdata::k1250;
    case 1252: return cpdata::k1252;
    case 852: return cpdata::k852;
    case 437: return cpdata::k437;
    default: return nullptr;
  }
}

struct Reverse {
  std::unordered_map<char32_t, unsigned char> map;
};

const Reverse* reverseOf(int codepage) {
  static std::unordered_map<int, Reverse> cache;
  auto it = cache.find(codepage);
  if (it != cache.end()) return &it->second;
  const char32_t* t = upperHalf(codepage);
  if (!t) return nullptr;
  Reverse r;
  for (int i = 0; i < 128; ++i)
    if (t[i] != 0xFFFD) r.map.emplace(t[i], static_cast<unsigned char>(0x80 + i));
  return &cache.emplace(codepage, std::move(r)).first->second;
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
  const Reverse* r = reverseOf(codepage);
  if (!r) return cp <= 0xFF ? int(cp) : -1;
  auto it = r->map.find(cp);
  return it == r->map.end() ? -1 : it->second;
}

std::string toUtf8(std::string_view bytes, int codepage) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  const char32_t* t = upperHalf(codepage);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char32_t cp = t ? t[c - 0x80] : c;
      utf8Append(out, cp == 0xFFFD ? U'?' : cp);
    }
  }
  return out;
}

std::string fromUtf8(std::string_view utf8, int codepage) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[pos]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos;
      continue;
    }
    char32_t cp = utf8Next(utf8, pos);
    int b = cp == 0xFFFD ? -1 : codepageByte(cp, codepage);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

int codepageFromMark(uint8_t mark) {
  switch (mark) {
    case 0x01: return 437;
    case 0x02: return 850;
    case 0x03: return 1252;
    case 0x64: return 852;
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
  for (int m = 1; m < 256; ++m)
    if (codepageFromMark(uint8_t(m)) == codepage) return uint8_t(m);
  return 0;
}

}  // namespace xb
