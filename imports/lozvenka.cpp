/*
 * Turns each row of a DBF list of payments due into a document with its tax row, issued invoice
 * and journal entries: one debit for the whole price, a credit for each charged item and a credit
 * for the tax. The table kPolozky drives the item side: it names the source fields to read, the
 * account properties to fill and the credits to write. The account set is picked from the first
 * row, so nastav_ucty runs after the source is read and before any row is written. Documents are
 * counted into a batch, whose closing answer is the import's answer.
 */
#include "exports/import_db.h"
#include "exports/xml_text.h"
#include "frame/opendbf.h"
#include "imports/import_frame.h"
#include "imports/xml_imports.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(lozvenka, xb::Object, b) {
  b.prop("csubpredpis", &lozvenka::csubpredpis).prop("typof", &lozvenka::typof);
  b.prop("ucet_pohl", &lozvenka::ucet_pohl).prop("strd_nakl", &lozvenka::strd_nakl);
  b.prop("strd_trz", &lozvenka::strd_trz).prop("ldruhe", &lozvenka::ldruhe);
  b.prop("_01sanuita", &lozvenka::_01sanuita);
  b.prop("_02bezudr", &lozvenka::_02bezudr);
  b.prop("_03reznaopr", &lozvenka::_03reznaopr);
  b.prop("_04pvytah", &lozvenka::_04pvytah);
  b.prop("_05poist", &lozvenka::_05poist);
  b.prop("_06podvod", &lozvenka::_06podvod);
  b.prop("_07pelek", &lozvenka::_07pelek);
  b.prop("_08pdomup", &lozvenka::_08pdomup);
  b.prop("_09prerez", &lozvenka::_09prerez);
  b.prop("_10pdera", &lozvenka::_10pdera);
  b.prop("_11prszbd", &lozvenka::_11prszbd);
  b.prop("_13psprav", &lozvenka::_13psprav);
  b.prop("_14svykur", &lozvenka::_14svykur);
  b.prop("_15stepvo", &lozvenka::_15stepvo);
  b.prop("_16svosto", &lozvenka::_16svosto);
  b.prop("_17svostotu", &lozvenka::_17svostotu);
  b.prop("_18udrspoc", &lozvenka::_18udrspoc);
  b.prop("_20psatel", &lozvenka::_20psatel);
  b.prop("_21revepbh", &lozvenka::_21revepbh);
  b.prop("_22popo", &lozvenka::_22popo);
  // The method itself returns nothing, so the wrapper supplies the logical value for a call by
  // name.
  b.method("nastav_ucty", [](lozvenka& o, std::vector<Value>&) {
    o.nastav_ucty();
    return Value::logical(true);
  });
  b.method("import", &lozvenka::import);
}

namespace {

// One charged item: the number that ends its source field names, the property holding its account,
// and that account's preset for ldruhe false (prva) and true (druha). Item "01" reads zddph01 and
// niedph01 and is credited to _01sanuita, 479102 or 479401.
struct Polozka {
  const char* cislo;
  std::string lozvenka::*ucet;
  const char* prva;
  const char* druha;
};
// The numbers must match the source's field names, which is why 12 and 19 are absent. An entry
// added here makes both its fields required in the source, and the order here is the order of the
// credits in the journal.
const Polozka kPolozky[] = {
    {"01", &lozvenka::_01sanuita, "479102", "479401"},
    {"02", &lozvenka::_02bezudr, "", ""},
    {"03", &lozvenka::_03reznaopr, "479101", "479400"},
    {"04", &lozvenka::_04pvytah, "324301", "324401"},
    {"05", &lozvenka::_05poist, "324300", "324400"},
    {"06", &lozvenka::_06podvod, "324307", "324307"},
    {"07", &lozvenka::_07pelek, "324310", "324409"},
    {"08", &lozvenka::_08pdomup, "324303", "324403"},
    {"09", &lozvenka::_09prerez, "324305", "324405"},
    {"10", &lozvenka::_10pdera, "324306", "324306"},
    {"11", &lozvenka::_11prszbd, "324302", "324402"},
    {"13", &lozvenka::_13psprav, "602300", "602302"},
    {"14", &lozvenka::_14svykur, "324308", "324307"},
    {"15", &lozvenka::_15stepvo, "", ""},
    {"16", &lozvenka::_16svosto, "324309", "324408"},
    {"17", &lozvenka::_17svostotu, "", ""},
    {"18", &lozvenka::_18udrspoc, "", "324406"},
    {"20", &lozvenka::_20psatel, "", ""},
    {"21", &lozvenka::_21revepbh, "324304", "324404"},
    {"22", &lozvenka::_22popo, "324310", "324409"},
};

std::string cifry(double n) { return xb::alltrim(xb::str(n, 12, 0)); }

}  // namespace

