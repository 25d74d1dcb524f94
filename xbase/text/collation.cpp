#include "xbase/text/collation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

namespace {
// A weight table with the bytes that may begin one of its letter pairs.
struct Sequence {
  const CollationTable* t = nullptr;
  bool pairStart[256] = {};
  bool asciiPairs = true;  // every pair begins with an ASCII letter
  explicit Sequence(const char* name) {
    for (const auto& c : kCollations)
      if (std::string_view(name) == c.name && c.codepage == kCollationCodepage) t = &c;
    if (!t) return;
    for (int i = 0; i < t->combiCount; ++i) {
      pairStart[t->combis[i].a] = true;
      if (t->combis[i].a >= 0x80) asciiPairs = false;
    }
  }
};

// Where the weights of two UTF-8 texts must start being made: the first `k`
// bytes of `a`, which both share, cut back to the end of a whole character and before any character
// that may begin a letter pair (its weight depends on what follows it), make
// the same weights in both. npos when that shared part holds a zero byte, at
// which the weights of both end alike. 0 where a pair may begin outside ASCII.
size_t sharedLead(std::string_view a, size_t k, const Sequence& s) {
  if (!s.asciiPairs) return 0;
  size_t pos = 0;
  while (pos < k) {
    unsigned char c = static_cast<unsigned char>(a[pos]);
    if (c < 0x80) {
      if (c == 0) return std::string_view::npos;
      ++pos;
      continue;
    }
    size_t next = pos;
    // A character past the shared bytes, or bytes that are no character, are
    // read with what follows them: weights start there.
    if (utf8Next(a, next) == 0xFFFD || next > k) break;
    pos = next;
  }
  while (pos > 0 && s.pairStart[static_cast<unsigned char>(a[pos - 1])]) --pos;
  return pos;
}

// Code-page text read as if padded with blanks to `size` characters.
struct Padded {
  std::string_view s;
  size_t size;
  uint8_t at(size_t i) const { return i < s.size() ? uint8_t(s[i]) : uint8_t(' '); }
};

// The weight bytes of the character (or letter pair) at `i`, as
// Collation::prefix() writes them; 0 at the end or a zero byte.
int nextWeights(const Sequence& q, const Padded& s, size_t& i, uint8_t w[2]) {
  if (i >= s.size) return 0;
  const uint8_t c = s.at(i);
  if (c == 0) return 0;
  if (q.pairStart[c] && i + 1 < s.size) {
    const uint8_t d = s.at(i + 1);
    const Combi* hit = nullptr;
    for (int k = 0; k < q.t->combiCount; ++k)
      if (q.t->combis[k].a == c && q.t->combis[k].b == d) hit = &q.t->combis[k];
    if (hit) {
      w[0] = hit->w;
      i += 2;
      return 1;
    }
  }
  const Weight& wt = q.t->weights[c];
  ++i;
  w[0] = wt.w1;
  if (!wt.two) return 1;
  w[1] = wt.w2;
  return 2;
}

// The byte order of the weights of two code-page texts, made only up to the
// first weight byte that differs.
int compareWeights(const Sequence& q, const Padded& x, const Padded& y) {
  size_t i = 0, j = 0;
  uint8_t wx[2], wy[2];
  int nx = 0, ny = 0, px = 0, py = 0;
  for (;;) {
    if (px == nx) {
      px = 0;
      nx = nextWeights(q, x, i, wx);
    }
    if (py == ny) {
      py = 0;
      ny = nextWeights(q, y, j, wy);
    }
    if (nx == 0 || ny == 0) return nx == ny ? 0 : nx == 0 ? -1 : 1;
    if (wx[px] != wy[py]) return wx[px] < wy[py] ? -1 : 1;
    ++px;
    ++py;
  }
}

bool blanksOnly(std::string_view s) {
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8)
    if (std::memcmp(s.data() + i, kBlanks, 8) != 0) return false;
  for (; i < s.size(); ++i)
    if (s[i] != ' ') return false;
  return true;
}

// Eight bytes at a time: sorting calls this on both texts of every pair.
bool ascii(std::string_view s) {
  size_t i = 0;
  uint64_t high = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    high |= w;
  }
  for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  return (high & 0x8080808080808080ull) == 0;
}
}  // namespace

int collateCompare(std::string_view a, std::string_view b, bool prefix, const std::string& name) {
  static const Sequence general("GENERAL"), slovak("SLOVAK"), czech("CZECH");
  const Sequence* q = name == "SLOVAK" ? &slovak : name == "CZECH" ? &czech : name == "GENERAL" ? &general : nullptr;
  if (!q) return compareText(a, b, prefix, true);
  // Texts equal but for trailing blanks have equal weights under every
  // sequence: weights are made only for texts whose bytes differ. The bytes
  // both share, eight at a time (fixed-width fields are long and alike).
  const size_t n = std::min(a.size(), b.size());
  size_t k = 0;
  while (k + 8 <= n && std::memcmp(a.data() + k, b.data() + k, 8) == 0) k += 8;
  while (k < n && a[k] == b[k]) ++k;
  if (k == n && blanksOnly((a.size() > n ? a : b).substr(n))) return 0;
  if (!q->t) return 0;  // no weight table: every text weighs nothing
  // The leading characters both share weigh alike: weights are made only
  // from the first that differs (the shared ones count as many in both, so
  // the cut and the padding below come out the same).
  size_t from = sharedLead(a, k, *q);
  if (from == std::string_view::npos) return 0;
  a.remove_prefix(from);
  b.remove_prefix(from);
  // One byte per character in the code page, so byte counts are lengths;
  // ASCII reads the same in it.
  std::string xs, ys;
  std::string_view x = a, y = b;
  if (!ascii(x)) x = xs = fromUtf8(a, kCollationCodepage);
  if (!ascii(y)) y = ys = fromUtf8(b, kCollationCodepage);
  if (prefix && x.size() > y.size()) x = x.substr(0, y.size());
  const size_t width = std::max(x.size(), y.size());
  return compareWeights(*q, Padded{x, width}, Padded{y, width});
}

}  // namespace xb
