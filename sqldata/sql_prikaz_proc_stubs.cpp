// Index, view and collation maintenance of sql_prikaz_proc whose full work
// is still to come. Each records its call in `stub_calls` and does the least
// the alignment needs from it; each is one function here, to be replaced by
// its real form.
#include "frame/definitions.h"
#include "sqldata/sql_prikaz_proc.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

// Marks every table of the catalogue datazal for alignment in `vyber_dbf`
// (alias, trieda, ci_ide); the choice by application letters comes later.
bool sql_prikaz_proc::filter_aplikacii(const Value& letters) {
  stub_calls.push_back("filter_aplikacii(" + (letters.isText() ? letters.str() : std::string()) + ")");
  try {
    auto& s = xb::session();
    xb::SelectGuard keep;
    if (!s.used("datazal") && !qvtabsql("DATAZAL")) return false;
    xb::Cursor* d = s.cursor("datazal");
    if (!d || !d->hasField("alias")) return false;
    std::vector<std::pair<std::string, std::string>> rows;
    for (d->goTop(); !d->eof(); d->skip(1))
      rows.push_back({xb::alltrim(d->get("alias").str()), d->hasField("trieda") ? xb::alltrim(d->get("trieda").str()) : std::string()});
    int area = s.areaOf("vyber_dbf");
    if (area == 0) area = s.freeArea();
    s.select(area);
    xb::Cursor& v = s.createCursor("vyber_dbf", {xb::dbf::field("alias", 'C', 50), xb::dbf::field("trieda", 'C', 20),
                                                 xb::dbf::field("ci_ide", 'L', 1)});
    for (const auto& [alias, trieda] : rows)
      v.append({{0, Value::character(alias)}, {1, Value::character(trieda)}, {2, Value::logical(true)}});
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

bool sql_prikaz_proc::zrus_idx() {
  stub_calls.push_back("zrus_idx");
  return true;
}

bool sql_prikaz_proc::vytvor_idx() {
  stub_calls.push_back("vytvor_idx");
  return true;
}

bool sql_prikaz_proc::zapis_collate_mdf() {
  stub_calls.push_back("zapis_collate_mdf(" + default_collation + ")");
  return true;
}

bool sql_prikaz_proc::zisti_proc_sql() {
  stub_calls.push_back("zisti_proc_sql");
  return true;
}

// True when the catalogue lists a base table of that name (case ignored).
bool sql_prikaz_proc::exist_sql_table(const Value& name) {
  stub_calls.push_back("exist_sql_table(" + (name.isText() ? name.str() : std::string()) + ")");
  if (!name.isText() || xb::alltrim(name.str()).empty()) return false;
  xb::odbc::Outcome t = catalogueTables();
  if (!t.ok) return false;
  const auto& rs = t.results[0];
  int n = rs.field("table_name");
  if (n < 0) return false;
  std::string want = xb::lower(xb::alltrim(name.str()));
  for (const auto& row : rs.rows)
    if (row[size_t(n)].isText() && xb::lower(xb::alltrim(row[size_t(n)].str())) == want) return true;
  return false;
}

bool sql_prikaz_proc::jednoduche_oprava() {
  stub_calls.push_back("jednoduche_oprava");
  return true;
}

bool sql_prikaz_proc::sql_druhy_stav() {
  stub_calls.push_back("sql_druhy_stav");
  return true;
}

}  // namespace trav
