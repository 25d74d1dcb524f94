// The document form's change history, the e-shop stock push and the tobacco packs.
#include "documents/sklprvyd.h"
#include "documents/terminal_exchange.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "documents/e_dphset.h"
#include "documents/sklprvyd_internal.h"
#include "stockui/odlozene_formy.h"
#include "eshop/webapi.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace prvyd;

// --- change history, e-shop push, tobacco -------------------------------------

void sklprvyd::zapishistzmeny() {
  // Compares the old values held by the form with the current skl_dokl row and writes one history
  // row for all differences. The old values must therefore date from before the change, and the
  // cursor must stand on the saved document. Orders and offers keep no history.
  ui::FormSession in(this);
  if (lobjed || lponuka) return;
  xb::Cursor* d = xb::session().cursor("skl_dokl");
  if (!d || d->eof()) return;
  auto txt = [&](const char* f) { return d->hasField(f) ? xb::alltrim(d->get(f).str()) : std::string(); };
  std::string z;
  auto line = [&](const char* label, const std::string& was, const std::string& now) {
    // One line per changed field, with label, old and new value: a partner changed from 100 to 200
    // gives "Partner,100,200".
    if (was != now) z += std::string(label) + "," + was + "," + now + "\r\n";
  };
  // A server's header holds the date as a date and time.
  auto dateText = [](const Value& v) {
    // Both kinds are reduced to the day, so a date and a date with time on the same day compare as
    // equal. An empty value gives an empty text; 5 March 2021 gives "05.03.2021".
    const int32_t day = v.kind() == xb::Kind::Date ? v.julian() : v.kind() == xb::Kind::DateTime ? xb::ttod(v.dtMs()) : 0;
    if (day == 0) return std::string();
    xb::Ymd d = xb::ymdFromJulian(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
    return std::string(buf);
  };
  line("Dátum", dateText(olddatum), dateText(d->hasField("datum") ? d->get("datum") : Value::date(0)));
  line("Č. dokladu", xb::alltrim(olddoklad), txt("dod_list"));
  line("Faktúra", xb::alltrim(oldfaktura), txt("faktura"));
  line("Partner", xb::alltrim(oldpartner), txt("partner"));
  line("Druh pohybu", xb::alltrim(olddruhobr), txt("druh_poh"));
  // Prices are compared as text with two decimals, so 10.001 and 10.004 both read "10.00" and
  // count as unchanged.
  line("Cena bez DPH", xb::alltrim(xb::str(oldncprcena, 20, 2)), xb::alltrim(xb::str(ncprcena, 20, 2)));
  if (z.empty()) return;
  auto app = oapp();
  if (!app || app->sqlhndl <= 0) return;
  // On the save's own connection, inside its transaction: a save rolled
  // back takes the row with it.
  const int h = int(app->sqlhndl);
  // Value 2 means manual transactions: the insert becomes permanent only with a commit on this
  // connection.
  if (xb::odbc::getProp(h, "Transactions") != 2) xb::odbc::setProp(h, "Transactions", 2);
  sqlExec("insert into skl_dokl_hist (datum, username, kluc, zmeny) values (getdate(), ?, ?, ?)",
          {Value::character(app->cusername), Value::character(txt("id_dl")), Value::memo(z)}, h);
}

std::shared_ptr<xb::Object> sklprvyd::novyklient(const std::string& trieda) {
  try {
    // A class that cannot be created gives null, which the caller takes as a shop to pass over.
    return xb::createObject(trieda);
  } catch (const xb::Error&) {
    return nullptr;
  }
}

void sklprvyd::spustikonektor(const std::string& program, const std::string& kod) {
  // The connector is a program of the web library, not a class.
  try {
    xb::callRoutine(program, {Value::character(kod)});
  } catch (const std::exception&) {
  }
}

void sklprvyd::eshopwritestate() {
  ui::FormSession in(this);
  if (!leshopstav) return;
  const std::string whs = xb::alltrim(fa->sklad.empty() ? std::string() : fa->sklad);
  // A public variable fa holding an object takes precedence over the form's header, provided its
  // warehouse is not empty.
  auto pubSklad = xb::vars().exists("fa") && xb::vars().get("fa").kind() == xb::Kind::Object
                      ? text(xb::vars().get("fa").obj(), "sklad")
                      : std::string();
  const std::string sklad = pubSklad.empty() ? whs : pubSklad;
  auto shops = sqlExec("select type_shop, sklady from s_esh_shops where eshsta = 1 and sklady like ?",
                       {Value::character("%" + sklad + "%")});
  if (!shops) return;
  auto& s = xb::session();
  std::vector<std::string> types;
  for (const auto& row : shops->rows)
    if (!xb::alltrim(row.at(1).str()).empty()) types.push_back(xb::upper(xb::alltrim(row.at(0).str())));
  if (!types.empty()) {
    xb::WaitOptions o;
    o.nowait = true;
    xb::waitWindow("Zápis stavov e-shop...", o);
    if (s.used("druh_skl")) s.closeAlias("druh_skl");
    pausing_ = true;
    // Cleared before the wait, so that a break left from an earlier pause does not end this one at
    // once.
    pauseBroken_ = false;
    pausa->wait(2000, [this] { return pauseBroken_; });
    pausing_ = false;
    for (const std::string& t : types) {
      try {
        if (t == "WQV" || t == "DFL") {
          // The client is created once and kept for later calls. Both shop types share it, so the
          // type has to be set before each call.
          if (!qvaro_webapi) qvaro_webapi = novyklient("qvaro_webapi");
          if (!qvaro_webapi) continue;
          qvaro_webapi->set("type_eshop", Value::character(t));
          qvaro_webapi->call("api_jsoncomm", {Value::character("STA")});
        } else if (t == "SPB" || t == "SPC") {
          if (!pneub2b_webapi) pneub2b_webapi = novyklient("pneub2b_webapi");
          if (!pneub2b_webapi) continue;
          // This client is shared as well: SPB sends with region "SK", SPC with "CZ".
          pneub2b_webapi->set("cregion", Value::character(t == "SPB" ? "SK" : "CZ"));
          pneub2b_webapi->call("api_xmlcomm", {Value::character("STA")});
        } else if (t == "HRV") {
          spustikonektor("s_webshop_horvi", "SKV");
        }
      } catch (const std::exception&) {
        // An unreachable shop leaves the document as it is; the next one follows.
      }
    }
  }
  xb::waitClear();
}

void sklprvyd::tabak_spracuj(const std::optional<Value>& cifull) {
  ui::FormSession in(this);
  // Only the presence of the argument matters; its value is not used.
  if (!cifull) return;
  auto& s = xb::session();
  xb::Cursor* t = s.cursor("skv_tat");
  xb::Cursor* c = skv();
  if (!t || !c) return;
  // Each row of skv_tat is one pack of koefmn pieces. Rows of 10, 10 and 20 for one item give the
  // quantity 40 and the key "2 x 10 + 1 x 20"; the map keeps the sizes in ascending order.
  std::map<std::string, std::map<int, int>> packs;  // item -> size -> count
  std::map<std::string, double> qty;
  for (t->goTop(); !t->eof(); t->skip()) {
    const std::string item = xb::alltrim(t->get("sklcis").str());
    const int size = int(t->get("koefmn").toDouble());
    ++packs[item][size];
    qty[item] += size;
  }
  if (packs.empty()) return;
  for (const auto& [item, sizes] : packs) {
    for (c->goTop(); !c->eof(); c->skip()) {
      if (xb::alltrim(c->get("sklcis").str()) != item) continue;
      std::string key;
      for (const auto& [size, count] : sizes) {
        if (!key.empty()) key += " + ";
        // Both numbers are capped at 999 to fit the three digits of the format. The quantity is
        // summed separately and has no cap.
        key += xb::alltrim(xb::str(std::min(count, 999), 3, 0)) + " x " + xb::alltrim(xb::str(std::min(size, 999), 3, 0));
      }
      c->replace("mnozstvo", Value::number(qty[item]));
      c->replace("kluc", Value::character(key));
      // Only the first line of the item receives the total, so it is not counted twice.
      break;
    }
  }
  for (c->goTop(); !c->eof(); c->skip()) {
    const std::string key = xb::alltrim(c->get("kluc").str());
    // Must follow the filling above: the lines given a combined key contain " x " and stay, while
    // type T lines with any other non-empty key are deleted.
    if (xb::alltrim(c->get("typprace").str()) == "T" && !key.empty() && key.find(" x ") == std::string::npos)
      c->deleteCurrent();
  }
  for (c->goTop(); !c->eof(); c->skip()) {
    const double bal = xb::val(xb::alltrim(c->get("balenie").str()));
    // Counts whole packages from the quantities just written: 45 pieces at 20 per package give 2.
    // Lines without a positive package size keep their value.
    if (bal > 0) c->replace("pocbal", Value::number(std::floor(c->get("mnozstvo").toDouble() / bal)));
  }
  c->goTop();
}

}  // namespace trav
