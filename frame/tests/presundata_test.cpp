/*
 * Checks how presundata carries a firm's old tables into newly built structures in a building
 * folder and copies the result over the firm's folder, or, with `lkonstru` set, aligns the firm's
 * tables where they are. The rows of the new template table `dabacis` drive the walk, one table
 * per row. A fixture builds the structures from text definitions, old tables are written beside
 * them, and the default folder is set to the building folder before the call. Results are then
 * read from the files on disk. The last test covers the export of configuration files by
 * ini_export.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/definition_file.h"
#include "frame/instalaciafirmy.h"
#include "frame/startapp.h"
#include "frame/tests/test_tables.h"
#include "xbase/cdx/cdx_file.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// Stands in for the progress form. It takes the total, the position and the description, and
// `texts` keeps each description in the order it came.
class MoveHost : public xb::Object {
 public:
  double nteplomercelkom = 0, nteplomer = 0;
  std::string cpopis;
  std::vector<std::string> texts;
  XB_OBJECT_CLASS();
};

}  // namespace

XB_DEFINE_CLASS(MoveHost, xb::Object, b) {
  b.prop("nteplomercelkom", &MoveHost::nteplomercelkom)
      .prop("nteplomer", &MoveHost::nteplomer)
      .prop("cpopis", &MoveHost::cpopis);
  // Takes over assignments to `cpopis`, so it has to store the value itself; it also appends it to
  // `texts`, since the property alone would show only the last one.
  b.method("cpopis_assign", [](MoveHost& f, std::vector<Value>& a) {
    f.cpopis = a.at(0).str();
    f.texts.push_back(f.cpopis);
    return Value::logical(true);
  });
}

namespace {

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }

// Maps file names to contents for the regular files directly in the folder. Comparing two such
// maps shows a changed, an added and a removed file alike.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().filename().string()] = xbtest::readFile(e.path());
  return out;
}

std::string trimmed(const Value& v) { return xb::alltrim(v.isText() ? v.str() : std::string()); }

// A firm folder and a building folder with their structures, and the
// installation object pointed at them.
struct Move {
  // Declared first and so destroyed last: the folder, the presenter and the installation object go
  // before the runtime does.
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-presun"};
  std::string firm = dir / "firma";
  std::string temp = dir / "temp";
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<MoveHost> host = std::make_shared<MoveHost>();
  o_instalaciafirmy o;

  Move() {
    xb::setPresenter(shown);
    fs::create_directories(firm);
    fs::create_directories(temp);
    // The form must be on the list before presundata runs, because the installation object is not
    // given it directly.
    xb::forms().add(host);
    o.cadrfirmy = firm;
    o.cadrtemp = temp;
  }
  // The messages shown are printed only for a failed test. Tables and containers are closed here
  // because the body of a destructor runs before the members, among them the temporary folder, are
  // destroyed.
  ~Move() {
    if (::testing::Test::HasFailure())
      for (const auto& m : shown->shown) std::cerr << "  shown: " << m.kind << " " << m.title << ": " << m.text << "\n";
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
  }
  // Runs a whole definition in `folder`.
  void build(const std::string& folder, const std::string& def) {
    // The definition must begin with `database ` and a name on the first line. The keyword and its
    // space take 9 characters, so in `database sklad` the line ends at 14 and the 5 characters
    // from position 9 are the name.
    std::string db = def.substr(9, def.find('\n') - 9);
    std::string file = folder + "/" + definitionFileName(db);
    xbtest::writeFile(file, def);
    // The default folder stays changed after the call, which is why the tests set it to the
    // building folder again before presundata.
    xb::os::setDefaultFolder(folder);
    std::string why;
    ASSERT_TRUE(runDefinition(file, "", &why)) << why;
    // The container is closed so that its files are free to be read, replaced or copied by the
    // next step.
    xb::dbc::databases().closeAll();
  }
  void table(const std::string& path, const std::vector<xb::dbf::FieldDef>& f, const std::vector<std::vector<Value>>& rows) {
    trav::testing::table(path, f, rows);
  }
  std::vector<std::vector<std::string>> rows(const std::string& path, const std::vector<std::string>& cols) {
    std::vector<std::vector<std::string>> out;
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::ReadOnly);
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      std::vector<std::string> row;
      for (const auto& c : cols) {
        Value v = t->get(r, c);
        // Numbers are cut to whole ones, so a price of 12.5 is compared as 12.
        row.push_back(v.isNumeric() ? std::to_string(long(v.toDouble())) : trimmed(v));
      }
      out.push_back(row);
    }
    return out;
  }
};

// The template's rows fix the order of the walk. m_kmen belongs to the database mzdy, which is not
// built here, and ../evil points outside the folder. The candidate index on partner admits each
// key once, so old data with a repeated key cannot be taken over as it is.
const char* kNewStock =
    "database sklad\n"
    "table dabacis\nfield alias C 20\nfield primkey C 40\nfield databaza C 20\nfield dokpred C 10\n"
    "field poslcis N 8\nfield poznamka M\n"
    "row druh_skl|skl_cislo|sklad|NEWD|0|shipped memo\n"
    "row druh_skl_ceny|skl_cislo|sklad|NEWC|0\n"
    "row partner|partner|sklad|SHIP|5\n"
    "row m_kmen||mzdy|X|0\n"
    "row ../evil||sklad|E|0\n"
    "table druh_skl\nfield skl_cislo C 6\nfield nazov C 20\n"
    "table druh_skl_ceny\nfield skl_cislo C 6\nfield cena N 10 2\n"
    "table partner\nfield partner C 4\nfield nazov C 20\nindex partner candidate partner\n";

const std::vector<xb::dbf::FieldDef> kOldTemplate = {
    xb::dbf::field("ALIAS", 'C', 20), xb::dbf::field("PRIMKEY", 'C', 40), xb::dbf::field("DATABAZA", 'C', 20),
    xb::dbf::field("DOKPRED", 'C', 10), xb::dbf::field("POSLCIS", 'N', 8), xb::dbf::field("POZNAMKA", 'M', 4)};

void oldStock(Move& m) {
  // druh_skl_ceny stands before druh_skl here, the reverse of the new template. A lookup comparing
  // only the beginning of the alias would give druh_skl the values of the wrong row, OLDC and 3
  // instead of OLDD and 17.
  m.table(m.firm + "/dabacis.dbf", kOldTemplate,
          {{C("druh_skl_ceny"), C("x"), C("olddb"), C("OLDC"), N(3), C("old memo c")},
           {C("druh_skl"), C("y"), C("olddb"), C("OLDD"), N(17), C("old memo")}});
  m.table(m.firm + "/druh_skl.dbf", {xb::dbf::field("SKL_CISLO", 'C', 6), xb::dbf::field("NAZOV", 'C', 20)},
          {{C("000001"), C("Skrutka")}, {C("000002"), C("Matica")}});
  m.table(m.firm + "/druh_skl_ceny.dbf", {xb::dbf::field("SKL_CISLO", 'C', 6), xb::dbf::field("CENA", 'N', 10, 2)},
          {{C("000001"), N(12.5)}});
  m.table(m.firm + "/m_kmen.dbf", {xb::dbf::field("OSCIS", 'C', 5)}, {{C("00001")}});
}

TEST(Presundata, TemplateRowsDataAndRepairOfRepeatedKeys) {
  Move m;
  m.build(m.temp, kNewStock);
  oldStock(m);
  // 0001 occurs twice, which the new candidate index refuses; one record for it and one for 0002
  // are expected afterwards.
  m.table(m.firm + "/partner.dbf", {xb::dbf::field("PARTNER", 'C', 4), xb::dbf::field("NAZOV", 'C', 20)},
          {{C("0001"), C("Prvý")}, {C("0002"), C("Druhý")}, {C("0001"), C("Prvý znova")}});
  // The bytes are kept so that the table of the other application can be shown to be untouched.
  std::string kmen = xbtest::readFile(m.firm + "/m_kmen.dbf");
  xb::os::setDefaultFolder(m.temp);
  ASSERT_TRUE(m.o.presundata());
  // each new template row took the old values of its own alias, except alias, databaza and memos
  EXPECT_EQ(m.rows(m.firm + "/dabacis.dbf", {"ALIAS", "PRIMKEY", "DATABAZA", "DOKPRED", "POSLCIS", "POZNAMKA"}),
            (std::vector<std::vector<std::string>>{{"druh_skl", "y", "sklad", "OLDD", "17", "shipped memo"},
                                                   {"druh_skl_ceny", "x", "sklad", "OLDC", "3", ""},
                                                   {"partner", "partner", "sklad", "SHIP", "5", ""},
                                                   {"m_kmen", "", "mzdy", "X", "0", ""},
                                                   {"../evil", "", "sklad", "E", "0", ""}}));
  EXPECT_EQ(m.rows(m.firm + "/druh_skl.dbf", {"SKL_CISLO", "NAZOV"}),
            (std::vector<std::vector<std::string>>{{"000001", "Skrutka"}, {"000002", "Matica"}}));
  EXPECT_EQ(m.rows(m.firm + "/druh_skl_ceny.dbf", {"SKL_CISLO", "CENA"}),
            (std::vector<std::vector<std::string>>{{"000001", "12"}}));
  // the repeated key came once, through the scratch copy, which is gone
  auto partners = m.rows(m.firm + "/partner.dbf", {"PARTNER"});
  EXPECT_EQ(partners, (std::vector<std::vector<std::string>>{{"0001"}, {"0002"}}));
  EXPECT_FALSE(fs::exists(m.temp + "/oprzdroj.dbf"));
  // a table of an application not built is neither copied nor touched
  EXPECT_FALSE(fs::exists(m.temp + "/m_kmen.dbf"));
  EXPECT_EQ(xbtest::readFile(m.firm + "/m_kmen.dbf"), kmen);
  // a template alias that names another folder reaches no file there
  EXPECT_FALSE(fs::exists(m.dir / "evil.dbf"));
  // progress: the template's rows, file names in lower case
  EXPECT_EQ(m.host->nteplomercelkom, 5);
  EXPECT_NEAR(m.host->nteplomer, 5.01, 1e-9);
  // An earlier text holds index 0, so the first template row is at 1, druh_skl_ceny at 2 and
  // partner at 3.
  EXPECT_EQ(m.host->texts[1], "Prevod údajov - druh_skl.dbf");
  EXPECT_EQ(m.host->texts[3], "Prevod údajov - partner.dbf");
  // the building folder was copied over the firm and stays current
  for (const auto& [name, bytes] : snapshot(m.temp)) EXPECT_EQ(xbtest::readFile(m.firm + "/" + name), bytes) << name;
  EXPECT_EQ(xb::os::addBs(xb::os::defaultFolder()), xb::os::addBs(m.temp));
}

TEST(Presundata, DamagedSourceStopsTheWalkAndLeavesTheFirmAsItWas) {
  // alone: the firm folder stays byte for byte
  {
    Move m;
    m.build(m.temp, std::string(kNewStock) + "table zlomeny\nfield kod C 4\n");
    oldStock(m);
    // The old template is replaced by an empty one, so no old values are carried into the template
    // rows changed below.
    m.table(m.firm + "/dabacis.dbf", kOldTemplate, {});
    {
      xb::UseOptions u;
      u.table = m.temp + "/dabacis.dbf";
      u.exclusive = true;
      auto& c = xb::session().use(u);
      c.goTop();
      // The first row now names the damaged table, so the walk meets it before any other. The
      // table is closed again afterwards to leave it free for presundata.
      c.replace("ALIAS", C("zlomeny"));
      xb::session().closeTables();
    }
    xbtest::writeFile(m.firm + "/zlomeny.dbf", std::string("\x30garbage that is no table", 25));
    // Taken after the last change to the firm's folder and before the call, so any difference
    // comes from presundata.
    auto before = snapshot(m.firm);
    xb::os::setDefaultFolder(m.temp);
    EXPECT_FALSE(m.o.presundata());
    ASSERT_EQ(m.shown->shown.size(), 1u);
    EXPECT_EQ(m.shown->shown[0].text, "Tabuľka " + xb::os::resolve(m.firm + "/zlomeny.dbf") +
                                          " je porušená a nedá sa automaticky opraviť. Volajte servis");
    EXPECT_EQ(m.shown->shown[0].title, "Inovácia štruktúr");
    EXPECT_EQ(m.shown->shown[0].type, 16);
    EXPECT_EQ(snapshot(m.firm), before);
    // One opening text and one for the damaged table; the remaining rows of the template were not
    // reached.
    EXPECT_EQ(m.host->texts.size(), 2u) << "the walk stopped at the damaged table";
    EXPECT_EQ(xb::os::addBs(xb::os::defaultFolder()), xb::os::addBs(m.temp));
  }
  // after a repaired source: the repair's unique tag stays in the source's index
  {
    Move m;
    m.build(m.temp, std::string(kNewStock) + "table zlomeny\nfield kod C 4\n");
    m.table(m.firm + "/dabacis.dbf", kOldTemplate, {});
    {
      xb::UseOptions u;
      u.table = m.temp + "/dabacis.dbf";
      u.exclusive = true;
      auto& c = xb::session().use(u);
      // Here the first row becomes partner and the second the damaged table, so a repair has
      // already taken place when the walk stops.
      c.goTop();
      c.replace("ALIAS", C("partner"));
      // The key has to change with the alias: the row held skl_cislo, a field the partner table
      // does not have.
      c.replace("PRIMKEY", C("partner"));
      c.skip(1);
      c.replace("ALIAS", C("zlomeny"));
      xb::session().closeTables();
    }
    m.table(m.firm + "/partner.dbf", {xb::dbf::field("PARTNER", 'C', 4), xb::dbf::field("NAZOV", 'C', 20)},
            {{C("0007"), C("A")}, {C("0007"), C("B")}});
    xbtest::writeFile(m.firm + "/zlomeny.dbf", "broken");
    xb::os::setDefaultFolder(m.temp);
    EXPECT_FALSE(m.o.presundata());
    // The building folder already has the single record for 0007, although the walk failed later
    // and nothing was copied back.
    EXPECT_EQ(m.rows(m.temp + "/partner.dbf", {"PARTNER"}), (std::vector<std::vector<std::string>>{{"0007"}}));
    auto cdx = xb::cdx::CdxFile::open(m.firm + "/partner.cdx", true);
    // The repair leaves the tag OPRAVA beside the source. Both records with key 0007 stay in the
    // table itself; the repeated one is missing only from the copy.
    EXPECT_EQ(cdx->tagNames(), std::vector<std::string>{"OPRAVA"});
    EXPECT_EQ(m.rows(m.firm + "/partner.dbf", {"NAZOV"}).size(), 2u) << "the source keeps its rows";
  }
}

TEST(Presundata, FailedCopyOverTheFirmStopsAndLeavesNoHalfFile) {
  Move m;
  m.build(m.temp, kNewStock);
  oldStock(m);
  // The copying is expected to go by name: druh_skl.dbf comes before zz_last.txt, where the folder
  // blocks it, and zzz_after.txt would come after.
  xbtest::writeFile(m.temp + "/zz_last.txt", "new");
  fs::create_directories(m.firm + "/zz_last.txt");  // a folder where the file should go
  xbtest::writeFile(m.temp + "/zzz_after.txt", "never copied");
  xb::os::setDefaultFolder(m.temp);
  EXPECT_FALSE(m.o.presundata());
  ASSERT_FALSE(m.shown->shown.empty());
  // Only the last message is checked, as the failure is what ends the run.
  EXPECT_EQ(m.shown->shown.back().title, "Inovácia štruktúr");
  EXPECT_TRUE(fs::is_directory(m.firm + "/zz_last.txt"));
  EXPECT_FALSE(fs::exists(m.firm + "/zzz_after.txt"));
  // No name with `.instmp` may be left in the firm's folder, not even for the file whose copy
  // failed.
  for (const auto& e : fs::directory_iterator(m.firm))
    EXPECT_EQ(e.path().string().find(".instmp"), std::string::npos) << e.path();
  // what was copied before the failure is whole
  EXPECT_EQ(m.rows(m.firm + "/druh_skl.dbf", {"SKL_CISLO"}).size(), 2u);
}

TEST(Presundata, StructureCheckAlignsTheFirmsTablesInPlace) {
  Move m;
  // Three cases of a template row: polozky exists in both structures, nova only in the new one,
  // and chyba has no structure in either.
  std::string newDef =
      "database sklad\n"
      "table dabacis\nfield alias C 20\nfield primkey C 40\nfield databaza C 20\n"
      "row polozky|kod|sklad\nrow nova|kod|sklad\nrow chyba|kod|sklad\n"
      "table polozky\nfield kod C 4\nfield nazov C 20\nfield cislo N 12 2\nfield novy C 8\n"
      "index kod regular kod\ncaption novy Nový stĺpec\n"
      "table nova\nfield kod C 4\nfield popis C 10\nindex kod candidate kod\ncaption popis Popis\n"
      "view v_pol SELECT kod, nazov FROM polozky\n";
  m.build(m.temp, newDef);
  xbtest::writeFile(m.temp + "/meta.irt", "index metadata");
  // The firm's polozky differs in each way the check handles: nazov is wider than the new one,
  // cislo has another type, extra is unknown to the new structure and novy is missing.
  m.build(m.firm,
          "database sklad\n"
          "table dabacis\nfield alias C 20\nfield primkey C 40\nfield databaza C 20\n"
          "table polozky\nfield kod C 4\nfield nazov C 30\nfield cislo C 10\nfield extra C 5\n"
          "index kod regular kod\n");
  {
    xb::UseOptions u;
    u.table = m.firm + "/polozky.dbf";
    auto& c = xb::session().use(u);
    c.append({{0, C("A1")}, {1, C("Dlhý názov, ktorý má viac ako dvadsať znakov")}, {2, C("12.5")}, {3, C("ex")}});
    xb::session().closeTables();
  }
  // Switches presundata from moving the data to aligning the firm's own tables.
  m.o.lkonstru = true;
  xb::os::setDefaultFolder(m.temp);
  ASSERT_TRUE(m.o.presundata());
  auto t = xb::dbf::Table::open(m.firm + "/polozky.dbf", xb::dbf::OpenMode::ReadOnly);
  std::vector<std::string> layout;
  for (const auto& f : t->fields())
    layout.push_back(f.name + ":" + f.type + std::to_string(f.width) + "." + std::to_string(f.decimals));
  // A wider old field keeps its width, 30 against 20; a changed type follows the new definition, C
  // 10 to N 12.2; a field of the firm's own stays, and a new one goes to the end.
  EXPECT_EQ(layout, (std::vector<std::string>{"KOD:C4.0", "NAZOV:C30.0", "CISLO:N12.2", "EXTRA:C5.0", "NOVY:C8.0"}));
  ASSERT_EQ(t->recordCount(), 1u);
  // The 30 characters kept end with a space after `ako`. At the new width of 20 the text would
  // already stop after `má`.
  EXPECT_EQ(trimmed(t->get(1, "NAZOV")), "Dlhý názov, ktorý má viac ako");
  EXPECT_EQ(t->get(1, "CISLO").toDouble(), 12.5);
  EXPECT_EQ(trimmed(t->get(1, "EXTRA")), "ex");
  // Lets go of the table before the index and the container are opened below.
  t.reset();
  // the missing table was made with its tag and properties; views and shared files came back
  ASSERT_TRUE(fs::exists(m.firm + "/nova.dbf"));
  EXPECT_EQ(xb::cdx::CdxFile::open(m.firm + "/nova.cdx", true)->tagNames(), std::vector<std::string>{"KOD"});
  {
    auto db = xb::dbc::Database::open(m.firm + "/sklad.dbc");
    EXPECT_EQ(db->getProp("nova.popis", "FIELD", "Caption").str(), "Popis");
    EXPECT_EQ(db->getProp("polozky.novy", "FIELD", "Caption").str(), "Nový stĺpec");
    EXPECT_TRUE(db->find("View", "v_pol").has_value());
  }
  EXPECT_EQ(xbtest::readFile(m.firm + "/meta.irt"), "index metadata");
  EXPECT_EQ(xbtest::readFile(m.firm + "/dabacis.dbf"), xbtest::readFile(m.temp + "/dabacis.dbf"));
  // A template row without a structure creates no table and does not make the run fail.
  EXPECT_FALSE(fs::exists(m.firm + "/chyba.dbf"));
  EXPECT_EQ(m.host->texts[1], "Kontrola štruktúr - polozky.dbf");
  // After aligning, the firm's folder is the current one, whereas after a move the building folder
  // stays current.
  EXPECT_EQ(xb::os::addBs(xb::os::defaultFolder()), xb::os::addBs(m.firm));
}

TEST(Presundata, ConfigurationFilesOfTheApplicationGoToTheArchive) {
  Move m;
  fs::create_directories(m.dir / "DBQVTABINI");
  xb::os::setSearchPath(m.dir / "DBQVTABINI");
  // TRIEDA decides by the application's type S: sklad.ini with SV is taken, mzdy.ini with M is
  // not. chyba.ini has the right class but no file exists, so it is passed over. ../mimo.ini does
  // exist, yet outside the firm's folder, and must not be copied.
  m.table(m.dir / "DBQVTABINI/datakfg.dbf", {xb::dbf::field("SUBOR", 'C', 30), xb::dbf::field("TRIEDA", 'C', 10)},
          {{C("sklad.ini"), C("SV")}, {C("vsetky.ini"), C("")}, {C("mzdy.ini"), C("M")},
           {C("chyba.ini"), C("S")}, {C("../mimo.ini"), C("")}});
  for (const char* f : {"sklad.ini", "vsetky.ini", "mzdy.ini"}) xbtest::writeFile(m.firm + "/" + f, std::string("obsah ") + f);
  xbtest::writeFile(m.dir / "mimo.ini", "outside");
  auto app = std::make_shared<startapp>();
  app->ctypapl = "S";
  // The application object is found through this variable, so it has to be set before ini_export
  // reads the type.
  xb::vars().declarePublic("oapp").value = Value::object(app);
  // Gives the test an occupied area to be selected, so that it can check ini_export comes back to
  // it and closes its own table.
  xb::session().createCursor("vybrany", {xb::dbf::field("A", 'C', 1)});
  int selected = xb::session().selected();
  m.o.ini_export();
  EXPECT_EQ(xb::session().selected(), selected);
  EXPECT_FALSE(xb::session().used("datakfg"));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(m.temp)) files.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"sklad.ini", "vsetky.ini"}));
  EXPECT_EQ(xbtest::readFile(m.temp + "/sklad.ini"), "obsah sklad.ini");
}

}  // namespace
