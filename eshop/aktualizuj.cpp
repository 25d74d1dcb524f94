// The e-shop dispatcher: the shop to serve, its connection object and link,
// the progress, the code table with its success texts and the end messages.
#include <functional>
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "sqlproc/progress.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {


const char* kTitle = "Aktualizácia e-shopu";

// One call of a code: the key, the third value and whether it was given.
struct Volanie {
  std::string cpol;  // trimmed; "ALL" for a key that is not text
  Value ckon;
  // Kept apart from the value because the mere presence of a third argument silences the card
  // codes at the end of aktualizuj_eshop.
  bool hasKon = false;
};

// The outcome and the success text of the operation run.
struct Vysledok {
  // False by default, so a code that is not in the table ends as a failure.
  bool ok = false;
  std::string text;
};

using Operacia = std::function<Vysledok(s_eshop&, const Volanie&)>;

// SKU and SKE: all groups (SKE only removes them), or one group from the
// tree the installation keeps.
Vysledok skupiny(s_eshop& o, const Volanie& v, bool publikovat) {
  // With eshop_vobchod set, a request for one group also refreshes them all. Otherwise publikovat
  // matters only for all groups; a single group takes the same path for both of its values.
  if (v.cpol == "ALL" || o.eshop_vobchod) {
    if (o.eshop_vobchod) return Vysledok{o.web_voskup(), "Skupiny boli úspešne zaktualizované"};
    return {o.vsetkySkupiny(publikovat), "Skupiny boli úspešne zaktualizované"};
  }
  const Value g = Value::character(v.cpol);
  return {xb::setting<bool>("s_eshskx", false) ? o.web_skupext(g) : o.web_skupina(g), "Skupina bola úspešne zaktualizovaná"};
}

