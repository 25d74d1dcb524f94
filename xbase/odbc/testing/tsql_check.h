// A T-SQL syntax check by an independent parser: node-sql-parser (transactsql
// dialect) run by node as one long-lived child process. The tests' stand-in
// sends every statement through it.
#pragma once

#include <string>
#include <string_view>

namespace xb::odbc::testing {

class TsqlCheck {
 public:
  // The process's checker, or null when node or node-sql-parser cannot be
  // found (the reason is printed once to stderr: the check is then off).
  // The package is looked for in $XB_NODE_MODULES, else in build-tools/
  // node_modules of the source tree (scripts/setup-npm installs it there).
  static TsqlCheck* shared();

  ~TsqlCheck();
  // True when the parser accepts `statement`; else false with its message.
  // ? markers are given to the parser as @p1, @p2, ...
  bool accepts(std::string_view statement, std::string& error);

 private:
  TsqlCheck() = default;
  bool start(const std::string& modules, std::string& why);
  int pid_ = -1, in_ = -1, out_ = -1;
  std::string pending_;
};

}  // namespace xb::odbc::testing
