// Web orders: the status of an order on the shop, the reading of the shop's
// new orders and the writing of the ticked ones into the firm's order book.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "eshop/impobj.h"
#include "eshop/s_eshop.h"
#include "frame/firm_lock.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sqlproc/progress.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/errors.h"

namespace trav {

using xb::Value;
using xb::odbc::Param;

bool s_eshop::web_objstatus(const Value& cidobj, const Value& cstatus) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  sql_batch b;
  b.add("UPDATE " + shop + "web_s_buffer SET stav = ?, blok = 1 WHERE kod_www = ?", {cstatus, cidobj});
  if (!runbatch(sqlhndl(), b)) {
    xb::messageBox("Chyba pri zapisovaní statusu objednávky na webe");
    return false;
  }
  return true;
}

bool s_eshop::web_objimp() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  // skl_cislo is cast to text so that the import can trim and pad it as a card number.
  const std::string c =
      "kod_www, id_buffer, ID_RIADOK, stav, datum, doklad, userid, partner, NAZOV, MENO, ADRESA, MESTO, PSC, ICO, DRC, FORMAPODN, E_MAIL, TELEFON, "
      "PO_NAZOV, PO_MENO, PO_ADRESA, PO_MESTO, PO_PSC, urc, poznamka, forma_uhr, sp_dopravy, CAST(skl_cislo AS nvarchar(30)) AS skl_cislo, objcis, "
      "kluc, druh, mer_jed, mnozstvo, cena, cenasdph, dan, vaha";
  sql_batch o;
  o.add("SELECT " + c + " FROM " + shop + "web_s_bufimp WHERE ISNULL(stav, N'') = N''");
  // The result stays open as the cursor web_bufimp, from which impobj_zapis later takes the order
  // lines. If this read fails, the partners are not asked for.
  if (!runbatch(sqlhndl(), o, "web_bufimp")) {
    xb::messageBox("Chyba pri načítaní zoznamu objednávok na webe");
    return false;
  }
  sql_batch p;
  p.add("SELECT * FROM " + shop + "web_partner");
  if (!runbatch(sqlhndl(), p, "web_partner")) {
    xb::messageBox("Chyba pri načítaní zoznamu registrovaných objednávateľov na webe");
    return false;
  }
  return true;
}

namespace {

// Field values by lower-case name.
using Hodnoty = std::map<std::string, Value>;

// A value that is not text, NULL included, reads as an empty text, so the tests for blank fields
// below need no check of the kind.
std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }
std::string trim(const Value& v) { return xb::alltrim(text(v)); }

// Names are lowered because the lookups below use lower-case keys, whatever case the server gave
// the columns.
Hodnoty riadok(const xb::Cursor& c) {
  Hodnoty h;
  for (int i = 0; i < c.fieldCount(); ++i) h[xb::lower(c.fields()[i].name)] = c.get(i);
  return h;
}

// Appends a row of `c` from the values whose names are its fields.
void pridaj(xb::Cursor& c, const Hodnoty& h) {
  std::vector<std::pair<int, Value>> v;
  // One set of values serves several tables: names the cursor does not have are passed over, and a
  // NULL is left out, so that field is not set by the append.
  for (const auto& [n, x] : h) {
    const int i = c.fieldIndex(n);
    if (i >= 0 && !x.isNull()) v.push_back({i, x});
  }
  c.append(v);
}

// The order import of one firm runs once at a time: on SQL Server an
// application lock of the session, on DBF tables the file lock of o_dokl.
class ZamokImportu {
 public:
  ZamokImportu(bool sql, double h) : lock_(sql ? h : 0, "s_sqlproc.impobj_zapis", FirmLock::Dbf::FileLock, "o_dokl", sql ? 60000 : 30000) {}
  bool vezmi() { return lock_.take(); }
  void pusti() { lock_.release(); }

 private:
  FirmLock lock_;
};

const char* kKarta = "_impobjkarta";

}  // namespace

