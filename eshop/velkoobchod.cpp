// Related items, colour swatches and the wholesale shop's tables: each one
// batch of a delete and the inserts, without a transaction around them.
#include <set>
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "sqldata/sqlweb.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Refills the shop's tables from the firm's, with the choice of rows written into the SELECT of
// each insert. Most methods run over the linked-server prefix and stop before any SQL when the
// link is not ready. Related items go another way: one method gathers the pairs into the cursor
// `_suvkarty`, and web_suvpol walks that cursor and writes the pairs over the shop database's own
// connection. Column lists are joined by csv, so the target and source lists must keep the same
// order.
std::string csv(const std::vector<std::string>& c, const std::string& prefix = "") {
  std::string r;
  for (const auto& n : c) r += (r.empty() ? "" : ", ") + prefix + n;
  return r;
}

// A value that is not text gives an empty string, so callers need no check of their own.
std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }

// The main supplier whose cards the wholesale shop never offers.
const char* kVylucenyDodavatel = "010653";
// The warehouse of the wholesale shop's stock and promotions.
const char* kSkladVo = "4";

}  // namespace

// Gathers relations in both directions, so that the asked card stands on the left: for A, the
// stored rows (A, B) and (C, A) come out as (A, B) and (A, C). UNION also drops repeats, as when
// both directions are stored. Without a card the whole table comes out, each pair both ways.
bool s_eshop::s_esh_konv_suvkar_send(const std::vector<Value>& args) {
  // A card is present whenever an argument was passed, even an empty one.
  const bool karta = !args.empty();
  const Value c = karta ? Value::character(text(args[0])) : Value();
  const std::string druha = args.size() > 1 ? text(args[1]) : std::string();
  sql_batch q;
  std::string u = "SELECT skl_cislo, skl_csuv, typ FROM dbo.druh_skl_suvpol";
  // Values are pushed in the order in which their question marks enter the text; a new condition
  // must keep the two in step.
  std::vector<Value> p;
  if (karta) {
    u += " WHERE skl_cislo = ?";
    p.push_back(c);
  }
  u += " UNION SELECT skl_csuv AS skl_cislo, skl_cislo AS skl_csuv, typ FROM dbo.druh_skl_suvpol";
  if (karta) {
    u += " WHERE skl_csuv = ?";
    p.push_back(c);
  }
  // The second card adds its own pairs in the stored direction only, not the mirrored ones.
  if (karta && !xb::alltrim(druha).empty()) {
    u += " UNION SELECT skl_cislo, skl_csuv, typ FROM dbo.druh_skl_suvpol WHERE skl_cislo = ?";
    p.push_back(Value::character(druha));
  }
  q.add(u, p);
  if (!runbatch(sqlhndl(), q, "_suvkarty")) return false;
  // Without a card the pairs themselves are the result, and the selected cursor is `_suvkarty`.
  if (!karta) {
    xb::session().select("_suvkarty");
    return true;
  }
  sql_batch f;
  // The same union and the same values serve as the inner table. The left join keeps a related
  // card that has no row in `druh_skl`, with empty texts in place of nulls. `_suvkarfull` ends up
  // selected, while web_suvpol takes `_suvkarty` by name.
  f.add("SELECT u.skl_csuv AS skl_cislo, ISNULL(d.objcis, N'') AS objcis, ISNULL(d.druh, N'') AS druh, ISNULL(d.dopl_nazov, N'') AS dopl_nazov"
        " FROM (" + u + ") u LEFT JOIN dbo.druh_skl d ON d.skl_cislo = u.skl_csuv",
        p);
  if (!runbatch(sqlhndl(), f, "_suvkarfull")) return false;
  xb::session().select("_suvkarfull");
  return true;
}

