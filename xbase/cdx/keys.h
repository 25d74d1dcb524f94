// Index key encoding: how a value becomes the bytes a tag orders by.
// Character keys are code-page bytes padded with blanks (or, under a collation
// sequence other than MACHINE, the collation weights padded with zeros);
// numbers, dates and datetimes are 8-byte order-preserving doubles; a bare
// integer field is 4 bytes; logicals are 'T' or 'F'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A collation sequence for one code page. MACHINE is the identity.
class Collation {
 public:
  // The collation `name` ("" or "MACHINE" = byte order) for `codepage`;
  // known() is false when no weight table is at hand for that pair.
  Collation(std::string_view name, int codepage);
  bool machine() const { return machine_; }
  bool known() const { return machine_ || table_ != nullptr; }
  const std::string& name() const { return name_; }
  // Key bytes of code-page text, `width` characters wide. MACHINE pads with
  // blanks to `width`; a weight table writes up to two bytes per character
  // and pads with zeros to 2 * width.
  std::string key(std::string_view bytes, int width) const;
  // Key bytes of a search string: as key() but without the padding, so that
  // a leading part compares as a prefix.
  std::string prefix(std::string_view bytes) const;
  // The key length of a character expression `width` characters wide.
  int keyLength(int width) const { return machine_ ? width : 2 * width; }

 private:
  const void* table_ = nullptr;
  bool machine_ = true;
  std::string name_;
};

}  // namespace xb::cdx
