/*
 * Turns a workbook list of issued invoices into accounting documents, one for each sheet row. The
 * import first collects the rows in memory, so reading is over before the first document is
 * written. A second loop settles the partner, fills one writer per row and sends it to the
 * document list, the VAT table, the invoice book and the journal. The keys are set once and serve
 * all of these writes, so the order of set and write calls matters. The batch is told of each
 * finished document, and the first failure ends the run.
 */
#include "exports/import_db.h"
#include "frame/opendbf.h"
#include "imports/import_frame.h"
#include "imports/sheet_reader.h"
#include "imports/xml_imports.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(trosek, xb::Object, b) {
  b.prop("csubvfak", &trosek::csubvfak).prop("partzak", &trosek::partzak);
  b.prop("ucet_pohl", &trosek::ucet_pohl).prop("ucet_trzba", &trosek::ucet_trzba).prop("typof", &trosek::typof);
  b.method("import", &trosek::import);
}

namespace {

// One sheet row, kept between the reading and the writing loop; drc may hold what the sheet had in
// the dic column.
struct Riadok {
  std::string faktura, typfa, pnazov, adresa, psc, mesto, ico, dic, drc, spuhrady, v_symbol;
  int32_t dat_vyst = 0, datumzdpln = 0, dat_splat = 0;
  double cena = 0, vsum23t = 0, vsum5t = 0, vsumos = 0, vdan23t = 0, vdan5t = 0;
};

}  // namespace

void trosek::Init() {
  // The constructor calls this, and calling it again puts these three accounts and partner codes
  // back; typof and csubvfak are left alone.
  ucet_pohl = "311";
  ucet_trzba = "604";
  partzak = "0685";
}

