// UTF-8 to code points and back, for the model code that edits text one
// character at a time (masks, key labels, keyboard text). Lenient: a broken
// sequence is decoded as far as it goes and never throws.
#pragma once

#include <string>
#include <string_view>

namespace ui::utf8 {

// The code points of UTF-8 text; a truncated sequence at the end still yields
// one (partial) code point.
inline std::u32string decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// UTF-8 text of code points.
inline std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) out.push_back(char(c));
    else if (c < 0x800) out.push_back(char(0xC0 | (c >> 6))), out.push_back(char(0x80 | (c & 0x3F)));
    else if (c < 0x10000)
      out.push_back(char(0xE0 | (c >> 12))), out.push_back(char(0x80 | ((c >> 6) & 0x3F))),
          out.push_back(char(0x80 | (c & 0x3F)));
    else
      out.push_back(char(0xF0 | (c >> 18))), out.push_back(char(0x80 | ((c >> 12) & 0x3F))),
          out.push_back(char(0x80 | ((c >> 6) & 0x3F))), out.push_back(char(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace ui::utf8
