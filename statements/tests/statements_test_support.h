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
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::statementstest {

using xb::Value;
using xbtest::Cells;
using xbtest::Fields;

using xbtest::C;
using xbtest::D;
using xbtest::L;
using xbtest::N;
using xbtest::makeTable;
using xbtest::rowOf;
using xbtest::Stored;

inline std::vector<Stored> rowsOf(const std::string& path) {
  return xbtest::rowsOf(path, false, xb::dbf::OpenMode::ReadOnly);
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
struct Folder : xbtest::FirmFolder {
  Folder() : FirmFolder("statements") {
    start();
    auto& v = xb::vars();
    v.declarePublic("zac_ob").value = D(2026, 1, 1);
    v.declarePublic("kon_ob").value = D(2026, 12, 31);
  }
  void journal(const std::vector<Cells>& rows) { makeTable(path("dennik.dbf"), journalFields(), rows); }
  // r_rozv stays open for exclusive use: its alias is closed to read it.
  std::vector<Stored> rows(const std::string& table) const {
    if (table == "r_rozv" && xb::session().used("rozvaha")) xb::session().closeAlias("rozvaha");
    return rowsOf(path(table + ".dbf"));
  }
};

// A journal row of the period.
inline Cells J(const std::string& ucet, double md, double dal, int month = 6, const std::string& kind = "") {
  return {{"ucet", C(ucet)}, {"datum", D(2026, month, 15)}, {"ma_dat", N(md)}, {"dal", N(dal)}, {"zakltyp", C(kind)}};
}

}  // namespace trav::statementstest
