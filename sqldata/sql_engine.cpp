/*
 * Opens, tests and uses SQL Server connections on behalf of one object. The connect string is put
 * together from the object's properties in one place, and the handles that come back go through
 * the assign hooks, which also pass them on to the application object while `loapphndl` is true.
 * `zisti_databazy` and `zisti_tab_sql` call `pripojenie_tvor` themselves; `zisti_strukt_tab` and
 * `zisti_maxtimestamp` use `lnhandle` as they find it, so a connection has to be opened before
 * them. `zisti_coll_prop` and `zistitimestamp` work on the application's handle instead and give
 * up when there is no application object. The class table maps calls by name onto these methods
 * and fills in arguments that were not given.
 */
#include "sqldata/sql_engine.h"

#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace trav {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

// A value that is not text becomes an empty string, so a number passed as a table name acts like a
// missing name.
std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }

// The first value of the first row of the first result, or a null.
Value firstValue(const Outcome& o) {
  // The levels are tested from the outside in, because a statement can succeed with no result set,
  // with a result of no rows, or with an empty row, and each index below needs the level above it.
  if (o.results.empty() || o.results[0].rows.empty() || o.results[0].rows[0].empty()) return Value::null();
  return o.results[0].rows[0][0];
}

}  // namespace

XB_DEFINE_CLASS(sql_engine, xb::Object, b) {
  b.prop("sql_server", &sql_engine::sql_server)
      .prop("sql_user", &sql_engine::sql_user)
      .prop("sql_password", &sql_engine::sql_password)
      .prop("sql_databaza", &sql_engine::sql_databaza)
      .prop("sql_truscon", &sql_engine::sql_truscon)
      .prop("sql_client", &sql_engine::sql_client)
      .prop("lnhandle", &sql_engine::lnhandle)
      .prop("lnhandle2", &sql_engine::lnhandle2)
      .prop("loapphndl", &sql_engine::loapphndl)
      .prop("text_chyby", &sql_engine::text_chyby)
      .prop("typ_sql", &sql_engine::typ_sql)
      .prop("zoznam_databaz", &sql_engine::zoznam_databaz)
      .prop("nazov_vcx", &sql_engine::nazov_vcx)
      .prop("path_data", &sql_engine::path_data)
      .prop("path_dbc", &sql_engine::path_dbc)
      .prop("path_old", &sql_engine::path_old)
      .prop("zoznam_dbc", &sql_engine::zoznam_dbc);
  // Calls by name bring their arguments as a vector that may be empty. The hook wrappers put 0 or
  // an empty text in place of a missing argument, so calling `lnhandle_assign` without one resets
  // the handle to 0.
  b.method("lnhandle_assign",
           [](sql_engine& o, std::vector<Value>& a) {
             double v = 0;
             xb::objconv::fromValue(a.empty() ? Value::number(0) : a[0], v);
             o.lnhandle_assign(v);
             return Value::logical(true);
           })
      .method("lnhandle2_assign",
              [](sql_engine& o, std::vector<Value>& a) {
                double v = 0;
                xb::objconv::fromValue(a.empty() ? Value::number(0) : a[0], v);
                o.lnhandle2_assign(v);
                return Value::logical(true);
              })
      .method("text_chyby_assign",
              [](sql_engine& o, std::vector<Value>& a) {
                std::string v;
                xb::objconv::fromValue(a.empty() ? Value::character("") : a[0], v);
                o.text_chyby_assign(v);
                return Value::logical(true);
              })
      .method("open_database", &sql_engine::open_database)
      .method("pripojenie_tvor",
              [](sql_engine& o, std::vector<Value>& a) {
                // The number of arguments, not their value, picks the overload: without arguments
                // the shared connections are opened and the answer is logical; with one, even a
                // null, an extra connection is made and its handle comes back as a number.
                if (a.empty()) return Value::logical(o.pripojenie_tvor());
                return Value::number(o.pripojenie_tvor(a[0]));
              })
      .method("test_pripojenia", &sql_engine::test_pripojenia)
      .method("zisti_databazy", &sql_engine::zisti_databazy)
      .method("prepni_databazu_sql", &sql_engine::prepni_databazu_sql)
      .method("zisti_tab_sql",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::logical(o.zisti_tab_sql(a.empty() ? std::string() : text(a[0])));
              })
      .method("zisti_strukt_tab",
              [](sql_engine& o, std::vector<Value>& a) {
                // The value is passed on unconverted, since `zisti_strukt_tab` does its own test
                // for text before putting it into the error message.
                return Value::logical(o.zisti_strukt_tab(a.empty() ? Value() : a[0]));
              })
      .method("zisti_coll_prop",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::logical(o.zisti_coll_prop(a.empty() ? std::string() : text(a[0])));
              })
      .method("zisti_maxtimestamp",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::logical(o.zisti_maxtimestamp(a.empty() ? std::string() : text(a[0])));
              })
      .method("zistitimestamp",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::number(o.zistitimestamp(a.empty() ? std::string() : text(a[0])));
              })
      .method("tvor_vcx_celok", &sql_engine::tvor_vcx_celok)
      .method("tvor_strukturu",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::logical(o.tvor_strukturu(a.empty() ? std::string() : text(a[0])));
              })
      .method("tvor_vcx_tabulka", &sql_engine::tvor_vcx_tabulka)
      .method("tvor_vcx_view", &sql_engine::tvor_vcx_view)
      .method("tvor_vcx_updview", &sql_engine::tvor_vcx_updview)
      .method("tvor_sqltodbf",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::character(o.tvor_sqltodbf(a.empty() ? std::string() : text(a[0])));
              })
      .method("otvor_dbf", &sql_engine::otvor_dbf)
      .method("preved_data", &sql_engine::preved_data)
      .method("gen_master_sql",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::logical(o.gen_master_sql(a.empty() ? std::string() : text(a[0])));
              })
      .method("tvor_sql_tabulky", &sql_engine::tvor_sql_tabulky)
      .method("tvor_pohlad",
              [](sql_engine& o, std::vector<Value>& a) {
                return Value::logical(o.tvor_pohlad(a.empty() ? std::string() : text(a[0])));
              })
      .method("tvor_vcx", [](sql_engine& o, std::vector<Value>& a) {
        o.tvor_vcx(a.empty() ? Value() : a[0]);
        return Value::logical(true);
      });
}

