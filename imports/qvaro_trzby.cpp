/*
 * Builds invoices from the stock delivery rows of a period and writes them to the import tables.
 * The rows come from the skl_dokl cursor when lsql is set, otherwise from skl_dokl.dbf in the
 * czdrojfa folder; they are filtered by date and movement, then summed by partner and invoice
 * number. When the source folder is not the default one, partner codes are mapped to the own
 * partner list and the invoices are grouped once more. One writer spans the whole run, so hotovo
 * is called once, after the last invoice.
 */
#include <filesystem>
#include <map>

#include "exports/import_db.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "imports/import_frame.h"
#include "imports/xml_imports.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav::imports {

using xb::Value;

XB_DEFINE_CLASS(qvaro_trzby, xb::Object, b) {
  b.prop("czdrojfa", &qvaro_trzby::czdrojfa).prop("czdrojtrz", &qvaro_trzby::czdrojtrz);
  b.prop("ctypobratu", &qvaro_trzby::ctypobratu).prop("cucetpredpis", &qvaro_trzby::cucetpredpis);
  b.prop("cucettrzba", &qvaro_trzby::cucettrzba).prop("zac_ob", &qvaro_trzby::zac_ob).prop("kon_ob", &qvaro_trzby::kon_ob);
  b.method("vytvorimpdbc", &qvaro_trzby::vytvorimpdbc).method("import", &qvaro_trzby::import);
}

namespace {

const std::vector<std::string> kPolia = {"id_dl",   "dod_list", "datum",    "faktura", "partner",   "stredisko",
                                         "zakazka", "druh_poh", "pr_vyd",   "pr_cena", "pr_cenadph"};

// Starts as a single delivery row and becomes a whole invoice once zoskup has summed it. cena
// includes VAT, cenabdph does not, and dan is the difference.
struct Faktura {
  std::string pdoklad, faktura, partner, stredisko, zakazka;
  int32_t datum = 0;
  double cena = 0, cenabdph = 0, dan = 0;
};

// Every row of a table with all its fields (deleted rows left out).
std::vector<xb::Row> vsetkyriadky(const std::string& path) {
  auto t = xb::dbf::Table::open(xb::os::resolve(path), xb::dbf::OpenMode::Shared);
  std::vector<xb::Row> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    if (rec.deleted()) continue;
    xb::Row row;
    // The names are lowered because import asks for these fields in lower case, such as famiesto.
    for (int i = 0; i < t->fieldCount(); ++i) row.set(xb::lower(t->fields()[size_t(i)].name), rec.field(i));
    out.push_back(std::move(row));
  }
  t->close();
  return out;
}

// The rows of an open cursor with the fields named; xb::Error 47 for a
// field it lacks.
std::vector<xb::Row> riadkykurzora(xb::Cursor& c, const std::vector<std::string>& polia) {
  std::vector<xb::Row> out;
  // Walks the cursor to its end and leaves it there; the position it had before is not restored.
  for (c.goTop(); !c.eof(); c.skip()) {
    if (c.deleted()) continue;
    xb::Row r;
    for (const auto& p : polia) r.set(p, c.get(p));
    out.push_back(std::move(r));
  }
  return out;
}

// Groups of (partner, faktura) in the order of their first row, the amounts
// summed and the other values from the first row; rows without a number are
// each their own invoice.
std::vector<Faktura> zoskup(const std::vector<Faktura>& in) {
  std::vector<Faktura> out;
  std::map<std::pair<std::string, std::string>, size_t> kde;
  for (const auto& f : in) {
    if (f.faktura.empty()) {
      out.push_back(f);
      continue;
    }
    // kde holds positions in out, not references, because push_back may move the elements. Rows of
    // 10 and 5 for partner 12, invoice 7, and a row of 3 for partner 15, invoice 7, give two
    // invoices of 15 and 3.
    auto [it, nova] = kde.try_emplace({f.partner, f.faktura}, out.size());
    if (nova) {
      out.push_back(f);
    } else {
      Faktura& g = out[it->second];
      g.cena += f.cena;
      g.cenabdph += f.cenabdph;
      g.dan += f.dan;
    }
  }
  return out;
}

}  // namespace

void qvaro_trzby::Init() {
  cucetpredpis = "311001";
  cucettrzba = "604001";
}

// The imports:: prefix is needed, because the bare name would find this method instead of the free
// function.
bool qvaro_trzby::vytvorimpdbc() { return imports::vytvorimpdbc(Rozlozenie::Starsie); }

