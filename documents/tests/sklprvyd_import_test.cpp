// The line export of a real form over a DBF firm: the file's name and
// columns, the values it carries, the old FoxBASE+ variant, and a failed
// write that leaves the earlier file whole.
#include "documents/sklprvyd_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "documents/tests/documents_test_support.h"
#include "xbase/dbf/table.h"

using namespace trav;
using namespace trav::doctest;
namespace fs = std::filesystem;

namespace {

std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Export {
  DocFirm f;
  std::shared_ptr<sklprvyd> form = openForm("V");
  std::string out = f.path("out");
  Export() {
    fs::create_directories(out);
    form->fa->dod_list = "VY-2024/15";
    fillLine(*form, "A1", 2);
    ui::FormSession in(form.get());
    xb::Cursor& c = xb::session().need("skv");
    c.replace({{"cena", N(24)}, {"cenasdph", N(28.8)}, {"mer_jed2", C("kar")}, {"koefmj2", N(12)}});
    c.appendBlank();
    c.replace({{"sklcis", C("A2")}, {"mnozstvo", N(0)}, {"cena", N(5)}});
    c.appendBlank();
    c.replace({{"sklcis", C("A3")}, {"mnozstvo", N(1)}, {"cena", N(7)}, {"n_cena", N(3)}});
  }
};

TEST(LineExport, TheFileCarriesTheLinesWithAQuantityInTheSecondUnitAndTheSellingPrice) {
  Export t;
  ASSERT_TRUE(exportLines(*t.form, t.out, false));
  const fs::path file = fs::path(t.out) / "VY202415.dbf";
  ASSERT_TRUE(fs::exists(file));
  auto tab = xb::dbf::Table::open(file.string());
  std::vector<std::string> names;
  for (const auto& fd : tab->fields()) {
    names.push_back(xb::lower(fd.name));
    if (xb::lower(fd.name) == "por_c") {
      EXPECT_EQ(std::make_tuple(fd.type, fd.width, fd.decimals), std::make_tuple('N', 4, 0));
    }
    if (xb::lower(fd.name) == "dan") {
      EXPECT_EQ(std::make_tuple(fd.type, fd.width, fd.decimals), std::make_tuple('N', 2, 0));
    }
  }
  tab->close();
  // The columns of the line cursor, in its order.
  {
    ui::FormSession in(t.form.get());
    std::vector<std::string> skv;
    for (const auto& fd : xb::session().need("skv").fields()) skv.push_back(xb::lower(fd.name));
    EXPECT_EQ(names, skv);
    EXPECT_EQ(names.front(), "por_c");
  }
  auto rows = xbtest::rowsOf(file.string());
  ASSERT_EQ(rows.size(), 2u);  // the line of quantity 0 stays out
  EXPECT_EQ(rows[0].s("sklcis"), "A1");
  EXPECT_DOUBLE_EQ(rows[0].n("mnozstvo"), 24);
  EXPECT_DOUBLE_EQ(rows[0].n("cena"), 2);
  EXPECT_DOUBLE_EQ(rows[0].n("n_cena"), 2);
  EXPECT_EQ(rows[0].s("psklcis"), "A1");
  EXPECT_EQ(rows[1].s("sklcis"), "A3");
  EXPECT_DOUBLE_EQ(rows[1].n("n_cena"), 7);
  EXPECT_DOUBLE_EQ(rows[1].n("mnozstvo"), 1);
  EXPECT_EQ(bytes(file)[0], char(0x30));
  // The old variant.
  ASSERT_TRUE(exportLines(*t.form, t.out, true));
  EXPECT_EQ(bytes(file)[0], char(0x03));
  EXPECT_EQ(xbtest::rowsOf(file.string()).size(), 2u);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.out), fs::directory_iterator()), 1);
}

