// Shared helpers of the tests of the SQL procedures object: a runtime with a
// recording presenter, the SQL Server stand-in over a SQLite file for this
// firm and a second file reached as the other database over the link, the
// firm's two connections in `oapp`, a double of the link services, and the
// tables the procedures read and write, made from the column sets they copy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "frame/register.h"
#include "frame/startapp.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "sqlproc/columns.h"
#include "sqlproc/s_sqlproc.h"
#include "stock/stock_tables.h"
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

// The T-SQL type of one column of a firm's table: the stock engine's own
// definition for its tables, else the type the firm's schema gives a column
// of that name (dates, switches, amounts, codes and texts).
inline std::string columnType(const std::string& table, const std::string& column) {
  const auto& stockTables = stock::stockTableNames();
  if (std::find(stockTables.begin(), stockTables.end(), table) != stockTables.end())
    for (const auto& f : stock::tableSpec(table, {"01", "02"}).fields) {
      if (xb::lower(f.name) != column) continue;
      auto n = [](int v) { return std::to_string(v); };
      switch (f.type) {
        case 'C': return "varchar(" + n(f.width) + ")";
        case 'N': return "numeric(" + n(f.width) + "," + n(f.decimals) + ")";
        case 'L': return "bit";
        case 'D': return "smalldatetime";
        case 'T': return "datetime";
        case 'M': return "ntext";
        default: break;
      }
    }
  static const std::map<std::string, std::string> kOfTable = {{"o_dokl.pr_cena", "numeric(14,4)"}, {"o_dokl.pr_cenadph", "numeric(14,2)"}};
  if (auto it = kOfTable.find(table + "." + column); it != kOfTable.end()) return it->second;
  static const std::map<std::string, std::string> kNamed = {
      {"imgbin", "ntext"}, {"poznamka", "ntext"}, {"text_full", "varchar(254)"}, {"popis", "varchar(254)"}, {"nazov", "varchar(100)"},
      {"druh", "varchar(40)"}, {"dan", "numeric(2,0)"}, {"export", "numeric(1,0)"},
      {"id_rozvoz", "numeric(10,0)"}, {"cistl", "numeric(5,0)"}, {"cissk", "numeric(5,0)"}, {"farbatl", "numeric(10,0)"},
      {"farbapi", "numeric(10,0)"}, {"fa_copies", "numeric(2,0)"}, {"dl_copies", "numeric(2,0)"}, {"splatnost", "numeric(4,0)"},
      {"pocprac", "numeric(6,0)"}, {"typkarty", "numeric(2,0)"}, {"typprace", "numeric(2,0)"}, {"cen_skup", "numeric(1,0)"},
      {"cenuroven", "numeric(1,0)"}, {"fa_copies", "numeric(2,0)"}, {"id_batch", "numeric(10,0)"}, {"typobratu", "numeric(2,0)"},
      {"zakltyp", "numeric(2,0)"}, {"primkey", "numeric(10,0)"}, {"kv", "numeric(2,0)"}, {"druhobratu", "numeric(2,0)"},
      {"kurz", "numeric(12,6)"}, {"zlava", "numeric(6,2)"}, {"zlavap", "numeric(6,2)"}, {"zakazzlavy", "bit"}, {"webcen", "bit"},
      {"kluc", "varchar(30)"}, {"sklady", "varchar(60)"}, {"stat", "varchar(30)"}, {"partner", "varchar(10)"}};
  if (auto it = kNamed.find(column); it != kNamed.end()) return it->second;
  auto starts = [&](const char* p) { return column.rfind(p, 0) == 0; };
  // the shop's columns: page texts, pictures and parameters, discounts, order
  static const std::map<std::string, std::string> kShop = {
      {"text", "varchar(100)"}, {"key_", "varchar(40)"}, {"eshops", "varchar(254)"}, {"usergrps", "varchar(60)"},
      {"usergrp", "varchar(60)"}, {"por_web", "int"}, {"websmall", "bit"}, {"nezobr_cena", "bit"}, {"origsub", "varchar(254)"},
      {"typsub", "varchar(10)"}, {"par_name", "varchar(60)"}, {"id_par", "int"}};
  if (auto it = kShop.find(column); it != kShop.end()) return it->second;
  if (starts("html") || starts("img") || starts("param_") || starts("filt_")) return "ntext";
  if (starts("zlava_")) return "numeric(6,2)";
  static const std::set<std::string> kDates = {"datum", "datumzdpln", "casvytvor", "caszmeny", "datpovol", "dzacakc", "dkonakc",
                                               "pendatum", "f_datum", "datposkont", "datzaktel", "vp_start", "pos_zmena", "dat_term"};
  if (kDates.count(column) || starts("dat_")) return "datetime";
  static const std::set<std::string> kSwitches = {
      "zauct", "lpozn", "blok", "potvrd", "storno", "zapocet", "nedobytna", "predvolba", "vypredaj", "praca", "nievykon", "vlvyrobok",
      "excludecen", "neobjednat", "nekontstav", "nepouzivat", "dph_tp", "dph_hlad", "penzakaz", "devizy", "tel_bad", "nevyberat",
      "usetmppass", "lupom", "lverify", "email_send", "vip", "vp", "vp_prenos", "loprava", "edoc", "fadobro", "faktdph", "vyvoz",
      "real_ok", "kp", "err", "o_plu", "zakazfa", "zakaztlzl", "zaktlbobj", "zak_oslov", "zak_mailin", "zak_drz", "tlac_kluc",
      "tlac_datsp", "tlac_cena", "dphosr", "vzahra", "vzahraos"};
  if (kSwitches.count(column) || starts("zakaz_")) return "bit";
  static const std::set<std::string> kAmounts = {
      "mnozstvo", "stav", "minstav", "optstav", "balenie", "vaha", "mzda", "hmot", "koefmn", "koefmj2", "koefobj", "koefkalkmn",
      "doba_spot", "dlh", "penale", "poszlava", "katzlava", "vzdial", "krlimit", "trzba_1", "trzba_2", "plantrzby", "suma",
      "ma_dat", "dal", "dev_md", "dev_d", "cena", "cenasdph", "platba", "devplatba", "dansp", "dan5", "dan23", "sumzapoc", "zahrkoef",
      "vp_body", "c_pmpc", "zadrzne1", "zadrzne2", "zadrzne3", "obj_mnoz", "real_mnoz", "vyuctovane", "df_sum", "otv_od", "otv_do",
      "dniobr", "pvrzahra"};
  if (kAmounts.count(column) || starts("stav") || starts("p_c") || starts("p_e") || starts("prir_") || starts("psum") ||
      starts("pdan") || starts("vsum") || starts("vdan") || starts("vnad") || starts("vp") || column.find("cena") != std::string::npos)
    return "numeric(14,3)";
  return "varchar(30)";
}

