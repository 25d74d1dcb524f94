// Field values of the current row by name, for the stock routines that read
// tables whose layout varies by installation: a missing field, a null or a
// value of another type reads as empty.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/data/cursor.h"
#include "xbase/data/session.h"

namespace trav::fields {

inline std::string text(const xb::Cursor& c, const char* name) {
  if (!c.hasField(name)) return {};
  xb::Value v = c.get(name);
  return v.isText() ? v.str() : std::string();
}
inline double number(const xb::Cursor& c, const char* name) {
  if (!c.hasField(name)) return 0;
  xb::Value v = c.get(name);
  return v.isNumeric() && !v.isNull() ? v.toDouble() : 0;
}
// The Julian day of a date field; 0 for an empty date.
inline int32_t date(const xb::Cursor& c, const char* name) {
  if (!c.hasField(name)) return 0;
  xb::Value v = c.get(name);
  return xb::typeLetter(v) == 'D' && !v.isNull() ? v.julian() : 0;
}

// A table opened in a free area under `alias`; nullptr when it cannot be.
inline xb::Cursor* openTable(const std::string& table, const std::string& alias, bool exclusive,
                             bool noUpdate = false) {
  auto& s = xb::session();
  try {
    xb::UseOptions o;
    o.table = table;
    o.alias = alias;
    o.newArea = true;
    o.exclusive = exclusive;
    o.noUpdate = noUpdate;
    s.use(o);
    return s.cursor(alias);
  } catch (const std::exception&) {
    if (s.used(alias)) s.closeAlias(alias);
    return nullptr;
  }
}

}  // namespace trav::fields
