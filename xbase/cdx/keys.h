// Index key encoding: how a value becomes the bytes a tag orders by.
// Character keys are code-page bytes padded with blanks (or, under a collation
// sequence other than MACHINE, the collation weights padded with zeros);
// numbers, dates and datetimes are 8-byte order-preserving doubles; a bare
// integer field is 4 bytes; logicals are 'T' or 'F'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/text/collation.h"

namespace xb::cdx {

// The 8 bytes of a double that compare like the number (-0 as +0).
std::string orderedDouble(double d);
double doubleFromOrdered(std::string_view key);
// 4 bytes of a 32-bit integer that compare like it.
std::string orderedInt(int32_t v);
int32_t intFromOrdered(std::string_view key);
// The key of an integer in the 8-byte numeric form other engines give a tag
// on an Integer field: the integer as an ordered double.
inline std::string wideIntKey(std::string_view fourByteKey) { return orderedDouble(double(intFromOrdered(fourByteKey))); }

// The collation sequences of character keys (xbase/text/collation.h).
using Collation = xb::Collation;

}  // namespace xb::cdx
