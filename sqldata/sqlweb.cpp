#include "sqldata/sqlweb.h"

#include "frame/firma.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using xb::odbc::connectValue;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

std::string setting(const char* name) { return xb::setting<std::string>(name, ""); }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string driverName() {
  if (auto app = oapp()) return app->sql_client;
  return "SQL Native Client";
}

std::string cell(const xb::odbc::ResultSet& rs, const std::vector<Value>& row, const char* name) {
  int i = rs.field(name);
  if (i < 0 || size_t(i) >= row.size() || !row[size_t(i)].isText()) return {};
  return xb::alltrim(row[size_t(i)].str());
}

const char* const kConnecting = "Pripájanie na vzdialený SQL server...";
const char* const kConnectFailed = "Chyba pripojenia na SQL server...";
const char* const kConnectTitle = "Pripojenie k vzdialenému SQL";

}  // namespace

XB_DEFINE_CLASS(sqlweb, xb::Object, b) {
  b.prop("identprip", &sqlweb::identprip)
      .prop("nsqlhndl", &sqlweb::nsqlhndl)
      .prop("nsqlhnwz", &sqlweb::nsqlhnwz)
      .prop("cserver", &sqlweb::cserver)
      .prop("cdatabaza", &sqlweb::cdatabaza)
      .prop("cuid", &sqlweb::cuid)
      .prop("cpwd", &sqlweb::cpwd)
      .prop("wuid", &sqlweb::wuid)
      .prop("wpwd", &sqlweb::wpwd)
      .prop("lservqvaro", &sqlweb::lservqvaro)
      .prop("lnomessage", &sqlweb::lnomessage);
  b.method("pripojext", [](sqlweb& o, std::vector<Value>&) { return Value::number(o.pripojext()); })
      .method("pripojwebdb",
              [](sqlweb& o, std::vector<Value>&) {
                o.pripojwebdb();
                return Value::logical(true);
              })
      .method("pripojwebdir",
              [](sqlweb& o, std::vector<Value>& a) {
                o.pripojwebdir(a.empty() ? Value() : a[0]);
                return Value::logical(true);
              })
      .method("release", [](sqlweb& o, std::vector<Value>&) {
        o.release();
        return Value::logical(true);
      });
}

sqlweb::sqlweb() : runtime_(&xb::rt()) {
  lnomessage = startsWith(xb::upper(xb::programName()), "TRAV");
  wuid = setting("e_wuid");
  wpwd = setting("e_wpwd");
}

sqlweb::~sqlweb() { release(); }

void sqlweb::release() {
  // Handles belong to the runtime that opened them; another runtime's
  // numbers are not ours to close.
  if (&xb::rt() == runtime_) {
    if (nsqlhndl > 0) sqlDisconnect(nsqlhndl);
    if (nsqlhnwz > 0) sqlDisconnect(nsqlhnwz);
  }
  if (nsqlhndl > 0) nsqlhndl = 0;
  if (nsqlhnwz > 0) nsqlhnwz = 0;
}

double sqlweb::pripojext() {
  if (nsqlhndl > 0) return nsqlhndl;
  const bool wqv = startsWith(identprip, "WQV");
  if (wqv && xb::alltrim(cdatabaza).empty()) {
    xb::messageBox("Nie je definovaná databáza...", xb::mb::IconStop, "Pripojenie na ext. SQL databázu");
    return 0;
  }
  const std::string driver = driverName();
  std::string cs;
  if (startsWith(identprip, "KMB") || startsWith(identprip, "SLV")) {
    const bool kmb = startsWith(identprip, "KMB");
    cs = "Driver=" + connectValue(driver) + "; Server=" + connectValue(xb::alltrim(setting("e_expserver"))) +
         ";uid=" + connectValue(setting(kmb ? "e_kmbuid" : "e_slvuid")) +
         ";pwd=" + connectValue(setting(kmb ? "e_kmbpwd" : "e_slvpwd")) +
         ";database=" + (kmb ? "kmbzakexp" : "silvoexp");
  } else {
    // "WQV"; any other kind reaches the database the properties name.
    cs = "Driver=" + connectValue(driver) + "; Server=" + connectValue(xb::alltrim(cserver)) +
         ";uid=" + connectValue(xb::alltrim(cuid)) + ";pwd=" + connectValue(xb::alltrim(cpwd)) +
         ";database=" + connectValue(cdatabaza);
  }
  if (!lnomessage) showWait(kConnecting);
  double h = sqlConnect(cs);
  if (h < 1 && !lnomessage) xb::messageBox(kConnectFailed, xb::mb::IconStop, kConnectTitle);
  if (!lnomessage) clearWait();
  nsqlhndl = h;
  return h;
}

