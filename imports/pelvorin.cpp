/*
 * Imports orders as invoices, one per non-empty line after the first, and archives the file at the
 * end. Each line is cut by column widths, its goods and delivery amounts are added up, and its
 * partner is looked up by ico or taken from partzak. The document then goes to i_doklady, i_dph,
 * i_odbfakt and the journal through a writer of its own. A failure midway returns false with the
 * earlier orders already written and the file not archived.
 */
#include "frame/opendbf.h"
#include "imports/import_frame.h"
#include "imports/invoice_imports.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(pelvorin, xb::Object, b) {
  b.prop("csubvfak", &pelvorin::csubvfak).prop("typof", &pelvorin::typof);
  b.prop("ucet_pohl", &pelvorin::ucet_pohl).prop("ucet_trzba", &pelvorin::ucet_trzba);
  b.prop("ucet_prepr", &pelvorin::ucet_prepr).prop("partzak", &pelvorin::partzak);
  b.prop("stredisko", &pelvorin::stredisko);
  b.method("import", &pelvorin::import);
}

namespace {

// The 32 columns of the shop's file and their widths.
enum Col {
  c_objed, faktura, ccenabd, ccenasd, doprbd, doprsd, czlava, cbonus, zlavasp, mena, stav, spdopravy, spplatby,
  poznamka, poznadmin, emailplat, priezvisko, meno, telefon, adresa, adresa2, mesto, stat, psc, e_mail, firma, ico,
  drc, prijate, upravene, dodadr, casvytvor
};
// Indexed by Col, so the order must match the enum. The names array in import follows the same
// order, and a new column has to go into all three at the same place.
const std::vector<int> kSirky = {10, 10, 10, 10, 10, 10, 6,  20, 5,  3,  15, 15, 15, 100, 100, 10,
                                 40, 40, 20, 40, 40, 40, 20, 6,  80, 40, 10, 14, 20, 20,  10,  20};

// Every comma read as the point; 0 when the text does not begin with a number.
double amount(const std::string& s) { return xb::val(xb::chrtran(s, ",", ".")); }

}  // namespace

