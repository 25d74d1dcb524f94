// Service-order states for the web: the copy of the firm's orders in the
// installation's service-order database, and the link to the hosted shop
// server with the installation's own login from the central directory.
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "frame/firma.h"
#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

const char* const kStlpce =
    "ZAKAZKA, STAV, TYP, VYROBCA, DRUH, DATUM, DAT_UKON, UKONCENIE, TERMIN, HZ0, INTCGAR, FIRMA, ADRESA, MESTO, PSC,"
    " CENA, KONCENA, VYMKOD, POPIS, POPISOPRAV, KOD_WWW, VYR_CISLO";

std::string braced(const std::string& v) {
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

bool s_eshop::aktualizuj_stavzak() {
  if (!web_link_ok) return false;
  std::string web;
  if (!remotePrefix(web)) return false;
  sql_batch del;
  del.add("DELETE FROM " + web + "zakazka");
  if (!runbatch(sqlhndl(), del)) return false;
  sql_batch ins;
  ins.add(std::string("INSERT INTO ") + web + "zakazka (" + kStlpce + ") SELECT " + kStlpce +
          " FROM dbo.zakazka WHERE ISNULL(STAV, N'') <> N'U'");
  if (!runbatch(sqlhndl(), ins)) {
    xb::messageBox("Stav zákaziek sa nepodarilo zaktualizovať...", xb::mb::IconStop, "Stav zákaziek na webe");
    return false;
  }
  return true;
}

bool s_eshop::web_linkservzak(const std::string& web_partner) {
  const std::string id = xb::alltrim(web_partner);
  if (id.empty()) return false;
  auto setting = [](const char* n) { return xb::alltrim(xb::setting<std::string>(n, "")); };
  auto app = oapp();
  const std::string driver = app ? app->sql_client : std::string("SQL Server");
  // The directory is read over a connection of its own; no ad-hoc remote
  // query carries the directory's login in statement text.
  const double h = sqlConnect("Driver=" + braced(driver) + ";Server=" + braced(xb::alltrim(web_iplink)) +
                              ";uid=" + braced(setting("e_wuid")) + ";pwd=" + braced(setting("e_wpwd")) +
                              ";database=" + braced(setting("e_webdirdb")));
  if (h < 1) {
    loguj("Centrálny adresár na " + xb::alltrim(web_iplink) + " nie je dostupný.");
    return false;
  }
  std::vector<xb::odbc::Param> p{sqlParam("id", Value::character(id))};
  xb::odbc::Outcome o = sqlRun(h, "SELECT user_mdf, pasword_mdf FROM master_pristup WHERE id = ?", p);
  sqlDisconnect(h);
  if (!o.ok) {
    loguj("Prihlásenie inštalácie " + id + " sa nepodarilo prečítať.");
    return false;
  }
  std::string user, pass;
  if (!o.results.empty() && !o.results[0].rows.empty()) {
    const auto& rs = o.results[0];
    const auto& row = rs.rows[0];
    auto text = [&](const char* n) {
      int i = rs.field(n);
      return i >= 0 && size_t(i) < row.size() && row[size_t(i)].isText() ? xb::alltrim(row[size_t(i)].str())
                                                                          : std::string();
    };
    user = text("user_mdf");
    pass = text("pasword_mdf");
  }
  // The shop link's own login is put back, so the directory's password does
  // not stay on the object.
  const std::string keepUser = web_user, keepPass = web_pass;
  web_user = user;
  web_pass = pass;
  const bool ok = linkServices().web_linkserver(*this);
  web_user = keepUser;
  web_pass = keepPass;
  return ok;
}

}  // namespace trav
