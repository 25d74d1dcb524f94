/*
 * Sums repair orders and their items into cursors and tables for wages, warranty repairs and order
 * totals. sumprace is the base: it reads orders with their items into psumzak, rewrites the
 * amounts row by row, groups them by order into sumzak, adds material costs from sumncmat and
 * stores totals through zapiszakazky. sumzaktech and sumid_technik build on psumzak, sumpodla and
 * sumzaropr on sumzak, while povzaropr reads zakstat and o_polozky itself. The stages hand data
 * over by cursor alias in the session, so the aliases and their column names must stay in step
 * between methods.
 */
#include "service/prace.h"

#include "service/v_sqlproc.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cmath>
#include <thread>
#include <map>
#include <set>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(prace, xb::Object, b) {
  b.prop("copravy", &prace::copravy)
      .prop("ctypopr", &prace::ctypopr)
      .prop("czakazka", &prace::czakazka)
      .prop("cfaktura", &prace::cfaktura)
      .prop("lspatne", &prace::lspatne)
      .prop("lajuzavzo", &prace::lajuzavzo)
      .prop("lmzdy", &prace::lmzdy)
      .prop("lcivypmzdy", &prace::lcivypmzdy)
      .prop("ctabletechnik", &prace::ctabletechnik)
      .prop("zac_ob", &prace::zac_ob)
      .prop("kon_ob", &prace::kon_ob)
      .prop("lprepocet", &prace::lprepocet);
