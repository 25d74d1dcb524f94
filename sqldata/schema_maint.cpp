/*
 * Checks and rebuilds the structure of a database: indexes, collation, views, stored procedure
 * texts and PostgreSQL columns. Statements go out through the sql_prikaz_proc object, which also
 * carries the shared state: connection handle, database name, collation and progress display. Init
 * copies the application's handle into it, and mdf_recovery replaces that handle with a connection
 * of its own. Catalogue answers pass through the small cell, text and number helpers, and some are
 * copied to cursors that stay open for the caller. Expected structures come from master tables,
 * compared or applied one item at a time, so that a refused statement seldom ends the whole run.
 */
#include "sqldata/schema_maint.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "frame/definitions.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "sqldata/keyfields.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav::maint {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;

namespace {

// A null or non-text value becomes an empty string, so callers test for emptiness only and never
// have to look at the kind first.
std::string text(const Value& v) { return v.isText() && !v.isNull() ? v.str() : std::string(); }
std::string trimmed(const Value& v) { return xb::alltrim(text(v)); }
// Null and non-numeric values count as 0, which the callers treat as "not given" for sizes and as
// "no match" for counts.
double number(const Value& v) { return v.isNumeric() && !v.isNull() ? v.toDouble() : 0; }
// Rounded to the nearest whole number: 1 of 3 gives 33, 2 of 3 gives 67. A total of zero gives
// 100, which also avoids the division by zero.
int percent(size_t done, size_t total) { return total ? int(std::lround(double(done) * 100.0 / double(total))) : 100; }

Param param(std::string name, const std::string& s) {
  Param p;
  p.name = std::move(name);
  p.value = Value::character(s);
  return p;
}

// Outside development mode the text is dropped, so there the caller's return value is the only
// sign of the failure.
void devMessage(const std::string& t) {
  if (xb::developmentMode()) xb::messageBox(t);
}

// The value of a public setting, or an empty value when none is visible.
Value setting(const char* name) {
  xb::Variable* v = xb::vars().find(name);
  // An array under that name is treated like a missing variable, because its single value would
  // say nothing about the setting.
  return v && !v->isArray() ? v->value : Value();
}

// Only a logical true counts: a number 1 or a text is not accepted as switched on.
bool isTrue(const Value& v) { return v.kind() == xb::Kind::Logical && v.asBool(); }

// A column the result set does not have, or a row shorter than its field list, gives null. With
// text and number on top of it, that ends as an empty string or 0 instead of an index out of
// range.
Value cell(const ResultSet& rs, const std::vector<Value>& row, const char* name) {
  int i = rs.field(name);
  return i >= 0 && size_t(i) < row.size() ? row[size_t(i)] : Value::null();
}

// A result set copied into a fresh cursor `alias` (fields as the driver
// typed them); the cursor stays open and selected areas are kept.
void toCursor(const std::string& alias, const ResultSet& rs) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  int area = s.areaOf(alias);
  // An alias that is already open gets its own area again, so a repeated call replaces the cursor
  // there instead of taking one more area.
  s.select(area ? area : s.freeArea());
  xb::Cursor& c = s.createCursor(alias, rs.fields);
  for (const auto& row : rs.rows) {
    std::vector<std::pair<int, Value>> vals;
    // Stops at the shorter of row and field list, so no value is stored under a field index the
    // cursor lacks.
    for (size_t i = 0; i < row.size() && i < rs.fields.size(); ++i) vals.push_back({int(i), row[i]});
    c.append(vals);
  }
}

// The schema part of a table path comes from akt_databaza; when that is blank the SQL Server
// default schema dbo is used.
std::string schemaOf(const sql_prikaz_proc& o) {
  std::string s = xb::alltrim(o.akt_databaza);
  return s.empty() ? "dbo" : s;
}

