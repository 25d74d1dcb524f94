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

}  // namespace