bool trosek::import() {
  return chranene([this] {
    opendbf(Value::character("partner"));
    if (xb::Cursor* p = xb::session().cursor("partner")) p->setFilter("");
    // Opened before the workbook is touched, so a table that cannot be opened stops the run before
    // any row is read.
    for (const char* t : {"i_doklady", "i_dennik", "i_odbfakt", "i_dph"})
      if (!exports::otvorimport(t)) throw xb::Error::of(xb::err::FileNotFound, t);
    const std::string path = xb::alltrim(csubvfak);
    xb::waitWindow("Spúšťa sa MS Ecxel...");
    if (!sheet_reader::citatelny(path)) {
      xb::waitClear();
      xb::messageBox("Nedá sa spustiť MS Excel, export sa nevykoná...");
      return false;
    }
    sheet_reader s;
    s.otvor(path);
    std::vector<Riadok> riadky;
    for (size_t r = 5; r <= 1000; ++r) {
      xb::waitWindow("Prebieha import...");
      // The text is trimmed first and cut afterwards, so leading blanks do not use up the field
      // width.
      auto t = [&](size_t c, int w) { return xb::left(xb::alltrim(s.bunka(r, c).akotext()), w); };
      auto n = [&](size_t c) { return s.bunka(r, c).akocislo(); };
      auto d = [&](size_t c) { return s.bunka(r, c).akodatum(); };
      Riadok x;
      x.faktura = t(1, 14);
      // The first row without an invoice number ends the list; rows below such a gap are not read.
      if (x.faktura.empty()) break;
      x.typfa = t(2, 10);
      x.dat_vyst = d(3);
      x.datumzdpln = d(5);
      x.dat_splat = d(6);
      x.pnazov = t(7, 40);
      x.adresa = t(9, 30);
      x.psc = t(10, 6);
      x.mesto = t(11, 30);
      x.ico = t(14, 10);
      x.dic = xb::upper(t(15, 14));
      x.drc = xb::upper(t(16, 14));
      x.cena = n(17);
      x.vsum23t = n(19);
      x.vsum5t = n(20);
      x.vsumos = n(21);
      x.vdan23t = n(25);
      x.vdan5t = n(26);
      x.spuhrady = t(27, 20);
      x.v_symbol = t(29, 20);
      // A number with the SK prefix and an empty drc is moved over: dic "SK2020" becomes drc
      // "SK2020" and dic is emptied. The upper-casing above lets "sk" match too.
      if (x.dic.rfind("SK", 0) == 0 && x.drc.empty()) {
        x.drc = x.dic;
        x.dic.clear();
      }
      riadky.push_back(x);
    }
    xb::waitClear();

    const std::string u_dan2 = exports::settingText("u_dan2");
    const double dph2 = exports::settingNumber("dph2", 20);
    exports::davka batch;
    for (const auto& x : riadky) {
      std::string partner;
      if (!x.ico.empty()) {
        xb::Row p;
        p.set("nazov", Value::character(x.pnazov));
        p.set("adresa", Value::character(x.adresa));
        // A code of five digits gets its space here: "81101" becomes "811 01".
        p.set("psc", Value::character(xb::left(x.psc, 3) + " " + xb::substr(x.psc, 4)));
        p.set("mesto", Value::character(x.mesto));
        p.set("ico", Value::character(x.ico));
        p.set("dic", Value::character(x.dic));
        p.set("drc", Value::character(x.drc));
        p.set("druh_part", Value::character("OD"));
        p.set("spuhrady", Value::character(x.spuhrady));
        p.set("ucet", Value::character(""));
        bool najdeny = false;
        // The lambda hands its results back through the captured najdeny and partner, so both must
        // outlive the call.
        batch.mimo([&] { najdeny = partnerpreico(x.ico, Zhoda::Presna, p, 4, partner); });
        if (!najdeny) return false;
      } else {
        partner = pevnypartner(partzak);
      }
      std::string pdoklad;
      if (!pdokladnovy(x.faktura, pdoklad)) return false;
      importwriter w;
      w.zacni();
      w.setText("pdoklad", pdoklad);
      w.setText("doklad", x.faktura);
      w.setText("faktura", x.faktura);
      w.setDate("datum", x.dat_vyst);
      w.setDate("dat_vyst", x.dat_vyst);
      w.setDate("dat_zarad", x.dat_vyst);
      w.setDate("datumzdpln", x.datumzdpln);
      w.setDate("dat_splat", x.dat_splat);
      w.setText("partner", partner);
      w.setText("typobratu", typof);
      w.setText("nazov", x.typfa);
      w.setText("v_symbol", x.v_symbol);
      bool ok = w.zapis("i_doklady");
      // The amounts are set only after the i_doklady row has been written; the later tables take
      // them together with the keys set above.
      w.setNumber("suma", x.cena);
      w.setNumber("vsum23t", x.vsum23t);
      w.setNumber("vdan23t", x.vdan23t);
      w.setNumber("vsum5t", x.vsum5t);
      w.setNumber("vdan5t", x.vdan5t);
      w.setNumber("vsumos", x.vsumos);
      w.setText("typ", "Y");
      kvdokladu(w, x.cena, !x.ico.empty(), true);
      ok = ok && w.zapis("i_dph");
      w.setNumber("cena", x.cena);
      w.setNumber("dan23", x.vdan23t);
      w.setNumber("dan5", x.vdan5t);
      ok = ok && w.zapis("i_odbfakt");
      // Debit and credit must balance. With cena 120 and vdan23t 20, 120 is debited here, then 100
      // and 20 are credited; with no such tax the second line credits the whole 120 and the third
      // is left out.
      ok = ok && w.dennik({.ma_dat = x.cena, .ucet = ucet_pohl, .suv_ucet = ucet_trzba, .nazov = x.typfa});
      ok = ok && w.dennik({.dal = x.cena - x.vdan23t, .ucet = ucet_trzba, .suv_ucet = ucet_pohl, .nazov = x.typfa});
      if (x.vdan23t != 0)
        ok = ok && w.dennik({.dal = x.vdan23t, .ucet = u_dan2, .suv_ucet = ucet_pohl,
                             .nazov = importwriter::textDph(true, dph2)});
      // After a failed write ok stays false, the remaining writes are skipped and hotovo is not
      // called.
      if (!ok || !w.hotovo()) {
        xb::messageBox("Doklad " + x.faktura + " sa nepodarilo zapísať, import sa zastavil.", 16, kTitulok);
        return false;
      }
      batch.hotovy();
    }
    return batch.koniec();
  });
}

}  // namespace trav::imports
