// Helpers of the archive tests: generated contents and running Debian's
// independent archive tools through a command line.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "xbase/testing/testing.h"

namespace xbtest {

inline std::string textBytes(std::size_t n) {
  std::string s;
  for (int row = 0; s.size() < n; ++row)
    s += "ROW " + std::to_string(row) + " STOCK ITEM " + std::to_string(row * 7 % 1000) + " 12.50 EUR\r\n";
  s.resize(n);
  return s;
}

// Runs a command line of fixed, test-made arguments; its output is dropped.
inline int run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Runs a command line and gives back its standard output.
inline std::string output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Names of the files below `dir`, relative, '/' separated.
inline std::vector<std::string> filesBelow(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace xbtest
