// The outside pieces the statements rely on, as small replaceable layers of
// the current runtime: the opener of the installation's definition tables
// (`qvtabini`), the opener of a file with its associated program
// (`shellexec`) and the form that is active when a fill ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace trav::statements {

struct Layers {
  // Opens the installation's definition table `name` (e.g. "FDF_CODE") in
  // the current data session; true when it is open afterwards.
  std::function<bool(const std::string&)> qvtabini;
  // Opens a file with the program associated with its type. Empty: the
  // desktop's handler, never in an unattended run.
  std::function<bool(const std::string&)> opener;
  // The active form, whose hook `fdf_after` runs after a fill; may be empty.
  std::function<std::shared_ptr<xb::Object>()> activeForm;
};

// The layers of the current runtime.
Layers& layers();

// qvtabini with one argument: the definition table by name. The default
// opens `<name>.dbf` found in the current folder or on the search path
// (the installation's DBQVTABINI folder), shared, under its own name.
bool qvtabini(const std::string& name);

// Opens `file` with its associated program; the result is only informative.
bool shellexec(const std::string& file);

// A stand-in of the opener that records the files instead of opening them.
std::shared_ptr<std::vector<std::string>> recordOpenedFiles();

}  // namespace trav::statements