// The table is built on the first call and kept. Its entries capture nothing and get the shop
// object with each call, so one table serves every object. An entry returns its success text even
// when the operation failed; the dispatcher decides whether it is shown.
const std::vector<std::pair<const char*, Operacia>>& kody() {
  using S = s_eshop;
  using V = Volanie;
  static const std::vector<std::pair<const char*, Operacia>> k = {
      {"EXISTS", [](S& o, const V&) { return Vysledok{o.web_check_exist(), "Prítomnosť kariet v eshope bola zaktualizovaná"}; }},
      {"ZAK", [](S& o, const V&) { return Vysledok{o.aktualizuj_stavzak(), "Zákazky boli úspešne zaktualizované"}; }},
      {"SKU", [](S& o, const V& v) { return skupiny(o, v, true); }},
      {"SKD",
       [](S& o, const V& v) {
         if (o.eshop_vobchod) return Vysledok{o.web_voskup(), "Skupiny boli úspešne zaktualizované"};
         if (v.cpol == "ALL") return Vysledok{o.vsetkySkupiny(false), "Skupina bola úspešne vymazaná"};
         // The second argument sets this removal apart from the plain web_skupina call in skupiny.
         return Vysledok{o.web_skupina(Value::character(v.cpol), true), "Skupina bola úspešne vymazaná"};
       }},
      {"SKE", [](S& o, const V& v) { return skupiny(o, v, false); }},
      {"SUP",
       [](S& o, const V& v) {
         return Vysledok{v.cpol == "ALL" ? o.web_suvpol() : o.web_suvpol(Value::character(v.cpol)), "Súvisiace položky boli úspešne zaktualizované"};
       }},
      {"STA",
       [](S& o, const V& v) {
         if (v.cpol == "ALL") return Vysledok{o.web_stavy(), "Stavy boli úspešne zaktualizované"};
         return Vysledok{o.web_stavy(Value::character(v.cpol)), "Stav bol úspešne zaktualizovaný"};
       }},
      {"STX", [](S& o, const V&) { return Vysledok{o.web_stsklext(), "Stavy boli úspešne zaktualizované"}; }},
      {"IMG", [](S& o, const V&) { return Vysledok{o.web_voobr(), "Obrázky boli úspešne zaktualizované"}; }},
      {"FAR", [](S& o, const V&) { return Vysledok{o.web_farby(), "Farby boli úspešne zaktualizované"}; }},
      {"CEN", [](S& o, const V&) { return Vysledok{o.web_ceny(), "Ceny boli úspešne zaktualizované"}; }},
      {"TOP", [](S& o, const V&) { return Vysledok{o.web_topnew(), "TOP položky boli úspešne zaktualizované"}; }},
      {"ODB",
       [](S& o, const V& v) {
         if (o.eshop_vobchod) return Vysledok{o.web_vopartner(), "Partneri boli úspešne zaktualizovaní"};
         if (v.cpol == "ALL") return Vysledok{o.web_partner(), "Partneri boli úspešne zaktualizovaní"};
         return Vysledok{o.web_partner(Value::character(v.cpol), v.ckon), "Partner bol úspešne zaktualizovaný"};
       }},
      {"WPA_EXP",
       [](S& o, const V& v) {
         if (v.cpol == "ALL") return Vysledok{o.web_wpa_exp(), "Partneri boli úspešne zaktualizovaní"};
         // A numeric third value turns the update into a removal, as the success text shows.
         if (v.ckon.isNumeric()) return Vysledok{o.web_wpa_exp({Value::character(v.cpol), v.ckon}), "Partner bol úspešne vymazaný"};
         return Vysledok{o.web_wpa_exp({Value::character(v.cpol)}), "Partner bol úspešne zaktualizovaný"};
       }},
      {"WPA_IMP", [](S& o, const V&) { return Vysledok{o.web_wpa_imp(), "Partneri boli úspešne importovaní"}; }},
      {"CIS_DEL", [](S& o, const V& v) { return Vysledok{o.web_druh_delete(Value::character(v.cpol)), "Karta bola odstránená s eshopu"}; }},
      {"CIS",
       [](S& o, const V& v) {
         if (o.eshop_vobchod) return Vysledok{o.web_vokarty(), "Skladové karty boli úspešne zaktualizované"};
         if (xb::upper(v.cpol) == "CLEAN") return Vysledok{o.web_clean("CIS"), "Skladové položky boli vyčistené"};
         // Without a card the publication writes nothing.
         if (v.cpol == "ALL") return Vysledok{true, "Skladové položky boli úspešne zaktualizované"};
         return Vysledok{o.web_druh(Value::character(v.cpol)), "Skladová karta bola úspešne zaktualizovaná"};
       }},
      {"SPOL", [](S& o, const V& v) { return Vysledok{o.web_druh(Value::character(v.cpol), Value::character("CIS")), "Položky skupiny boli úspešne zaktualizované"}; }},
      {"PAR", [](S& o, const V&) { return Vysledok{o.web_parametre(), "Parametre boli úspešne zaktualizované"}; }},
      {"WEB_OBJIMP", [](S& o, const V&) { return Vysledok{o.web_objimp(), ""}; }},
      {"WEB_OBJSTAT",
       [](S& o, const V& v) {
         // The dispatcher reads this flag again after the operation, so it does not close the
         // progress window after a status change. Nothing here sets the flag back, so it stays off
         // in the object.
         o.lrustepl = false;
         return Vysledok{o.web_objstatus(Value::character(v.cpol), v.ckon), "Status objednávky na eshope bol zmenený."};
       }},
      {"CMA",
       [](S& o, const V& v) {
         if (v.cpol == "ALL") return Vysledok{o.web_akcm(), "Marketingové akcie boli úspešne zaktualizované"};
         return Vysledok{o.web_akcm(Value::character(v.cpol)), "Marketingová akcia bola úspešne zaktualizovaná"};
       }},
      {"CZP",
       [](S& o, const V& v) {
         return Vysledok{v.cpol == "ALL" ? o.web_akczp() : o.web_akczp(Value::character(v.cpol)), "Povinné položky boli úspešne zaktualizované"};
       }},
      {"ACE",
       [](S& o, const V& v) {
         if (o.eshop_vobchod) return Vysledok{o.web_voakcceny(), "Akciové ceny boli úspešne zaktualizované"};
         return Vysledok{v.cpol == "ALL" ? o.web_akcceny() : o.web_akcceny(Value::character(v.cpol)), "Akciové ceny boli úspešne zaktualizované"};
       }},
  };
  return k;
}

}  // namespace

