// Helpers of the backup tests: a fresh runtime with a firm folder and its
// catalogue `datazal` on disk, the application object, tables made with
// their rows, and readers of tables on disk.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/zalohy.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/value/value.h"
#include "xbase/vars/vars.h"

namespace baktest {

using xb::Value;
namespace fs = std::filesystem;

inline Value C(const std::string& s) { return Value::character(s); }
inline Value N(double d) { return Value::number(d); }
inline Value L(bool b) { return Value::logical(b); }

// One row of the catalogue.
struct Cat {
  std::string alias;
  bool exportFlag = false, aktual = false, ciselnik = false, lpicture = false, neobnov = false;
  std::string trieda = "S", druct = "", podm = "", kluc = "", nkluc = "", nadralias = "", primkey = "";
};

struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"backup"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<trav::startapp> app = std::make_shared<trav::startapp>();
  std::string firm;

  explicit Env(const std::string& firmName = "FIRMA1") {
    fs::create_directories(dir / firmName);
    fs::create_directories(dir / "DBQVTABINI");
    firm = dir / firmName;
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    xb::setStartFolder(dir.str());
    xb::os::setSearchPath(dir / "DBQVTABINI");
    xb::os::setDefaultFolder(firm);
    xb::vars().declarePublic("oapp").value = Value::object(app);
    xb::vars().declarePublic("druc").value = C("P");
    app->cusername = "adam";
    trav::registerBackup();
  }

  void catalogue(const std::vector<Cat>& rows) {
    std::vector<xb::FieldDef> f = {
        xb::dbf::field("alias", 'C', 20),    xb::dbf::field("calias", 'C', 20), xb::dbf::field("export", 'L', 1),
        xb::dbf::field("aktual", 'L', 1),    xb::dbf::field("nadralias", 'C', 20), xb::dbf::field("nkluc", 'C', 10),
        xb::dbf::field("ciselnik", 'L', 1),  xb::dbf::field("kluc", 'C', 20),   xb::dbf::field("primkey", 'C', 10),
        xb::dbf::field("podm", 'C', 60),     xb::dbf::field("lpicture", 'L', 1), xb::dbf::field("neobnov", 'L', 1),
        xb::dbf::field("trieda", 'C', 20),   xb::dbf::field("druct", 'C', 1)};
    std::vector<std::vector<Value>> v;
    for (const auto& r : rows)
      v.push_back({C(r.alias), C(r.alias), L(r.exportFlag), L(r.aktual), C(r.nadralias), C(r.nkluc), L(r.ciselnik),
                   C(r.kluc), C(r.primkey), C(r.podm), L(r.lpicture), L(r.neobnov), C(r.trieda), C(r.druct)});
    fs::remove(dir / "DBQVTABINI/datazal.dbf");
    xb::createTableWithRows(dir / "DBQVTABINI/datazal.dbf", f, v);
  }
};

// A table made with its rows (path without ".dbf" is taken in the firm folder).
inline void table(const std::string& path, const std::vector<xb::FieldDef>& fields,
                  const std::vector<std::vector<Value>>& rows) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::create_directories(fs::path(path).parent_path(), ec);
  xb::createTableWithRows(path, fields, rows);
}

// The rows of a table on disk (deleted rows left out), each field as text.
inline std::vector<std::vector<std::string>> rowsOf(const std::string& path, const std::vector<std::string>& cols) {
  std::vector<std::vector<std::string>> out;
  auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::ReadOnly, true);
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (c->deleted()) continue;
    std::vector<std::string> row;
    for (const auto& n : cols) {
      Value v = c->get(c->fieldIndex(n));
      if (v.isText())
        row.push_back(xb::rtrim(v.str()));
      else if (v.kind() == xb::Kind::Logical)
        row.push_back(v.asBool() ? ".T." : ".F.");
      else if (v.isNumeric())
        row.push_back(xb::alltrim(std::to_string(int64_t(v.toDouble()))));
      else
        row.push_back("?");
    }
    out.push_back(row);
  }
  c->close();
  return out;
}

// The aliases of the live rows of `datalist`.
inline std::vector<std::string> listed() {
  std::vector<std::string> out;
  xb::Cursor* c = xb::session().cursor("datalist");
  if (!c) return out;
  for (c->goTop(); !c->eof(); c->skip())
    if (!c->deleted()) out.push_back(xb::alltrim(c->get(c->fieldIndex("alias")).str()));
  return out;
}

}  // namespace baktest

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace baktest {

// Another process using a table: opens it shared (and locks record `lock`
// when not 0) and keeps it so until release() or the end of the guard.
class OtherUser {
 public:
  OtherUser(const std::string& table, uint32_t lock, const std::string& scratch)
      : ready_(scratch + "/other.ready"), done_(scratch + "/other.done") {
    std::error_code ec;
    fs::remove(ready_, ec);
    fs::remove(done_, ec);
    pid_ = ::fork();
    if (pid_ == 0) {
      {
        auto t = xb::dbf::Table::open(table, xb::dbf::OpenMode::Shared);
        if (lock) t->rlock(lock);
        xbtest::writeFile(ready_, "1");
        for (int i = 0; i < 400 && !fs::exists(done_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      ::_exit(0);
    }
    for (int i = 0; i < 400 && !fs::exists(ready_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~OtherUser() { release(); }
  void release() {
    if (pid_ <= 0) return;
    xbtest::writeFile(done_, "1");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  std::string ready_, done_;
  pid_t pid_ = 0;
};

// Runs `body` in a child process that dies (as if killed) when the
// transaction it commits reaches the point just before its commit marker.
// Answers the child's exit status (9 when it died there).
inline int killedAtCommit(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    xb::setCommitProbe([](int step) {
      if (step == 1) ::_exit(9);
    });
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output (and whatever the command sends there) of a shell command.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A DOS table: FoxBASE+ layout, text in code page 895, no code-page mark.
inline void dosTable(const std::string& path, const std::vector<xb::FieldDef>& fields,
              const std::vector<std::vector<Value>>& rows) {
  fs::create_directories(fs::path(path).parent_path());
  xb::dbf::TableDef def;
  def.version = xb::dbf::version::FoxBase;
  def.codepage = 895;
  def.fields = fields;
  xb::dbf::Table::create(path, def).reset();
  {
    auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::Exclusive);
    for (const auto& r : rows) {
      std::vector<std::pair<int, Value>> v;
      for (size_t i = 0; i < r.size(); ++i) v.push_back({int(i), r[i]});
      c->append(v);
    }
    c->close();
  }
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(29);
  f.put(0);
}

}  // namespace baktest
