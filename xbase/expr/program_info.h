// xb::expr::ProgramInfo: what PROGRAM(), LINENO(), PCOUNT() and PARAMETERS()
// answer — the routines running now, innermost last. Whatever runs program
// text (a script runner, the system's own routines) pushes an Activation
// while a routine runs and keeps its line current; with nothing pushed the
// functions answer as at the top level: "", 0, 0.
#pragma once

#include <string>
#include <vector>

namespace xb::expr {

struct Activation {
  std::string name;  // upper case, as PROGRAM() shows it
  int line = 0;      // the line running now
  int pcount = 0;    // the parameters it was called with
};

struct ProgramInfo {
  std::vector<Activation> stack;
};

ProgramInfo& programInfo();  // rt().ext<ProgramInfo>()

// Pushes an activation for its lifetime.
class ActivationScope {
 public:
  explicit ActivationScope(Activation a) { programInfo().stack.push_back(std::move(a)); }
  ~ActivationScope() { programInfo().stack.pop_back(); }
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;
  Activation& get() { return programInfo().stack.back(); }
};

}  // namespace xb::expr
