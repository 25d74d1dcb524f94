// GCC 12 warns falsely inside std::regex's compiler (its own std::function members).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "sqldata/sql_prikaz_proc.h"

#include "sqldata/schema_maint.h"
#include "sqldata/dbf_to_sql.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>

#include "frame/definitions.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;

namespace {

// Null and non-text values both read as empty text, so callers need only one test for "nothing
// there".
std::string text(const Value& v) { return v.isText() && !v.isNull() ? v.str() : std::string(); }
std::string trimmed(const Value& v) { return xb::alltrim(text(v)); }
// Null and non-numeric values count as 0. Where 0 would mean something else, as for `nullable` in
// `readLiveColumns`, the caller tests the value itself.
double number(const Value& v) { return v.isNumeric() && !v.isNull() ? v.toDouble() : 0; }
std::string lowerTrim(std::string_view s) { return xb::lower(xb::alltrim(s)); }
std::string upperTrim(std::string_view s) { return xb::upper(xb::alltrim(s)); }
// Rounds to the nearest whole number and writes it without decimals, 12.0 as "12", as lengths and
// precisions must appear in SQL text.
std::string whole(double d) { return std::to_string(int64_t(std::llround(d))); }

Param param(std::string name, Value v) {
  Param p;
  p.name = std::move(name);
  p.value = std::move(v);
  return p;
}
Param param(std::string name, const std::string& s) { return param(std::move(name), Value::character(s)); }

// Cell `name` (or its ODBC 2 spelling) of a result row.
Value cell(const ResultSet& rs, const std::vector<Value>& row, std::initializer_list<const char*> names) {
  // The first name that exists in the result wins, even if its cell is null. With {"column_size",
  // "precision"} a driver that reports only the older name is read through the second one. Without
  // a match the answer is null, which `number` turns into 0 and `text` into "".
  for (const char* n : names) {
    int i = rs.field(n);
    if (i >= 0 && size_t(i) < row.size()) return row[size_t(i)];
  }
  return Value::null();
}

Value firstValue(const Outcome& o) {
  // A statement may succeed without a result set or with no rows, so each level is checked before
  // it is indexed.
  if (o.results.empty() || o.results[0].rows.empty() || o.results[0].rows[0].empty()) return Value::null();
  return o.results[0].rows[0][0];
}

// One failed statement can bring several diagnostics, so all of them are searched for the server's
// own error number. `alignTable` uses this to recognise a column change refused because of nulls.
bool hasNative(const Outcome& o, int native) {
  return std::any_of(o.errors.begin(), o.errors.end(), [&](const xb::odbc::Diagnostic& d) { return d.native == native; });
}

// A collation name enters statements as a bare word: letters, digits and
// underscores only.
bool plainWord(std::string_view s) {
  // 128 characters is the longest name SQL Server accepts.
  if (s.empty() || s.size() > 128) return false;
  // The cast matters: `isalnum` is undefined for negative values, which a plain char can hold for
  // non-ASCII bytes.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A type name from the master table enters statements as written; anything
// but a plain (possibly two-word) type name is refused.
std::string checkedType(const std::string& t) {
  // "double precision" passes, "varchar(10)" is refused because of its parentheses. The error is
  // thrown while the text is still being built, so no statement with such a type is sent;
  // `tvor_create` and `alignTable` catch it.
  bool ok = !t.empty() && t.size() <= 64 && std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' ';
  });
  if (!ok) throw xb::Error(1526, "invalid type name: " + t);
  return t;
}

// Connect strings and passwords never reach the protocol file.
std::string scrub(const std::string& s) {
  // At least two key=value parts in a row are needed for a match, so "uid=a;pwd=b" as a whole
  // becomes "(connect string)" while a message that merely contains "server=x" is kept. Being
  // static, both patterns are compiled once.
  static const std::regex connect(
      R"(((\b(driver|dsn|server|uid|pwd|password|database|trusted_connection|app|wsid|user id)\s*=\s*(\{[^}]*\}|[^;]*)(;|$)\s*){2,}))",
      std::regex::icase);
  // Catches a password that stands alone: "pwd=b" becomes "pwd=***".
  static const std::regex secret(R"(\b(pwd|password)\s*=\s*(\{[^}]*\}|[^;\s]*))", std::regex::icase);
  std::string out = std::regex_replace(s, connect, "(connect string)");
  out = std::regex_replace(out, secret, "$1=***");
  // Replaces the application's password wherever it occurs as plain text, with no key in front. A
  // blank password is skipped, as there is nothing to look for.
  if (auto app = oapp(); app && !xb::alltrim(app->sqlpassword).empty()) out = xb::strtran(out, xb::alltrim(app->sqlpassword), "***");
  return out;
}

// Null is tested before the kind, so a null of whatever kind is written as "NULL".
std::string elementText(const Value& v) {
  if (v.isNull()) return "NULL";
  switch (v.kind()) {
    case xb::Kind::Character:
    case xb::Kind::Memo: return v.str();
    case xb::Kind::Logical: return v.asBool() ? ".T." : ".F.";
    case xb::Kind::Date: return xb::dtoc(v.julian());
    case xb::Kind::DateTime: return xb::ttoc(v.dtMs());
    case xb::Kind::Numeric:
    case xb::Kind::Integer:
    case xb::Kind::Currency: {
      double d = v.toDouble();
      // Below 1e15 a double holds whole numbers exactly and fits into int64, so 1526 is written as
      // "1526". Everything else gets up to ten significant digits, 2.5 as "2.5".
      if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(int64_t(d));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.10g", d);
      return buf;
    }
    default: return xb::transform(v);
  }
}

// "21.12.2026 06:00:01" (two-digit year with the century off).
std::string stamp() {
  int64_t now = xb::rt().clock.now();
  xb::Ymd d = xb::ymdFromJulian(xb::datetimeDay(now));
  // Milliseconds since midnight: 21601000 gives 6 hours (21601000 / 3600000), 360 % 60 = 0 minutes
  // and 21601 % 60 = 1 second, written 06:00:01.
  int64_t ms = xb::datetimeMs(now);
  char buf[48];
  if (xb::rt().set.century)
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60));
  else
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d:%02d:%02d", d.day, d.month, d.year % 100, int(ms / 3600000),
                  int(ms / 60000 % 60), int(ms / 1000 % 60));
  return buf;
}

// These three tests compare exactly, so the type must come in lower case and trimmed. Together
// they decide which default a type gets: "(0)", "('')" or none.
bool isTextType(const std::string& t) { return t == "char" || t == "varchar" || t == "nchar" || t == "ntext"; }
bool isKeyType(const std::string& t) { return t == "nsklcis" || t == "npartner" || t == "nstredisko"; }
bool isZeroType(const std::string& t) { return t == "numeric" || t == "bit" || t == "int"; }

// The default of a NOT NULL column by its type: "(0)", "('')" or none.
std::string defaultFor(const std::string& type) {
  // "NUMERIC " gives "(0)", "nsklcis" gives "('')", and "datetime" gives an empty text, on which
  // `addDefault` does nothing.
  std::string t = lowerTrim(type);
  if (isZeroType(t)) return "(0)";
  if (isTextType(t) || isKeyType(t)) return "('')";
  return {};
}

// `openMaster` returns at once when its alias is open, so without this step a second run would go
// on with the tables of the earlier one, even if `cpathmaster` had changed.
void closeMasters() {
  auto& s = xb::session();
  for (const char* a : {"master_mdf", "master_idx", "master_proc"})
    if (s.used(a)) s.closeAlias(a);
}

}  // namespace