void s_eshop::impobj_zapis(impobj_form& f) {
  auto app = oapp();
  const bool sql = app && app->lsql;
  auto& s = xb::session();
  const std::vector<std::string> tabulky = {"o_dokl", "o_dokl_dudaje", "o_polozky", "partner"};
  // Drops the buffered rows before closing, so that nothing unsaved is written with the close. Run
  // at the start to clear leftovers and again on each way out.
  auto zavri = [&] {
    for (const auto& t : tabulky)
      if (s.used(t)) {
        if (auto* c = s.cursor(t)) c->tableRevert(true);
        s.closeAlias(t);
      }
  };
  auto sprava = [] { xb::messageBox("Chyba pri zápise objednávok, žiadna objednávka nebola uložená"); };
  zavri();
  bool ok = true;
  // After the first failure `ok` keeps the remaining tables from being opened, and the check below
  // ends the import before the lock is taken.
  for (const auto& t : tabulky) {
    // New rows only: on SQL Server no rows are read.
    if (sql) ok = ok && opendbf(Value::character(t), Value::character("select top 0 * from " + t));
    else ok = ok && opendbf(Value::character(t), Value::number(5));  // table buffering: nothing written before the save
  }
  xb::Cursor* imzak = s.cursor("_imzak");
  xb::Cursor* buf = s.cursor("web_bufimp");
  if (!ok || !imzak || !buf) {
    progress::releaseWindow();
    zavri();
    sprava();
    return;
  }
  std::shared_ptr<s_eshop> proc = f.s_sqlproc();
  // The confirmation needs a procedures object of type WQV; `proc` may be null, so it is tested
  // first.
  const bool potvrdzuj = proc && xb::alltrim(proc->eshop_type) == "WQV";
  const bool edi = xb::alltrim(f.ceshop) == "EDICCV" || xb::alltrim(f.ceshop) == "EDIPRI";

  // Taken before the first check for saved orders and held until the confirmations are done. Were
  // it taken later, two imports could both find an order missing and both write it.
  ZamokImportu zamok(sql, sql ? sqlhndl() : 0);
  if (!zamok.vezmi()) {
    progress::releaseWindow();
    zavri();
    sprava();
    return;
  }
  // Orders saved before: their keys; confirmed on the shop: by the shop.
  std::set<std::string> ulozene;
  bool nacitane = false;
  // Tells whether an order must be left out. A query that fails or gives no row counts as "already
  // there": the order is skipped in this run instead of risking a second copy.
  auto uzJe = [&](const std::string& id, const std::string& kod) {
    if (sql) {
      sql_batch q;
      q.add("SELECT COUNT(*) FROM dbo.o_dokl WHERE id_obj = ?", {Value::character(id)});
      xb::odbc::ResultSet rs;
      if (!runbatch(sqlhndl(), q, {}, &rs) || rs.rows.empty() || rs.rows[0][0].toDouble() > 0) return true;
    } else {
      // The keys of the DBF table are read once, at the first question, which comes before this
      // run appends its first order; orders added later are caught by vtomtoBehu.
      if (!nacitane) {
        xb::Cursor& d = *s.cursor("o_dokl");
        for (d.goTop(); !d.eof(); d.skip()) ulozene.insert(trim(d.get("id_obj")));
        nacitane = true;
      }
      if (ulozene.count(id)) return true;
    }
    std::string shop;
    // The shop is asked only when orders are confirmed there and its link and prefix are
    // available; otherwise the firm's own table decides alone.
    if (potvrdzuj && proc->web_link_ok && proc->remotePrefix(shop)) {
      sql_batch q;
      q.add("SELECT COUNT(*) FROM " + shop + "web_s_buffer WHERE kod_www = ? AND ISNULL(stav, N'') <> N''", {Value::character(kod)});
      xb::odbc::ResultSet rs;
      if (!proc->runbatch(proc->sqlhndl(), q, {}, &rs) || rs.rows.empty() || rs.rows[0][0].toDouble() > 0) return true;
    }
    return false;
  };

  struct Potvrdenie {
    std::string kod, origfile;
  };
  std::vector<Potvrdenie> potvrdit;
  std::set<std::string> vtomtoBehu;
  impobj_skl& skl = f.skl();
  try {
    for (imzak->goTop(); ok && !imzak->eof(); imzak->skip()) {
      const Value tick = imzak->get("citlac");
      // The tick may be a logical or a number, depending on how the cursor was made; any number
      // but 0 counts as ticked.
      if (!(tick.kind() == xb::Kind::Logical ? tick.asBool() : tick.toDouble() != 0)) continue;
      Hodnoty o = riadok(*imzak);
      const std::string kod = trim(o["kod_www"]);
      // The shop's code when it has the form of a key, else one made like the suite's.
      const std::string id = xb::len(kod) == 8 ? kod : trim(o["obj_cislo"]) + "_" + xb::right(xb::uniqueName(), 4);
      // vtomtoBehu is needed besides uzJe because rows of this run are still only buffered, so a
      // query to the server would not find them.
      if (vtomtoBehu.count(id) || uzJe(id, kod)) continue;
      vtomtoBehu.insert(id);

      // A firm (a company number) or every buyer of a DXR shop becomes a partner.
      if (trim(o["partner"]).empty() && (!trim(o["ico"]).empty() || xb::alltrim(f.ctypshop) == "DXR")) {
        o["partner"] = Value::character(f.pridajcpart());
        o["pskupina"] = Value::character(f.pskupina);
        o["formapodn"] = Value::character("P");
        pridaj(*s.cursor("partner"), o);
      }
      o["dod_podm"] = Value::character(trim(o["poznamka"]));
      o["dod_kont"] = Value::character(trim(o["meno_k"]) + " " + trim(o["priezvisko"]));
      if (trim(o["forma_uhr"]) == "D") o["forma_uhr"] = Value::character("C");
      o["id_obj"] = Value::character(id);
      o["id_objtyp"] = f.cboobjtyp();
      o["pr_vyd"] = Value::character("V");
      if (f.lediprij) {
        o["spprijatia"] = Value::character("E");
      } else {
        o["spprijatia"] = Value::character("I");
        o["doklad"] = o["obj_cislo"];
      }
      xb::Cursor& dokl = *s.cursor("o_dokl");
      pridaj(dokl, o);
      // A buyer who got no partner number has the order's values kept in this table; for one who
      // got a number just above, the test fails.
      if (trim(o["partner"]).empty()) pridaj(*s.cursor("o_dokl_dudaje"), o);

      double hmot = 0;
      xb::Cursor& pol = *s.cursor("o_polozky");
      const bool maObjcis = buf->hasField("objcis");
      // The buffer holds the lines of all orders, so it is run through once per order and matched
      // by the trimmed code.
      for (buf->goTop(); !buf->eof(); buf->skip()) {
        if (trim(buf->get("kod_www")) != kod) continue;
        // Starts from the order's values and lets the line's fields of the same name win. The two
        // order keys are therefore set again below, in case the buffer brought its own.
        Hodnoty l = o;
        for (const auto& [n, v] : riadok(*buf)) l[n] = v;
        if (!maObjcis) l["objcis"] = Value::character(std::string(20, ' '));
        l["poznpol"] = l["poznamka"];
        l["id_obj"] = o["id_obj"];
        l["obj_cislo"] = o["obj_cislo"];
        std::string cislo = text(l["skl_cislo"]);
        // Without a card number the line is looked up by objcis. A given number is right-aligned
        // where the stock engine stores it so: with nn() of 8, "123" gets five blanks in front.
        if (xb::alltrim(cislo).empty() && !trim(l["objcis"]).empty()) {
          if (skl.najdiobjcislo(trim(l["objcis"]), kKarta)) cislo = text(s.need(kKarta).get("skl_cislo"));
        } else if (skl.lsklvpravo()) {
          cislo = xb::padl(xb::alltrim(cislo), skl.nn());
        }
        l["skl_cislo"] = Value::character(cislo);
        if (skl.najdisklcislo(cislo, kKarta)) {
          const xb::Cursor& k = s.need(kKarta);
          const double mn = l["mnozstvo"].toDouble();
          // A card measured in KG weighs its quantity: 3 gives 3. Another card multiplies its unit
          // weight: 3 pieces of 0.5 give 1.5. The sum goes to the order's hmot.
          const double vaha = xb::upper(trim(k.get("mer_jed"))) == "KG" ? mn : k.get("vaha").toDouble() * mn;
          l["vaha"] = Value::number(vaha);
          hmot += vaha;
          // Copied out of the cursor, since the search for the replacement loads another card into
          // the same cursor.
          const std::string nahrada = trim(k.get("nahrada"));
          if (!nahrada.empty()) {
            // A replaced card gives two lines: the ordered one with quantity 0 and a note naming
            // the replacement, then the real one. The copy must be made before `l` takes over the
            // new card's number, name and prices.
            Hodnoty z = l;
            z["mnozstvo"] = Value::number(0);
            z["druh"] = Value::character(xb::left("- nahradené -> " + nahrada, 40));
            pridaj(pol, z);
            // If the replacement is not found, the second line keeps the ordered card's data.
            if (skl.najdisklcislo(nahrada, kKarta)) {
              const xb::Cursor& n = s.need(kKarta);
              l["skl_cislo"] = n.get("skl_cislo");
              l["objcis"] = n.get("objcis");
              l["druh"] = n.get("druh");
              l["cena"] = n.get("p_ci");
              l["cenasdph"] = n.get("p_cdi");
            }
          }
        }
        l["druh"] = Value::character(xb::left(text(l["druh"]), 40));
        pridaj(pol, l);
      }
      if (dokl.hasField("hmot")) dokl.replace("hmot", Value::number(hmot));
      // Only noted here; the shop or the EDI file is touched after the save has succeeded.
      potvrdit.push_back({kod, trim(o["origfile"])});
    }
  } catch (const std::exception&) {
    // Nothing has reached the tables yet, so it is enough to skip the save and let zavri() drop
    // the buffered rows.
    ok = false;
  }
  if (s.used(kKarta)) s.closeAlias(kKarta);
  progress::releaseWindow();

  // All orders in one transaction: a failure saves none of them.
  if (ok && !potvrdit.empty()) {
    if (sql) {
      const int hn = int(sqlhndl());
      // Manual transactions must be on before the first tableUpdate, or each statement would be
      // committed by itself. The mode goes back to automatic after the commit or rollback, as the
      // connection is used further.
      xb::odbc::setProp(hn, "Transactions", 2);
      for (const auto& t : tabulky)
        if (ok && s.cursor(t)->hasPending()) ok = s.cursor(t)->tableUpdate(1, false);
      // A failed commit also counts as a failed save. On the other branch the comma expression
      // rolls back and then yields false.
      ok = ok ? xb::odbc::commit(hn) > 0 : (xb::odbc::rollback(hn), false);
      xb::odbc::setProp(hn, "Transactions", 1);
    } else {
      try {
        xb::beginTransaction();
        for (const auto& t : tabulky)
          if (ok && s.cursor(t)->hasPending()) ok = s.cursor(t)->tableUpdate(1, false);
        if (ok) xb::endTransaction();
        else xb::rollbackTransaction();
      } catch (const std::exception&) {
        ok = false;
        while (xb::txnLevel() > 0) xb::rollbackTransaction();
      }
    }
  }
  if (!ok) {
    // The lock goes before the message, so that another import need not wait for someone to close
    // the box.
    zamok.pusti();
    zavri();
    sprava();
    f.cmdautobj_click();
    return;
  }
  // Confirmed only once saved; still under the lock (the tables stay open
  // for it), so that a second import sees them confirmed.
  for (const auto& p : potvrdit) {
    // EDI orders have their source file moved, orders of a WQV shop get status "P" there; other
    // sources need no step here.
    if (edi && !p.origfile.empty()) f.presunorig(p.origfile);
    else if (potvrdzuj && !edi) proc->aktualizuj_eshop({Value::character("WEB_OBJSTAT"), Value::character(p.kod), Value::character("P")});
  }
  zamok.pusti();
  zavri();
  f.cmdautobj_click();
}

}  // namespace trav