sql_engine::sql_engine() {
  // Without an application object the driver name stays at its initial "SQL Server".
  if (auto app = oapp()) sql_client = xb::alltrim(app->sql_client);
}

// The code here sets the handle through this hook rather than writing the field, so the
// application's copy follows each change, including the -1 of a failed connect and the 0 set after
// a test.
void sql_engine::lnhandle_assign(double value) {
  lnhandle = value;
  if (!loapphndl) return;
  if (auto app = oapp()) app->sqlhndl = value;
}

void sql_engine::lnhandle2_assign(double value) {
  lnhandle2 = value;
  if (!loapphndl) return;
  if (auto app = oapp()) app->sqlhndl2 = value;
}

void sql_engine::text_chyby_assign(const std::string& value) { text_chyby = value; }

// With the initial properties and `sql_truscon` true, the result for `withDatabase` is "Driver=SQL
// Server; Server=(local);Trusted_Connection=Yes;database=vzor". A server value that is not text
// gives an empty server part, which is why `pripojenie_tvor()` and `test_pripojenia` check it
// first.
std::string sql_engine::connectString(bool withDatabase) const {
  using xb::odbc::connectValue;
  std::string s = "Driver=" + connectValue(sql_client) + "; Server=" + connectValue(xb::alltrim(text(sql_server)));
  if (sql_truscon)
    s += ";Trusted_Connection=Yes";
  else
    s += ";uid=" + connectValue(xb::alltrim(sql_user)) + ";pwd=" + connectValue(xb::alltrim(sql_password));
  // without a name the login's default database; an empty part is no name
  if (withDatabase && !xb::alltrim(sql_databaza).empty()) s += ";database=" + connectValue(xb::alltrim(sql_databaza));
  return s;
}

bool sql_engine::open_database() {
  // This has to come before the connect, because it decides whether the driver may show its login
  // dialog while connecting.
  xb::odbc::setDispLogin(3);
  if (pripojenie_tvor()) return true;
  // Replaces the more specific text that `pripojenie_tvor` has just set, so callers of this method
  // see one general message.
  text_chyby_assign("Chyba pripojenia na SQL server ...");
  return false;
}

