// Helpers of the repair-order exchange tests: a firm folder with the order
// tables, stock cards and exchange links on disk, the communication form with
// the real backup object, and the SQL Server of the centre played by the
// stand-in.
#pragma once

#include <cctype>
#include <functional>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backup/register.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "transfer/ftp_internet.h"
#include "transfer/opravy.h"
#include "transfer/trav_kom.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace opravytest {

using xb::Value;
namespace fs = std::filesystem;

inline Value C(const std::string& s) { return Value::character(s); }
inline Value N(double d) { return Value::number(d); }
inline Value L(bool b) { return Value::logical(b); }
// Needs a real calendar date; an empty one comes from ED.
inline Value D(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }
// The time is milliseconds since midnight, computed in 64 bits: 23:59 gives (82800 + 3540) * 1000
// = 86340000.
inline Value T(int y, int m, int d, int h, int mi) {
  return Value::datetime(xb::datetimeFrom(xb::julianFromYmd(y, m, d), (int64_t(h) * 3600 + mi * 60) * 1000));
}
// Day 0 is the empty date, which rowsOf prints as empty text.
inline Value ED() { return Value::date(0); }
inline Value ET() { return Value::datetime(0); }

// A DBF table with its rows (values by field position).
inline void table(const std::string& path, std::vector<xb::FieldDef> fields,
                  const std::vector<std::vector<Value>>& rows) {
  xb::dbf::TableDef def;
  // Code page 1250 has the Slovak letters of the test data, such as those in Žilina and Remeň.
  def.codepage = 1250;
  def.fields = std::move(fields);
  auto t = xb::DbfCursor::create(path, def);
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v;
    // Values are matched to fields by position alone, so a row has to follow the order of the
    // field list and may not be longer than it.
    for (size_t i = 0; i < r.size(); ++i) v.emplace_back(int(i), r[i]);
    t->append(v);
  }
  // Closed here so that the code under test can open the file on its own.
  t->flush();
  t->close();
}

// The rows of a table on disk or of an open cursor, each field as text
// (trailing blanks cut; dates dd.mm.yyyy, empty ""), in record order.
inline std::vector<std::vector<std::string>> rowsOf(xb::Cursor& c, const std::vector<std::string>& fields) {
  std::vector<std::vector<std::string>> out;
  // Records count from 1. The loop moves the cursor and leaves it on the last record, so a caller
  // that needs its position must go back to it.
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    // Deleted records are skipped, so an index in the result can be lower than the record number.
    if (c.deleted()) continue;
    std::vector<std::string> row;
    for (const auto& f : fields) {
      Value v = c.get(f);
      std::string s;
      // Null comes first because a null value still has a kind, and would otherwise be taken for
      // ordinary text or a date. NULL in the result is thus distinct from an empty field.
      if (v.isNull())
        s = "NULL";
      else if (v.kind() == xb::Kind::Date || v.kind() == xb::Kind::DateTime) {
        // For a datetime only the day is printed: 7 February 2025 23:59 becomes 07.02.2025. A test
        // that cares about the time has to read the value itself.
        int32_t day = v.kind() == xb::Kind::Date ? v.julian() : xb::datetimeDay(v.dtMs());
        if (day) {
          auto y = xb::ymdFromJulian(day);
          char b[16];
          std::snprintf(b, sizeof b, "%02d.%02d.%04d", y.day, y.month, y.year);
          s = b;
        }
      } else if (v.isText())
        s = xb::rtrim(v.str());
      else if (v.kind() == xb::Kind::Logical)
        s = v.asBool() ? "T" : "F";
      else if (v.isNumeric()) {
        char b[40];
        // Six significant digits: 100.00 prints as 100, but 1234567 would print as 1.23457e+06, so
        // test amounts should stay small.
        std::snprintf(b, sizeof b, "%g", v.toDouble());
        s = b;
      }
      row.push_back(s);
    }
    out.push_back(row);
  }
  return out;
}
inline std::vector<std::vector<std::string>> fileRows(const std::string& path, const std::vector<std::string>& fields) {
  // Opened read-only apart from the session's own cursors. The rows are copied to text, so the
  // table can be closed before they are returned.
  auto t = xb::DbfCursor::open(path, xb::dbf::OpenMode::ReadOnly, true);
  auto out = rowsOf(*t, fields);
  t->close();
  return out;
}

// One exchange link of v_terminal.
struct Link {
  // The defaults describe a link that works together with the other helpers: number 7 for row(7),
  // guarantor AB of the test orders and branch B1, which prefixes the exported numbers.
  double id_prenos = 7;
  std::string typprenosu = "FTP_";
  std::string sqlserver, sqluser, sqlpass, sqldata;
  bool sqlwinaut = false;
  std::string cestamail, users;
  double vztah = 1;
  std::string ftp_server, ftp_user, ftp_heslo, ftp_remdir, ftp_adr;
  bool ftp_lproxy = false;
  std::string ftp_proxy;
  double ftp_port = 0;
  std::string id_garant = "AB";
  bool lenzaruky = false;
  std::string kod, cislo = "B1", scenar;
};

