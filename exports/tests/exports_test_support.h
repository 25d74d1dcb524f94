// Helpers of the export and import tests: a firm folder as the current folder
// with the application object, the accounting settings, the partner, numbering
// and exchange-rate tables as small DBF files, data packs built as text, and
// reading the rows of a table back from disk.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exports/pohoda.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::exportstest {

using xb::Value;
using xbtest::Cells;
using xbtest::Fields;

using xbtest::C;
using xbtest::D;
using xbtest::L;
using xbtest::N;
using xbtest::makeTable;
using xbtest::rowOf;

// The argument sets the width of the key column `partner`; the other columns have fixed widths. It
// has to agree with the `npmpartner` of the application object, which is why Firm passes its own
// `partnerWidth` here.
inline Fields partnerFields(int width = 4) {
  using xb::dbf::field;
  return {field("partner", 'C', width), field("nazov", 'C', 40),   field("ico", 'C', 12),
          field("drc", 'C', 14),        field("dic", 'C', 12),     field("mesto", 'C', 40),
          field("adresa", 'C', 40),     field("psc", 'C', 6),      field("statkod", 'C', 2),
          field("telefon", 'C', 20),    field("telefax", 'C', 20), field("e_mail", 'C', 40),
          field("formapodn", 'C', 1),   field("druh_part", 'C', 2), field("uzivatel", 'C', 10)};
}

using xbtest::rowsOf;
using xbtest::Stored;

// A firm folder with the settings, `typydokl` (OF01 "FA" zero width 5, OF02
// "PO" width 6, DF01 "DF" width 4), an empty `doklady`, a `partner` table of
// `partnerWidth` and the CZK rate table.
struct Firm : xbtest::FirmFolder {
  // The same object is published as the public variable `oapp`; a second setUp puts a new one in
  // its place.
  std::shared_ptr<startapp> app;
  // Feeds both `npmpartner` and the key column of partner.dbf, so the two stay equal. It is a
  // member because setUp reads it again when a test restarts the runtime.
  int partnerWidth;