XB_DEFINE_CLASS(sql_prikaz_proc, xb::Object, b) {
  b.prop("sqlhndl", &sql_prikaz_proc::sqlhndl)
      .prop("sqldatabaza", &sql_prikaz_proc::sqldatabaza)
      .prop("akt_databaza", &sql_prikaz_proc::akt_databaza)
      .prop("default_collation", &sql_prikaz_proc::default_collation)
      .prop("lci_full", &sql_prikaz_proc::lci_full)
      .prop("csqltype", &sql_prikaz_proc::csqltype)
      .prop("cpathmaster", &sql_prikaz_proc::cpathmaster)
      .prop("_druc", &sql_prikaz_proc::_druc)
      .prop("dbf_cesta", &sql_prikaz_proc::dbf_cesta)
      .prop("text_chyby", &sql_prikaz_proc::text_chyby)
      .prop("teplomer", &sql_prikaz_proc::teplomer)
      .prop("tvor_protokol", &sql_prikaz_proc::tvor_protokol)
      .prop("popis_chyby", &sql_prikaz_proc::popis_chyby)
      .prop("aerror_array", &sql_prikaz_proc::aerror_array);
  // `str`, `num` and `flag` read argument i of a call by name and give "", 0 or false when it is
  // missing or of another type.
  auto str = [](std::vector<Value>& a, size_t i) { return i < a.size() ? text(a[i]) : std::string(); };
  auto num = [](std::vector<Value>& a, size_t i) { return i < a.size() ? number(a[i]) : 0.0; };
  // Only a logical true counts; a numeric 1 reads as false.
  auto flag = [](std::vector<Value>& a, size_t i) { return i < a.size() && a[i].kind() == xb::Kind::Logical && a[i].asBool(); };
  b.method("popis_chyby_assign",
           [str](sql_prikaz_proc& o, std::vector<Value>& a) {
             o.popis_chyby_assign(str(a, 0));
             return Value::logical(true);
           })
      .method("frm_teplomer",
              [str](sql_prikaz_proc& o, std::vector<Value>& a) {
                // The percentage stays unset unless a numeric second argument came, so
                // `frm_teplomer` can tell "no percentage" from 0 percent.
                std::optional<double> p;
                if (a.size() > 1 && a[1].isNumeric()) p = a[1].toDouble();
                o.frm_teplomer(str(a, 0), p);
                return Value::logical(true);
              })
      .method("skontroluj_mdf",
              [](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(o.skontroluj_mdf(a.empty() ? Value() : a[0])); })
      .method("citaj_mdf", &sql_prikaz_proc::citaj_mdf)
      .method("tvor_create", &sql_prikaz_proc::tvor_create)
      .method("tvor_text", [flag](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::character(o.tvor_text(flag(a, 0))); })
      .method("stav_sql", &sql_prikaz_proc::stav_sql)
      .method("dopln_id", &sql_prikaz_proc::dopln_id)
      .method("zapis_caption",
              [str, flag](sql_prikaz_proc& o, std::vector<Value>& a) {
                return Value::logical(o.zapis_caption(str(a, 0), str(a, 1), str(a, 2), flag(a, 3)));
              })
      .method("ut_nsklcis", [num](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(o.ut_nsklcis(num(a, 0))); })
      .method("ut_npartner", [num](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(o.ut_npartner(num(a, 0))); })
      .method("ut_nstredisko",
              [num](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(o.ut_nstredisko(num(a, 0))); })
      .method("filter_aplikacii",
              [](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(o.filter_aplikacii(a.empty() ? Value() : a[0])); })
      .method("zrus_idx", &sql_prikaz_proc::zrus_idx)
      .method("vytvor_idx", &sql_prikaz_proc::vytvor_idx)
      .method("zapis_collate_mdf", &sql_prikaz_proc::zapis_collate_mdf)
      .method("zisti_proc_sql", &sql_prikaz_proc::zisti_proc_sql)
      .method("exist_sql_table",
              [](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(o.exist_sql_table(a.empty() ? Value() : a[0])); })
      .method("jednoduche_oprava", &sql_prikaz_proc::jednoduche_oprava)
      .method("sql_druhy_stav", &sql_prikaz_proc::sql_druhy_stav)
      .method("Init",
              [](sql_prikaz_proc& o, std::vector<Value>&) {
                maint::Init(o);
                return Value::logical(true);
              })
      .method("zisti_collation", [](sql_prikaz_proc& o, std::vector<Value>&) { return Value::logical(maint::zisti_collation(o)); })
      .method("zapis_collation",
              [](sql_prikaz_proc& o, std::vector<Value>& a) {
                auto text = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); };
                maint::zapis_collation(o, text(0), text(1), text(2));
                return Value::logical(true);
              })
      .method("zisti_ikeyfieldlist",
              [](sql_prikaz_proc& o, std::vector<Value>& a) { return maint::zisti_ikeyfieldlist(o, a.empty() ? Value() : a[0]); })
      .method("mdf_recovery",
              [](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(maint::mdf_recovery(o, a.empty() ? Value() : a[0])); })
      .method("skontroluj_postgres", [](sql_prikaz_proc& o, std::vector<Value>&) { return Value::logical(maint::skontroluj_postgres(o)); })
      .method("sql_dbftosql",
              [str, flag](sql_prikaz_proc& o, std::vector<Value>& a) {
                return Value::logical(dbfsql::sql_dbftosql(o, str(a, 0), str(a, 1), a.size() > 2 ? a[2] : Value::logical(false), flag(a, 3)));
              })
      .method("sql_tvorinsert",
              [str](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(dbfsql::sql_tvorinsert(o, str(a, 0), str(a, 1))); })
      .method("prevod_dbf_to_sql", [](sql_prikaz_proc& o, std::vector<Value>&) { return Value::logical(dbfsql::prevod_dbf_to_sql(o)); })
      .method("vytvor_stru_z_foxu",
              [str](sql_prikaz_proc& o, std::vector<Value>& a) { return Value::logical(dbfsql::vytvor_stru_z_foxu(o, str(a, 0))); })
      .method("zisti_index_sql", [](sql_prikaz_proc& o, std::vector<Value>&) { return Value::logical(dbfsql::zisti_index_sql(o)); })
      .method("zapis_index_sql", [](sql_prikaz_proc& o, std::vector<Value>&) { return Value::logical(dbfsql::zapis_index_sql(o)); })
      .method("tvor_cursor", [str](sql_prikaz_proc& o, std::vector<Value>& a) {
        return Value::logical(dbfsql::tvor_cursor(o, str(a, 0), str(a, 1), str(a, 2), str(a, 3)));
      });
}

sql_prikaz_proc::sql_prikaz_proc() {
  // Copied once, at creation. An object that outlives a reconnect keeps the old handle until
  // `sqlhndl` is set again.
  if (auto app = oapp()) sqlhndl = app->sqlhndl;
}

void registerSchema() { xb::registerClass<sql_prikaz_proc>("sql_prikaz_proc"); }

// ---- protocol ----

void sql_prikaz_proc::popis_chyby_assign(const std::string& value) {
  // The text is stored in all cases; the protocol file is written only when `tvor_protokol` is on
  // and the text is not blank.
  popis_chyby = value;
  if (!tvor_protokol || xb::alltrim(value).empty()) return;
  std::string out = "***" + stamp() + "  -  " + scrub(value) + "\r\n";
  // Once `noteFailure` has filled the array, its elements follow the message, one per line, each
  // cleaned by `scrub` and then cut to 250 characters. Cutting first could split a password so
  // that the replacement no longer found it.
  if (hasError_)
    for (const Value& v : aerror_array.elements()) out += xb::left(scrub(elementText(v)), 250) + "\r\n";
  try {
    // Binary mode keeps the "\r\n" written above as it is, where text mode on Windows would add
    // another carriage return. The text is converted from UTF-8 to code page 1250 and appended to
    // what is there.
    std::string path = xb::os::resolve("err.err");
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << xb::fromUtf8(out, 1250);
  } catch (const xb::Error&) {
    // a protocol that cannot be written must not stop the alignment
  }
}

