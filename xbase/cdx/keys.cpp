#include "xbase/cdx/keys.h"

#include <algorithm>
#include <cstring>

namespace xb::cdx {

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
#include "xbase/cdx/collation_tables.inc"

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}
}  // namespace

std::string orderedDouble(double d) {
  if (d == 0) d = 0;  // -0 sorts as +0
  uint64_t u;
  std::memcpy(&u, &d, 8);
  if (d >= 0)
    u ^= 0x8000000000000000ull;
  else
    u = ~u;
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i) k[i] = char(uint8_t(u >> (56 - 8 * i)));
  return k;
}

double doubleFromOrdered(std::string_view k) {
  uint64_t u = 0;
  for (int i = 0; i < 8 && i < int(k.size()); ++i) u = (u << 8) | uint8_t(k[i]);
  if (u & 0x8000000000000000ull)
    u ^= 0x8000000000000000ull;
  else
    u = ~u;
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

std::string orderedInt(int32_t v) {
  uint32_t u = uint32_t(v) + 0x80000000u;
  std::string k(4, '\0');
  for (int i = 0; i < 4; ++i) k[i] = char(uint8_t(u >> (24 - 8 * i)));
  return k;
}

int32_t intFromOrdered(std::string_view k) {
  uint32_t u = 0;
  for (int i = 0; i < 4 && i < int(k.size()); ++i) u = (u << 8) | uint8_t(k[i]);
  return int32_t(u - 0x80000000u);
}

Collation::Collation(std::string_view name, int codepage) {
  name_ = upperAscii(name);
  while (!name_.empty() && name_.back() == ' ') name_.pop_back();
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

}  // namespace xb::cdx
