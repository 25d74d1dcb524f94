// Structure upgrade of one table as a table of cases, the definition that is
// parsed and never run, and the firm database construction with stand-in
// build definitions: a new firm, an upgrade that widens stock numbers and adds
// warehouse columns, and a payroll archive of the installation that widens
// cost centres.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "backup/index.h"
#include "frame/definition_file.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;
using xb::Value;

namespace {

Value C(const std::string& s) { return Value::character(s); }

std::string columnType(const std::string& path, const std::string& column) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::ReadOnly);
  int i = t->fieldIndex(column);
  if (i < 0) return "missing";
  const auto& f = t->fields()[size_t(i)];
  return std::string(1, f.type) + "(" + std::to_string(f.width) + (f.type == 'N' ? "," + std::to_string(f.decimals) : "") + ")";
}

std::shared_ptr<trav::index> make() {
  trav::registerIndex();
  return std::static_pointer_cast<trav::index>(xb::createObject("index"));
}

}  // namespace

TEST(Konstru, ColumnsAreAddedWidenedOrRetypedAndNeverNarrowed) {
  struct Case {
    const char* present;  // the table's column
    const char* target;   // the definition's column
    const char* after;
  } cases[] = {
      {"C(12)", "c C(10)", "C(12)"},      {"C(8)", "c C(10)", "C(10)"},       {"N(12,2)", "c N(10,3)", "N(10,3)"},
      {"L", "c D", "D(8)"},               {"N(8,2)", "c N(10,2)", "N(10,2)"}, {"N(10,3)", "c N(10,2)", "N(10,3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    xb::RuntimeScope scope;
    xbtest::TempDir d("konstru");
    xb::os::setDefaultFolder(d.str());
    std::string p = d / "tab.dbf";
    std::string t = c.present;
    char type = t[0];
    int w = 0, dec = 0;
    if (t.size() > 1) std::sscanf(t.c_str() + 2, "%d,%d", &w, &dec);
    xb::createTableWithRows(p, {xb::dbf::field("C", type, w, dec), xb::dbf::field("EXTRA", 'C', 3)},
                            {{type == 'C' ? C("abc") : type == 'L' ? Value::logical(true) : Value::number(5.25), C("x")}});
    xb::UseOptions o;
    o.table = p;
    o.exclusive = true;
    xb::session().use(o);
    xb::vars().declarePublic("struv").value = C("S");
    xb::vars().declarePublic("prikaz").value = C(std::string("CREATE TABLE x (") + c.target + ", novy N(6,1), extra C(2))");
    auto ix = make();
    ix->konstru("tab");
    EXPECT_EQ(ix->ctextchyby, "OK");
    EXPECT_TRUE(xb::session().used("tab"));  // open again under its alias
    xb::session().closeTables();
    EXPECT_EQ(columnType(p, "C"), c.after);
    EXPECT_EQ(columnType(p, "NOVY"), "N(6,1)");
    EXPECT_EQ(columnType(p, "EXTRA"), "C(3)");
    auto tab = xb::dbf::Table::open(p, xb::dbf::OpenMode::ReadOnly);
    EXPECT_EQ(xb::alltrim(tab->get(1, "EXTRA").str()), "x");
    if (type == 'C') EXPECT_EQ(xb::alltrim(tab->get(1, "C").str()), "abc");
    EXPECT_TRUE(fs::exists(d / "original.dbf"));
    EXPECT_TRUE(fs::exists(d / "jeststru.dbf"));
  }
}

TEST(Konstru, ADefinitionThatIsNotOneFieldListChangesNothing) {
  const char* bad[] = {
      "CREATE TABLE x (c C(20)); ERASE *.*",
      "CREATE TABLE x (c C(20))\r\nDELETE FILE tab.dbf",
      "DELETE FILE tab.dbf",
      "CREATE TABLE x (c C(20), c N(3))",
      "CREATE TABLE x (c C(1000))",
      "CREATE TABLE x (c Q(4))",
      "CREATE TABLE x c C(20)",
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    xb::RuntimeScope scope;
    xbtest::TempDir d("konstru");
    xb::os::setDefaultFolder(d.str());
    std::string p = d / "tab.dbf";
    xb::createTableWithRows(p, {xb::dbf::field("C", 'C', 8)}, {{C("abc")}});
    std::string before = xbtest::readFile(p);
    xb::UseOptions o;
    o.table = p;
    o.exclusive = true;
    xb::session().use(o);
    xb::vars().declarePublic("struv").value = C("S");
    xb::vars().declarePublic("prikaz").value = C(b);
    auto ix = make();
    ix->konstru("tab");
    EXPECT_NE(ix->ctextchyby, "OK");
    EXPECT_NE(ix->ctextchyby.find("definícia"), std::string::npos) << ix->ctextchyby;
    xb::session().closeTables();
    EXPECT_EQ(xbtest::readFile(p), before);
    EXPECT_FALSE(fs::exists(d / "original.dbf"));
  }
  EXPECT_EQ(trav::parseCreateTable("create dbf t free (a c(3) null, b numeric(10,2) not null, d date)").size(), 3u);
}

TEST(Konstru, ACallerMadeStructureTableIsTheTarget) {
  xb::RuntimeScope scope;
  xbtest::TempDir d("konstru");
  xb::os::setDefaultFolder(d.str());
  std::string p = d / "tab.dbf";
  xb::createTableWithRows(p, {xb::dbf::field("C", 'C', 8)}, {});
  xb::createTableWithRows(d / "novastru.dbf",
                          {xb::dbf::field("FIELD_NAME", 'C', 128), xb::dbf::field("FIELD_TYPE", 'C', 1),
                           xb::dbf::field("FIELD_LEN", 'N', 5), xb::dbf::field("FIELD_DEC", 'N', 3)},
                          {{C("C"), C("C"), Value::number(9), Value::number(0)}, {C("D"), C("D"), Value::number(8), Value::number(0)}});
  xb::UseOptions o;
  o.table = p;
  o.exclusive = true;
  xb::session().use(o);
  xb::vars().declarePublic("struv").value = C("");
  auto ix = make();
  ix->konstru("tab");
  xb::session().closeTables();
  EXPECT_EQ(ix->ctextchyby, "OK");
  EXPECT_EQ(columnType(p, "C"), "C(9)");
  EXPECT_EQ(columnType(p, "D"), "D(8)");
}

// ------------------------------------------------------------------ construction

namespace {

std::string stockDefinition() {
  std::string d = "database sklad\n";
  d += "table druh_skl\nfield skl_cislo C 6\nfield pripoj C 6\nfield pripoj2 C 6\nfield nazov C 20\nindex skl_cislo regular skl_cislo\n";
  for (const char* t : {"sklad", "skl_poh", "skl_pnc", "s_obalps"}) d += std::string("table ") + t + "\nfield skl_cislo C 6\n";
  d += "table sklady\nfield sklad C 3\n";
  return d;
}

std::string accountingDefinition() {
  std::string d = "database ucto\n";
  for (const char* t : {"doklady", "pdennik", "s_dennik", "m_dennik", "m_doklady", "s_doklady", "skl_dokl"})
    d += std::string("table ") + t + "\nfield stredisko C 3\n";
  d += "table stredis\nfield stredisko C 3\nfield key C 4\nfield parent C 3\n";
  d += "table typydokl\nfield key C 5\nfield parent C 5\nfield typobratu C 5\nfield pop_obratu C 20\nfield ucet C 6\n";
  return d;
}

std::string payrollDefinition() {
  std::string d = "database mzdy\n";
  for (const char* t : {"m_vypl", "m_meszm", "m_kmen", "m_roczm", "m_rocdan", "m_rocdnp", "m_rocpnd"})
    d += std::string("table ") + t + "\nfield cis_str C 3\n";
  d += "table m_cstr\nfield cis_str C 3\nfield key C 4\nfield parent C 3\n";
  return d;
}

const std::vector<std::string> kPayroll = {"m_cstr", "m_vypl", "m_meszm", "m_kmen", "m_roczm", "m_rocdan", "m_rocdnp", "m_rocpnd"};
const std::vector<std::string> kAccounting = {"doklady", "stredis", "pdennik", "s_dennik", "m_dennik", "m_doklady", "s_doklady", "skl_dokl"};

struct Construction {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"konstruall"};
  std::string prog = dir / "q/PROG";
  std::string build = dir / "q/PROG/qvutemp";
  std::string old = dir / "q/FIRMY/F1";
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::map<std::string, int> calls;

  Construction() {
    xb::setPresenter(shown);
    fs::create_directories(prog + "/DBQVTABINI");
    fs::create_directories(build);
    fs::create_directories(old);
    xb::os::setDrive('Q', dir / "q");
    xb::vars().declarePublic("e_cesta").value = C("Q:\\PROG");
    xb::vars().declarePublic("e_mech").value = C("Q:");
    xb::vars().declarePublic("adrfirmy").value = C("Q:\\FIRMY\\F1");
    xb::vars().declarePublic("druc").value = C("P");
    xb::vars().declarePublic("e_regfir").value = C("");
    xb::os::setSearchPath(prog + "/DBQVTABINI");
    xb::os::setDefaultFolder(old);
    struct Row {
      const char *letter, *dbc, *apl;
      std::string krt;
    };
    std::vector<Row> rows = {{"S", "sklad", "SKLAD", stockDefinition()},
                             {"F", "sklad", "FAKTURY", stockDefinition()},
                             {"U", "ucto", "UCET", accountingDefinition()},
                             {"M", "mzdy", "MZDY", payrollDefinition()},
                             {"X", "nodef", "NIC", "database nodef\n"}};
    std::vector<std::vector<Value>> data;
    for (const auto& r : rows)
      data.push_back({C(r.letter), C(r.dbc), C(r.apl), C("DO kazdy.prg WITH 'ERASE *.*'"), C(r.krt), C(""), C("")});
    xb::createTableWithRows(prog + "/DBQVTABINI/e_zozapl.dbf",
                            {xb::dbf::field("OZNACENIE", 'C', 1), xb::dbf::field("DBC", 'C', 20), xb::dbf::field("APLIKACIA", 'C', 10),
                             xb::dbf::field("DBCPRG", 'M', 4), xb::dbf::field("DBCKRT", 'M', 4), xb::dbf::field("DBCPRGJ", 'M', 4),
                             xb::dbf::field("DBCKRTJ", 'M', 4)},
                            data);
    // Stand-in build definitions: the structure file is read as a
    // declarative definition in the build folder.
    for (const char* name : {"sklad", "ucto", "mzdy"}) {
      trav::registerBuildDefinition(name, [this, name](const std::string& folder, const std::string& krt, std::string* error) {
        ++calls[name];
        xbtest::TempDir tmp("krt");
        std::string def = tmp / "definition.txt";
        fs::copy_file(krt, def);
        EXPECT_EQ(xb::os::defaultFolder(), folder);
        return trav::runDefinition(def, {}, error);
      });
    }
  }
  ~Construction() {
    for (const char* name : {"sklad", "ucto", "mzdy"}) trav::registerBuildDefinition(name, {});
    if (::testing::Test::HasFailure())
      for (const auto& m : shown->shown) std::cerr << "  shown: " << m.title << ": " << m.text << "\n";
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
  }
  std::string in(const std::string& t) const { return build + "/" + t + ".dbf"; }
};

}  // namespace

