// The shop's registered customers and logins: the firm's mirror of them
// (`web_partner`, `web_users`) from and to the shop, and the partners of the
// register with their contacts' logins. Each direction is a delete batch and
// an insert batch, without a transaction. Passwords and the security
// question and answer move as they are and are never shown or logged.
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;

namespace {

// The customer columns exchanged with the shop; the group goes out only.
const std::vector<std::string> kZakaznik = {"partner", "partnerid", "NAZOV",    "MENO",      "ADRESA",    "MESTO",     "PSC",
                                            "STAT",    "TELEFON",   "TELEFAX",  "ICO",       "DRC",       "DIC",       "FORMAPODN",
                                            "SPLATNOST", "POSZLAVA", "KATZLAVA", "SPUHRADY", "ZAKAZFA",   "CENUROVEN", "E_MAIL",
                                            "WWW",     "PO_NAZOV",  "PO_MENO",  "PO_ADRESA", "PO_MESTO",  "PO_PSC"};
const std::vector<std::string> kUzivatel = {"partnerid", "userid",    "partner", "id_kontakt", "loginname", "loginpass", "MENO_K",
                                            "PRIEZVISKO", "AKTITUL",  "FUNKCIA", "TELEFON_K",  "TELEFAX_K", "MOBIL_K",   "E_MAIL_K",
                                            "otazka",    "odpoved",   "security", "u_insert",  "u_update"};
// What the publication of partners writes (customers and logins).
const std::vector<std::string> kPartner = {"partner",  "partnerid", "MENO",      "AKTITUL",  "ADRESA",    "MESTO",    "PSC",     "STAT",
                                           "TELEFON",  "TELEFAX",   "ICO",       "DRC",      "DIC",       "FORMAPODN", "KONTAKT", "DLH",
                                           "SPLATNOST", "POSZLAVA", "KATZLAVA",  "SPUHRADY", "ZAKAZFA",   "CENUROVEN", "E_MAIL", "WWW",
                                           "PO_NAZOV", "PO_MENO",   "PO_ADRESA", "PO_MESTO", "PO_PSC",    "PSKUPINA"};
const std::vector<std::string> kLoginy = {"partnerid", "userid",  "partner",   "id_kontakt", "loginname", "loginpass", "MENO_K", "PRIEZVISKO",
                                          "AKTITUL",   "FUNKCIA", "TELEFON_K", "TELEFAX_K",  "MOBIL_K",   "E_MAIL_K",  "otazka", "odpoved"};
const std::vector<std::string> kKontakt = {"partner", "partnerid", "loginname", "loginpass", "MENO", "AKTITUL", "TELEFON", "E_MAIL", "id_kontakt"};

std::string csv(const std::vector<std::string>& c, const std::string& prefix = "") {
  std::string r;
  for (const auto& n : c) r += (r.empty() ? "" : ", ") + prefix + n;
  return r;
}

std::vector<std::string> plus(std::vector<std::string> c, const std::string& n) {
  c.push_back(n);
  return c;
}

void box(const char* t) { xb::messageBox(t); }

const char* kNeprazdny = "LTRIM(RTRIM(ISNULL(loginname, N''))) <> N'' AND LTRIM(RTRIM(ISNULL(loginpass, N''))) <> N''";

}  // namespace

bool s_eshop::web_wpa_imp() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  sql_batch d;
  d.add("DELETE FROM dbo.web_partner");
  d.add("DELETE FROM dbo.web_users");
  if (!runbatch(sqlhndl(), d)) {
    box("Chyba pri mazaní všetkých partnerov na webe");
    return false;
  }
  sql_batch i;
  i.add("INSERT INTO dbo.web_partner (" + csv(kZakaznik) + ") SELECT " + csv(kZakaznik) + " FROM " + shop + "web_partner");
  i.add("INSERT INTO dbo.web_users (" + csv(kUzivatel) + ") SELECT " + csv(kUzivatel) + " FROM " + shop + "web_users");
  if (!runbatch(sqlhndl(), i)) {
    box("Chyba pri importe používateľov z webu");
    return false;
  }
  return true;
}

