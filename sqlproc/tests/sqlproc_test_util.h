// Shared helpers of the tests of the SQL procedures object: a runtime with a
// recording presenter, the SQL Server stand-in over a SQLite file for this
// firm and a second file reached as the other database over the link, the
// firm's two connections in `oapp`, a double of the link services, and the
// tables the procedures read and write, made from the column sets they copy.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/register.h"
#include "frame/startapp.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "sqlproc/columns.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/server_scripts.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav::sqlproctest {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::testing::StandIn;

// The link services as the tests want them: counts every call; the test and
// the re-creation answer as told; the connection program runs `pripoj`.
struct LinkDouble : sqlproc_link {
  int tests = 0, creates = 0;
  bool testOk = true, createOk = true;
  std::vector<std::string> pripojene;
  std::function<void()> pripoj;
  bool web_testlink(s_sqlproc& o, double) override {
    ++tests;
    if (testOk) o.web_link_ok = true;
    return testOk;
  }
  bool web_linkserver(s_sqlproc& o) override {
    ++creates;
    if (createOk) o.web_link_ok = true;
    return createOk;
  }
  void e_pripojwebdb(s_sqlproc&, const std::string& id) override {
    pripojene.push_back(id);
    if (pripoj) pripoj();
  }
};

inline std::string columnsSql(const std::vector<std::string>& cols, const std::vector<std::string>& more = {}) {
  std::string r = "id_riadok INTEGER PRIMARY KEY";
  std::vector<std::string> all = cols;
  for (const auto& m : more)
    if (std::find(all.begin(), all.end(), m) == all.end()) all.push_back(m);
  for (const auto& c : all) r += ", [" + c + "]";
  return r;
}

struct SyncEnv {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"sqlproc"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::unique_ptr<StandIn> server;
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  std::shared_ptr<LinkDouble> link = std::make_shared<LinkDouble>();
  std::map<int, int> handleOf;  // stand-in connection id -> handle
  int fixture = 0;
  std::string linkName = "10.1.2.3", otherDb = "centrala";
  int applocks = 0, releases = 0;

