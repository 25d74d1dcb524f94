// The stock document form's own small helpers, shared by its source files.
#pragma once

#include <memory>
#include <string>

#include "stockui/polia.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav::prvyd {

using xb::Value;

inline std::string trimmed(const Value& v) { return v.kind() == xb::Kind::Character || v.kind() == xb::Kind::Memo ? xb::alltrim(v.str()) : std::string(); }

inline std::string text(const std::shared_ptr<xb::Object>& o, const char* name) { return trimmed(xb::propertyValue(o, name)); }

}  // namespace trav::prvyd