// Registers a method that takes no arguments under its own C++ name and hands its bool back as a
// logical; arguments that a caller passes are ignored.
#define TRAV_PRACE_METHOD(n) \
  b.method(#n, [](prace& o, std::vector<Value>&) { return Value::logical(o.n()); });
  TRAV_PRACE_METHOD(sumprace)
  TRAV_PRACE_METHOD(sumncmat)
  TRAV_PRACE_METHOD(sumzaktech)
  TRAV_PRACE_METHOD(sumid_technik)
  TRAV_PRACE_METHOD(sumkatzar)
  TRAV_PRACE_METHOD(sumtypopr)
  TRAV_PRACE_METHOD(sumservs)
  TRAV_PRACE_METHOD(sumzaropr)
  TRAV_PRACE_METHOD(povzaropr)
#undef TRAV_PRACE_METHOD
  b.method("zistitextzar", [](prace& o, std::vector<Value>&) { return Value::character(o.zistitextzar()); });
  b.method("Init", [](prace& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("Destroy", [](prace& o, std::vector<Value>&) {
    o.Destroy();
    return Value::logical(true);
  });
}

namespace {

// These three readers never fail on a setting that is missing or of another type: they give 0,
// false or an empty text. A test such as numSetting("v_mzdc") == 2 is then simply false.
double numSetting(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'N' ? vs.get(name).toDouble() : 0;
}
bool flagSetting(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'L' && vs.get(name).asBool();
}
std::string textSetting(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'C' ? vs.get(name).str() : std::string();
}
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
// The LEFT JOINs below leave nulls in the columns of the unmatched side. trim, num and flag turn
// them into an empty text, 0 and false, so callers test for null only where it matters.
std::string trim(const Value& v) { return v.isNull() ? std::string() : xb::alltrim(v.str()); }
double num(const Value& v) { return v.isNull() ? 0 : v.toDouble(); }
bool flag(const Value& v) { return !v.isNull() && v.asBool(); }

void closeIfOpen(const char* alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
}
xb::sql::Result sql(const std::string& text) { return xb::sql::sessionEngine().execute(text); }

// Walks every row of a cursor in record order, ignoring its filter and order.
template <class F>
void eachRow(xb::Cursor& c, F f) {
  // Deleted records are visited as well, so a callback that must not see them checks deleted()
  // itself. The cursor is left where the last step put it, not on the row it had before.
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    f(c);
  }
}

}  // namespace

// Sets the period from the first day of the current month up to today: on 17 May it runs from 1
// May to 17 May.
void prace::Init() {
  const int32_t today = xb::today();
  const xb::Ymd ymd = xb::ymdFromJulian(today);
  kon_ob = Value::date(today);
  zac_ob = Value::date(xb::julianFromYmd(ymd.year, ymd.month, 1));
}

// Each alias is closed in its own try, so a failure on one does not keep the others open.
void prace::Destroy() {
  for (const char* a : {"psumzak", "sumzaktech", "sumzouzn", "sumzak", "sumzozak"}) {
    try {
      closeIfOpen(a);
    } catch (const xb::Error&) {
    }
  }
}

// Runs in a fixed order: read the items into xpsumzak, join v_garant into psumzak, take card data,
// settle who earned the item, split the amounts, group by order, add material costs, write the
// totals. Later steps read columns that earlier ones have rewritten, so moving a step changes the
// sums. Errors end in a message and false.
bool prace::sumprace() {
  xb::SelectGuard keep;
  auto app = oapp();
  const bool lsql = app && app->lsql;
  // The mode is compared by its beginning only, so "ZAK" covers every mode that starts with these
  // letters.
  const std::string mode = xb::upper(xb::alltrim(copravy));
  try {
    xb::waitWindow("Sumarizácia opráv...", {.nowait = true});
    closeIfOpen("xpsumzak");
    for (const char* t : {"v_garant"})
      if (!opendbf(xb::Value::character(t), Value::number(0))) throw xb::Error(1, std::string("File '") + t + "' does not exist.");
    // Both branches must leave the same columns in xpsumzak, because all that follows works on
    // that cursor without asking where it came from. The order number is passed on only in the ZAK
    // modes, and cfaktura only when it is filled and lspatne is set.
    if (lsql) {
      auto proc = std::make_shared<v_sqlproc>();
      proc->lajuzavzo = lajuzavzo;
      if (startsWith(mode, "ZAK")) proc->czakazka = czakazka;
      const bool spatne = !xb::alltrim(cfaktura).empty() && lspatne;
      if (!proc->sumprace(mode, spatne ? cfaktura : std::string()))
        throw xb::Error(1526, "Connectivity error: the order items could not be read.");
    } else {
      for (const char* t : {"zakazka", "o_polozky"})
        if (!opendbf(xb::Value::character(t), Value::number(0)))
          throw xb::Error(1, std::string("File '") + t + "' does not exist.");
      // Without one of these two modes the condition stays empty and all orders are read. ZARUZA
      // differs from ZARALL in that it leaves out orders with a filled cdokladu unless lajuzavzo
      // is set.
      std::string where;
      if (startsWith(mode, "ZARUZA")) {
        where = " WHERE z.typopravy == 'Z'";
        if (!lajuzavzo) where += " AND EMPTY(z.cdokladu)";
      } else if (startsWith(mode, "ZARALL")) {
        where = " WHERE z.typopravy == 'Z'";
      }
      // The LEFT JOIN keeps an order without items as one row whose item columns are null; the
      // later tests of praca for null recognise such rows. The same amount, mnozstvo * cena, is
      // read under several names because the split below clears some of them and keeps others.
      // prepravne and rychlost only reserve their columns here and are overwritten there.
      sql("SELECT z.zakazka, z.datum, z.dat_ukon, z.id_techpr, z.id_techuk, z.id_techvyd, z.id_technik, z.status_gar,"
          " z.ukoncenie, z.stav, z.typopravy, z.typzaropr, z.predajca, z.vynkod, z.id_garant, z.garkat, z.cdokladu,"
          " z.activity, z.typ, z.dat_repo, UPPER(z.vyrobca) AS vyrobca, z.preprdokl, z.preprdoklv, z.intcgar,"
          " z.vyr_cislo, z.stredisko, z.kod_hl, z.dira, p.objcis, p.druh, p.mnozstvo, p.mnozstvo * p.cena AS cena,"
          " p.mnozstvo * p.cena AS nak_cena, p.vykon * p.mnozstvo AS vykon, p.mzda * p.mnozstvo AS mzda, p.username,"
          " p.praca, p.mnozstvo * p.cena AS ostatne, p.mnozstvo * p.cena AS infol, p.rozvoz AS kat_mat,"
          " p.cena AS prepravne, p.cena AS rychlost, p.skl_cislo, p.typprace, p.id_technik AS id_techpol"
          " FROM zakazka z LEFT JOIN o_polozky p ON p.id_obj == z.zakazka" +
          where + " INTO CURSOR xpsumzak");
    }

    xb::waitWindow("Prepočet medzivýsledkov...", {.nowait = true});
    closeIfOpen("psumzak");
    // The literal 0000.0 and .F. create columns for the later steps to fill, and READWRITE lets
    // them do it. An id_garant must occur once in v_garant: a second match would double the
    // order's items and so its sums.
    sql("SELECT x.*, 0000.0 AS perc_vykon, .F. AS lhod, g.fakt_kedy, g.firma, g.sklcisry, g.fa_koefnc, g.partner,"
        " g.dnirych, g.lpridary, g.preppausal, g.sklcisprpa FROM xpsumzak x LEFT JOIN v_garant g"
        " ON g.id_garant == x.id_garant ORDER BY x.zakazka INTO CURSOR psumzak READWRITE");
    closeIfOpen("xpsumzak");
    xb::Cursor& ps = xb::session().need("psumzak");

    // The item's catalogue number, or its name when it has none.
    eachRow(ps, [](xb::Cursor& c) {
      if (!c.get("praca").isNull() && trim(c.get("objcis")).empty()) c.replace("objcis", c.get("druh"));
    });

    if (xb::upper(xb::programName()) != "SMASTER") {
      struct Card {
        bool nievykon;
        std::string typprace, mer_jed;
        double mzda;
      };
      // Keyed by the trimmed skl_cislo. emplace keeps the first card when a number occurs more
      // than once, and cards without praca are left out, so finding a number here already means a
      // praca item.
      std::map<std::string, Card> cards;
      if (!opendbf(Value::character("druh_skl"), Value::number(0))) throw xb::Error(1, "File 'druh_skl' does not exist.");
      eachRow(xb::session().need("druh_skl"), [&](xb::Cursor& c) {
        if (c.deleted() || !flag(c.get("praca"))) return;
        cards.emplace(trim(c.get("skl_cislo")), Card{flag(c.get("nievykon")), c.get("typprace").str(),
                                                     xb::upper(trim(c.get("mer_jed"))), num(c.get("mzda"))});
      });
      const bool hod = flagSetting("v_mzdho");
      const bool card_wage = numSetting("v_vypmzd") == 1;
      eachRow(ps, [&](xb::Cursor& c) {
        if (c.get("praca").isNull()) return;
        auto it = cards.find(trim(c.get("skl_cislo")));
        if (it != cards.end()) {
          // lhod marks items whose quantity is a number of hours; the grouping later adds their
          // mnozstvo to hodiny. An item without a card keeps .F.
          if (hod && startsWith(it->second.mer_jed, "HOD")) c.replace("lhod", Value::logical(true));
          c.replace("praca", Value::logical(true));
          c.replace("typprace", Value::character(it->second.typprace));
          // "no" is the mark for work that belongs to no technician. The reassignment below leaves
          // it alone and sumid_technik skips it.
          if (it->second.nievykon) c.replace("username", Value::character("no"));
        }
        // With v_vypmzd 1 the card's rate replaces the wage read from the item: a rate of 5 and a
        // quantity of 3 give 15. An item with no card, or with nievykon set on it, gets 0.
        if (card_wage) {
          const double w = it != cards.end() && !it->second.nievykon ? it->second.mzda : 0;
          c.replace("mzda", Value::number(w * num(c.get("mnozstvo"))));
        }
      });
    }

    // Reassigning the earner and the percentage wage are left out when a ZAK mode runs without an
    // order number; username and mzda then stay as the steps above left them.
    if (!(startsWith(mode, "ZAK") && xb::alltrim(czakazka).empty())) {
      const int mzdc = int(numSetting("v_mzdc"));
      eachRow(ps, [&](xb::Cursor& c) {
        if (c.get("praca").isNull()) return;
        const std::string user = trim(c.get("username"));
        // With v_mzdc 2 each praca item goes to the technician of the order, whoever was entered
        // on it. With 3 the item's own technician wins, for items that have a username: item "07"
        // on an order of "12" goes to "07", but an order whose technician is empty or "no" passes
        // that value on.
        if (mzdc == 2 && flag(c.get("praca")) && user != "no") {
          c.replace("username", c.get("id_technik"));
        } else if (mzdc == 3 && !user.empty() && user != "no") {
          // The item's own technician counts only where the order has one.
          const std::string order = trim(c.get("id_technik"));
          const std::string pol = trim(c.get("id_techpol"));
          const bool own = !pol.empty() && !order.empty() && order != "no";
          c.replace("username", own ? c.get("id_techpol") : c.get("id_technik"));
        }
      });
      // Must follow the reassignment, as the percentage is looked up by the final username. The
      // wage is taken from vykon as it was read, before the next pass may replace it: vykon 200 at
      // 15 percent gives 30. A name not found in v_technik gets 0 percent and so no wage.
      if (numSetting("v_vypmzd") == 2) {
        std::map<std::string, double> perc;
        if (opendbf(Value::character("v_technik"), Value::number(1)))
          eachRow(xb::session().need("v_technik"), [&](xb::Cursor& c) {
            if (!c.deleted()) perc.emplace(trim(c.get("id_technik")), num(c.get("perc_vykon")));
          });
        eachRow(ps, [&](xb::Cursor& c) {
          auto it = perc.find(trim(c.get("username")));
          const double p = it == perc.end() ? 0 : it->second;
          c.replace("perc_vykon", Value::number(p));
          if (!c.get("praca").isNull()) c.replace("mzda", Value::number(num(c.get("vykon")) * p / 100));
        });
      }
    }

    const bool mzdry = flagSetting("v_mzdry");
    const bool typs2 = numSetting("v_typs") == 2;
    const bool mzdc2 = numSetting("v_mzdc") >= 2;
    // Moves each item's amount into the one column its typprace calls for, so that no amount is
    // summed twice. The tests depend on their order, because cena is cleared step by step and
    // vykon copies what is left of it at that moment.
    eachRow(ps, [&](xb::Cursor& c) {
      if (c.get("praca").isNull()) return;
      const std::string kind = xb::upper(trim(c.get("typprace")));
      const bool lab = flag(c.get("praca"));
      double cena = num(c.get("cena")), prep = 0, rych = 0;
      double ost = num(c.get("ostatne")), inf = num(c.get("infol"));
      double vyk = num(c.get("vykon")), mn = num(c.get("mnozstvo"));
      // These kinds carry the amount over to prepravne and lose it in cena.
      if (kind == "P" || kind == "S" || kind == "U") prep = cena;
      if (prep != 0) cena = 0;
      if (kind == "R") rych = cena;
      if (kind != "O") ost = 0;
      if (kind != "F") inf = 0;
      if (kind == "O" || kind == "F") cena = 0;
      // With v_mzdry off, cena is cleared before vykon is taken from it, so this kind adds nothing
      // to vykon there. With it on, cena survives until after that line.
      if (!mzdry && kind == "R") cena = 0;
      if (!lab) vyk = 0;
      // With v_typs 2 the quantity total is to count praca items alone; sumid_technik later
      // reports it as zahrnute.
      if (typs2 && !lab) mn = 0;
      // For a praca item the performance is its price, except on orders of type Z while v_mzdc is
      // below 2, which keep the value read from the item. Example on another type: kind R, amount
      // 50. With v_mzdry on the row ends with rychlost 50, vykon 50 and cena 0; with it off vykon
      // is 0.
      if (lab && (mzdc2 || xb::alltrim(c.get("typopravy").str()) != "Z")) vyk = cena;
      // Cleared only now, after vykon has had its chance to use it; the amount already stands in
      // rychlost.
      if (kind == "R") cena = 0;
      c.replace({{"cena", Value::number(cena)},
                 {"prepravne", Value::number(prep)},
                 {"rychlost", Value::number(rych)},
                 {"ostatne", Value::number(ost)},
                 {"infol", Value::number(inf)},
                 {"vykon", Value::number(vyk)},
                 {"mnozstvo", Value::number(mn)}});
    });

    xb::waitWindow("Výsledná sumarizácia...", {.nowait = true});
    closeIfOpen("sumzak");
    // The praca flag splits cena into the sums praca and material. mat_str adds nak_cena instead,
    // which the split above never touched, so it still holds the full amount of kinds whose cena
    // was cleared. The zero literal for matnakl fixes the width of the column filled below.
    // kat_mat comes from the items, so one value has to stand for the whole order.
    sql("SELECT zakazka, datum, dat_ukon, ukoncenie, typopravy, typzaropr, id_techuk, id_technik, status_gar,"
        " cdokladu, typ, vyrobca, intcgar, vyr_cislo, stredisko, dat_repo, kod_hl, dira, activity,"
        " SUM(IIF(praca, cena, 0)) AS praca, SUM(IIF(praca, 0, cena)) AS material,"
        " SUM(IIF(praca, 0, nak_cena)) AS mat_str, SUM(IIF(lhod, mnozstvo, 0)) AS hodiny, SUM(vykon) AS vykon,"
        " SUM(prepravne) AS prepravne, SUM(rychlost) AS rychlost, SUM(mzda) AS mzda, SUM(ostatne) AS ostatne,"
        " SUM(infol) AS infol, SUM(mnozstvo) AS mnozstvo, 00000000.000 AS matnakl, id_garant, garkat, firma,"
        " partner, fakt_kedy, kat_mat, stav FROM psumzak GROUP BY zakazka ORDER BY zakazka"
        " INTO CURSOR sumzak READWRITE");

    // Material costs are skipped in one case only: a ZAK mode, no order number and lcivypmzdy set.
    // A failure here ends the run, and sumncmat has already shown its message.
    if (!xb::alltrim(czakazka).empty() || !lcivypmzdy || !startsWith(mode, "ZAK"))
      if (!sumncmat()) return false;
    xb::Cursor& sz = xb::session().need("sumzak");
    std::map<std::string, double> spotreba;
    if (auto* nc = xb::session().cursor("s_sumncmat"))
      eachRow(*nc, [&](xb::Cursor& c) { spotreba[trim(c.get("zakazka"))] = num(c.get("spotreba")); });
    // matnakl stays 0 for an order with no stock movement. The changes of a row are gathered first
    // and written in a single replace, or not at all when there are none.
    eachRow(sz, [&](xb::Cursor& c) {
      auto it = spotreba.find(trim(c.get("zakazka")));
      std::vector<std::pair<std::string, Value>> set;
      if (it != spotreba.end()) set.emplace_back("matnakl", Value::number(it->second));
      // Orders without items sum nothing: their totals are zeros.
      for (const char* f : {"praca", "material", "mat_str", "hodiny", "vykon", "prepravne", "rychlost", "mzda",
                            "ostatne", "infol", "mnozstvo"})
        if (c.get(f).isNull()) set.emplace_back(f, Value::number(0));
      if (!set.empty()) c.replace(set);
    });

    bool ok = true;
    // A wage run over all orders, with lmzdy set and no order number, leaves the stored totals
    // alone; otherwise they are written to zakazka.
    if (!(lmzdy && xb::alltrim(czakazka).empty())) {
      xb::waitWindow("Zápis nákupných cien...", {.nowait = true});
      ok = zapiszakazky();
    }
    // Tells sumzaropr that sumzak is up to date. It is cleared even when some totals could not be
    // stored, as the cursors themselves are complete by now.
    lprepocet = false;
    xb::waitClear();
    return ok;
  } catch (const xb::Error& e) {
    xb::waitClear();
    xb::messageBox("Sumarizácia opráv sa nepodarila: " + std::string(e.what()), 16);
    return false;
  }
}

// Leaves in s_sumncmat one row per order with the purchase cost of its material, taken from the
// skl_dokl rows with pr_vyd R. Rows of store XXX count as negative: 100 in another store and 30 in
// XXX give 70. sumprace picks the result up by its alias.
bool prace::sumncmat() {
  try {
    xb::waitWindow("Nákupné ceny materiálu...", {.nowait = true});
    closeIfOpen("_svydajenc");
    auto app = oapp();
    if (app && app->lsql) {
      const std::string zak = xb::alltrim(czakazka);
      // With an order number only its rows are fetched, and the number is bound as a parameter,
      // not pasted into the text. The binding function answers any marker with it, so a second
      // marker would need a real lookup.
      const std::string text =
          "SELECT zakazka, CASE WHEN sklad = N'XXX' THEN -nak_cena ELSE nak_cena END AS spotreba FROM skl_dokl"
          " WHERE pr_vyd = N'R' AND " +
          std::string(zak.empty() ? "LTRIM(RTRIM(zakazka)) <> N''" : "zakazka = ?czak");
      if (xb::odbc::exec(int(app->sqlhndl2), text, "_svydajenc",
                         [&](const xb::odbc::Marker&) { return Value::character(zak); }) < 0)
        throw xb::Error(1526, "Connectivity error: the transfers could not be read.");
      // When exec has not opened a cursor under this alias, one is made from the result set stored
      // under the same name; the grouping below needs the alias.
      if (!xb::session().used("_svydajenc")) {
        const xb::odbc::ResultSet* rs = xb::odbc::result("_svydajenc");
        if (!rs) throw xb::Error(1526, "Connectivity error: the transfers could not be read.");
        xb::odbc::openResultCursor("_svydajenc", *rs);
      }
    } else {
      if (!opendbf(Value::character("skl_dokl"), Value::number(0))) throw xb::Error(1, "File 'skl_dokl' does not exist.");
      sql("SELECT zakazka, IIF(sklad == 'XXX', -nak_cena, nak_cena) AS spotreba FROM skl_dokl"
          " WHERE pr_vyd == 'R' INTO CURSOR _svydajenc");
    }
    // An s_sumncmat of an earlier run must be closed first, since the SELECT creates it again
    // under that name.
    closeIfOpen("s_sumncmat");
    sql("SELECT zakazka, SUM(spotreba) AS spotreba FROM _svydajenc GROUP BY zakazka ORDER BY zakazka"
        " INTO CURSOR s_sumncmat");
    closeIfOpen("_svydajenc");
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox("Nákupné ceny materiálu sa nepodarilo zistiť: " + std::string(e.what()), 16);
    return false;
  }
}

// The six totals of each summed order go into its zakazka row straight in the
// table file, one record lock at a time: the other columns of the row and the
// other pending changes of the caller's zakazka cursor stay as they are.
bool prace::zapiszakazky() {
  auto app = oapp();
  if (app && app->lsql) {
    // One keyed update per order, its values bound.
    bool ok = true;
    eachRow(xb::session().need("sumzak"), [&](xb::Cursor& c) {
      const std::vector<Value> v = {Value::number(num(c.get("material"))), Value::number(num(c.get("praca"))),
                                    Value::number(num(c.get("prepravne"))), Value::number(num(c.get("rychlost"))),
                                    Value::number(num(c.get("matnakl"))), Value::number(num(c.get("mzda"))),
                                    Value::character(xb::rtrim(c.get("zakazka").str()))};
      // The last character of the marker name gives the index: p1 reads v[0] and p7 reads v[6].
      // The scheme holds for one digit only, and at() throws when a marker has no value in the
      // list.
      auto source = [&](const xb::odbc::Marker& m) { return v.at(size_t(m.name.back() - '1')); };
      if (xb::odbc::exec(int(app->sqlhndl2),
                         "UPDATE zakazka SET cena_mat = ?p1, cena_prac = ?p2, cena_prep = ?p3, cena_rych = ?p4,"
                         " nak_cena = ?p5, mzda = ?p6 WHERE zakazka = ?p7",
                         "sqlresult", source) < 0) {
        auto a = xb::aerror();
        xb::logMessage("Zákazka " + xb::rtrim(c.get("zakazka").str()) +
                       ": súčty sa nezapísali (" + (a ? a->at(1, 2).str() : std::string()) + ").");
        ok = false;
      }
    });
    return ok;
  }
  if (!opendbf(Value::character("zakazka"), Value::number(0))) return false;
  xb::Cursor& zk = xb::session().need("zakazka");
  xb::dbf::Table* t = zk.table();
  // The direct way needs a cursor that stands on a table file; without one nothing is written.
  if (!t) {
    xb::messageBox("Tabuľka zakazka nie je tabuľkou DBF; súčty opráv sa nezapísali.", 16);
    return false;
  }
  struct Sums {
    double mat, prac, prep, rych, nak, mzda;
  };
  std::map<std::string, Sums> sums;
  // Numbers that come up more than once after trimming. Which sums belong to the row is then
  // unclear, so neither is written. They are erased after the walk, because erasing at once would
  // let a third occurrence enter the map as if it were new.
  std::set<std::string> twice;
  eachRow(xb::session().need("sumzak"), [&](xb::Cursor& c) {
    const std::string k = xb::rtrim(c.get("zakazka").str());
    if (!sums.emplace(k, Sums{num(c.get("material")), num(c.get("praca")), num(c.get("prepravne")),
                              num(c.get("rychlost")), num(c.get("matnakl")), num(c.get("mzda"))})
             .second)
      twice.insert(k);
  });
  for (const auto& k : twice) sums.erase(k);
  bool ok = true;
  // Taken once, so records appended by others during the walk are not visited.
  const uint32_t n = t->recordCount();
  for (uint32_t r = 1; r <= n; ++r) {
    auto it = sums.find(xb::rtrim(t->get(r, "zakazka").str()));
    if (it == sums.end()) continue;
    // A lock held before this call belongs to the caller and is not released at the end; one taken
    // here is.
    const bool had = t->isLocked(r);
    bool locked = had;
    // Up to 20 tries with 100 ms after each failed one, so a row locked by someone else holds the
    // run up for about two seconds before it is logged and passed over.
    for (int i = 0; i < 20 && !locked; ++i) {
      locked = t->rlock(r);
      if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!locked) {
      xb::logMessage("Zákazka " + it->first + " je zamknutá iným používateľom; jej súčty sa nezapísali.");
      ok = false;
      continue;
    }
    try {
      // The record is read again under the lock, so the columns not set here go back with their
      // current values. The number is compared once more because the first look was made without
      // the lock and the row may have changed since.
      xb::dbf::Record rec = t->read(r);
      if (xb::rtrim(rec.field("zakazka").str()) == it->first) {
        const Sums& s = it->second;
        rec.set("cena_mat", Value::number(s.mat));
        rec.set("cena_prac", Value::number(s.prac));
        rec.set("cena_prep", Value::number(s.prep));
        rec.set("cena_rych", Value::number(s.rych));
        rec.set("nak_cena", Value::number(s.nak));
        rec.set("mzda", Value::number(s.mzda));
        t->write(rec);
      }
    } catch (const xb::Error& e) {
      xb::logMessage("Zákazka " + it->first + ": súčty sa nezapísali (" + e.what() + ").");
      ok = false;
    }
    // Reached after a failed write too, as the catch above does not leave the loop.
    if (!had) t->unlock(r);
  }
  t->flush();
  return ok;
}

bool prace::sumzaktech() {
  try {
    // A psumzak that is already open is used as it stands, whatever mode it was built with; to get
    // fresh figures it has to be closed first or sumprace called.
    if (!xb::session().used("psumzak") && !sumprace()) return false;
    xb::waitWindow("Zápis výsledkov...", {.nowait = true});
    xb::Frame fr;
    // The SQL texts below name these variables as ?pzac_ob and ?pkon_ob, so they must exist before
    // the query runs.
    xb::vars().declarePrivate("pzac_ob", zac_ob);
    xb::vars().declarePrivate("pkon_ob", kon_ob);
    std::string where;
    // For U the period applies: with v_zakmzd 2 by ukoncenie and only for state U, otherwise by
    // dat_ukon for U, K and H. TTOD drops the time of day, so a repair done at 14:30 on the last
    // day still falls within the period. For other values the period is not used and the orders
    // that are not in state U are taken.
    if (xb::upper(xb::alltrim(ctypopr)) == "U") {
      if (numSetting("v_zakmzd") == 2)
        where = "stav == 'U' AND ukoncenie >= ?pzac_ob AND ukoncenie <= ?pkon_ob";
      else
        where = "INLIST(stav, 'U', 'K', 'H') AND TTOD(dat_ukon) >= ?pzac_ob AND TTOD(dat_ukon) <= ?pkon_ob";
    } else {
      where = "NOT stav == 'U'";
    }
    closeIfOpen("_sumzt");
    // Orders without items have no earner.
    sql("SELECT username AS id_technik, zakazka, typopravy, datum, dat_ukon, ukoncenie, garkat,"
        " SUM(IIF(praca, cena, 0)) AS praca, SUM(IIF(lhod, mnozstvo, 0)) AS hodiny,"
        " SUM(IIF(praca, 0, cena)) AS material, SUM(vykon) AS vykon, SUM(prepravne) AS prepravne,"
        " SUM(rychlost) AS rychlost, SUM(mzda) AS mzda, SUM(mnozstvo) AS mnozstvo, id_techpr, id_techuk, id_techvyd"
        " FROM psumzak WHERE NOT ISNULL(praca) AND " +
        where + " GROUP BY username, zakazka ORDER BY 1, 2 INTO CURSOR _sumzt");
    if (!xb::session().used("v_technik") && !opendbf(Value::character("v_technik"), Value::number(1)))
      throw xb::Error(1, "File 'v_technik' does not exist.");
    // With v_vypmzd 3 the wage comes from the order's garkat, which needs one more table in the
    // join.
    const bool podla_kat = numSetting("v_vypmzd") == 3;
    if (podla_kat && !xb::session().used("v_garkat") && !opendbf("v_garkat"))
      throw xb::Error(1, "File 'v_garkat' does not exist.");
    closeIfOpen("sumzaktech");
    // The LEFT JOIN keeps earners that v_technik does not know; their technik and perc_vykon are
    // null. The ORDER BY matters to sumid_technik, which relies on the rows of one technician
    // standing together.
    sql(std::string("SELECT s.*, t.technik, t.perc_vykon") + (podla_kat ? ", k.mzda AS garmzda" : "") +
        " FROM _sumzt s LEFT JOIN v_technik t ON ALLTRIM(t.id_technik) == ALLTRIM(s.id_technik)" +
        (podla_kat ? " LEFT JOIN v_garkat k ON k.garkat == s.garkat" : "") +
        " ORDER BY s.id_technik, s.zakazka INTO CURSOR sumzaktech READWRITE");
    closeIfOpen("_sumzt");
    const double permzd = numSetting("v_permzd");
    eachRow(xb::session().need("sumzaktech"), [&](xb::Cursor& c) {
      std::vector<std::pair<std::string, Value>> set;
      // A percentage that is zero or null falls back to the common one, v_permzd.
      if (num(c.get("perc_vykon")) == 0) set.emplace_back("perc_vykon", Value::number(permzd));
      // Replaces the summed wage by the one of the category; an order whose garkat is not in
      // v_garkat gets 0.
      if (podla_kat) set.emplace_back("mzda", Value::number(num(c.get("garmzda"))));
      if (!set.empty()) c.replace(set);
    });
    xb::waitClear();
    return true;
  } catch (const xb::Error& e) {
    xb::waitClear();
    xb::messageBox("Súčty technikov sa nepodarilo zostaviť: " + std::string(e.what()), 16);
    return false;
  }
}

// Adds the rows of sumzaktech up by technician and writes the totals into the table named by
// ctabletechnik. The mode in copravy is set here only when psumzak has to be built and ctypopr is
// U; otherwise the caller's value holds.
bool prace::sumid_technik() {
  xb::SelectGuard keep;
  if (!xb::session().used("psumzak")) {
    if (xb::upper(xb::alltrim(ctypopr)) == "U") copravy = numSetting("v_zakmzd") == 2 ? "VYKUKON" : "VYKVYDA";
    if (!sumprace()) return false;
  }
  if (!sumzaktech()) return false;
  struct Tot {
    double mzda = 0, praca = 0, hodiny = 0, material = 0, vykon = 0, mnozstvo = 0, rows = 0;
  };
  std::vector<std::pair<std::string, Tot>> tots;
  eachRow(xb::session().need("sumzaktech"), [&](xb::Cursor& c) {
    const std::string id = trim(c.get("id_technik"));
    // Compares with the last entry only, which is enough because sumzaktech is sorted by
    // id_technik.
    if (tots.empty() || tots.back().first != id) tots.emplace_back(id, Tot{});
    Tot& t = tots.back().second;
    t.mzda += num(c.get("mzda"));
    t.praca += num(c.get("praca"));
    t.hodiny += num(c.get("hodiny"));
    t.material += num(c.get("material"));
    t.vykon += num(c.get("vykon"));
    t.mnozstvo += num(c.get("mnozstvo"));
    // One row is one order of one technician, so this counts his orders.
    t.rows += 1;
  });
  const std::string alias = xb::alltrim(ctabletechnik);
  // The name goes on to open a table, so anything but letters, digits and underscores is turned
  // down before that.
  for (char ch : alias)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) {
      xb::messageBox("Neplatný názov tabuľky technikov: " + alias, 16);
      return false;
    }
  try {
    if (!xb::session().used(alias) && !opendbf(Value::character(alias), Value::number(1)))
      throw xb::Error(1, "File '" + alias + "' does not exist.");
    xb::Cursor& tt = xb::session().need(alias);
    const bool typs2 = numSetting("v_typs") == 2;
    const bool perc = numSetting("v_vypmzd") == 2;
    const bool eur = startsWith(xb::upper(xb::alltrim(textSetting("e_mena"))), "EUR");
    const double permzd = numSetting("v_permzd");
    // Clears the rows first, so a technician with no orders this time does not keep the totals of
    // the previous run.
    eachRow(tt, [](xb::Cursor& c) {
      c.replace({{"mzda", Value::number(0)},
                 {"vykon", Value::number(0)},
                 {"material", Value::number(0)},
                 {"praca", Value::number(0)},
                 {"zahrnute", Value::number(0)},
                 {"hodiny", Value::number(0)}});
    });
    for (const auto& [id, t] : tots) {
      if (id.empty() || id == "no") continue;
      uint32_t found = 0;
      // The loop stops as soon as found is set, without another go(), so the cursor still stands
      // on the matching row for the reads and the replace below. A technician who is not in the
      // table is passed over.
      for (uint32_t r = 1; r <= tt.reccount() && !found; ++r) {
        tt.go(r);
        if (trim(tt.get("id_technik")) == id) found = r;
      }
      if (!found) continue;
      double mzda = t.mzda;
      // The percentage wage is worked out again from the total of vykon, not added up from the
      // rows, so it is rounded once for the technician.
      if (perc) {
        double p = num(tt.get("perc_vykon"));
        if (p == 0) p = permzd;
        const double scale = eur ? 100 : 1;
        const double raw = t.vykon * p / 100 * scale;
        // Rounds halves away from zero, to cents for EUR and to whole units otherwise. 123.45 at
        // 10 percent is 12.345: for EUR that is 1234.5 scaled, rounded to 1235 and stored as
        // 12.35, while another currency gives 12. The 1e-9 catches halves that binary fractions
        // hold slightly too low.
        mzda = (raw < 0 ? -std::floor(-raw + 0.5 + 1e-9) : std::floor(raw + 0.5 + 1e-9)) / scale;
      }
      tt.replace({{"vykon", Value::number(t.vykon)},
                  {"zahrnute", Value::number(typs2 ? t.mnozstvo : t.rows)},
                  {"praca", Value::number(t.praca)},
                  {"material", Value::number(t.material)},
                  {"hodiny", Value::number(t.hodiny)},
                  {"mzda", Value::number(mzda)}});
    }
    tt.flush();
    xb::waitClear();
    return true;
  } catch (const xb::Error& e) {
    xb::waitClear();
    xb::messageBox("Súčty technikov sa nezapísali: " + std::string(e.what()), 16);
    return false;
  }
}

