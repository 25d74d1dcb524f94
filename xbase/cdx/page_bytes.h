// Byte fields of index pages and the key measures their coding shares
// (internal to the index module).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "xbase/cdx/cdx_file.h"

namespace xb::cdx::page_bytes {

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]); }
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

inline int bitWidth(uint32_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

[[noreturn]] inline void corrupt(const std::string& what, uint32_t off) {
  throw CorruptIndex(what + " at offset " + std::to_string(off));
}

// Fill bytes at the end of a key, compared eight bytes at a time.
inline int trailOf(const char* k, int len, char fill) {
  const uint64_t pat = 0x0101010101010101ull * uint8_t(fill);
  int t = 0;
  while (len - t >= 8) {
    uint64_t w;
    std::memcpy(&w, k + len - t - 8, 8);
    if (w != pat) break;
    t += 8;
  }
  while (t < len && k[len - 1 - t] == fill) ++t;
  return t;
}
// Leading bytes two keys share.
inline int dupOf(const char* a, const char* b, int len) {
  int d = 0;
  while (len - d >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a + d, 8);
    std::memcpy(&y, b + d, 8);
    if (x != y) return d + (__builtin_ctzll(x ^ y) >> 3);  // little-endian: the first differing byte
    d += 8;
  }
  while (d < len && a[d] == b[d]) ++d;
  return d;
}

// Short copies and fills inline (key pieces are a few bytes long).
inline void copyShort(char* d, const char* s, int n) {
  for (; n >= 8; n -= 8, d += 8, s += 8) std::memcpy(d, s, 8);
  for (; n > 0; --n) *d++ = *s++;
}
inline void fillShort(char* d, char f, int n) {
  const uint64_t pat = 0x0101010101010101ull * uint8_t(f);
  for (; n >= 8; n -= 8, d += 8) std::memcpy(d, &pat, 8);
  for (; n > 0; --n) *d++ = f;
}
// The 24-byte head of a leaf page: node type, entry count, links and the
// widths of the record, duplicate and trail fields of each entry.
inline void putLeafHeader(uint8_t* p, bool root, int count, uint32_t left, uint32_t right, int bits, int bpe) {
  int recBits = 8 * bpe - 2 * bits;
  put16(p, uint16_t(2 | (root ? 1 : 0)));
  put16(p + 2, uint16_t(count));
  put32(p + 4, left);
  put32(p + 8, right);
  put32(p + 14, recBits >= 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1));
  p[18] = uint8_t((1u << bits) - 1);
  p[19] = uint8_t((1u << bits) - 1);
  p[20] = uint8_t(recBits);
  p[21] = uint8_t(bits);
  p[22] = uint8_t(bits);
  p[23] = uint8_t(bpe);
}

}  // namespace xb::cdx::page_bytes
