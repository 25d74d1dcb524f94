/*
 * Turns doubles and 32-bit integers into big-endian bytes whose bytewise order is numeric order,
 * and back.
 */
#include "xbase/cdx/keys.h"

#include <algorithm>
#include <cstring>

namespace xb::cdx {

std::string orderedDouble(double d) {
  if (d == 0) d = 0;  // -0 sorts as +0
  uint64_t u;
  std::memcpy(&u, &d, 8);
  // Inverting a negative makes larger magnitudes sort lower: -1.0 starts 40 0F, 1.0 starts BF F0.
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
  // A set top bit marks a key built from a non-negative number.
  if (u & 0x8000000000000000ull)
    u ^= 0x8000000000000000ull;
  else
    u = ~u;
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

std::string orderedInt(int32_t v) {
  // Unsigned wraparound keeps order: -1 gives 7FFFFFFF, 0 gives 80000000.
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

}  // namespace xb::cdx