// Groups sumzak by one column over the orders whose ukoncenie lies in the period. It does not
// build sumzak, so sumprace has to run before it. key and into become part of the SQL text as they
// are and must be plain names, like the literals that the three callers below pass.
bool prace::sumpodla(const char* key, const char* into) {
  try {
    xb::Frame fr;
    xb::vars().declarePrivate("pzac_ob", zac_ob);
    xb::vars().declarePrivate("pkon_ob", kon_ob);
    closeIfOpen(into);
    sql(std::string("SELECT ") + key +
        ", SUM(praca) AS praca, SUM(material) AS material, SUM(matnakl) AS matnakl, SUM(vykon) AS vykon,"
        " SUM(prepravne) AS prepravne, SUM(rychlost) AS rychlost, SUM(mzda) AS mzda, COUNT(*) AS zahrnute"
        " FROM sumzak WHERE ukoncenie >= ?pzac_ob AND ukoncenie <= ?pkon_ob GROUP BY " +
        key + " ORDER BY " + key + " INTO CURSOR " + into);
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox("Súčty opráv sa nepodarilo zostaviť: " + std::string(e.what()), 16);
    return false;
  }
}
bool prace::sumkatzar() { return sumpodla("garkat", "sumgarkat"); }
bool prace::sumtypopr() { return sumpodla("typopravy", "sumtypy"); }
bool prace::sumservs() { return sumpodla("stredisko", "sumservs"); }