  explicit SyncEnv(const std::string& link_ = "10.1.2.3", const std::string& other_ = "centrala",
                   StandIn::Engine engine = StandIn::defaultEngine())
      : linkName(link_), otherDb(other_) {
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 27), 10 * 3600 * 1000LL));
    registerFrame();
    registerSqlproc();
    server = std::make_unique<StandIn>(dir.str("firma.db"), engine);
    server->addLinkedDatabase(linkName, otherDb, dir.str("other.db"));
    scripts();
    xb::vars().declarePublic("oapp").value = Value::object(app);
    app->lsql = true;
    app->sqlhndl = open();
    app->sqlhndl2 = open();
    fixture = open();
    setLinkServices(link);
    xb::os::setDefaultFolder(dir.str());
  }

  int open() {
    int h = xb::odbc::attach(server->connect());
    handleOf[int(handleOf.size()) + 1] = h;
    return h;
  }

  // What SQLite cannot run, done on the connection the statement came on.
  // The table opener's catalogue question (sysobjects rows of a name) is
  // answered "there is one" for every name.
  void everyTableExists() {
    server->script(R"(from\s+sysobjects\s+where\s+name\s*=\s*\?)", [](const std::smatch&, std::vector<Param>&) {
      Outcome o;
      xb::odbc::ResultSet rs;
      rs.fields = {xb::dbf::field("odpoved", 'I', 4)};
      rs.rows.push_back({Value::integer(1)});
      o.results.push_back(rs);
      return o;
    });
  }

  // On PostgreSQL the server answers all of them; the lock calls are
  // counted from the statements sent.
  void scripts() {
    const bool pg = server->engine() == StandIn::Engine::Postgres;
    xb::odbc::testing::addServerScripts(*server, [this](int c) { return handleOf.at(c); }, pg ? nullptr : &applocks,
                                        pg ? nullptr : &releases);
  }

  // A statement of the test's own on this firm's database (or, through the
  // four-part prefix, the other one).
  void run(const std::string& sql) {
    if (xb::odbc::exec(fixture, sql) < 0) ADD_FAILURE() << "fixture statement refused: " << sql << "\n  " << lastError();
  }
  static std::string lastError() {
    auto a = xb::aerror();
    return a ? a->at(1, 2).str() : "(no error)";
  }
  std::string other() const { return xb::odbc::bracket(linkName) + "." + xb::odbc::bracket(otherDb) + ".dbo."; }

  // The tables of both sides.
  void tables() {
    for (const std::string pre : {std::string("dbo."), other()}) {
      run("CREATE TABLE " + pre + "skl_dokl (" + columnsSql(stlpce::hlavicka) + ")");
      run("CREATE TABLE " + pre + "skl_poh (" + columnsSql(stlpce::polozka) + ")");
      run("CREATE TABLE " + pre + "skl_pnc (" + columnsSql(stlpce::parovanie) + ")");
      run("CREATE TABLE " + pre + "skl_dokl_obr (" + columnsSql(stlpce::priloha) + ")");
      run("CREATE TABLE " + pre + "druh_skl (" + columnsSql(stlpce::karty_ins, {"caszmeny", "pos_zmena", "stav01", "stav02"}) + ")");
      run("CREATE TABLE " + pre + "sklady (sklad)");
      run("CREATE TABLE " + pre + "skl_skup (" + columnsSql(stlpce::skup_new) + ")");
      run("CREATE TABLE " + pre + "s_obrskup (" + columnsSql(stlpce::obrskup) + ")");
      run("CREATE TABLE " + pre + "s_qvrdirkeys (" + columnsSql(stlpce::dirkeys) + ")");
      run("CREATE TABLE " + pre + "s_akcceny (" + columnsSql(stlpce::akcie) + ")");
      run("CREATE TABLE " + pre + "druh_skl_ceny (" + columnsSql(stlpce::akcie_ceny) + ")");
      run("CREATE TABLE " + pre + "druh_skl_ean (" + columnsSql(stlpce::ean) + ")");
      run("CREATE TABLE " + pre + "partner (" + columnsSql(stlpce::partner) + ")");
      run("CREATE TABLE " + pre + "doklady (" + columnsSql(stlpce::doklady) + ")");
      for (const char* t : {"doklady_obr", "pdennik", "pdph", "podbfakt", "pdodfakt"}) {
        const std::vector<std::string>* c = std::string(t) == "doklady_obr" ? &stlpce::doklady_obr
                                            : std::string(t) == "pdennik"   ? &stlpce::pdennik
                                            : std::string(t) == "pdph"      ? &stlpce::pdph
                                            : std::string(t) == "podbfakt"  ? &stlpce::podbfakt
                                                                            : &stlpce::pdodfakt;
        run("CREATE TABLE " + pre + t + " (" + columnsSql(*c) + ")");
      }
      run("CREATE TABLE " + pre + "o_dokl (" + columnsSql(stlpce::o_dokl, {"real_ok"}) + ")");
      run("CREATE TABLE " + pre + "o_polozky (" + columnsSql(stlpce::o_polozky) + ")");
    }
  }

  // Rows of one query on the fixture connection, each as text joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<Param> none;
    Outcome o = xb::odbc::connection(fixture)->execute(sql, none);
    std::vector<std::string> out;
    if (!o.ok) {
      ADD_FAILURE() << "query refused: " << sql << " " << (o.errors.empty() ? "" : o.errors[0].message);
      return out;
    }
    if (o.results.empty()) return out;
    for (const auto& r : o.results.back().rows) {
      std::string line;
      for (size_t i = 0; i < r.size(); ++i) {
        const Value& v = r[i];
        std::string t = v.isNull()                       ? "null"
                        : v.isText()                     ? v.str()
                        : v.isNumeric()                  ? xb::alltrim(xb::str(v.toDouble(), 20, 6))
                        : v.kind() == xb::Kind::Logical  ? (v.asBool() ? "1" : "0")  // a bit column
                                                         : "?";
        if (t.find('.') != std::string::npos) {
          while (t.back() == '0') t.pop_back();
          if (t.back() == '.') t.pop_back();
        }
        line += (i ? "|" : "") + t;
      }
      out.push_back(line);
    }
    return out;
  }
  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "(none)" : r[0];
  }

  std::shared_ptr<s_sqlproc> object() {
    auto o = std::dynamic_pointer_cast<s_sqlproc>(xb::createObject("s_sqlproc"));
    o->web_iplink = linkName;
    o->web_id = otherDb;
    return o;
  }

  // Statements sent that contain `text` (case ignored).
  std::vector<StandIn::Sent> sentWith(const std::string& text) const { return sqltest::sentWith(*server, text); }
  std::vector<xb::TestPresenter::Shown> shownOf(const std::string& kind) const { return sqltest::shownOf(*shown, kind); }
};

}  // namespace trav::sqlproctest
