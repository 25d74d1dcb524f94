// Helpers of the statement tests: a firm folder as the current folder with
// the period, the journal `dennik` and templates made as small DBF files, and
// reading rows back by field name.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::statementstest {

using xb::Value;
using Fields = std::vector<xb::dbf::FieldDef>;
using Cells = std::map<std::string, Value>;

inline Value C(const std::string& s) { return Value::character(s); }
inline Value L(bool b) { return Value::logical(b); }
inline Value N(double d) { return Value::number(d); }
inline Value D(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

inline std::vector<Value> rowOf(const Fields& fields, const Cells& cells) {
  std::vector<Value> row;
  for (const auto& f : fields) {
    auto it = cells.find(xb::lower(f.name));
    if (it != cells.end()) {
      row.push_back(it->second);
      continue;
    }
    switch (f.type) {
      case 'C': row.push_back(C("")); break;
      case 'M': row.push_back(Value::memo("")); break;
      case 'W': row.push_back(Value::binary("")); break;
      case 'L': row.push_back(L(false)); break;
      case 'D': row.push_back(Value::date(0)); break;
      default: row.push_back(N(0));
    }
  }
  return row;
}

inline void makeTable(const std::string& path, const Fields& fields, const std::vector<Cells>& rows) {
  std::vector<std::vector<Value>> r;
  for (const auto& c : rows) r.push_back(rowOf(fields, c));
  xb::createTableWithRows(path, fields, r);
}

struct Stored {
  std::map<std::string, Value> f;
  std::string s(const std::string& n) const { return xb::rtrim(f.at(n).str()); }
  double n(const std::string& name) const { return f.at(name).toDouble(); }
};

inline std::vector<Stored> rowsOf(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::ReadOnly);
  std::vector<Stored> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    if (rec.deleted()) continue;
    Stored s;
    for (int i = 0; i < t->fieldCount(); ++i) s.f[xb::lower(t->fields()[size_t(i)].name)] = rec.field(i);
    out.push_back(std::move(s));
  }
  return out;
}

inline Fields journalFields() {
  using xb::dbf::field;
  return {field("ucet", 'C', 9),       field("stredisko", 'C', 3), field("datum", 'D', 8),
          field("ma_dat", 'N', 15, 2), field("dal", 'N', 15, 2),   field("zakltyp", 'C', 1)};
}
inline Fields incomeFields() {
  using xb::dbf::field;
  return {field("riadok", 'N', 3),      field("nazov", 'C', 30),   field("ucty", 'C', 60),
          field("nakl", 'C', 1),        field("ks", 'N', 15, 2),   field("ks_tis", 'N', 12),
          field("ozn_1", 'C', 5),       field("ozn_2", 'C', 2),    field("riadky", 'C', 40),
          field("mv", 'L', 1),          field("ucty_ndan", 'C', 60), field("ks_ndan", 'N', 15, 2),
          field("ks_nd_tis", 'N', 12),  field("vys", 'C', 1)};
}
inline Fields balanceFields() {
  using xb::dbf::field;
  return {field("riadok", 'N', 3),     field("nazov", 'C', 30),    field("ucty", 'C', 60),
          field("korekcia", 'C', 60),  field("aktiva", 'C', 1),    field("ozn", 'C', 5),
          field("ozn_1", 'C', 2),      field("ozn_2", 'C', 2),     field("ozn_3", 'C', 2),
          field("ps", 'N', 15, 2),     field("ps_kor", 'N', 15, 2), field("ks_br", 'N', 15, 2),
          field("ks_kor", 'N', 15, 2), field("ks", 'N', 15, 2),    field("ps_tis", 'N', 12),
          field("ks_br_tis", 'N', 12), field("ks_kor_tis", 'N', 12), field("ks_tis", 'N', 12),
          field("mv", 'L', 1),         field("poradie", 'N', 4)};
}
inline Fields cashflowFields() {
  using xb::dbf::field;
  return {field("nazov", 'C', 30), field("ucty", 'C', 60), field("odkial", 'C', 4), field("ks", 'N', 15, 2),
          field("ozn_1", 'C', 1),  field("ozn_2", 'C', 1), field("ozn_3", 'C', 1)};
}

// A firm folder as the current folder, the period 2026 and a test presenter.
struct Folder {
  std::unique_ptr<xb::RuntimeScope> scope = std::make_unique<xb::RuntimeScope>();
  xbtest::TempDir dir{"statements"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();

  Folder() {
    xb::setPresenter(shown);
    xb::setProgramName("QVARO");
    xb::os::setDefaultFolder(dir.str());
    auto& v = xb::vars();
    v.declarePublic("zac_ob").value = D(2026, 1, 1);
    v.declarePublic("kon_ob").value = D(2026, 12, 31);
  }
  std::string path(const std::string& name) const { return dir.str(name); }
  void journal(const std::vector<Cells>& rows) { makeTable(path("dennik.dbf"), journalFields(), rows); }
  // r_rozv stays open for exclusive use: its alias is closed to read it.
  std::vector<Stored> rows(const std::string& table) const {
    if (table == "r_rozv" && xb::session().used("rozvaha")) xb::session().closeAlias("rozvaha");
    return rowsOf(path(table + ".dbf"));
  }
  std::vector<xb::TestPresenter::Shown> boxes() const {
    std::vector<xb::TestPresenter::Shown> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s);
    return out;
  }
};

// A journal row of the period.
inline Cells J(const std::string& ucet, double md, double dal, int month = 6, const std::string& kind = "") {
  return {{"ucet", C(ucet)}, {"datum", D(2026, month, 15)}, {"ma_dat", N(md)}, {"dal", N(dal)}, {"zakltyp", C(kind)}};
}

}  // namespace trav::statementstest
