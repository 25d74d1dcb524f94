/*
 * Checks the export that turns the rows of an open cursor into an XML invoice pack, _ofaktury for
 * issued invoices and _dfaktury for received ones. ofaktury creates the cursor in the current
 * session with one ordinary invoice and one credit note, and the connector finds it there by name,
 * so it has to exist before the export is called. The result is compared byte for byte with a
 * stored pack, read back by Python's XML parser, and searched for single elements. Without the
 * cursor the export returns false, shows a message and leaves the target file alone.
 */
#include "exports/import_db.h"
#include "exports/tests/exports_test_support.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;

// Both directions share one layout. The flag picks the cursor name, the v or p prefix of the
// amount columns and the name of the untaxed column, vsumos or psum0.
void ofaktury(bool issued) {
  using xb::dbf::field;
  const std::string p = issued ? "v" : "p";
  Fields fl = {field("faktura", 'C', 14), field("dat_vyst", 'D', 8),  field("dat_splat", 'D', 8),
               field("datumzdpln", 'D', 8), field("nazov", 'C', 40),  field("cena", 'N', 10, 2),
               field("pnazov", 'C', 40),  field("pmesto", 'C', 40),   field("padresa", 'C', 40),
               field("ppsc", 'C', 6),     field("pdrc", 'C', 14),     field("pico", 'C', 12),
               field("pdic", 'C', 12),    field(issued ? "vsumos" : "psum0", 'N', 10, 2),
               field(p + "sum23t", 'N', 10, 2), field(p + "dan23t", 'N', 10, 2), field(p + "sum5t", 'N', 10, 2),
               field(p + "dan5t", 'N', 10, 2)};
  xb::Cursor& c = xb::session().createCursor(issued ? "_ofaktury" : "_dfaktury", fl);
  // Columns are looked up by name, so a row lists just the values it needs and the rest are not
  // passed to append.
  auto put = [&](const Cells& cells) {
    std::vector<std::pair<int, Value>> v;
    for (const auto& [n, val] : cells) v.emplace_back(c.fieldIndex(n), val);
    c.append(v);
  };
  // The total 141 is 10 untaxed, 100 + 20 and 10 + 1. The text has outer spaces that the export
  // trims, and the company holds characters that must be escaped in XML.
  put({{"faktura", C("FA-2026/001")}, {"dat_vyst", D(2026, 3, 2)}, {"dat_splat", D(2026, 3, 16)},
       {"datumzdpln", D(2026, 3, 1)}, {"nazov", C("  Predaj tovaru ")}, {"cena", N(141)},
       {"pnazov", C("A & B <C>")}, {"pmesto", C("Bratislava")}, {"padresa", C("Hlavná 5")}, {"ppsc", C("81101")},
       {"pdrc", C("SK2020123456")}, {"pico", C("12345678")}, {"pdic", C("2020123456")},
       {issued ? "vsumos" : "psum0", N(10)}, {p + "sum23t", N(100)}, {p + "dan23t", N(20)},
       {p + "sum5t", N(10)}, {p + "dan5t", N(1)}});
  // The negative total makes this a credit note. It has a tax of 0.5 in the lower rate but no base
  // for it, and the export writes no item for that rate.
  put({{"faktura", C("DOB-2026/7")}, {"dat_vyst", D(2026, 3, 5)}, {"dat_splat", D(2026, 3, 19)},
       {"datumzdpln", D(2026, 3, 5)}, {"nazov", C("Dobropis")}, {"cena", N(-24)}, {"pnazov", C("Kupec")},
       {p + "sum23t", N(-20)}, {p + "dan23t", N(-4)}, {p + "dan5t", N(0.5)}});
  c.goBottom();  // the export starts from the first row all the same
}