// The arguments go by position: code, key, third value, shop. In batch mode the return value is
// the operation's outcome. Otherwise false means that the shop's data or connection could not be
// set up, and true comes back even after a failed operation, so a caller cannot read success from
// it.
bool s_eshop::aktualizuj_eshop(const std::vector<Value>& args) {
  std::string code = !args.empty() && args[0].isText() ? xb::upper(xb::alltrim(args[0].str())) : std::string();
  Volanie v;
  // A missing or non-text key means ALL. An empty text stays empty and reaches the operation as it
  // is.
  v.cpol = args.size() > 1 && args[1].isText() ? xb::alltrim(args[1].str()) : std::string("ALL");
  // The table compares with ALL in capitals, so any other spelling of it is brought to that form.
  if (xb::upper(v.cpol) == "ALL") v.cpol = "ALL";
  if (args.size() > 2) {
    v.ckon = args[2];
    v.hasKon = true;
  }
  std::string text = "Komunikácia s e-shopom...";
  if (args.size() > 3 && args[3].isText()) {
    eshop_id = xb::alltrim(args[3].str());
    eshop_type = "WQV";
  }
  if (code == "ZAK") {
    eshop_type = "WQV";
    // This runs after the fourth argument was read and overrides it. With e_regcis 1234567 the id
    // becomes rs_12345.
    eshop_id = "rs_" + xb::alltrim(xb::setting<std::string>("e_regcis", "")).substr(0, 5);
    text = "Odosielane stavu zákaziek...";
  }

  // The shop's row: its connector and warehouses.
  auto shopRow = [&](const std::string& where, std::vector<Value> params) {
    // Fills the three fields from the first row found. When the query fails or finds nothing they
    // keep their old values, and the dispatcher goes on with those.
    sql_batch q;
    q.add("SELECT id_shop, type_shop, sklady FROM dbo.s_esh_shops WHERE " + where, std::move(params));
    xb::odbc::ResultSet rs;
    if (!runbatch(sqlhndl2(), q, {}, &rs) || rs.rows.empty() || rs.rows[0].size() < 3) return false;
    auto t = [](const Value& x) { return x.isText() ? x.str() : std::string(); };
    eshop_id = xb::alltrim(t(rs.rows[0][0]));
    eshop_type = xb::alltrim(t(rs.rows[0][1]));
    sklad = t(rs.rows[0][2]);
    return true;
  };
  if (!xb::alltrim(eshop_id).empty()) {
    const std::string keep = eshop_id;
    // The row is wanted for its type and warehouses. The id goes back to the spelling it had,
    // since it is compared with eshop_conn below.
    if (shopRow("RTRIM(id_shop) = ?", {Value::character(xb::alltrim(eshop_id))})) eshop_id = keep;
  }
  // A default shop is looked up only when nothing names one: no connection, no type and no id.
  if (!osqlweb() && xb::alltrim(eshop_type).empty() && xb::alltrim(eshop_id).empty())
    shopRow("type_shop IN (N'WQV', N'DFL')", {});

  // An open connection belongs to the shop in eshop_conn. For another shop it is dropped here, or
  // the work would run against the previous one.
  if (osqlweb() && eshop_id != eshop_conn) xb::vars().release("osqlweb");

  if (xb::alltrim(eshop_type) == "WQV" || osqlweb()) {
    // webSpojenie runs only after webUdaje succeeded, and eshop_conn is set after both, so a
    // failed attempt is not remembered as the connected shop.
    if (!webUdaje(*this) || !webSpojenie(*this)) return false;
    eshop_conn = eshop_id;
  }

  if (lrustepl && !web_lbatch) progress::releaseWindow();
  if (lnotep)
    progress::label(parent.lock().get(), text);
  else if (!progress::windowOpen())
    progress::openWindow(text);

  // The codes are exchanged before the table is searched, so STA runs the CZP entry and shows its
  // text.
  if (eshop_vobchod) {
    if (code == "SUP") code = "CMA";
    if (code == "STA" || code == "STX") code = "CZP";
  }

  Vysledok r;
  for (const auto& [name, op] : kody())
    if (code == name) {
      r = op(*this, v);
      break;
    }
  if (code == "EXISTS" && r.ok && !web_lbatch && leshopmessage) xb::messageBox(r.text, xb::mb::IconInformation, "Kontrola kariet v e-shope");
  if (code == "WEB_OBJSTAT" && v.ckon.isText() && xb::alltrim(v.ckon.str()) == "P") r.text.clear();

  if (lrustepl && !web_lbatch) progress::releaseWindow();
  // An empty text silences success only; the failure message below does not depend on it.
  if (!leshopmessage) r.text.clear();
  // A batch run leaves before the message boxes below, which would wait for a user.
  if (web_lbatch) return r.ok;
  // The search from position 0 tests the start of the code, so CIS_DEL counts as well as CIS.
  // These calls return true without a message even when the operation failed.
  if (code == "ZAK" || (code.rfind("CIS", 0) == 0 && v.hasKon)) return true;
  if (r.ok && !r.text.empty())
    xb::messageBox(r.text, xb::mb::IconInformation, kTitle);
  else if (!r.ok)
    xb::messageBox("Pri komunikácii sa vyskytol problém, aktualizácia neprebehla", xb::mb::IconStop, kTitle);
  return true;
}

}  // namespace trav
