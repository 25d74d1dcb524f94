/*
 * Reads invoices from the DBF file named by the caller and writes them to the import tables in two
 * passes over rows held in memory. The first pass finds or adds a partner for each row, so no
 * document is started until every row has its code. The second writes each invoice through a
 * writer of its own: header, journal lines, VAT row and, where `uhrada` is 0, an i_odbfakt row.
 * Both entry methods run inside chranene, which turns an escaping xb::Error into a message and
 * false.
 */
#include "imports/import_frame.h"
#include "imports/invoice_imports.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav::imports {

using xb::Value;

// `czdrojfa` must hold the source path before `import` is called; a blank one is refused with a
// message.
XB_DEFINE_CLASS(bolvenit, xb::Object, b) {
  b.prop("czdrojfa", &bolvenit::czdrojfa);
  b.method("import", &bolvenit::import).method("vytvorimpdbc", &bolvenit::vytvorimpdbc);
}

bool bolvenit::vytvorimpdbc() {
  return chranene([] { return imports::vytvorimpdbc(Rozlozenie::Tovarove); });
}

bool bolvenit::import() {
  return chranene([this] {
    if (xb::alltrim(czdrojfa).empty()) {
      xb::messageBox("Nemáte vybraný súbor...", 48, "Import");
      return false;
    }
    static const std::vector<std::string> kPolia = {
        "cislodokl", "jmeno",   "jmeno2",    "ulice",     "mesto",  "psc",       "ico",       "dic",
        "typdokladu", "uhrada", "celkem",    "zakldphs",  "dphs",   "zakldphz",  "dphz",      "zakl0",
        "zaokr",     "datodeslan", "datumzdani", "datzadano", "splatnost", "zakazka", "ucet",  "banka",
        "varsymb",   "konstsymb", "sklad",   "mena"};
    std::vector<xb::Row> rows;
    try {
      rows = citajdbf(czdrojfa, kPolia, {"jmeno", "jmeno2", "ulice", "mesto"});
    } catch (const xb::Error& e) {
      // A missing field goes on to chranene, whose message carries the error's own number and
      // text. Other read errors get the plainer message below.
      if (e.number() == xb::err::FieldNotFound) throw;
      xb::messageBox("Nepodarilo sa otvoriť vybraný súbor...", 48, "Import");
      return false;
    }

    // Partner pass.
    std::vector<std::string> partners;
    for (const auto& r : rows) {
      const std::string dic = text(r, "dic");
      xb::Row p;
      p.set("nazov", Value::character(text(r, "jmeno")));
      p.set("meno", Value::character(text(r, "jmeno2")));
      p.set("adresa", Value::character(text(r, "ulice")));
      p.set("mesto", Value::character(text(r, "mesto")));
      p.set("psc", Value::character(text(r, "psc")));
      p.set("ico", Value::character(xb::alltrim(text(r, "ico"))));
      p.set("drc", Value::character(dic));
      p.set("druh_part", Value::character("DD"));
      p.set("formapodn", Value::character(xb::substr(dic, 3, 2) == "20" ? "P" : "F"));
      p.set("ucet", Value::character(""));
      std::string kod;
      // A partner added for one row is found again by later rows with the same number, but each
      // row with a blank `ico` adds a new partner. `partners` gets one code per row, since the
      // second pass pairs them by index.
      if (!partnerpreico(text(r, "ico"), Zhoda::Predpona, p, 4, kod)) return false;
      partners.push_back(kod);
    }

    // The qualifier is needed: inside this class the bare name means the member without
    // parameters.
    if (!importdbcexistuje() && !imports::vytvorimpdbc(Rozlozenie::Tovarove)) return false;

    const std::string u_dan1 = exports::settingText("u_dan1"), u_dan2 = exports::settingText("u_dan2");
    const std::string nazov = "Faktúra za tovar";
    for (size_t i = 0; i < rows.size(); ++i) {
      const xb::Row& r = rows[i];
      const std::string number = xb::alltrim(xb::str(cislo(r, "cislodokl"), 20, 0));
      const double uhrada = cislo(r, "uhrada"), typ = cislo(r, "typdokladu");
      const std::string zakazka = text(r, "zakazka");
      const std::string pohl = uhrada == 1 ? "211100" : typ == 10 ? "311200" : "311100";
      // The padding keeps the account six characters long even for a short `zakazka`. With "1234"
      // it is "604122" when `uhrada` is 1 and "604121" otherwise.
      const std::string trzba = "604" + xb::padr(xb::left(zakazka, 2), 2) + (uhrada == 1 ? "2" : "1");
      const double celkem = cislo(r, "celkem"), dphs = cislo(r, "dphs"), dphz = cislo(r, "dphz"),
                   zaokr = cislo(r, "zaokr");

      importwriter w;
      w.zacni(xb::alltrim(xb::left(zakazka, 4)));
      w.setText("uzivatel", "");
      w.setText("pdoklad", number);
      w.setText("doklad", number);
      w.setText("faktura", number);
      w.setDate("datum", datum(r, "datodeslan"));
      w.setDate("datumzdpln", datum(r, "datumzdani"));
      w.setText("partner", partners[i]);
      w.setText("zakazka", zakazka);
      w.setText("typobratu", uhrada != 1 && typ == 10 ? "OF02" : "OF01");
      bool ok = w.zapis("i_doklady");
      // Once `ok` is false the journal is no longer called, so one failed line stops all later
      // ones and the result stays false.
      auto line = [&](RiadokDennika d) { return ok && dennik(w, d, 30, 4); };
      ok = line({.ma_dat = celkem, .ucet = pohl, .suv_ucet = trzba, .nazov = nazov});
      if (dphs + dphz == 0) {
        ok = line({.dal = celkem, .ucet = trzba, .suv_ucet = pohl, .nazov = nazov});
      } else {
        // The net amount is what remains of the total, so the credit lines add up to the debit
        // line: 123.05 with 23 of `dphs` and 0.05 of `zaokr` leaves 100.
        ok = line({.dal = celkem - dphs - dphz - zaokr, .ucet = trzba, .suv_ucet = pohl, .nazov = nazov});
        if (dphs != 0) ok = line({.dal = dphs, .ucet = u_dan2, .suv_ucet = pohl, .nazov = "DPH na výstupe"});
        if (dphz != 0) ok = line({.dal = dphz, .ucet = u_dan1, .suv_ucet = pohl, .nazov = "DPH na výstupe"});
        if (zaokr != 0) ok = line({.dal = zaokr, .ucet = "648100", .suv_ucet = pohl, .nazov = "Zaokrúhlenie"});
      }
      w.setNumber("suma", celkem);
      w.setNumber("vsum23t", cislo(r, "zakldphs"));
      w.setNumber("vdan23t", dphs);
      w.setNumber("vsum5t", cislo(r, "zakldphz"));
      w.setNumber("vdan5t", dphz);
      w.setNumber("vsumos", cislo(r, "zakl0"));
      w.setText("typ", "Y");
      w.setText("kv", "A1");
      ok = ok && w.zapis("i_dph");
      if (uhrada == 0) {
        const int32_t zadano = datum(r, "datzadano");
        w.setNumber("cena", celkem);
        w.setText("nazov", nazov);
        w.setDate("dat_vyst", zadano);
        // Without an issue date the due date stays empty too, instead of being counted in days
        // from zero.
        w.setDate("dat_splat", zadano ? xb::addDays(zadano, int64_t(cislo(r, "splatnost"))) : 0);
        w.setDate("dat_zarad", datum(r, "datodeslan"));
        ok = ok && w.zapis("i_odbfakt");
      }
      // `hotovo` is reached only when every write succeeded. The loop ends at the first failing
      // document; those before it have already been finished by their own writers.
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + number + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
    }
    return true;
  });
}

}  // namespace trav::imports