bool sql_engine::pripojenie_tvor() {
  // Both 0 (not opened yet) and -1 (last attempt failed) lead to a new attempt. Only the first
  // handle is looked at, so a second connection that failed is not tried again while the first is
  // open.
  if (lnhandle >= 1) return true;
  if (!sql_server.isText()) {
    text_chyby_assign("ERROR - nesprávny názov serveru ...");
    return false;
  }
  // One string serves both connections, so they use the same login and the same database.
  const std::string cs = connectString(true);
  lnhandle_assign(sqlConnect(cs));
  if (lnhandle < 1) {
    text_chyby_assign("ERROR - pripojenie na server bolo neúspešné ... ");
    return false;
  }
  text_chyby_assign("OK");
  // The result of the second connect is kept only in `lnhandle2`; code that needs that connection
  // has to check the handle itself.
  lnhandle2_assign(sqlConnect(cs));
  return true;
}

// The argument is not read. The new handle bypasses the hooks, so neither `lnhandle` nor the
// application's handles change.
double sql_engine::pripojenie_tvor(const Value&) { return sqlConnect(connectString(true)); }

bool sql_engine::test_pripojenia() {
  if (!sql_server.isText()) {
    text_chyby_assign("ERROR - nesprávny názov serveru ...");
    return false;
  }
  // Leaving the database out lets the test succeed for a server on which the named database does
  // not exist yet.
  lnhandle_assign(sqlConnect(connectString(false)));
  if (lnhandle < 1) {
    text_chyby_assign("ERROR - pripojenie na " + typ_sql + " server bolo neúspešné ... ");
    return false;
  }
  text_chyby_assign("OK " + typ_sql);
  sqlDisconnect(lnhandle);
  // Zeroed only after the disconnect, which still needs the value. If the closed handle stayed,
  // say 3, `pripojenie_tvor` would see 1 or more and report an open connection.
  lnhandle_assign(0);
  return true;
}

bool sql_engine::zisti_databazy() {
  if (!pripojenie_tvor()) {
    text_chyby_assign("ERROR neviem sa pripojit na SQL server ...");
    return false;
  }
  // The switch outlasts this call: later statements on `lnhandle` run in master until another USE,
  // such as the one in `zisti_tab_sql`.
  if (!sqlRun(lnhandle, "USE [master]").ok) {
    text_chyby_assign("ERROR nemôžem sa pripojiť na master databázu ...");
    return false;
  }
  Outcome o = sqlRun(lnhandle, "SELECT name FROM sysdatabases");
  if (!o.ok || o.results.empty()) {
    text_chyby_assign("ERROR neviem otvoriť zoznam databáz ...");
    return false;
  }
  const auto& rows = o.results[0].rows;
  // The array keeps at least one element, so an empty list shows as a single false value. Its
  // elements count from 1, hence row 0 goes to element 1.
  zoznam_databaz.redimension(rows.empty() ? 1 : rows.size());
  zoznam_databaz.fill(Value::logical(false));
  for (size_t i = 0; i < rows.size(); ++i)
    zoznam_databaz.at(i + 1) = Value::character(rows[i].empty() ? std::string() : xb::alltrim(text(rows[i][0])));
  return true;
}

bool sql_engine::zisti_tab_sql(const std::string& table) {
  if (!pripojenie_tvor()) {
    text_chyby_assign("ERROR - neviem sa pripojiť cez [zisti_tab_sql]");
    return false;
  }
  // The connection may still be on master after `zisti_databazy`, so the configured database is
  // selected again. A refused USE and a name that cannot be bracketed end in the same message.
  bool switched = false;
  try {
    switched = sqlRun(lnhandle, "USE " + xb::odbc::bracket(xb::alltrim(sql_databaza))).ok;
  } catch (const xb::Error&) {
    switched = false;  // no valid database name
  }
  if (!switched) {
    text_chyby_assign("ERROR - neviem sa prepojit na aktualnu databazu SQL servera [zisti_tab_sql]");
    return false;
  }
  const std::string name = xb::alltrim(table);
  // Parameters are matched to the question marks by position, so their order here must follow the
  // call. The answer is decided by whether the call succeeds; `odpoved` is not read.
  std::vector<Param> p{sqlParam("tabulka", Value::character(name)), sqlOutput("odpoved")};
  if (!sqlRun(lnhandle, "EXEC qv_ci_tabulka ?, ? OUTPUT", p).ok) {
    text_chyby_assign("ERROR - tabulka [" + name + "] sa v databaze nenasla ...");
    return false;
  }
  text_chyby_assign("OK - tabulka [" + name + "] je v databaze ...");
  return true;
}

