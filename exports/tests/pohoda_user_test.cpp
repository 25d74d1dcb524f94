/*
 * Runs export_ofpohoda2 from two starting points: a cursor named _ofaktury that the caller has
 * already opened and positioned, and no such cursor, when the data come from tables on disk. Both
 * tests create their Firm first, put the company's settings into public variables with settings(),
 * and then call the export through the connector. The resulting of_pohoda.xml goes to parsed(),
 * where a Python script reduces it to four lines for comparison. The first test also compares raw
 * text, because a parser hides line ends, indentation, escapes and namespace declarations.
 */
#include "exports/tests/exports_test_support.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;
using xb::dbf::field;

// Pairs of prefix and schema name, with a space inside a pair and a semicolon between pairs. Their
// order counts: expectedNamespaces() joins them into one string that has to occur in the output
// exactly.
const char* const kNames =
    "rsp response;rdc documentresponse;typ type;lst list;lStk list_stock;lAdb list_addBook;lCen list_centre;"
    "lAcv list_activity;acu accountingunit;vch voucher;int intDoc;stk stock;ord order;ofr offer;enq enquiry;"
    "vyd vydejka;pri prijemka;bal balance;pre prevodka;vyr vyroba;pro prodejka;con contract;adb addressbook;"
    "prm parameter;lCon list_contract;ctg category;ipm intParam;str storage;idp individualPrice;sup supplier;"
    "prn print;sEET sendEET;act accountancy;bnk bank;sto store;grs groupStocks;acp actionPrice;csh cashRegister;"
    "bka bankAccount;ilt inventoryLists;nms numericalSeries;pay payment;mKasa mKasa;gdp GDPR;est establishment;"
    "cen centre;acv activity;afp accountingFormOfPayment;vat classificationVAT;ftr filter;"
    "asv accountingSalesVouchers";

// Cuts kNames at the semicolons and turns each pair into an attribute with a leading space, so
// that the result can follow an element name directly. For example, "rsp response" becomes the
// declaration of xmlns:rsp with a value ending in response.xsd.
std::string expectedNamespaces() {
  std::string out, list = kNames;
  size_t from = 0;
  while (from < list.size()) {
    size_t end = list.find(';', from);
    // No semicolon follows the last pair, so find gives npos and the end of the list takes its
    // place. from then becomes size + 1, which ends the loop.
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(from, end - from);
    size_t sp = item.find(' ');
    out += " xmlns:" + item.substr(0, sp) + "=\"http://www.stormware.cz/schema/version_2/" + item.substr(sp + 1) +
           ".xsd\"";
    from = end + 1;
  }
  return out;
}

// Declares the company's details as public variables, so it has to run before the export is
// called. The angle brackets in f_nazov make the output depend on XML escaping, and the trailing
// blank in f_dopna shows whether the export trims it before adding the surname.
void settings() {
  auto& v = xb::vars();
  for (auto [n, val] : std::vector<std::pair<std::string, Value>>{
           {"f_nazov", C("Moja <firma>")}, {"f_dopna", C("a syn ")}, {"f_ulica", C("Dlhá")}, {"f_cdomu", C("12")},
           {"f_sidlo", C("Žilina")}, {"f_psc", C("01001")}, {"f_drc", C("SK2020111222")}})
    v.declarePublic(n).value = val;
}

