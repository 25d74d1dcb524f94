#include "xbase/report/text.h"

#include <algorithm>
#include <cmath>

#include "xbase/text/codepage.h"

namespace xb::report {

namespace {

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out.push_back(utf8Next(s, i));
  return out;
}

// Paragraphs of `text` as lines of at most `width` characters, broken at
// blanks where a word fits, else inside the word.
std::vector<std::u32string> wrapLines(const std::u32string& text, size_t width, bool wrap) {
  std::vector<std::u32string> out;
  std::u32string para;
  auto flush = [&](std::u32string p) {
    if (!wrap) {
      out.push_back(p.substr(0, width));
      return;
    }
    do {
      if (p.size() <= width) {
        out.push_back(p);
        break;
      }
      size_t cut = p.rfind(U' ', width);
      if (cut == std::u32string::npos || cut == 0) cut = width;
      out.push_back(p.substr(0, cut));
      p.erase(0, cut);
      while (!p.empty() && p.front() == U' ') p.erase(0, 1);
    } while (!p.empty());
  };
  for (char32_t c : text) {
    if (c == U'\r') continue;
    if (c == U'\n') {
      flush(para);
      para.clear();
      continue;
    }
    para.push_back(c == U'\t' ? U' ' : c);
  }
  flush(para);
  return out;
}

}  // namespace

std::string textPages(const Document& doc, const TextOptions& t) {
  if (doc.records == 0 || doc.pages.empty()) return {};
  const int cols = std::max(1, t.columns), rows = std::max(1, t.rows);
  const double cw = doc.width > 0 ? doc.width / cols : 1, rh = doc.height > 0 ? doc.height / rows : 1;
  std::string out;
  for (const Page& page : doc.pages) {
    std::vector<std::u32string> grid(size_t(rows), std::u32string(size_t(cols), U' '));
    for (const Drawn& d : page.items) {
      if (d.kind != Drawn::Kind::Text) continue;
      long col = std::lround(d.x / cw), row = std::lround(d.y / rh);
      size_t width = size_t(std::max(1L, std::lround(d.w / cw)));
      std::vector<std::u32string> lines = wrapLines(decode(d.text), width, d.wrap);
      if (!d.wrap && lines.size() > 1) lines.resize(1);
      for (size_t l = 0; l < lines.size(); ++l) {
        long r = row + long(l);
        if (r < 0 || r >= rows) continue;
        const std::u32string& s = lines[l];
        long start = col;
        if (d.align == 1) start = col + long(width) - long(s.size());
        else if (d.align == 2) start = col + (long(width) - long(s.size())) / 2;
        for (size_t i = 0; i < s.size(); ++i) {
          long c = start + long(i);
          if (c >= 0 && c < cols) grid[size_t(r)][size_t(c)] = s[i];
        }
      }
    }
    for (std::u32string& line : grid) {
      size_t end = line.find_last_not_of(U' ');
      line.resize(end == std::u32string::npos ? 0 : end + 1);
      for (char32_t c : line) utf8Append(out, c);
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace xb::report