TEST(LineExport, AFailedWriteSaysWhyAndKeepsTheEarlierFile) {
  Export t;
  ASSERT_TRUE(exportLines(*t.form, t.out, false));
  const fs::path file = fs::path(t.out) / "VY202415.dbf";
  const std::string before = bytes(file);
  t.f.shown->shown.clear();
  // A folder whose name is taken by a file cannot hold the new table.
  std::ofstream(t.f.path("plain")) << "x";
  EXPECT_FALSE(exportLines(*t.form, t.f.path("plain"), false));
  ASSERT_EQ(t.f.boxes().size(), 1u);
  EXPECT_EQ(t.f.boxes()[0].text.rfind("Pri vytváraní súboru sa vyskytla chyba !\r\n(", 0), 0u);
  EXPECT_EQ(t.f.boxes()[0].text.back(), ')');
  EXPECT_EQ(t.f.boxes()[0].title, "Export");
  // The target itself cannot be replaced: a folder stands in its place.
  t.f.shown->shown.clear();
  fs::path other = fs::path(t.out) / "second";
  fs::create_directories(other / "VY202415.dbf" / "x");
  EXPECT_FALSE(exportLines(*t.form, other.string(), false));
  EXPECT_EQ(t.f.boxes().size(), 1u);
  EXPECT_TRUE(fs::is_directory(other / "VY202415.dbf"));
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
  EXPECT_EQ(bytes(file), before);
  // An empty folder name is refused.
  EXPECT_FALSE(exportLines(*t.form, "", false));
}

TEST(LineImport, AnExportedFileComesBackAndANamelessLineWithoutCardIsRefused) {
  Export t;
  t.f.card("A3", "001", 5);  // the nameless exported line's card
  ASSERT_TRUE(exportLines(*t.form, t.out, false));
  const std::string file = (fs::path(t.out) / "VY202415.dbf").string();
  auto other = openForm("P");
  ASSERT_TRUE(importLines(*other, file));
  {
    Lines l(*other);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(cell(l[0], "sklcis"), "A1");
    EXPECT_EQ(cell(l[0], "pov_sklcis"), "A1");
    EXPECT_EQ(num(l[0], "por_c"), 1);
    EXPECT_EQ(num(l[1], "por_c"), 2);
    EXPECT_DOUBLE_EQ(num(l[0], "mnozstvo"), 24);
  }
  // A line without a name whose item is not in the cards.
  xb::createTableWithRows(
      t.f.path("bad.dbf"),
      {xb::dbf::field("sklcis", 'C', 6), xb::dbf::field("druh", 'C', 40), xb::dbf::field("mnozstvo", 'N', 11, 3)},
      {{C("A1"), C("Named"), N(1)}, {C("123"), C(""), N(2)}});
  t.f.shown->shown.clear();
  EXPECT_FALSE(importLines(*other, t.f.path("bad.dbf")));
  ASSERT_EQ(t.f.boxes().size(), 1u);
  EXPECT_EQ(t.f.boxes()[0].text,
            "Skladové číslo '123' sa nenachádza v kmeňovej databáze, import sa "
            "nemôže uskutočniť.\r\n"
            "Zaktualizujte si najprv číselník skladových kariet !");
  EXPECT_EQ(t.f.boxes()[0].title, "Import dokladu");
  Lines after(*other);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(cell(after[0], "sklcis"), "");
}

