// Helpers of the container tests: a scratch folder per test and Debian's
// Python as an independent reader.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "xbase/value/error.h"

namespace xb::dbc::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/xbdbcXXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Runs a Python script with Debian's interpreter; returns its output, sets `rc`.
inline std::string runPython(const ScratchDir& d, const std::string& script, int& rc) {
  std::string sp = d.path("script.py");
  std::ofstream(sp) << script;
  std::string cmd = "/usr/bin/python3 " + sp + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  rc = ::pclose(p);
  return out;
}

// The engine number of the xb::Error that `f` throws, 0 when it throws none.
template <class F>
int errorOf(F&& f) {
  try {
    f();
  } catch (const xb::Error& e) {
    return e.number();
  }
  return 0;
}

inline std::string readFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace xb::dbc::testing
