/*
 * Gives the statement code one place to reach definition tables, associated programs and child
 * processes. The calls that reach outside first look for a replacement function in the runtime's
 * Layers and fall back to the xbase OS or session layer only when none is set. A replacement
 * therefore takes over the whole call, including the checks that the fallback makes on names and
 * arguments.
 */
#include "statements/local_layers.h"

#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/strings.h"
#include "xbase/ui/program.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace trav::statements {

Layers& layers() { return xb::rt().ext<Layers>(); }

bool qvtabini(const std::string& name) {
  if (layers().qvtabini) return layers().qvtabini(name);
  const std::string alias = xb::lower(xb::alltrim(name));
  // A definition table is a plain name of the installation, never a path.
  if (alias.empty() || alias.find_first_of("/\\:.") != std::string::npos) return false;
  // A table already open under this alias counts as success and keeps its record position and
  // mode.
  auto& s = xb::session();
  if (s.used(alias)) return true;
  const auto found = xb::os::findFile(alias, "dbf");
  if (!found) return false;
  const int selected = s.selected();
  try {
    xb::UseOptions o;
    o.table = *found;
    o.alias = alias;
    o.newArea = true;
    o.exclusive = false;
    s.use(o);
    s.select(selected);
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

bool shellexec(const std::string& file) {
  if (layers().opener) return layers().opener(file);
  if (xb::unattended()) return false;
  return xb::os::openDocument(file);
}

bool startProgram(const std::vector<std::string>& argv) {
  if (layers().startProgram) return layers().startProgram(argv);
  if (argv.empty()) return false;
  // The child stays ours until the run ends; it is reaped then.
  static std::vector<std::unique_ptr<xb::os::ChildProcess>> started;
  auto child = std::make_unique<xb::os::ChildProcess>();
  if (!child->start(argv)) return false;
  started.push_back(std::move(child));
  return true;
}

std::shared_ptr<std::vector<std::string>> recordOpenedFiles() {
  auto files = std::make_shared<std::vector<std::string>>();
  // The lambda holds its own shared pointer, so the list stays valid however long the opener is
  // installed.
  layers().opener = [files](const std::string& f) {
    files->push_back(f);
    return true;
  };
  return files;
}

}  // namespace trav::statements
