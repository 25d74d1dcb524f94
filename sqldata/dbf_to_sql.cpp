/*
 * Copies DBF tables into SQL Server tables and builds table structures and indexes there. The
 * central routine is sql_dbftosql: it reads a source into memory, reshapes fields and rows, and
 * only then changes the server, inside one Transaction. prevod_dbf_to_sql runs it for a folder of
 * files, and vytvor_stru_z_foxu runs it without rows for the tables and views of a database
 * container. Failure details go to p.aerror_array through noteFailure and to popis_chyby through
 * log, while the callers get a bool. Table, column and index names enter statement text bracketed;
 * row values travel as bound parameters.
 */
#include "sqldata/dbf_to_sql.h"

#include <cmath>
#include <filesystem>
#include <chrono>
#include <set>
#include <thread>

#include "frame/frm_uzav.h"
#include "frame/opendbf.h"
#include "xbase/data/buffer.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/dbc/database.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::dbfsql {

using xb::Value;
using xb::dbf::FieldDef;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

const char* const kCollationQuery = "SELECT  convert(char(50) ,SERVERPROPERTY('collation')) as coll_";
const char* const kCR = "\r";

// One editor serves the whole process. It is empty until setRowEditor is called, and with an empty
// one a retry in sql_dbftosql sends the row again unchanged.
RowEditor& editor() {
  static RowEditor e;
  return e;
}

// Columns named here are left out of both the CREATE and the INSERT, and their types are not
// checked. The comparison ignores case and surrounding blanks, so it works for DBF field names and
// server column names alike.
bool neverCopied(const std::string& name) {
  static const std::set<std::string> names = {"F_TIMESTAMP", "ID_RIADOK", "IMGBIN", "IMGSMALL", "ID_GUID"};
  return names.count(xb::upper(xb::alltrim(name))) > 0;
}

// SQLSTATE class 01 holds warnings, so those rows are dropped unless the outcome has nothing else.
// An outcome without diagnostics still yields one HY000 row: the error dialog in sql_dbftosql
// reads element (1, 2) and needs at least one row to be there. The seven columns follow the layout
// that AERROR() gives for an ODBC error.
void noteFailure(sql_prikaz_proc& p, const Outcome& o) {
  std::vector<xb::odbc::Diagnostic> rows;
  for (const auto& d : o.errors)
    if (d.state.rfind("01", 0) != 0) rows.push_back(d);
  if (rows.empty()) rows = o.errors;
  if (rows.empty()) rows.push_back({"unknown error", "HY000", 0});
  p.aerror_array.redimension(rows.size(), 7);
  for (size_t r = 0; r < rows.size(); ++r) {
    p.aerror_array.at(r + 1, 1) = Value::number(1526, 10, 0);
    p.aerror_array.at(r + 1, 2) = Value::character("Connectivity error: " + rows[r].message);
    p.aerror_array.at(r + 1, 3) = Value::character(rows[r].message);
    p.aerror_array.at(r + 1, 4) = Value::character(rows[r].state);
    p.aerror_array.at(r + 1, 5) = Value::number(rows[r].native, 10, 0);
    p.aerror_array.at(r + 1, 6) = Value::number(p.sqlhndl, 10, 0);
    p.aerror_array.at(r + 1, 7) = Value::null();
  }
}

// Through the member table, so the object's protocol hook writes err.err.
void log(sql_prikaz_proc& p, const std::string& text) { p.set("popis_chyby", Value::character(text)); }

// Null for a number that cannot be a handle. Callers pass the null on: Transaction then answers
// ok() false, and the other users test the pointer before they execute anything.
xb::odbc::Connection* connectionOf(double h) {
  if (h < 1 || h != std::floor(h) || h > 2147483647.0) return nullptr;
  return xb::odbc::connection(int(h));
}

// The handle of `oapp`, else the object's own.
double appHandle(const sql_prikaz_proc& p) {
  // Used only to ask for the target's columns; the changes themselves run on p.sqlhndl. An `oapp`
  // that is no object, or whose handle is not a number of at least 1, falls through to the
  // object's own handle.
  if (xb::Variable* v = xb::vars().find("oapp"); v && v->value.kind() == xb::Kind::Object && v->value.obj()) {
    Value h = v->value.obj()->get("sqlhndl");
    if (h.isNumeric() && h.toDouble() >= 1) return h.toDouble();
  }
  return p.sqlhndl;
}