  // With `tables` false the firm has its settings but no DBF files from makeTables. That suits
  // tests that look just at the import database, and forked children that switch to the parent's
  // folder afterwards.
  explicit Firm(int partnerW = 4, int strdW = 3, bool tables = true) : FirmFolder("exports"), partnerWidth(partnerW) {
    setUp(strdW);
    if (tables) makeTables();
  }
  // Kept apart from the constructor so that a test can replace the runtime scope and set it up
  // again over the files already in the folder. The partner width is remembered, but `strdW` falls
  // back to 3 unless it is passed again.
  void setUp(int strdW = 3) {
    start();
    app = std::make_shared<startapp>();
    app->npmpartner = partnerWidth;
    app->npmstrd = strdW;
    app->cusername = "JANO";
    today(2026, 3, 15);
    auto& v = xb::vars();
    v.declarePublic("oapp").value = Value::object(app);
    // These are the values a connector starts from. A test that needs others declares the same
    // name again and assigns it before Init runs. `f_ico` has a blank at both ends on purpose of
    // the data, unlike the bare number used in the packs.
    for (auto [n, val] : std::vector<std::pair<std::string, Value>>{
             {"dph1", N(10)}, {"dph2", N(20)}, {"druc", C("P")}, {"strd", L(true)},
             {"u_dan1", C("343010")}, {"u_dan2", C("343020")}, {"u_dnv1", C("343110")},
             {"u_dnv2", C("343120")}, {"u_doss1", C("343051")}, {"u_doss2", C("343052")},
             {"f_ico", C(" 12345678 ")}, {"e_pohapl", C("QVARO 2026")}})
      v.declarePublic(n).value = val;
  }
  void makeTables() {
    using xb::dbf::field;
    // `dokpocnul` is the number of digits the counter is padded to: "FA" with 5 turns 123 into
    // FA00123. `dokza`, the text after the number, is not given in these rows.
    makeTable(path("typydokl.dbf"),
              {field("typobratu", 'C', 5), field("dokautcis", 'L', 1), field("dokpred", 'C', 10),
               field("dokza", 'C', 10), field("dokpocnul", 'N', 2)},
              {{{"typobratu", C("OF01")}, {"dokautcis", L(true)}, {"dokpred", C("FA")}, {"dokpocnul", N(5)}},
               {{"typobratu", C("OF02")}, {"dokautcis", L(true)}, {"dokpred", C("PO")}, {"dokpocnul", N(6)}},
               {{"typobratu", C("DF01")}, {"dokautcis", L(true)}, {"dokpred", C("DF")}, {"dokpocnul", N(4)}}});
    // One document, DF0041 of type DF01, is already there, so numbering of that type has something
    // to continue from.
    makeTable(path("doklady.dbf"),
              {field("doklad", 'C', 10), field("typobratu", 'C', 5), field("zakltyp", 'C', 1),
               field("faktura", 'C', 30)},
              {{{"doklad", C("DF0041")}, {"typobratu", C("DF01")}}});
    makeTable(path("partner.dbf"), partnerFields(partnerWidth), {});
    makeTable(path("kurzy.dbf"), {field("mena", 'C', 3)}, {{{"mena", C("CZK")}}});
    // Rates are stored by column, one column named after the currency, while `kurzy` lists the
    // currencies by row. The single rate of 25 is dated 2 March, before the default invoice dates
    // and before the test's current day.
    makeTable(path("kurzlist.dbf"), {field("datum", 'D', 8), field("czk", 'N', 10, 3)},
              {{{"datum", D(2026, 3, 2)}, {"czk", N(25)}}});
  }
  // Init needs the public variables and `oapp`, so setUp must have run. After this call the firm
  // folder holds import.dbc and its tables. A test that has to change fields between construction
  // and Init makes the object itself.
  std::shared_ptr<exports::pohoda> connector() {
    auto p = std::make_shared<exports::pohoda>();
    p->Init();
    return p;
  }
  // Takes the table name without its extension and reads the file in this firm's folder, whatever
  // the default folder is at that moment.
  std::vector<Stored> rows(const std::string& table) const { return rowsOf(path(table + ".dbf")); }
};

// One invoice item of a data pack.
struct Item {
  std::string rate;  // "high", "low", "none", ...
  // The three amounts are written as given and not checked against each other, so a test can build
  // an item whose sum does not add up.
  double price = 0, vat = 0, sum = 0;
  std::string percent;  // <inv:percentVAT>, left out when empty
};
// One invoice of a data pack as the readers take it.
struct Invoice {
  // Dates are put into the XML unchanged and must be in ISO form. Accounting and due date differ
  // from the invoice date, so a reader that mixes them up is noticed; `date` and `dateTax` are
  // equal unless a test sets them.
  std::string number, text, ico, date = "2026-03-03", dateTax = "2026-03-03", dateDue = "2026-03-17",
                                     dateAccounting = "2026-03-04";
  // An empty value here leaves the whole element out, which differs from writing an empty element.
  std::string note, symVar, numberOrder, kv;
  std::vector<Item> items;
  // The accented letter in the street makes the encoding of the pack matter, and the zip with its
  // blank fills the six characters of `psc` exactly.
  std::string company = "Firma s.r.o.", city = "Nitra", street = "Hlavná 1", zip = "949 01";
  std::string summary;  // raw <inv:invoiceSummary> content, left out when empty
};

