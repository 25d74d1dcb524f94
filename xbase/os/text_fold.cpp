#include "xbase/os/text_fold.h"

#include "xbase/text/codepage.h"

namespace xb::os::detail {

char32_t foldChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // Latin Extended-A pairs: upper case on the even code in 0100-0137 and
  // 014A-0177, on the odd code in 0139-0148 and 0179-017E.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  return c;
}

std::string fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back((b >= 'A' && b <= 'Z') ? char(b + 32) : char(b));
      ++i;
      continue;
    }
    size_t start = i;
    char32_t c = utf8Next(s, i);
    if (c == 0xFFFD && i == start + 1) {
      out.push_back(char(b));  // not UTF-8: keep the byte
      continue;
    }
    utf8Append(out, foldChar(c));
  }
  return out;
}

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  return fold(a) == fold(b);
}

}  // namespace xb::os::detail
