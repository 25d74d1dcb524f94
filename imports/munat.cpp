/*
 * Imports service invoices from a DBF list in two passes over rows held in memory. The first pass
 * finds or adds the partner of each row and keeps the codes; the second writes each invoice with
 * its journal, tax and invoice rows through an importwriter of its own. The import database is
 * created, if absent, between the passes.
 */
#include "imports/import_frame.h"
#include "imports/invoice_imports.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(munat, xb::Object, b) {
  b.prop("czdrojfa", &munat::czdrojfa);
  b.method("import", &munat::import).method("vytvorimpdbc", &munat::vytvorimpdbc);
}

bool munat::vytvorimpdbc() {
  // The imports:: prefix is needed: inside the class the bare name finds this method, which takes
  // no layout.
  return chranene([] { return imports::vytvorimpdbc(Rozlozenie::Starsie); });
}

bool munat::import() {
  return chranene([this] {
    static const std::vector<std::string> kPolia = {
        "fak_cis", "pfak", "podnik", "podnik1", "ulice", "mesto", "ico",  "dic",   "total", "zdan1", "dan1",
        "zdan2",   "dan2", "zdan0",  "d_pov",   "d_fak", "d_spl", "str",  "tval",  "pdan1", "pdan2", "mena"};
    // The whole source first: a missing field stops the import before
    // anything is written.
    std::vector<xb::Row> rows = citajdbf(czdrojfa, kPolia);

    // Partner pass.
    std::vector<std::string> partners;
    // Adds one code per row, repeated partners included, because the second pass pairs partners[i]
    // with rows[i]. A failure here returns before any invoice is written, though partners added
    // earlier in the pass may already be in their table.
    for (const auto& r : rows) {
      xb::Row p;
      p.set("nazov", Value::character(text(r, "podnik")));
      p.set("meno", Value::character(text(r, "podnik1")));
      p.set("adresa", Value::character(text(r, "ulice")));
      p.set("mesto", Value::character(text(r, "mesto")));
      p.set("ico", Value::character(xb::alltrim(text(r, "ico"))));
      p.set("drc", Value::character(text(r, "dic")));
      std::string kod;
      if (!partnerpreico(text(r, "ico"), Zhoda::Predpona, p, 4, kod)) return false;
      partners.push_back(kod);
    }

    if (!importdbcexistuje() && !imports::vytvorimpdbc(Rozlozenie::Starsie)) return false;

    const std::string nazov = "Faktúra za služby";
    for (size_t i = 0; i < rows.size(); ++i) {
      const xb::Row& r = rows[i];
      const std::string number = xb::alltrim(text(r, "fak_cis"));
      const std::string pdoklad = xb::left(number, 14);
      const double total = cislo(r, "total"), dan = cislo(r, "dan1") + cislo(r, "dan2");
      importwriter w;
      w.zacni(text(r, "str"));
      w.setText("uzivatel", "");
      w.setText("pdoklad", pdoklad);
      w.setText("doklad", number);
      w.setText("faktura", text(r, "pfak"));
      w.setDate("datum", datum(r, "d_pov"));
      w.setDate("datumzdpln", datum(r, "d_pov"));
      w.setText("partner", partners[i]);
      w.setText("typobratu", "OF01");
      bool ok = w.zapis("i_doklady");
      ok = ok && dennik(w, {.ma_dat = total, .ucet = "311", .suv_ucet = "602", .nazov = nazov}, 30, 3);
      // Without tax a single credit balances the debit. Otherwise the credit is split: total 120
      // with dan 20 gives 120 on the debit of 311, 100 on the credit of 602 and 20 on the credit
      // of 343.
      if (dan == 0) {
        ok = ok && dennik(w, {.dal = total, .ucet = "602", .suv_ucet = "311", .nazov = nazov}, 30, 3);
      } else {
        ok = ok && dennik(w, {.dal = total - dan, .ucet = "602", .suv_ucet = "311", .nazov = nazov}, 30, 3);
        ok = ok && dennik(w, {.dal = dan, .ucet = "343", .suv_ucet = "311", .nazov = "DPH na výstupe"}, 30, 3);
      }
      w.setNumber("suma", total);
      // The first rate's base and tax go to the 23t fields, the second rate's to the 5t fields,
      // and the untaxed base to vsumos.
      w.setNumber("vsum23t", cislo(r, "zdan1"));
      w.setNumber("vdan23t", cislo(r, "dan1"));
      w.setNumber("vsum5t", cislo(r, "zdan2"));
      w.setNumber("vdan5t", cislo(r, "dan2"));
      w.setNumber("vsumos", cislo(r, "zdan0"));
      w.setText("typ", "Y");
      ok = ok && w.zapis("i_dph");
      w.setNumber("cena", total);
      w.setText("nazov", nazov);
      // d_fak is used only as the issue date; the document, tax and entry dates all come from
      // d_pov.
      w.setDate("dat_vyst", datum(r, "d_fak"));
      w.setDate("dat_splat", datum(r, "d_spl"));
      w.setDate("dat_zarad", datum(r, "d_pov"));
      ok = ok && w.zapis("i_odbfakt");
      // Stops at the first invoice that fails; the ones finished before it stay.
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + number + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
    }
    return true;
  });
}

}  // namespace trav::imports