// Picks the orders of type Z out of sumzak into sumzozak and sums them by id_garant into sumzouzn.
// sumprace runs first when sumzak is not open or lprepocet asks for new figures.
bool prace::sumzaropr() {
  if ((!xb::session().used("sumzak") || lprepocet) && !sumprace()) return false;
  try {
    xb::Frame fr;
    xb::vars().declarePrivate("pkon_ob", kon_ob);
    std::string where = "typopravy == 'Z'";
    // fakt_kedy decides which date counts: dat_ukon below 2, ukoncenie for 2. Only the end of the
    // period is tested, so older orders stay in. An order whose id_garant has no row in v_garant
    // has a null fakt_kedy, meets neither test and drops out. ZARALL skips all of this.
    if (xb::upper(xb::alltrim(ctypopr)) != "ZARALL") {
      where += " AND ((fakt_kedy < 2 AND NOT EMPTY(dat_ukon) AND TTOD(dat_ukon) <= ?pkon_ob)"
               " OR (fakt_kedy = 2 AND NOT EMPTY(ukoncenie) AND ukoncenie <= ?pkon_ob))";
      if (!lajuzavzo) where += " AND EMPTY(cdokladu)";
    }
    closeIfOpen("sumzozak");
    sql("SELECT *, .T. AS citlac FROM sumzak WHERE " + where +
        " ORDER BY id_garant, zakazka INTO CURSOR sumzozak READWRITE");
    closeIfOpen("sumzouzn");
    // Reads sumzozak, not sumzak, so the totals cover just the orders selected above and zahrnute
    // is their number.
    sql("SELECT SUM(praca) AS praca, SUM(material) AS material, SUM(matnakl) AS matnakl, SUM(prepravne) AS prepravne,"
        " SUM(rychlost) AS rychlost, SUM(vykon) AS vykon, SUM(mzda) AS mzda, COUNT(*) AS zahrnute, id_garant, partner"
        " FROM sumzozak GROUP BY id_garant ORDER BY id_garant INTO CURSOR sumzouzn");
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox("Záručné opravy sa nepodarilo zostaviť: " + std::string(e.what()), 16);
    return false;
  }
}

