#include "xbase/text/collation.h"

#include <algorithm>
#include <cstdint>

#include "xbase/text/codepage.h"
#include "xbase/value/value.h"

namespace xb {

namespace {
struct Weight {
  uint8_t w1, w2, two;
};
struct Combi {
  uint8_t a, b, w;
};
struct CollationTable {
  const char* name;
  int codepage;
  const Weight* weights;
  const Combi* combis;
  int combiCount;
};
#include "xbase/text/collation_tables.inc"

std::string upperTrimmed(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  size_t b = r.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : r.substr(b);
}
}  // namespace

Collation::Collation(std::string_view name, int codepage) {
  name_ = upperTrimmed(name);
  if (name_.empty() || name_ == "MACHINE") {
    name_ = "MACHINE";
    return;
  }
  machine_ = false;
  for (const auto& t : kCollations)
    if (name_ == t.name && codepage == t.codepage) table_ = &t;
}

std::string Collation::prefix(std::string_view bytes) const {
  if (machine_) return std::string(bytes);
  const auto* t = static_cast<const CollationTable*>(table_);
  std::string out;
  if (!t) return out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t c = uint8_t(bytes[i]);
    if (c == 0) break;
    if (i + 1 < bytes.size()) {
      uint8_t d = uint8_t(bytes[i + 1]);
      const Combi* hit = nullptr;
      for (int k = 0; k < t->combiCount; ++k)
        if (t->combis[k].a == c && t->combis[k].b == d) hit = &t->combis[k];
      if (hit) {
        out.push_back(char(hit->w));
        ++i;
        continue;
      }
    }
    const Weight& w = t->weights[c];
    out.push_back(char(w.w1));
    if (w.two) out.push_back(char(w.w2));
  }
  return out;
}

std::string Collation::key(std::string_view bytes, int width) const {
  std::string src(bytes.substr(0, std::min<size_t>(bytes.size(), size_t(width))));
  src.resize(size_t(width), ' ');
  if (machine_) return src;
  std::string out = prefix(src);
  out.resize(size_t(2 * width), '\0');
  return out;
}

std::string collationName(std::string_view name) {
  std::string n = upperTrimmed(name);
  if (n == "MACHINE" || n == "GENERAL" || n == "SLOVAK" || n == "CZECH") return n;
  return {};
}

int collateCompare(std::string_view a, std::string_view b, bool prefix, const std::string& name) {
  static const Collation general("GENERAL", kCollationCodepage), slovak("SLOVAK", kCollationCodepage),
      czech("CZECH", kCollationCodepage);
  const Collation* c = name == "SLOVAK" ? &slovak : name == "CZECH" ? &czech : name == "GENERAL" ? &general : nullptr;
  if (!c) return compareText(a, b, prefix, true);
  // Texts equal but for trailing blanks have equal weights under every
  // sequence: weights are made only for texts whose bytes differ.
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  if (trimmed(a) == trimmed(b)) return 0;
  // One byte per character in the code page, so byte counts are lengths.
  std::string x = fromUtf8(a, kCollationCodepage), y = fromUtf8(b, kCollationCodepage);
  if (prefix && x.size() > y.size()) x.resize(y.size());
  if (x.size() < y.size()) x.resize(y.size(), ' ');
  if (y.size() < x.size()) y.resize(x.size(), ' ');
  std::string wx = c->prefix(x), wy = c->prefix(y);
  int r = wx.compare(wy);
  return r < 0 ? -1 : r > 0;
}

}  // namespace xb
