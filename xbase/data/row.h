// xb::Row: a row held by field name — the named-value store that SCATTER,
// GATHER, INSERT and the programs fill rows through. Names are kept upper
// case and looked up ignoring case; a later set() of a name replaces its value
// and keeps its place.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/value/value.h"

namespace xb {

class Row {
 public:
  Row() = default;
  // Sets (or replaces) the value of `name`.
  Row& set(std::string_view name, Value v);
  // The value of `name`, or nullptr when the row has none.
  const Value* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<std::string, Value>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, Value>> items_;
};

}  // namespace xb