namespace {

// Gives the index of a column, looked up by its upper-case name. A missing one throws, so callers
// can use the result as an index without a check.
int col(const xb::sql::Result& r, const char* name) {
  for (size_t i = 0; i < r.columns.size(); ++i)
    if (r.columns[i].name == xb::upper(name)) return int(i);
  throw xb::Error(1806, std::string("SQL: Column '") + name + "' is not found.");
}

// Writes a result as a table of the working folder: beside it first, then in
// its place, so that a failed write keeps the previous table.
void replaceTable(const xb::sql::Result& r, const std::string& name) {
  // The old table may be open under this alias and must be closed before another file takes its
  // place.
  closeIfOpen(name.c_str());
  const std::string path = xb::os::resolve(name + ".dbf");
  const std::string tmp = xb::os::resolve(name + ".new.dbf");
  std::error_code ec;
  // Clears away what an interrupted run may have left; that the file is not there is no error.
  std::filesystem::remove(tmp, ec);
  xb::sql::writeTable(r, tmp);
  std::filesystem::rename(tmp, path, ec);
  // When the rename fails the new file is removed, the old table is still in place and the caller
  // gets an error.
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw xb::Error(102, "Cannot create file " + path + ".");
  }
  // Only the .dbf is renamed, so companion files written beside the temporary table are deleted.
  for (const char* ext : {".new.fpt", ".new.cdx"}) {
    const std::string extra = xb::os::resolve(name + ext);
    if (std::filesystem::exists(extra)) std::filesystem::remove(extra, ec);
  }
}

}  // namespace