bool sql_engine::zisti_strukt_tab(const Value& table) {
  auto& s = xb::session();
  // The old cursor goes first, so after a failure no rows of an earlier call remain under the
  // alias.
  if (s.used("struktura")) s.closeAlias("struktura");
  // Column descriptions are the columns' MS_Description extended properties.
  static const char* const kSql =
      "SELECT o.name AS tabulka, c.name AS column_name, c.prec, c.scale, c.isnullable, c.colstat, c.status, c.colid, "
      "t.name, CAST(p.value AS nvarchar(254)) AS popis, SPACE(5) AS key_, SPACE(5) AS parent_ "
      "FROM sysobjects o JOIN syscolumns c ON c.id = o.id JOIN systypes t ON t.xusertype = c.xusertype "
      "LEFT JOIN sys.extended_properties p ON p.class = 1 AND p.major_id = c.id AND p.minor_id = c.colid "
      "AND p.name = N'MS_Description' "
      "WHERE o.xtype = 'U' ORDER BY o.name, c.colid";
  Outcome o = sqlRun(lnhandle, kSql);
  bool ok = o.ok && !o.results.empty();
  if (ok) {
    try {
      xb::odbc::openResultCursor("struktura", o.results[0]);
    } catch (const xb::Error&) {
      ok = false;
    }
  }
  if (!ok) {
    // Used for the message only: a blank or non-text argument is reported as "ALL".
    std::string name = table.isText() && !xb::alltrim(table.str()).empty() ? xb::alltrim(table.str()) : "ALL";
    text_chyby_assign("ERROR - pri zisťovaní štruktúry tauľky [" + name + "]...");
    return false;
  }
  text_chyby_assign("OK ");
  return true;
}

bool sql_engine::zisti_coll_prop(const std::string& table) {
  auto app = oapp();
  if (!app) return false;
  std::vector<Param> p{sqlParam("tabulka", Value::character(xb::alltrim(table)))};
  Outcome o = sqlRun(app->sqlhndl,
                     "SELECT objname, value FROM sys.fn_listextendedproperty(NULL, N'schema', N'dbo', N'table', ?, "
                     "N'column', NULL)",
                     p);
  if (!o.ok || o.results.empty()) return false;
  // The developer's listing of the captions, one line per column.
  const auto& rs = o.results[0];
  int name = rs.field("objname"), value = rs.field("value");
  xb::printMain("capt_this: " + xb::alltrim(table));
  for (const auto& row : rs.rows) {
    // Gives an empty text for a column the result lacks (index below 0), a short row or a null, so
    // one incomplete row does not stop the listing.
    auto cell = [&](int i) {
      if (i < 0 || size_t(i) >= row.size() || row[size_t(i)].isNull()) return std::string();
      return xb::alltrim(text(row[size_t(i)]));
    };
    xb::printMain(cell(name) + " | " + cell(value));
  }
  return true;
}

bool sql_engine::zisti_maxtimestamp(const std::string& table) {
  std::vector<Param> p{sqlParam("tabulka", Value::character(xb::alltrim(table))), sqlOutput("ntime")};
  if (!sqlRun(lnhandle, "EXEC qv_timestamp ?, ? OUTPUT", p).ok) return false;
  // The second parameter holds the procedure's answer only after the call, so it is read from `p`
  // afterwards. A number is shown as a whole number, without decimals.
  const Value& v = p[1].value;
  std::string shown = v.isNumeric() ? xb::alltrim(std::to_string(int64_t(v.toDouble()))) : text(v);
  xb::waitWindow(shown);
  return true;
}

// A table name cannot be a bound parameter in FROM, so the name is looked up in the catalogue
// first and the name found there, bracketed, goes into the statement. The cast to bigint turns the
// binary row version into a number; MAX over an empty table is null and gives 0.
double sql_engine::zistitimestamp(const std::string& table) {
  auto app = oapp();
  if (!app) return 0;
  std::string name = sqlCatalogueTable(app->sqlhndl, xb::alltrim(table));
  if (name.empty()) return 0;
  Outcome o;
  try {
    o = sqlRun(app->sqlhndl, "SELECT CAST(MAX(f_timestamp) AS bigint) AS max_ftime FROM " + xb::odbc::bracket(name));
  } catch (const xb::Error&) {
    return 0;
  }
  if (!o.ok) return 0;
  Value v = firstValue(o);
  return !v.isNull() && v.isNumeric() ? v.toDouble() : 0;
}

}  // namespace trav