inline void writeLinks(const std::string& folder, const std::vector<Link>& links) {
  // The fields and the values pushed below are paired by position, so a new field needs its value
  // at the same place in both lists, and a member in Link.
  std::vector<xb::FieldDef> f = {
      xb::dbf::field("id_prenos", 'N', 5),  xb::dbf::field("typprenosu", 'C', 4), xb::dbf::field("sqlserver", 'C', 30),
      xb::dbf::field("sqluser", 'C', 20),   xb::dbf::field("sqlpass", 'C', 20),   xb::dbf::field("sqldata", 'C', 20),
      xb::dbf::field("sqlwinaut", 'L', 1),  xb::dbf::field("cestamail", 'C', 60), xb::dbf::field("users", 'C', 30),
      xb::dbf::field("vztah", 'N', 2),      xb::dbf::field("ftp_server", 'C', 30), xb::dbf::field("ftp_user", 'C', 20),
      xb::dbf::field("ftp_heslo", 'C', 20), xb::dbf::field("ftp_remdir", 'C', 30), xb::dbf::field("ftp_adr", 'C', 30),
      xb::dbf::field("ftp_lproxy", 'L', 1), xb::dbf::field("ftp_proxy", 'C', 30), xb::dbf::field("ftp_port", 'N', 5),
      xb::dbf::field("id_garant", 'C', 2),  xb::dbf::field("lenzaruky", 'L', 1),  xb::dbf::field("kod", 'C', 10),
      xb::dbf::field("cislo", 'C', 5),      xb::dbf::field("scenar", 'C', 5)};
  std::vector<std::vector<Value>> rows;
  for (const auto& l : links)
    rows.push_back({N(l.id_prenos), C(l.typprenosu), C(l.sqlserver), C(l.sqluser), C(l.sqlpass), C(l.sqldata),
                    L(l.sqlwinaut), C(l.cestamail), C(l.users), N(l.vztah), C(l.ftp_server), C(l.ftp_user),
                    C(l.ftp_heslo), C(l.ftp_remdir), C(l.ftp_adr), L(l.ftp_lproxy), C(l.ftp_proxy), N(l.ftp_port),
                    C(l.id_garant), L(l.lenzaruky), C(l.kod), C(l.cislo), C(l.scenar)});
  // An open v_terminal still belongs to the old file, so it is closed before the table is written
  // again. References to that cursor are invalid afterwards, and the caller has to open the table
  // anew.
  if (xb::session().used("v_terminal")) xb::session().closeAlias("v_terminal");
  table(folder + "/v_terminal.dbf", f, rows);
}

// The same names in the same order as orderFields, so passing it to rowsOf gives a whole order as
// one row.
inline const std::vector<std::string> kOrderFields = {"zakazka", "id_garant", "stav",  "typopravy", "firstch",
                                                      "lastch",  "datum",     "ukoncenie", "caszmeny", "stredisko",
                                                      "firma",   "meno",      "adresa", "psc",      "mesto",
                                                      "telefon", "telefax",   "cena",  "koncena"};
inline std::vector<xb::FieldDef> orderFields() {
  // zakazka is 10 characters wide and 1234567890 fills it completely, which makes it the case
  // where a branch prefix pushes digits out.
  return {xb::dbf::field("zakazka", 'C', 10),  xb::dbf::field("id_garant", 'C', 2), xb::dbf::field("stav", 'C', 1),
          xb::dbf::field("typopravy", 'C', 1), xb::dbf::field("firstch", 'D', 8),   xb::dbf::field("lastch", 'D', 8),
          xb::dbf::field("datum", 'D', 8),     xb::dbf::field("ukoncenie", 'D', 8), xb::dbf::field("caszmeny", 'T', 8),
          xb::dbf::field("stredisko", 'C', 5), xb::dbf::field("firma", 'C', 20),    xb::dbf::field("meno", 'C', 20),
          xb::dbf::field("adresa", 'C', 20),   xb::dbf::field("psc", 'C', 6),       xb::dbf::field("mesto", 'C', 20),
          xb::dbf::field("telefon", 'C', 15),  xb::dbf::field("telefax", 'C', 15),  xb::dbf::field("cena", 'N', 12, 2),
          xb::dbf::field("koncena", 'N', 12, 2)};
}
// An order: number, guarantor, kind, the five change dates, prices.
inline std::vector<Value> order(const std::string& zak, const std::string& gar, const std::string& typ, Value firstch,
                                Value lastch, Value datum, Value ukoncenie, Value caszmeny, double cena = 100,
                                double koncena = 120, const std::string& stav = "P") {
  // stav is the last argument but the third field. stredisko is left empty, so a B1 found there
  // after an export was filled in by the export. The customer's data is the same for every order.
  return {C(zak),  C(gar),     C(stav),      C(typ),         firstch,          lastch,         datum,
          ukoncenie, caszmeny, C(""),        C("Firma s.r.o."), C("Ján Novák"), C("Hlavná 1"), C("01001"),
          C("Žilina"), C("0900111222"), C("041555"), N(cena), N(koncena)};
}