// The window gets a moment to show; a fixed test clock does not wait.
void pauseHalfSecond() {
  if (xb::rt().clock.isSystem()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// True only when `otep` holds a live object. The transfer dereferences the variable without a
// further check after this test, so the test must come first.
bool progressWindow() {
  xb::Variable* v = xb::vars().find("otep");
  return v && v->value.kind() == xb::Kind::Object && v->value.obj();
}

// Manual transactions on one connection for the life of the guard; whatever
// was not committed is rolled back, and the earlier mode comes back.
class Transaction {
 public:
  explicit Transaction(xb::odbc::Connection* c) : c_(c) {
    if (!c_) return;
    // The earlier mode is read before it is changed, because the destructor needs it. Mode 2 is
    // manual commit; an earlier value below 1 is taken as unknown and restored as 1, automatic.
    before_ = c_->property(xb::odbc::Property::Transactions);
    Outcome e;
    ok_ = c_->setProperty(xb::odbc::Property::Transactions, 2, e);
  }
  ~Transaction() {
    if (!c_) return;
    Outcome e;
    // The early returns of sql_dbftosql rely on this. If DROP TABLE worked and the CREATE after it
    // failed, leaving the function brings the old table back.
    if (!done_) c_->rollback(e);
    c_->setProperty(xb::odbc::Property::Transactions, before_ < 1 ? 1 : before_, e);
  }
  bool ok() const { return c_ && ok_; }
  // True only when a commit was asked for and succeeded; a rollback always answers false. That
  // lets callers write `return tx.finish(answer)`, which ends the transaction and gives the
  // function's result in one step. Setting done_ first keeps the destructor from rolling back a
  // second time.
  bool finish(bool commit) {
    Outcome e;
    done_ = true;
    if (commit) {
      if (c_->commit(e)) return true;
      c_->rollback(e);
      return false;
    }
    c_->rollback(e);
    return false;
  }

 private:
  xb::odbc::Connection* c_;
  int64_t before_ = 1;
  bool ok_ = false;
  bool done_ = false;
};

int ask(const std::string& text, int type, const std::string& title = {}) {
  return xb::messageBox(text, type, title);
}

// A question with Yes and No, No preselected; unattended it takes No unasked.
bool askYes(const std::string& text) {
  if (xb::unattended()) return false;
  return ask(text, xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond) == xb::mb::AnswerYes;
}

bool dateOutside(const Value& v) {
  // Both limits are inclusive: 1 January 1900 and 1 January 2100 stay, while 31 December 1899 and
  // 2 January 2100 are outside. Null and the empty date count as outside too, so the caller turns
  // them into a NULL of the field's kind. Values of other kinds are never outside.
  static const int32_t lo = xb::julianFromYmd(1900, 1, 1), hi = xb::julianFromYmd(2100, 1, 1);
  if (v.isNull()) return true;
  if (v.kind() == xb::Kind::Date) return v.julian() == 0 || v.julian() < lo || v.julian() > hi;
  if (v.kind() == xb::Kind::DateTime) {
    const int64_t l = xb::datetimeFrom(lo, 0), h = xb::datetimeFrom(hi, 0);
    return v.dtMs() == 0 || v.dtMs() < l || v.dtMs() > h;
  }
  return false;
}

// Fills a target column that the source has no field for. Text, numbers and logicals get their
// empty value, so a column that refuses NULL can still take the row; dates have no empty value on
// the server and go as NULL.
Value blankOf(const FieldDef& f) {
  switch (f.type) {
    case 'C': case 'V': return Value::character("");
    case 'N': case 'F': case 'B': return Value::number(0, f.width, f.decimals);
    case 'I': return Value::integer(0);
    case 'Y': return Value::currency(0);
    case 'L': return Value::logical(false);
    case 'M': return Value::memo("");
    case 'D': return Value::null(xb::Kind::Date);
    case 'T': return Value::null(xb::Kind::DateTime);
    default: return Value::null();
  }
}

// Gives the bare name for the alias and the catalogue lookup, neither of which wants an owner or
// brackets: `dbo.[faktury]` becomes `[faktury]` at the last dot and then `faktury`.
std::string lastPart(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string s = dot == std::string::npos ? name : name.substr(dot + 1);
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return s;
}

// The live column names of `table` (upper case); nullopt when it has none
// (does not exist) or the catalogue cannot be read.
std::optional<std::set<std::string>> liveColumns(double h, const std::string& table) {
  // The caller reads nullopt as "no filter" and sends all columns, so an empty catalogue answer
  // must not come back as an empty set, which would leave every column out.
  xb::odbc::Connection* c = connectionOf(h);
  if (!c) return std::nullopt;
  Outcome o = c->columns(lastPart(table));
  if (!o.ok || o.results.empty() || o.results[0].rows.empty()) return std::nullopt;
  int col = o.results[0].field("column_name");
  if (col < 0) return std::nullopt;
  std::set<std::string> out;
  for (const auto& r : o.results[0].rows) out.insert(xb::upper(xb::alltrim(r.at(size_t(col)).str())));
  return out;
}

}  // namespace

void setRowEditor(RowEditor e) { editor() = std::move(e); }

// Only CHAR and VARCHAR carry the collation. A field of type N with width 10 and 2 decimals gives
// `NUMERIC (10,2)`; type C with width 20 gives `CHAR (20)`, followed by COLLATE when a collation
// is known. Nullopt marks a type without a server column, and sql_dbftosql stops on it before
// changing anything.
std::optional<std::string> columnType(const FieldDef& f, const std::string& collation) {
  auto n = [](int v) { return std::to_string(v); };
  switch (f.type) {
    case 'C': return "CHAR (" + n(f.width) + ")" + (collation.empty() ? "" : " COLLATE " + collation);
    case 'N': return "NUMERIC (" + n(f.width) + "," + n(f.decimals) + ")";
    case 'L': return std::string("BIT");
    case 'T': return std::string("DATETIME");
    case 'D': return std::string("SMALLDATETIME");
    case 'M': return std::string("NTEXT");
    case 'G': return std::string("IMAGE");
    case 'I': return std::string("INTEGER");
    case 'F': case 'B': return std::string("FLOAT");
    case 'W': return std::string("VARBINARY(MAX)");
    case 'Y': return std::string("MONEY");
    case 'V': return "VARCHAR (" + n(f.width) + ")" + (collation.empty() ? "" : " COLLATE " + collation);
    case 'Q': return "VARBINARY (" + n(f.width) + ")";
    default: return std::nullopt;
  }
}

// Splits at dots outside brackets and quotes each part anew, so a name may arrive with or without
// brackets. `firma.dbo.[a.b]` gives the three parts `firma`, `dbo` and `a.b`, because the dot
// inside the brackets does not split. More than three parts throws xb::Error, which callers have
// to expect.
std::string tableIdent(const std::string& name) {
  std::vector<std::string> parts;
  std::string cur;
  bool inBracket = false;
  for (char ch : name) {
    if (ch == '[' && cur.empty() && !inBracket) { inBracket = true; continue; }
    if (ch == ']' && inBracket) { inBracket = false; continue; }
    if (ch == '.' && !inBracket) { parts.push_back(xb::alltrim(cur)); cur.clear(); continue; }
    cur += ch;
  }
  parts.push_back(inBracket ? cur : xb::alltrim(cur));
  if (parts.size() > 3) throw xb::Error(1526, "invalid table name: " + name);
  return xb::odbc::bracketPath(parts);
}

// Everything is prepared before the first change on the server: source rows in memory, fields
// mapped, both statements built. With rows to copy, the result is true when the target's row count
// equals the source's, or when the user stops the import but keeps what was sent.
bool sql_dbftosql(sql_prikaz_proc& p, const std::string& tableArg, const std::string& file, const Value& recreateArg,
                  bool structureOnly) {
  // Only a logical true drops and rebuilds the target. Null, a number or any other kind means that
  // the existing table is emptied and keeps its structure.
  const bool recreate = recreateArg.kind() == xb::Kind::Logical && !recreateArg.isNull() && recreateArg.asBool();
  const std::string table = xb::alltrim(tableArg);
  if (table.empty() || xb::alltrim(file).empty()) return false;
  std::string target;
  try {
    target = tableIdent(table);
  } catch (const xb::Error& e) {
    noteFailure(p, Outcome::failure(e.text()));
    log(p, "chyba pri inserte..." + table);
    return false;
  }

  // The cursors of the last call go; the source stays open under the
  // table's alias for the caller, as the work cursor pom_dbf does.
  xb::DataSession& ses = xb::session();
  const std::string alias = lastPart(table);
  for (const std::string& a : {std::string("pom_dbf"), std::string("_pom_dbf"), alias})
    if (ses.used(a)) ses.closeAlias(a);
  try {
    // AGAIN: the caller (or an earlier copy) may hold the same file open
    ses.use({.table = file, .newArea = true, .alias = alias, .again = true, .exclusive = false});
  } catch (const xb::Error& e) {
    noteFailure(p, Outcome::failure("cannot open " + file + ": " + e.text()));
    log(p, "chyba pri otvoreni tabulky " + file);
    return false;
  }
  // The source, copied into the work layout.
  xb::dbf::Outcome opened;
  auto src = xb::dbf::Table::tryOpen(xb::os::resolve(file), xb::dbf::OpenMode::Shared, opened);
  if (!src) {
    noteFailure(p, Outcome::failure("cannot open " + file + ": " + opened.text));
    log(p, "chyba pri otvoreni tabulky " + file);
    return false;
  }
  // The rows come from this separate opening of the file, not from the cursor opened above, and
  // all of them are held in memory. `fields` and every row must keep the same order and length
  // from here on, since the later steps address values by field position.
  std::vector<FieldDef> fields = src->fields();
  std::vector<std::vector<Value>> rows;
  const uint32_t count = src->recordCount();
  // A row marked deleted is a row of the table as long as SET DELETED is off.
  const bool hideDeleted = xb::rt().set.deleted;
  for (uint32_t r = 1; r <= count; ++r) {
    xb::dbf::Record rec = src->read(r);
    if (hideDeleted && rec.deleted()) continue;
    std::vector<Value> row;
    for (int i = 0; i < int(fields.size()); ++i) row.push_back(rec.field(i));
    rows.push_back(std::move(row));
  }
  // Dates outside what the server keeps go as NULL.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != 'D' && fields[i].type != 'T') continue;
    // The work table below is defined from these fields, so they must allow NULL before the
    // replaced dates are written to it.
    fields[i].nullable = true;
    for (auto& row : rows)
      if (dateOutside(row[i])) row[i] = Value::null(fields[i].type == 'D' ? xb::Kind::Date : xb::Kind::DateTime);
  }
  // KEY is a reserved word on the server: it travels as key_.
  {
    int key = -1, keyU = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string u = xb::upper(xb::alltrim(fields[i].name));
      if (u == "KEY") key = int(i);
      if (u == "KEY_") keyU = int(i);
    }
    // With only KEY present, renaming the field is enough. With both, the values of KEY replace
    // those of KEY_ and the KEY field goes. For the fields A, KEY, KEY_ the positions are key = 1
    // and keyU = 2: each row copies value 1 over value 2, then loses position 1, leaving A and
    // KEY_. The copy has to precede the erase, which shifts keyU.
    if (key >= 0) {
      if (keyU < 0) {
        fields[size_t(key)].name = "KEY_";
      } else {
        for (auto& row : rows) row[size_t(keyU)] = row[size_t(key)];
        fields.erase(fields.begin() + key);
        for (auto& row : rows) row.erase(row.begin() + key);
      }
    }
  }
  // The work table stays in the working folder, open as pom_dbf, for the
  // user to look at.
  try {
    {
      // Auto-increment is switched off so that the source's own numbers are stored. The inner
      // block ends before ses.use so that the table object is released before the same file is
      // opened as a cursor.
      xb::dbf::TableDef def;
      def.fields = fields;
      for (auto& f : def.fields) f.autoinc = false;
      auto work = xb::dbf::Table::create(xb::os::resolve("_pom_dbf.dbf"), def, true);
      for (const auto& row : rows) {
        xb::dbf::Record rec = work->blank();
        uint32_t n = work->append(rec);
        for (size_t i = 0; i < fields.size(); ++i) work->put(n, int(i), row[i]);
      }
    }
    ses.use({.table = xb::os::resolve("_pom_dbf.dbf"), .newArea = true, .alias = "pom_dbf", .exclusive = false});
  } catch (const xb::Error&) {
    // the work copy is for inspection only; the transfer does not need it
  }

  // Every field must have a server column before anything is sent.
  for (const auto& f : fields) {
    if (neverCopied(f.name)) continue;
    if (!columnType(f, "")) {
      noteFailure(p, Outcome::failure("unsupported field type " + std::string(1, f.type) + " of " + f.name));
      log(p, "nepodporovany typ pola " + xb::alltrim(f.name) + " (" + std::string(1, f.type) + ") v tabulke " + table);
      return false;
    }
  }

  std::string collation;
  {
    // The collation is only an addition to the CREATE text. When the query fails this is logged
    // and the copy goes on; the text columns then get no COLLATE clause and take the database's
    // default.
    Outcome o = p.run(kCollationQuery);
    if (o.ok && !o.results.empty() && !o.results[0].rows.empty() && !o.results[0].rows[0].empty())
      collation = xb::alltrim(o.results[0].rows[0][0].str());
    else
      log(p, "chyba pri nacitani collation ...");
    for (char ch : collation)
      if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) {
        collation.clear();  // a collation is a plain name; anything else stays out of the statement
        break;
      }
  }

  // The rows carry the target's own columns when it can be queried.
  if (!recreate) {
    // TOP 0 returns the target's field descriptions without any rows. `from` holds, per target
    // column, the position of the source field or -1. With source fields A, B and target columns
    // B, C it is {1, -1}, so a row (a, b) becomes (b, blank of C) and A is dropped. If the query
    // fails, for instance because the target does not exist yet, the source layout stays.
    xb::odbc::Connection* app = connectionOf(appHandle(p));
    std::vector<Param> none;
    Outcome o = app ? app->execute("select top 0 * from " + target, none) : Outcome::failure("no connection");
    if (o.ok && !o.results.empty() && !o.results[0].fields.empty()) {
      std::vector<FieldDef> tf = o.results[0].fields;
      std::vector<std::vector<Value>> mapped;
      std::vector<int> from;
      for (const auto& f : tf) {
        int at = -1;
        for (size_t i = 0; i < fields.size(); ++i)
          if (xb::upper(xb::alltrim(fields[i].name)) == xb::upper(xb::alltrim(f.name))) at = int(i);
        from.push_back(at);
      }
      for (const auto& row : rows) {
        std::vector<Value> m;
        for (size_t j = 0; j < tf.size(); ++j) m.push_back(from[j] >= 0 ? row[size_t(from[j])] : blankOf(tf[j]));
        mapped.push_back(std::move(m));
      }
      fields = std::move(tf);
      rows = std::move(mapped);
    }
  }

  // The columns sent: those the target has (all for a new target), the
  // never-copied ones left out.
  std::optional<std::set<std::string>> live = liveColumns(p.sqlhndl, table);
  // `use` keeps the positions of the sent columns in the same order as `names` and `marks`. bind()
  // walks it, so the first value meets the first marker; a column added to one list must be added
  // to all of them.
  std::vector<size_t> use;
  std::string defs, names, marks;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string u = xb::upper(xb::alltrim(fields[i].name));
    if (neverCopied(u)) continue;
    if (live && !live->count(u)) continue;
    std::optional<std::string> type = columnType(fields[i], collation);
    if (!type) {
      noteFailure(p, Outcome::failure("unsupported column type " + std::string(1, fields[i].type) + " of " + u));
      log(p, "nepodporovany typ pola " + u + " (" + std::string(1, fields[i].type) + ") v tabulke " + table);
      return false;
    }
    std::string col = xb::odbc::bracket(xb::lower(xb::alltrim(fields[i].name)));
    if (!defs.empty()) defs += ",", names += ",", marks += ",";
    defs += col + " " + *type;
    names += col;
    marks += "?";
    use.push_back(i);
  }
  // Without a column both statements would have empty lists, so the copy ends before the
  // transaction opens.
  if (use.empty()) {
    log(p, "chyba pri inserte..." + table);
    return false;
  }
  const std::string create = "CREATE TABLE " + target + " (" + defs + ")";
  const std::string insert = "INSERT INTO " + target + " (" + names + ") VALUES (" + marks + ")";

  xb::odbc::Connection* c = connectionOf(p.sqlhndl);
  // From here on, changes on this connection last only if tx.finish(true) succeeds. Any return
  // that skips finish() leaves the rollback to the guard's destructor.
  Transaction tx(c);
  if (!tx.ok()) {
    noteFailure(p, Outcome::failure("connection handle is invalid", "08003"));
    log(p, "chyba pri DELETE tabulky z SQL databazy ...");
    return false;
  }
  if (recreate) {
    xb::waitWindow("Mažem údaje v tabuľke ...", {.nowait = true});
    std::vector<Param> none;
    c->execute("DROP TABLE " + target, none);  // a missing target is fine
    if (!p.run(create).ok) {
      log(p, "chyba pri vymazaní tabuľky z SQL databázy ...");
      return false;
    }
  } else {
    std::vector<Param> none;
    // TRUNCATE fails when the target is missing, and the CREATE is tried only then. The copy gives
    // up when both fail.
    if (!c->execute("TRUNCATE TABLE " + target, none).ok && !p.run(create).ok) {
      log(p, "chyba pri DELETE tabulky z SQL databazy ...");
      return false;
    }
  }
  // With nothing to insert, the commit of the new or emptied table decides the result and no count
  // is taken.
  if (structureOnly || rows.empty()) return tx.finish(true);

  const bool gauge = progressWindow();
  if (gauge) p.frm_teplomer("prevod údajov " + table + "...", 0);
  Outcome perr;
  // Prepared once and executed per row, so the server does not have to parse the INSERT again for
  // each one.
  std::unique_ptr<xb::odbc::Statement> st = c->prepare(insert, perr);
  if (!st) {
    noteFailure(p, perr);
    log(p, "chyba pri inserte..." + table);
    return tx.finish(false);
  }
  auto bind = [&](const std::vector<Value>& row) {
    std::vector<Param> ps;
    for (size_t i : use) ps.push_back({xb::lower(xb::alltrim(fields[i].name)), row[i]});
    return ps;
  };
  const std::string question = std::string("  [Prerušiť] - prerušiť import tabuľky?") + kCR +
                               "  [Znova] - opraviť riadok ?" + kCR + "  [Ignorovať] - riadok ignorovať a pokračovať ďalej?";
  const size_t total = rows.size();
  for (size_t n = 0; n < total; ++n) {
    if (gauge) p.frm_teplomer("prevod údajov " + table + "...", std::round(double(n + 1) / double(total) * 100.0));
    std::vector<Param> ps = bind(rows[n]);
    Outcome o = st->execute(ps);
    if (o.ok) continue;
    noteFailure(p, o);
    log(p, "chyba pri inserte..." + table);
    // Unattended, the first row that fails aborts the copy. The question that follows then answers
    // No by itself, so the transaction is rolled back and the table is as it was before.
    int answer = xb::mb::AnswerAbort;
    if (!xb::unattended()) {
      std::string text = "Chyba pri importe tabulky" + table + " do SQL " + kCR + kCR + p.aerror_array.at(1, 2).str() +
                         kCR + kCR + question;
      answer = ask(text, xb::mb::AbortRetryIgnore + xb::mb::IconStop);
    }
    // Yes commits the rows sent so far and returns true, so prevod_dbf_to_sql goes on with the
    // next table. No takes back this table's changes and returns false, which ends the whole
    // transfer.
    if (answer == xb::mb::AnswerAbort) return tx.finish(askYes("Chcete pokracovat v celkovom importe ?"));
    if (answer == xb::mb::AnswerRetry) {
      // The editor changes rows[n] in place, so the parameters must be built again before the
      // second attempt; the old ones still hold the refused values.
      if (editor()) editor()(fields, rows[n]);
      ps = bind(rows[n]);
      o = st->execute(ps);
      if (o.ok) continue;
      noteFailure(p, o);
      log(p, "chyba pri inserte..." + table);
      ask("Riadok sa nepodarilo opravit - bude ignorovany !!!", xb::mb::IconExclamation);
      // Yes here has the same effect as Ignore: the row is left out, the loop goes on and the
      // count at the end differs.
      if (askYes("Chcete pokracovat v importe tabulky?")) continue;
      return tx.finish(askYes("Chcete pokracovat v celkovom importe ?"));
    }
    // Ignore: the next row follows; the count below fails the copy.
  }
  if (gauge) p.set("teplomer", Value::logical(false));
  // Every row that went in stays, also when a skipped row fails the copy;
  // only an import that was stopped is taken back.
  Outcome o = p.run("SELECT COUNT(*) as celkom FROM " + target);
  // The count runs before the commit and on the transaction's own connection, so it includes rows
  // that are not yet committed. The commit comes before the count is judged, which is why a failed
  // or differing count does not undo the inserted rows.
  const bool kept = tx.finish(true);
  if (!o.ok || o.results.empty() || o.results[0].rows.empty() || o.results[0].rows[0].empty()) {
    log(p, "chyba pri zisteni poctu poloziek v SQL tabulke...");
    return false;
  }
  if (!kept) {
    log(p, "chyba pri inserte..." + table);
    return false;
  }
  const Value& v = o.results[0].rows[0][0];
  double have = v.isNumeric() ? v.toDouble() : v.isText() ? std::atof(xb::alltrim(v.str()).c_str()) : -1;
  // The target was emptied or rebuilt first, so its count stands for this copy alone. With 100
  // source rows and one ignored, 99 rows stay on the server and the result is false. An answer
  // that is neither number nor text becomes -1, which equals no total.
  return have == double(total);
}