// The independent parser's view of of_pohoda.xml.
std::string parsed(const std::string& file) {
  int rc = 0;
  // The script first checks what a parser would not report: the exact opening bytes with their
  // CRLF, and no newline at the end of the file. findtext gives an empty string for an empty
  // element and None for an absent one, so the two stay distinguishable in the printed lines. repr
  // keeps the trailing blanks of padded fields visible.
  std::string got = xbtest::runPython(R"(
import sys, xml.etree.ElementTree as ET
T = '{http://www.stormware.cz/schema/version_2/type.xsd}'
I = '{http://www.stormware.cz/schema/version_2/invoice.xsd}'
D = '{http://www.stormware.cz/schema/version_2/data.xsd}'
data = open(sys.argv[1], 'rb').read()
assert data.startswith(b'<?xml version="1.0" encoding="Windows-1250"?>\r\n<dat:dataPack version="2.0" id="Usr01" ico=')
assert not data.endswith(b'\n')
root = ET.fromstring(data)
items = root.findall(D + 'dataPackItem')
h = items[0].find(I + 'invoice/' + I + 'invoiceHeader')
s = items[0].find(I + 'invoice/' + I + 'invoiceSummary/' + I + 'homeCurrency')
print(len(items), items[0].get('id'), h.findtext(I + 'invoiceType'), h.findtext(I + 'number/' + T + 'numberRequested'),
      h.findtext(I + 'dateTax'), h.findtext(I + 'accounting/' + T + 'ids'), h.findtext(I + 'symConst'))
a = h.find(I + 'partnerIdentity/' + T + 'address')
print(repr(a.findtext(T + 'company')), repr(a.findtext(T + 'city')), repr(a.findtext(T + 'street')),
      repr(a.findtext(T + 'dic')))
m = h.find(I + 'myIdentity/' + T + 'address')
print(m.findtext(T + 'company'), repr(m.findtext(T + 'surname')), root.get('key'), root.get('note'))
print(h.findtext(I + 'liquidation/' + T + 'amountHome'), h.findtext(I + 'liquidation/' + T + 'amountForeign'),
      [s.findtext(T + n) for n in ('priceNone', 'priceLow', 'priceLowVAT', 'priceLowSum', 'priceHigh',
                                    'priceHighVAT', 'priceHighSum')])
)",
                                      &rc, {file});
  // A failed assert in the script ends Python with a nonzero code, and the captured text then
  // becomes the failure message. EXPECT does not leave the function, so the caller still compares
  // what was returned.
  EXPECT_EQ(rc, 0) << got;
  return got;
}

TEST(PohodaUserExport, TheCurrentRowOfTheCallersCursor) {
  Firm f;
  settings();
  auto p = f.connector();
  p->cidexport = "0f8fad5b-d9cb-469f-a165-70867728950e";
  p->cpriezvisko = "Novák";
  // The cursor has no columns for the reduced rate, the untaxed amount or the partner's city,
  // street and VAT number. The expected text below shows 0.00 and empty strings for them, so
  // absent columns must not stop the export.
  xb::Cursor& c = xb::session().createCursor(
      "_ofaktury", {field("faktura", 'C', 10), field("vsymbol", 'C', 10), field("dat_vyst", 'D', 8),
                    field("datumzdpln", 'D', 8), field("cena", 'N', 10, 2), field("pnazov", 'C', 12),
                    field("vsum23t", 'N', 10, 2), field("vdan23t", 'N', 10, 2), field("devizy", 'N', 10, 3)});
  c.append({{0, C("FV1")}, {4, N(12)}});
  // The numbers are positions in the field list above, so reordering the fields means renumbering
  // these. The row has a later dat_vyst than datumzdpln to show which of them becomes dateTax, and
  // negative amounts to show that the sign survives.
  c.append({{0, C("FV2")}, {1, C("2")}, {2, D(2026, 3, 2)}, {3, D(2026, 3, 1)}, {4, N(-24)}, {5, C("A & B")},
            {6, N(-20)}, {7, N(-4)}, {8, N(1.5)}});
  c.append({{0, C("FV3")}, {4, N(36)}});
  // The rows before and after differ in number and price, so an export that took the first or the
  // last row would be noticed.
  c.go(2);
  ASSERT_TRUE(p->export_ofpohoda2());
  EXPECT_TRUE(f.boxes().empty());
  const std::string file = f.path("of_pohoda.xml");
  // dateTax is 1 March, from datumzdpln. pnazov keeps its full width: "A & B" is 5 characters plus
  // 7 blanks. devizy 1.5 is written with two decimals although its column has three, and
  // priceHighSum is -20 + -4 = -24.
  EXPECT_EQ(parsed(file),
            "1 Usr01 (001) issuedInvoice FV2        2026-03-01  0308\n"
            "'A & B       ' '' '' ''\n"
            "Moja <firma> 'a syn Novák' 0f8fad5b-d9cb-469f-a165-70867728950e Uživatelský export\n"
            "-24.00 1.50 ['0.00', '0.00', '0.00', '0.00', '-20.00', '-4.00', '-24.00']\n");
  // The file is in code page 1250, so it is converted before being compared with the UTF-8
  // literals of this source.
  const std::string x = xb::toUtf8(xbtest::readFile(file), 1250);
  EXPECT_NE(x.find("<dat:dataPack version=\"2.0\" id=\"Usr01\" ico=\" 12345678 \" key=\"0f8fad5b-d9cb-469f-a165-"
                   "70867728950e\" programVersion=\"12411.3 SQL (20.5.2020)\" application=\"Transformace\" "
                   "note=\"Uživatelský export\" xmlns:dat=\"http://www.stormware.cz/schema/version_2/data.xsd\">\r\n"
                   "\t<dat:dataPackItem version=\"2.0\" id=\"Usr01 (001)\">\r\n"
                   "\t\t<inv:invoice version=\"2.0\" xmlns:inv=\"http://www.stormware.cz/schema/version_2/"
                   "invoice.xsd\">\r\n"),
            std::string::npos);
  // The full list of declarations is expected twice, on the invoice header and again on the
  // summary.
  const std::string ns = expectedNamespaces();
  EXPECT_NE(x.find("\t\t\t<inv:invoiceHeader" + ns + ">\r\n"), std::string::npos);
  EXPECT_NE(x.find("\t\t\t<inv:invoiceSummary" + ns + ">\r\n"), std::string::npos);
  EXPECT_NE(x.find("<typ:company>Moja &lt;firma&gt;</typ:company>"), std::string::npos);
  EXPECT_NE(x.find("<typ:ids>Příkazem</typ:ids>"), std::string::npos);
  // The closing tag has 15 characters and the CRLF before it 2, which makes the 17 taken here.
  EXPECT_EQ(x.substr(x.size() - 17), "\r\n</dat:dataPack>");
}