// Overwrites all the item accounts, ucet_pohl and both centres. import() calls it too, so values
// put into these properties beforehand do not last; typof is not touched and stays the caller's.
void lozvenka::nastav_ucty() {
  ucet_pohl = ldruhe ? "311004" : "311003";
  strd_nakl = ldruhe ? "004" : "003";
  strd_trz = "001";
  for (const auto& p : kPolozky) this->*p.ucet = ldruhe ? p.druha : p.prva;
}

bool lozvenka::import() {
  return chranene([this] {
    opendbf(Value::character("partner"));
    xb::Cursor* partnery = xb::session().cursor("partner");
    // A filter left on the partner cursor would hide records from the search by name below.
    if (partnery) partnery->setFilter("");
    for (const char* t : {"i_doklady", "i_dennik", "i_odbfakt", "i_dph"})
      if (!exports::otvorimport(t)) throw xb::Error::of(xb::err::FileNotFound, t);
    std::vector<std::string> polia = {"cstred", "kmcb", "ciuz", "dtplatn", "cfak", "meno", "ico", "icdph", "dic",
                                      "spk_cenasp", "spk_zddph", "spk_dph", "spk_niedph"};
    for (const auto& p : kPolozky) {
      polia.push_back(std::string("zddph") + p.cislo);
      polia.push_back(std::string("niedph") + p.cislo);
    }
    std::vector<xb::Row> riadky;
    try {
      riadky = citajdbf(xb::alltrim(csubpredpis), polia);
    } catch (const xb::Error& e) {
      // Only a missing source gets this message; other errors, such as an absent field, go on to
      // chranene.
      if (e.number() != xb::err::FileNotFound) throw;
      xb::messageBox("Problém s otvorením súboru pre import", 16, "Import");
      return false;
    }
    // Only the first row decides for the whole list. ldruhe is never set back to false here, so a
    // true set by the caller stays.
    if (!riadky.empty() && xb::alltrim(text(riadky[0], "cstred")) == "004") ldruhe = true;
    nastav_ucty();
    const std::string u_dan2 = exports::settingText("u_dan2");
    exports::davka batch;
    for (const auto& r : riadky) {
      const int32_t den = datum(r, "dtplatn");
      const xb::Ymd ymd = xb::ymdFromJulian(den);
      const std::string kmcb = cifry(cislo(r, "kmcb")), ciuz = cifry(cislo(r, "ciuz"));
      const std::string rr = xb::padl(std::to_string(ymd.year % 100), 2, "0"), mm = xb::padl(std::to_string(ymd.month), 2, "0");
      // With kmcb 57, ciuz 12 and a date in March 2024, doklad is "572403". An empty cfak gives
      // faktura "057012202403", vs is "57012", and pdoklad, taken from the third character on, is
      // "7012202403".
      const std::string doklad = kmcb + rr + mm;
      std::string faktura = xb::alltrim(text(r, "cfak"));
      if (faktura.empty()) faktura = "0" + kmcb + "0" + ciuz + xb::padl(std::to_string(ymd.year), 4, "0") + mm;
      const std::string vs = kmcb + "0" + ciuz;
      const std::string pdoklad = xb::left(xb::substr(faktura, 3), 14);
      const std::string meno = xb::alltrim(text(r, "meno")), ico = xb::alltrim(text(r, "ico"));
      const double cena = cislo(r, "spk_cenasp"), dph = cislo(r, "spk_dph");

      std::string partner;
      if (!ico.empty()) {
        xb::Row p;
        p.set("nazov", Value::character(meno));
        p.set("ico", Value::character(ico));
        p.set("drc", Value::character(xb::alltrim(text(r, "icdph"))));
        p.set("dic", Value::character(xb::alltrim(text(r, "dic"))));
        p.set("druh_part", Value::character("OD"));
        p.set("ucet", Value::character(""));
        // Starts as false, so a lookup that does not run to its end counts as a failure.
        bool ok = false;
        batch.mimo([&] { ok = partnerpreico(ico, Zhoda::Presna, p, 6, partner); });
        if (!ok) return false;
      } else if (partnery) {
        // Found by name in any case; never created.
        const std::string hladane = xb::lower(meno);
        // The first undeleted record with the name wins; without a match the document is written
        // with an empty partner.
        for (partnery->goTop(); !partnery->eof(); partnery->skip()) {
          if (partnery->deleted()) continue;
          if (xb::lower(xb::alltrim(partnery->get("nazov").str())) == hladane) {
            partner = xb::alltrim(partnery->get("partner").str());
            break;
          }
        }
      }

      importwriter w;
      w.zacni(strd_nakl);
      w.setText("pdoklad", pdoklad);
      w.setText("doklad", doklad);
      w.setText("faktura", faktura);
      w.setText("v_symbol", vs);
      // The source row has one date, which serves for all five.
      for (const char* d : {"datum", "dat_vyst", "datumzdpln", "dat_splat", "dat_zarad"}) w.setDate(d, den);
      w.setText("partner", partner);
      w.setText("typobratu", typof);
      w.setText("nazov", meno);
      bool ok = w.zapis("i_doklady");
      w.setNumber("suma", cena);
      w.setNumber("vsum23t", cislo(r, "spk_zddph"));
      w.setNumber("vdan23t", dph);
      w.setNumber("vsum0k", cislo(r, "spk_niedph"));
      w.setText("typ", "Y");
      kvdokladu(w, cena, !ico.empty(), true);
      ok = ok && w.zapis("i_dph");
      w.setNumber("cena", cena);
      w.setNumber("dan23", dph);
      ok = ok && w.zapis("i_odbfakt");
      ok = ok && w.dennik({.ma_dat = cena, .ucet = ucet_pohl, .nazov = meno});
      for (const auto& p : kPolozky) {
        // The taxed and untaxed parts of an item make one credit: zddph04 of 10 and niedph04 of 2
        // credit 12 to _04pvytah. Items without an amount get no journal row.
        const double suma = cislo(r, std::string("zddph") + p.cislo) + cislo(r, std::string("niedph") + p.cislo);
        if (suma == 0 || !ok) continue;
        const std::string& ucet = this->*p.ucet;
        // Accounts starting with 602 go to the centre strd_trz, the others to strd_nakl.
        w.setText("stredisko", ucet.rfind("602", 0) == 0 ? strd_trz : strd_nakl);
        ok = w.dennik({.dal = suma, .ucet = ucet, .suv_ucet = ucet_pohl, .nazov = meno});
      }
      // The loop leaves the centre of the last item set, so it is put back before the tax row.
      w.setText("stredisko", strd_nakl);
      ok = ok && w.dennik({.dal = dph, .ucet = u_dan2, .suv_ucet = ucet_pohl, .nazov = "Daň z pridanej hodnoty"});
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + faktura + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
      // Counted only after hotovo has succeeded, so a failed document never reaches the batch as
      // finished.
      batch.hotovy();
    }
    return batch.koniec();
  });
}

}  // namespace trav::imports
