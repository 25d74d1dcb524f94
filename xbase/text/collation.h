// xb::Collation: the collation sequences of the table engine (MACHINE,
// GENERAL, SLOVAK, CZECH) for the code pages the firm's data use. A sequence
// turns code-page bytes into weights whose byte order is the sequence's order;
// index tags store those weights, and string comparisons under SET COLLATE
// compare them. MACHINE is the identity (byte order).
//
// Weights come from the engine's weight tables (collation_tables.inc, made by
// gen_collations.py): one or two weight bytes per character, and letter pairs
// such as "CH" that sort as one letter and write one weight.
#pragma once

#include <string>
#include <string_view>

namespace xb {

class Collation {
 public:
  // The collation `name` ("" or "MACHINE" = byte order) for `codepage`;
  // known() is false when no weight table is at hand for that pair.
  Collation(std::string_view name, int codepage);
  bool machine() const { return machine_; }
  bool known() const { return machine_ || table_ != nullptr; }
  // Upper case, blanks trimmed; "MACHINE" for byte order.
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

// The canonical name of a collation sequence the runtime knows ("MACHINE",
// "GENERAL", "SLOVAK", "CZECH"; any case, blanks trimmed); "" for any other.
std::string collationName(std::string_view name);

// The code page whose weight table orders text inside the program (UTF-8)
// when it is compared under a collation: the firm's tables' 1250.
constexpr int kCollationCodepage = 1250;

// Compares UTF-8 texts under the collation `name` as the language's <, >,
// <=, >= do: the shorter one is padded with blanks; with `prefix` (SET EXACT
// OFF) only the first LEN(b) characters of a count. Returns -1, 0 or 1.
// MACHINE (or an unknown name) gives the byte order of the code page.
int collateCompare(std::string_view a, std::string_view b, bool prefix, const std::string& name);

}  // namespace xb