TEST(Konstruall, NewFirmGetsItsModulesOnceAndTheThirteenDocumentTypes) {
  Construction c;
  auto ix = make();
  ix->konstruall();
  EXPECT_EQ(c.calls, (std::map<std::string, int>{{"mzdy", 1}, {"sklad", 1}, {"ucto", 1}}));  // the second sklad is skipped
  EXPECT_TRUE(fs::exists(c.dir / "q/FIRMY/F1"));
  EXPECT_EQ(xbtest::readFile(c.build + "/sklaDBC.FXP"), "DO kazdy.prg WITH 'ERASE *.*'");  // written, never run
  EXPECT_EQ(xbtest::readFile(c.build + "/sklaDBC.KRT"), stockDefinition());
  bool told = false;
  for (const auto& m : c.shown->shown) told = told || m.text.find("nodef") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_FALSE(fs::exists(c.build + "/nodef.dbc"));
  auto t = xb::dbf::Table::open(c.in("typydokl"), xb::dbf::OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 13u);
  auto row = [&](uint32_t r) {
    std::string s;
    for (const char* f : {"KEY", "PARENT", "TYPOBRATU", "POP_OBRATU", "UCET"}) s += xb::alltrim(t->get(r, f).str()) + "/";
    return s;
  };
  EXPECT_EQ(row(1), "PK_/0_/PK/Pokladničný doklad/211/");
  EXPECT_EQ(row(5), "OF_/0_/OF/Odberateľská faktúra/311/");
  EXPECT_EQ(row(13), "IDMZ_/ID_/IDMZ/Mzdové náklady//");
  EXPECT_EQ(xb::os::defaultFolder(), c.prog);
  EXPECT_EQ(columnType(c.in("druh_skl"), "SKL_CISLO"), "C(6)");
}

