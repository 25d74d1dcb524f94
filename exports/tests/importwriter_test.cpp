/*
 * Checks importwriter: how it forms document numbers, keys and texts, how it stores rows by field
 * name, and how it archives a source file. The number, key and text functions are static and need
 * no open document. Rows need the connector's container first, then zacni, the values, zapis or a
 * journal call, and hotovo. A writer destroyed before hotovo takes its rows back.
 */
#include "exports/importwriter.h"
#include "exports/tests/exports_test_support.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;
using exports::importwriter;

TEST(ImportWriter, KeysNumbersAndTexts) {
  Firm f;
  trav::autcis a;
  a.dokpred = "FA";
  a.dokpocnul = 5;
  // The width pads but does not cut: 1234567 at width 5 keeps seven digits. The whole result is
  // limited to 10 characters, so "ABCDEFGH" with 00001 ends as ABCDEFGH00 and loses the digit that
  // counts.
  struct Case {
    const char *pred, *za;
    int width;
    int64_t n;
    const char* want;
  } cases[] = {{"FA", "", 5, 123, "FA00123"},       {"FA", "", 5, 1234567, "FA1234567"},
               {"FA", "/26", 3, 7, "FA007/26"},      {"ABCDEFGH", "", 5, 1, "ABCDEFGH00"},
               {"", "", 0, 42, "42"}};
  for (const auto& c : cases) {
    a.dokpred = c.pred;
    a.dokza = c.za;
    a.dokpocnul = c.width;
    EXPECT_EQ(importwriter::cisloSablony(a, c.n), c.want);
  }
  // The blanks are trimmed, then an underscore and five varying characters follow, 3 + 1 + 5 = 9.
  // A text of 20 characters is cut to 14, which leaves no room for the varying part.
  std::string k = importwriter::pdokladZvycajny(" FV1 ");
  EXPECT_EQ(xb::left(k, 4), "FV1_");
  EXPECT_EQ(xb::len(k), 9);
  EXPECT_NE(importwriter::pdokladZvycajny("FV1"), importwriter::pdokladZvycajny("FV1"));
  EXPECT_EQ(importwriter::pdokladZvycajny("12345678901234567890"), "12345678901234");
  // Keeps the last eight characters and adds five, 13 in total. The internal key puts "ID" over
  // the first two of them, so the length stays the same.
  std::string s = importwriter::pdokladKratky("DOD-2026-0001");
  EXPECT_EQ(xb::left(s, 8), "026-0001");
  EXPECT_EQ(xb::len(s), 13);
  EXPECT_EQ(importwriter::pdokladInterny("026-0001ABCDE"), "ID6-0001ABCDE");
  EXPECT_EQ(importwriter::textDph(true, 20), "DPH na výstupe 20%");
  EXPECT_EQ(importwriter::textDph(false, 10), "DPH na vstupe 10%");
  EXPECT_EQ(importwriter::textPreuctovania(), "Preúčtovanie DPH");
  EXPECT_EQ(importwriter::textPreuctovania(20), "Preúčtovanie DPH 20%");
}

TEST(ImportWriter, RowsByFieldNameAndARolledBackDocument) {
  Firm f;
  auto p = f.connector();
  {
    importwriter w;
    w.zacni("01");
    w.setText("pdoklad", "K1");
    // 50 characters go into a field of 40 and are cut; the price below is rounded to 10.46.
    w.setText("nazov", std::string(50, 'x'));
    w.setNumber("cena", 10.456);
    w.setNumber("kurz", 25.1);  // no such field anywhere
    ASSERT_TRUE(w.zapis("i_odbfakt"));
    // Gives three lines: credit 120, debit 120 - 20 = 100 and debit 20 for the tax. The foreign
    // amounts follow the same pattern, with the tax as 130 - 110 = 20.
    ASSERT_TRUE(w.dennikPrijatej({.total = 120, .d23 = 20, .ucet = "321", .protiucet = "132",
                                  .ucet_dph2 = "343120", .text = "Nákup", .mena = "USD", .devTotal = 130,
                                  .devBase = 110}));
    ASSERT_TRUE(w.hotovo());
  }
  {
    importwriter w;  // left unfinished: rolled back
    w.zacni();
    w.setText("pdoklad", "K2");
    ASSERT_TRUE(w.zapis("i_odbfakt"));
  }
  auto odb = f.rows("i_odbfakt");
  ASSERT_EQ(odb.size(), 1u);
  EXPECT_EQ(odb[0].s("nazov"), std::string(40, 'x'));
  EXPECT_DOUBLE_EQ(odb[0].n("cena"), 10.46);
  auto den = f.rows("i_dennik");
  ASSERT_EQ(den.size(), 3u);
  EXPECT_EQ(den[0].s("stredisko"), "01");
  EXPECT_EQ(den[0].s("uzivatel"), "JANO");
  EXPECT_EQ(den[0].n("dal"), 120);
  EXPECT_EQ(den[0].n("dev_d"), 130);
  EXPECT_EQ(den[1].n("ma_dat"), 100);
  EXPECT_EQ(den[1].n("dev_md"), 110);
  EXPECT_EQ(den[2].n("ma_dat"), 20);
  EXPECT_EQ(den[2].n("dev_md"), 20);
  EXPECT_EQ(den[2].s("nazov"), "DPH na vstupe 20%");
  EXPECT_EQ(den[2].s("mena"), "USD");
}

TEST(ImportWriter, ArchivingKeepsAnOlderCopy) {
  Firm f;
  xbtest::writeFile(f.path("in/a.xml"), "new");
  xbtest::writeFile(f.path("in/ARCHIV/a.xml"), "old");
  EXPECT_TRUE(importwriter::archivuj(f.path("in/a.xml")));
  EXPECT_FALSE(fs::exists(f.path("in/a.xml")));
  EXPECT_EQ(xbtest::readFile(f.path("in/ARCHIV/a.xml")), "old");
  int copies = 0;
  // The new copy gets a name of its own choosing, so it is found by content. The older a.xml must
  // keep both name and content.
  for (const auto& e : fs::directory_iterator(f.path("in/ARCHIV"))) copies += xbtest::readFile(e.path()) == "new";
  EXPECT_EQ(copies, 1);
  EXPECT_FALSE(importwriter::archivuj(f.path("in/missing.xml")));
}

}  // namespace
}  // namespace trav::exportstest
