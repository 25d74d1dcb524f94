// Helpers of the table tests: a scratch folder per test, fixture copies and
// running Debian's Python as an independent reader and writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "xbase/value/runtime.h"

namespace xb::dbf::testing {

inline std::string fixtureDir() { return std::string(XB_SOURCE_DIR) + "/../shared/fixtures/xbase"; }

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/xbdbfXXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  std::string copyFixture(const std::string& name) const {
    std::filesystem::copy_file(fixtureDir() + "/" + name, path(name), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path(name), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path(name);
  }

 private:
  std::string dir_;
};

// Runs a Python script with Debian's interpreter; returns its stdout, sets `rc`.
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

// prefix followed by the number (kept out of operator+ on temporaries, which
// GCC 12 misreports under -O2 as an overlapping copy).
inline std::string tagged(const std::string& prefix, long long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

inline std::string readFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void writeFile(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace xb::dbf::testing
