// The running program: its name (one binary serves TRAVKOM, TRAVSMS, ... through
// links, so the name comes from the name it was started under), its start
// folder, and whether it runs unattended. Kept in the runtime.
#pragma once

#include <string>

namespace xb {

// The executable's base name as started (a link's own name), upper case,
// without extension; a name set with setProgramName wins.
std::string programName();
void setProgramName(std::string name);

// The folder the program started in (the current folder when first asked,
// unless set); the message log lives there.
std::string startFolder();
void setStartFolder(std::string folder);

// The caller's batch flag (`web_lbatch`, `lbatch`) for the run.
void setBatch(bool on);
bool batch();
// No message may block: the program's name begins with "TRAV" or the batch
// flag is set.
bool unattended();

// The program's message log: the start folder, the program's name in lower
// case and "-messages.log" (travkom-messages.log).
std::string messageLogPath();

}  // namespace xb
