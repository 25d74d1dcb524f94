/*
 * Turns an invoice file into import documents, one per non-empty line after the first. The lines
 * are cut into columns and held in memory first, so that a missing exchange rate can stop the run
 * before any write. Each row is then brought to EUR, given a partner, a VAT type and a document
 * number, and written to i_doklady, i_dph, i_odbfakt and the journal. The source file is archived
 * only after batch.koniec has succeeded.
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

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(omberica, xb::Object, b) {
  b.prop("csubvfak", &omberica::csubvfak).prop("typof", &omberica::typof);
  b.prop("ucet_pohl", &omberica::ucet_pohl).prop("ucet_trzba", &omberica::ucet_trzba);
  b.prop("stredisko", &omberica::stredisko).prop("partzak", &omberica::partzak);
  b.prop("ucet_prepr", &omberica::ucet_prepr);
  b.method("import", &omberica::import);
}

namespace {

enum Col { faktura, vs, cdatobj, cdatvyst, cdatsplat, cdatexp, ccena, ccenabd, cdan, ccenasd, mena, cdoprava,
           cpoplatok, eshop, predsph, ico, ckurz, cdph };
// Widths in the order of Col: eshop has index 13 and gets 40. A column added to one list must go
// into the other at the same place, or later values are read from the wrong column.
const std::vector<int> kSirky = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 5, 14, 14, 40, 1, 14, 14, 5};

bool zacina(std::string_view s, std::string_view lit) { return s.substr(0, lit.size()) == lit; }
// A value as used: single quotes removed.
std::string bez(const std::string& s) { return xb::strtran(s, "'", ""); }
// A row counts as foreign unless its currency begins with EUR, so a blank currency also needs a
// rate above 0.
bool devizova(const std::vector<std::string>& v) { return !zacina(xb::alltrim(bez(v[mena])), "EUR"); }

}  // namespace

void omberica::Init() {
  ucet_pohl = "311100";
  ucet_trzba = "604400";
}

bool omberica::import() {
  return chranene([this] {
    opendbf(Value::character("partner"));
    if (xb::Cursor* p = xb::session().cursor("partner")) p->setFilter("");
    for (const char* t : {"i_doklady", "i_dennik", "i_odbfakt", "i_dph"})
      if (!exports::otvorimport(t)) throw xb::Error::of(xb::err::FileNotFound, t);
    const std::vector<std::string> riadky = riadkysuboru(csubvfak);
    std::vector<std::vector<std::string>> rows;
    for (size_t n = 1; n < riadky.size(); ++n)
      if (!riadky[n].empty()) rows.push_back(polia(riadky[n], kSirky));
    // A rate of 0 or below (no price can come of it) stops the run before
    // anything is written.
    for (const auto& v : rows)
      if (devizova(v) && !(exports::readAmount(bez(v[ckurz])) > 0)) {
        xb::messageBox("Faktúra " + xb::alltrim(bez(v[faktura])) +
                           " nemá kurz meny, import sa nevykoná.",
                       16, kTitulok);
        return false;
      }
    const std::string u_dan2 = exports::settingText("u_dan2");
    const double dph2 = exports::settingNumber("dph2", 20);
    const std::string zakaznik = exports::settingText("e_ombico");
    const std::string text = "Faktúra za dodávku tovaru";
    exports::davka batch;
    for (const auto& v : rows) {
      const std::string cislo = xb::alltrim(bez(v[faktura]));
      const int32_t vyst = exports::readDate(bez(v[cdatvyst])), splat = exports::readDate(bez(v[cdatsplat]));
      double cena = exports::readAmount(bez(v[ccena])), cenabdph = exports::readAmount(bez(v[ccenabd]));
      double dan = exports::readAmount(v[cdph]);
      // Only the text of the VAT line uses this rate; the tax amount comes from the two prices.
      if (dan == 0) dan = dph2;
      const double vsum23t = cenabdph, vdan23t = cena - cenabdph;
      double cenad = 0, cenabdphd = 0, dan23 = vdan23t;
      std::string mena_;
      const bool dev = devizova(v);
      if (dev) {
        const double kurz = exports::readAmount(bez(v[ckurz]));
        cenad = cena;
        cenabdphd = cenabdph;
        // The rate is the number of foreign units for one EUR, hence the division: with 2460
        // gross, 2000 net and a rate of 25, cena becomes 98.40, cenabdph 80 and dan23 18.40. The
        // check before this loop has already refused a zero divisor.
        cena = cenad / kurz;
        cenabdph = cenabdphd / kurz;
        dan23 = cena - cenabdph;
        mena_ = xb::alltrim(bez(v[mena]));
      }
      // A blank setting is ruled out first, because zacina accepts an empty prefix for any text
      // and would give 0057 to every row.
      std::string partner =
          !zakaznik.empty() && zacina(xb::alltrim(bez(v[ico])), zakaznik) ? "0057" : "0015";
      std::string typ = "Y", kv = cena < 0 ? "C1" : "A1", ucetDph = u_dan2;
      const bool oprava = cena < 0;
      const std::string shop = xb::alltrim(v[eshop]);
      // Takes the part between the first dot and the second, so obchod.hu gives hu. A name without
      // a dot leaves domena empty and is treated like a shop outside sk. For hu the partner chosen
      // by ico is replaced as well.
      const size_t bodka = shop.find('.');
      std::string domena = bodka == std::string::npos ? std::string() : shop.substr(bodka + 1);
      domena = domena.substr(0, domena.find('.'));
      if (!zacina(domena, "sk")) {
        typ = "S";
        kv.clear();
        ucetDph = "343300";
        if (zacina(domena, "hu")) partner = "0147";
      }
      std::string pdoklad;
      if (!pdokladnovy(cislo, pdoklad)) return false;

      importwriter w;
      w.zacni();
      w.setText("pdoklad", pdoklad);
      w.setText("doklad", cislo);
      w.setText("faktura", cislo);
      w.setText("v_symbol", xb::alltrim(bez(v[vs])));
      for (const char* d : {"datum", "datumzdpln", "dat_zarad", "dat_vyst"}) w.setDate(d, vyst);
      w.setDate("dat_splat", splat);
      w.setText("partner", partner);
      w.setText("typobratu", typof);
      w.setText("nazov", "Omberi");
      bool ok = w.zapis("i_doklady");
      w.setNumber("suma", cena);
      w.setNumber("vsum23t", vsum23t);
      w.setNumber("vdan23t", vdan23t);
      w.setText("typ", typ);
      w.setText("kv", kv);
      w.setFlag("loprava", oprava);
      ok = ok && w.zapis("i_dph");
      w.setNumber("cena", cena);
      if (dev) w.setNumber("devizy", cenad);
      w.setNumber("dan23", dan23);
      ok = ok && w.zapis("i_odbfakt");
      // The debit carries the gross amount and the credits split it into net and tax, so both
      // sides agree: 98.40 against 80 and 18.40, and in the foreign currency 2460 against 2000 and
      // 460. For EUR rows the foreign amounts stay 0.
      ok = ok && w.dennik({.ma_dat = cena, .ucet = ucet_pohl, .suv_ucet = ucet_trzba, .nazov = text, .mena = mena_,
                           .dev_md = cenad});
      ok = ok && w.dennik({.dal = cena - dan23, .ucet = ucet_trzba, .suv_ucet = ucet_pohl, .nazov = text,
                           .mena = mena_, .dev_d = cenabdphd});
      if (dan23 != 0)
        ok = ok && w.dennik({.dal = dan23, .ucet = ucetDph, .suv_ucet = ucet_pohl,
                             .nazov = importwriter::textDph(true, dan), .mena = mena_, .dev_d = cenad - cenabdphd});
      // Once a write fails, ok stays false, and the && chain skips the later writes as well as
      // hotovo.
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + cislo + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
      batch.hotovy();
    }
    if (!batch.koniec()) return false;
    archivuj(csubvfak);
    return true;
  });
}

}  // namespace trav::imports
