/*
 * Opens and closes the ODBC connections of the service module. For the kind "WQV" the usual order
 * is pripojwebdb, which fills in database name and login from the directory, then pripojext, which
 * connects with them. The other kinds derive their database from settings or a fixed name and need
 * no directory call. Each connect method returns early while its own handle number is above 0, and
 * Destroy clears only the one of pripojext.
 */
#include "service/sqlextservis.h"

#include "frame/firma.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

std::string setting(const char* name) { return xb::setting<std::string>(name, ""); }
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The fallback counts only when there is no application object; otherwise its sql_client is used,
// even when empty.
std::string driverName(const char* fallback) {
  if (auto app = oapp()) return app->sql_client;
  return fallback;
}

// Trims before cutting, so leading blanks do not use up the five characters: " 1234567" gives
// "12345".
std::string installation() { return xb::left(xb::alltrim(setting("e_regcis")), 5); }

const char* const kConnecting = "Pripájanie na vzdialený SQL server...";
const char* const kConnectFailed = "Chyba pripojenia na SQL server...";
const char* const kConnectTitle = "Pripojenie k vzdialenému SQL";

std::string connectString(const std::string& driver, const std::string& server, const std::string& uid,
                          const std::string& pwd, const std::string& db) {
  using S = sqlextservis;
  return "Driver=" + S::braced(driver) + ";Server=" + S::braced(server) + ";uid=" + S::braced(uid) +
         ";pwd=" + S::braced(pwd) + ";database=" + S::braced(db);
}

}  // namespace

XB_DEFINE_CLASS(sqlextservis, xb::Object, b) {
  b.prop("identprip", &sqlextservis::identprip)
      .prop("nsqlhndl", &sqlextservis::nsqlhndl)
      .prop("nsqlhnwz", &sqlextservis::nsqlhnwz)
      .prop("cserver", &sqlextservis::cserver)
      .prop("cuid", &sqlextservis::cuid)
      .prop("cpwd", &sqlextservis::cpwd)
      .prop("cdatabaza", &sqlextservis::cdatabaza)
      .prop("lwebanonym", &sqlextservis::lwebanonym)
      .prop("wuid", &sqlextservis::wuid)
      .prop("wpwd", &sqlextservis::wpwd)
      .prop("lnoinfo", &sqlextservis::lnoinfo)
      .prop("nodisconnect", &sqlextservis::nodisconnect);
  b.method("pripojext", [](sqlextservis& o, std::vector<Value>&) { return Value::number(o.pripojext()); })
      .method("pripojwebdb", [](sqlextservis& o, std::vector<Value>&) { return Value::number(o.pripojwebdb()); })
      .method("destroy", [](sqlextservis& o, std::vector<Value>&) {
        o.Destroy();
        return Value::logical(true);
      });
}

void registerSqlextservis() { xb::registerClass<sqlextservis>("sqlextservis"); }

// Remembers the current runtime for the check in Destroy. The login loaded into cuid and cpwd is
// provisional, since pripojwebdb replaces it when it finds the installation's row.
sqlextservis::sqlextservis() : runtime_(&xb::rt()) {
  cserver = setting("e_webserver");
  cuid = setting("e_webadmuid");
  cpwd = setting("e_webadmpwd");
  wuid = setting("e_wuid");
  wpwd = setting("e_wpwd");
}

// After an explicit Destroy the handle number is already 0, so this second call does nothing.
sqlextservis::~sqlextservis() { Destroy(); }

void sqlextservis::Destroy() {
  // With nodisconnect set, the connection and its number both stay, and closing it is left to
  // whoever uses the handle.
  if (nodisconnect) return;
  // A handle belongs to the runtime that opened it.
  if (nsqlhndl > 0 && &xb::rt() == runtime_) sqlDisconnect(nsqlhndl);
  // The number is cleared even when another runtime is current and the disconnect was skipped,
  // because the handle means nothing there.
  if (nsqlhndl > 0) nsqlhndl = 0;
}