// The returned text is UTF-8 in both cases; the flag changes just the encoding named in the
// declaration, and writePack converts the bytes. Values are inserted without escaping, so a caller
// writes an ampersand as an entity and may pass markup in `summary`.
inline std::string packOf(const std::vector<Invoice>& invoices, bool utf8 = false) {
  std::string x = std::string("<?xml version=\"1.0\" encoding=\"") + (utf8 ? "UTF-8" : "Windows-1250") + "\"?>\r\n";
  x += "<dat:dataPack id=\"1\" ico=\"1\" application=\"t\" version=\"2.0\" note=\"n\">\r\n";
  int id = 0;
  for (const auto& v : invoices) {
    x += "<dat:dataPackItem id=\"" + std::to_string(++id) + "\" version=\"2.0\"><inv:invoice version=\"2.0\">";
    x += "<inv:invoiceHeader><inv:invoiceType>issuedInvoice</inv:invoiceType>";
    x += "<inv:number><typ:numberRequested>" + v.number + "</typ:numberRequested></inv:number>";
    x += "<inv:originalDocument>" + v.number + "</inv:originalDocument>";
    if (!v.symVar.empty()) x += "<inv:symVar>" + v.symVar + "</inv:symVar>";
    if (!v.numberOrder.empty()) x += "<inv:numberOrder>" + v.numberOrder + "</inv:numberOrder>";
    x += "<inv:date>" + v.date + "</inv:date><inv:dateTax>" + v.dateTax + "</inv:dateTax>";
    x += "<inv:dateAccounting>" + v.dateAccounting + "</inv:dateAccounting>";
    x += "<inv:dateDue>" + v.dateDue + "</inv:dateDue>";
    if (!v.kv.empty()) x += "<inv:classificationKVDPH><typ:ids>" + v.kv + "</typ:ids></inv:classificationKVDPH>";
    x += "<inv:text>" + v.text + "</inv:text>";
    // The tax number is "2020" followed by the company number: 12345678 gives 202012345678, which
    // fills the 12 characters of `dic`. With an empty `ico` it is still "2020".
    x += "<inv:partnerIdentity><typ:address><typ:company>" + v.company + "</typ:company><typ:city>" + v.city +
         "</typ:city><typ:street>" + v.street + "</typ:street><typ:zip>" + v.zip + "</typ:zip><typ:ico>" + v.ico +
         "</typ:ico><typ:dic>2020" + v.ico + "</typ:dic></typ:address></inv:partnerIdentity>";
    if (!v.note.empty()) x += "<inv:intNote>" + v.note + "</inv:intNote>";
    x += "</inv:invoiceHeader><inv:invoiceDetail>";
    for (const auto& it : v.items) {
      x += "<inv:invoiceItem><inv:text>t</inv:text><inv:quantity>1</inv:quantity><inv:rateVAT>" + it.rate +
           "</inv:rateVAT>";
      if (!it.percent.empty()) x += "<inv:percentVAT>" + it.percent + "</inv:percentVAT>";
      // The quantity is fixed at 1, so the unit price and the price are the same figure.
      // Formatting to two decimals and trimming the padding turns 100 into "100.00".
      x += "<inv:homeCurrency><typ:unitPrice>" + xb::alltrim(xb::str(it.price, 12, 2)) + "</typ:unitPrice><typ:price>" +
           xb::alltrim(xb::str(it.price, 12, 2)) + "</typ:price><typ:priceVAT>" +
           xb::alltrim(xb::str(it.vat, 12, 2)) + "</typ:priceVAT><typ:priceSum>" +
           xb::alltrim(xb::str(it.sum, 12, 2)) + "</typ:priceSum></inv:homeCurrency></inv:invoiceItem>";
    }
    x += "</inv:invoiceDetail>";
    if (!v.summary.empty()) x += "<inv:invoiceSummary>" + v.summary + "</inv:invoiceSummary>";
    x += "</inv:invoice></dat:dataPackItem>\r\n";
  }
  x += "</dat:dataPack>";
  return x;
}

// Writes a pack in Windows-1250 (or as UTF-8) and answers its path.
inline std::string writePack(const Firm& f, const std::string& name, const std::vector<Invoice>& invoices,
                             bool utf8 = false) {
  // The same flag must reach packOf and the conversion below, otherwise the declared encoding and
  // the bytes in the file disagree.
  std::string text = packOf(invoices, utf8);
  std::string p = f.path(name);
  xbtest::writeFile(p, utf8 ? text : xb::fromUtf8(text, 1250));
  return p;
}

}  // namespace trav::exportstest
