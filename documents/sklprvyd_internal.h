// The stock document form's own small helpers, shared by its source files.
#pragma once

#include <memory>
#include <string>

#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav::prvyd {

using xb::Value;

inline std::string trimmed(const Value& v) { return v.kind() == xb::Kind::Character || v.kind() == xb::Kind::Memo ? xb::alltrim(v.str()) : std::string(); }

inline std::string text(const std::shared_ptr<xb::Object>& o, const char* name) { return trimmed(xb::propertyValue(o, name)); }

inline bool settingOn(const char* name) {
  char t = xb::vars().type(name);
  if (t == 'L') return xb::vars().get(name).asBool();
  if (t == 'N') return xb::vars().get(name).toDouble() != 0;
  return false;
}
inline double settingNum(const char* name, double def = 0) {
  return xb::vars().type(name) == 'N' ? xb::vars().get(name).toDouble() : def;
}
inline std::string settingText(const char* name) {
  return xb::vars().type(name) == 'C' ? xb::alltrim(xb::vars().get(name).str()) : std::string();
}

}  // namespace trav::prvyd
