// A firm's tables made on the stand-in as a firm's server gets them: master
// tables (master_mdf, master_idx) written for the tables a test needs, then
// the SQL layer's own alignment (sql_prikaz_proc::skontroluj_mdf) run over
// them. Every table so carries the schema's column types and defaults,
// F_TIMESTAMP, ID_RIADOK with its primary key and the indexes listed, and a
// test meets the constraints a firm's server enforces.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sqldata/sql_prikaz_proc.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"

namespace trav::sqltest {

// One index of a master table: unique unless told.
struct MasterIndex {
  std::string name;
  std::vector<std::string> columns;
  bool unique = true;
};

// One table of the master: `columns` as "name type[(size[,decimals])] [not null]"
// separated by commas, with the master's types (varchar, char, numeric, int,
// bit, datetime, ntext, ...).
struct MasterTable {
  std::string name;
  std::string columns;
  std::vector<MasterIndex> indexes = {};
};

namespace detail {

inline std::vector<std::string> splitColumns(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(xb::alltrim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!xb::alltrim(cur).empty()) out.push_back(xb::alltrim(cur));
  return out;
}

}  // namespace detail

// Writes the master tables of `tables` into `folder` and aligns the database
// on the ODBC handle `handle`, a connection of `server`, with them. Fails the
// running test when the alignment does not run to its end or a table is
// missing after it.
inline void alignFirmTables(xb::odbc::testing::StandIn& server, int handle, const std::string& folder, const std::vector<MasterTable>& tables) {
  server.knownGap("primary key clustered");  // the parser knows no index kind on a key
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  using xb::Value;
  xb::dbf::TableDef mdf;
  mdf.fields = {xb::dbf::field("table_name", 'C', 50), xb::dbf::field("column_nam", 'C', 50), xb::dbf::field("type_name", 'C', 50),
                xb::dbf::field("column_siz", 'N', 10), xb::dbf::field("buffer_len", 'N', 10), xb::dbf::field("decimal_di", 'N', 5),
                xb::dbf::field("nullable", 'N', 5), xb::dbf::field("is_nullabl", 'C', 50), xb::dbf::field("column_def", 'C', 254),
                xb::dbf::field("table_typ", 'C', 5), xb::dbf::field("coll_name", 'C', 50), xb::dbf::field("caption_", 'C', 50)};
  xb::dbf::TableDef idx;
  idx.fields = {xb::dbf::field("name_table", 'C', 50), xb::dbf::field("name_index", 'C', 50), xb::dbf::field("name_colum", 'C', 50),
                xb::dbf::field("keycnt", 'N', 5), xb::dbf::field("status", 'N', 10)};
  xb::dbf::TableDef proc;
  proc.fields = {xb::dbf::field("xtype", 'C', 2), xb::dbf::field("name_sql", 'C', 15), xb::dbf::field("telo", 'M', 4),
                 xb::dbf::field("telo_user", 'M', 4), xb::dbf::field("caption_", 'M', 4)};
  {
    auto m = xb::dbf::Table::create((fs::path(folder) / "master_mdf.dbf").string(), mdf);
    auto i = xb::dbf::Table::create((fs::path(folder) / "master_idx.dbf").string(), idx);
    xb::dbf::Table::create((fs::path(folder) / "master_proc.dbf").string(), proc)->close();
    for (const auto& t : tables) {
      for (const std::string& spec : detail::splitColumns(t.columns)) {
        std::string s = xb::lower(spec);
        bool notNull = false;
        if (size_t at = s.find(" not null"); at != std::string::npos) notNull = true, s = xb::alltrim(s.substr(0, at));
        size_t blank = s.find(' ');
        ASSERT_NE(blank, std::string::npos) << "a master column needs a type: " << spec;
        std::string name = s.substr(0, blank), type = xb::alltrim(s.substr(blank + 1));
        int size = 0, decimals = 0;
        if (size_t open = type.find('('); open != std::string::npos) {
          std::string inner = type.substr(open + 1, type.find(')') - open - 1);
          type = xb::alltrim(type.substr(0, open));
          size = std::stoi(inner);
          if (size_t comma = inner.find(','); comma != std::string::npos) decimals = std::stoi(inner.substr(comma + 1));
        }
        auto r = m->blank();
        r.set("table_name", Value::character(t.name));
        r.set("column_nam", Value::character(name));
        r.set("type_name", Value::character(type));
        r.set("column_siz", Value::number(size));
        r.set("buffer_len", Value::number(size));
        r.set("decimal_di", Value::number(decimals));
        r.set("nullable", Value::number(notNull ? 0 : 1));
        r.set("is_nullabl", Value::character(notNull ? "NO" : "YES"));
        r.set("table_typ", Value::character("TABLE"));
        m->append(r);
      }
      for (const auto& x : t.indexes)
        for (const auto& c : x.columns) {
          auto r = i->blank();
          r.set("name_table", Value::character(t.name));
          r.set("name_index", Value::character(x.name));
          r.set("name_colum", Value::character(c));
          r.set("keycnt", Value::number(double(x.columns.size())));
          r.set("status", Value::number(x.unique ? 2 : 0));
          i->append(r);
        }
    }
    m->close();
    i->close();
  }
  registerSchema();
  auto p = std::dynamic_pointer_cast<sql_prikaz_proc>(xb::createObject("sql_prikaz_proc"));
  ASSERT_TRUE(p);
  p->sqlhndl = handle;
  p->cpathmaster = folder;
  p->lci_full = true;
  p->tvor_protokol = false;
  const bool dev = xb::developmentMode(), deleted = xb::rt().set.deleted, sessionDeleted = xb::session().options.deleted;
  xb::setDevelopmentMode(true);  // the master files come from `folder`
  const bool ok = p->skontroluj_mdf();
  xb::setDevelopmentMode(dev);
  xb::rt().set.deleted = deleted;
  xb::session().options.deleted = sessionDeleted;
  for (const char* alias : {"master_mdf", "master_idx", "master_proc"})
    if (xb::session().used(alias)) xb::session().closeAlias(alias);
  ASSERT_TRUE(ok) << "the alignment stopped: " << p->popis_chyby;
  for (const auto& t : tables) EXPECT_TRUE(p->exist_sql_table(Value::character(t.name))) << "not made: " << t.name << " " << p->popis_chyby;
}

}  // namespace trav::sqltest