bool sql_tvorinsert(sql_prikaz_proc& p, const std::string& source, const std::string& target) {
  std::string s, t;
  try {
    s = tableIdent(source);
    t = tableIdent(target);
  } catch (const xb::Error& e) {
    noteFailure(p, Outcome::failure(e.text()));
    log(p, "chyba pri inserte na SQL ");
    return false;
  }
  // The SELECT INTO creates the target with the source's columns and rows, which is why an
  // existing target has to be dropped first. The other steps each have their own TRY block: a
  // missing target or a missing column is passed over, while a failed SELECT INTO fails the batch.
  const std::string batch = "BEGIN TRY DROP TABLE " + t + " END TRY BEGIN CATCH END CATCH;" +
                            "SELECT * into " + t + " from " + s + ";" +
                            "BEGIN TRY ALTER TABLE " + t + " DROP COLUMN [ID_RIADOK] END TRY BEGIN CATCH END CATCH;" +
                            "BEGIN TRY ALTER TABLE " + t + " DROP COLUMN [F_TIMESTAMP] END TRY BEGIN CATCH END CATCH";
  Transaction tx(connectionOf(p.sqlhndl));
  if (!tx.ok() || !p.run(batch).ok) {
    if (!tx.ok()) noteFailure(p, Outcome::failure("connection handle is invalid", "08003"));
    log(p, "chyba pri inserte na SQL ");
    // Without a connection there is nothing to roll back, and finish() would dereference the null
    // pointer, so ok() is tested again.
    return tx.ok() ? tx.finish(false) : false;
  }
  if (tx.finish(true)) return true;
  log(p, "chyba pri inserte na SQL ");
  return false;
}