void sqlweb::pripojwebdb() {
  const std::string driver = xb::alltrim(driverName());
  cserver = setting("e_webserver");
  if (startsWith(driver, "SQL Server")) cserver += ",1433";
  const std::string cs = "Driver=" + connectValue(driver) + ";Server=" + connectValue(xb::alltrim(cserver)) +
                         ";uid=" + connectValue(wuid) + ";pwd=" + connectValue(wpwd) +
                         ";database=" + connectValue(xb::alltrim(setting("e_webdirdb")));
  if (!lnomessage) showWait(kConnecting);
  nsqlhnwz = sqlConnect(cs);
  if (nsqlhnwz < 1 && !lnomessage) xb::messageBox(kConnectFailed, xb::mb::IconStop, kConnectTitle);
  if (!lnomessage) clearWait();
  if (nsqlhnwz < 1) {
    xb::messageBox("Problém s pripojením k registračnej databáze", xb::mb::IconStop, "Pripojenie na web");
    return;
  }
  const std::string installation = xb::alltrim(xb::left(setting("e_regcis"), 5));
  std::vector<Param> p{sqlParam("id", Value::character(installation))};
  Outcome o = sqlRun(nsqlhnwz, "SELECT meno_mdf, user_mdf, pasword_mdf FROM master_pristup WHERE id = ?", p);
  if (o.ok && !o.results.empty() && !o.results[0].rows.empty()) {
    const auto& rs = o.results[0];
    const auto& row = rs.rows[0];
    cdatabaza = cell(rs, row, "meno_mdf");
    cuid = cell(rs, row, "user_mdf");
    cpwd = cell(rs, row, "pasword_mdf");
  }
  sqlDisconnect(nsqlhnwz);
  nsqlhnwz = 0;
}

void sqlweb::pripojwebdir(const Value& lcid_shop) {
  if (lservqvaro) {
    cserver = setting("e_webserver");
    cuid = setting("e_webadmuid");
    cpwd = setting("e_webadmpwd");
    cdatabaza = lcid_shop.isText() ? lcid_shop.str() : std::string();
  } else if (!lcid_shop.isNull() && !xb::isEmpty(lcid_shop)) {
    auto app = oapp();
    if (app) {
      std::vector<Param> p{sqlParam("id_shop", lcid_shop)};
      Outcome o = sqlRun(app->sqlhndl2, "SELECT sqlserver, sqluser, sqlpass, sqldata FROM s_esh_shops WHERE id_shop = ?", p);
      if (o.ok && !o.results.empty() && !o.results[0].rows.empty()) {
        const auto& rs = o.results[0];
        const auto& row = rs.rows[0];
        cserver = cell(rs, row, "sqlserver");
        cuid = cell(rs, row, "sqluser");
        cpwd = cell(rs, row, "sqlpass");
        cdatabaza = cell(rs, row, "sqldata");
      }
    }
  }
  if (xb::alltrim(cserver).empty())
    xb::messageBox("Nemáte nadefinované pripojenie na web server...", xb::mb::IconStop, "Pripojenie na web server");
}

}  // namespace trav
