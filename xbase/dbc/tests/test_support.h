// Helpers of the container tests: a scratch folder per test and Debian's
// Python as an independent reader.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "xbase/testing/testing.h"

#include "xbase/dbc/database.h"
#include "xbase/value/error.h"

namespace xb::dbc::testing {

class ScratchDir : public xbtest::TempDir {
 public:
  ScratchDir() : TempDir("xbdbc") {}
  std::string path(const std::string& name) const { return str(name); }
  std::string dir() const { return str(); }
};

// Runs a Python script with Debian's interpreter; returns its output, sets `rc`.
inline std::string runPython(const ScratchDir&, const std::string& script, int& rc) { return xbtest::runPython(script, &rc); }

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

using xbtest::readFile;

// A field of a member table.
inline FieldSpec col(std::string name, char type, int width = 0, int dec = 0) {
  FieldSpec f;
  f.name = std::move(name);
  f.type = type;
  f.width = width;
  f.decimals = dec;
  return f;
}

}  // namespace xb::dbc::testing