TEST(Konstruall, UpgradeTakesTheOldStockNumberWidthAndAddsWarehouseColumns) {
  Construction c;
  xb::createTableWithRows(c.old + "/DRUH_SKL.DBF", {xb::dbf::field("SKL_CISLO", 'C', 8)}, {{C("12345678")}});
  xb::createTableWithRows(c.old + "/SKLADY.DBF", {xb::dbf::field("SKLAD", 'C', 3)}, {{C("01")}, {C("")}, {C("02")}});
  xb::createTableWithRows(c.old + "/STREDIS.DBF", {xb::dbf::field("STREDISKO", 'C', 3)}, {});
  auto ix = make();
  ix->lupgrade = true;
  ix->cktoreapl = "SU";
  ix->konstruall();
  EXPECT_EQ(ix->npocmiestskl, 8);
  EXPECT_EQ(ix->npocmieststr, 3);
  for (const char* t : {"druh_skl", "sklad", "skl_poh", "skl_pnc", "s_obalps"}) EXPECT_EQ(columnType(c.in(t), "SKL_CISLO"), "C(8)") << t;
  EXPECT_EQ(columnType(c.in("druh_skl"), "PRIPOJ"), "C(8)");
  EXPECT_EQ(columnType(c.in("druh_skl"), "PRIPOJ2"), "C(8)");
  EXPECT_EQ(columnType(c.in("druh_skl"), "STAV01"), "N(10,3)");
  EXPECT_EQ(columnType(c.in("druh_skl"), "STAV02"), "N(10,3)");
  auto& db = xb::dbc::databases().open(c.build + "/sklad.dbc");
  EXPECT_EQ(db.getProp("druh_skl.stav01", "FIELD", "Caption").str(), "Stav - 01");
  EXPECT_EQ(db.getProp("druh_skl.stav02", "FIELD", "Caption").str(), "Stav - 02");
  EXPECT_EQ(columnType(c.in("stredis"), "STREDISKO"), "C(3)");
}

