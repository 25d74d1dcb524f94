// Helpers of the os tests: a scratch folder removed at the end, small file
// writers, and running a command for its output.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "xbase/os/process.h"

namespace xb::os::testing {

class ScratchDir {
 public:
  ScratchDir() {
    const char* t = std::getenv("TMPDIR");
    std::string base = (t && *t) ? t : "/tmp";
    path_ = base + "/xbos-XXXXXX";
    if (!::mkdtemp(path_.data())) std::abort();
  }
  ~ScratchDir() { runProgram({"rm", "-rf", path_}, 30000); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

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