// The server's table list drives the first loop, so a file without a server table is not copied
// there. Each sql_dbftosql call has its own transaction: when one fails the transfer stops, and
// the tables finished before it keep their new rows.
bool prevod_dbf_to_sql(sql_prikaz_proc& p) {
  std::string folder = xb::alltrim(p.dbf_cesta);
  if (folder.empty()) {
    xb::messageBox("Nemám vybraný adresár ..");
    return false;
  }
  // `was` is read when the object is created, before the folder changes, and the destructor puts
  // it back on every return and on an exception.
  struct Restore {
    std::string was = xb::os::defaultFolder();
    ~Restore() { xb::os::setDefaultFolder(was); }
  } restore;
  xb::os::setDefaultFolder(folder);
  xb::odbc::Connection* c = connectionOf(p.sqlhndl);
  Outcome list = c ? c->tables("%", "TABLE") : Outcome::failure("connection handle is invalid", "08003");
  if (!list.ok || list.results.empty()) {
    // without the list nothing was copied; the texts and pictures wait too
    noteFailure(p, list);
    return false;
  }
  int col = list.results[0].field("table_name");
  const auto& names = list.results[0].rows;
  if (!progressWindow()) {
    std::shared_ptr<xb::Object> w = xb::classRegistered("frm_tepl") ? xb::createObject("frm_tepl") : nullptr;
    if (!w) w = std::make_shared<trav::frm_tepl_stav>();
    // Declared public so that progressWindow() finds the window during the sql_dbftosql calls
    // below. The variable is not released here, so a later transfer reuses the window.
    xb::vars().declarePublic("otep").value = Value::object(w);
  }
  {
    xb::Object& otep = *xb::vars().find("otep")->value.obj();
    otep.set("ldouble", Value::logical(true));
    otep.set("nteplcelkom2", Value::number(double(names.size())));
    otep.set("lteplomer", Value::logical(true));
    otep.set("visible", Value::logical(true));
    otep.set("caption", Value::character("Import DBF -> SQL"));
    pauseHalfSecond();
  }
  int n = 0;
  for (const auto& r : names) {
    ++n;
    if (progressWindow()) xb::vars().find("otep")->value.obj()->set("nteplomer2", Value::number(n));
    // In the standard ODBC table list the name is the third column, so position 2 stands in when
    // the column cannot be found by name.
    std::string name = xb::alltrim(r.at(size_t(col < 0 ? 2 : col)).str());
    std::string u = xb::upper(name);
    std::optional<std::string> dbf = xb::os::findFile(xb::os::addBs(folder) + name + ".DBF");
    if (!dbf) dbf = xb::os::findFile(xb::os::addBs(folder) + xb::lower(name) + ".dbf");
    // Server tables without a file in the folder are left untouched, and so are those whose name
    // begins with S_PENIAZE. rfind with position 0 is a test for a prefix, here and in the next
    // statement.
    if (!dbf || u.rfind("S_PENIAZE", 0) == 0) continue;
    bool copied = u.rfind("PODBFTEXT", 0) == 0 || u.rfind("DRUH_SKL_OBR", 0) == 0 || u.rfind("ZAKAZKA_OBR", 0) == 0 ||
                  u.rfind("PODBFPTEXT", 0) == 0;
    if (copied) {
      // filled through their cursors by the caller's table opener
      std::vector<Param> none;
      // This runs outside any Transaction, so the rows are gone at once. A failure is shown and
      // the loop goes on.
      if (!c->execute("TRUNCATE TABLE " + tableIdent(name), none).ok)
        xb::messageBox("Chyba pri delete suboru súboru " + name, 0, "sdd", 2000);
      continue;
    }
    // sql_dbftosql empties the table inside its own transaction.
    if (!sql_dbftosql(p, name, *dbf)) return false;
  }
  // Texts and pictures go through the table's own cursor, memos and
  // pictures included, and reach the server by its update.
  static const std::pair<const char*, const char*> kThroughCursor[] = {
      {"podbftext", "Prevádzam texty odberateľských faktúr"},
      {"podbfptext", "Prevádzam texty odberateľských faktúr"},
      {"druh_skl_obr", "Prevádzam obrázky skladových kariet"},
      {"zakazka_obr", "Prevádzam obrázky zákaziek"}};
  for (const auto& [name, text] : kThroughCursor) {
    std::optional<std::string> dbf = xb::os::findFile(xb::os::addBs(folder) + name + ".dbf");
    if (!dbf) dbf = xb::os::findFile(xb::os::addBs(folder) + xb::upper(name) + ".DBF");
    if (!dbf) continue;
    xb::waitWindow(text, {.nowait = true});
    bool ok = false;
    try {
      if (trav::opendbf(name)) {
        xb::Cursor& cur = xb::session().need(name);
        xb::appendFrom(cur, *dbf);
        // tableUpdate sends the appended rows of the cursor to the server: 1 covers all changed
        // rows and true forces the update. Only its success sets `ok`; a table that did not open
        // or a thrown xb::Error leaves it false and ends the transfer.
        ok = xb::tableUpdate(1, true, name);
      }
    } catch (const xb::Error& e) {
      noteFailure(p, Outcome::failure(e.text()));
    }
    if (!ok) {
      // the rows did not reach the server: the transfer is not complete
      log(p, std::string("chyba pri inserte...") + name);
      return false;
    }
  }
  xb::waitWindow("Skončil som...", {.nowait = true});
  return true;
}