namespace {

// The mirror's price level, discounts and partner ties from the register;
// results do not matter.
void obnovZrkadlo(s_eshop& o) {
  sql_batch b;
  b.add("UPDATE w SET w.cenuroven = p.cenuroven, w.poszlava = p.poszlava, w.katzlava = p.katzlava FROM dbo.web_partner w JOIN dbo.partner p ON "
        "p.partner = w.partner");
  b.add("UPDATE u SET u.partner = w.partner FROM dbo.web_users u JOIN dbo.web_partner w ON w.partnerid = u.partnerid");
  o.runbatch(o.sqlhndl2(), b);
}

// Replaces the shop's copies of the mirror's partners and their users by the
// mirror's rows (only those present in the mirror are deleted first); false
// with a message when a batch fails.
bool nahradVsetkych(s_eshop& o, const std::string& shop, const std::vector<std::string>& partnerCols,
                    const std::vector<std::string>& userCols, const char* chybaVlozenia) {
  const double h = o.sqlhndl();
  sql_batch d;
  d.add("DELETE FROM " + shop + "web_partner WHERE partnerid IN (SELECT partnerid FROM dbo.web_partner)");
  d.add("DELETE FROM " + shop + "web_users WHERE userid IN (SELECT userid FROM dbo.web_users)");
  if (!o.runbatch(h, d)) {
    box("Chyba pri mazaní všetkých partnerov na webe");
    return false;
  }
  sql_batch i;
  i.add("INSERT INTO " + shop + "web_partner (" + csv(partnerCols) + ") SELECT " + csv(partnerCols) + " FROM dbo.web_partner");
  i.add("INSERT INTO " + shop + "web_users (" + csv(userCols) + ") SELECT " + csv(userCols) + " FROM dbo.web_users");
  if (!o.runbatch(h, i)) {
    box(chybaVlozenia);
    return false;
  }
  return true;
}

}  // namespace

bool s_eshop::web_wpa_exp(const std::vector<Value>& args) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const std::string user = !args.empty() && args[0].isText() ? xb::alltrim(args[0].str()) : std::string();
  const bool odstranit = args.size() > 1;
  if (odstranit && user.empty()) return false;
  if (!args.empty() && !odstranit && user.empty()) return false;
  obnovZrkadlo(*this);
  const double h = sqlhndl();
  const Value id = Value::character(user);
  const std::string jehoZakaznik = "partnerid IN (SELECT partnerid FROM dbo.web_users WHERE userid = ?)";

  if (odstranit) {
    sql_batch a, b;
    a.add("DELETE FROM " + shop + "web_partner WHERE " + jehoZakaznik, {id});
    b.add("DELETE FROM " + shop + "web_users WHERE userid = ?", {id});
    if (!runbatch(h, a) || !runbatch(h, b)) {
      box("Chyba pri vymazaní zákazníka v eshope");
      return false;
    }
    return true;
  }
  const std::vector<std::string> zak = plus(kZakaznik, "PSKUPINA");
  if (user.empty()) {
    return nahradVsetkych(*this, shop, zak, kUzivatel, "Chyba pri vytvorení používateľov na webe");
  }
  sql_batch d;
  d.add("DELETE FROM " + shop + "web_partner WHERE " + jehoZakaznik, {id});
  d.add("DELETE FROM " + shop + "web_users WHERE userid = ?", {id});
  if (!runbatch(h, d)) {
    box("Chyba pri vymazaní používateľa na webe");
    return false;
  }
  sql_batch i;
  i.add("INSERT INTO " + shop + "web_partner (" + csv(zak) + ") SELECT " + csv(zak) + " FROM dbo.web_partner WHERE " + jehoZakaznik, {id});
  i.add("INSERT INTO " + shop + "web_users (" + csv(kUzivatel) + ") SELECT " + csv(kUzivatel) + " FROM dbo.web_users WHERE userid = ?", {id});
  if (!runbatch(h, i)) {
    box("Chyba pri vytvorení používateľa na webe");
    return false;
  }
  return true;
}

bool s_eshop::web_partner(const Value& partner, const Value& kontakt) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  obnovZrkadlo(*this);
  const double h = sqlhndl();
  const bool jeden = partner.isText() && !xb::alltrim(partner.str()).empty();
  if (!jeden) {
    return nahradVsetkych(*this, shop, kPartner, kLoginy, "Chyba pri tvorení partnerov na webe");
  }
  const Value p = partner;
  sql_batch d;
  d.add("DELETE FROM " + shop + "web_partner WHERE partner = ?", {p});
  d.add("DELETE FROM " + shop + "web_users WHERE partner = ? AND id_kontakt = ?", {p, kontakt});
  if (!runbatch(h, d)) {
    box("Chyba pri vymazaní partnera na webe");
    return false;
  }
  std::vector<std::string> from;
  for (const auto& c : kPartner) from.push_back(c == "partnerid" ? "p.partner" : "p." + c);
  sql_batch i;
  i.add("INSERT INTO " + shop + "web_partner (" + csv(kPartner) + ") SELECT " + csv(from) +
            " FROM dbo.partner p WHERE p.partner = ? AND EXISTS (SELECT 1 FROM dbo.PART_KONTAKT k WHERE k.partner = p.partner AND " +
            std::string(kNeprazdny) + ")",
        {p});
  i.add("INSERT INTO " + shop + "web_users (" + csv(kKontakt) + ") SELECT " + csv(kKontakt) + " FROM dbo.PART_KONTAKT WHERE partner = ? AND id_kontakt = ? AND " +
            kNeprazdny,
        {p, kontakt});
  if (!runbatch(h, i)) {
    box("Chyba pri tvorení partnerov na webe");
    return false;
  }
  return true;
}

}  // namespace trav