// Inside braces a semicolon is plain text and only "}" needs care: "a}b;c" becomes "{a}}b;c}".
std::string sqlextservis::braced(const std::string& v) {
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

double sqlextservis::pripojext() {
  // An open connection is returned whatever identprip says now. To switch to another kind, call
  // Destroy first, with nodisconnect off.
  if (nsqlhndl > 0) return nsqlhndl;
  if (startsWith(identprip, "WQV") && xb::alltrim(cdatabaza).empty()) {
    xb::messageBox("Nie je definovaná databáza...", xb::mb::IconStop, "Pripojenie na ext. SQL databázu");
    return 0;
  }
  const std::string driver = driverName("SQL Server Native Client 11.0");
  // Overwrites any database name set before: installation "12345" gives "rs_12345".
  if (startsWith(identprip, "WZI")) cdatabaza = "rs_" + installation();
  if (startsWith(identprip, "SLV")) cdatabaza = xb::alltrim(setting("e_slvregcis"));
  std::string cs;
  // This kind takes server, login and database from its own settings and a fixed name, and leaves
  // the object's members untouched. The other kinds share cserver, cuid and cpwd.
  if (startsWith(identprip, "KMB"))
    cs = connectString(driver, xb::alltrim(setting("e_expserver")), xb::alltrim(setting("e_kmbuid")),
                       xb::alltrim(setting("e_kmbpwd")), "kmbzakexp");
  else
    cs = connectString(driver, xb::alltrim(cserver), xb::alltrim(cuid), xb::alltrim(cpwd), xb::alltrim(cdatabaza));
  showWait(kConnecting);
  const double h = sqlConnect(cs);
  // lnoinfo silences only this message; the one about a missing database name above is shown
  // regardless.
  if (h < 1 && !lnoinfo) xb::messageBox(kConnectFailed, xb::mb::IconStop, kConnectTitle);
  clearWait();
  nsqlhndl = h;
  return h;
}

double sqlextservis::pripojwebdb() {
  // The directory is read once per object. After a successful connect, later calls return the mark
  // and leave the login members alone.
  if (nsqlhnwz > 0) return nsqlhnwz;
  const std::string driver = driverName("SQL Native Client");
  // SQL Server takes the port after a comma. The test keeps a repeated call from adding it twice,
  // and pripojext later connects with the changed cserver too.
  if (!xb::rtrim(cserver).ends_with(",1433")) cserver = xb::rtrim(cserver) + ",1433";
  showWait(kConnecting);
  const double h = sqlConnect(connectString(driver, xb::alltrim(cserver), xb::alltrim(wuid), xb::alltrim(wpwd),
                                            xb::alltrim(setting("e_webdirdb"))));
  if (h < 1) xb::messageBox(kConnectFailed, xb::mb::IconStop, kConnectTitle);
  clearWait();
  nsqlhnwz = h;
  if (h < 1) return h;
  std::vector<xb::odbc::Param> p{sqlParam("id", Value::character(installation()))};
  xb::odbc::Outcome o =
      sqlRun(h, "SELECT meno_mdf, user_mdf, pasword_mdf, anonym FROM master_pristup WHERE id = ?", p);
  // Without a row the members keep their earlier values, and the directory connection is still
  // closed below.
  if (o.ok && !o.results.empty() && !o.results[0].rows.empty()) {
    const auto& rs = o.results[0];
    const auto& row = rs.rows[0];
    // A column that is absent, null or not text reads as empty. An empty meno_mdf therefore clears
    // cdatabaza, and pripojext then stops for "WQV" with its message.
    auto text = [&](const char* n) {
      int i = rs.field(n);
      return i >= 0 && size_t(i) < row.size() && row[size_t(i)].isText() ? xb::alltrim(row[size_t(i)].str())
                                                                          : std::string();
    };
    cdatabaza = text("meno_mdf");
    cuid = text("user_mdf");
    cpwd = text("pasword_mdf");
    int a = rs.field("anonym");
    // Reset first, so that a row whose anonym is missing or null means false and not the value of
    // an earlier lookup.
    lwebanonym = false;
    if (a >= 0 && size_t(a) < row.size()) {
      const Value& v = row[size_t(a)];
      // The flag may arrive as a logical or as a number; any number other than 0 counts as true.
      lwebanonym = v.kind() == xb::Kind::Logical ? v.asBool() : (v.isNumeric() && v.toDouble() != 0);
    }
  }
  // Closes the local handle while nsqlhnwz keeps its number, so the returned value must not be
  // used to run queries.
  sqlDisconnect(h);
  return nsqlhnwz;
}

}  // namespace trav