// A true result means that the container could be read. A table that could not be created is
// reported in a message box and skipped, as is the caption step of one whose field names cannot be
// read.
bool vytvor_stru_z_foxu(sql_prikaz_proc& p, const std::string& container) {
  std::optional<std::string> path = container.empty() ? std::nullopt : xb::os::findFile(container, "dbc");
  if (!path) {
    // the file dialog belongs to the desktop; without an answer there is no container
    xb::messageBox("Nemám vybranú žiadnu databázu ...");
    return false;
  }
  std::unique_ptr<xb::dbc::Database> db;
  try {
    db = xb::dbc::Database::open(*path);
  } catch (const xb::Error& e) {
    noteFailure(p, Outcome::failure(e.text()));
    xb::messageBox("Nemám vybranú žiadnu databázu ...");
    return false;
  }
  std::vector<xb::dbc::ContainerObject> objects;
  for (auto& o : db->objects())
    if (o.type == "Table" || o.type == "View") objects.push_back(std::move(o));
  const size_t total = objects.size();
  for (size_t n = 0; n < total; ++n) {
    const auto& o = objects[n];
    xb::waitWindow(std::to_string(int(std::round(double(n + 1) / double(total) * 100.0))) + " %", {.nowait = true});
    const bool view = o.type == "View";
    std::string file;
    try {
      // A view has no file path in the container, so its name is handed over in place of one; a
      // table whose path cannot be found falls back to its name too.
      file = view ? o.name : db->tablePath(o.name);
    } catch (const xb::Error&) {
      file = o.name;
    }
    // The two true arguments drop and rebuild the target and stop before any row is sent.
    if (!sql_dbftosql(p, o.name, file, Value::logical(true), true)) {
      xb::messageBox("Chyba pri vytvorení tabuľky - " + o.name);
      continue;
    }
    // dopln_id takes no arguments, so the table has to be set first. It also has to follow
    // sql_dbftosql, which has just rebuilt the table.
    p.table = o.name;
    p.dopln_id();
    std::vector<xb::dbc::FieldName> names;
    try {
      names = db->fieldNames(o.name);
    } catch (const xb::Error&) {
      continue;
    }
    for (const auto& f : names) {
      if (f.caption.empty()) continue;
      std::string column = xb::upper(xb::alltrim(f.longName.empty() ? f.shortName : f.longName));
      if (column == "KEY") column = "KEY_";  // the column travels as key_
      p.zapis_caption(o.name, column, f.caption, view);
    }
  }
  p.set("teplomer", Value::logical(false));
  return true;
}