// Turns the diagnostics of a failed statement into `aerror_array`, one row each with seven
// columns. States starting with 01 are warnings and are left out if a real error exists: of 01000
// and 42S02 only the second stays. With warnings alone all are kept, and with no diagnostics a
// general row is made, so the array has at least one row.
void sql_prikaz_proc::noteFailure(const Outcome& o) {
  std::vector<xb::odbc::Diagnostic> rows;
  for (const auto& d : o.errors)
    if (d.state.rfind("01", 0) != 0) rows.push_back(d);
  if (rows.empty()) rows = o.errors;
  if (rows.empty()) rows.push_back({"unknown error", "HY000", 0});
  aerror_array.redimension(rows.size(), 7);
  // Vector rows count from 0 and the array from 1, hence r + 1.
  for (size_t r = 0; r < rows.size(); ++r) {
    aerror_array.at(r + 1, 1) = Value::number(1526, 10, 0);
    aerror_array.at(r + 1, 2) = Value::character("Connectivity error: " + rows[r].message);
    aerror_array.at(r + 1, 3) = Value::character(rows[r].message);
    aerror_array.at(r + 1, 4) = Value::character(rows[r].state);
    aerror_array.at(r + 1, 5) = Value::number(rows[r].native, 10, 0);
    aerror_array.at(r + 1, 6) = Value::number(sqlhndl, 10, 0);
    aerror_array.at(r + 1, 7) = Value::null();
  }
  hasError_ = true;
}

// The assignment ends in the hook that writes the protocol, which appends the error rows noted so
// far. A failure therefore has to go through `noteFailure` before it is logged; `run` does that on
// its own.
void sql_prikaz_proc::log(const std::string& t) {
  // through the member table, so a subclass's hook or a caller's watch sees it
  set("popis_chyby", Value::character(t));
}

// ---- plumbing ----

bool sql_prikaz_proc::postgres() const { return xb::upper(xb::alltrim(csqltype)) != "MS"; }

