// Helpers of the service tests: a DBF firm folder as the current folder, the
// application object `oapp`, settings as public variables, and the service
// tables with the columns the summaries read.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/startapp.h"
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

namespace trav::servicetest {

using xb::Value;
using xbtest::Cells;
using xbtest::Fields;

using xbtest::C;
using xbtest::D;
using xbtest::L;
using xbtest::N;
inline Value T(int y, int m, int d) { return Value::datetime(xb::datetimeFrom(xb::julianFromYmd(y, m, d), 12 * 3600000)); }
inline xb::FieldDef F(const char* n, char t, int w, int d = 0) { return xb::dbf::field(n, t, w, d); }

inline Fields zakazkaFields() {
  Fields f = {F("zakazka", 'C', 10), F("datum", 'D', 8), F("dat_ukon", 'T', 8), F("ukoncenie", 'D', 8),
              F("stav", 'C', 1), F("typopravy", 'C', 1), F("id_technik", 'C', 5), F("id_garant", 'C', 5),
              F("garkat", 'C', 5), F("cdokladu", 'C', 10), F("stredisko", 'C', 5), F("activity", 'C', 1),
              F("zar2r", 'L', 1), F("blok", 'L', 1), F("priorita", 'C', 2), F("popis", 'C', 30)};
  for (const char* n : {"id_techpr", "id_techuk", "id_techvyd", "status_gar", "typzaropr", "predajca", "vynkod", "typ",
                        "vyrobca", "preprdokl", "preprdoklv", "intcgar", "vyr_cislo", "kod_hl", "dira"})
    f.push_back(F(n, 'C', 8));
  f.push_back(F("dat_repo", 'D', 8));
  for (const char* n : {"cena_mat", "cena_prac", "cena_prep", "cena_rych", "nak_cena", "mzda"}) f.push_back(F(n, 'N', 12, 2));
  return f;
}
inline Fields polozkyFields() {
  return {F("id_obj", 'C', 10),   F("skl_cislo", 'C', 10), F("objcis", 'C', 10), F("druh", 'C', 20),
          F("mnozstvo", 'N', 10, 3), F("cena", 'N', 12, 2), F("vykon", 'N', 12, 2), F("mzda", 'N', 12, 2),
          F("username", 'C', 5),  F("praca", 'L', 1),      F("typprace", 'C', 1), F("rozvoz", 'C', 5),
          F("id_technik", 'C', 5), F("dan", 'N', 5, 2),    F("nak_cena", 'N', 12, 2)};
}
inline Fields garantFields() {
  return {F("id_garant", 'C', 5), F("fakt_kedy", 'N', 1), F("firma", 'C', 20), F("partner", 'C', 10),
          F("sklcisry", 'C', 10), F("fa_koefnc", 'N', 6, 2), F("dnirych", 'N', 3), F("lpridary", 'L', 1),
          F("preppausal", 'N', 10, 2), F("sklcisprpa", 'C', 10)};
}
inline Fields druhFields() {
  return {F("skl_cislo", 'C', 10), F("praca", 'L', 1), F("nievykon", 'L', 1), F("typprace", 'C', 1),
          F("mer_jed", 'C', 5), F("mzda", 'N', 10, 2)};
}
inline Fields technikFields() {
  return {F("id_technik", 'C', 5), F("technik", 'C', 20), F("perc_vykon", 'N', 5, 1), F("mzda", 'N', 12, 2),
          F("vykon", 'N', 12, 2), F("material", 'N', 12, 2), F("praca", 'N', 12, 2), F("zahrnute", 'N', 10, 3),
          F("hodiny", 'N', 10, 2)};
}
inline Fields dokladFields() {
  return {F("id_dl", 'C', 10),  F("zakazka", 'C', 10), F("pr_vyd", 'C', 1), F("sklad", 'C', 3),
          F("nak_cena", 'N', 12, 2), F("datum", 'D', 8), F("dod_list", 'C', 10)};
}

// A table at `path` whose rows set the named cells; other cells blank.
inline void makeRows(const std::string& path, const Fields& fields, const std::vector<Cells>& rows) {
  xbtest::makeTable(path, fields, rows);
}

// Stored rows of a table file by a fresh open, keyed by a column.
inline std::map<std::string, std::map<std::string, Value>> stored(const std::string& path, const std::string& key) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  std::map<std::string, std::map<std::string, Value>> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    std::map<std::string, Value> row;
    for (const auto& fd : t->fields()) row[xb::lower(fd.name)] = rec.field(fd.name);
    out[xb::rtrim(row[key].str())] = row;
  }
  return out;
}

struct Firm : xbtest::FirmFolder {
  std::shared_ptr<startapp> app;

  Firm() : FirmFolder("service") { setUp(); }
  void restart() {
    freshRuntime();
    setUp();
  }
  void setUp() {
    start();
    app = std::make_shared<startapp>();
    today(2026, 3, 15);
    xb::vars().declarePublic("oapp").value = Value::object(app);
    for (const char* n : {"v_mzdc", "v_vypmzd", "v_typs", "v_zakmzd", "v_permzd", "v_pnblok"}) setting(n, N(0));
    for (const char* n : {"v_mzdho", "v_mzdry", "v_ablok"}) setting(n, L(false));
    setting("e_mena", C("EUR"));
  }
  // The service tables, empty unless given.
  void tables(const std::vector<Cells>& zak, const std::vector<Cells>& pol = {}, const std::vector<Cells>& garant = {},
              const std::vector<Cells>& druh = {}, const std::vector<Cells>& tech = {},
              const std::vector<Cells>& dokl = {}) {
    makeRows(path("zakazka.dbf"), zakazkaFields(), zak);
    makeRows(path("o_polozky.dbf"), polozkyFields(), pol);
    makeRows(path("v_garant.dbf"), garantFields(), garant);
    makeRows(path("druh_skl.dbf"), druhFields(), druh);
    makeRows(path("v_technik.dbf"), technikFields(), tech);
    makeRows(path("skl_dokl.dbf"), dokladFields(), dokl);
  }
};

// The rows of an open cursor keyed by a column.
inline std::map<std::string, std::map<std::string, Value>> rowsOf(const std::string& alias, const std::string& key) {
  xb::Cursor& c = xb::session().need(alias);
  std::map<std::string, std::map<std::string, Value>> out;
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    std::map<std::string, Value> row;
    for (const auto& fd : c.fields()) row[xb::lower(fd.name)] = c.get(fd.name);
    out[xb::rtrim(row[key].str())] = row;
  }
  return out;
}

}  // namespace trav::servicetest