// The joins give one row per key column, sorted by table, index and key position, so an index over
// two columns appears as two neighbouring entries. Nullopt means that the query failed or lacks a
// needed column; an empty list means that no index passed the filters. The key position alone may
// be missing and is then 0.
std::optional<std::vector<IndexKey>> readIndexKeys(sql_prikaz_proc& p) {
  const std::string q =
      "SELECT o.name AS name_table, i.name AS name_index, c.name AS name_column, k.keyno AS keycnt, i.status AS status "
      "FROM sysindexes i JOIN sysobjects o ON o.id = i.id JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid "
      "JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid WHERE o.xtype = 'U' ORDER BY o.name, i.name, k.keyno";
  Outcome o = p.run(q);
  if (!o.ok || o.results.empty()) return std::nullopt;
  const auto& rs = o.results[0];
  int t = rs.field("name_table"), i = rs.field("name_index"), c = rs.field("name_column"), k = rs.field("keycnt"),
      s = rs.field("status");
  if (t < 0 || i < 0 || c < 0 || s < 0) return std::nullopt;
  std::vector<IndexKey> out;
  for (const auto& r : rs.rows) {
    IndexKey key{xb::alltrim(r[size_t(t)].str()), xb::alltrim(r[size_t(i)].str()), xb::alltrim(r[size_t(c)].str()),
                 k < 0 ? 0 : int(r[size_t(k)].toDouble()), int64_t(r[size_t(s)].toDouble())};
    if (key.status == 18450 || key.status == 8388704 || key.status == 10485856 || key.status == 16777216) continue;
    if (xb::lower(key.table) == "sysdiagrams") continue;
    out.push_back(std::move(key));
  }
  return out;
}