// The columns of `table`: the identity key, then `cols` and `more`, typed.
inline std::string columnsSql(const std::string& table, const std::vector<std::string>& cols, const std::vector<std::string>& more = {}) {
  std::string r = "id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY";
  std::vector<std::string> all = cols;
  for (const auto& m : more)
    if (std::find(all.begin(), all.end(), m) == all.end()) all.push_back(m);
  for (const auto& c : all) r += ", [" + c + "] " + columnType(table, c);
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

  explicit SyncEnv(const std::string& link_ = "10.1.2.3", const std::string& other_ = "centrala",
                   StandIn::Engine engine = StandIn::Engine::Postgres)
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

  // The server answers all of them: only the syntax check's known gaps are named.
  void scripts() {
    xb::odbc::testing::addServerScripts(*server, [this](int c) { return handleOf.at(c); });
  }
  // The application locks taken and given back, from the statements sent.
  int applocks() const { return int(sentWith("sp_getapplock").size()); }
  int releases() const { return int(sentWith("sp_releaseapplock").size()); }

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
      run("CREATE TABLE " + pre + "skl_dokl (" + columnsSql("skl_dokl", stlpce::hlavicka) + ")");
      run("CREATE TABLE " + pre + "skl_poh (" + columnsSql("skl_poh", stlpce::polozka) + ")");
      run("CREATE TABLE " + pre + "skl_pnc (" + columnsSql("skl_pnc", stlpce::parovanie) + ")");
      run("CREATE TABLE " + pre + "skl_dokl_obr (" + columnsSql("skl_dokl_obr", stlpce::priloha) + ")");
      run("CREATE TABLE " + pre + "druh_skl (" + columnsSql("druh_skl", stlpce::karty_ins, {"caszmeny", "pos_zmena", "stav01", "stav02"}) + ")");
      run("CREATE TABLE " + pre + "sklady (" + columnsSql("sklady", {"sklad"}) + ")");
      run("CREATE TABLE " + pre + "skl_skup (" + columnsSql("skl_skup", stlpce::skup_new) + ")");
      run("CREATE TABLE " + pre + "s_obrskup (" + columnsSql("s_obrskup", stlpce::obrskup) + ")");
      run("CREATE TABLE " + pre + "s_qvrdirkeys (" + columnsSql("s_qvrdirkeys", stlpce::dirkeys) + ")");
      run("CREATE TABLE " + pre + "s_akcceny (" + columnsSql("s_akcceny", stlpce::akcie) + ")");
      run("CREATE TABLE " + pre + "druh_skl_ceny (" + columnsSql("druh_skl_ceny", stlpce::akcie_ceny) + ")");
      run("CREATE TABLE " + pre + "druh_skl_ean (" + columnsSql("druh_skl_ean", stlpce::ean) + ")");
      run("CREATE TABLE " + pre + "partner (" + columnsSql("partner", stlpce::partner) + ")");
      run("CREATE TABLE " + pre + "doklady (" + columnsSql("doklady", stlpce::doklady) + ")");
      for (const char* t : {"doklady_obr", "pdennik", "pdph", "podbfakt", "pdodfakt"}) {
        const std::vector<std::string>* c = std::string(t) == "doklady_obr" ? &stlpce::doklady_obr
                                            : std::string(t) == "pdennik"   ? &stlpce::pdennik
                                            : std::string(t) == "pdph"      ? &stlpce::pdph
                                            : std::string(t) == "podbfakt"  ? &stlpce::podbfakt
                                                                            : &stlpce::pdodfakt;
        run("CREATE TABLE " + pre + t + " (" + columnsSql(t, *c) + ")");
      }
      run("CREATE TABLE " + pre + "o_dokl (" + columnsSql("o_dokl", stlpce::o_dokl, {"real_ok"}) + ")");
      run("CREATE TABLE " + pre + "o_polozky (" + columnsSql("o_polozky", stlpce::o_polozky) + ")");
    }
  }

  // CREATE TABLE `name` (the four-part prefix reaches the other database)
  // with `columns` separated by commas: a bare name gets the type the
  // firm's schema gives it (columnType, or `types` by lower-case name), a
  // typed one or a constraint stays as written; the identity key id_riadok
  // comes last unless listed (not the primary key when the list has one).
  void table(const std::string& name, const std::string& columns, const std::map<std::string, std::string>& types = {}) {
    std::string key = xb::lower(name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1));
    if (key.rfind("web_", 0) == 0) key = key.substr(4);
    std::string sql;
    bool keyed = false, primary = false;
    size_t from = 0;
    int depth = 0;
    for (size_t i = 0; i <= columns.size(); ++i) {
      if (i < columns.size() && columns[i] == '(') ++depth;
      if (i < columns.size() && columns[i] == ')') --depth;
      if (i < columns.size() && (columns[i] != ',' || depth > 0)) continue;
      std::string c = xb::alltrim(columns.substr(from, i - from));
      from = i + 1;
      if (c.empty()) continue;
      keyed = keyed || xb::lower(c).rfind("id_riadok", 0) == 0;
      primary = primary || xb::lower(c).rfind("primary key", 0) == 0;
      // a bare name, or a name followed by its constraint only (CHECK, NOT NULL, ...)
      std::string first = xb::lower(c.substr(0, c.find_first_of(" (")));
      std::string rest = c.size() > first.size() ? xb::lower(xb::alltrim(c.substr(first.size()))) : "";
      static const std::set<std::string> kTableConstraints = {"unique", "primary", "constraint", "check", "foreign"};
      bool bare = rest.empty() && c.find('(') == std::string::npos;
      for (const char* k : {"check", "not ", "null", "default", "unique", "primary", "references"})
        bare = bare || (!kTableConstraints.count(first) && rest.rfind(k, 0) == 0);
      if (bare) {
        auto it = types.find(first);
        c = c.substr(0, first.size()) + " " + (it != types.end() ? it->second : columnType(key, first)) + (rest.empty() ? "" : " " + c.substr(first.size() + 1));
      }
      sql += (sql.empty() ? "" : ", ") + c;
    }
    if (!keyed) sql += std::string(", id_riadok int IDENTITY(1,1) NOT NULL") + (primary ? "" : " PRIMARY KEY");
    run("CREATE TABLE " + name + " (" + sql + ")");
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
                        : v.kind() == xb::Kind::Date     ? dayText(v.julian())
                        : v.kind() == xb::Kind::DateTime ? dayText(xb::datetimeDay(v.dtMs())) + timeText(xb::datetimeMs(v.dtMs()))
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
  // A day as YYYY-MM-DD, a time of day after it only when there is one.
  static std::string dayText(int32_t jd) {
    xb::Ymd d = xb::ymdFromJulian(jd);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
  }
  static std::string timeText(int64_t ms) {
    if (ms == 0) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60));
    return buf;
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
