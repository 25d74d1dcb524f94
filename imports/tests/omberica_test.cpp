// The multi-currency e-shop import (omberica).
#include "imports/tests/imports_test_support.h"
#include "imports/xml_imports.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;

// Rows are matched to these eighteen columns, so an empty value still needs its semicolon; one too
// few would shift ckurz and cdph at the end. ccena is the total with VAT, ccenabd the amount
// without it.
const char* kHlavicka = "faktura;vs;cdatobj;cdatvyst;cdatsplat;cdatexp;ccena;ccenabd;cdan;ccenasd;mena;cdoprava;"
                        "cpoplatok;eshop;predsph;ico;ckurz;cdph\r\n";

// Writes the header and rows in code page 1250, replacing any omb.csv still there. Each run needs
// its own call, because a successful import moves the file into ARCHIV.
std::string zdroj(ImportFirm& f, const std::string& riadky) {
  xbtest::writeFile(f.path("omb.csv"), xb::fromUtf8(std::string(kHlavicka) + riadky, 1250));
  return f.path("omb.csv");
}

std::vector<std::string> dennik(const ImportFirm& f) {
  std::vector<std::string> j;
  for (const auto& r : f.rows("i_dennik"))
    j.push_back(xb::alltrim(xb::str(r.n("ma_dat"), 10, 2)) + "/" + xb::alltrim(xb::str(r.n("dal"), 10, 2)) + " " +
                xb::alltrim(xb::str(r.n("dev_md"), 10, 2)) + "/" + xb::alltrim(xb::str(r.n("dev_d"), 10, 2)) + " " +
                r.s("ucet") + "/" + r.s("suv_ucet") + " " + r.s("mena") + " " + r.s("nazov"));
  return j;
}

TEST(Omberica, ForeignCurrencyIsConvertedByTheRowsRate) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  omberica o;
  // The rate is forint per unit of home currency: 2000 / 400 = 5 in total, 1600 / 400 = 4 for the
  // base and 400 / 400 = 1 for the tax. i_dph keeps base and tax in forint beside a converted
  // suma.
  o.csubvfak = zdroj(f, "F1;111;;2024-05-02;2024-05-16;;2000;1600;;;HUF;;;omb.hu;;;400;27\r\n");
  ASSERT_TRUE(o.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].s("partner") + "|" + docs[0].s("doklad") + "|" + docs[0].s("typobratu"), "0147|F1|OF01");
  auto dph = f.rows("i_dph");
  ASSERT_EQ(dph.size(), 1u);
  EXPECT_EQ(dph[0].n("suma"), 5);
  EXPECT_EQ(dph[0].n("vsum23t"), 1600);
  EXPECT_EQ(dph[0].n("vdan23t"), 400);
  EXPECT_EQ(dph[0].s("typ") + "|" + dph[0].s("kv"), "S|");
  auto odb = f.rows("i_odbfakt");
  ASSERT_EQ(odb.size(), 1u);
  EXPECT_EQ(odb[0].n("cena"), 5);
  EXPECT_EQ(odb[0].n("devizy"), 2000);
  EXPECT_EQ(odb[0].n("dan23"), 1);
  EXPECT_EQ(odb[0].s("nazov") + "|" + odb[0].s("v_symbol"), "Omberi|111");
  EXPECT_EQ(dennik(f), (std::vector<std::string>{
                           "5.00/0.00 2000.00/0.00 311100/604400 HUF Faktúra za dodávku tovaru",
                           "0.00/4.00 0.00/1600.00 604400/311100 HUF Faktúra za dodávku tovaru",
                           "0.00/1.00 0.00/400.00 343300/311100 HUF DPH na výstupe 27%"}));
  EXPECT_FALSE(fs::exists(f.path("omb.csv")));
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/omb.csv")));
}

TEST(Omberica, DomesticShopAndTheConfiguredCustomer) {
  ImportFirm f;
  xb::vars().declarePublic("e_ombico").value = C("12345678");
  ASSERT_TRUE(exports::vytvorimpdbc());
  omberica o;
  // F2 loses its apostrophes and, having no ico, takes the shop's customer 0015. F3 and F4 carry
  // the ico set in e_ombico, so both go to 0057 whatever the shop. The negative F3 becomes C1, and
  // the .cz shop gives type S with an empty kv even in EUR.
  o.csubvfak = zdroj(f,
                     "'F2';1;;2024-05-02;2024-05-16;;120;100;;;EUR;;;omb.sk;;;;\r\n"
                     "F3;2;;2024-05-02;2024-05-16;;-120;-100;;;EUR;;;omb.sk;;12345678;;20\r\n"
                     "F4;3;;2024-05-02;2024-05-16;;120;100;;;EUR;;;omb.cz;;12345678;;20\r\n");
  ASSERT_TRUE(o.import());
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0].s("faktura") + "|" + docs[0].s("partner"), "F2|0015");
  EXPECT_EQ(docs[1].s("partner") + docs[2].s("partner"), "00570057");
  auto dph = f.rows("i_dph");
  EXPECT_EQ(dph[0].s("typ") + "|" + dph[0].s("kv"), "Y|A1");
  EXPECT_EQ(dph[1].s("kv"), "C1");
  EXPECT_EQ(dph[2].s("typ") + "|" + dph[2].s("kv"), "S|");
  auto j = dennik(f);
  // Three lines per document: j[0] to j[2] belong to F2 and j[8] is the tax line of F4.
  ASSERT_EQ(j.size(), 9u);
  EXPECT_EQ(j[0], "120.00/0.00 0.00/0.00 311100/604400  Faktúra za dodávku tovaru");
  EXPECT_EQ(j[2], "0.00/20.00 0.00/0.00 343020/311100  DPH na výstupe 20%");  // empty rate: dph2
  EXPECT_EQ(j[8], "0.00/20.00 0.00/0.00 343300/311100  DPH na výstupe 20%");
  EXPECT_EQ(f.rows("i_odbfakt")[0].n("devizy"), 0);
}

TEST(Omberica, ARowWithoutARateStopsBeforeAnythingIsWritten) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  // The EUR row needs no rate and stands first, so zero documents shows that the whole file is
  // checked before the first write. Boxes pile up over the rounds, hence back().
  for (const char* kurz : {"", "0", "-385.5"}) {
    SCOPED_TRACE(kurz);
    omberica o;
    o.csubvfak = zdroj(f, "F1;1;;2024-05-02;2024-05-16;;120;100;;;EUR;;;omb.sk;;;;20\r\n"
                          "F9;2;;2024-05-02;2024-05-16;;2000;1600;;;HUF;;;omb.hu;;;" +
                              std::string(kurz) + ";27\r\n");
    EXPECT_FALSE(o.import());
    ASSERT_FALSE(f.boxes().empty());
    EXPECT_NE(f.boxes().back().text.find("F9"), std::string::npos);
    EXPECT_EQ(f.rows("i_doklady").size(), 0u);
    EXPECT_TRUE(fs::exists(f.path("omb.csv")));
  }
}

}  // namespace
}  // namespace trav::importstest