TEST(PohodaExport, TwoIssuedInvoicesGiveExactlyTheCommittedPack) {
  Firm f;
  auto p = f.connector();
  ofaktury(true);
  const std::string out = f.path("of.xml");
  ASSERT_TRUE(p->export_of(out));
  EXPECT_TRUE(f.boxes().empty());
  const std::string want = xbtest::readFile(std::string(XB_TEST_DIR) + "/data/export_of_two.xml");
  // An empty expected file would let an empty export pass the comparison.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(xbtest::readFile(out), want);

  // an independent parser reads the pack back
  int rc = 0;
  // ElementTree resolves the namespaces and decodes the entities, so this fails on a pack that is
  // not well formed. It prints one line for the root and one for each invoice.
  std::string got = xbtest::runPython(R"(
import sys, xml.etree.ElementTree as ET
ns = {'dat': 'http://www.stormware.cz/schema/version_2/data.xsd',
      'inv': 'http://www.stormware.cz/schema/version_2/invoice.xsd',
      'typ': 'http://www.stormware.cz/schema/version_2/type.xsd'}
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, root.get('id'), root.get('ico'), root.get('application'), root.get('version'), root.get('note'))
for item in root.findall('dat:dataPackItem', ns):
    inv = item.find('inv:invoice', ns)
    h = inv.find('inv:invoiceHeader', ns)
    print(item.get('id'), h.find('inv:invoiceType', ns).text, repr(h.find('inv:text', ns).text),
          repr(h.find('inv:partnerIdentity/typ:address/typ:company', ns).text),
          [(i.find('inv:rateVAT', ns).text, i.find('inv:homeCurrency/typ:priceVAT', ns).text,
            i.find('inv:homeCurrency/typ:priceSum', ns).text)
           for i in inv.findall('inv:invoiceDetail/inv:invoiceItem', ns)])
)",
                                      &rc, {out});
  EXPECT_EQ(rc, 0) << got;
  // The item ids keep the digits of the invoice number: FA-2026/001 becomes 2026001 and DOB-2026/7
  // becomes 20267. The company goes out at its full column width of 40, so 9 characters are
  // followed by 31 spaces and 5 by 35. The lower rate is named third and comes before high and
  // none.
  EXPECT_EQ(got,
            "{http://www.stormware.cz/schema/version_2/data.xsd}dataPack 2018 12345678 QVARO 2026 2.0 Import FA\n"
            "2026001 issuedInvoice 'Predaj tovaru' 'A & B <C>" + std::string(31, ' ') +
                "' [('third', '1.00', '11.00'), ('high', '20.00', '120.00'), ('none', '0.00', '10.00')]\n"
                "20267 issuedCreditNotice 'Dobropis' 'Kupec" + std::string(35, ' ') +
                "' [('high', '-4.00', '-24.00')]\n");
}

TEST(PohodaExport, ReceivedInvoicesAndAMissingCursor) {
  Firm f;
  auto p = f.connector();
  const std::string out = f.path("df.xml");
  // The old content shows whether a refused export had already truncated or replaced the file.
  xbtest::writeFile(out, "old");
  EXPECT_FALSE(p->export_df(out));
  EXPECT_FALSE(p->export_of(out));
  auto boxes = f.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Chýba zdrojová tabuľka...");
  EXPECT_EQ(boxes[0].title, "Export DF");
  EXPECT_EQ(boxes[1].title, "Export OF");
  EXPECT_EQ(boxes[0].type, 16);
  EXPECT_EQ(xbtest::readFile(out), "old");

  ofaktury(false);
  p->caplikacia = "Q \"2\" <&>";  // outside text cannot close the attribute
  ASSERT_TRUE(p->export_df(out));
  // The pack is in Windows-1250 and the literals here are UTF-8, so it is converted before the
  // search.
  std::string x = xb::toUtf8(xbtest::readFile(out), 1250);
  EXPECT_NE(x.find("<inv:invoiceType>receivedInvoice</inv:invoiceType>"), std::string::npos);
  EXPECT_NE(x.find("<inv:invoiceType>receivedCreditNotice</inv:invoiceType>"), std::string::npos);
  EXPECT_NE(x.find("<typ:company>A &amp; B &lt;C&gt;"), std::string::npos);
  EXPECT_NE(x.find(" application=\"Q &quot;2&quot; &lt;&amp;&gt;\" version=\"2.0\""), std::string::npos);
}

}  // namespace
}  // namespace trav::exportstest