TEST(Konstruall, PayrollArchiveOfTheInstallationWidensOnlyThePayrollCostCentres) {
  Construction c;
  xb::vars().declarePublic("e_regfir").value = C("lunt s.r.o.");
  xb::createTableWithRows(c.old + "/STREDIS.DBF", {xb::dbf::field("STREDISKO", 'C', 5)}, {});
  auto ix = make();
  ix->lupgrade = true;
  ix->larchiv = true;
  ix->cktoreapl = "MU";
  ix->konstruall();
  EXPECT_EQ(ix->npocmieststr, 5);
  for (const auto& t : kPayroll) EXPECT_EQ(columnType(c.in(t), "CIS_STR"), "C(5)") << t;
  EXPECT_EQ(columnType(c.in("m_cstr"), "KEY"), "C(6)");
  EXPECT_EQ(columnType(c.in("m_cstr"), "PARENT"), "C(5)");
  for (const auto& t : kAccounting) EXPECT_EQ(columnType(c.in(t), "STREDISKO"), "C(3)") << t;
  // Not the installation: nothing widens.
  Construction other;
  xb::createTableWithRows(other.old + "/STREDIS.DBF", {xb::dbf::field("STREDISKO", 'C', 5)}, {});
  auto ix2 = make();
  ix2->lupgrade = true;
  ix2->larchiv = true;
  ix2->cktoreapl = "MU";
  ix2->konstruall();
  EXPECT_EQ(columnType(other.in("m_cstr"), "CIS_STR"), "C(3)");
}

TEST(Konstruall, ABuildFolderThatCannotBeEnteredBuildsNothing) {
  Construction c;
  fs::remove_all(c.build);
  auto ix = make();
  ix->konstruall();
  EXPECT_TRUE(c.calls.empty());
  EXPECT_FALSE(fs::exists(c.build));
  EXPECT_NE(ix->ctextchyby, "OK");
}