// Text sends the relations of one card; any other value sends them all. The result is true on
// every path, also when there are no pairs or no connection, so it does not tell whether rows were
// written.
bool s_eshop::web_suvpol(const Value& ckarta) {
  const bool karta = ckarta.isText();
  s_esh_konv_suvkar_send(karta ? std::vector<Value>{ckarta} : std::vector<Value>{});
  xb::Cursor* zoz = xb::session().cursor("_suvkarty");
  if (!zoz || zoz->reccount() == 0) return true;
  // The shop database's own connection, not the linked server.
  auto w = std::dynamic_pointer_cast<sqlweb>(osqlweb());
  if (!w) return true;
  // The connection is opened on first need and its handle read again afterwards; zero or less
  // means there is still none.
  if (w->nsqlhndl <= 0) w->pripojext();
  const double h = w->nsqlhndl;
  if (h <= 0) return true;
  struct Par {
    std::string a, b;
    double typ;
  };
  std::vector<Par> pary;
  std::vector<std::string> karty;
  std::set<std::string> videne;
  for (zoz->goTop(); !zoz->eof(); zoz->skip()) {
    Par r{text(zoz->get("skl_cislo")), text(zoz->get("skl_csuv")), zoz->get("typ").toDouble()};
    // Each left-hand card is noted once, trimmed, because the delete below compares trimmed codes.
    if (videne.insert(xb::alltrim(r.a)).second) karty.push_back(xb::alltrim(r.a));
    pary.push_back(r);
  }
  // All deletes come before the first insert. Done pair by pair, the delete for a card's second
  // pair would remove the first one just written.
  for (const auto& k : karty) {
    sql_batch d;
    d.add("DELETE FROM dbo.web_druh_skl_suvpol WHERE LTRIM(RTRIM(skl_cislo)) = ?", {Value::character(k)});
    runbatch(h, d);
  }
  // The kind is cut to fit the one-digit number: 12 is sent as 2, and a negative value as 0.
  for (const auto& r : pary) {
    // One digit, the kind of the relation.
    const int typ = int(r.typ) < 0 ? 0 : int(r.typ) % 10;
    sql_batch i;
    i.add("INSERT INTO dbo.web_druh_skl_suvpol (skl_cislo, skl_csuv, typ) VALUES (?, ?, ?)",
          {Value::character(r.a), Value::character(r.b), Value::number(typ, 1, 0)});
    runbatch(h, i);
  }
  return true;
}

// Colours without a name are left out; a null name counts as blank.
bool s_eshop::web_farby(const Value&) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_s_velfar");
  b.add("INSERT INTO " + shop + "web_s_velfar (NAZOV, NAZOV2, CCOLOR, IMGBIN) SELECT NAZOV, NAZOV2, CCOLOR, IMGBIN FROM dbo.S_VELFAR"
        " WHERE LTRIM(RTRIM(ISNULL(NAZOV, N''))) <> N''");
  return runbatch(sqlhndl(), b);
}

// Replaces the shop's cards with those in use, leaving out the excluded supplier's.
bool s_eshop::web_vokarty() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const std::vector<std::string> c = {"SKL_CISLO", "DRUH", "P_CI", "P_CDI", "MER_JED", "SKUPINA", "WSKUPINA", "OBRSKUP", "BALENIE", "RPE", "STAV4", "VAHA"};
  std::vector<std::string> from;
  // Both column lists come from one vector, so they cannot drift apart. OBRSKUP is the one column
  // taken from the group table, and it is empty when the card's group has no row there.
  for (const auto& n : c) from.push_back(n == "OBRSKUP" ? "ISNULL(k.OBRSKUP, N'')" : "d." + n);
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_druh_skl");
  // ISNULL matters in the supplier test: a null compared with <> is not true in SQL, and cards
  // without a supplier would drop out.
  b.add("INSERT INTO " + shop + "web_druh_skl (" + csv(c) + ") SELECT " + csv(from) +
            " FROM dbo.druh_skl d LEFT JOIN dbo.skl_skup k ON k.SKUPINA = d.SKUPINA"
            " WHERE d.NEPOUZIVAT = 0 AND LTRIM(RTRIM(ISNULL(d.POS_DOD, N''))) <> ?",
        {Value::character(kVylucenyDodavatel)});
  return runbatch(sqlhndl(), b);
}

// A group with a nonzero ZAKZOBR still goes out when WEBCEN is 1.
bool s_eshop::web_voskup() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const std::string c = "SKUPINA, PARENT, KEY_, OBRSKUP, WEBCEN, TEXT, TEXT_FULL";
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_skl_skup");
  b.add("INSERT INTO " + shop + "web_skl_skup (" + c + ") SELECT " + c + " FROM dbo.skl_skup WHERE ZAKZOBR = 0 OR WEBCEN = 1");
  return runbatch(sqlhndl(), b);
}

