// The index, view and collation maintenance methods of sql_prikaz_proc: each
// notes its call in `stub_calls` (the alignment's order is checked by it) and
// does its work in schema_maint.cpp.
#include "sqldata/schema_maint.h"
#include "sqldata/sql_prikaz_proc.h"

namespace trav {

using xb::Value;

namespace {
std::string textArg(const Value& v) { return v.isText() ? v.str() : std::string(); }
}  // namespace

bool sql_prikaz_proc::filter_aplikacii(const Value& letters) {
  stub_calls.push_back("filter_aplikacii(" + textArg(letters) + ")");
  return maint::filter_aplikacii(*this, letters);
}

bool sql_prikaz_proc::zrus_idx() {
  stub_calls.push_back("zrus_idx");
  return maint::zrus_idx(*this);
}

bool sql_prikaz_proc::vytvor_idx() {
  stub_calls.push_back("vytvor_idx");
  return maint::vytvor_idx(*this);
}

bool sql_prikaz_proc::zapis_collate_mdf() {
  stub_calls.push_back("zapis_collate_mdf(" + default_collation + ")");
  return maint::zapis_collate_mdf(*this);
}

bool sql_prikaz_proc::zisti_proc_sql() {
  stub_calls.push_back("zisti_proc_sql");
  return maint::zisti_proc_sql(*this);
}

bool sql_prikaz_proc::exist_sql_table(const Value& name) {
  stub_calls.push_back("exist_sql_table(" + textArg(name) + ")");
  return maint::exist_sql_table(*this, name);
}

bool sql_prikaz_proc::jednoduche_oprava() {
  stub_calls.push_back("jednoduche_oprava");
  return maint::jednoduche_oprava(*this);
}

bool sql_prikaz_proc::sql_druhy_stav() {
  stub_calls.push_back("sql_druhy_stav");
  return maint::sql_druhy_stav(*this);
}

}  // namespace trav