TEST(LineExport, ASaleNeedsAPartnerWithABuiltInFormat) {
  struct Case {
    const char* name;
    std::string partner, format;
    const char* message;
    const char* title;
  } cases[] = {
      {"no partner", "", "", "Nezadali ste odberateľa...", "Tlač dokladu"},
      {"no format", "0042", "", "Odberateľ nemá definovaný formát pre export dodacieho listu", "Export DL"},
      {"a program's name", "0042", "rm -rf", "Odberateľ nemá definovaný formát pre export dodacieho listu",
       "Export DL"},
      {"the built-in export", "0042", "EXPDLQVR", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Export t;
    xb::createTableWithRows(t.f.path("partner.dbf"),
                            {xb::dbf::field("partner", 'C', 4), xb::dbf::field("prgexpdl", 'C', 10)},
                            {{C("0042"), C(c.format)}});
    {
      ui::FormSession in(t.form.get());
      opendbf(Value::character("partner"), Value::number(1));
    }
    t.form->fa->druhobratu = "02";
    t.form->Vyb_partner.txtprij.Value = C(c.partner);
    t.f.shown->shown.clear();
    const bool done = exportDokladu(*t.form, t.out, false);
    EXPECT_EQ(done, c.message == nullptr);
    EXPECT_EQ(fs::exists(fs::path(t.out) / "VY202415.dbf"), c.message == nullptr);
    if (c.message) {
      ASSERT_EQ(t.f.boxes().size(), 1u);
      EXPECT_EQ(t.f.boxes()[0].text, c.message);
      EXPECT_EQ(t.f.boxes()[0].title, c.title);
    }
  }
}

// An order form over a firm with the cards A1 (catalogue number K-1) and the
// customer table naming ABC as partner 0042.
struct OrderFile {
  DocFirm f;
  std::shared_ptr<sklprvyd> form;
  std::string file;
  explicit OrderFile(bool dated = true, bool withIdent = true) {
    f.card("A1", "001", 5);
    {
      xb::SelectGuard keep;
      opendbf(Value::character("druh_skl"), Value::number(1));
      xb::Cursor& c = xb::session().need("druh_skl");
      c.goTop();
      c.replace({{"objcis", C("K-1")}, {"mer_jed", C("ks")}});
      xb::session().closeTables();
    }
    xb::createTableWithRows(f.path("o_partobj.dbf"),
                            {xb::dbf::field("ident", 'C', 10), xb::dbf::field("partner", 'C', 4),
                             xb::dbf::field("zskupina", 'C', 5)},
                            {{C("XYZ"), C("0001"), C("")}, {C("ABCDEF"), C("0042"), C("G1")}});
    std::vector<xb::dbf::FieldDef> fields;
    if (withIdent) fields.push_back(xb::dbf::field("ident", 'C', 10));
    fields.push_back(xb::dbf::field("objcis", 'C', 20));
    if (dated) fields.push_back(xb::dbf::field("datum", 'D'));
    fields.push_back(xb::dbf::field("obj_orig", 'C', 20));
    fields.push_back(xb::dbf::field("mnozstvo", 'N', 11, 3));
    fields.push_back(xb::dbf::field("cena", 'N', 12, 3));
    fields.push_back(xb::dbf::field("druh", 'C', 40));
    std::vector<std::vector<Value>> rows;
    for (auto [cat, q] : {std::pair<const char*, double>{"K-1", 3}, {"K-9", 1}, {"K-8", 2}}) {
      std::vector<Value> r;
      if (withIdent) r.push_back(C("ABC"));
      r.push_back(C(cat));
      if (dated) r.push_back(Value::date(xb::julianFromYmd(2026, 3, 2)));
      r.push_back(C("PO-55"));
      r.push_back(N(q));
      r.push_back(N(4.5));
      r.push_back(C("their name"));
      rows.push_back(r);
    }
    xb::createTableWithRows(f.path("partner.dbf"), {xb::dbf::field("partner", 'C', 4), xb::dbf::field("nazov", 'C', 30)},
                            {{C("0042"), C("ABC s.r.o.")}, {C("0007"), C("Iný")}});
    file = f.path("abc_0042.dbf");
    xb::createTableWithRows(file, fields, rows);
    form = openForm("V", [](sklprvyd& fm) { fm.lobjed = true; });
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& b : f.boxes()) out.push_back(b.text);
    return out;
  }
};