// Matches itemFields name by name, for comparing complete items with rowsOf.
inline const std::vector<std::string> kItemFields = {"id_obj", "skl_cislo", "objcis", "druh", "mnozstvo", "cena",
                                                     "real_mnoz", "obj_mnoz", "ir_flag", "ir_sym", "ir_pos",
                                                     "ir_sec", "ir_def", "ir_rep", "ir_pcb"};
inline std::vector<xb::FieldDef> itemFields() {
  // objcis holds 20 characters, enough for the 19 of "123456789012 Filter" when an export moves
  // that text into it.
  return {xb::dbf::field("id_obj", 'C', 10),   xb::dbf::field("skl_cislo", 'C', 15), xb::dbf::field("objcis", 'C', 20),
          xb::dbf::field("druh", 'C', 30),     xb::dbf::field("mnozstvo", 'N', 10, 3), xb::dbf::field("cena", 'N', 12, 2),
          xb::dbf::field("real_mnoz", 'N', 10, 3), xb::dbf::field("obj_mnoz", 'N', 10, 3), xb::dbf::field("ir_flag", 'C', 1),
          xb::dbf::field("ir_sym", 'C', 3),    xb::dbf::field("ir_pos", 'C', 3),     xb::dbf::field("ir_sec", 'C', 3),
          xb::dbf::field("ir_def", 'C', 3),    xb::dbf::field("ir_rep", 'C', 3),     xb::dbf::field("ir_pcb", 'C', 3)};
}
inline std::vector<Value> item(const std::string& obj, const std::string& card, const std::string& objcis,
                               const std::string& druh, double cena) {
  // Only the five arguments vary. Quantity and real_mnoz are 1, obj_mnoz is 0, and the ir_ fields
  // get fixed marks that show whether each one reaches its own column.
  return {C(obj), C(card), C(objcis), C(druh), N(1), N(cena), N(1), N(0), C("F"), C("S1"), C("P1"), C("A"),
          C("D"), C("R"), C("X")};
}
inline std::vector<xb::FieldDef> docFields() {
  // The tests leave stredisko empty in these rows and expect the branch there after the export.
  return {xb::dbf::field("id_obj", 'C', 10), xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stredisko", 'C', 5),
          xb::dbf::field("doklad", 'C', 10), xb::dbf::field("stav", 'C', 1)};
}
inline std::vector<xb::FieldDef> cardFields() {
  auto dn = xb::dbf::field("dopl_nazov", 'C', 30);
  // Without this a card couldn't store a null dopl_nazov, and the case of card K2 would be lost.
  dn.nullable = true;
  return {xb::dbf::field("skl_cislo", 'C', 15), xb::dbf::field("druh", 'C', 30), dn};
}

// A fresh runtime as TRAVKOM with the firm folder FIRMA1 current, the clock
// at 21.12.2026 06:05, the real backup object and FTP client by name.
struct Env {
  // Members are destroyed in reverse order, so both folders outlive the runtime declared below
  // them and any files it still has open.
  xbtest::TempDir dir{"opravy"};
  xbtest::TempDir tmp{"opravy-tmp"};
  std::string savedTmp;
  // Tells an unset TMPDIR from one set to empty text, so the destructor can restore either state
  // exactly.
  bool hadTmp = false;
  xb::RuntimeScope scope;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::string firm;

