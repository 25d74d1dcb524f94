// The developer generators of sql_engine: the adapter descriptor library
// from a firm database, its open test and data copy, master_dbc from the
// database containers of a folder, the database and tables from master_dbc,
// and the table viewer. Browse windows are printed listings here, and a
// folder dialog is a path argument.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "frame/definitions.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "sqldata/descriptor.h"
#include "sqldata/keyfields.h"
#include "sqldata/sql_engine.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/dbc/database.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;
namespace fs = std::filesystem;

namespace {

std::string num(long n) { return std::to_string(n); }

// A field of a cursor by its name, or by the name cut to ten characters as
// a result's field is named when it opens as a cursor.
int fieldOf(const xb::Cursor& c, const std::string& name) {
  int i = c.fieldIndex(name);
  if (i < 0 && name.size() > 10) i = c.fieldIndex(name.substr(0, 10));
  return i;
}

// A missing field, a null and a value that is not text all read as empty, so callers cannot tell
// them apart.
std::string textOf(const xb::Cursor& c, const std::string& name) {
  int i = fieldOf(c, name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

// A memo's text as stored, only trailing blanks removed.
std::string memoOf(const xb::Cursor& c, const std::string& name) {
  int i = fieldOf(c, name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? xb::rtrim(v.str()) : std::string();
}

// A missing, null or non-numeric field reads as 0. Fractions are rounded to the nearest whole
// number, halves away from zero.
long numberOf(const xb::Cursor& c, const std::string& name) {
  int i = fieldOf(c, name);
  if (i < 0) return 0;
  Value v = c.get(i);
  return v.isNumeric() ? long(std::llround(v.toDouble())) : 0;
}

std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string o;
  for (size_t i = 0; i < items.size(); ++i) o += (i ? sep : "") + items[i];
  return o;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Creates (replacing) the free table `name`.dbf in the current folder and
// opens it exclusive under its name in a free area; the selection stays.
xb::Cursor& createFree(const std::string& name, const std::vector<xb::dbf::FieldDef>& fields) {
  auto& s = xb::session();
  // A cursor left from an earlier run would still hold the file, so it is closed before the file
  // is replaced.
  if (s.used(name)) s.closeAlias(name);
  std::string path = xb::os::addBs(xb::os::defaultFolder()) + name + ".dbf";
  xb::dbf::TableDef def;
  def.fields = fields;
  // The object that creation returns is released at once, so the exclusive open below does not
  // meet a handle of our own.
  xb::dbf::Table::create(path, def).reset();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = name;
  o.newArea = true;
  o.exclusive = true;
  return s.use(o);
}

// The schema entry of a catalogue column by its server type name (upper
// case; a type matches by its beginning, INT only whole). `identity` is set
// for the identity column. nullopt: the type has no entry.
std::optional<std::string> schemaEntry(const std::string& type, long buffer, long scale, bool capNumeric, bool withScale,
                                       bool& identity) {
  identity = false;
  // Lengths outside 1 to 254 become a memo: 254 gives C(254), while 255, 0 or a negative length
  // gives M.
  auto text = [&](long n) { return n < 1 || n > 254 ? std::string("M") : "C(" + num(n) + ")"; };
  if (startsWith(type, "CHAR") || startsWith(type, "NVARCHAR") || startsWith(type, "NCHAR") || startsWith(type, "VARCHAR"))
    return text(buffer);
  if (startsWith(type, "NUMERIC")) {
    // With the cap a buffer of 20 and a scale of 2 give N(14,2), without it N(20,2). The scale is
    // held below the width, so a width of 3 with scale 5 gives N(3,2).
    long w = capNumeric ? std::min(buffer, 14L) : buffer;
    if (w < 1) w = 1;
    return withScale && scale > 0 ? "N(" + num(w) + "," + num(std::min(scale, std::max(0L, w - 1))) + ")" : "N(" + num(w) + ")";
  }
  if (startsWith(type, "BIT")) return "L";
  // The tests look at the beginning of the name, so DATETIME2 lands here too, while SMALLDATETIME
  // needs its own line.
  if (startsWith(type, "DATETIME")) return "T";
  if (startsWith(type, "SMALLDATETIME")) return "D";
  if (startsWith(type, "NTEXT") || startsWith(type, "TEXT")) return "M";
  if (startsWith(type, "IMAGE")) return "G";
  // Tested apart from plain INT, whose comparison is for the whole name and would not match the
  // longer one.
  if (startsWith(type, "INT IDENTITY")) {
    identity = true;
    return "I";
  }
  if (type == "INT" || startsWith(type, "SMALLINT") || startsWith(type, "TINYINT")) return "I";
  if (startsWith(type, "VARBINARY") || startsWith(type, "BINARY")) return "M";
  if (startsWith(type, "SYSNAME")) return "C(128)";
  if (startsWith(type, "BIGINT")) return "C(20)";
  if (startsWith(type, "DECIMAL")) return "N(12, 0)";
  if (startsWith(type, "UNIQUEIDENTIFIER") || startsWith(type, "SQL_VARIANT")) return "M";
  if (startsWith(type, "TIMESTAMP")) return "Q(8)";  // a row version is eight bytes
  // Types such as FLOAT, MONEY, DATE or TIME match no test and end here; the callers announce them
  // with typeNotice.
  return std::nullopt;
}

// The server form of a catalogue column: name and type with its length.
std::string serverForm(const std::string& column, const std::string& type, long buffer, long scale) {
  // `type` must arrive in upper case, because the tests compare upper-case beginnings; the result
  // has it in lower case. The length is not capped as in schemaEntry: "cena", NUMERIC, 20 and 2
  // give "cena numeric(20,2)", and a scale of 0 leaves the comma out.
  std::string t = xb::lower(type);
  if (startsWith(type, "CHAR") || startsWith(type, "NVARCHAR") || startsWith(type, "NCHAR") || startsWith(type, "VARCHAR"))
    return column + " " + t + "(" + num(buffer) + ")";
  if (startsWith(type, "NUMERIC") || startsWith(type, "DECIMAL"))
    return column + " " + t + "(" + num(buffer) + (scale > 0 ? "," + num(scale) : "") + ")";
  return column + " " + t;
}

// The unknown-type notice of the structure walk.
void typeNotice(const std::string& table, const std::string& type) {
  xb::WaitOptions o;
  o.timeoutSec = 0.9;
  xb::waitWindow("Neznámy typ stĺpca v tabuľke " + table + " : " + type, o);
}

// Fields of the free tables.
std::vector<xb::dbf::FieldDef> dbfSqlFields() {
  using xb::dbf::field;
  // The order is a contract: tvor_strukturu and tvor_sqltodbf append by position, 0 for calias up
  // to 7 for tvor_sql. A field inserted before those would shift the values into the wrong
  // columns.
  return {field("calias", 'C', 20),   field("tab_type", 'C', 20), field("_cursor", 'M', 4),    field("_key", 'M', 4),
          field("_select", 'M', 4),   field("_updatef", 'M', 4),  field("_updaten", 'M', 4),   field("tvor_sql", 'M', 4),
          field("gen_cursor", 'M', 4), field("vcx_cursor", 'M', 4)};
}

// The rows form a tree through key_ and parent_: a database has parent 0, its tables and views
// point to the database, and Field rows point to their table. create_sql, create_cur and c_mysql
// are filled on table rows.
std::vector<xb::dbf::FieldDef> masterDbcFields() {
  using xb::dbf::field;
  return {field("dbc_name", 'C', 10),  field("tab_name", 'C', 15),  field("tab_type", 'C', 6),   field("name_type", 'C', 25),
          field("f_typ", 'C', 10),     field("f_width", 'N', 4),    field("f_prec", 'N', 1),     field("f_null", 'L', 1),
          field("full_typ", 'C', 20),  field("def_char", 'C', 10),  field("t_typ", 'C', 10),     field("t_key", 'C', 15),
          field("t_filter", 'C', 25),  field("tag_sort", 'C', 15),  field("key_", 'I', 4),       field("parent_", 'I', 4),
          field("create_sql", 'M', 4), field("create_cur", 'M', 4), field("c_mysql", 'M', 4)};
}

// One Field row of master_dbc as the column lists need it.
struct FieldRow {
  // `typ` is the one-letter DBF type that picks the column form. `fullTyp` is the server's own
  // type name in lower case, which tvor_sql_tabulky compares with the catalogue.
  std::string name, typ, fullTyp;
  int width = 0, prec = 0;
};

// The SQL Server column of a Field row; `withDefault` false gives the form
// an ALTER COLUMN takes. Empty for a type without a column.
std::string sqlColumn(const FieldRow& f, bool withDefault) {
  std::string n = xb::odbc::bracket(f.name) + " ";
  // ALTER COLUMN in SQL Server accepts NOT NULL but no DEFAULT clause, hence the two forms.
  auto dflt = [&](const std::string& d) { return withDefault ? " NOT NULL DEFAULT " + d : std::string(" NOT NULL"); };
  switch (f.typ.empty() ? ' ' : f.typ[0]) {
    case 'C': return n + "char(" + num(f.width) + ")" + dflt("('')");
    // Three digits are added to the DBF width: N(10,2) becomes numeric(13,2). mysqlColumn,
    // cursorColumn and the size check in tvor_sql_tabulky add the same three; changing one alone
    // would make matching columns look different.
    case 'N': return n + "numeric(" + num(f.width + 3) + "," + num(f.prec) + ")" + dflt("0.00");
    case 'L': return n + "bit" + dflt("0");
    // Dates and images carry no NOT NULL, so an empty DBF date can be stored as null.
    case 'T': return n + "datetime";
    case 'D': return n + "smalldatetime";
    case 'M': return n + "ntext" + dflt("('')");
    case 'G': return n + "image";
    case 'I': return n + "int" + dflt("0");
    default: return {};
  }
}

// A name for the second server kind: plain when it is a simple identifier,
// else double-quoted.
std::string plainName(const std::string& n) {
  bool simple = !n.empty() && !std::isdigit(static_cast<unsigned char>(n[0])) &&
                std::all_of(n.begin(), n.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  if (simple) return n;
  std::string q = "\"";
  // An inner quote is doubled so that it stays part of the name: a"b becomes "a""b".
  for (char c : n) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Must know the same type letters as sqlColumn, since gen_master_sql tests sqlColumn's result
// alone and then adds this text to the list unchecked. The same holds for cursorColumn.
std::string mysqlColumn(const FieldRow& f) {
  std::string n = plainName(f.name) + " ";
  switch (f.typ.empty() ? ' ' : f.typ[0]) {
    case 'C': return n + "char(" + num(f.width) + ") NOT NULL DEFAULT ''";
    case 'N': return n + "numeric(" + num(f.width + 3) + "," + num(f.prec) + ") NOT NULL DEFAULT 0";
    case 'L': return n + "TINYINT(1) NOT NULL DEFAULT 0";
    case 'T': return n + "datetime";
    case 'D': return n + "datetime";
    case 'M': return n + "text NOT NULL DEFAULT ''";
    case 'G': return n + "blob";
    case 'I': return n + "int NOT NULL DEFAULT 0";
    default: return {};
  }
}

std::string cursorColumn(const FieldRow& f) {
  switch (f.typ.empty() ? ' ' : f.typ[0]) {
    case 'C': return f.name + " C(" + num(f.width) + ")";
    case 'N': return f.name + " N(" + num(f.width + 3) + "," + num(f.prec) + ")";
    case 'L': case 'T': case 'D': case 'M': case 'G': case 'I': return f.name + " " + f.typ.substr(0, 1);
    default: return {};
  }
}

// The error the runtime noted last, for the developer.
std::string lastErrorText() {
  // The runtime keeps its last error until it is cleared. Callers that open adapters clear it
  // first, so that an older message is not shown for a new failure.
  std::string m = xb::message();
  return m.empty() ? std::string("(bez popisu chyby)") : m;
}

// A private data session for the members of a test or a copy; released
// with its cursors when the scope ends.
class PrivateSession {
 public:
  // The guard needs the id, which works because `id_` is declared before `guard_` and members are
  // initialised in that order.
  PrivateSession() : id_(xb::dataSessions().create().id()), guard_(id_) {}
  ~PrivateSession() {
    // The adapters go first, while their session is still current, since destroying one closes its
    // cursor. Then the guard steps out of the session, and after that the session is released.
    members.clear();
    guard_.reset();
    xb::dataSessions().release(id_);
  }
  std::vector<std::unique_ptr<DescriptorAdapter>> members;

 private:
  int id_;
  std::optional<xb::SessionGuard> guard_;
};

void openFailed(const std::string& name, const std::string& why) {
  xb::messageBox("Chyba pri otvoreni tabulky - " + name + "\n" + "program bude ukončený ...", xb::mb::IconStop);
  xb::messageBox(why, xb::mb::IconStop);
}

}  // namespace

// ---------------------------------------------------------------- the library

std::string sql_engine::generatorLibraryFolder() const {
  return xb::os::resolve(xb::setting<std::string>(kVcxSetting, kVcxDefault));
}

std::string sql_engine::libraryFolder(const std::string& library) const {
  std::string name = xb::alltrim(library);
  // A name with a separator is taken as a path of its own. A bare name is looked for beside the
  // configured library: with "libs/gen" configured, "test" means "libs/test".
  if (name.find_first_of("/\\") != std::string::npos) return xb::os::resolve(name);
  std::string home = xb::os::justPath(xb::setting<std::string>(kVcxSetting, kVcxDefault));
  return xb::os::resolve(xb::os::addBs(home) + name);
}

// ------------------------------------------------------- library from the server

bool sql_engine::tvor_vcx_celok() {
  auto app = oapp();
  xb::odbc::Connection* conn = app ? xb::odbc::connection(int(app->sqlhndl)) : nullptr;
  if (!conn) {
    xb::messageBox("Nie je otvorené spojenie na SQL server (oapp.sqlhndl) ...", xb::mb::IconStop);
    return false;
  }
  std::string folder;
  try {
    folder = generatorLibraryFolder();
  } catch (const xb::Error& e) {
    xb::messageBox("Neplatná cesta ku knižnici tried: " + std::string(e.what()), xb::mb::IconStop);
    return false;
  }
  // 1. only this library's descriptors go; the table is made anew
  DescriptorLibrary(folder).removeDescriptors();
  auto& s = xb::session();
  try {
    createFree("dbf_sql", dbfSqlFields());
  } catch (const xb::Error& e) {
    xb::messageBox("Neviem vytvoriť tabuľku dbf_sql: " + std::string(e.what()), xb::mb::IconStop);
    return false;
  }
  // 2. the table catalogue and every table's columns
  Outcome tabs = conn->tables("", "");
  if (!tabs.ok || tabs.results.empty()) {
    xb::messageBox("Neviem zistiť zoznam tabuliek na SQL serveri ...", xb::mb::IconStop);
    return false;
  }
  const ResultSet& list = tabs.results.front();
  int nameCol = list.field("table_name");
  // Gathers the column rows of all tables into one set, whose layout comes from the first table
  // that answers. It becomes the cursor mycursor_zakl, which tvor_strukturu filters by table name.
  ResultSet columns;
  bool haveLayout = false;
  for (size_t i = 0; i < list.rows.size(); ++i) {
    xb::WaitOptions w;
    w.nowait = true;
    xb::waitWindow("Zisťujem štruktúry v SQL " + num(long(i + 1)) + "/" + num(long(list.rows.size())), w);
    const Value& n = nameCol >= 0 ? list.rows[i][size_t(nameCol)] : Value::null();
    if (!n.isText()) continue;
    Outcome cols = conn->columns(xb::rtrim(n.str()));
    // A table whose columns cannot be read adds no rows here. It still gets its dbf_sql row in
    // step 3, with empty lists.
    if (!cols.ok || cols.results.empty()) continue;
    const ResultSet& rs = cols.results.front();
    if (!haveLayout) {
      columns.fields = rs.fields;
      haveLayout = true;
    }
    for (const auto& row : rs.rows) {
      // Values are placed by field name, not by position. A field this answer lacks stays null,
      // and one the first layout does not know is dropped.
      std::vector<Value> mapped(columns.fields.size(), Value::null());
      for (size_t f = 0; f < rs.fields.size() && f < row.size(); ++f) {
        int at = columns.field(rs.fields[f].name);
        if (at >= 0) mapped[size_t(at)] = row[f];
      }
      columns.rows.push_back(std::move(mapped));
    }
  }
  // With no answer at all the cursor still needs fields to open, so it gets the five that
  // tvor_strukturu reads.
  if (!haveLayout) columns.fields = {xb::dbf::field("table_name", 'V', 128), xb::dbf::field("column_name", 'V', 128),
                                     xb::dbf::field("type_name", 'V', 128), xb::dbf::field("buffer_length", 'I', 4),
                                     xb::dbf::field("decimal_digits", 'I', 4)};
  try {
    xb::SelectGuard keep;
    xb::odbc::openResultCursor("mydbresult", list);
    xb::odbc::openResultCursor("mycursor_zakl", columns);
  } catch (const xb::Error& e) {
    xb::messageBox("Neviem otvoriť zoznam štruktúr: " + std::string(e.what()), xb::mb::IconStop);
    return false;
  }
  // 3. one dbf_sql row per table
  xb::Cursor& tables = s.need("mydbresult");
  // The loop must drive `mydbresult` itself: tvor_strukturu takes the table type from that
  // cursor's current row.
  for (tables.goTop(); !tables.eof(); tables.skip()) tvor_strukturu(textOf(tables, "table_name"));
  // 4. master_proc names the keys of updatable views
  if (!s.used("master_proc")) {
    // The guard puts the caller's selection back after the open. If master_proc is still missing
    // afterwards, the lookup below finds no cursor and views are written as read-only.
    xb::SelectGuard keep;
    qvtabsql("MASTER_PROC");
  }
  // 5. one descriptor per row
  bool ok = true;
  xb::Cursor& rows = s.need("dbf_sql");
  // The current row of dbf_sql is the hidden argument of the three class writers, so they must not
  // be called without positioning it.
  for (rows.goTop(); !rows.eof(); rows.skip()) {
    std::string type = xb::upper(textOf(rows, "tab_type"));
    if (type == "TABLE" || type == "SYSTEM TABLE") {
      // The writer stands on the left of && so that it runs even after an earlier failure;
      // swapped, the first failure would skip the remaining classes. Row types other than the ones
      // tested here get no descriptor.
      ok = tvor_vcx_tabulka() && ok;
    } else if (type == "VIEW") {
      bool updatable = false;
      if (xb::Cursor* m = s.cursor("master_proc"); m && m->hasField("name_sql") && m->hasField("keyfield")) {
        std::string want = xb::upper(textOf(rows, "calias"));
        for (m->goTop(); !m->eof(); m->skip()) {
          if (xb::upper(textOf(*m, "name_sql")) == want && !textOf(*m, "keyfield").empty()) {
            // Leaving the loop keeps master_proc on the matching row, and tvor_vcx_updview reads
            // its keyfield from there.
            updatable = true;
            break;
          }
        }
      }
      ok = (updatable ? tvor_vcx_updview() : tvor_vcx_view()) && ok;
    }
  }
  return ok;
}

// Builds one dbf_sql row from the table's rows in mycursor_zakl. For a table sklad with cena
// (NUMERIC, 14, 2) and f_timestamp (TIMESTAMP), _cursor becomes "cena N(14,2),f_timestamp Q(8)",
// _updatef " cena" and _updaten " cena sklad.cena, f_timestamp sklad.f_timestamp". The walk starts
// from the top each time, so the position of mycursor_zakl before the call does not matter.
bool sql_engine::tvor_strukturu(const std::string& tab_ulka) {
  auto& s = xb::session();
  xb::Cursor* cols = s.cursor("mycursor_zakl");
  xb::Cursor* out = s.cursor("dbf_sql");
  if (!cols || !out) return false;
  const std::string table = xb::alltrim(tab_ulka);
  std::vector<std::string> schema, updatable, names, server;
  std::string identity;
  for (cols->goTop(); !cols->eof(); cols->skip()) {
    if (xb::lower(textOf(*cols, "table_name")) != xb::lower(table)) continue;
    std::string column = textOf(*cols, "column_name");
    std::string type = xb::upper(textOf(*cols, "type_name"));
    long buffer = numberOf(*cols, "buffer_length"), scale = numberOf(*cols, "decimal_digits");
    bool isIdentity = false;
    auto entry = schemaEntry(type, buffer, scale, true, true, isIdentity);
    // A column of an unknown type is announced and left out of all the lists, so the schema and
    // the name list stay in step.
    if (!entry) {
      typeNotice(table, type);
      continue;
    }
    schema.push_back(column + " " + *entry);
    if (isIdentity) identity = column;
    // The server sets the identity and the row version: an insert must not name them.
    if (!isIdentity && *entry != "Q(8)") updatable.push_back(" " + column);
    names.push_back(" " + column + " " + table + "." + column);
    server.push_back(serverForm(column, type, buffer, scale));
  }
  std::string tabType;
  // The type is that of the row mydbresult stands on, not of the table searched by name; it stays
  // empty when that cursor is closed or at its end.
  if (xb::Cursor* t = s.cursor("mydbresult"); t && !t->eof()) tabType = textOf(*t, "table_type");
  out->append({{0, Value::character(table)},
               {1, Value::character(tabType)},
               {2, Value::character(join(schema, ","))},
               {3, Value::character(identity)},
               {4, Value::character(" select * from " + table)},
               {5, Value::character(join(updatable, ","))},
               {6, Value::character(join(names, ","))},
               {7, Value::character(join(server, ","))}});
  return true;
}

// Handles one column per call: it takes the row on which mycursor_zakl stands, appends a dbf_sql
// row for it and moves on. The caller must position the cursor first; at its end the result is
// empty and nothing is appended.
std::string sql_engine::tvor_sqltodbf(const std::string& tab_ulka) {
  auto& s = xb::session();
  xb::Cursor* cols = s.cursor("mycursor_zakl");
  xb::Cursor* out = s.cursor("dbf_sql");
  if (!cols || !out || cols->eof()) return {};
  const std::string table = xb::alltrim(tab_ulka);
  std::string column = textOf(*cols, "column_name");
  std::string type = xb::upper(textOf(*cols, "type_name"));
  long buffer = numberOf(*cols, "buffer_length"), scale = numberOf(*cols, "decimal_digits");
  // Moved on only after the values are read; below this line the cursor stands on the next column.
  cols->skip();
  bool isIdentity = false;
  // Unlike tvor_strukturu this asks for neither cap nor scale, so NUMERIC with buffer 20 and scale
  // 2 gives N(20). An unknown type still gets its row, with an empty schema.
  auto entry = schemaEntry(type, buffer, scale, false, false, isIdentity);
  if (!entry) typeNotice(table, type);
  out->append({{0, Value::character(table)},
               {1, Value::character("VIEW")},
               {2, Value::character(entry ? column + " " + *entry : std::string())},
               {3, Value::character(isIdentity ? column : std::string())},
               {4, Value::character("select " + column + " from " + table)}});
  return serverForm(column, type, buffer, scale);
}

namespace {

// The settings every generated class of a table shares.
AdapterDescriptor baseDescriptor(const xb::Cursor& row, const std::string& kind) {
  AdapterDescriptor d;
  d.kind = kind;
  d.name = textOf(row, "calias");
  d.alias = d.name;
  d.cursorSchema = textOf(row, "_cursor");
  d.tables = d.name;
  d.compareMemo = d.mapVarchar = d.mapBinary = true;
  return d;
}

// The settings carry the "See Init" placeholder and the real texts go to the init part, from where
// DescriptorAdapter::Init puts them in place. The key list set here is a default that
// tvor_vcx_updview replaces.
void updatableSettings(AdapterDescriptor& d, const xb::Cursor& row) {
  d.dataSource = "oapp.sqlhndl";
  d.keyFieldList = "id_riadok";
  d.selectCmd = d.updatableFieldList = d.updateNameList = kSeeInit;
  d.sendUpdates = true;
  d.conflictCheckType = 3;
  d.fetchSize = -1;
  d.fetchAsNeeded = false;
  d.initSelectCmd = memoOf(row, "_select");
  d.initUpdateNameList = memoOf(row, "_updaten");
  d.initUpdatableFieldList = memoOf(row, "_updatef");
}

}  // namespace

// A folder that cannot be resolved throws, while a failed write returns its reason; both end in
// `why` and the same message.
bool sql_engine::writeDescriptor(const AdapterDescriptor& d) {
  std::string why;
  try {
    if (DescriptorLibrary(generatorLibraryFolder()).write(d, why)) return true;
  } catch (const xb::Error& e) {
    why = e.what();
  }
  xb::messageBox("Neviem zapísať triedu " + d.name + ": " + why, xb::mb::IconStop);
  return false;
}

bool sql_engine::tvor_vcx_tabulka() {
  xb::Cursor* row = xb::session().cursor("dbf_sql");
  if (!row || row->eof()) return false;
  AdapterDescriptor d = baseDescriptor(*row, "table");
  updatableSettings(d, *row);
  std::string key;
  if (auto app = oapp())
    if (auto k = zisti_ikeyfieldlist(app->sqlhndl, d.name)) key = *k;
  if (xb::upper(d.cursorSchema).find("PRIMKEY") != std::string::npos) key = "primkey";
  if (xb::lower(d.name).find("_pozn") != std::string::npos) key = "kluc";
  // Looks through the whole schema text, so the match need not be a complete column name.
  if (xb::upper(d.cursorSchema).find("KEY_") != std::string::npos) key = "key_";
  // With a key, applyRefresh later makes "id_riadok,f_timestamp" the list read back after inserts
  // and "f_timestamp" the one after updates. Without a key the three lists stay empty and nothing
  // is read back.
  if (!key.empty()) {
    d.insertCmdRefreshKeyFieldList = key;
    d.insertCmdRefreshFieldList = "id_riadok";
    d.timestampFieldList = "f_timestamp";
    d.refreshTimestamp = true;
    d.whereType = 3;
  } else {
    d.whereType = 1;
  }
  return writeDescriptor(d);
}

bool sql_engine::tvor_vcx_view() {
  xb::Cursor* row = xb::session().cursor("dbf_sql");
  if (!row || row->eof()) return false;
  AdapterDescriptor d = baseDescriptor(*row, "view");
  // The select is final here, not a placeholder: the init texts stay empty, so Init leaves it as
  // it is.
  d.selectCmd = "select * from " + d.name;
  d.dataSource.clear();
  d.sendUpdates = false;
  d.whereType = 1;
  // Makes Init open a connection of its own for this class, which is also why the fetch size of
  // 500 survives; on the shared connection Init sets it to -1.
  d.fetchAsNeeded = true;
  d.fetchSize = 500;
  return writeDescriptor(d);
}

// Besides the dbf_sql row this needs master_proc standing on the view's row, as tvor_vcx_celok
// leaves it. The refresh lists are not set, so nothing is read back after inserts or updates.
bool sql_engine::tvor_vcx_updview() {
  auto& s = xb::session();
  xb::Cursor* row = s.cursor("dbf_sql");
  xb::Cursor* proc = s.cursor("master_proc");
  if (!row || row->eof() || !proc || proc->eof()) return false;
  AdapterDescriptor d = baseDescriptor(*row, "updview");
  updatableSettings(d, *row);
  d.keyFieldList = textOf(*proc, "keyfield");
  d.conflictCheckType = 3;
  d.whereType = 1;
  return writeDescriptor(d);
}

// ----------------------------------------------------------- open test and copy

bool sql_engine::otvor_dbf() {
  // Optional because resolving the folder may throw; the handler leaves it empty, and the test
  // below then reports it like a missing library.
  std::optional<DescriptorLibrary> lib;
  try {
    lib.emplace(libraryFolder(nazov_vcx));
  } catch (const xb::Error&) {
  }
  if (!lib || !lib->exists()) {
    xb::messageBox("Knižnica tried " + xb::alltrim(nazov_vcx) + " neexistuje ...", xb::mb::IconStop);
    return false;
  }
  std::vector<AdapterDescriptor> classes = lib->descriptors();
  // The cursors open under their own aliases in a session apart, so they do not collide with the
  // caller's open tables.
  PrivateSession env;
  for (size_t i = 0; i < classes.size(); ++i) {
    xb::WaitOptions w;
    w.nowait = true;
    xb::waitWindow("Testujem otvorenie  " + xb::lower(classes[i].name) + " ... " + num(long(i + 1)) + "/" + num(long(classes.size())), w);
    auto member = std::make_unique<DescriptorAdapter>(classes[i]);
    xb::clearLastError();
    if (!member->AutoOpen()) {
      // popis_chyby is filled when the creation fails. When the fill fails it is empty and the
      // runtime's last error is shown instead.
      openFailed(classes[i].name, member->popis_chyby.empty() ? lastErrorText() : member->popis_chyby);
      return false;
    }
    // Kept until the method ends, so the test has all the classes open side by side. On an early
    // return they are closed with the session too.
    env.members.push_back(std::move(member));
  }
  return true;
}

namespace {

// The rows of `from` appended to the adapter's cursor by field name.
void appendRows(xb::Cursor& from, xb::Cursor& to) {
  // The pairs are worked out once, before the rows. A target field with no source field of the
  // same name is left out of the appended values.
  std::vector<std::pair<int, int>> map;  // target field, source field
  for (int i = 0; i < to.fieldCount(); ++i) {
    int j = from.fieldIndex(to.fields()[size_t(i)].name);
    if (j >= 0) map.push_back({i, j});
  }
  for (from.goTop(); !from.eof(); from.skip()) {
    // Rows marked deleted are not carried over, even when SET DELETED is off.
    if (from.deleted()) continue;
    std::vector<std::pair<int, Value>> values;
    for (auto [i, j] : map) values.push_back({i, from.get(j)});
    to.append(values);
  }
}

}  // namespace

// Replaces the server rows behind an open adapter with those of a DBF file, by way of a work copy
// in the current folder. `member` must already be filled, because the deletion walks the rows its
// cursor holds. False leaves the reason in `why`.
bool sql_engine::refill(DescriptorAdapter& member, const std::string& source, std::string& why) {
  auto& s = xb::session();
  const std::string work = xb::os::addBs(xb::os::defaultFolder()) + "zdbf.dbf";
  // A work copy of the file's rows
  {
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = source;
    o.alias = "_prevzdroj";
    o.newArea = true;
    o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
    // Lets the file be opened a second time when this session already has it open; the open is
    // read-only, so the source is not changed.
    o.again = true;
    o.noUpdate = true;
    try {
      xb::Cursor& src = s.use(o);
      xb::copyTo(src, work);
      s.closeAlias("_prevzdroj");
      xb::UseOptions z;
      z.table = work;
      z.alias = "zdbf";
      z.newArea = true;
      z.exclusive = true;
      s.use(z);
    } catch (const xb::Error& e) {
      if (s.used("_prevzdroj")) s.closeAlias("_prevzdroj");
      why = e.what();
      return false;
    }
  }
  xb::odbc::AdapterCursor* c = member.cursor();
  const int h = member.dataSource;
  // 2 switches the connection to manual transactions, so that nothing is final before the commit.
  // A refusal ends the attempt before any row is touched.
  bool ok = c && xb::odbc::setProp(h, "Transactions", 2) == 1;
  if (!ok) why = lastErrorText();
  if (ok) {
    // The deletion and the new rows go in one transaction: a refused row
    // leaves the server's rows as they were.
    for (c->goTop(); !c->eof(); c->skip()) c->deleteCurrent();
    // The deletions are sent before the new rows are appended, so the new rows do not meet old
    // ones with the same keys.
    ok = c->tableUpdate(1, false);
    // The inserts that follow ask for no timestamp: a list of "id_riadok,f_timestamp" shrinks to
    // "id_riadok". The switch stays off for the rest of this adapter's life.
    member.setRefreshTimestamp(false);
    if (ok) {
      appendRows(s.need("zdbf"), *c);
      ok = c->tableUpdate(1, false);
    }
    // The cursor's own update error is preferred, being tied to the refused update; the runtime's
    // last error is the fallback.
    if (!ok) why = c->lastUpdateError() ? c->lastUpdateError()->what() : lastErrorText();
    if (ok && xb::odbc::commit(h) != 1) {
      ok = false;
      why = lastErrorText();
    }
    if (!ok) {
      // The rollback undoes the server side and the revert drops the changes still held in the
      // cursor, so both show the old rows again.
      xb::odbc::rollback(h);
      c->tableRevert(true);
    }
    // Put back after success and failure alike: the handle may be the shared one of `oapp`, whose
    // other users would otherwise be left in manual mode.
    xb::odbc::setProp(h, "Transactions", 1);
  }
  s.closeAlias("zdbf");
  std::error_code ec;
  fs::remove(work, ec);
  // The memo and index companions go with the table. The error code keeps a companion that does
  // not exist from raising an exception.
  fs::remove(xb::os::forceExt(work, "fpt"), ec);
  fs::remove(xb::os::forceExt(work, "cdx"), ec);
  return ok;
}

bool sql_engine::preved_data() {
  std::optional<DescriptorLibrary> lib;
  try {
    lib.emplace(libraryFolder(nazov_vcx));
  } catch (const xb::Error&) {
  }
  if (!lib || !lib->exists()) {
    xb::messageBox("Knižnica tried " + xb::alltrim(nazov_vcx) + " neexistuje, prevod údajov nie je možný ...", xb::mb::IconStop);
    return false;
  }
  std::vector<AdapterDescriptor> classes = lib->descriptors();
  PrivateSession env;
  for (const auto& d : classes) {
    auto member = std::make_unique<DescriptorAdapter>(d);
    xb::clearLastError();
    if (!member->AutoOpen()) {
      openFailed(d.name, member->popis_chyby.empty() ? lastErrorText() : member->popis_chyby);
      return false;
    }
    std::string file = xb::alltrim(path_data) + "\\" + xb::lower(d.name) + ".dbf";
    // A missing file, or a path that cannot be resolved, is no error: that table is opened but
    // keeps its rows.
    bool present = false;
    try {
      present = fs::is_regular_file(xb::os::resolve(file));
      file = xb::os::resolve(file);
    } catch (const xb::Error&) {
      present = false;
    }
    // A read-only class keeps its changes in the cursor: nothing to refill.
    if (present && member->sendUpdates) {
      std::string why;
      if (!refill(*member, file, why)) {
        xb::messageBox("Chyba pri prevode údajov do tabuľky " + d.name + ", údaje na serveri ostali bez zmeny:\n" + why, xb::mb::IconStop);
        // Each refill commits on its own, so tables refilled before this one keep their new rows.
        return false;
      }
      xb::printMain("obnovujem ---" + d.name);
    }
    env.members.push_back(std::move(member));
  }
  return true;
}

// --------------------------------------------------------- master_dbc from DBCs

bool sql_engine::gen_master_sql(const std::string& folder) {
  auto& s = xb::session();
  xb::Cursor* master = nullptr;
  try {
    // Created before the current folder changes below, so master_dbc lands in the caller's folder
    // and not among the databases.
    master = &createFree("master_dbc", masterDbcFields());
  } catch (const xb::Error& e) {
    text_chyby_assign("ERROR - neviem vytvoriť master_dbc: " + std::string(e.what()));
    return false;
  }
  // A blank argument keeps the folder already in path_dbc; the check after it refuses when both
  // are blank.
  if (!xb::alltrim(folder).empty()) path_dbc = xb::alltrim(folder);
  if (xb::alltrim(path_dbc).empty()) {
    text_chyby_assign("ERROR - musí byť vybraný adresár ...");
    return false;
  }
  path_old = xb::os::defaultFolder();
  try {
    xb::os::setDefaultFolder(xb::alltrim(path_dbc));
  } catch (const xb::Error&) {
    text_chyby_assign("ERROR - musí byť vybraný adresár ...");
    return false;
  }
  std::vector<std::string> files;
  for (const auto& e : xb::os::adir("*.dbc")) files.push_back(e.name);
  // Sorted without regard to case so that a run is repeatable. The order also has an effect,
  // because druhWidth is carried from one database to the next.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return xb::upper(a) < xb::upper(b); });
  if (files.empty()) {
    text_chyby_assign("ERROR - v adresári nie je žiadna databáza ...");
    return false;
  }
  zoznam_dbc.redimension(files.size());
  // The array counts from 1, the vector from 0.
  for (size_t i = 0; i < files.size(); ++i) zoznam_dbc.at(i + 1) = Value::character(xb::upper(xb::os::justStem(files[i])));

  auto put = [&](const std::vector<std::pair<std::string, Value>>& values) -> int {
    std::vector<std::pair<int, Value>> byIndex;
    for (const auto& [n, v] : values) byIndex.push_back({master->fieldIndex(n), v});
    master->append(byIndex);
    // The key is the record number itself. That lets the table row be found again with go(tabKey)
    // once its fields have been appended after it.
    int key = int(master->recno());
    master->replace("key_", Value::integer(key));
    return key;
  };

  // Once DRUH_SKL has been read, later fields beginning with SKL_CISLO take its width: 15 there
  // turns a later width of 10 into 15. Tables read before it keep their own width, and 0 means not
  // met yet.
  int druhWidth = 0;  // the item key's width, from DRUH_SKL
  bool ok = true;
  for (const auto& file : files) {
    std::unique_ptr<xb::dbc::Database> db;
    try {
      db = xb::dbc::Database::open(xb::os::resolve(file), false);
    } catch (const xb::Error& e) {
      text_chyby_assign("ERROR - neviem otvoriť databázu " + file + ": " + e.what());
      ok = false;
      // A database that cannot be opened is skipped and the others are still read, but the result
      // is false.
      continue;
    }
    const std::string dbc = xb::upper(xb::os::justStem(file));
    // tab_type stays blank on this row, so tvor_sql_tabulky takes it neither for a table nor for a
    // field.
    int dbcKey = put({{"dbc_name", Value::character(dbc)}, {"tab_name", Value::character(dbc)}, {"parent_", Value::integer(0)}});
    for (const auto& t : db->listObjects("TABLE")) {
      if (t.empty()) continue;
      const std::string table = xb::upper(t[0]);
      int tabKey = put({{"dbc_name", Value::character(dbc)}, {"tab_name", Value::character(table)}, {"tab_type", Value::character("Table")},
                        {"parent_", Value::integer(dbcKey)}});
      std::vector<FieldRow> rows;
      try {
        // The table file holds short field names and the container the long ones; the loop below
        // swaps in the long name where there is one.
        std::vector<xb::dbc::FieldName> longNames = db->fieldNames(table);
        xb::SelectGuard keep;
        xb::UseOptions o;
        o.table = db->tablePath(table);
        o.alias = "_gentab";
        o.newArea = true;
        o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
        o.again = true;
        o.noUpdate = true;
        xb::Cursor& c = s.use(o);
        for (const auto& f : c.fields()) {
          std::string name = f.name;
          for (const auto& ln : longNames)
            if (xb::upper(ln.shortName) == xb::upper(f.name) && !ln.longName.empty()) name = ln.longName;
          name = xb::upper(name);
          FieldRow r;
          r.typ = std::string(1, f.type);
          r.width = f.width;
          r.prec = f.decimals;
          if (table == "DRUH_SKL" && name == "SKL_CISLO") druhWidth = f.width;
          std::string def;
          // For the types with a server column these names must match what the catalogue reports,
          // since tvor_sql_tabulky compares them. A type that falls to the default keeps an empty
          // name and is passed over there.
          switch (f.type) {
            case 'C': r.fullTyp = "char"; break;
            case 'N': r.fullTyp = "numeric", def = "0.00"; break;
            case 'L': r.fullTyp = "bit", def = "0"; break;
            case 'T': r.fullTyp = "datetime"; break;
            case 'D': r.fullTyp = "smalldatetime"; break;
            case 'M': r.fullTyp = "ntext", r.width = 8000; break;
            case 'G': r.fullTyp = "image"; break;
            case 'I': r.fullTyp = "int", def = "0.00"; break;
            case 'Q': r.fullTyp = "timestamp"; break;
            default: break;
          }
          // KEY becomes KEY_ and PARENT becomes PARENT_. The test is for the beginning, so
          // KEYFIELD becomes KEYFIELD_ too.
          if (startsWith(name, "KEY") || startsWith(name, "PARENT")) name += "_";
          if (startsWith(name, "SKL_CISLO") && druhWidth > 0) r.width = druhWidth;
          r.name = name;
          put({{"dbc_name", Value::character(dbc)},
               {"tab_name", Value::character(table)},
               {"tab_type", Value::character("Field")},
               {"name_type", Value::character(name)},
               {"f_typ", Value::character(r.typ)},
               {"f_width", Value::number(r.width, 4, 0)},
               {"f_prec", Value::number(r.prec, 1, 0)},
               {"f_null", Value::logical(f.nullable)},
               {"full_typ", Value::character(r.fullTyp)},
               {"def_char", Value::character(def)},
               {"parent_", Value::integer(tabKey)}});
          rows.push_back(r);
        }
        s.closeAlias("_gentab");
      } catch (const xb::Error& e) {
        // Freed here as well, because the next table is opened under the same alias.
        if (s.used("_gentab")) s.closeAlias("_gentab");
        text_chyby_assign("ERROR - neviem otvoriť tabuľku " + table + ": " + e.what());
        ok = false;
        continue;
      }
      // The three column lists of the table row
      std::vector<std::string> sql, cur, my;
      for (const auto& r : rows) {
        std::string a = sqlColumn(r, true);
        // sqlColumn decides for all three lists, so they hold the same fields in the same order. A
        // field without a column keeps its Field row but enters none of the lists.
        if (a.empty()) {
          xb::WaitOptions w;
          w.timeoutSec = 0.9;
          xb::waitWindow("Nepoznám typ poľa " + r.typ + " (" + table + "." + r.name + ")", w);
          continue;
        }
        sql.push_back(a);
        cur.push_back(cursorColumn(r));
        my.push_back(mysqlColumn(r));
      }
      // Two columns the server fills itself, added to the SQL Server list alone. The generated
      // descriptors count on both names: id_riadok as the key and f_timestamp as the row version.
      sql.push_back("[f_timestamp] timestamp NOT NULL");
      sql.push_back("[id_riadok] int IDENTITY(1,1) NOT NULL PRIMARY KEY");
      // Back to the table's own row, which was appended before its Field rows; its key is its
      // record number.
      master->go(uint32_t(tabKey));
      master->replace({{"create_sql", Value::character("(" + join(sql, ",") + ")")},
                       {"create_cur", Value::character("(" + join(cur, ",") + ")")},
                       {"c_mysql", Value::character("(" + join(my, ",") + ") WITH OIDS ")}});
      master->goBottom();
    }
    for (const auto& v : db->listObjects("VIEW")) {
      if (v.empty()) continue;
      put({{"dbc_name", Value::character(dbc)}, {"tab_name", Value::character(xb::upper(v[0]))}, {"tab_type", Value::character("View")},
           {"parent_", Value::integer(dbcKey)}});
    }
    db->close();
  }
  master->flush();
  // Set only when nothing failed, otherwise the text of the last failure stays.
  if (ok) text_chyby_assign("OK");
  return ok;
}

// ------------------------------------------------- database and tables from it

bool sql_engine::tvor_sql_tabulky() {
  auto& s = xb::session();
  // A master_dbc that is already open is used as it stands, for instance the one gen_master_sql
  // leaves open exclusively.
  if (!s.used("master_dbc")) {
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = "master_dbc";
    o.alias = "master_dbc";
    o.newArea = true;
    o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
    try {
      s.use(o);
    } catch (const xb::Error&) {
      xb::messageBox("Nemám tabuľku master_dbc ...", xb::mb::IconStop);
      return false;
    }
  }
  if (!pripojenie_tvor() || lnhandle < 1) {
    xb::messageBox("Nepodarilo sa pripojiť na SQL server ...", xb::mb::IconStop);
    return false;
  }
  const std::string db = xb::alltrim(sql_databaza);
  // A refused statement and a thrown error, such as a name that cannot be bracketed, both count as
  // false.
  auto use = [&] {
    try {
      return sqlRun(lnhandle, "USE " + xb::odbc::bracket(db)).ok;
    } catch (const xb::Error&) {
      return false;
    }
  };
  // The first USE doubles as the test for existence. After creating the database a second one is
  // needed, because CREATE DATABASE does not switch to it.
  if (!use()) {
    bool created = false;
    try {
      created = sqlRun(lnhandle, "CREATE DATABASE " + xb::odbc::bracket(db)).ok;
    } catch (const xb::Error&) {
      created = false;
    }
    if (!created) {
      xb::messageBox("databazu sa nepodarilo vytvorit", xb::mb::IconStop);
      return false;
    }
    if (!use()) {
      xb::messageBox("databazu sa nepodarilo otvorit", xb::mb::IconStop);
      return false;
    }
  }
  // The rows first: the walk below sends statements for each table.
  struct TableRow {
    std::string name, create;
    int key = 0;
    std::vector<FieldRow> fields;
  };
  std::vector<TableRow> tables;
  xb::Cursor& m = s.need("master_dbc");
  for (m.goTop(); !m.eof(); m.skip()) {
    if (m.deleted()) continue;
    std::string type = textOf(m, "tab_type");
    if (type == "Table") {
      tables.push_back({textOf(m, "tab_name"), textOf(m, "create_sql"), int(numberOf(m, "key_")), {}});
    } else if (type == "Field") {
      int parent = int(numberOf(m, "parent_"));
      // Fields attach to tables already read, so a table's row must come before its Field rows, as
      // gen_master_sql writes them.
      for (auto& t : tables)
        if (t.key == parent)
          t.fields.push_back({textOf(m, "name_type"), textOf(m, "f_typ"), textOf(m, "full_typ"), int(numberOf(m, "f_width")),
                              int(numberOf(m, "f_prec"))});
    }
  }
  bool ok = true;
  for (const auto& t : tables) {
    xb::printMain(t.name);
    std::string name;
    try {
      name = xb::odbc::bracket(t.name);
    } catch (const xb::Error&) {
      xb::messageBox("Nemozem vytvorit tabulku " + t.name, xb::mb::IconStop);
      return false;
    }
    // The bracketed name is bound as a value, and OBJECT_ID reads the brackets, so a dot inside
    // the name does not split it into parts.
    std::vector<Param> p{sqlParam("tabulka", Value::character(name))};
    Outcome count = sqlRun(lnhandle, "SELECT COUNT(*) AS pocet FROM sysobjects WHERE id = OBJECT_ID(?)", p);
    if (!count.ok || count.results.empty() || count.results[0].rows.empty() || count.results[0].rows[0].empty()) {
      xb::messageBox("Nespravne vykonany prikaz na SQL", xb::mb::IconStop);
      return false;
    }
    const Value& n = count.results[0].rows[0][0];
    if (!(n.isNumeric() && n.toDouble() > 0)) {
      // create_sql already holds the parentheses and the complete column list. A refusal stops the
      // walk; no transaction is opened here, so tables made earlier stay.
      if (!sqlRun(lnhandle, "CREATE TABLE " + name + " " + t.create).ok) {
        xb::messageBox("Nemozem vytvorit tabulku " + t.name, xb::mb::IconStop);
        return false;
      }
      continue;
    }
    // An existing table: missing columns added, differing ones altered.
    xb::odbc::Connection* c = xb::odbc::connection(int(lnhandle));
    Outcome cols = c ? c->columns(t.name) : Outcome::failure("connection handle is invalid");
    if (!cols.ok || cols.results.empty()) {
      xb::messageBox("Nespravne vykonany prikaz na SQL", xb::mb::IconStop);
      return false;
    }
    const ResultSet& rs = cols.results.front();
    int cn = rs.field("column_name"), ct = rs.field("type_name"), cs = rs.field("column_size"), cd = rs.field("decimal_digits");
    // Walks the fields of master_dbc, not the server's columns, so a column known to the server
    // alone is left untouched.
    for (const auto& f : t.fields) {
      std::string add = sqlColumn(f, true);
      if (add.empty() || f.fullTyp.empty()) continue;
      // Points into `cols`, which lives until the end of this table's turn. Null means the column
      // is missing and is to be added.
      const std::vector<Value>* found = nullptr;
      for (const auto& row : rs.rows)
        if (cn >= 0 && row[size_t(cn)].isText() && xb::lower(xb::rtrim(row[size_t(cn)].str())) == xb::lower(f.name)) found = &row;
      std::string sql;
      if (!found) {
        sql = "ALTER TABLE " + name + " ADD " + add;
      } else {
        auto at = [&](int i) { return i >= 0 ? (*found)[size_t(i)] : Value::null(); };
        std::string type = at(ct).isText() ? xb::lower(xb::alltrim(at(ct).str())) : std::string();
        long size = at(cs).isNumeric() ? long(at(cs).toDouble()) : 0, scale = at(cd).isNumeric() ? long(at(cd).toDouble()) : 0;
        bool differs = type != f.fullTyp;
        if (f.typ == "C") differs = differs || size != f.width;
        // The three extra digits of sqlColumn again: a field N(10,2) expects size 13 and scale 2,
        // so a server column numeric(10,2) is altered to numeric(13,2). Types other than C and N
        // are compared by name alone.
        if (f.typ == "N") differs = differs || size != f.width + 3 || scale != f.prec;
        if (!differs) continue;
        sql = "ALTER TABLE " + name + " ALTER COLUMN " + sqlColumn(f, false);
      }
      if (!sqlRun(lnhandle, sql).ok) {
        xb::messageBox("Nemozem upravit stlpec " + f.name + " tabulky " + t.name, xb::mb::IconStop);
        // A refused column is reported and the next one is tried; only the final result turns
        // false.
        ok = false;
      }
    }
  }
  return ok;
}

// ------------------------------------------------------------------ the viewer

bool sql_engine::tvor_pohlad(const std::string& name_tab_sql) {
  if (!pripojenie_tvor()) {
    text_chyby_assign("ERROR - neviem sa napojiť na SQL z tvor_pohlad ...");
    return false;
  }
  const std::string name = xb::alltrim(name_tab_sql);
  // A miss here sets the message but does not end the method; whether anything is shown depends on
  // the select below.
  if (!zisti_tab_sql(name)) text_chyby_assign("ERROR - namám tabuľku v aktuálnej databáze ...");
  using xb::odbc::connectValue;
  // connectValue is applied to each configured value, while the fixed parts of the connection text
  // go in directly.
  std::string cs = "Server=" + connectValue(xb::alltrim(sql_server.isText() ? sql_server.str() : std::string())) +
                   ";Driver=SQL Server;Database=" + connectValue(xb::alltrim(sql_databaza));
  if (!sql_truscon) cs += ";uid=" + connectValue(xb::alltrim(sql_user)) + ";pwd=" + connectValue(xb::alltrim(sql_password));
  // A connection of the viewer's own, which is why it can be closed at the end without touching
  // the one opened by pripojenie_tvor.
  int h = sqlConnect(cs);
  if (h < 1) {
    text_chyby_assign("ERROR - neviem sa napojiť na SQL z tvor_pohlad ...");
    return false;
  }
  bool shown = false;
  {
    // The viewer's cursor lives apart: a cursor of that name in the caller's
    // session stays as it is.
    int id = xb::dataSessions().create().id();
    {
      xb::SessionGuard in(id);
      xb::odbc::CursorAdapter view;
      view.alias = name;
      try {
        view.selectCmd = "select * from " + xb::odbc::bracket(name);
      } catch (const xb::Error&) {
        // A name that cannot be bracketed leaves the select empty, so the fill is skipped and the
        // method still reaches the release and the disconnect below.
        view.selectCmd.clear();
      }
      view.dataSource = h;
      if (!view.selectCmd.empty() && view.cursorFill(false)) {
        xb::odbc::AdapterCursor* c = view.cursor();
        std::vector<std::string> head;
        for (const auto& f : c->fields()) head.push_back(f.name);
        xb::printMain(name);
        xb::printMain(join(head, " | "));
        for (c->goTop(); !c->eof(); c->skip()) {
          std::vector<std::string> cells;
          for (int i = 0; i < c->fieldCount(); ++i) {
            Value v = c->get(i);
            // A null is printed as a mark of its own, so that it can be told from an empty text.
            cells.push_back(v.isNull() ? std::string(".NULL.") : xb::alltrim(xb::transform(v)));
          }
          xb::printMain(join(cells, " | "));
        }
        // An empty table counts as shown too: its name and column heads have been printed.
        shown = true;
        view.cursorClose();
      }
    }
    // Released after the inner block has ended, when the adapter is destroyed and the guard has
    // stepped out of the session.
    xb::dataSessions().release(id);
  }
  sqlDisconnect(h);
  return shown;
}

}  // namespace trav