bool pelvorin::import() {
  return chranene([this] {
    if (!importdbcexistuje()) {
      xb::messageBox("Chýba databáza IMPORT.DBC, import sa nevykoná.", 16, kTitulok);
      return false;
    }
    opendbf(Value::character("partner"));
    // A filter left on the cursor would hide partners from the search by ico.
    if (xb::Cursor* p = xb::session().cursor("partner")) p->setFilter("");
    for (const char* t : {"i_doklady", "i_dennik", "i_odbfakt", "i_dph"})
      if (!exports::otvorimport(t)) throw xb::Error::of(xb::err::FileNotFound, t);

    const std::vector<std::string> riadky = riadkysuboru(csubvfak);
    const std::string u_dan2 = exports::settingText("u_dan2");
    const double dph2 = exports::settingNumber("dph2", 20);
    // Delivery gets a journal line of its own only when its account is filled in and differs from
    // the revenue account; otherwise it stays inside the revenue line.
    const bool preprApart = !xb::alltrim(ucet_prepr).empty() && xb::alltrim(ucet_prepr) != xb::alltrim(ucet_trzba);
    const std::string text = "Faktúra za dodávku tovaru";
    for (size_t n = 1; n < riadky.size(); ++n) {
      if (riadky[n].empty()) continue;
      const std::vector<std::string> v = polia(riadky[n], kSirky);
      const int32_t den = datumymd(xb::left(v[casvytvor], 10));
      const double dopr_bd = amount(v[doprbd]);
      // Goods and delivery together, with VAT here and without it on the next line. Given 120 and
      // 6 with VAT and 100 and 5 without, cena is 126, cenabdph 105 and dan23 21.
      const double cena = xb::roundHalfAway(amount(v[ccenasd]) + amount(v[doprsd]), 2);
      const double cenabdph = xb::roundHalfAway(amount(v[ccenabd]) + dopr_bd, 2);
      // The tax is a difference, not a rate applied to the net amount, so net and tax add up to
      // cena. The extra rounding removes the binary remainder that subtracting doubles can leave.
      const double dan23 = xb::roundHalfAway(cena - cenabdph, 2);
      const std::string cislo = xb::alltrim(v[faktura]);
      const std::string meno_ = xb::alltrim(v[priezvisko]) + " " + xb::alltrim(v[meno]);

      std::string partner;
      // With an ico, p carries the customer's details to partnerpreico, which puts the code to use
      // into partner. Rows without one share the fixed partner from partzak.
      if (!xb::alltrim(v[ico]).empty()) {
        xb::Row p;
        p.set("nazov", Value::character(v[firma]));
        p.set("meno", Value::character(meno_));
        for (Col c : {adresa, mesto, stat, psc, telefon, e_mail, ico, drc}) {
          static const char* const names[] = {"c_objed",    "faktura",  "ccenabd",  "ccenasd",   "doprbd",   "doprsd",
                                              "czlava",     "cbonus",   "zlavasp",  "mena",      "stav",     "spdopravy",
                                              "spplatby",   "poznamka", "poznadmin", "emailplat", "priezvisko",
                                              "meno",       "telefon",  "adresa",   "adresa2",   "mesto",    "stat",
                                              "psc",        "e_mail",   "firma",    "ico",       "drc",      "prijate",
                                              "upravene",   "dodadr",   "casvytvor"};
          // c is the index into names, so each value is stored under the field name of its own
          // column.
          p.set(names[c], Value::character(xb::alltrim(v[c])));
        }
        p.set("druh_part", Value::character("OD"));
        if (!partnerpreico(v[ico], Zhoda::Presna, p, 4, partner)) return false;
      } else {
        partner = pevnypartner(partzak);
      }
      std::string pdoklad;
      if (!pdokladnovy(cislo, pdoklad)) return false;

      importwriter w;
      w.zacni();
      w.setText("uzivatel", "");
      w.setText("pdoklad", pdoklad);
      w.setText("doklad", cislo);
      w.setText("faktura", cislo);
      w.setText("v_symbol", cislo);
      w.setText("c_objed", xb::alltrim(v[c_objed]));
      w.setDate("datum", den);
      w.setDate("datumzdpln", den);
      w.setDate("dat_vyst", den);
      // The due date is the creation date, like the other four dates; no payment term is added.
      w.setDate("dat_splat", den);
      w.setDate("dat_zarad", den);
      w.setText("partner", partner);
      w.setText("typobratu", typof);
      w.setText("nazov", v[firma]);
      w.setText("meno", meno_);
      bool ok = w.zapis("i_doklady");
      w.setNumber("suma", cena);
      w.setNumber("vsum23t", cenabdph);
      w.setNumber("vdan23t", dan23);
      w.setText("typ", "Y");
      kvdokladu(w, cena);
      ok = ok && w.zapis("i_dph");
      w.setNumber("cena", cena);
      w.setNumber("dan23", dan23);
      ok = ok && w.zapis("i_odbfakt");
      const std::string mena_ = xb::alltrim(v[mena]);
      ok = ok && w.dennik({.ma_dat = cena, .ucet = ucet_pohl, .suv_ucet = ucet_trzba, .nazov = text, .mena = mena_});
      if (preprApart) {
        // With the amounts above, the credits are 126 - 21 - 5 = 100 for goods, 5 for delivery and
        // 21 for tax, which meet the debit of 126. Without the split, revenue is credited with
        // 105.
        ok = ok && w.dennik({.dal = cena - dan23 - dopr_bd, .ucet = ucet_trzba, .suv_ucet = ucet_pohl, .nazov = text,
                             .mena = mena_});
        ok = ok && w.dennik({.dal = dopr_bd, .ucet = ucet_prepr, .suv_ucet = ucet_pohl, .nazov = "Prepravné",
                             .mena = mena_});
      } else {
        ok = ok && w.dennik({.dal = cena - dan23, .ucet = ucet_trzba, .suv_ucet = ucet_pohl, .nazov = text,
                             .mena = mena_});
      }
      // An order without tax needs no VAT line, since the net credits already cover the debit.
      // dph2 goes only into the text of the line.
      if (dan23 != 0)
        ok = ok && w.dennik({.dal = dan23, .ucet = u_dan2, .suv_ucet = ucet_pohl,
                             .nazov = importwriter::textDph(true, dph2), .mena = mena_});
      // Each order is committed as it is written.
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + cislo + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
    }
    archivuj(csubvfak);  // a failed move is reported; the documents are in
    return true;
  });
}

}  // namespace trav::imports
