// Helpers of the table tests: a scratch folder per test, fixture copies and
// running Debian's Python as an independent reader and writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "xbase/testing/testing.h"

#include "xbase/value/runtime.h"

namespace xb::dbf::testing {

inline std::string fixtureDir() { return std::string(XB_SOURCE_DIR) + "/../shared/fixtures/xbase"; }

class ScratchDir : public xbtest::TempDir {
 public:
  ScratchDir() : TempDir("xbdbf") {}
  std::string path(const std::string& name) const { return str(name); }
  std::string dir() const { return str(); }
  std::string copyFixture(const std::string& name) const {
    std::filesystem::copy_file(fixtureDir() + "/" + name, path(name), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path(name), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path(name);
  }
};

// Runs a Python script with Debian's interpreter; returns its output, sets `rc`.
inline std::string runPython(const ScratchDir&, const std::string& script, int& rc) { return xbtest::runPython(script, &rc); }

// prefix followed by the number (kept out of operator+ on temporaries, which
// GCC 12 misreports under -O2 as an overlapping copy).
inline std::string tagged(const std::string& prefix, long long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

using xbtest::readFile;
using xbtest::writeFile;

}  // namespace xb::dbf::testing
