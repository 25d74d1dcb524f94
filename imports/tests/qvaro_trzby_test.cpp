// The sales summary import from another firm folder (qvaro_trzby).
#include "imports/tests/imports_test_support.h"
#include "imports/xml_imports.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;
using xb::dbf::field;

// The source table's columns: pr_cena is the amount without VAT and pr_cenadph the amount with it.
Fields dokladFields() {
  return {field("id_dl", 'C', 14),    field("dod_list", 'C', 10), field("datum", 'D', 8),
          field("faktura", 'C', 10),  field("partner", 'C', 4),   field("stredisko", 'C', 3),
          field("zakazka", 'C', 10),  field("druh_poh", 'C', 2),  field("pr_vyd", 'C', 1),
          field("pr_cena", 'N', 12, 2), field("pr_cenadph", 'N', 12, 2)};
}

// The defaults 01 and V are the combination the import counts; a row that differs in either one is
// left out.
Cells dok(const std::string& id, const std::string& fa, const std::string& partner, Value datum, double bez, double s,
          const std::string& druh = "01", const std::string& smer = "V") {
  return {{"id_dl", C(id)},          {"dod_list", C("DL" + id)}, {"datum", datum},     {"faktura", C(fa)},
          {"partner", C(partner)},   {"stredisko", C("001")},    {"zakazka", C("Z1")}, {"druh_poh", C(druh)},
          {"pr_vyd", C(smer)},       {"pr_cena", N(bez)},        {"pr_cenadph", N(s)}};
}

TEST(QvaroTrzby, DocumentsOfAnInvoiceAreSummedAndPartnersMapped) {
  ImportFirm f;
  f.partners({{{"partner", C("0001")}, {"nazov", C("Vlastný A")}, {"ico", C("111")}}});
  fs::create_directories(f.path("zdroj"));
  Fields pf = fullPartnerFields(4);
  pf.push_back(field("famiesto", 'C', 4));
  // P1 is matched by ico 111 to the firm's own 0001. P2 points through famiesto to P3, whose ico
  // 222 is new here, so P3's data are added as 0002. P4 points to a code that does not exist, so
  // its documents get an empty partner and no partner row is added.
  makeTable(f.path("zdroj/partner.dbf"), pf,
            {{{"partner", C("P1")}, {"nazov", C("Zdroj A")}, {"ico", C("111")}},
             {{"partner", C("P2")}, {"nazov", C("Pobočka")}, {"ico", C("333")}, {"famiesto", C("P3")}},
             {{"partner", C("P3")}, {"nazov", C("Centrála")}, {"ico", C("222")}, {"mesto", C("Nitra")}},
             {{"partner", C("P4")}, {"nazov", C("Bez miesta")}, {"famiesto", C("XX")}}});
  // D1 to D3 share invoice 123 and become one document: 100 + 10 + 1 = 111 without VAT and 120 +
  // 12 + 1.2 = 133.2 with it, leaving 22.2 tax. D4, D5 and D9 drop out by type, direction and
  // date. D7 and D8 have no invoice number and stay separate, so nine rows give four documents.
  makeTable(f.path("zdroj/skl_dokl.dbf"), dokladFields(),
            {dok("D1", "123", "P1", D(2024, 12, 25), 100, 120), dok("D2", "123", "P1", D(2024, 12, 26), 10, 12),
             dok("D3", "123", "P1", D(2024, 12, 31), 1, 1.2), dok("D4", "124", "P1", D(2024, 12, 5), 5, 6, "02"),
             dok("D5", "125", "P1", D(2024, 12, 5), 5, 6, "01", "P"), dok("D6", "126", "P2", D(2024, 12, 6), 50, 50),
             dok("D7", "", "P4", D(2024, 12, 7), 7, 7), dok("D8", "", "P4", D(2024, 12, 8), 8, 8),
             dok("D9", "127", "P1", D(2025, 1, 1), 9, 9)});
  auto form = importstest::form();
  qvaro_trzby q;
  q.formular = form;
  q.czdrojfa = f.path("zdroj");
  q.zac_ob = D(2024, 12, 1);
  // Both ends belong to the period: D3 on 31 December counts, D9 a day later does not.
  q.kon_ob = D(2024, 12, 31);
  ASSERT_TRUE(q.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  EXPECT_TRUE(fs::exists(f.path("import.dbc")));
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0].s("pdoklad") + "|" + docs[0].s("faktura") + "|" + docs[0].s("doklad") + "|" + docs[0].s("partner"),
            "D1|123|123|0001");
  EXPECT_EQ(docs[1].s("partner"), "0002");  // the invoicing place, added
  EXPECT_EQ(docs[2].s("pdoklad") + "|" + docs[2].s("partner") + "|" + docs[3].s("pdoklad"), "D7||D8");
  auto odb = f.rows("i_odbfakt");
  EXPECT_DOUBLE_EQ(odb[0].n("cena"), 133.2);
  // 8 January is 14 days after 25 December, the date of D1, the first of the summed documents.
  EXPECT_EQ(odb[0].f.at("dat_splat").julian(), xb::julianFromYmd(2025, 1, 8));
  auto dph = f.rows("i_dph");
  EXPECT_DOUBLE_EQ(dph[0].n("vsum23t"), 111);
  EXPECT_DOUBLE_EQ(dph[0].n("vdan23t"), 22.2);
  auto j = f.rows("i_dennik");
  // Only invoice 123 has tax and so a third line; where both amounts are equal, as in D6, the tax
  // line is omitted.
  ASSERT_EQ(j.size(), 3u + 2u + 2u + 2u);
  EXPECT_EQ(j[2].s("nazov") + "|" + j[2].s("ucet"), "DPH na výstupe|343020");
  EXPECT_EQ(j[0].s("ucet") + "/" + j[0].s("suv_ucet"), "311001/604001");
  auto prt = f.rows("partner");
  ASSERT_EQ(prt.size(), 2u);
  EXPECT_EQ(prt[1].s("nazov") + "|" + prt[1].s("mesto") + "|" + prt[1].s("ico"), "Centrála|Nitra|222");
  EXPECT_EQ(form->get("nteplomercelkom").toDouble(), 4);
}

// The source folder is checked before the import tables are created, so a wrong path leaves the
// firm's folder without them.
TEST(QvaroTrzby, AMissingSourceWritesNothing) {
  ImportFirm f;
  qvaro_trzby q;
  q.czdrojfa = f.path("nikde");
  q.zac_ob = D(2024, 1, 1);
  q.kon_ob = D(2024, 12, 31);
  EXPECT_FALSE(q.import());
  EXPECT_FALSE(fs::exists(f.path("i_doklady.dbf")));
}

}  // namespace
}  // namespace trav::importstest