TEST(OrderFileImport, TheCustomersFileBecomesTheLinesAndUnknownNumbersComeWithoutAnItem) {
  OrderFile t;
  EXPECT_EQ(lineRoute(*t.form, true), LineRoute::OrderFile);
  t.f.shown->shown.clear();
  ASSERT_TRUE(importobjqvaro(*t.form, t.file));
  // The customer of the file's first three letters became the partner.
  EXPECT_EQ(xb::alltrim(t.form->Vyb_partner.txtprij.Value.str()), "0042");
  const std::string unknown =
      "' sa nenachádza v kmeňovej databáze, import položky sa uskutoční bez skladového čísla.\r\n"
      "Bude potrebné vytvoriť skladovú kartu !";
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"Objednacie číslo 'K-9" + unknown, "Objednacie číslo 'K-8" + unknown}));
  Lines l(*t.form);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(cell(l[0], "sklcis"), "A1");
  EXPECT_EQ(cell(l[0], "druh"), "Karta A1");
  EXPECT_EQ(cell(l[0], "mer_jed"), "ks");
  EXPECT_EQ(cell(l[0], "pov_sklcis"), "A1");
  EXPECT_DOUBLE_EQ(num(l[0], "mnozstvo"), 3);
  EXPECT_DOUBLE_EQ(num(l[0], "cena"), 4.5);
  EXPECT_EQ(cell(l[1], "sklcis"), "");
  EXPECT_EQ(cell(l[1], "druh"), "") << "the file's name never stands for the card's";
  EXPECT_DOUBLE_EQ(num(l[2], "por_c"), 3);
  EXPECT_EQ(t.form->fa->obj_ordatum.julian(), xb::julianFromYmd(2026, 3, 2));
  EXPECT_EQ(t.form->fa->obj_orig, "PO-55");
}

TEST(OrderFileImport, AnotherCustomersFileIsAskedAboutAndAFileWithoutIdentIsRefused) {
  {
    OrderFile t;
    t.form->Vyb_partner.txtprij.Value = C("0007");
    t.f.shown->shown.clear();
    t.f.shown->answers.push_back(xb::mb::AnswerNo);
    EXPECT_FALSE(importobjqvaro(*t.form, t.file));
    EXPECT_EQ(t.texts(), std::vector<std::string>{"Pozor ! Importované údaje nepatria partnerovi č. 0042 !\r\n"
                                                  "I napriek tomu chcete údaje importovať ?"});
    EXPECT_EQ(t.f.boxes()[0].title, "Kontrola odberateľa");
    EXPECT_EQ(xb::alltrim(t.form->Vyb_partner.txtprij.Value.str()), "0007");
    EXPECT_EQ(Lines(*t.form).size(), 1u) << "the document is unchanged";
  }
  {
    OrderFile t(false, false);
    t.f.shown->shown.clear();
    EXPECT_FALSE(importobjqvaro(*t.form, t.file));
    ASSERT_EQ(t.f.boxes().size(), 1u);
    EXPECT_EQ(t.f.boxes()[0].text,
              "Vybraný súbor nie je súbor s objednávkou formátu QVARO, alebo súbor je poškodený.");
    EXPECT_EQ(t.f.boxes()[0].title, "Import objednávky");
  }
  {
    // Without `datum` the header's order date and number stay.
    OrderFile t(false, true);
    t.form->fa->obj_orig = "MINE";
    ASSERT_TRUE(importobjqvaro(*t.form, t.file));
    EXPECT_EQ(t.form->fa->obj_orig, "MINE");
  }
}

TEST(LineExport, AnIssueAtPurchasePriceOutsideEditModeAsksAndNoWritesNothing) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    Export t;
    t.f.setting("s_vexpnc", L(true));
    t.f.shown->answers.push_back(yes ? xb::mb::AnswerYes : xb::mb::AnswerNo);
    t.f.shown->shown.clear();
    EXPECT_EQ(exportDokladu(*t.form, t.out, false), yes);
    ASSERT_GE(t.f.boxes().size(), 1u);
    EXPECT_EQ(t.f.boxes()[0].text,
              "Export v nákupnej cene je možné uskutočniť až po zaradení dokladu\r\nv režime úprav.\r\n"
              "Chcete exportovať v predajnej cene ?");
    EXPECT_EQ(t.f.boxes()[0].title, "Export v nákupnej cene");
    EXPECT_EQ(fs::exists(fs::path(t.out) / "VY202415.dbf"), yes);
    if (yes) EXPECT_DOUBLE_EQ(xbtest::rowsOf((fs::path(t.out) / "VY202415.dbf").string())[1].n("n_cena"), 7);
  }
}

