// What every fuzz target shares: a scratch folder of its own for the files an
// input becomes (removed at exit), made once per process.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace xb::fuzz {

inline const std::string& scratch() {
  // Kept for the whole run (never freed), so the exit handler can still read it.
  static const std::string* dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "xbfuzz-XXXXXX").string();
    if (!::mkdtemp(t.data())) ::abort();
    auto* d = new std::string(t);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return d;
  }();
  return *dir;
}

inline std::string scratch(const std::string& name) { return scratch() + "/" + name; }

inline void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace xb::fuzz