bool zisti_index_sql(sql_prikaz_proc& p) {
  if (!readIndexKeys(p)) {
    if (xb::developmentMode()) xb::messageBox("chyba pri zistovani indexov ...");
    return false;
  }
  return true;
}

// Drops the indexes whose status is recognised and builds those listed in master_idx.dbf. The file
// is looked up before anything is dropped, so without it the server keeps its indexes.
bool zapis_index_sql(sql_prikaz_proc& p) {
  std::optional<std::string> master = xb::os::findFile(xb::os::addBs(xb::os::defaultFolder()) + "master_idx.dbf");
  if (!master) {
    xb::messageBox("Nemam vzor indexov");
    return false;
  }
  // These two tests choose the statement: a unique status is handled as a UNIQUE constraint, a
  // plain one as an ordinary index, and any other is left alone. The server refuses DROP INDEX for
  // an index that backs a constraint, so the two kinds cannot share one form.
  auto unique = [](int64_t s) { return s == 4098 || s == 2101250; };
  auto plain = [](int64_t s) { return s == 0 || s == 2097152; };
  std::optional<std::vector<IndexKey>> keys = readIndexKeys(p);
  std::set<std::pair<std::string, std::string>> dropped;
  for (const auto& k : keys ? *keys : std::vector<IndexKey>{}) {
    if (!unique(k.status) && !plain(k.status)) continue;
    // readIndexKeys lists an index once per column; without the set, an index over two columns
    // would be dropped twice and the second attempt would fail.
    if (!dropped.insert({xb::upper(k.table), xb::upper(k.index)}).second) continue;  // once per index
    std::string sql = unique(k.status)
                          ? "ALTER TABLE " + tableIdent(k.table) + " DROP CONSTRAINT " + xb::odbc::bracket(k.index)
                          : "DROP INDEX " + xb::odbc::bracket(k.index) + " ON " + tableIdent(k.table);
    if (!p.run(sql).ok) log(p, "chyba pri vymazani indexu");
  }
  // The master file: one row per key column, the index's columns in file order.
  struct Wanted {
    std::string table, index;
    int64_t status;
    std::vector<std::string> columns;
  };
  std::vector<Wanted> wanted;
  try {
    auto t = xb::dbf::Table::open(*master, xb::dbf::OpenMode::ReadOnly);
    auto get = [&](uint32_t r, const char* a, const char* b) {
      // DBF field names hold ten characters, so `name_column` is stored as `name_colum`; the short
      // form is tried first and the long one is the fallback.
      return t->fieldIndex(a) >= 0 ? t->get(r, a) : t->get(r, b);
    };
    uint32_t n = t->recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      if (t->read(r).deleted()) continue;
      std::string table = xb::alltrim(get(r, "name_table", "name_table").str());
      std::string index = xb::alltrim(get(r, "name_index", "name_index").str());
      std::string column = xb::alltrim(get(r, "name_colum", "name_column").str());
      int64_t status = int64_t(get(r, "status", "status").toDouble());
      // Rows are grouped by table and index without regard to case. The first row of a group sets
      // the spelling and the status, and later rows add only their column, so the row order in the
      // file fixes the key order of the index.
      auto it = std::find_if(wanted.begin(), wanted.end(), [&](const Wanted& w) {
        return xb::upper(w.table) == xb::upper(table) && xb::upper(w.index) == xb::upper(index);
      });
      if (it == wanted.end()) wanted.push_back({table, index, status, {column}});
      else it->columns.push_back(column);
    }
  } catch (const xb::Error& e) {
    noteFailure(p, Outcome::failure(e.text()));
    log(p, "chyba pri citani master_idx");
    return false;
  }
  for (const auto& w : wanted) {
    if (!unique(w.status) && !plain(w.status)) continue;
    std::string cols;
    for (const auto& c : w.columns) cols += (cols.empty() ? "" : ",") + xb::odbc::bracket(c);
    std::string sql = unique(w.status) ? "ALTER TABLE " + tableIdent(w.table) + " ADD CONSTRAINT " +
                                             xb::odbc::bracket(w.index) + " UNIQUE NONCLUSTERED (" + cols + ") ON [PRIMARY]"
                                       : "CREATE INDEX " + xb::odbc::bracket(w.index) + " ON " + tableIdent(w.table) + "(" +
                                             cols + ") ON [PRIMARY]";
    // A failed index does not stop the others. Its statement is shown and put on the clipboard,
    // where the next failure replaces it, and the function still returns true.
    if (!p.run(sql).ok) {
      xb::messageBox(std::string("chyba pri vytvoreni indexu ...") + kCR + sql);
      xb::setClipboard(sql);
    }
  }
  return true;
}

bool tvor_cursor(sql_prikaz_proc&, const std::string&, const std::string&, const std::string&, const std::string&) {
  return true;
}

}  // namespace trav::dbfsql

namespace trav {
void registerDbfToSql() {}
}  // namespace trav
