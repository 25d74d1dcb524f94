// The header of the stock document form on a DBF firm on disk: repricing by
// price level and with "Pr. ceny", the date against the last closing, a
// closed job, and the posting button of a cash sale.
#include <gtest/gtest.h>

#include <filesystem>

#include "documents/tests/documents_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/value/date.h"

namespace {

using namespace trav;
using namespace trav::doctest;

void prices(const std::string& no, double ci, double cdi, double cii, double cdii) {
  xb::SelectGuard keep;
  opendbf(Value::character("druh_skl"), Value::number(1));
  auto& c = xb::session().need("druh_skl");
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    if (xb::alltrim(c.get("skl_cislo").str()) != no) continue;
    c.replace("p_ci", N(ci)), c.replace("p_cdi", N(cdi)), c.replace("p_cii", N(cii)), c.replace("p_cdii", N(cdii));
  }
  xb::session().closeTables();
}

void put(sklprvyd& f, const char* field, const Value& v) {
  ui::FormSession in(&f);
  xb::session().need("skv").replace(field, v);
}
void go(sklprvyd& f, uint32_t rec) {
  ui::FormSession in(&f);
  xb::session().need("skv").go(rec);
}
std::pair<double, double> priceOf(sklprvyd& f, size_t line) {
  Lines l(f);
  return {num(l[line], "cena"), num(l[line], "cenasdph")};
}
using P = std::pair<double, double>;

TEST(DocumentHeader, APriceLevelRepricesTheCurrentLineOrEveryLine) {
  DocFirm f;
  f.card("A1", "001", 10);
  f.card("B1", "001", 10);
  f.card("C1", "001", 10);
  prices("A1", 100, 120, 90, 108);
  prices("B1", 50, 60, 40, 48);
  prices("C1", 30, 36, 20, 24);
  auto form = openForm("V");
  fillLine(*form, "A1", 1);
  form->pridajzaznam(false);
  fillLine(*form, "B1", 1);
  form->pridajzaznam(false);
  fillLine(*form, "C1", 1);
  put(*form, "id_akcia", N(5));  // a promotion line keeps its prices
  form->nspzmenycu = 1;
  go(*form, 2);
  form->Cbocenuroven.selectValue(C("2"));
  form->cbocenuroven_zmena();
  EXPECT_EQ(priceOf(*form, 0), P(10, 0));
  EXPECT_EQ(priceOf(*form, 1), P(40, 48));
  EXPECT_EQ(priceOf(*form, 2), P(10, 0));
  // The button reprices every line, also in edit mode; a user's change there does not.
  form->lrezimupravy = true;
  form->Cbocenuroven.selectValue(C("1"));
  form->cbocenuroven_zmena();
  EXPECT_EQ(priceOf(*form, 1), P(40, 48));
  form->Cmdceny.Click();
  EXPECT_EQ(priceOf(*form, 0), P(100, 120));
  EXPECT_EQ(priceOf(*form, 1), P(50, 60));
  EXPECT_EQ(priceOf(*form, 2), P(10, 0));
  // "Pr.cena=0" without purchase prices: 0 and 0 on every line.
  put(*form, "n_cena", N(7));
  form->Cbocenuroven.selectValue(C("4"));
  form->cbocenuroven_zmena(C("4"));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(priceOf(*form, i), P(0, 0)) << i;
  form->lpovolnc = true;
  form->cbocenuroven_zmena(C("4"));
  EXPECT_EQ(priceOf(*form, 2), P(7, 7));  // the line's VAT rate is 0
  form->lrezimupravy = false;
  form->Release();
}

TEST(DocumentHeader, TheDateMayNotLieBeforeTheLastClosing) {
  DocFirm f;
  {
    xb::SelectGuard keep;
    opendbf(Value::character("skl_dokl"), Value::number(1));
    xb::Row r;
    r.set("id_dl", C("Z1")).set("pr_vyd", C("P")).set("druh_poh", C("07")).set("datum", D(2026, 3, 10));
    xb::session().need("skl_dokl").appendRow(r);
    xb::session().closeTables();
  }
  auto form = openForm("V");
  form->Txtdatum.setValue(D(2026, 3, 10));
  EXPECT_TRUE(form->txtdatum_valid());
  EXPECT_TRUE(form->Skl->lzaok14);
  form->Txtdatum.setValue(D(2026, 3, 9));
  EXPECT_FALSE(form->txtdatum_valid());
  ASSERT_FALSE(f.boxes().empty());
  EXPECT_EQ(f.boxes().back().text, "Dátum zadávaného dokladu je nižší ako dátum poslednej uzávierky !!!");
  EXPECT_EQ(f.boxes().back().title, "Kontrola dátumu dokladu");
  form->Release();
}

TEST(DocumentHeader, AClosedJobIsRefused) {
  DocFirm f;
  f.setting("s_uzamza", L(true));
  auto form = openForm("V");
  {
    ui::FormSession in(form.get());
    auto& z = xb::session().createCursor("zakazka", xb::parseFieldList("zakazka C(10), nazov C(30), stav C(1)"));
    xb::Row r;
    r.set("zakazka", C("J1")).set("nazov", C("Oprava")).set("stav", C("K"));
    z.appendRow(r);
    z.goTop();
  }
  form->fa->zakazka = "J1";
  form->vyb_zak_zmena();
  ASSERT_FALSE(f.boxes().empty());
  EXPECT_EQ(f.boxes().back().text, "Zákazka je uzatvorená a už na ňu nesmie byť vyvorený doklad !");
  EXPECT_EQ(f.boxes().back().title, "Kontrola stavu zákazky");
  EXPECT_EQ(form->fa->zakazka, std::string(10, ' '));
  EXPECT_EQ(form->fa->zakazka_nazov, "Oprava");
  form->Release();
}