// Builds the figures for type Z straight from zakstat and its items, without psumzak or sumzak. It
// leaves the tables sumzaropr2, sumzaropr and sumzozak in the working folder and the cursor
// sumzouzn in the session.
bool prace::povzaropr() {
  try {
    if (!xb::session().used("zakstat") &&
        !opendbf(Value::character("zakstat"), Value::number(0), Value(), Value::character("servis")))
      throw xb::Error(1, "File 'zakstat' does not exist.");
    if (!xb::session().used("o_polozky") &&
        !opendbf(Value::character("o_polozky"), Value::number(0), Value(), Value::character("objed")))
      throw xb::Error(1, "File 'o_polozky' does not exist.");
    xb::Frame fr;
    xb::vars().declarePrivate("pzac_ob", zac_ob);
    xb::vars().declarePrivate("pkon_ob", kon_ob);
    const std::string cols =
        "SELECT z.zakazka, z.datum, z.dat_ukon, z.ukoncenie, z.stav, z.id_garant, z.sklcisry, z.firma,"
        " p.mnozstvo * p.cena AS cena, p.praca, p.vykon * p.mnozstvo AS vykon, p.mzda, p.username,"
        " p.cena AS prepravne, p.cena AS rychlost, p.skl_cislo FROM zakstat z"
        " LEFT JOIN o_polozky p ON p.id_obj == z.zakazka WHERE z.typopravy == 'Z' AND ";
    auto& eng = xb::sql::sessionEngine();
    // The two queries cannot return the same order row, as one asks for fakt_kedy 1 and the other
    // for 2. Each uses the date that fits: dat_ukon for the first, ukoncenie for the second.
    xb::sql::Result r1 = eng.execute(cols +
                                     "z.fakt_kedy = 1 AND INLIST(z.stav, 'K', 'H', 'U') AND TTOD(z.dat_ukon) >= ?pzac_ob"
                                     " AND TTOD(z.dat_ukon) <= ?pkon_ob");
    xb::sql::Result r2 = eng.execute(cols + "z.fakt_kedy = 2 AND z.stav == 'U' AND z.ukoncenie >= ?pzac_ob"
                                            " AND z.ukoncenie <= ?pkon_ob");
    // Must come before the merge below, since this table holds the second group alone. The rows
    // can then be appended as they are because both queries share one column list.
    replaceTable(r2, "sumzaropr2");
    r1.rows.insert(r1.rows.end(), r2.rows.begin(), r2.rows.end());
    const int ccena = col(r1, "cena"), cprep = col(r1, "prepravne"), crych = col(r1, "rychlost"),
              csc = col(r1, "skl_cislo"), csr = col(r1, "sklcisry");
    const std::string prepr = xb::alltrim(textSetting("v_prepr"));
    for (auto& row : r1.rows) {
      // The query put unit prices here just to get numeric columns; they are cleared before the
      // real amounts go in.
      row[cprep] = Value::number(0);
      row[crych] = Value::number(0);
      const std::string sc = trim(row[csc]);
      // An order without items has no skl_cislo. Left in, it would read as an empty text and match
      // an empty v_prepr or sklcisry.
      if (row[csc].isNull()) continue;
      // The amount is moved, not copied: an item of 12 whose number equals v_prepr ends with
      // prepravne 12 and cena 0, so it does not show up in praca or material as well. cena is
      // cleared last because both lines above read it.
      if (sc == prepr) row[cprep] = row[ccena];
      if (sc == trim(row[csr])) row[crych] = row[ccena];
      if (sc == prepr || sc == trim(row[csr])) row[ccena] = Value::number(0);
    }
    // Amounts keep two decimals in the table.
    for (int c : {ccena, cprep, crych})
      if (r1.columns[c].decimals < 2) {
        // Widens the column so that no digit before the point is lost. Width 8 without decimals
        // becomes 11 with two: two digits and the point itself. Width 8 with one decimal becomes
        // 9.
        r1.columns[c].width += 2 - r1.columns[c].decimals + (r1.columns[c].decimals == 0);
        r1.columns[c].decimals = 2;
      }
    replaceTable(r1, "sumzaropr");
    // Gives the merged rows an alias, so that the two SELECTs below can read them like a table. It
    // is closed again at the end and also after an error.
    xb::session().adopt(std::make_unique<xb::sql::ResultCursor>(r1, false), "_sumzaropr", xb::session().freeArea());
    closeIfOpen("sumzozak");
    // Here, and in the sums by id_garant below, the column mzda carries the sum of vykon.
    xb::sql::Result oz = eng.execute(
        "SELECT zakazka, datum, dat_ukon, ukoncenie, SUM(IIF(praca, cena, 0)) AS praca,"
        " SUM(IIF(praca, 0, cena)) AS material, SUM(prepravne) AS prepravne, SUM(rychlost) AS rychlost,"
        " SUM(vykon) AS mzda, id_garant FROM _sumzaropr GROUP BY zakazka ORDER BY id_garant, zakazka");
    for (auto& c : oz.columns)
      if (c.type == 'N' && c.decimals < 2) {
        c.width += 2 - c.decimals + (c.decimals == 0);
        c.decimals = 2;
      }
    replaceTable(oz, "sumzozak");
    closeIfOpen("sumzouzn");
    eng.execute(
        "SELECT SUM(IIF(praca, cena, 0)) AS praca, SUM(IIF(praca, 0, cena)) AS material, SUM(prepravne) AS prepravne,"
        " SUM(rychlost) AS rychlost, SUM(vykon) AS mzda, COUNT(*) AS zahrnute, id_garant FROM _sumzaropr"
        " GROUP BY id_garant ORDER BY id_garant INTO CURSOR sumzouzn");
    closeIfOpen("_sumzaropr");
    return true;
  } catch (const xb::Error& e) {
    // A failure while closing is swallowed, so the message still tells the first error.
    try {
      closeIfOpen("_sumzaropr");
    } catch (const xb::Error&) {
    }
    xb::messageBox("Záručné opravy sa nepodarilo zostaviť: " + std::string(e.what()), 16);
    return false;
  }
}

