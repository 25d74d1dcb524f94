/*
 * Loads invoices from a text file whose column names and widths come from the fields of a template
 * table. Once the template and the source are found and the import tables are emptied, each line
 * is split, its amounts are reconciled and its partner is looked up or added. One importwriter per
 * line then writes the document with its tax, invoice and journal rows, and the first failure ends
 * the run.
 */
#include <cmath>

#include "frame/opendbf.h"
#include "imports/import_frame.h"
#include "imports/invoice_imports.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(kalmort, xb::Object, b) {
  b.prop("czdrojfa", &kalmort::czdrojfa).prop("ctypdokl", &kalmort::ctypdokl);
  b.prop("cucetfa", &kalmort::cucetfa).prop("cucetrz", &kalmort::cucetrz).prop("cucetdph", &kalmort::cucetdph);
  b.method("import", &kalmort::import).method("vytvorimpdbc", &kalmort::vytvorimpdbc);
}

// Run by the constructor, so these accounts are only starting values; the form may replace them
// through the properties before it calls import().
void kalmort::Init() {
  cucetfa = "311001";
  cucetrz = "604";
  cucetdph = "343";
}

bool kalmort::vytvorimpdbc() {
  return chranene([] { return imports::vytvorimpdbc(Rozlozenie::Starsie); });
}

bool kalmort::import() {
  return chranene([this] {
    std::optional<std::string> predloha = xb::os::findFile("_kalmor.dbf");
    if (!predloha) {
      xb::messageBox("Chýba predlohový súbor _kalmor.dbf", 16, kTitulok);
      return false;
    }
    // The template gives the file's columns: names and widths in field order.
    std::vector<std::string> stlpce;
    std::vector<int> sirky;
    {
      auto t = xb::dbf::Table::open(*predloha, xb::dbf::OpenMode::Shared);
      for (const auto& f : t->fields()) {
        stlpce.push_back(xb::lower(f.name));
        sirky.push_back(f.width);
      }
    }
    opendbf(Value::character("partner"));
    // The source is checked before vymazimport runs, so a wrong path leaves the import tables as
    // they were.
    const std::string subor = xb::alltrim(czdrojfa);
    if (subor.empty() || !xb::os::fileExists(subor)) {
      xb::messageBox("Chýba súbor s importom " + subor, 16, kTitulok);
      return false;
    }
    if (!importdbcexistuje() && !imports::vytvorimpdbc(Rozlozenie::Starsie)) return false;
    // Emptied only when all four are held: never half the tables.
    if (!exports::vymazimport(true)) return false;

    const std::vector<std::string> riadky = riadkysuboru(subor);
    teplomer(formular, double(riadky.size()), 1);
    // Finds a value by its column's position. Names must be asked for in lower case, as stored
    // above, and v must hold a value for each template column, since v[i] is not range-checked. An
    // unknown name gives empty text.
    auto stlpec = [&](const std::vector<std::string>& v, const char* name) {
      for (size_t i = 0; i < stlpce.size(); ++i)
        if (stlpce[i] == name) return v[i];
      return std::string();
    };
    // Starts at 1 for the heading line, which the loop skips: in a file of three lines the two
    // documents report 2 and 3, the last equal to the total given above.
    double hotovo = 1;
    for (size_t n = 1; n < riadky.size(); ++n) {
      teplomer(formular, -1, ++hotovo);
      if (riadky[n].empty()) continue;
      const std::vector<std::string> v = polia(riadky[n], sirky);
      const std::string doklad = xb::alltrim(stlpec(v, "doklad"));
      // Takes characters 12 to 25 of the column.
      const std::string pdoklad = xb::left(xb::substr(stlpec(v, "pdoklad"), 12), 14);
      const int32_t dvyst = datumdmy(stlpec(v, "datvyst"));
      const std::string ucel = xb::alltrim(stlpec(v, "ucel"));
      double zaklad = suma(stlpec(v, "zakladdph")), dph = suma(stlpec(v, "dph")), celkom = suma(stlpec(v, "celkom"));
      // When the parts differ from the total at two decimals, the total and the tax win: total
      // 120.00, tax 20.00 and base 99.99 give base 100.00. The two credits in the journal below
      // then add up to the debit.
      if (xb::roundHalfAway(celkom - zaklad - dph, 2) != 0) zaklad = celkom - dph;

      xb::Row p;
      p.set("nazov", Value::character(xb::alltrim(stlpec(v, "firma"))));
      p.set("ico", Value::character(xb::alltrim(stlpec(v, "ico"))));
      p.set("drc", Value::character(xb::alltrim(stlpec(v, "dic"))));
      p.set("druh_part", Value::character("OD"));
      p.set("ucet", Value::character(""));
      std::string partner;
      if (!partnerpreico(stlpec(v, "ico"), Zhoda::Presna, p, 4, partner)) return false;

      importwriter w;
      w.zacni(xb::alltrim(stlpec(v, "stanovis")));
      w.setText("uzivatel", "");
      w.setText("pdoklad", pdoklad);
      w.setText("doklad", doklad);
      w.setText("faktura", doklad);
      w.setDate("datum", dvyst);
      w.setDate("datumzdpln", datumdmy(stlpec(v, "datzdpln")));
      w.setText("partner", partner);
      w.setText("typobratu", ctypdokl);
      bool ok = w.zapis("i_doklady");
      w.setNumber("suma", celkom);
      w.setNumber("vsum23t", zaklad);
      w.setNumber("vdan23t", dph);
      w.setText("typ", "Y");
      ok = ok && w.zapis("i_dph");
      w.setNumber("cena", suma(stlpec(v, "cena")));
      w.setText("nazov", ucel);
      w.setDate("dat_vyst", dvyst);
      w.setDate("dat_splat", datumdmy(stlpec(v, "datsplat")));
      w.setDate("dat_zarad", dvyst);
      w.setNumber("dan23", dph);
      ok = ok && w.zapis("i_odbfakt");
      ok = ok && w.dennik({.ma_dat = celkom, .ucet = cucetfa, .suv_ucet = cucetrz, .nazov = ucel});
      ok = ok && w.dennik({.dal = zaklad, .ucet = cucetrz, .suv_ucet = cucetfa, .nazov = ucel});
      ok = ok && w.dennik({.dal = dph, .ucet = cucetdph, .suv_ucet = cucetfa, .nazov = "Daň z pridanej hodnoty"});
      // After a failed step hotovo is not called, so the document is not completed.
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + doklad + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
    }
    return true;
  });
}

}  // namespace trav::imports
