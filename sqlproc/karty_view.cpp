// The card view s_druhy with one stock column per warehouse, built by the
// builder the structure check shares, with the warehouses as `sklady`
// delivers them and LOCATION in the view; and the column captions of
// `druh_skl` that reporting tools show.
#include <optional>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "sqldata/schema_maint.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

// Works in two stages: the warehouse codes are collected first, then the shared builder gets them
// along with a callable that sends its statements. Nothing is returned, so a failure shows in the
// log or as a noted error, not to the caller.
void s_sqlproc::sql_druhy_stav() {
  try {
    std::vector<std::string> codes;
    {
      xb::SelectGuard keep;
      if (!opendbf(Value::character("sklady"))) return;
      xb::Cursor& w = xb::session().need("sklady");
      // The walk goes by record number with the filter cleared, so the codes come in record order;
      // deleted records are skipped one by one.
      w.setFilter("");
      for (uint32_t r = 1; r <= w.reccount(); ++r) {
        w.go(r);
        if (!w.deleted()) codes.push_back(xb::alltrim(w.get("sklad").str()));
      }
      // Set after the loop, this filter does not touch the collected codes: XXX and RRR are among
      // them if the table holds them.
      w.setFilter("!(ALLTRIM(sklad) == 'XXX') .AND. !(ALLTRIM(sklad) == 'RRR')");
      w.goTop();
    }
    maint::DruhyStavOptions opt;
    opt.addColumns = false;
    opt.codeOrder = false;
    opt.location = true;
    opt.silent = false;
    const double h = sqlhndl();
    maint::druhyStavBuild(
        [&](const std::string& sql) {
          // The connection is looked up for each statement, and a handle of zero or less skips the
          // lookup. A missing connection comes back as a failed outcome, so the builder meets it
          // the same way as a failed statement.
          int handle = int(h);
          xb::odbc::Connection* c = handle > 0 ? xb::odbc::connection(handle) : nullptr;
          if (!c) return xb::odbc::Outcome::failure("Connection handle is invalid", "08003");
          std::vector<xb::odbc::Param> none;
          xb::odbc::Outcome o = c->execute(sql, none);
          if (!o.ok) xb::odbc::noteFailure(o, handle);
          return o;
        },
        codes, opt);
  } catch (const std::exception& e) {
    loguj(std::string("sql_druhy_stav: ") + e.what());
  }
}

namespace {

// The caption of a column of `druh_skl`, the name compared as the server
// stores it; none for a column that gets no caption.
std::optional<std::string> popisStlpca(const std::string& c) {
  // The prefix test is case-sensitive. A stock column gets its own name with only the first letter
  // large: "stavBA" gives "Stavba", while "STAVBA" fails the test and ends without a caption.
  if (c.rfind("stav", 0) == 0) {
    if (c == "stav") return std::nullopt;
    // These are prefixes too, so a longer name such as "stavOBJ1" is left out as well.
    for (const char* p : {"stavRRR", "stavXXX", "stavOBJ", "stavNAHR"})
      if (c.rfind(p, 0) == 0) return std::nullopt;
    return xb::upper(c.substr(0, 1)) + xb::lower(c.substr(1));
  }
  static const std::pair<const char*, const char*> labels[] = {
      {"location", "s_txloc"}, {"vyrobca", "s_txvyr"},   {"textecr", "s_txerp"},   {"rezerva1", "s_txrez1"},
      {"rezerva2", "s_txrez2"}, {"rezerva3", "s_txrez3"}, {"rezerva4", "s_txrez4"}};
  // The caption is read from the settings at each call. A listed column returns a value whatever
  // its setting holds, so the caller rewrites its caption.
  for (const auto& [col, setting] : labels)
    if (c == col) return xb::alltrim(xb::setting<std::string>(setting, ""));
  return std::nullopt;
}

}  // namespace

bool s_sqlproc::sql_popis_stav() {
  const int h = int(sqlhndl());
  xb::odbc::Connection* c = h > 0 ? xb::odbc::connection(h) : nullptr;
  // 1. The schema of the firm's tables: the first that holds a base table.
  xb::odbc::Outcome t = c ? c->tables("%", "TABLE") : xb::odbc::Outcome::failure("Connection handle is invalid", "08003");
  // A null connection has become a failed outcome by now, so this return is what allows the
  // unchecked use of c further down.
  if (!t.ok || t.results.empty()) {
    if (!t.ok) xb::odbc::noteFailure(t, h);
    xb::messageBox("chyba pri zistovani nastavenej databazy ...");
    return false;
  }
  std::string schema;
  {
    const auto& rs = t.results.front();
    // -1 means the column was not found; every row is then skipped and the schema falls back to
    // dbo.
    int ns = -1, nt = -1;
    for (size_t i = 0; i < rs.fields.size(); ++i) {
      if (xb::lower(rs.fields[i].name) == "table_schem") ns = int(i);
      if (xb::lower(rs.fields[i].name) == "table_name") nt = int(i);
    }
    for (const auto& r : rs.rows) {
      if (ns < 0 || nt < 0 || !r[ns].isText() || !r[nt].isText()) continue;
      if (xb::lower(xb::alltrim(r[nt].str())) == "dtproperties" || xb::alltrim(r[ns].str()).empty()) continue;
      schema = xb::alltrim(r[ns].str());
      break;
    }
  }
  if (schema.empty()) schema = "dbo";
  // 2. The column list of druh_skl.
  xb::odbc::Outcome cols = c->columns("druh_skl");
  if (!cols.ok || cols.results.empty() || cols.results.front().rows.empty()) {
    if (!cols.ok) xb::odbc::noteFailure(cols, h);
    return false;
  }
  std::vector<std::string> names;
  {
    const auto& rs = cols.results.front();
    try {
      if (xb::session().used("zoznam_stl")) xb::session().closeAlias("zoznam_stl");
      xb::SelectGuard keep;
      xb::odbc::openResultCursor("zoznam_stl", rs);
    } catch (const xb::Error& e) {
      popis_chyby = e.text();
      return false;
    }
    // The names come from the result set itself, not from the cursor opened above.
    for (size_t i = 0; i < rs.fields.size(); ++i)
      if (xb::lower(rs.fields[i].name) == "column_name")
        for (const auto& r : rs.rows)
          if (r[i].isText()) names.push_back(xb::alltrim(r[i].str()));
  }
  // 3. and 4. Each kept column's caption dropped (none may exist) and added.
  using xb::odbc::nLiteral;
  // Both procedures end with the same level arguments, so the text is built once and stops after
  // the comma, ready for the column literal.
  const std::string where = "N'SCHEMA', " + nLiteral(xb::upper(schema)) + ", N'TABLE', N'druh_skl', N'COLUMN', ";
  for (const std::string& col : names) {
    const std::optional<std::string> popis = popisStlpca(col);
    if (!popis) continue;
    // The drop goes in its own batch with its result ignored, so a column without a caption does
    // not stop the add that follows.
    sql_batch d;
    d.add("EXEC sys.sp_dropextendedproperty N'MS_Description', " + where + nLiteral(col));
    runbatch(h, d);
    sql_batch a;
    a.add("EXEC sys.sp_addextendedproperty N'MS_Description', " + nLiteral(*popis) + ", " + where + nLiteral(col));
    // Columns handled before a failure keep their new captions; a repeated run starts again from
    // the first column and replaces them.
    if (!runbatch(h, a)) {
      if (auto e = xb::aerror()) aerror_array = *e;
      popis_chyby = "Chyba pri vytvoreni caption ...";
      return false;
    }
  }
  return true;
}

}  // namespace trav
