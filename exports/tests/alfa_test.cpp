/*
 * Checks the ALFA receivables export by filling the `faexp` cursor, running export_of and
 * comparing message boxes and file content. The first test covers conversion of values and the
 * choice of rows, reading the result both as raw bytes and through a Python XML parser. The second
 * covers a missing cursor, an unwritable target and a list that ends up empty. export_of closes
 * `faexp` on success and on a failed write, so the cursor has to be created again before each
 * call.
 */
#include "exports/exp_alfa.h"
#include "exports/tests/exports_test_support.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;
using xb::dbf::field;

void faexp() {
  xb::Cursor& c = xb::session().createCursor(
      "faexp", {field("faktura", 'C', 14), field("pnazov", 'C', 40), field("ico", 'C', 12), field("dic", 'C', 12),
                field("drc", 'C', 14), field("dat_vyst", 'D', 8), field("dat_splat", 'D', 8),
                field("datumzdpln", 'D', 8), field("nazov", 'C', 40), field("vsum23t", 'N', 10, 2),
                field("vdan23t", 'N', 10, 2), field("vsum5t", 'N', 10, 2), field("vdan5t", 'N', 10, 2),
                field("vsumos", 'N', 10, 2), field("stredisko", 'C', 3)});
  // Each special character sits in a field that treats it differently: the partner name, the
  // subject, the ICO and the cost centre are each checked for their own result.
  c.append({{0, C("FA-2026/01")}, {1, C(" A&B:C'D ")}, {2, C("1234&")}, {3, C("2020")}, {4, C("SK2020")},
            {5, D(2026, 3, 2)}, {6, D(2026, 3, 16)}, {7, D(2026, 3, 1)}, {8, C(" A&B <x> ")}, {9, N(100)},
            {10, N(20)}, {11, N(10)}, {12, N(1)}, {13, N(5)}, {14, C("1&2")}});
  c.append({{0, C("FA-2026/02")}, {1, C("Nula")}, {9, N(10)}, {10, N(-10)}});  // sums to zero
  // In binary 0.1 + 0.2 - 0.3 is about 5.6e-17, not zero, so this row is left out only if the sum
  // is compared after rounding to cents.
  c.append({{0, C("FA-2026/04")}, {1, C("Centy")}, {9, N(0.1)}, {10, N(0.2)}, {11, N(-0.3)}});  // zero in cents
  c.append({{0, C("DB-2026/03")}, {1, C("Žltý kôň")}, {8, C("Dobropis: 'x'")}, {9, N(-50)}, {10, N(-10)}});
  c.goBottom();  // the walk starts from the first row all the same
}

TEST(AlfaExport, ReceivablesOfTheCursor) {
  Firm f;
  faexp();
  exports::exp_alfa e;
  const std::string out = f.path("alfa.xml");
  // An older file at the target must be replaced by a successful export.
  xbtest::writeFile(out, "old");
  ASSERT_TRUE(e.export_of(out));
  EXPECT_FALSE(xb::session().used("faexp"));
  auto boxes = f.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Faktúry boli uložené do súboru " + out);
  EXPECT_EQ(boxes[0].title, "Export faktúr ALFA");
  const std::string x = xbtest::readFile(out);
  EXPECT_EQ(x.substr(0, 23), "<?xml version=\"1.0\"?>\r\n");
  EXPECT_EQ(x.substr(x.size() - 15), "\r\n</Pohladavky>");
  // Here "&" is escaped and kept, while in the partner name below it becomes a blank.
  EXPECT_NE(x.find("\t\t\t<Stredisko>1&amp;2</Stredisko>\r\n"), std::string::npos);
  EXPECT_NE(x.find("<ICO>1234&amp;</ICO>"), std::string::npos);
  EXPECT_NE(x.find("\t\t<Pohladavka>\r\n\t\t\t<InterneCislo>202601</InterneCislo>\r\n\t\t\t<Partner>\r\n"
                   "\t\t\t\t<NazovPartnera>A B C D</NazovPartnera>\r\n"),
            std::string::npos);

  int rc = 0;
  // A real parser proves the file is well-formed XML and gives the values after unescaping.
  std::string got = xbtest::runPython(R"(
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
root = ET.fromstring(data)
print(root.tag)
for p in root.findall('ZoznamPohladavok/Pohladavka'):
    print(p.findtext('InterneCislo'), repr(p.findtext('Partner/NazovPartnera')), repr(p.findtext('PredmetFakturacie')),
          p.findtext('Vyhotovene'), p.findtext('Splatnost'), p.findtext('DVDP'),
          [p.findtext(n) for n in ('SumaSpolu_Vyssia', 'SumaDPH_Vyssia', 'SumaSpolu_Nizsia', 'SumaDPH_Nizsia',
                                   'SumaNulova', 'SumaNevstupuje', 'KurzPohladavky', 'MenaDokladu')],
          p.findtext('Stredisko'), p.findtext('Partner/ICO'), repr(p.findtext('Poznamka')))
)",
                                      &rc, {out});
  EXPECT_EQ(rc, 0) << got;
  // The two rows that sum to zero are missing, but the negative credit note stays. Totals include
  // the tax: 100 + 20 gives 120.00 and -50 - 10 gives -60.00. In the subject "&" is dropped, while
  // a colon or an apostrophe turns into a blank, hence the three blanks before "x".
  EXPECT_EQ(got,
            "Pohladavky\n"
            "202601 'A B C D' 'AB <x>' 2026-03-02 2026-03-16 2026-03-01 ['120.00', '20.00', '11.00', '1.00', "
            "'5.00', '0', '1', 'EUR'] 1&2 1234& ''\n"
            "202603 'Žltý kôň' 'Dobropis   x '    ['-60.00', '-10.00', '0.00', '0.00', '0.00', '0', '1', "
            "'EUR']   ''\n");
}

TEST(AlfaExport, NoRowsAndNoCursor) {
  Firm f;
  exports::exp_alfa e;
  const std::string out = f.path("alfa.xml");
  xbtest::writeFile(out, "old");
  EXPECT_FALSE(e.export_of(out));
  auto boxes = f.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chýba zdrojová tabuľka...");
  EXPECT_EQ(boxes[0].title, "Export faktúr ALFA");
  EXPECT_EQ(boxes[0].type, 16);
  // Without the source cursor the export stops before it touches the target.
  EXPECT_EQ(xbtest::readFile(out), "old");

  xb::session().createCursor("faexp", {field("faktura", 'C', 14), field("vsum23t", 'N', 10, 2)});
  EXPECT_FALSE(e.export_of(f.path("missing/alfa.xml")));  // cannot be written: said, nothing left
  EXPECT_FALSE(xb::session().used("faexp"));
  ASSERT_EQ(f.boxes().size(), 2u);
  EXPECT_EQ(f.boxes()[1].title, "Export faktúr ALFA");
  EXPECT_FALSE(fs::exists(f.path("missing")));
  xb::session().createCursor("faexp", {field("faktura", 'C', 14), field("vsum23t", 'N', 10, 2)});
  // The row has no amounts, so it is skipped as a zero sum; the export still succeeds and writes
  // an empty list.
  xb::session().need("faexp").append({{0, C("F1")}});
  ASSERT_TRUE(e.export_of(out));
  EXPECT_FALSE(xb::session().used("faexp"));
  EXPECT_EQ(xbtest::readFile(out),
            "<?xml version=\"1.0\"?>\r\n<Pohladavky xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n\t<ZoznamPohladavok>\r\n\t</ZoznamPohladavok>\r\n"
            "</Pohladavky>");
}

}  // namespace
}  // namespace trav::exportstest