TEST(LineExport, AnIssueAtPurchasePriceWritesTheRowsOfThePurchasePriceCursor) {
  Export t;
  t.f.setting("s_vexpnc", L(true));
  {
    // The engine's purchase-price cursor as the export finds it.
    ui::FormSession in(t.form.get());
    xb::Cursor& n = xb::session().createCursor(
        "skvn", xb::parseFieldList("por_c N(3), sklcis C(6), mnozstvo N(10,3), cena N(11,3), n_cena N(11,3), "
                                   "psklcis C(6), mer_jed2 C(3), koefmj2 N(9,4)"));
    n.append({{1, C("A1")}, {2, N(2)}, {3, N(6)}, {4, N(6)}, {6, C("kar")}, {7, N(12)}});
    n.append({{1, C("A2")}, {2, N(0)}, {3, N(1)}, {4, N(1)}});
  }
  ASSERT_TRUE(exportLines(*t.form, t.out, false));
  auto rows = xbtest::rowsOf((fs::path(t.out) / "VY202415.dbf").string());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].s("psklcis"), "A1");
  EXPECT_DOUBLE_EQ(rows[0].n("mnozstvo"), 24);
  EXPECT_DOUBLE_EQ(rows[0].n("cena"), 0.5);
  EXPECT_DOUBLE_EQ(rows[0].n("n_cena"), 0.5);
  ui::FormSession in(t.form.get());
  EXPECT_FALSE(xb::session().used("skvn")) << "the next export builds it anew";
}

TEST(LineExport, AnEditedIssueAtPurchasePriceCarriesThePricesOfItsStockLayers) {
  Export t;
  t.f.setting("s_vexpnc", L(true));
  {
    // The posted issue D1 took 2 of A1 at 1.5 from its layers, A3 at 4.
    xb::SelectGuard keep;
    opendbf(Value::character("skl_pnc"), Value::number(1));
    xb::Cursor& p = xb::session().need("skl_pnc");
    for (auto [card, q, nc] : {std::tuple<const char*, double, double>{"A1", 2, 1.5}, {"A3", 1, 4}}) {
      xb::Row r;
      r.set("id_dl", C("D1")).set("pr_vyd", C("V")).set("skl_cislo", C(card)).set("mnozstvo", N(q)).set("nak_cena", N(nc));
      p.appendRow(r);
    }
    xb::session().closeAlias("skl_pnc");
  }
  t.form->fa->id_dl = "D1";
  t.form->lrezimupravy = true;
  t.f.shown->shown.clear();
  ASSERT_TRUE(exportDokladu(*t.form, t.out, false));
  EXPECT_TRUE(t.f.boxes().empty()) << "no question in edit mode";
  auto rows = xbtest::rowsOf((fs::path(t.out) / "VY202415.dbf").string());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].s("sklcis"), "A1");
  EXPECT_EQ(rows[0].s("psklcis"), "A1");
  EXPECT_DOUBLE_EQ(rows[0].n("n_cena"), 1.5 / 12) << "the purchase price, in the second unit";
  EXPECT_DOUBLE_EQ(rows[0].n("mnozstvo"), 24);
  EXPECT_EQ(rows[1].s("sklcis"), "A3");
  EXPECT_DOUBLE_EQ(rows[1].n("n_cena"), 4);
  ui::FormSession in(t.form.get());
  EXPECT_FALSE(xb::session().used("skvn"));
}

}  // namespace
