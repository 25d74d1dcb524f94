/*
 * Imports sales documents from a spreadsheet. The sheet is first read completely into a list of
 * Doklad records, so a cell of a wrong type stops the run before the import tables are opened. A
 * row marked as a credit note yields two records, the note itself and an offset entry. One
 * importwriter then takes the list twice, first for the document, tax and invoice rows and then
 * for the journal, and a single hotovo completes the whole sheet.
 */
#include "exports/import_db.h"
#include "imports/import_frame.h"
#include "imports/sheet_reader.h"
#include "imports/xml_imports.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"

namespace trav::imports {

XB_DEFINE_CLASS(navision, xb::Object, b) {
  b.prop("czdrojfa", &navision::czdrojfa);
  b.method("import", &navision::import);
}

namespace {

// One document to be written. With zapocet set it is the offset of a credit note, which gets a
// document row and journal rows but no tax or invoice row.
struct Doklad {
  std::string typ, doklad, pdoklad, faktura, partner;
  int32_t datum = 0, datumzdpln = 0, dat_vyst = 0, dat_splat = 0;
  double cena = 0;
  bool zapocet = false;
};

// A cell that must be a date (or empty); a cell of another type stops the
// import.
int32_t datumbunky(const Bunka& b, size_t r, size_t c) {
  if (b.druh != Bunka::Datum && b.druh != Bunka::Null)
    throw xb::Error(1, "Bunka v riadku " + std::to_string(r) + ", stĺpci " + std::to_string(c) + " nie je dátum.");
  return b.akodatum();
}

std::string chvost4() { return xb::right(xb::uniqueName(), 4); }

}  // namespace

bool navision::import() {
  return chranene([this] {
    const std::string path = xb::alltrim(czdrojfa);
    // No chosen file is answered with true after the message, unlike a file that cannot be read,
    // which gives false.
    if (path.empty()) {
      xb::messageBox("Nemáte vybraný súbor...", 48, "Import");
      return true;
    }
    xb::waitWindow("Spúšťa sa MS Ecxel...");
    if (!sheet_reader::citatelny(path)) {
      xb::waitClear();
      xb::messageBox("Nedá sa spustiť MS Excel, export sa nevykoná...");
      return false;
    }
    sheet_reader s;
    s.otvor(path);
    xb::waitWindow("Načítavajú sa údaje z MS Ecxel...");

    // The receiver codes of the installation.
    std::vector<std::pair<std::string, std::string>> prijemcovia;
    const std::string zoznam = xb::os::addBs(xb::os::defaultFolder()) + "navprij.dbf";
    // The list is optional; without it, or without a matching code, the partner stays empty.
    if (xb::os::fileExists(zoznam))
      for (const auto& r : citajdbf(zoznam, {"kod_prij", "partner"}))
        prijemcovia.emplace_back(xb::alltrim(text(r, "kod_prij")), xb::alltrim(text(r, "partner")));

    std::vector<Doklad> doklady;
    // Row 1 is skipped as the heading, and the first row with nothing in column 2 ends the data,
    // so rows below a gap are not read. The type check comes first: a number or date in that
    // column is an error, not an end.
    for (size_t r = 2; r <= 50000; ++r) {
      const Bunka& cisloB = s.bunka(r, 2);
      if (cisloB.druh == Bunka::Cislo || cisloB.druh == Bunka::Datum)
        throw xb::Error(1, "Bunka v riadku " + std::to_string(r) + ", stĺpci 2 nie je text.");
      const std::string cislo = xb::alltrim(cisloB.akotext());
      if (cisloB.druh == Bunka::Null || cislo.empty()) break;
      Doklad d;
      d.faktura = cislo;
      d.datum = datumbunky(s.bunka(r, 1), r, 1);
      d.dat_vyst = datumbunky(s.bunka(r, 14), r, 14);
      d.dat_splat = datumbunky(s.bunka(r, 15), r, 15);
      d.datumzdpln = datumbunky(s.bunka(r, 23), r, 23);
      const std::string kod = xb::alltrim(s.bunka(r, 6).akotext());
      // The first matching code wins, and an empty code matches nothing, not even an empty entry
      // in the list.
      for (const auto& [k, p] : prijemcovia)
        if (!kod.empty() && k == kod) {
          d.partner = p;
          break;
        }
      d.cena = s.bunka(r, 12).akocislo();
      // Any text in column 26 marks a credit note.
      const bool dobropis = !xb::alltrim(s.bunka(r, 26).akotext()).empty();
      if (dobropis) {
        d.typ = "OF09";
        // For number "240123456" a credit note gets "6015/3456", built from characters 3 and 4 and
        // those from the sixth on; an ordinary invoice gets "240/123456". Both forms are held to
        // 10 characters below.
        d.doklad = "6" + xb::substr(cislo, 3, 2) + "5/" + xb::substr(cislo, 6);
        d.cena = -d.cena;
      } else {
        d.typ = "OF08";
        d.doklad = xb::left(cislo, 3) + "/" + xb::substr(cislo, 4);
      }
      d.doklad = xb::left(d.doklad, 10);
      d.pdoklad = xb::left(cislo + chvost4(), 14);
      doklady.push_back(d);
      if (dobropis) {
        // Copied after the sign was turned, so the offset carries the same amount as the note.
        // "6015/3456" becomes "Z015/3456", and the record gets a pdoklad of its own, which keeps
        // its journal rows apart from the note's.
        Doklad z = d;
        z.typ = "ZF01";
        z.doklad = xb::left("Z" + xb::substr(d.doklad, 2), 10);
        z.pdoklad = xb::left(xb::alltrim(z.doklad) + chvost4(), 14);
        z.faktura.clear();
        z.datumzdpln = 0;
        z.zapocet = true;
        doklady.push_back(z);
      }
    }
    xb::waitClear();

    for (const char* t : {"i_doklady", "i_dennik", "i_odbfakt", "i_dph"})
      if (!exports::otvorimport(t)) throw xb::Error::of(xb::err::FileNotFound, t);
    // One writer serves the whole sheet, so its documents are completed together or not at all.
    importwriter w;
    w.zacni("603");
    bool ok = true;
    // Sets the fields common to a document. Both loops call it for each record, because the writer
    // still holds the values of the record before.
    auto set = [&](const Doklad& d) {
      w.setText("pdoklad", d.pdoklad);
      w.setText("doklad", d.doklad);
      w.setText("faktura", d.faktura);
      w.setText("typobratu", d.typ);
      w.setText("partner", d.partner);
      w.setText("stredisko", "603");
      w.setText("nazov", "Predaj tovaru");
      w.setDate("datum", d.datum);
      w.setDate("datumzdpln", d.datumzdpln);
    };
    for (const auto& d : doklady) {
      if (!ok) break;
      set(d);
      ok = w.zapis("i_doklady");
      if (ok && !d.zapocet) {
        w.setNumber("suma", d.cena);
        w.setNumber("vzahra", d.cena);
        w.setText("typ", "Y");
        w.setText("kv", "");
        w.setNumber("cena", d.cena);
        w.setDate("dat_zarad", d.datum);
        w.setDate("dat_vyst", d.dat_vyst);
        w.setDate("dat_splat", d.dat_splat);
        w.setText("v_symbol", d.faktura);
        ok = w.zapis("i_dph") && w.zapis("i_odbfakt");
      }
    }
    // Runs only when the first pass wrote everything; ok carries a failure across both loops.
    for (const auto& d : doklady) {
      if (!ok) break;
      set(d);
      if (d.zapocet) {
        const char* t = "Zápočet faktúry a dobropisu";
        // Debit and credit fall on the same account with the same amount, so its balance does not
        // change.
        ok = w.dennik({.ma_dat = d.cena, .ucet = "311001", .suv_ucet = "311001", .nazov = t}) &&
             w.dennik({.dal = d.cena, .ucet = "311001", .suv_ucet = "311001", .nazov = t});
      } else {
        ok = w.dennik({.ma_dat = d.cena, .ucet = "311001", .suv_ucet = "604001", .nazov = "Predaj tovaru"}) &&
             w.dennik({.dal = d.cena, .ucet = "604001", .suv_ucet = "311001", .nazov = "Predaj tovaru"});
      }
    }
    if (!ok || !w.hotovo()) {
      xb::messageBox("Doklady zošita sa nepodarilo zapísať, import sa nevykonal.", 16, kTitulok);
      return false;
    }
    return true;
  });
}

}  // namespace trav::imports