// Builds the column pairs (shop name, source expression) for the layout in force, then one delete
// and one insert from them.
bool s_eshop::web_vopartner() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  // The two partner layouts of single installations; standard otherwise.
  const bool dni = xb::setting<bool>("e_eshvorozv", false);
  // The first setting wins: when it is on, the second is not even read. Only the second layout
  // changes the table name; the first adds columns to the standard table.
  const bool vpartner = !dni && xb::setting<bool>("e_eshvopart", false);
  std::string table = vpartner ? "web_vpartner" : "web_partner";
  std::vector<std::pair<std::string, std::string>> c;
  for (const char* n : {"PARTNER", "NAZOV", "ADRESA", "MESTO", "PSC", "E_MAIL"}) c.push_back({n, std::string("p.") + n});
  std::string where;
  std::string join;
  if (!dni && !vpartner) {
    c.push_back({"PSKUPINA", "p.PSKUPINA"});
    c.push_back({"ICO", "p.ICO"});
  } else {
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"REGION", "p.REGION"}, {"PSKUPINA", "p.PSKUPINA"}, {"PARTRET", "p.ID_OBRET"}, {"ICO", "p.ICO"}, {"VIP", "p.VIP"}})
      c.push_back({k, v});
    // This layout alone narrows the partners: the kind must end in D once trailing spaces are cut,
    // and the region must not be blank. The left join keeps a partner without a delivery round,
    // with empty days.
    if (dni) {
      c.push_back({"ROZVDNI", "ISNULL(r.DNI, N'')"});
      for (const char* n : {"FAMIESTO", "TELEFON", "TELEFON2", "TELEFON3"}) c.push_back({n, std::string("p.") + n});
      join = " LEFT JOIN dbo.SKL_ROZV r ON r.ROZVOZ = p.ROZVOZ";
      where = " WHERE RTRIM(ISNULL(p.DRUH_PART, N'')) LIKE N'%D' AND LTRIM(RTRIM(ISNULL(p.REGION, N''))) <> N''";
    } else {
      c.push_back({"FAMIESTO", "p.FAMIESTO"});
    }
  }
  std::vector<std::string> into, from;
  // One loop fills both lists, so each shop column meets its own expression.
  for (const auto& [k, v] : c) into.push_back(k), from.push_back(v);
  sql_batch b;
  // The shop's own partners (codes beginning with "Z") stay.
  b.add("DELETE FROM " + shop + table + " WHERE ISNULL(PARTNER, N'') NOT LIKE N'Z%'");
  b.add("INSERT INTO " + shop + table + " (" + csv(into) + ") SELECT " + csv(from) + " FROM dbo.partner p" + join + where);
  return runbatch(sqlhndl(), b);
}

// Promotions and their prices are replaced in one batch, with the day taken from the server. One
// that ends today still goes; one that ended yesterday does not.
bool s_eshop::web_voakcceny(const Value&) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  Value today;
  // Asked before the batch is built, so without a date the shop's promotions are not touched.
  if (!serverToday(today)) return false;
  const std::string hc = "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, VYPREDAJ, DZACAKC, DKONAKC";
  // Sent from the day it is entered until its last day, also before its start.
  const std::string heads = "DKONAKC >= ? AND N_P = N'P' AND LTRIM(RTRIM(ISNULL(SKLAD, N''))) = ?";
  const Value sklad = Value::character(kSkladVo);
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_akcie");
  b.add("DELETE FROM " + shop + "web_akcie_ceny");
  b.add("INSERT INTO " + shop + "web_akcie (" + hc + ") SELECT " + hc + " FROM dbo.S_AKCCENY WHERE " + heads, {today, sklad});
  // The prices repeat the condition of the heads, so a price goes out only with its promotion.
  // Both inserts bind the day first and the warehouse second, as the question marks stand in the
  // shared text.
  b.add("INSERT INTO " + shop + "web_akcie_ceny (ID_AKCIA, SKL_CISLO, P_C, P_CD) SELECT ID_AKCIA, SKL_CISLO, P_C, P_CD FROM dbo.DRUH_SKL_CENY"
            " WHERE ID_AKCIA IN (SELECT ID_AKCIA FROM dbo.S_AKCCENY WHERE " + heads + ")",
        {today, sklad});
  return runbatch(sqlhndl(), b);
}

// Only order types with TABLET = 1 reach the shop.
bool s_eshop::web_votypyobj() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_typyobj");
  b.add("INSERT INTO " + shop + "web_typyobj (ID_OBJTYP, POPIS, ROZVOZY) SELECT ID_OBJTYP, POPIS, ROZVOZY FROM dbo.O_TYPY WHERE TABLET = 1");
  return runbatch(sqlhndl(), b);
}

}  // namespace trav