// Every table, column or constraint name put into a statement as an identifier by this class's
// shown methods goes through here. PostgreSQL gets double quotes, with a quote inside the name
// doubled, and then compares the name with its exact case. A name that is refused throws, so
// callers catch `xb::Error` around building a statement, not just around running it.
std::string sql_prikaz_proc::ident(const std::string& name) const {
  if (!postgres()) return xb::odbc::bracket(name);
  if (!xb::odbc::validIdentifier(name)) throw xb::Error(1526, "invalid name: " + name);
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A missing connection comes back as a failed outcome like a server error, so callers test only
// `ok`, and a failure is already in `aerror_array` when they do. The parameters are taken by
// value: output values would not get back to the caller.
Outcome sql_prikaz_proc::run(const std::string& sql, std::vector<Param> params) {
  xb::odbc::Connection* c = connection();
  Outcome o = c ? c->execute(sql, params) : Outcome::failure("connection handle is invalid", "08003");
  if (!o.ok) noteFailure(o);
  return o;
}

xb::odbc::Connection* sql_prikaz_proc::connection() const {
  // The handle is a double, and converting one outside the int range is undefined, so the range is
  // tested first. -1 and 0 fail the lower bound and 2.5 fails the comparison with its floor.
  if (sqlhndl < 1 || sqlhndl != std::floor(sqlhndl) || sqlhndl > 2147483647.0) return nullptr;
  return xb::odbc::connection(int(sqlhndl));
}

// An outcome that is `ok` but has no result set is turned into a failure, so after testing `ok`
// callers may use `results[0]` directly.
Outcome sql_prikaz_proc::catalogueColumns(const std::string& name) {
  xb::odbc::Connection* c = connection();
  Outcome o = c ? c->columns(name) : Outcome::failure("connection handle is invalid", "08003");
  if (o.ok && o.results.empty()) o = Outcome::failure("the driver gave no column list");
  if (!o.ok) noteFailure(o);
  return o;
}

// The pattern "%" matches all names, and the type "TABLE" keeps views and system tables out. As
// with the columns, `ok` guarantees a first result.
Outcome sql_prikaz_proc::catalogueTables() {
  xb::odbc::Connection* c = connection();
  Outcome o = c ? c->tables("%", "TABLE") : Outcome::failure("connection handle is invalid", "08003");
  if (o.ok && o.results.empty()) o = Outcome::failure("the driver gave no table list");
  if (!o.ok) noteFailure(o);
  return o;
}

// Uses the object in the variable `otep` if it has a method `zobraz`, passing the percentage only
// when there is one. If the variable is missing or the call throws, the text appears in a wait
// window that does not hold up the work.
void sql_prikaz_proc::frm_teplomer(const std::string& t, std::optional<double> percent) {
  try {
    xb::Variable* v = xb::vars().find("otep");
    if (v && !v->isArray() && v->value.kind() == xb::Kind::Object && v->value.obj() && v->value.obj()->hasMethod("zobraz")) {
      std::vector<Value> args{Value::character(t)};
      if (percent) args.push_back(Value::number(*percent));
      v->value.obj()->call("zobraz", args);
      return;
    }
  } catch (const xb::Error&) {
    // a broken progress window must not stop the work
  }
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(t, o);
}

std::string sql_prikaz_proc::masterFile(const std::string& kind) const {
  // The folder picks the file set: a `cpathmaster` containing "vkord" in upper or lower case gives
  // "mastdo_mdf.dbf" for the kind "mdf", other folders give "master_mdf.dbf".
  bool edition = xb::upper(cpathmaster).find("VKORD") != std::string::npos;
  return (edition ? "mastdo_" : "master_") + kind + ".dbf";
}

// Whichever file is used, the alias is "master_" plus the kind, so the readers need not know which
// set was opened. Errors while opening become false.
bool sql_prikaz_proc::openMaster(const std::string& kind) {
  auto& s = xb::session();
  std::string alias = "master_" + kind;
  if (s.used(alias)) return true;
  std::string file = masterFile(kind);
  bool edition = file.rfind("mastdo_", 0) == 0;
  try {
    // Outside development mode the standard files are obtained through `qvtabsql`; the alias is
    // checked as well, because the callers go on to read the cursor by that name.
    if (!edition && !xb::developmentMode()) return qvtabsql(xb::os::justStem(file)) && s.used(alias);
    std::string path = xb::os::addBs(xb::alltrim(cpathmaster)) + file;
    if (!xb::os::fileExists(path)) {
      // the edition's files also come with the definitions folder on the path
      if (xb::developmentMode()) return false;
      auto found = xb::os::findFile(file);
      if (!found) return false;
      path = *found;
    }
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = path;
    o.alias = alias;
    o.newArea = true;
    o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
    s.use(o);
  } catch (const xb::Error&) {
    return false;
  }
  return s.used(alias);
}

// Copies the whole master table into memory, so the later steps depend neither on the cursor's
// position nor on its staying open. Without the cursor the list is empty.
std::vector<sql_prikaz_proc::MasterColumn> sql_prikaz_proc::readMasterColumns() {
  std::vector<MasterColumn> out;
  xb::Cursor* c = xb::session().cursor("master_mdf");
  if (!c) return out;
  auto fieldText = [&](const char* n) { return c->hasField(n) ? xb::rtrim(text(c->get(n))) : std::string(); };
  // The default stands in only when the field itself is absent; a null in an existing field gives
  // 0. `nullable` uses 1 as its default, so a master table without that field describes columns
  // that accept nulls.
  auto fieldNum = [&](const char* n, int dflt) { return c->hasField(n) ? int(std::llround(number(c->get(n)))) : dflt; };
  for (c->goTop(); !c->eof(); c->skip(1)) {
    MasterColumn m;
    m.table_name = xb::alltrim(fieldText("table_name"));
    m.column_nam = xb::alltrim(fieldText("column_nam"));
    m.type_name = xb::alltrim(fieldText("type_name"));
    m.column_siz = fieldNum("column_siz", 0);
    m.buffer_len = fieldNum("buffer_len", 0);
    m.decimal_di = fieldNum("decimal_di", 0);
    m.nullable = fieldNum("nullable", 1);
    m.is_nullabl = xb::alltrim(fieldText("is_nullabl"));
    m.column_def = xb::alltrim(fieldText("column_def"));
    m.coll_name = xb::alltrim(fieldText("coll_name"));
    m.caption_ = xb::alltrim(fieldText("caption_"));
    m.table_typ = xb::alltrim(fieldText("table_typ"));
    out.push_back(std::move(m));
  }
  return out;
}

// ---- the alignment ----

bool sql_prikaz_proc::skontroluj_mdf(const Value& letters) {
  // The outer boundary of a run: an `xb::Error` that no step has caught is noted, logged and
  // answered with false. Statements already carried out are not undone.
  try {
    return align(letters);
  } catch (const xb::Error& e) {
    noteFailure(Outcome::failure(e.text()));
    log("chyba pri kontrole SQL databazy " + e.text());
    return false;
  }
}

// Brings the database into line with the master tables. Order matters: the user types come before
// the tables whose columns use them, and the schema before the steps that put it into statements.
// False comes back when a user type, the schema or the final table list cannot be obtained;
// failures at a single table, procedure or caption are recorded and the run goes on. `lci_full`
// takes all tables from the master table and leaves out the user types, the application filter and
// the closing steps for a selection.
bool sql_prikaz_proc::align(const Value& letters) {
  auto& s = xb::session();
  // 1. the master tables of an earlier run are closed
  closeMasters();
  // 2.
  if (auto app = oapp()) sqldatabaza = app->sqldatabaza;

  // 3. the key-field user types, with the widths of the firm being installed
  // (SQL Server's; PostgreSQL has no such catalogue here)
  if (!lci_full && !postgres()) {
    double wSkl = 6, wPart = 6, wStr = 6;
    std::shared_ptr<xb::Object> inst;
    // The first matching form that has `o_instal` supplies the widths; matching forms without it
    // are passed over.
    for (const auto& f : xb::forms().forms()) {
      if (!f) continue;
      bool named = xb::lower(f->className()) == "e_konstu" ||
                   (f->hasProperty("name") && lowerTrim(text(f->get("name"))) == "e_konstu");
      if (!named || !f->hasProperty("o_instal")) continue;
      Value m = f->get("o_instal");
      if (m.kind() == xb::Kind::Object && m.obj()) inst = m.obj();
      break;
    }
    // Tracked apart from `inst`, because an open form without a usable object still counts: the
    // widths are then 6 each and not those of the application.
    bool formOpen = false;
    for (const auto& f : xb::forms().forms())
      if (f && (xb::lower(f->className()) == "e_konstu" || (f->hasProperty("name") && lowerTrim(text(f->get("name"))) == "e_konstu")))
        formOpen = true;
    if (formOpen) {
      // Falls back to 6 when the object, the property or a numeric value is missing.
      auto width = [&](const char* p) {
        if (!inst || !inst->hasProperty(p)) return 6.0;
        Value v = inst->get(p);
        return v.isNumeric() && !v.isNull() ? v.toDouble() : 6.0;
      };
      wSkl = width("npocmiestskl");
      wPart = width("npocmiestpart");
      wStr = width("npocmieststr");
    } else if (auto app = oapp()) {
      wSkl = app->npmsklcis;
      wPart = app->npmpartner;
      wStr = app->npmstrd;
    }
    // The widths take effect only if the type is missing and its key table does not exist yet;
    // otherwise `keyType` keeps the type or measures the column. The first failure ends the run,
    // since tables using these types could not be created.
    if (!ut_nsklcis(wSkl)) {
      xb::messageBox("Chyba pri UDT nsklcis...");
      return false;
    }
    if (!ut_npartner(wPart)) {
      xb::messageBox("Chyba pri UDT npartner...");
      return false;
    }
    if (!ut_nstredisko(wStr)) {
      xb::messageBox("Chyba pri UDT nstredisko...");
      return false;
    }
  }

  // 4. deleted rows of the work tables are ignored from here on
  xb::rt().set.deleted = true;
  s.options.deleted = true;
  openMaster("mdf");
  // Read once, before filtering. If the master table could not be opened the list is empty, and
  // `alignTable` then leaves each table alone.
  master_ = readMasterColumns();
  if (!lci_full) {
    if (letters.isText() && !xb::alltrim(letters.str()).empty())
      filter_aplikacii(letters);
    else
      filter_aplikacii();
  }

  // 5.
  frm_teplomer("Kontrola SQL databázy ...");

  // 6. the schema of the base tables
  {
    Outcome o = postgres()
                    ? run("SELECT DISTINCT table_schema FROM information_schema.tables WHERE table_type = 'BASE TABLE' AND table_schema "
                          "NOT IN ('pg_catalog', 'information_schema')")
                    : run("SELECT DISTINCT TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME <> "
                          "'dtproperties'");
    if (!o.ok) {
      xb::messageBox("chyba pri zistovani nastavenej databazy ...");
      return false;
    }
    // Only the first schema of the list is used. Despite its name `akt_databaza` holds a schema,
    // and since it goes into statement text, an empty or invalid name is replaced by "dbo".
    std::string schema = trimmed(firstValue(o));
    akt_databaza = schema.empty() || !xb::odbc::validIdentifier(schema) ? "dbo" : schema;
  }

  // 7. the collation by region
  {
    // A region other than SK, CZ or FR, or no such variable, leaves `default_collation` as it was.
    xb::Variable* v = xb::vars().find("e_region");
    std::string region = v && !v->isArray() ? upperTrim(text(v->value)) : std::string();
    if (region == "SK") default_collation = "Slovak_CI_AS";
    else if (region == "CZ") default_collation = "Czech_CI_AS";
    else if (region == "FR") default_collation = "French_CI_AS";
    std::string db = xb::alltrim(sqldatabaza);
    if (!db.empty() && !postgres()) {
      // A failed query or a null answer gives an empty text and no change; only a known collation
      // that differs leads to `zapis_collate_mdf`. This is settled before the tables, which
      // compare their text columns with the same `default_collation`.
      Outcome o = run("SELECT CONVERT(varchar(128), DATABASEPROPERTYEX(?, 'Collation')) AS coll", {param("db", db)});
      std::string current = o.ok ? trimmed(firstValue(o)) : std::string();
      if (!current.empty() && current != xb::alltrim(default_collation)) zapis_collate_mdf();
    }
  }

  // 8.
  zrus_idx();

  // 9. the tables to align
  std::vector<std::string> list;
  if (lci_full) {
    std::vector<std::string> seen;
    for (const auto& m : master_) {
      if (xb::upper(m.table_typ) != "TABLE" || m.table_name.empty()) continue;
      // The master table has one row per column, so each table name comes up many times. Names are
      // compared in lower case and the first spelling is the one kept.
      std::string key = xb::lower(m.table_name);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      list.push_back(m.table_name);
    }
  } else if (xb::Cursor* c = s.cursor("vyber_dbf"); c && c->hasField("alias") && c->hasField("ci_ide")) {
    // Only rows with `ci_ide` true and a name in `alias` are taken. When the cursor is not open
    // the list stays empty and no table is aligned.
    for (c->goTop(); !c->eof(); c->skip(1)) {
      Value ci = c->get("ci_ide");
      if (ci.kind() == xb::Kind::Logical && ci.asBool() && !trimmed(c->get("alias")).empty()) list.push_back(trimmed(c->get("alias")));
    }
  }

  // 10. each table
  frm_teplomer("Kontrola štruktúry tabuliek ...");
  for (size_t n = 0; n < list.size(); ++n) {
    // The percentage counts the table now starting: the third of eight gives 37.5, rounded to 38.
    frm_teplomer("Kontrola štruktúry tabulky " + list[n], std::round(double(n + 1) / double(list.size()) * 100.0));
    try {
      alignTable(list[n]);
    } catch (const xb::Error& e) {
      // a name no statement may carry: the table is passed over
      noteFailure(Outcome::failure(e.text()));
    }
  }

  // 11.
  vytvor_idx();

  // 12. procedures, views and functions
  frm_teplomer("Kontrola pohľadov a procedúr tabuliek ...");
  if (!postgres() && openMaster("proc")) runMasterProc();

  // 13.
  if (!lci_full && upperTrim(_druc) == "J") jednoduche_oprava();

  // 14. captions
  frm_teplomer("Kontrola popisov stĺpcov tabuliek ...");
  {
    // Collected first so the total for the percentage is known. The pointers lead into `master_`,
    // which must not be resized while this list is in use.
    std::vector<const MasterColumn*> withCaption;
    for (const auto& m : master_)
      if (!m.caption_.empty()) withCaption.push_back(&m);
    for (size_t n = 0; n < withCaption.size(); ++n) {
      const MasterColumn& m = *withCaption[n];
      frm_teplomer("Kontrola popisov stĺpcov tabuliek ...", std::round(double(n + 1) / double(withCaption.size()) * 100.0));
      if (exist_sql_table(Value::character(m.table_name))) zapis_caption(m.table_name, m.column_nam, m.caption_);
    }
    if (!postgres() && openMaster("proc")) viewCaptions();
  }

  // 15. defaults of every NOT NULL column
  {
    // This step goes over the tables the server reports, so it also reaches tables that have no
    // row in the master table.
    Outcome t = catalogueTables();
    if (!t.ok) return false;
    const ResultSet& rs = t.results[0];
    std::vector<std::string> names;
    for (const auto& row : rs.rows) {
      std::string n = trimmed(cell(rs, row, {"table_name"}));
      if (!n.empty()) names.push_back(n);
    }
    for (size_t n = 0; n < names.size(); ++n) {
      frm_teplomer("Kontrola predvolených hodnôt tabuliek ...", std::round(double(n + 1) / double(names.size()) * 100.0));
      std::vector<LiveColumn> cols;
      // A column list that cannot be read ends this step for the remaining tables as well; the run
      // then continues with the next step.
      if (!readLiveColumns(names[n], cols, false)) break;
      for (const auto& c : cols) {
        std::string up = upperTrim(c.column_name);
        std::string type = upperTrim(c.type_name);
        // SQL Server accepts no default on an identity or a timestamp column.
        if (up == "ID_RIADOK" || up == "F_TIMESTAMP") continue;
        // The prefix test also covers names such as datetime2 and datetimeoffset.
        if (type.rfind("DATETIME", 0) == 0 || type.rfind("SMALLDATETIME", 0) == 0) continue;
        if (upperTrim(c.is_nullable) != "NO") continue;
        try {
          // On SQL Server a column that already has a default refuses a second one. `run` records
          // that failure, nothing is logged for it, and the loop moves on.
          addDefault(names[n], names[n], xb::alltrim(c.column_name), c.type_name);
        } catch (const xb::Error& e) {
          noteFailure(Outcome::failure(e.text()));
        }
      }
    }
  }

  // 16.
  if (!lci_full) sql_druhy_stav();
  return true;
}

// Recreates procedures, views and functions in the order of the master rows, so an object that
// uses another must stand after it. A failure is recorded and the next row follows.
void sql_prikaz_proc::runMasterProc() {
  xb::Cursor* c = xb::session().cursor("master_proc");
  if (!c) return;
  std::vector<std::vector<std::string>> rows;  // xtype, name_sql, statement
  auto field = [&](const char* n) { return c->hasField(n) ? text(c->get(n)) : std::string(); };
  for (c->goTop(); !c->eof(); c->skip(1)) {
    // A text in `telo_user` takes precedence over the one in `telo`.
    std::string body = xb::alltrim(field("telo_user")).empty() ? field("telo") : field("telo_user");
    rows.push_back({upperTrim(field("xtype")), xb::alltrim(field("name_sql")), body});
  }
  for (size_t n = 0; n < rows.size(); ++n) {
    frm_teplomer("Kontrola pohľadov a procedúr tabuliek ...", std::round(double(n + 1) / double(rows.size()) * 100.0));
    const std::string& kind = rows[n][0];
    const std::string& name = rows[n][1];
    try {
      if (!name.empty() && xb::odbc::validIdentifier(name)) {
        // The results of the drops are ignored, since the object may not exist yet; the create
        // below is what counts. Rows of another kind drop nothing, but their statement still runs.
        if (kind == "P") run("drop proc " + ident(name));
        else if (kind == "V") run("drop view " + ident(name));
        else if (kind == "FN") run("drop function " + ident(name));
      }
      std::string body = rows[n][2];
      // A row without a statement ends here, after its object has been dropped.
      if (xb::alltrim(body).empty()) continue;
      // The statements are written for the schema dbo. With the schema "firma", "dbo.prehlad"
      // becomes "firma.prehlad" before it is run.
      if (xb::alltrim(akt_databaza) != "dbo" && !xb::alltrim(akt_databaza).empty()) body = xb::strtran(body, "dbo", xb::alltrim(akt_databaza));
      if (!run(body).ok) log("chyba pri add proc alebo view " + name);
    } catch (const xb::Error& e) {
      noteFailure(Outcome::failure(e.text()));
    }
  }
}

void sql_prikaz_proc::viewCaptions() {
  xb::Cursor* c = xb::session().cursor("master_proc");
  if (!c || !c->hasField("caption_")) return;
  // Gathered before writing, so the cursor is not needed while the captions are sent to the
  // server.
  std::vector<std::pair<std::string, std::string>> views;  // name, caption lines
  for (c->goTop(); !c->eof(); c->skip(1)) {
    std::string lines = text(c->get("caption_"));
    if (!xb::alltrim(lines).empty()) views.push_back({trimmed(c->get("name_sql")), lines});
  }
  for (const auto& [view, lines] : views) {
    for (const std::string& line : xb::alines(lines)) {
      // Each line is "column,caption" and only the first comma separates: "cena,'Cena, netto'"
      // gives the column cena and the caption "Cena, netto" once the quotes are gone. A line
      // without a comma is skipped.
      size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      std::string column = xb::alltrim(line.substr(0, comma));
      std::string caption = xb::alltrim(line.substr(comma + 1));
      // Quotes are removed only as a matching pair at both ends; the size test keeps a single
      // quote character from counting as both.
      if (caption.size() >= 2 && (caption.front() == '\'' || caption.front() == '"') && caption.back() == caption.front())
        caption = caption.substr(1, caption.size() - 2);
      if (caption.empty() || column.empty() || view.empty()) continue;
      writeCaption(view, column, caption, true);
    }
  }
}

// Aligns one table. `table`, `expected`, `live`, `position` and `statement` are shared with
// `tvor_text`, `tvor_create`, `stav_sql` and `dopln_id`, so they are reset here and hold for one
// table at a time. Failures are logged rather than returned: each return answers true, and only a
// thrown error tells the caller of trouble.
bool sql_prikaz_proc::alignTable(const std::string& name) {
  // 1. expected columns
  table = name;
  expected.clear();
  live.clear();
  position = 0;
  statement.clear();
  std::string key = lowerTrim(name);
  for (const auto& m : master_) {
    if (xb::lower(m.table_name) != key) continue;
    std::string col = xb::lower(m.column_nam);
    // These two are not compared or created from the master rows; `dopln_id` adds them at the end
    // with a fixed definition.
    if (col == "f_timestamp" || col == "id_riadok") continue;
    MasterColumn e = m;
    std::string t = xb::lower(e.type_name);
    // The collation expected for these types is the one set for the region, not the one in the
    // master row, so a column with another collation counts as changed below.
    if (t == "char" || t == "varchar" || t == "nsklcis") e.coll_name = default_collation;
    expected.push_back(std::move(e));
  }
  // A table unknown to the master table is left entirely alone, without even the key columns being
  // added.
  if (expected.empty()) return true;
  // An unusable table name throws here, before a statement is sent, and `align` moves on to the
  // next table.
  const std::string T = ident(table);

  // 2. probe
  Outcome probe = postgres() ? run("select * from " + T + " limit 0") : run("select top 0 * from " + T);
  // The probe reads no rows; it only shows whether the table can be selected from. A failure for
  // whatever reason is taken as "missing", and if the table does exist the CREATE TABLE is refused
  // by the server and logged.
  if (!probe.ok) {
    // 3. a missing table is created
    if (!tvor_create()) log("chyba pri vytvoreni SQL tabulky " + table);
  } else if (!stav_sql()) {
    // 4.
    log("chyba pri zisteni stavu na SQL po zmene tabulky - " + table);
  } else {
    // 5. missing columns
    bool added = false;
    for (size_t i = 0; i < expected.size(); ++i) {
      std::string col = xb::lower(expected[i].column_nam);
      bool present = std::any_of(live.begin(), live.end(), [&](const LiveColumn& l) { return lowerTrim(l.column_name) == col; });
      if (present) continue;
      // `tvor_text` describes the column at `position` and appends to `statement`, so both have to
      // be set before the call.
      position = i;
      try {
        statement = "alter table " + T + " add " + ident(expected[i].column_nam);
        tvor_text(false);
      } catch (const xb::Error& e) {
        // a master row no statement may carry: reported, the next column follows
        noteFailure(Outcome::failure(e.text()));
        log("chyba pri add column " + table);
        continue;
      }
      if (run(statement).ok)
        added = true;
      else
        log("chyba pri add column " + table);
    }
    bool liveOk = true;
    // The new columns are read back so the comparison below sees them too. If that fails, the
    // comparison is skipped, because `stav_sql` has emptied `live`.
    if (added && !stav_sql()) {
      log("chyba pri zisteni stavu na SQL po zmene tabulky - " + table);
      liveOk = false;
    }
    // 6. changed columns
    if (liveOk) {
      for (size_t i = 0; i < expected.size(); ++i) {
        const MasterColumn& e = expected[i];
        auto it = std::find_if(live.begin(), live.end(), [&](const LiveColumn& l) { return xb::rtrim(l.column_name) == xb::rtrim(e.column_nam); });
        if (it == live.end()) continue;
        const LiveColumn& l = *it;
        // Columns whose name starts with NAK_CENA are left as they are on the server.
        if (xb::upper(e.column_nam).rfind("NAK_CENA", 0) == 0) continue;
        std::string et = xb::lower(e.type_name);
        // Sizes count only when the master asks for more: 30 against a live 20 is a reason to
        // alter, 20 against 30 is not. The other properties count as soon as they differ. A
        // varchar with `buffer_len` 0, which is written as MAX, is altered on each run.
        bool rework = xb::alltrim(l.column_name) != xb::alltrim(e.column_nam) || xb::alltrim(l.type_name) != xb::alltrim(e.type_name) ||
                      e.column_siz > l.column_size || e.buffer_len > l.buffer_length || e.decimal_di > l.decimal_digits ||
                      xb::alltrim(e.is_nullabl) != xb::alltrim(l.is_nullable) || xb::alltrim(e.caption_) != xb::alltrim(l.caption_) ||
                      xb::alltrim(e.column_def) != xb::alltrim(l.column_def) || xb::alltrim(e.coll_name) != xb::alltrim(l.collation_) ||
                      (et == "varchar" && e.buffer_len == 0);
        if (!rework) continue;
        std::string column = xb::alltrim(l.column_name);
        position = i;
        // The text is built before the default is dropped, so a refused name or type leaves the
        // column untouched.
        try {
          statement = "alter table " + T + " alter column " + ident(column);
          tvor_text(true);
        } catch (const xb::Error& e) {
          noteFailure(Outcome::failure(e.text()));
          continue;
        }
        // Kept in a local copy because the same statement may be run a second time after the nulls
        // are filled.
        const std::string alter = statement;
        // SQL Server refuses many changes to a column while a default constraint depends on it.
        // `addDefault` puts one back afterwards.
        dropDefault(table, column);
        Outcome o = run(alter);
        // 515 is SQL Server's error for a null in a column that does not allow it. Changing to NOT
        // NULL fails this way when old rows hold nulls, so they are filled with 0 or an empty text
        // by type and the change is tried once more.
        if (!o.ok && hasNative(o, 515)) {
          std::string fill = isZeroType(et) ? "0" : "''";
          Outcome u = run("update " + T + " set " + ident(column) + " = " + fill + " where " + ident(column) + " is null");
          if (!u.ok) {
            log("chyba pri alter column " + table);
          } else if (!run(alter).ok) {
            xb::messageBox("null");
            log("chyba pri alter column " + table);
          }
        }
        // Reached after a failed change as well, so the column does not remain without the default
        // dropped above.
        addDefault(table, e.table_name.empty() ? table : e.table_name, column, e.type_name);
      }
    }
  }
  // 7. key columns
  if (!dopln_id()) log("chyba pri zisteni id_riadok, f_timestamp tabulky - " + table);
  return true;
}

// On SQL Server a default is a named constraint and can be dropped only by that name, which may
// have been generated by the server, so it is looked up first. PostgreSQL drops the default
// through the column.
void sql_prikaz_proc::dropDefault(const std::string& tabulka, const std::string& stlpec) {
  if (postgres()) {
    run("alter table " + ident(tabulka) + " alter column " + ident(stlpec) + " drop default");
    return;
  }
  std::string schema = xb::alltrim(akt_databaza).empty() ? "dbo" : xb::alltrim(akt_databaza);
  Outcome o = run(
      "SELECT d.name FROM sys.default_constraints d JOIN sys.columns c ON c.default_object_id = d.object_id "
      "WHERE d.parent_object_id = OBJECT_ID(?) AND c.name = ?",
      {param("tabulka", xb::odbc::bracket(schema) + "." + xb::odbc::bracket(tabulka)), param("stlpec", stlpec)});
  // No default, a failed lookup and a missing table all give an empty name, and then there is
  // nothing to drop.
  std::string constraint = o.ok ? trimmed(firstValue(o)) : std::string();
  if (constraint.empty() || !xb::odbc::validIdentifier(constraint)) return;
  run("alter table " + ident(tabulka) + " drop constraint " + ident(constraint));
}

void sql_prikaz_proc::addDefault(const std::string& tabulka, const std::string& menoDf, const std::string& stlpec, const std::string& type) {
  // The type alone decides the value; types such as datetime have none and leave the column
  // without a default.
  std::string d = defaultFor(type);
  if (d.empty()) return;
  if (postgres()) {
    // PostgreSQL keeps an unnamed default on the column, so the constraint name is not used and
    // the value goes without the parentheses.
    run("alter table " + ident(tabulka) + " alter column " + ident(stlpec) + " set default " + (d == "(0)" ? "0" : "''"));
    return;
  }
  // The table "cennik" and the column "cena" give the name DF__CENNIK__cena, the table part in
  // upper case and the column as it stands.
  run("alter table " + ident(tabulka) + " add constraint " + ident("DF__" + xb::upper(xb::alltrim(menoDf)) + "__" + stlpec) +
      " default " + d + " for " + ident(stlpec));
}

// ---- column operations ----

std::string sql_prikaz_proc::tvor_text(bool repair) {
  // Appends the definition of the column at `position` to `statement`, which must already hold the
  // start of the command. For a numeric column of size 12 and scale 2 that allows nulls it adds
  // "numeric (12,2) null  DEFAULT (0)" after two blanks. A position past the end adds nothing.
  if (position >= expected.size()) return statement;
  const MasterColumn& e = expected[position];
  std::string t = xb::lower(e.type_name);
  std::string nullPart = e.nullable == 0 ? " not null " : " null ";
  // The collation cannot be a parameter, so it is written only if it is a plain word; otherwise
  // the clause is left out and the server chooses the collation.
  std::string coll = !postgres() && plainWord(xb::alltrim(default_collation)) ? " collate " + xb::alltrim(default_collation) : "";
  std::string clause;
  std::string dflt;
  if (t == "numeric") {
    clause = "numeric (" + whole(e.column_siz) + "," + whole(e.decimal_di) + ")" + nullPart;
    dflt = " DEFAULT (0)";
  } else if (t == "char" || t == "varchar") {
    // A varchar with `buffer_len` 0 stands for an unlimited length: 0 gives "varchar (MAX)", 40
    // gives "varchar (40)".
    std::string len = t == "varchar" && e.buffer_len == 0 ? "MAX" : whole(e.buffer_len);
    clause = t + " (" + len + ")" + coll + nullPart;
    dflt = " DEFAULT ('')";
  } else if (t == "nchar") {
    clause = "nchar (10)" + coll + nullPart;
    dflt = " DEFAULT ('')";
  } else if (t == "ntext") {
    clause = "ntext" + coll + nullPart;
    dflt = " DEFAULT ('')";
  } else if (t == "bit" || t == "int") {
    clause = t + nullPart;
    dflt = " DEFAULT (0)";
  } else if (t == "varbinary") {
    clause = "varbinary(max) ";
  } else if (isKeyType(t)) {
    // No collation here, because SQL Server does not accept a COLLATE clause on a user-defined
    // type.
    clause = t + nullPart;
    dflt = " DEFAULT ('')";
  } else {
    // Other types go in as the master row spells them, checked by `checkedType` and without a
    // default.
    clause = checkedType(e.type_name) + nullPart;
  }
  // In repair mode the default is left out, since ALTER COLUMN takes no DEFAULT clause on SQL
  // Server; `alignTable` adds it as a constraint afterwards.
  statement += "  " + clause + (repair ? std::string() : dflt);
  return statement;
}

// Builds one CREATE TABLE from all of `expected`, for example "CREATE TABLE [cennik] ( [cena]
// numeric (12,2) null  DEFAULT (0.00) )". No collation is written, so text columns take that of
// the database. `id_riadok` and `f_timestamp` are not in it; `dopln_id` adds them after the table
// exists.
bool sql_prikaz_proc::tvor_create() {
  std::string defs;
  try {
    for (const auto& e : expected) {
      std::string t = xb::lower(e.type_name);
      std::string nullPart = e.nullable == 0 ? " not null " : " null ";
      std::string d;
      if (t == "numeric") d = "numeric (" + whole(e.column_siz) + "," + whole(e.decimal_di) + ")" + nullPart + " DEFAULT (0.00)";
      else if (t == "char" || t == "varchar")
        d = t + " (" + (t == "varchar" && e.buffer_len == 0 ? std::string("MAX") : whole(e.buffer_len)) + ")" + nullPart + " DEFAULT ('')";
      else if (t == "nchar") d = "nchar (10)" + nullPart + " DEFAULT ('')";
      else if (t == "ntext") d = "ntext" + nullPart + " DEFAULT ('')";
      else if (t == "bit" || t == "int") d = t + nullPart + " DEFAULT (0)";
      else if (t == "varbinary") d = "varbinary(max)";
      else d = checkedType(e.type_name) + nullPart;
      if (!defs.empty()) defs += ", ";
      defs += ident(e.column_nam) + " " + d;
    }
    statement = "CREATE TABLE " + ident(table) + " ( " + defs + " )";
  } catch (const xb::Error& e) {
    noteFailure(Outcome::failure(e.text()));
    // An emptied statement marks the failure, so a refused name or type takes the same path of log
    // and message box as a refusal by the server.
    statement.clear();
  }
  if (!statement.empty() && run(statement).ok) return true;
  log("chyba pri vytvorení tabuľky...");
  xb::messageBox("chyba pri vytvoreni tabulky ..." + table);
  return false;
}

// Reads the columns from the driver's catalogue into `out`. With `details` two more queries add
// captions and collations; if those fail the fields stay empty and the answer is still true. False
// means that the column list itself could not be read.
bool sql_prikaz_proc::readLiveColumns(const std::string& name, std::vector<LiveColumn>& out, bool details) {
  out.clear();
  Outcome o = catalogueColumns(name);
  if (!o.ok) return false;
  const ResultSet& rs = o.results[0];
  for (const auto& row : rs.rows) {
    LiveColumn l;
    l.column_name = xb::rtrim(text(cell(rs, row, {"column_name"})));
    l.type_name = xb::rtrim(text(cell(rs, row, {"type_name"})));
    l.column_size = int(number(cell(rs, row, {"column_size", "precision"})));
    l.buffer_length = int(number(cell(rs, row, {"buffer_length", "length"})));
    l.decimal_digits = int(number(cell(rs, row, {"decimal_digits", "scale"})));
    l.num_prec_r = int(number(cell(rs, row, {"num_prec_radix", "num_prec_r", "radix"})));
    Value nl = cell(rs, row, {"nullable"});
    // A driver that does not say whether nulls are allowed is taken to allow them, where `number`
    // would have given 0 for "not null".
    l.nullable = nl.isNumeric() && !nl.isNull() ? int(nl.toDouble()) : 1;
    l.is_nullable = xb::alltrim(text(cell(rs, row, {"is_nullable"})));
    l.column_def = text(cell(rs, row, {"column_def"}));
    // PostgreSQL's type names are mapped to the ones used in the master table and column names are
    // put in upper case, because `alignTable` compares both as text.
    if (postgres()) {
      std::string t = xb::lower(l.type_name);
      if (t == "bpchar") l.type_name = "char";
      else if (t == "time") l.type_name = "datetime";
      else if (t == "int8") l.type_name = "int";
      // Taken again after the mapping, so a column reported as int8, now "int", also gets the size
      // 10 and length 4 set below.
      t = xb::lower(l.type_name);
      l.column_name = xb::upper(l.column_name);
      l.is_nullable = l.nullable == 1 ? "YES" : l.nullable == 0 ? "NO" : l.is_nullable;
      if (t == "bit") l.column_size = 1, l.buffer_length = 1;
      if (t == "int") l.column_size = 10, l.buffer_length = 4;
    }
    out.push_back(std::move(l));
  }
  // `dopln_id` and the default step need only names, types and the null flag, so they pass false
  // and save two queries per table.
  if (!details || postgres()) return true;

  std::string schema = xb::alltrim(akt_databaza).empty() ? "dbo" : xb::alltrim(akt_databaza);
  Outcome cap = run("SELECT objname, value FROM fn_listextendedproperty(N'MS_Description', N'user', ?, N'table', ?, N'column', default)",
                    {param("schema", schema), param("tabulka", name)});
  if (cap.ok && !cap.results.empty()) {
    const ResultSet& c = cap.results[0];
    for (const auto& row : c.rows) {
      std::string obj = xb::alltrim(text(cell(c, row, {"objname"})));
      Value v = cell(c, row, {"value"});
      // Cut to 50 characters. The value of an extended property need not be text, so other kinds
      // are converted by `elementText`.
      std::string caption = xb::left(v.isText() ? v.str() : elementText(v), 50);
      for (auto& l : out)
        if (xb::alltrim(l.column_name) == obj) l.caption_ = caption;
    }
  }
  Outcome coll = run("SELECT COLUMN_NAME, COLLATION_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = ? AND COLLATION_NAME IS NOT NULL",
                     {param("tabulka", name)});
  if (coll.ok && !coll.results.empty()) {
    const ResultSet& c = coll.results[0];
    for (const auto& row : c.rows) {
      std::string col = xb::alltrim(text(cell(c, row, {"column_name"})));
      std::string cn = xb::left(xb::alltrim(text(cell(c, row, {"collation_name"}))), 50);
      for (auto& l : out)
        if (xb::lower(xb::alltrim(l.column_name)) == xb::lower(col)) l.collation_ = cn;
    }
  } else if (!coll.ok && xb::developmentMode()) {
    xb::messageBox("chyba pri načítaní collation stlpcov tabuliek");
  }
  return true;
}

// Refreshes `live` for the current `table`. It has to be called again after columns are added, or
// the comparison works on the old state.
bool sql_prikaz_proc::stav_sql() {
  try {
    if (readLiveColumns(table, live, true)) return true;
  } catch (const xb::Error& e) {
    noteFailure(Outcome::failure(e.text()));
  }
  // Emptied so that a partly read list is not mistaken for the table's real columns.
  live.clear();
  log("chyba pri stav_sql ");
  return false;
}

// Makes sure the table has its row version and its numbered key, and does nothing for those
// already there. The first refused step is logged and ends it with false.
bool sql_prikaz_proc::dopln_id() {
  try {
    std::vector<LiveColumn> cols;
    if (!readLiveColumns(table, cols, false)) {
      log("nepodarilo sa zistit stlpce ..." + table);
      return false;
    }
    const std::string T = ident(table);
    for (const auto& c : cols) {
      // SQL Server allows one timestamp column per table, so one under another name has to go
      // before F_TIMESTAMP can be added. For the same reason the loop stops after the first it
      // finds.
      if (lowerTrim(c.type_name) != "timestamp" || upperTrim(c.column_name) == "F_TIMESTAMP") continue;
      if (!run("alter table " + T + " drop column " + ident(xb::alltrim(c.column_name))).ok) {
        log("NEVYMAZAL SOM BLBY TIMESTAMP " + table);
        return false;
      }
      break;
    }
    // Names are compared in upper case, so `id_riadok` and ID_RIADOK count as the same column.
    // `cols` is the list from before the drop, which does no harm because the dropped column is
    // neither of the two tested.
    auto has = [&](const char* n) {
      return std::any_of(cols.begin(), cols.end(), [&](const LiveColumn& c) { return upperTrim(c.column_name) == n; });
    };
    if (!has("F_TIMESTAMP") && !run("alter table " + T + " add F_TIMESTAMP timestamp not null").ok) {
      log("nevytvoril som f_timestamp " + table);
      return false;
    }
    // The server numbers the existing rows from 1 when the column is added. The column becomes the
    // primary key under a name such as PK__cennik__id_riadok; a table that already has a primary
    // key refuses the statement, which is logged.
    if (!has("ID_RIADOK") &&
        !run("alter table " + T + " add ID_RIADOK int identity (1, 1) not null constraint " + ident("PK__" + table + "__id_riadok") +
             " primary key clustered")
             .ok) {
      log("nevytvoril som id_riadok " + table);
      return false;
    }
    return true;
  } catch (const xb::Error& e) {
    noteFailure(Outcome::failure(e.text()));
    log("nepodarilo sa zistit stlpce ..." + table);
    return false;
  }
}

// Shared by table and view captions, with `view` choosing the object level. It writes no log entry
// itself: `zapis_caption` does that, while `viewCaptions` ignores the result.
bool sql_prikaz_proc::writeCaption(const std::string& tabulka, const std::string& stlpec, const std::string& popis, bool view) {
  using xb::odbc::nLiteral;
  std::string schema = xb::upper(xb::alltrim(akt_databaza).empty() ? "dbo" : xb::alltrim(akt_databaza));
  std::string level = view ? "N'view', " : "N'table', ";
  std::string where = "N'user', " + nLiteral(schema) + ", " + level + nLiteral(tabulka) + ", N'column', " + nLiteral(stlpec);
  // Adding fails if the property exists and dropping fails if it does not, so the old one is
  // dropped first and that result ignored. Only the add decides the answer. Both use the same
  // `where`, so they address the same column.
  run("EXEC sp_dropextendedproperty N'MS_Description', " + where);
  return run("EXEC sp_addextendedproperty N'MS_Description', " + nLiteral(popis) + ", " + where).ok;
}

bool sql_prikaz_proc::zapis_caption(const std::string& tabulka, const std::string& stlpec, const std::string& popis, bool view) {
  if (writeCaption(tabulka, stlpec, popis, view)) return true;
  log("Chyba pri vytvoreni caption ...");
  return false;
}

// ---- key-field user types ----

bool sql_prikaz_proc::keyType(const std::string& type, const std::string& keyTable, const std::string& keyColumn, double width,
                              const std::string& msgTable, const std::string& msgWidth, const std::string& msgCreatePresent,
                              const std::string& msgCreateAbsent) {
  // Creates the user type `type` in dbo unless it is there. An existing type is accepted whatever
  // its width.
  Outcome q = run("SELECT COUNT(*) AS pocet FROM sys.types t JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE t.name = ? AND s.name = N'dbo'",
                  {param("typ", type)});
  if (!q.ok) {
    xb::messageBox("Chyba ");
    return false;
  }
  if (number(firstValue(q)) == 1) return true;
  Outcome t = run("SELECT COUNT(*) AS pocet FROM sys.objects WHERE object_id = OBJECT_ID(?) AND type = 'U'",
                  {param("tabulka", "[dbo].[" + keyTable + "]")});
  if (!t.ok) {
    xb::messageBox(msgTable);
    return false;
  }
  // If the key table already exists, the type takes the width of its key column so that it fits
  // the stored values: a column of 8 gives char(8) even when `width` is 6. Without the table the
  // given width is used.
  bool present = number(firstValue(t)) == 1;
  double n = width;
  if (present) {
    Outcome l = run(
        "SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = N'dbo' AND TABLE_NAME = ? AND COLUMN_NAME = ?",
        {param("tabulka", xb::lower(keyTable)), param("stlpec", keyColumn)});
    if (!l.ok) {
      xb::messageBox(msgWidth);
      return false;
    }
    Value v = firstValue(l);
    // No such column, or one without a character length, gives 0, which the range check below
    // turns into the creation message.
    n = v.isNumeric() && !v.isNull() ? v.toDouble() : 0;
  }
  int64_t w = int64_t(std::llround(n));
  const std::string& msgCreate = present ? msgCreatePresent : msgCreateAbsent;
  // A char in SQL Server holds 1 to 8000 characters. The range is tested first and the width is
  // written as plain digits, since CREATE TYPE takes no parameters.
  if (w < 1 || w > 8000 || !run("CREATE TYPE [dbo]." + xb::odbc::bracket(type) + " FROM char(" + std::to_string(w) + ")").ok) {
    xb::messageBox(msgCreate);
    return false;
  }
  return true;
}

// The three wrappers differ in the type, the table and column that set its width, and the
// messages. `align` calls them before it touches the tables, because columns of these types need
// the type to exist.
bool sql_prikaz_proc::ut_nsklcis(double width) {
  return keyType("nsklcis", "DRUH_SKL", "skl_cislo", width, "Chyba pri zistovani druh_skl", "Chyba pri zistovaniu velkosti druh_skl.skl_cislo...",
                 "Chyba pri vytvoreni nsklcis ", "Chyba pri vytvoreni nsklcis ");
}

bool sql_prikaz_proc::ut_npartner(double width) {
  return keyType("npartner", "PARTNER", "partner", width, "Chyba pri zistovani partner", "Chyba pri zistovaniu velkosti partner.partner...",
                 "Chyba pri vytvoreni npartner ", "Chyba pri vytvoreni npartner ");
}

bool sql_prikaz_proc::ut_nstredisko(double width) {
  return keyType("nstredisko", "stredis", "stredisko", width, "Chyba pri zistovani stredisko",
                 "Chyba pri zistovaniu velkosti stredis.stredisko...", "Chyba pri vytvoreni nstredisko ", "Chyba pri vytvoreni nstredis ");
}

}  // namespace trav
