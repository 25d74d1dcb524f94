// SYS(2015): a unique run-time name, "_" and nine characters of 0-9 A-Z, the
// last ones changing fastest. Names differ at every call in a process and
// between processes running at the same time: they combine a per-process
// sequence that never goes back, seeded from the system time, with the
// process id. Names sort by time of creation within one process.
#pragma once

#include <string>

namespace xb {

std::string uniqueName();

}  // namespace xb
