// The housing-fee prescription import (lozvenka).
#include "imports/tests/imports_test_support.h"
#include "imports/xml_imports.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;
using xb::dbf::field;

// Layout of the prescription source that both tests write: 13 base fields, then a zddphNN and a
// niedphNN amount for each of 20 suffixes, 53 fields in total. The order matters to the second
// test, which pops the last field, niedph22, to get a source that lacks one.
Fields predpisFields() {
  Fields f = {field("cstred", 'C', 3),      field("kmcb", 'N', 7),        field("ciuz", 'N', 1),
              field("dtplatn", 'D', 8),     field("cfak", 'C', 16),       field("meno", 'C', 40),
              field("ico", 'C', 12),        field("icdph", 'C', 14),      field("dic", 'C', 12),
              field("spk_cenasp", 'N', 10, 2), field("spk_zddph", 'N', 10, 2), field("spk_dph", 'N', 10, 2),
              field("spk_niedph", 'N', 10, 2)};
  // The suffixes have gaps: 12 and 19 are not in the list.
  for (const char* n : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "13", "14", "15", "16", "17",
                        "18", "20", "21", "22"}) {
    f.push_back(field(std::string("zddph") + n, 'N', 10, 2));
    f.push_back(field(std::string("niedph") + n, 'N', 10, 2));
  }
  return f;
}

// The three source rows take three ways to a partner. The first matches by name although the case
// differs, the second has an unknown name and no ico and stays without a partner, and the third
// has an unknown ico and gets a new record, numbered 000010 after the highest code 000009.
TEST(Lozvenka, SecondSetBuiltNumbersAndPartnersByName) {
  ImportFirm f(6);
  ASSERT_TRUE(exports::vytvorimpdbc());
  f.partners({{{"partner", C("000007")}, {"nazov", C("Ján Novák")}}, {{"partner", C("000009")}, {"ico", C("99")}}});
  makeTable(f.path("predpis.dbf"), predpisFields(),
            {{{"cstred", C("004")}, {"kmcb", N(1234567)}, {"ciuz", N(1)}, {"dtplatn", D(2024, 3, 15)},
              {"meno", C("JÁN NOVÁK")}, {"spk_cenasp", N(60)}, {"spk_niedph", N(60)}, {"niedph13", N(50)},
              {"zddph01", N(4)}, {"niedph01", N(6)}, {"zddph02", N(3)}, {"niedph02", N(-3)}},
             {{"cstred", C("003")}, {"kmcb", N(55)}, {"ciuz", N(2)}, {"dtplatn", D(2024, 4, 1)}, {"cfak", C("FX12345")},
              {"meno", C("Nikto")}, {"spk_cenasp", N(10)}, {"niedph05", N(10)}},
             {{"kmcb", N(56)}, {"dtplatn", D(2024, 4, 1)}, {"meno", C("Firma")}, {"ico", C("12345678")},
              {"icdph", C("SK2020")}, {"spk_cenasp", N(12)}, {"spk_zddph", N(10)}, {"spk_dph", N(2)},
              {"zddph05", N(10)}}});
  lozvenka l;
  // Read before import() these members hold the first set; the same members read afterwards show
  // that import() itself switched them.
  EXPECT_EQ(l.ucet_pohl + "/" + l.strd_nakl + "/" + l._13psprav, "311003/003/602300");
  l.csubpredpis = f.path("predpis.dbf");
  ASSERT_TRUE(l.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  EXPECT_TRUE(l.ldruhe);
  EXPECT_EQ(l.ucet_pohl + "/" + l.strd_nakl + "/" + l._18udrspoc, "311004/004/324406");
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 3u);
  // With kmcb 1234567 and ciuz 1 written as 01 the number is 123456701. Its last eight digits and
  // 202403 from dtplatn make the 14 characters of pdoklad.
  EXPECT_EQ(docs[0].s("pdoklad") + "|" + docs[0].s("doklad") + "|" + docs[0].s("partner") + "|" + docs[0].s("stredisko"),
            "23456701202403|1234567240|000007|004");
  EXPECT_EQ(docs[0].s("faktura").substr(0, 10), "0123456701");
  EXPECT_EQ(docs[1].s("pdoklad") + "|" + docs[1].s("partner"), "12345|");  // not found by name: none made
  EXPECT_EQ(docs[2].s("partner"), "000010");
  auto odb = f.rows("i_odbfakt");
  EXPECT_EQ(odb[0].s("v_symbol"), "123456701");
  auto dph = f.rows("i_dph");
  EXPECT_EQ(dph[0].s("kv") + dph[2].s("kv"), "D2A1");
  std::vector<std::string> j;
  for (const auto& r : f.rows("i_dennik"))
    if (r.s("pdoklad") == docs[0].s("pdoklad"))
      j.push_back(xb::alltrim(xb::str(r.n("ma_dat"), 10, 2)) + "/" + xb::alltrim(xb::str(r.n("dal"), 10, 2)) + " " +
                  r.s("ucet") + "/" + r.s("suv_ucet") + " " + r.s("stredisko") + " " + r.s("nazov"));
  // The credit lines add up to the 60.00 debit: 4 + 6 of suffix 01 give 10.00 and niedph13 gives
  // 50.00. Suffix 02 sums to 3 - 3 = 0 and gets no line, while the VAT line is written even at
  // zero.
  EXPECT_EQ(j, (std::vector<std::string>{"60.00/0.00 311004/ 004 JÁN NOVÁK", "0.00/10.00 479401/311004 004 JÁN NOVÁK",
                                         "0.00/50.00 602302/311004 001 JÁN NOVÁK",
                                         "0.00/0.00 343020/311004 004 Daň z pridanej hodnoty"}));
  auto prt = f.rows("partner");
  ASSERT_EQ(prt.size(), 3u);
  EXPECT_EQ(prt[2].s("drc") + "|" + prt[2].s("druh_part"), "SK2020|OD");
}

TEST(Lozvenka, SourceThatCannotBeOpenedOrLacksAField) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  lozvenka l;
  l.csubpredpis = f.path("nie.dbf");
  EXPECT_FALSE(l.import());
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Problém s otvorením súboru pre import");
  EXPECT_EQ(f.boxes()[0].title, "Import");
  Fields bez = predpisFields();
  // Without niedph22 the file opens but the import still fails, and no document is stored.
  bez.pop_back();
  makeTable(f.path("predpis.dbf"), bez, {{{"kmcb", N(1)}, {"meno", C("A")}}});
  l.csubpredpis = f.path("predpis.dbf");
  EXPECT_FALSE(l.import());
  EXPECT_EQ(f.rows("i_doklady").size(), 0u);
}

}  // namespace
}  // namespace trav::importstest
