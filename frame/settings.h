// Settings files `<name>.ini`: one `name = value` per line, values written as
// constants of the language and never evaluated. The readers and writers here
// back the settings methods of the application object (startapp.h); the
// layout read and written is in FORMAT.md beside this file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

// One parsed line: the name (as written, trimmed) and its constant.
struct SettingLine {
  std::string name;
  xb::Value value;
};

// Parses the text of a settings file: lines split at their first "=", names
// and values trimmed, values accepted only as constants. Lines longer than
// 254 characters go on as a line of their own. Lines that do not parse are
// left out.
std::vector<SettingLine> parseSettings(const std::string& utf8);

// Applies one line to the declared variables: a plain setting of the same
// type, or an element of a declared array within its bounds. `e_jazyk` is
// never taken. Returns whether a variable changed.
bool applySetting(const SettingLine& line);

// The line `zapisini` writes for a setting of type `typ` holding `value`, and
// whether it differs from the default `defahodn`; nullopt for a type that is
// not written or a value of another type.
std::optional<std::pair<std::string, bool>> settingLine(const std::string& name, char typ, const xb::Value& value,
                                                       const std::string& defahodn);

// The scrambling pass of settings files: symmetric, keyed by the installation
// setting `e_sifkluc`.
std::string scramble(const std::string& bytes, const std::string& key);

}  // namespace trav