// Index creation refused because of duplicate key values.
bool duplicateKeys(const Outcome& r) {
  // Either native number is enough. Otherwise the message text decides, compared in lower case, so
  // a driver that reports other numbers is still recognised as long as its message has one of the
  // two wordings.
  for (const auto& d : r.errors) {
    if (d.native == 1505 || d.native == 1503) return true;
    std::string m = xb::lower(d.message);
    if (m.find("duplicate") != std::string::npos || m.find("unique constraint failed") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// ---- start ----

void Init(sql_prikaz_proc& o) {
  // Without an application object the handle already stored in o stays as it is.
  if (auto app = oapp()) o.sqlhndl = app->sqlhndl;
}

// ---- application filter ----

std::string filterLetters(const Value& arg) {
  // A text argument is taken exactly as given, even when empty; the settings are consulted only
  // for an argument of another kind.
  if (arg.isText()) return arg.str();
  std::string letters = text(setting("e_regcis"));
  xb::Variable* only = xb::vars().find("LEN_APLIKACIA");
  // When LEN_APLIKACIA holds a text, the letters of e_regcis are returned without any of the
  // additions below.
  if (only && !only->isArray() && only->value.isText()) return letters;
  // The lambda reads letters by reference, so later tests see what was added before. For example
  // "P" grows to "PUSOV" and then already holds U, while "A" with e_odpad on becomes "AZ" and
  // finally "UAZ".
  auto holds = [&](char c) { return letters.find(c) != std::string::npos; };
  if (holds('P') || holds('T') || holds('V')) letters += "USOV";
  if (isTrue(setting("e_odpad"))) letters += "Z";
  if (isTrue(setting("e_cestka"))) letters += "R";
  if (!holds('U')) letters = "U" + letters;
  return letters;
}

// Builds the cursor vyber_dbf as a copy of datazal with one more logical field, ci_ide, which
// marks the rows whose trieda shares a letter with the filter. False means that datazal could not
// be opened or that an xb::Error occurred on the way.
bool filter_aplikacii(sql_prikaz_proc& o, const Value& arg) {
  try {
    Value druc = setting("druc");
    if (druc.isText()) o._druc = druc.str();
    std::string letters = xb::alltrim(filterLetters(arg));
    auto& s = xb::session();
    xb::SelectGuard keep;
    // An already open datazal is used as it stands. Otherwise development mode looks for the file
    // itself, and normal operation leaves the opening to qvtabsql.
    if (!s.used("datazal")) {
      if (xb::developmentMode()) {
        auto found = xb::os::findFile("datazal.dbf");
        if (!found) return false;
        xb::UseOptions u;
        u.table = *found;
        u.alias = "datazal";
        u.newArea = true;
        u.exclusive = false;  // shared, whatever SET EXCLUSIVE says
        s.use(u);
      } else if (!qvtabsql("DATAZAL")) {
        return false;
      }
    }
    xb::Cursor* d = s.cursor("datazal");
    if (!d) return false;
    std::vector<xb::dbf::FieldDef> fields = d->fields();
    fields.push_back(xb::dbf::field("ci_ide", 'L', 1));
    // The added field is the last one, so ci is both its index and the number of original fields;
    // the copy loop below relies on that to stop before it.
    const int ci = int(fields.size()) - 1;
    const int trieda = d->fieldIndex("trieda");
    // All rows are collected before the new cursor is created, so reading datazal is finished by
    // the time the work areas change.
    std::vector<std::vector<std::pair<int, Value>>> rows;
    for (d->goTop(); !d->eof(); d->skip(1)) {
      std::vector<std::pair<int, Value>> r;
      for (int i = 0; i < ci; ++i) r.push_back({i, d->get(i)});
      std::string t = trieda >= 0 ? text(d->get(trieda)) : std::string();
      // One common letter is enough, and blanks in the letters are ignored. With letters "UA" a
      // trieda of "XA" is marked and "X" is not; an empty trieda, or a table without that field,
      // leaves the row unmarked.
      bool marked = std::any_of(letters.begin(), letters.end(), [&](char c) { return c != ' ' && t.find(c) != std::string::npos; });
      r.push_back({ci, Value::logical(marked)});
      rows.push_back(std::move(r));
    }
    int area = s.areaOf("vyber_dbf");
    s.select(area ? area : s.freeArea());
    xb::Cursor& v = s.createCursor("vyber_dbf", fields);
    for (const auto& r : rows) v.append(r);
    // Appending leaves the cursor at its end, so it is put back on the first row for whoever reads
    // it next.
    v.goTop();
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

// ---- indexes ----

bool zrus_idx(sql_prikaz_proc& o) {
  try {
    // The join over sysindexkeys returns one row for each key column, so an index over two columns
    // appears twice, in key order. The whole list is also left in the cursor zistene_idx.
    Outcome list = o.run(
        "SELECT o.name AS name_table, i.name AS name_index, c.name AS name_column, i.keycnt AS keycnt, i.status AS status"
        " FROM sysobjects o JOIN sysindexes i ON i.id = o.id"
        " JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid"
        " JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid"
        " WHERE o.xtype = 'U' AND i.status IN (4098, 2101250, 2)"
        " ORDER BY o.name, i.indid, k.keyno");
    if (!list.ok || list.results.empty()) {
      devMessage("Chyba pri zistovani indexov z SQL databazy...");
      return false;
    }
    const ResultSet& rs = list.results[0];
    toCursor("zistene_idx", rs);
    for (size_t n = 0; n < rs.rows.size(); ++n) {
      o.frm_teplomer("Kontrola indexov tabuliek ...", percent(n + 1, rs.rows.size()));
      std::string t = trimmed(cell(rs, rs.rows[n], "name_table")), i = trimmed(cell(rs, rs.rows[n], "name_index"));
      bool done = false;
      try {
        // Index and table names cannot be bound as parameters in a DROP INDEX, so both go through
        // bracket, which may throw for a name it refuses.
        done = o.run("DROP INDEX " + xb::odbc::bracket(i) + " ON " + xb::odbc::bracket(t)).ok;
      } catch (const xb::Error&) {
        // a name no statement may carry: passed over as a refusal
      }
      if (!done) devMessage("Chyba pri vymazani indexu");
    }
    // True means that the list was read and worked through. Refused drops are reported in
    // development mode only and do not change the result.
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

// Recreates the indexes described in the master table idx. A first pass gathers the column rows
// into whole indexes, a second one issues a CREATE INDEX for each whose table exists on the
// server. Single refusals do not end the run, so true does not promise that each index was made.
bool vytvor_idx(sql_prikaz_proc& o) {
  o.frm_teplomer("Kontrola indexov tabuliek ...");
  try {
    if (!o.openMaster("idx")) return false;
    xb::Cursor* m = xb::session().cursor("master_idx");
    if (!m) return false;
    // the rows of one index, in master order, make one index over all its columns
    struct Index {
      std::string table, name;
      bool unique = false;
      std::vector<std::string> columns;
    };
    std::vector<Index> list;
    // Maps the combined table and index name to a position in list. Positions stay valid when the
    // vector grows, which pointers to its elements would not.
    std::map<std::string, size_t> at;
    for (m->goTop(); !m->eof(); m->skip(1)) {
      if (m->deleted()) continue;
      std::string t = trimmed(m->get("name_table")), i = trimmed(m->get("name_index")), c = trimmed(m->get("name_colum"));
      if (t.empty() || i.empty() || c.empty()) continue;
      // Lower case joins rows that differ only in the spelling of the names. The separator keeps
      // pairs apart that would otherwise run together, such as "ab" with "c" and "a" with "bc".
      std::string key = xb::lower(t) + "\x01" + xb::lower(i);
      auto it = at.find(key);
      if (it == at.end()) {
        at[key] = list.size();
        // The first row of an index decides on its spelling and on uniqueness, which needs a
        // status that rounds to 2; the following rows only add columns.
        list.push_back({t, i, std::llround(number(m->get("status"))) == 2, {}});
        it = at.find(key);
      }
      list[it->second].columns.push_back(c);
    }
    for (size_t n = 0; n < list.size(); ++n) {
      const Index& x = list[n];
      o.frm_teplomer("Kontrola indexov tabuliek ...", percent(n + 1, list.size()));
      // This check stands outside the inner try, so an xb::Error raised by it ends the whole run
      // with false, unlike one raised while the statement is built or executed.
      if (!exist_sql_table(o, Value::character(x.table))) continue;
      try {
        std::string cols;
        // The master order of the rows becomes the key order: columns a and b give "[a], [b]", and
        // swapping the rows would create a different index.
        for (const auto& c : x.columns) cols += (cols.empty() ? "" : ", ") + xb::odbc::bracket(c);
        Outcome r = o.run(std::string("CREATE ") + (x.unique ? "UNIQUE " : "") + "INDEX " + xb::odbc::bracket(x.name) + " ON " +
                          xb::odbc::bracketPath({schemaOf(o), x.table}) + " (" + cols + ")");
        // Only duplicate values under a unique index are recorded in popis_chyby; other refusals
        // pass without a message.
        if (!r.ok && x.unique && duplicateKeys(r))
          o.set("popis_chyby", Value::character("chyba pri vytvoreni unique indexu " + x.table + " " + x.name));
      } catch (const xb::Error&) {
        // a name no statement may carry: passed over
      }
    }
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

// ---- collation ----

bool zapis_collate_mdf(sql_prikaz_proc& o) {
  std::string coll = xb::alltrim(o.default_collation);
  // With no default collation set there is nothing to switch, and that counts as success.
  if (coll.empty()) return true;
  try {
    // a collation name is a plain word; anything else is no collation
    if (!std::all_of(coll.begin(), coll.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; })) {
      devMessage("Chyba pri prepnuti collation na MDF");
      return false;
    }
    std::string db = xb::odbc::bracket(xb::alltrim(o.sqldatabaza));
    // SQL Server changes a database collation only while nobody else is using the database. Hence
    // the order: single user first, which rolls back open transactions, then the collation, then
    // access for everybody again.
    Outcome r = o.run("ALTER DATABASE " + db + " SET SINGLE_USER WITH ROLLBACK IMMEDIATE; ALTER DATABASE " + db + " COLLATE " + coll +
                      "; ALTER DATABASE " + db + " SET MULTI_USER");
    if (r.ok) return true;
  } catch (const xb::Error&) {
  }
  // A refused batch and an xb::Error both arrive here, so they share one message and one result.
  devMessage("Chyba pri prepnuti collation na MDF");
  return false;
}

// Leaves the collation of the columns in the cursor zoz_coll_sql, sorted by table and column
// position. Columns that have none, numeric ones for instance, carry an empty string instead of
// null.
bool zisti_collation(sql_prikaz_proc& o) {
  try {
    Outcome r = o.run(
        "SELECT t.name AS TableName, c.name AS ColumnName, ISNULL(c.collation_name, '') AS collation_name"
        " FROM sys.columns c JOIN sys.tables t ON t.object_id = c.object_id ORDER BY t.name, c.column_id");
    if (r.ok && !r.results.empty()) {
      toCursor("zoz_coll_sql", r.results[0]);
      return true;
    }
  } catch (const xb::Error&) {
  }
  devMessage("chyba pri zistovani collation...");
  return false;
}

void zapis_collation(sql_prikaz_proc&, const std::string&, const std::string&, const std::string&) {}

// ---- procedure harvest ----

bool zisti_proc_sql(sql_prikaz_proc& o) {
  auto& s = xb::session();
  try {
    const std::string file = o.masterFile("proc");
    const std::string path = xb::os::addBs(xb::alltrim(o.cpathmaster)) + file;
    // The table is created only when it is neither open nor on disk, so an existing master file
    // keeps its contents.
    if (!s.used("master_proc") && !xb::os::fileExists(path)) {
      xb::dbf::TableDef def;
      def.fields = {xb::dbf::field("xtype", 'C', 2),     xb::dbf::field("name_sql", 'C', 15), xb::dbf::field("popis", 'M', 4),
                    xb::dbf::field("telo", 'M', 4),      xb::dbf::field("telo_user", 'M', 4), xb::dbf::field("keyfield", 'C', 10),
                    xb::dbf::field("nazov", 'C', 50),    xb::dbf::field("orderby", 'C', 50),  xb::dbf::field("caption_", 'M', 4),
                    xb::dbf::field("aplik", 'C', 10)};
      xb::dbf::Table::create(path, def, false);
    }
    if (!s.used("master_proc")) {
      if (xb::developmentMode()) {
        xb::SelectGuard keep;
        xb::UseOptions u;
        u.table = path;
        u.alias = "master_proc";
        u.newArea = true;
        u.exclusive = false;  // shared, whatever SET EXCLUSIVE says
        s.use(u);
      } else if (!o.openMaster("proc")) {
        return false;
      }
    }
    xb::Cursor* m = s.cursor("master_proc");
    if (!m) return false;
    // Clears a filter left on the cursor. Otherwise the search below would miss hidden rows and
    // append the same object a second time.
    m->setFilter("");

    // The condition on category is meant for sysobjects on SQL Server, and xtype is trimmed
    // because the column is a fixed two characters wide: 'P' would otherwise come back with a
    // blank.
    Outcome list = o.run("SELECT name, RTRIM(xtype) AS xtype FROM sysobjects WHERE xtype IN ('P', 'V', 'FN') AND category = 0 ORDER BY name");
    if (!list.ok || list.results.empty()) {
      xb::messageBox("chyba pri zistovani SQLproc");
      return false;
    }
    const ResultSet& objs = list.results[0];
    toCursor("zoznam_proc", objs);
    for (const auto& row : objs.rows) {
      const std::string name = trimmed(cell(objs, row, "name"));
      const std::string kind = trimmed(cell(objs, row, "xtype"));
      if (name.empty()) continue;
      // sp_helptext returns the definition in pieces, one per row, and the object name travels as
      // a bound parameter.
      Outcome def = o.run("EXEC sp_helptext ?", {param("objname", name)});
      if (!def.ok || def.results.empty()) {
        xb::messageBox("Chyba pri zisteni SQLproc " + name);
        continue;
      }
      const ResultSet& lines = def.results[0];
      int f = lines.field("Text");
      // If the column is not called Text, the first one is taken. If there are no columns at all,
      // f stays -1, and the cast to size_t in the loop turns it into the largest index, so each
      // row is skipped and the body stays empty.
      if (f < 0 && !lines.fields.empty()) f = 0;
      std::string body;
      for (const auto& l : lines.rows) {
        if (size_t(f) >= l.size()) continue;
        std::string t = text(l[size_t(f)]);
        // Zero characters are removed from each piece before joining. The pieces are put together
        // without a separator, so line ends come only from the text itself.
        t.erase(std::remove(t.begin(), t.end(), '\0'), t.end());
        body += t;
      }
      // the stored name holds at most 15 characters: a longer object matches by its start
      const std::string want = xb::lower(name);
      bool found = false;
      for (m->goTop(); !m->eof(); m->skip(1)) {
        std::string stored = xb::lower(trimmed(m->get("name_sql")));
        if (stored.empty()) continue;
        if (stored.rfind(want, 0) == 0 || (stored.size() >= 15 && want.rfind(stored, 0) == 0)) {
          found = true;
          break;
        }
      }
      if (!found) m->appendBlank();
      // Only these three fields are written, so the descriptive ones such as popis, nazov or
      // caption_ survive a repeated harvest. The name is cut to the 15 characters the field can
      // hold.
      m->replace({{"name_sql", Value::character(xb::left(name, 15))}, {"telo", Value::character(body)}, {"xtype", Value::character(kind)}});
    }
    s.closeAlias("master_proc");
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox("chyba pri zistovani SQLproc");
    // The alias is closed on this path as well as after success, and the test avoids closing one
    // that was never opened.
    if (s.used("master_proc")) s.closeAlias("master_proc");
    return false;
  }
}

// ---- checks ----

bool exist_sql_table(sql_prikaz_proc& o, const Value& name) {
  // A value that is not text or is blank counts as a table that does not exist, without a query.
  if (!name.isText() || xb::alltrim(name.str()).empty()) return false;
  xb::SelectGuard keep;
  Outcome r = o.run("SELECT COUNT(*) AS pocet FROM sysobjects WHERE name = ? AND xtype = 'U'", {param("name", xb::alltrim(name.str()))});
  // The count is expected in the first cell of the first row, so each level is checked before it
  // is read. A failed query also gives false, but with a message that tells it from a missing
  // table.
  if (!r.ok || r.results.empty() || r.results[0].rows.empty() || r.results[0].rows[0].empty()) {
    xb::messageBox("Chyba pri zistovani ci tabulka existuje na SQL serveri");
    return false;
  }
  return number(r.results[0].rows[0][0]) > 0;
}

// Builds the statement only and runs nothing. The stock columns follow the fixed ones in the order
// given: stock {"stav01"} without location ends in "STAVXXX, STAVRRR, [stav01]".
std::string druhyStavView(const std::vector<std::string>& stock, bool location) {
  std::string cols =
      "SKL_CISLO, DRUH, DOPL_NAZOV, OBJCIS, MER_JED, POS_NCENA, PRACA, VLVYROBOK, NIEVYKON, REZERVACIA, P_CI, P_CDI, P_CII, P_CDII,"
      " P_CIII, P_CDIII, STAV, DAN, SKUPINA, JKPOV, BALENIE, VYROBCA, ";
  if (location) cols += "LOCATION, ";
  cols += "TEXTECR, REZERVA1, REZERVA2, CAST(0 AS bit) AS ZPOL, STAVXXX, STAVRRR";
  for (const auto& c : stock) cols += ", " + xb::odbc::bracket(c);
  return "CREATE VIEW [s_druhy] AS SELECT " + cols + " FROM [druh_skl] WHERE NEPOUZIVAT = 0";
}

// Works in three steps: derive the column names from the codes, add the missing columns to
// druh_skl, then drop and recreate the view. The columns have to come first, because CREATE VIEW
// fails on a column that does not exist. Statements go through the run callback, and an exception
// from it passes on to the caller.
bool druhyStavBuild(const std::function<Outcome(const std::string&)>& run, const std::vector<std::string>& codes,
                    const DruhyStavOptions& opt) {
  std::vector<std::string> sorted = codes;
  // Sorting happens before trimming, so a leading blank still counts: " 9" is placed ahead of
  // "10".
  if (opt.codeOrder) std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> stock;
  for (const auto& raw : sorted) {
    std::string code = xb::alltrim(raw);
    // XXX and RRR are left out because the view already names STAVXXX and STAVRRR among its fixed
    // columns; taking them again would give it the same column twice.
    if (code.empty() || code == "XXX" || code == "RRR") continue;
    std::string col = "stav" + code;
    if (!xb::odbc::validIdentifier(col)) continue;
    // Codes that become equal after trimming yield one column, for example "01" and "01 " both
    // give stav01. A view may not contain the same column name twice.
    if (std::find(stock.begin(), stock.end(), col) != stock.end()) continue;
    stock.push_back(col);
    // an existing column is refused: that is the normal case
    if (opt.addColumns) run("ALTER TABLE [druh_skl] ADD " + xb::odbc::bracket(col) + " numeric (12,3) NOT NULL DEFAULT (0)");
  }
  auto tell = [&](const char* silentText, const char* text) {
    if (opt.silent) devMessage(silentText);
    else xb::messageBox(text);
  };
  // The TRY block swallows the error for a view that does not exist yet, so the first build passes
  // as well. Dropping and creating are separate calls because SQL Server wants CREATE VIEW as the
  // first statement of its batch.
  if (!run("BEGIN TRY DROP VIEW [s_druhy] END TRY BEGIN CATCH END CATCH").ok) {
    tell("chyba pri zmazaní view...", "chyba pri zmazani view...");
    return false;
  }
  if (!run(druhyStavView(stock, opt.location)).ok) {
    tell("chyba pri vytvorení view...", "chyba pri vytvoreni view...");
    return false;
  }
  return true;
}

// Reads the distinct store codes from sklady and lets druhyStavBuild do the rest with the default
// options. ORDER BY 1 sorts by the trimmed code, which settles the column order wherever the
// builder does not sort for itself.
bool sql_druhy_stav(sql_prikaz_proc& o) {
  try {
    Outcome w = o.run("SELECT DISTINCT RTRIM(LTRIM(sklad)) AS sklad FROM sklady WHERE RTRIM(LTRIM(sklad)) NOT IN ('XXX', 'RRR') ORDER BY 1");
    if (!w.ok || w.results.empty()) {
      devMessage("Chyba pri natiahnutí dát ...");
      return false;
    }
    std::vector<std::string> codes;
    // An empty row is passed on as an empty code, which the builder then skips.
    for (const auto& row : w.results[0].rows) codes.push_back(row.empty() ? std::string() : trimmed(row[0]));
    return druhyStavBuild([&](const std::string& sql) { return o.run(sql); }, codes, DruhyStavOptions{});
  } catch (const xb::Error&) {
    return false;
  }
}

// Returns pairs of view name and statement, put together from shared pieces. They are ALTER VIEW
// statements, so each view must already exist in the database; a missing one makes its statement
// fail.
std::vector<std::pair<std::string, std::string>> singleEntryViews() {
  const std::string from = " FROM doklady D INNER JOIN jdennik J ON D.PDOKLAD = J.PDOKLAD";
  // The condition tests the sum, not the single amounts: 100 in HOT_PR with -100 in UCET_PR gives
  // 0 and leaves the row out. Addition binds tighter than the comparison, and that tighter than
  // AND, so no brackets are needed where this is appended.
  const std::string prijem = "J.HOT_PR + J.UCET_PR + J.NP_PR <> 0";
  const std::string vydaj = "J.UCET_VYD + J.HOT_VYD + J.NP_VYD + J.UVER_VYD <> 0";
  // Ends right before the amount expression, and uhrofEnd continues right after it. The two views
  // made from them differ only in that expression: HOT_PR 100 with CENTV_PR 5 gives uhrada 105 in
  // uhrof and 100 in uhropf.
  const std::string uhrof = "SELECT D.PDOKLAD, D.DOKLAD, D.DATUM, D.DATUMZDPLN, D.PARTNER, D.FAKTURA, D.MENA, D.TYPOBRATU, J.ZNAK, J.NAZOV, J.PRIMKEY, ";
  const std::string uhrofEnd = " AS uhrada, J.DEV_PR AS devuhrada, D.ZAKLTYP" + from + " WHERE RTRIM(D.FAKTURA) <> '' AND " + prijem;
  const std::string uhrdf = "SELECT D.PDOKLAD, D.DOKLAD, D.DATUM, D.PARTNER, D.FAKTURA, D.MENA, D.TYPOBRATU, ";
  // Kept apart from the WHERE clause, because uhrdfdph uses the same columns but selects by
  // FAKTDPH and TYPOBRATU instead of FAKTURA.
  const std::string uhrdfCols = " AS uhrada, J.DEV_VYD AS devuhrada, J.NAZOV, D.ZAKLTYP" + from;
  const std::string uhrdfEnd = uhrdfCols + " WHERE RTRIM(D.FAKTURA) <> '' AND " + vydaj;
  const std::string vydPlain = "J.HOT_VYD + J.UCET_VYD + J.NP_VYD + J.UVER_VYD";
  return {
      {"pokladna",
       "ALTER VIEW [pokladna] AS SELECT D.DATUM, D.DOKLAD, J.NAZOV, 1 * J.HOT_PR AS Expr1, 1 * J.HOT_VYD AS Expr2, 1 * J.HOT_PR AS zostatok,"
       " J.ZNAK, D.FAKTURA, J.DAN_PR, J.DAN_VY, D.PARTNER, D.MENA, 1 * J.DEV_PR AS Expr3, 1 * J.DEV_VYD AS Expr4, 1 * J.DEV_PR AS zostdev,"
       " J.KURZ, D.STREDISKO, D.ZAKAZKA, J.EXPORT, J.PRIMKEY, D.UZIVATEL, D.CASZMENY, D.ZAKLTYP, D.TYPOBRATU, D.PDOKLAD, O.NEPENAZNY,"
       " J.SUMA2, J.ZNAK2, J.SUMA3, J.ZNAK3, J.SUMA4, J.ZNAK4" +
           from +
           " LEFT OUTER JOIN josnova O ON J.ZNAK = O.ZNAK"
           // a sign without its josnova row has a NULL NEPENAZNY and stays out
           " WHERE D.ZAKLTYP <> 'U' AND J.HOT_PR + J.HOT_VYD <> 0 AND O.NEPENAZNY <> 1"},
      {"uhrof", "ALTER VIEW [uhrof] AS " + uhrof + "J.HOT_PR + J.CENTV_PR + J.UCET_PR + J.NP_PR" + uhrofEnd},
      {"uhrdf", "ALTER VIEW [uhrdf] AS " + uhrdf + "J.HOT_VYD + J.CENTV_VYD + J.UCET_VYD + J.NP_VYD + J.UVER_VYD" + uhrdfEnd},
      {"uhropf", "ALTER VIEW [uhropf] AS " + uhrof + "J.HOT_PR + J.UCET_PR + J.NP_PR" + uhrofEnd},
      {"uhrdpf", "ALTER VIEW [uhrdpf] AS " + uhrdf + vydPlain + uhrdfEnd},
      {"uhrofdph", "ALTER VIEW [uhrofdph] AS SELECT D.PDOKLAD, D.DOKLAD, D.DATUM, D.PARTNER, D.FAKTURA, D.FAKTDPH, D.TYPOBRATU,"
                   " J.HOT_PR + J.UCET_PR + J.NP_PR AS uhrada" +
                       from + " WHERE RTRIM(D.FAKTDPH) <> '' AND D.TYPOBRATU LIKE 'IDDP%' AND " + prijem},
      {"uhrdfdph", "ALTER VIEW [uhrdfdph] AS " + uhrdf + vydPlain + uhrdfCols + " WHERE RTRIM(D.FAKTDPH) <> '' AND D.TYPOBRATU LIKE 'IDDP%' AND " + vydaj},
  };
}

// The views do not depend on each other here: a refused statement is reported in development mode,
// the next one is tried, and the result is true either way.
bool jednoduche_oprava(sql_prikaz_proc& o) {
  for (const auto& [name, sql] : singleEntryViews()) {
    if (o.run(sql).ok) continue;
    devMessage(name == "pokladna" ? std::string("Chyba pri vytvarani pokladne v JU ..") : "Chyba pri vytvarani " + xb::upper(name) + " v JU ..");
  }
  return true;
}

Value zisti_ikeyfieldlist(sql_prikaz_proc& o, const Value& table) {
  if (!table.isText()) return Value::logical(false);
  // The trav:: prefix is needed. Inside this namespace the plain name finds only the function
  // being defined, which hides the outer one that takes a handle.
  auto key = trav::zisti_ikeyfieldlist(o.sqlhndl, table.str());
  // A logical false stands for "no such column", so a caller has to check the kind of the value
  // before using it as a text.
  return key ? Value::character(*key) : Value::logical(false);
}

// ---- database maintenance ----

bool mdf_recovery(sql_prikaz_proc& o, const Value& name) {
  if (!name.isText()) return true;
  o.sqldatabaza = name.str();
  const std::string db = xb::alltrim(name.str());
  auto app = oapp();
  Value server;
  if (app) {
    try {
      server = app->get("sqlserver");
    } catch (const xb::Error&) {
    }
  }
  // This test also covers a missing application object: server then stays empty, so app is
  // dereferenced only below this point, where it is known to exist.
  if (!server.isText()) {
    xb::messageBox("ERROR - nesprávny názov serveru ...");
    return false;
  }
  using xb::odbc::connectValue;
  // Each part passes through connectValue before it joins the string, because a semicolon or brace
  // in a value would otherwise be read as connection string syntax.
  std::string cs = "Driver=" + connectValue(app->sql_client) + "; Server=" + connectValue(xb::alltrim(server.str()));
  if (app->sqlwinaut)
    cs += ";Trusted_Connection=Yes";
  else
    cs += ";uid=" + connectValue(xb::alltrim(app->sqluser)) + ";pwd=" + connectValue(xb::alltrim(app->sqlpassword));
  int h = sqlConnect(cs);
  // Handles start at 1; anything lower is a failed connection, and nothing has to be closed in
  // that case.
  if (h < 1) {
    o.text_chyby = "ERROR - pripojenie na server bolo neúspešné ... ";
    // the host form's result, when the object works for a form
    if (auto form = xb::forms().active(); form && form->hasProperty("retval")) {
      try {
        form->set("retval", Value::logical(false));
      } catch (const xb::Error&) {
      }
    }
    return false;
  }
  // The handle is stored before the USE below, so that o.run works on the new connection. After
  // success it stays open and remains in o.
  o.sqlhndl = h;
  bool switched = false;
  try {
    // The name is checked before bracket sees it, and the switch is tried on its own, so that a
    // wrong database is told apart from failed upkeep.
    switched = xb::odbc::validIdentifier(db) && o.run("USE " + xb::odbc::bracket(db)).ok;
  } catch (const xb::Error&) {
  }
  if (!switched) {
    xb::messageBox("Chyba pripojenia na SQL databázu " + db + "...");
    // The connection was opened here, so it is closed here, and the handle is set to 0 so that o
    // does not keep pointing at a closed one.
    sqlDisconnect(h);
    o.sqlhndl = 0;
    return false;
  }
  // the name is held as sysname, the server's own identifier length
  const std::string B = xb::odbc::bracket(db);
  // The recovery model is read into @model before it is set to SIMPLE, since afterwards the old
  // setting would be lost. Then the database is shrunk, the indexes of each table are rebuilt,
  // with sp_MSforeachtable putting the table name in place of the question mark, and the space
  // figures corrected. Last, FULL or BULK_LOGGED is put back; a database that was SIMPLE before
  // matches neither IF and stays so.
  const std::string batch =
      "DECLARE @db sysname; SET @db = " + xb::odbc::nLiteral(db) + "; USE " + B +
      "; DECLARE @model nvarchar(60); SET @model = CONVERT(nvarchar(60), DATABASEPROPERTYEX(@db, 'Recovery'));"
      " ALTER DATABASE " + B + " SET RECOVERY SIMPLE; DBCC SHRINKDATABASE (@db);"
      " EXEC sp_MSforeachtable N'DBCC DBREINDEX (''?'')'; DBCC UPDATEUSAGE (@db);"
      " IF @model = N'FULL' ALTER DATABASE " + B + " SET RECOVERY FULL;"
      " IF @model = N'BULK_LOGGED' ALTER DATABASE " + B + " SET RECOVERY BULK_LOGGED";
  if (!o.run(batch).ok)
    xb::messageBox("Chyba pri vykonaní príkazu na údržbu databázy, proces neprebehol...", 16, "Údržba MDF");
  return true;
}

// ---- PostgreSQL structure check ----

namespace {

// One live column as pgColumns reads it from the catalogue. Size and scale matter for numeric
// columns, len for character ones; nullable is 0 only when the catalogue says NO.
struct PgColumn {
  std::string name, type;
  int size = 0, len = 0, scale = 0, nullable = 1;
  std::string def;
};

// Our PostgreSQL type for a master column.
std::string pgType(const sql_prikaz_proc::MasterColumn& m) {
  // The results are spelled exactly as pgDiffers spells the live types, because the two are
  // compared as plain strings. A change of format here, even a blank after the comma, would make
  // unchanged columns look different on each run.
  std::string t = xb::lower(m.type_name);
  // Raises a length or precision below 1 to 1, since PostgreSQL accepts no type such as char(0).
  auto w = [](int n) { return std::to_string(std::max(n, 1)); };
  if (t == "numeric" || t == "decimal") return "numeric(" + w(m.column_siz) + "," + std::to_string(std::max(m.decimal_di, 0)) + ")";
  // A buffer_len other than zero takes precedence over column_siz: 20 and 10 give char(20), 0 and
  // 10 give char(10).
  if (t == "char" || t == "nchar" || t == "nsklcis" || t == "npartner" || t == "nstredisko")
    return "char(" + w(m.buffer_len ? m.buffer_len : m.column_siz) + ")";
  if (t == "varchar" || t == "nvarchar") return (m.buffer_len == 0 && m.column_siz == 0) ? "text" : "varchar(" + w(m.buffer_len ? m.buffer_len : m.column_siz) + ")";
  if (t == "text" || t == "ntext") return "text";
  if (t == "bit") return "boolean";
  if (t == "int" || t == "smallint" || t == "tinyint") return "int8";  // read back as int
  if (t == "datetime" || t == "smalldatetime" || t == "date") return "timestamp";
  if (t == "float" || t == "real") return "float8";
  if (t == "varbinary" || t == "image" || t == "binary") return "bytea";
  // An unknown type, including an empty one, is thrown instead of guessed. The table loop catches
  // it, so the rest of that table is left alone and the next one is processed.
  throw xb::Error(1526, "invalid type: " + m.type_name);
}

// The default follows from the PostgreSQL type, not from the master's own type name. Timestamps
// and bytea get an empty string, meaning that no DEFAULT clause is written for them.
std::string pgDefault(const sql_prikaz_proc::MasterColumn& m) {
  std::string t = pgType(m);
  if (t.rfind("numeric", 0) == 0 || t == "int8" || t == "float8") return "0";
  if (t == "boolean") return "false";
  if (t.rfind("char", 0) == 0 || t.rfind("varchar", 0) == 0 || t == "text") return "''";
  return {};
}

// Doubles each single quote, so that it's becomes 'it''s'. COMMENT ON takes no bound parameters,
// so the caption has to be written into the statement as a literal.
std::string pgLiteral(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The table's columns from the server's own catalogue, names in upper case.
bool pgColumns(sql_prikaz_proc& o, const std::string& table, std::vector<PgColumn>& out) {
  // Cleared before the query, so after a failure the list is empty and not a stale copy. The
  // structure check relies on this when a second read fails.
  out.clear();
  // Restricted to the current schema, so a table of the same name elsewhere does not mix in its
  // columns. COALESCE turns the nulls of non-matching types into 0, such as the length of a
  // numeric column.
  Outcome r = o.run(
      "SELECT column_name, data_type, COALESCE(numeric_precision, 0) AS prec, COALESCE(numeric_scale, 0) AS scale,"
      " COALESCE(character_maximum_length, 0) AS len, is_nullable, COALESCE(column_default, '') AS def"
      " FROM information_schema.columns WHERE table_schema = current_schema() AND lower(table_name) = lower(?) ORDER BY ordinal_position",
      {param("tabulka", table)});
  if (!r.ok || r.results.empty()) return false;
  const ResultSet& rs = r.results[0];
  for (const auto& row : rs.rows) {
    PgColumn c;
    c.name = xb::upper(trimmed(cell(rs, row, "column_name")));
    c.type = xb::lower(trimmed(cell(rs, row, "data_type")));
    c.size = int(number(cell(rs, row, "prec")));
    c.scale = int(number(cell(rs, row, "scale")));
    c.len = int(number(cell(rs, row, "len")));
    c.nullable = xb::upper(trimmed(cell(rs, row, "is_nullable"))) == "NO" ? 0 : 1;
    c.def = trimmed(cell(rs, row, "def"));
    out.push_back(c);
  }
  return true;
}

// Whether the live column differs from what the master asks for.
bool pgDiffers(const sql_prikaz_proc::MasterColumn& m, const PgColumn& c) {
  std::string want = pgType(m);
  // Translates the catalogue's long type names into the short ones pgType uses: size 12 and scale
  // 3 give "numeric(12,3)". Names that are the same in both, such as text, boolean and bytea, are
  // taken over directly.
  std::string have;
  if (c.type == "numeric") have = "numeric(" + std::to_string(c.size) + "," + std::to_string(c.scale) + ")";
  else if (c.type == "character") have = "char(" + std::to_string(c.len) + ")";
  else if (c.type == "character varying") have = "varchar(" + std::to_string(c.len) + ")";
  else if (c.type == "bigint") have = "int8";
  else if (c.type == "double precision") have = "float8";
  else if (c.type == "timestamp without time zone") have = "timestamp";
  else have = c.type;
  // Only type and nullability are compared. A column whose DEFAULT alone differs is not altered.
  return have != want || (m.nullable == 0) != (c.nullable == 0);
}

}  // namespace

// Brings the PostgreSQL tables in line with master_mdf: creates missing tables, adds missing
// columns, alters differing ones and finally writes the column captions. Columns the master does
// not know are never dropped. Trouble with a single table goes to popis_chyby and the run
// continues; false means a missing master file or an xb::Error outside the handling per table.
bool skontroluj_postgres(sql_prikaz_proc& o) {
  auto& s = xb::session();
  auto progress = [&](const std::string& t, int pct) {
    try {
      // The progress object is optional: nothing is shown unless teplomer really is an object with
      // a zobraz method.
      if (o.teplomer.kind() == xb::Kind::Object && o.teplomer.obj() && o.teplomer.obj()->hasMethod("zobraz")) {
        std::vector<Value> a{Value::character(t), Value::number(pct)};
        o.teplomer.obj()->call("zobraz", a);
      }
    } catch (const xb::Error&) {
      // a broken progress object must not stop the check
    }
  };
  // Each exit goes through here, so the reference to the progress object is released whatever the
  // outcome.
  auto finish = [&](bool r) {
    o.teplomer = Value::logical(false);
    return r;
  };
  auto log = [&](const std::string& t) { o.set("popis_chyby", Value::character(t)); };
  try {
    if (!s.used("master_mdf")) {
      auto found = xb::os::findFile("master_mdf.dbf");
      if (!found) {
        xb::messageBox("Nemám vzorovú tabuľku !!!");
        return finish(false);
      }
      xb::SelectGuard keep;
      xb::UseOptions u;
      u.table = *found;
      u.alias = "master_mdf";
      u.newArea = true;
      u.exclusive = false;  // shared, whatever SET EXCLUSIVE says
      s.use(u);
    }
    xb::Cursor* c = s.cursor("master_mdf");
    std::vector<sql_prikaz_proc::MasterColumn> master;
    auto f = [&](const char* n) { return c->hasField(n) ? xb::alltrim(text(c->get(n))) : std::string(); };
    // The given default applies only when the master table lacks the field. For nullable that is
    // 1, so an older layout without it yields columns that accept nulls.
    auto num = [&](const char* n, int d) { return c->hasField(n) ? int(std::llround(number(c->get(n)))) : d; };
    for (c->goTop(); !c->eof(); c->skip(1)) {
      if (c->deleted()) continue;
      sql_prikaz_proc::MasterColumn m;
      m.table_name = f("table_name");
      m.column_nam = f("column_nam");
      m.type_name = f("type_name");
      m.column_siz = num("column_siz", 0);
      m.buffer_len = num("buffer_len", 0);
      m.decimal_di = num("decimal_di", 0);
      m.nullable = num("nullable", 1);
      m.caption_ = f("caption_");
      if (!m.table_name.empty() && !m.column_nam.empty()) master.push_back(m);
    }
    // Table names in order of first appearance, compared without regard to case. The first
    // spelling is the one shown in messages, while the statements use lower case.
    std::vector<std::string> tables;
    for (const auto& m : master)
      if (std::none_of(tables.begin(), tables.end(), [&](const std::string& t) { return xb::lower(t) == xb::lower(m.table_name); }))
        tables.push_back(m.table_name);

    auto id = [&](const std::string& n) { return o.ident(n); };
    for (size_t n = 0; n < tables.size(); ++n) {
      const std::string& T = tables[n];
      progress("Kontrola štruktúry tabulky " + T, percent(n + 1, tables.size()));
      std::vector<sql_prikaz_proc::MasterColumn> expected;
      for (const auto& m : master) {
        std::string col = xb::lower(m.column_nam);
        // These two columns are left out even if the master lists them, because they are added at
        // the end of each table with a definition of their own.
        if (xb::lower(m.table_name) == xb::lower(T) && col != "f_timestamp" && col != "id_riadok") expected.push_back(m);
      }
      try {
        const std::string tq = id(xb::lower(T));
        auto clause = [&](const sql_prikaz_proc::MasterColumn& m) {
          std::string d = pgDefault(m);
          return pgType(m) + (m.nullable == 0 ? " NOT NULL" : " NULL") + (d.empty() ? "" : " DEFAULT " + d);
        };
        // A query that returns no rows serves as the test for existence; when it fails, the table
        // is taken as missing and created. If the master has no columns left for it, the list
        // between the brackets is empty, which PostgreSQL accepts.
        if (!o.run("select * from " + tq + " limit 0").ok) {
          std::string defs;
          for (const auto& m : expected) defs += (defs.empty() ? "" : ", ") + id(xb::lower(m.column_nam)) + " " + clause(m);
          if (!o.run("CREATE TABLE " + tq + " ( " + defs + " )").ok) log("chyba pri vytvoreni SQL tabulky " + T);
        } else {
          std::vector<PgColumn> live;
          if (!pgColumns(o, T, live)) {
            log("chyba pri zisteni stavu na SQL po zmene tabulky - " + T);
          } else {
            auto find = [&](const std::string& name) {
              // The names in live are already in upper case, so only the searched one is
              // converted. The returned iterator is valid until pgColumns fills live again.
              return std::find_if(live.begin(), live.end(), [&](const PgColumn& l) { return l.name == xb::upper(name); });
            };
            bool added = false;
            for (const auto& m : expected) {
              if (find(m.column_nam) != live.end()) continue;
              if (o.run("ALTER TABLE " + tq + " ADD COLUMN " + id(xb::lower(m.column_nam)) + " " + clause(m)).ok) added = true;
              else log("chyba pri add column " + T);
            }
            // Read again so that the new columns take part in the comparison too. If this read
            // fails, live is empty, the loop below finds nothing and no column is altered on
            // outdated knowledge.
            if (added && !pgColumns(o, T, live)) log("chyba pri zisteni stavu na SQL po zmene tabulky - " + T);
            for (const auto& m : expected) {
              auto it = find(m.column_nam);
              if (it == live.end() || !pgDiffers(m, *it)) continue;
              const std::string C = id(xb::lower(m.column_nam));
              const std::string t = pgType(m), d = pgDefault(m);
              // One statement carries all the changes, so PostgreSQL applies them together or not
              // at all. For a required numeric column these are TYPE numeric(12,3) with a USING
              // cast, SET DEFAULT 0 and SET NOT NULL. The explicit cast is needed where no
              // automatic conversion exists; existing nulls make SET NOT NULL fail, and the type
              // then stays unchanged as well.
              std::string sql = "ALTER TABLE " + tq + " ALTER COLUMN " + C + " TYPE " + t + " USING " + C + "::" + t;
              if (!d.empty()) sql += ", ALTER COLUMN " + C + " SET DEFAULT " + d;
              sql += ", ALTER COLUMN " + C + (m.nullable == 0 ? " SET NOT NULL" : " DROP NOT NULL");
              if (!o.run(sql).ok) log("chyba pri alter column " + T);
            }
          }
        }
        // the row version and the row number
        if (!o.run("ALTER TABLE " + tq + " ADD COLUMN IF NOT EXISTS f_timestamp bigint NOT NULL DEFAULT 0").ok ||
            !o.run("ALTER TABLE " + tq + " ADD COLUMN IF NOT EXISTS id_riadok integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY").ok)
          log("chyba pri zisteni id_riadok, f_timestamp tabulky - " + T);
      } catch (const xb::Error& e) {
        // Reached when a name or type is refused by exception at any step for this table, not only
        // while creating it. The remaining steps, the two extra columns included, are then
        // skipped.
        log("chyba pri vytvoreni SQL tabulky " + T);
      }
    }
    // Holds pointers into master, so master must not grow or shrink until the loop below is done.
    // The captions come after the table pass because COMMENT ON needs the column to exist.
    std::vector<const sql_prikaz_proc::MasterColumn*> captions;
    for (const auto& m : master)
      if (!m.caption_.empty()) captions.push_back(&m);
    for (size_t n = 0; n < captions.size(); ++n) {
      const auto& m = *captions[n];
      progress("Kontrola popisov stĺpcov tabulky " + m.table_name, percent(n + 1, captions.size()));
      try {
        if (!o.run("COMMENT ON COLUMN " + id(xb::lower(m.table_name)) + "." + id(xb::lower(m.column_nam)) + " IS " + pgLiteral(m.caption_)).ok)
          log("Chyba pri vytvoreni caption ...");
      } catch (const xb::Error&) {
      }
    }
    // True means that the check ran to its end, even if single tables or captions were logged as
    // failed.
    return finish(true);
  } catch (const xb::Error&) {
    return finish(false);
  }
}

}  // namespace trav::maint
