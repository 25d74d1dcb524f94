// Test support for the suite's business tests: a firm folder as the current
// folder of a fresh runtime with a recording presenter, small DBF tables made
// from named cells, and the rows of a table read back from disk by a fresh
// open. Each test folder's own support header adds its firm's objects,
// settings and tables on top.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xbase/data/commands.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace xbtest {

inline xb::Value C(const std::string& s) { return xb::Value::character(s); }
inline xb::Value L(bool b) { return xb::Value::logical(b); }
inline xb::Value N(double d) { return xb::Value::number(d); }
inline xb::Value D(int y, int m, int d) { return xb::Value::date(xb::julianFromYmd(y, m, d)); }

using Fields = std::vector<xb::dbf::FieldDef>;
using Cells = std::map<std::string, xb::Value>;  // by lower-case field name

// The value of a cell no test names: blank text, an empty memo or blob,
// false, an empty date or datetime, zero.
inline xb::Value blankOf(const xb::dbf::FieldDef& f) {
  switch (f.type) {
    case 'C': return C("");
    case 'M': return xb::Value::memo("");
    case 'W': return xb::Value::binary("");
    case 'L': return L(false);
    case 'D': return xb::Value::date(0);
    case 'T': return xb::Value::datetime(0);
    default: return N(0);
  }
}

inline std::vector<xb::Value> rowOf(const Fields& fields, const Cells& cells) {
  std::vector<xb::Value> row;
  for (const auto& f : fields) {
    auto it = cells.find(xb::lower(f.name));
    row.push_back(it != cells.end() ? it->second : blankOf(f));
  }
  return row;
}

// A new table at `path` whose rows set the named cells; the others blank.
inline void makeTable(const std::string& path, const Fields& fields, const std::vector<Cells>& rows) {
  std::vector<std::vector<xb::Value>> r;
  for (const auto& c : rows) r.push_back(rowOf(fields, c));
  xb::createTableWithRows(path, fields, r);
}

// One stored row by lower-case field name, with its delete mark.
struct Stored {
  std::map<std::string, xb::Value> f;
  bool deleted = false;
  std::string s(const std::string& n) const { return xb::rtrim(f.at(n).str()); }
  double n(const std::string& name) const { return f.at(name).toDouble(); }
};

// The rows of the table at `path` in record order, deleted ones only when
// asked for.
inline std::vector<Stored> rowsOf(const std::string& path, bool withDeleted = false,
                                  xb::dbf::OpenMode mode = xb::dbf::OpenMode::Shared) {
  auto t = xb::dbf::Table::open(path, mode);
  std::vector<Stored> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    if (rec.deleted() && !withDeleted) continue;
    Stored s;
    s.deleted = rec.deleted();
    for (int i = 0; i < t->fieldCount(); ++i) s.f[xb::lower(t->fields()[size_t(i)].name)] = rec.field(i);
    out.push_back(std::move(s));
  }
  return out;
}

// A temporary firm folder and the runtime a test runs in. start() (called by
// the owner's constructor) makes a fresh presenter the runtime's, names the
// program and makes the folder the current one; freshRuntime() replaces the
// runtime, as another run over the same folder would have it.
struct FirmFolder {
  std::unique_ptr<xb::RuntimeScope> scope = std::make_unique<xb::RuntimeScope>();
  TempDir dir;
  std::shared_ptr<xb::TestPresenter> shown;

  explicit FirmFolder(const std::string& name) : dir(name) {}

  void start(const std::string& program = "QVARO") {
    shown = std::make_shared<xb::TestPresenter>();
    xb::setPresenter(shown);
    xb::setProgramName(program);
    xb::os::setDefaultFolder(dir.str());
  }
  void freshRuntime() {
    scope.reset();
    scope = std::make_unique<xb::RuntimeScope>();
  }
  // The runtime's clock stands at 10:00 of the day.
  void today(int y, int m, int d) {
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(y, m, d), 10 * 3600000));
  }
  void setting(const std::string& name, const xb::Value& v) { xb::vars().declarePublic(name).value = v; }
  std::string path(const std::string& name) const { return dir.str(name); }
  std::vector<xb::TestPresenter::Shown> boxes() const {
    std::vector<xb::TestPresenter::Shown> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s);
    return out;
  }
};

}  // namespace xbtest