// Gives the warranty text for the current zakazka row from a text file chosen by the type of the
// order. The built-in sentence is returned when there is no current row, or when the file is not
// found or cannot be read.
std::string prace::zistitextzar() {
  std::string text =
      "Záručná doba na vykonané práce je 3 mesiace a na použitý materiál 6 mesiacov dňom výdaja počnúc a vrátane.";
  xb::Cursor* zk = xb::session().cursor("zakazka");
  if (!zk || zk->eof()) return text;
  const std::string typ = xb::upper(trim(zk->get("typopravy")));
  std::string file;
  if (typ == "Z") {
    // The column zar2r is asked for first, as a zakazka table may lack it; such a table gets the
    // zz1 text.
    if (xb::upper(trim(zk->get("activity"))) == "Z")
      file = zk->hasField("zar2r") && flag(zk->get("zar2r")) ? "zz2zaruka.txt" : "zz1zaruka.txt";
    else
      file = "zzaruka.txt";
  } else if (typ == "P") {
    file = "pzaruka.txt";
  } else if (typ == "R") {
    file = "rzaruka.txt";
  } else {
    file = "zaruka.txt";
  }
  try {
    if (auto path = xb::os::findFile(file)) {
      std::ifstream in(*path, std::ios::binary);
      if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        // The file is read as raw bytes in code page 1250 and converted, since the program's own
        // texts are UTF-8.
        return xb::toUtf8(all.str(), 1250);
      }
    }
  } catch (const xb::Error&) {
  }
  return text;
}

}  // namespace trav
