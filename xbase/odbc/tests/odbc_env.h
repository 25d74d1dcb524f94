// Test support: a private ODBC configuration in a temporary folder (ODBCSYSINI
// and ODBCINI point there, so the machine's own configuration never counts)
// with the SQLite, FreeTDS and PostgreSQL drivers registered where their
// libraries are found.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace xb::odbc::test {

namespace fs = std::filesystem;

// The first file named `name` under the usual library folders, "" if none.
inline std::string findLibrary(const std::string& name) {
  for (const char* root : {"/usr/lib", "/usr/lib64", "/usr/local/lib"}) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it.depth() > 3) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->path().filename() == name) return it->path().string();
    }
  }
  return {};
}

struct Drivers {
  std::string dir, sqlite, freetds, postgres;
};

// Written once per process, before the first ODBC call.
inline const Drivers& drivers() {
  // Never destroyed: the exit handler below still reads it.
  static const Drivers* d = [] {
    auto* rp = new Drivers;
    Drivers& r = *rp;
    char tmpl[] = "/tmp/xb_odbc_ini_XXXXXX";
    r.dir = mkdtemp(tmpl);
    r.sqlite = findLibrary("libsqlite3odbc.so");
    r.freetds = findLibrary("libtdsodbc.so");
    r.postgres = findLibrary("psqlodbcw.so");
    std::ofstream inst(r.dir + "/odbcinst.ini");
    if (!r.sqlite.empty()) inst << "[SQLite3]\nDescription=SQLite3 ODBC\nDriver=" << r.sqlite << "\n\n";
    if (!r.freetds.empty()) inst << "[FreeTDS]\nDescription=FreeTDS\nDriver=" << r.freetds << "\n\n";
    if (!r.postgres.empty()) inst << "[PostgreSQL Unicode]\nDescription=PostgreSQL\nDriver=" << r.postgres << "\n\n";
    std::ofstream(r.dir + "/odbc.ini") << "";
    setenv("ODBCSYSINI", r.dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (r.dir + "/odbc.ini").c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(drivers().dir, ec);
    });
    return rp;
  }();
  return *d;
}

// A temporary folder removed with the object.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/xb_odbc_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace xb::odbc::test