TEST(DocumentHeader, ACashSaleOfTheSalesFormKeepsPostingDisabled) {
  DocFirm f;
  f.card("A1", "001", 10);
  for (const char* kind : {"02", "05"}) {
    auto form = openForm("V");
    form->Name = "S_PREDAJ";
    form->fa->druhobratu = kind;
    fillLine(*form, "A1", 1);
    {
      ui::FormSession in(form.get());
      form->Skl->ksuma();
    }
    EXPECT_EQ(form->Cmdzarad.Enabled, std::string(kind) != "02") << kind;
    put(*form, "mnozstvo", N(0));
    form->Release();
  }
}

}  // namespace

namespace {

TEST(DocumentHeader, NumberedByWarehouseAChangeOfWarehouseTakesTheOtherSeries) {
  DocFirm f;
  f.setting("s_spc", N(2));
  xb::session().closeTables();
  std::filesystem::remove(f.dir.str("sklady.cdx"));
  auto t = [](const char* n, int w) { return xb::dbf::field(n, 'C', w); };
  xb::createTableWithRows(
      f.dir.str("sklady.dbf"),
      {t("sklad", 3), t("nazov", 30), xb::dbf::field("ineautcis", 'L', 1), t("inepred", 10), t("pcvydajky", 16)},
      {{C("001"), C("Hlavný"), L(true), C("V1-"), C("V1-3")}, {C("002"), C("Predajňa"), L(true), C("V2-"), C("V2-7")}});
  auto form = openForm("V");
  EXPECT_EQ(xb::alltrim(form->fa->sklad), "001");
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "V1-1");  // the series looks for the highest number posted
  EXPECT_EQ(form->Vskladu.sklad_nazov, "Hlavný");
  {
    // The user picks the other warehouse.
    ui::FormSession in(form.get());
    form->Vskladu.enterValue(C("002"));
  }
  EXPECT_EQ(xb::alltrim(form->fa->sklad), "002");
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "V2-1");
  EXPECT_EQ(form->Vskladu.sklad_nazov, "Predajňa");
  std::vector<std::string> held;
  for (const auto& r : storedRows("autcisl"))
    held.push_back(cell(r, "typobratu") + (r.find("blok")->asBool() ? " held" : " given back"));
  EXPECT_EQ(held, (std::vector<std::string>{"SV001 given back", "SV002 held"}));
  form->Release();
}

}  // namespace

namespace {

TEST(DocumentHeader, AnOrderOfTheDirectionMayBeTakenOver) {
  DocFirm f;
  auto t = [](const char* n, int w) { return xb::dbf::field(n, 'C', w); };
  xb::createTableWithRows(f.dir.str("o_dokl.dbf"),
                          {t("id_obj", 10), t("obj_cislo", 10), t("pr_vyd", 1), t("partner", 6), t("inykluc", 20),
                           t("zakazka", 10)},
                          {{C("OB1"), C("77"), C("V"), C("P1"), C("SN9"), C("J1")},
                           {C("OB2"), C("78"), C("P"), C("P2"), C(""), C("")}});
  auto form = openForm("V");
  // An order of the other direction is not offered.
  form->fa->objednavka = "78";
  form->txtobj_valid();
  EXPECT_TRUE(f.boxes().empty());
  // No keeps the header; Yes takes the order's partner, serial number and job.
  form->fa->objednavka = "77";
  f.shown->answers.push_back(xb::mb::AnswerNo);
  form->txtobj_valid();
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Objednávka '77' existuje. Chcete preniesť jej obsah do dokladu ?");
  EXPECT_EQ(f.boxes()[0].title, "Prevod objednávky");
  EXPECT_EQ(xb::alltrim(form->fa->partner), "");
  f.shown->answers.push_back(xb::mb::AnswerYes);
  form->txtobj_valid();
  EXPECT_EQ(xb::alltrim(form->fa->partner), "P1");
  EXPECT_EQ(xb::alltrim(form->fa->inykluc), "SN9");
  EXPECT_EQ(xb::alltrim(form->fa->zakazka), "J1");
  EXPECT_EQ(xb::alltrim(form->fa->id_obj), "OB1");
  form->Release();
}

}  // namespace

namespace {

TEST(DocumentHeader, InZeroPriceModeOnlySalesKindsLeaveTheZeroLevel) {
  DocFirm f;
  auto form = openForm("V", [](sklprvyd& s) { s.lprcena0 = true; });
  EXPECT_EQ(form->Cbocenuroven.Value.str(), "4");
  for (auto [kind, level] : {std::pair{"02", 1}, std::pair{"50", 4}, std::pair{"91", 1}}) {
    form->fa->druhobratu = kind;
    form->Vobratu.zmenahodnoty();
    EXPECT_EQ(form->Skl->ncenuroven, level) << kind;
    EXPECT_EQ(form->Cbocenuroven.Value.str(), std::to_string(level)) << kind;
    EXPECT_EQ(xb::alltrim(form->fa->druhobratu), kind);  // the warehouse change keeps the kind
  }
  form->Release();
}

}  // namespace
