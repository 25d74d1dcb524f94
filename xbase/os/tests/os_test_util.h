// Helpers of the os tests: a scratch folder, and running a command through
// the layer under test for its output.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "xbase/os/process.h"
#include "xbase/testing/testing.h"

namespace xb::os::testing {

// A scratch folder whose path reads as text.
class ScratchDir : public xbtest::TempDir {
 public:
  ScratchDir() : TempDir("xbos") {}
  std::string path() const { return str(); }
};

using xbtest::readFile;
using xbtest::writeFile;

inline void makeDirs(const std::string& path) { runProgram({"mkdir", "-p", path}, 10000); }

// The standard output of a command (run without a shell), trailing newline dropped.
inline std::string output(const std::vector<std::string>& argv, const std::string& scratch) {
  std::string out = scratch + "/.out";
  RunOptions o;
  o.stdoutFile = out;
  runProgram(argv, 10000, o);
  std::string s = readFile(out);
  ::unlink(out.c_str());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace xb::os::testing