TEST(PohodaUserExport, WithoutACursorTheLastIssuedInvoiceIsBuiltFromTheAccountingTables) {
  Firm f;
  settings();
  // the accounting container UCTY with its view of issued invoices
  auto col = [](std::string n, char t, int w = 0, int d = 0) {
    xb::dbc::FieldSpec s;
    s.name = std::move(n);
    s.type = t;
    s.width = w;
    s.decimals = d;
    return s;
  };
  {
    // The container and its view are created through the database layer and closed again at the
    // end of this block. The rows are then appended straight to odbfakt.dbf.
    xb::dbc::Database& db = xb::dbc::databases().create(f.path("ucty.dbc"));
    xb::dbc::TableSpec t;
    t.name = "odbfakt";
    t.fields = {col("pdoklad", 'C', 14), col("faktura", 'C', 14), col("partner", 'C', 4), col("zakazka", 'C', 10),
                col("storno", 'D'), col("k_symbol", 'C', 4), col("dat_vyst", 'D'), col("datumzdpln", 'D'),
                col("dat_splat", 'D'), col("mena", 'C', 3), col("cena", 'N', 10, 2)};
    db.createTable(t);
    xb::dbc::ViewSpec v;
    v.name = "odb_fakt";
    // The order by faktura is what makes the last row of the view the last invoice.
    v.sql = "SELECT o.pdoklad, o.faktura, o.partner, o.zakazka, o.storno, o.k_symbol, o.dat_vyst, o.datumzdpln, "
            "o.dat_splat, o.mena, o.cena FROM ucty!odbfakt o ORDER BY o.faktura";
    for (const char* n : {"pdoklad", "faktura", "partner", "zakazka", "storno", "k_symbol", "dat_vyst",
                          "datumzdpln", "dat_splat", "mena", "cena"})
      v.fields.push_back({n, std::string("odbfakt.") + n, false, false, "", ""});
    db.createView(v);
    xb::dbc::databases().closeAll();
  }
  {
    auto t = xb::dbf::Table::open(f.path("odbfakt.dbf"));
    // FV0002 is stored before FV0001 on purpose: taking the last record of the file would give
    // FV0001, while the last one in the view's order is FV0002.
    for (const Cells& cells :
         {Cells{{"pdoklad", C("P2")}, {"faktura", C("FV0002")}, {"partner", C("0002")}, {"cena", N(122)},
                {"dat_vyst", D(2026, 3, 3)}, {"datumzdpln", D(2026, 3, 1)}},
          Cells{{"pdoklad", C("P1")}, {"faktura", C("FV0001")}, {"partner", C("0001")}, {"cena", N(50)}}}) {
      xb::dbf::Record r = t->blank();
      for (const auto& [n, v] : cells) r.set(t->fieldIndex(n), v);
      t->append(r);
    }
  }
  makeTable(f.path("partner.dbf"), partnerFields(),
            {{{"partner", C("0001")}, {"nazov", C("Prvý")}},
             {{"partner", C("0002")}, {"nazov", C("Druhý & spol")}, {"mesto", C("Nitra")}, {"drc", C("SK77")},
              {"adresa", C("Ulica")}}});
  // P1 has a different amount from P2, so a VAT row looked up under the wrong pdoklad would change
  // priceHigh from 100.00 to 1.00.
  makeTable(f.path("pdph.dbf"),
            {field("pdoklad", 'C', 14), field("vsumos", 'N', 12, 2), field("vsum5t", 'N', 12, 2),
             field("vsum23t", 'N', 12, 2), field("vdan5t", 'N', 12, 2), field("vdan23t", 'N', 12, 2)},
            {{{"pdoklad", C("P1")}, {"vsum23t", N(1)}}, {{"pdoklad", C("P2")}, {"vsum23t", N(100)},
                                                         {"vdan23t", N(20)}, {"vsum5t", N(2)}, {"vsumos", N(9)}}});
  // This datumzdpln is one day later than the one in odbfakt. The export is expected to take this
  // one, 2 March.
  makeTable(f.path("doklady.dbf"), {field("pdoklad", 'C', 14), field("doklad", 'C', 10), field("datumzdpln", 'D', 8)},
            {{{"pdoklad", C("P2")}, {"datumzdpln", D(2026, 3, 2)}}});
  auto p = f.connector();
  ASSERT_TRUE(p->export_ofpohoda2());
  EXPECT_TRUE(f.boxes().empty());
  // Fields keep their table widths here too: the 12 characters of the name are followed by 28
  // blanks to fill 40. The two blanks before the note surround an empty key, as cidexport is not
  // set in this test.
  EXPECT_EQ(parsed(f.path("of_pohoda.xml")),
            "1 Usr01 (001) issuedInvoice FV0002         2026-03-02 601    0308\n"
            "'Druhý & spol" + std::string(28, ' ') + "' 'Nitra" + std::string(35, ' ') + "' '" + std::string(40, ' ') +
                "' 'SK77          '\n"
                "Moja <firma> 'a syn '  Uživatelský export\n"
            "122.00 0.00 ['0.00', '2.00', '0.00', '2.00', '100.00', '20.00', '120.00']\n");
  // the cursor built for the call is gone: a later call takes the invoice
  // issued since, not the same one again
  EXPECT_FALSE(xb::session().used("_ofaktury"));
  {
    auto t = xb::dbf::Table::open(f.path("odbfakt.dbf"));
    xb::dbf::Record r = t->blank();
    // P3 has no row in doklady or pdph, so the second export also covers an invoice without a tax
    // date.
    for (const auto& [n, v] : Cells{{"pdoklad", C("P3")}, {"faktura", C("FV0003")}, {"partner", C("0001")},
                                    {"cena", N(7)}})
      r.set(t->fieldIndex(n), v);
    t->append(r);
  }
  ASSERT_TRUE(p->export_ofpohoda2());
  const std::string again = parsed(f.path("of_pohoda.xml"));
  // Ten blanks follow FV0003: eight fill the 14-character field, and two are separators around the
  // empty date.
  EXPECT_EQ(again.substr(0, again.find('\n')), "1 Usr01 (001) issuedInvoice FV0003          601    0308") << again;
  EXPECT_NE(again.find("\n7.00 0.00 "), std::string::npos) << again;
  EXPECT_FALSE(xb::session().used("_ofaktury"));
}

}  // namespace
}  // namespace trav::exportstest
