// Small helpers of the sales form's posting code: settings by name and
// trimmed texts.
#pragma once

#include <string>

#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav::predaj {

inline std::string S(const char* name, const std::string& def = {}) { return xb::setting<std::string>(name, def); }
inline bool B(const char* name, bool def = false) { return xb::setting<bool>(name, def); }
inline double Nset(const char* name, double def = 0) { return xb::setting<double>(name, def); }
inline std::string trim(const std::string& s) { return xb::alltrim(s); }

}  // namespace trav::predaj
