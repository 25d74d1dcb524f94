// The export programs of the suite that the sales form runs by name: the
// courier exports named by a transport method (`v_preprava.prgexport`) and
// the Samsung parts channel `expdirsamparts`. Only programs registered here
// run; a name read from data that no program has gets a clear message and
// nothing runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav {

using Exporter = std::function<xb::Value(const std::vector<xb::Value>& args)>;

// Registers a program under `name` (case and surrounding blanks ignored) in
// the current runtime; an empty function removes it.
void registerExporter(const std::string& name, Exporter run);
bool exporterKnown(const std::string& name);
// Runs the program; nullopt (after a stop box titled `title`) when no
// program has the name.
std::optional<xb::Value> runExporter(const std::string& name, const std::vector<xb::Value>& args,
                                     const std::string& title);

}  // namespace trav