bool qvaro_trzby::import() {
  return chranene([this] {
    auto app = oapp();
    const bool lsql = app && app->lsql;
    std::vector<xb::Row> doklady, zdrojPartneri;
    bool mapuj = false;
    if (lsql) {
      // The firm's own tables; read through the cursor, so that no value of
      // the period enters a statement's text.
      opendbf(Value::character("skl_dokl"));
      xb::Cursor* c = xb::session().cursor("skl_dokl");
      if (!c) throw xb::Error::of(xb::err::FileNotFound, "skl_dokl");
      doklady = riadkykurzora(*c, kPolia);
    } else {
      const std::string folder = xb::alltrim(czdrojfa);
      doklady = citajdbf(xb::os::addBs(folder.empty() ? xb::os::defaultFolder() : folder) + "skl_dokl.dbf", kPolia);
      std::error_code ec;
      // Codes need mapping only when the rows come from a folder other than the default one.
      // equivalent also gives false on an error, so a path that cannot be compared counts as
      // another folder.
      mapuj = !folder.empty() &&
              !std::filesystem::equivalent(xb::os::resolve(folder), xb::os::defaultFolder(), ec);
      // Whole rows are kept, since a partner found here is handed to partnerpreico with all its
      // fields.
      if (mapuj) zdrojPartneri = vsetkyriadky(xb::os::addBs(folder) + "partner.dbf");
      opendbf(Value::character("partner"));
    }
    const int32_t od = zac_ob.julian(), po = kon_ob.julian();
    std::vector<Faktura> riadky;
    for (const auto& r : doklady) {
      const int32_t d = datum(r, "datum");
      // Both end days belong to the period; the dates are compared as day numbers.
      if (d < od || d > po) continue;
      if (xb::alltrim(text(r, "druh_poh")) != "01" || xb::alltrim(text(r, "pr_vyd")) != "V") continue;
      Faktura f;
      f.pdoklad = text(r, "id_dl");
      f.faktura = xb::alltrim(text(r, "faktura"));
      f.partner = xb::alltrim(text(r, "partner"));
      f.stredisko = text(r, "stredisko");
      f.zakazka = text(r, "zakazka");
      f.datum = d;
      f.cena = cislo(r, "pr_cenadph");
      f.cenabdph = cislo(r, "pr_cena");
      f.dan = f.cena - f.cenabdph;
      riadky.push_back(f);
    }
    std::vector<Faktura> faktury = zoskup(riadky);

    teplomer(formular, double(faktury.size()), 1);
    if (mapuj) {
      double krok = 1;
      for (auto& f : faktury) {
        teplomer(formular, -1, ++krok);
        const xb::Row* najdeny = nullptr;
        for (const auto& p : zdrojPartneri)
          if (text(p, "partner") == f.partner || xb::alltrim(text(p, "partner")) == f.partner) {
            najdeny = &p;
            break;
          }
        if (najdeny) {
          // famiesto holds the code of another partner in the source list who takes the place of
          // this one. Only one such step is followed.
          const std::string fm = xb::alltrim(text(*najdeny, "famiesto"));
          if (!fm.empty()) {
            najdeny = nullptr;
            for (const auto& p : zdrojPartneri)
              if (xb::alltrim(text(p, "partner")) == fm) {
                najdeny = &p;
                break;
              }
          }
        }
        if (!najdeny) {
          // An invoice whose partner, or the one named by famiesto, is missing from the source
          // list is kept with an empty partner code, not dropped.
          f.partner.clear();
          continue;
        }
        xb::Row novy = *najdeny;
        // The account from the source list is blanked in the copy, so it does not travel with the
        // partner.
        novy.set("ucet", Value::character(""));
        std::string kod;
        if (!partnerpreico(text(*najdeny, "ico"), Zhoda::Presna, novy, 4, kod)) return false;
        f.partner = kod;
      }
      // Different source codes can map to the same partner, so invoices that were apart may now
      // share partner and number: codes 12 and 15, both mapped to 0040 and both with invoice 7,
      // become one.
      faktury = zoskup(faktury);
    }
    if (xb::session().used("partner")) xb::session().closeAlias("partner");

    // Mapping has finished by now, so a partner failure returns before the import database is
    // created or its tables are opened.
    if (!importdbcexistuje() && !vytvorimpdbc()) return false;
    for (const char* t : {"i_doklady", "i_dennik", "i_odbfakt", "i_dph"})
      if (!exports::otvorimport(t)) throw xb::Error::of(xb::err::FileNotFound, t);
    const std::string u_dan2 = exports::settingText("u_dan2");
    importwriter w;
    w.zacni();
    bool ok = true;
    teplomer(formular, -1, 1);
    double krok = 1;
    for (const auto& f : faktury) {
      if (!ok) break;
      teplomer(formular, -1, ++krok);
      w.setText("pdoklad", f.pdoklad);
      w.setText("doklad", f.faktura);
      w.setText("faktura", f.faktura);
      w.setText("partner", f.partner);
      w.setText("stredisko", f.stredisko);
      w.setText("zakazka", f.zakazka);
      for (const char* d : {"datum", "datumzdpln", "dat_vyst", "dat_zarad"}) w.setDate(d, f.datum);
      // The date is a day number, so the due date falls 14 days after the invoice date.
      w.setDate("dat_splat", f.datum + 14);
      w.setText("nazov", "Faktúra za tovar");
      w.setText("typobratu", ctypobratu);
      w.setNumber("cena", f.cena);
      w.setNumber("suma", f.cena);
      w.setNumber("vsum23t", f.cenabdph);
      w.setNumber("vdan23t", f.dan);
      w.setText("typ", "Y");
      // The && chain stops at the first table that fails; ok then skips the journal lines, ends
      // the loop and keeps hotovo from being called.
      ok = w.zapis("i_doklady") && w.zapis("i_odbfakt") && w.zapis("i_dph");
      // The journal lines carry no job.
      w.setText("zakazka", "");
      const std::string t = "Faktúra za tovar";
      ok = ok && w.dennik({.ma_dat = f.cena, .ucet = cucetpredpis, .suv_ucet = cucettrzba, .nazov = t});
      // Without tax, one credit takes the whole of cena. Otherwise a debit of 120, for example, is
      // met by credits of 100 net and 20 tax.
      if (f.dan == 0) {
        ok = ok && w.dennik({.dal = f.cena, .ucet = cucettrzba, .suv_ucet = cucetpredpis, .nazov = t});
      } else {
        ok = ok && w.dennik({.dal = f.cenabdph, .ucet = cucettrzba, .suv_ucet = cucetpredpis, .nazov = t}) &&
             w.dennik({.dal = f.dan, .ucet = u_dan2, .suv_ucet = cucetpredpis, .nazov = "DPH na výstupe"});
      }
    }
    if (!ok || !w.hotovo()) {
      xb::messageBox("Tržby sa nepodarilo zapísať, import sa nevykonal.", 16, kTitulok);
      return false;
    }
    return true;
  });
}

}  // namespace trav::imports