  Env() {
    if (const char* t = std::getenv("TMPDIR")) {
      hadTmp = true;
      // Copied before setenv below, which may invalidate the pointer from getenv.
      savedTmp = t;
    }
    ::setenv("TMPDIR", tmp.str().c_str(), 1);
    firm = dir.str("FIRMA1");
    fs::create_directories(firm);
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    xb::setStartFolder(dir.str());
    xb::os::setDefaultFolder(firm);
    // 06:05 is (21600 + 300) * 1000 = 21900000 milliseconds. Archive names and saved dates in the
    // tests are derived from this moment, so changing it changes their expectations.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 21), (6 * 3600 + 5 * 60) * 1000));
    // Both registrations come before any form exists, because a form's members are created from
    // them. A test must therefore declare its Env before its form.
    trav::registerFtpInternet();
    trav::registerBackupModule();
    // The transfers are kept outside any one form, so they are reset here and again in the
    // destructor to keep one test from affecting the next.
    trav::trav_kom::resetTransfers();
    trav::createApp();
    // Possible only after createApp, since oapp() gives the application made there.
    trav::oapp()->caktfirma = "FIRMA1";
  }
  ~Env() {
    trav::trav_kom::resetTransfers();
    trav::releaseApp();
    if (hadTmp)
      ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // The transfer row: `_autkom` with its link number.
  void row(double idTerm) {
    auto& s = xb::session();
    // Closing the old cursor lets a test call this again with another number, as with 7 and then
    // 8.
    if (s.used("_autkom")) s.closeAlias("_autkom");
    // The new cursor is made in a free work area, and the guard keeps the caller's selection from
    // changing with it.
    xb::SelectGuard keep;
    s.select(s.freeArea());
    auto& c = s.createCursor("_autkom", {xb::dbf::field("typprenosu", 'C', 10), xb::dbf::field("id_term", 'N', 5)});
    c.append({{0, C("_mas")}, {1, N(idTerm)}});
  }
  std::string allMessages() const {
    std::string out;
    // One line per message as kind, title and text. Nothing is cleared, so the result goes back to
    // the creation of the Env.
    for (const auto& s : shown->shown) out += s.kind + "|" + s.title + "|" + s.text + "\n";
    return out;
  }
};

// The centre's SQL Server: the stand-in on PostgreSQL, its database the
// file name's stem (the links name it "opravy"). A copy into a temporary
// table can be refused, and a branch can write right after it.
struct Centre {
  std::unique_ptr<xb::odbc::testing::StandIn> server;
  int h = 0;
  std::vector<std::string> connects;
  explicit Centre(const std::string& path) {
    server = std::make_unique<xb::odbc::testing::StandIn>(path, xb::odbc::testing::StandIn::Engine::Postgres);
    // The connector captures this object, so a Centre has to live as long as transfers may
    // connect. Each connection string is recorded for checks, and h is the handle of the latest
    // connection only.
    trav::setSqlConnector([this](const std::string& cs) {
      connects.push_back(cs);
      h = xb::odbc::attach(server->connect());
      return h;
    });
    // Matches just a plain copy of a whole table, such as SELECT * INTO [#t] FROM [zakazka]. The
    // target must start with # and nothing may follow the source, so a copy with a WHERE runs
    // untouched.
    const std::string copy = R"(^\s*SELECT \* INTO \[#\w+\] FROM \[\w+\]\s*$)";
    server->fault(copy, [this](const std::smatch&, std::vector<xb::odbc::Param>&) -> std::optional<xb::odbc::Outcome> {
      // The flag is read at each copy, so a test can switch it between transfers. The reply is SQL
      // Server's own error 208 for an unknown table; an empty result lets the statement run
      // normally.
      if (refuseCopy) return xb::odbc::Outcome::failure("Invalid object name", "42S02", 208);
      return std::nullopt;
    });
    server->whenRun(copy, [this] {
      if (!afterCopy) return;
      // The function is moved out and the member cleared before the call, so a callback that
      // causes another such copy doesn't run itself again. The explicit nullptr is needed because
      // a moved-from function has no guaranteed state.
      auto once = std::move(afterCopy);
      afterCopy = nullptr;
      once();
    });
  }
  // Removes the connector that points to this object, so a later connect can't reach it after its
  // end.
  ~Centre() { trav::setSqlConnector({}); }
  bool refuseCopy = false;
  // Runs once after the first copy into a temporary table (a branch writing
  // meanwhile).
  std::function<void()> afterCopy;

  // A direct connection to the centre's database for checks.
  xb::odbc::Outcome query(const std::string& sql) {
    // Opened at the first check and then reused. It is separate from the transfer's connection, so
    // checks don't disturb the handle in h.
    if (!direct) direct = server->connect();
    std::vector<xb::odbc::Param> none;
    return direct->execute(sql, none);
  }
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    auto o = query(sql);
    std::vector<std::vector<std::string>> out;
    // A failed statement gives an empty list, just like a query without rows. A check that expects
    // no rows should look at query() as well.
    if (!o.ok || o.results.empty()) return out;
    for (const auto& r : o.results[0].rows) {
      std::vector<std::string> row;
      for (const auto& v : r) row.push_back(v.isNull() ? "NULL" : v.isText() ? xb::rtrim(v.str()) : [&] {
        char b[40];
        // A value that is neither text nor numeric prints as 0, so a date has to be turned into
        // text in the SQL to be compared.
        std::snprintf(b, sizeof b, "%g", v.isNumeric() ? v.toDouble() : 0.0);
        return std::string(b);
      }());
      out.push_back(row);
    }
    return out;
  }
  std::unique_ptr<xb::odbc::Connection> direct;
};

}  // namespace opravytest
