/*
 * Runs the firm installation on real folders and tables: new firm, upgrade of an existing one, and
 * archive. Install prepares a program folder with a list of applications, each row carrying a
 * database definition, and a host form that records progress. A test then lays out the firm's old
 * tables, calls instaluj and inspects the files left behind. An upgrade is built in a temporary
 * folder first, so widths taken over from the firm are checked there and moved data in the firm
 * folder. Two results are read by a Python library, independent of the code that wrote them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/definition_file.h"
#include "frame/instalaciafirmy.h"
#include "frame/tests/test_tables.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// A form showing the installation's progress; every text and total is kept.
class ProgressHost : public xb::Object {
 public:
  double nteplomercelkom = 0, nteplomer = 0;
  std::string cpopis;
  bool retval = true;
  std::vector<std::string> texts;
  std::vector<double> totals;
  XB_OBJECT_CLASS();
};

}  // namespace

// As in Visual FoxPro, a name_assign method runs in place of the plain store when the program sets
// the property. Each one must therefore store the value itself before logging it.
XB_DEFINE_CLASS(ProgressHost, xb::Object, b) {
  b.prop("nteplomercelkom", &ProgressHost::nteplomercelkom)
      .prop("nteplomer", &ProgressHost::nteplomer)
      .prop("cpopis", &ProgressHost::cpopis)
      .prop("retval", &ProgressHost::retval);
  b.method("cpopis_assign", [](ProgressHost& f, std::vector<Value>& a) {
    f.cpopis = a.at(0).str();
    f.texts.push_back(f.cpopis);
    return Value::logical(true);
  });
  b.method("nteplomercelkom_assign", [](ProgressHost& f, std::vector<Value>& a) {
    f.nteplomercelkom = a.at(0).toDouble();
    f.totals.push_back(f.nteplomercelkom);
    return Value::logical(true);
  });
}

namespace {

Value C(const std::string& s) { return Value::character(s); }

// The 24 tables that carry a partner number, besides druh_skl.
const std::vector<std::string> kPartnerTables = {
    "partner",   "doklady",  "s_doklady",  "skl_dokl",     "druh_skl_ceny", "druh_skl_nceny", "h_doklady", "m_doklady",
    "o_dokl",    "o_ponuky", "o_rozvmachine", "o_typy",    "part_banky",    "part_kontakt",   "s_akcceny", "s_miesta",
    "s_obalps",  "s_pohneuzak", "s_vozidlo", "skl_rozv",   "v_garant",      "v_servs",        "v_servisy", "zakazka"};

// The stock database: every partner table, the stock card, warehouses,
// cost centres, templates and document types.
std::string stockDefinition() {
  // Builds the definition text piece by piece. Fields, captions, indexes and rows belong to the
  // table line before them, so the order of the pieces matters.
  std::string d = "database sklad\n";
  for (const auto& t : kPartnerTables) {
    // These three get extra fields and are written out below; adding them here too would be
    // refused as a table given twice.
    if (t == "partner" || t == "zakazka" || t == "v_garant") continue;
    d += "table " + t + "\nfield partner C 4\nfield poznamka C 10\n";
    if (t == "doklady") d += "field stredisko C 3\n";
  }
  d += "table partner\nfield partner C 4\nfield famiesto C 4\nfield nazov C 30\nindex partner candidate partner\n";
  d += "caption nazov Názov partnera\n";
  d += "table zakazka\nfield zakazka C 10\nfield partner C 4\nfield dodavatel C 4\nfield stredisko C 3\n";
  d += "table v_garant\nfield id_garant C 2\nfield partner C 4\nfield pausaly N 2\nfield lpridary L\n";
  d += "table v_garkat\nfield sklcispr C 6\nfield sklcisvy C 6\n";
  // druh_skl names its partner column pos_dod and so is not in the partner list. stavxxx is the
  // pattern from which the per-warehouse stock columns take their type and width.
  d += "table druh_skl\nfield skl_cislo C 6\nfield pos_dod C 4\nfield kp C 8\nfield stavxxx N 10 3\n";
  d += "index skl_cislo regular skl_cislo\n";
  d += "table sklady\nfield sklad C 3\n";
  d += "table stredis\nfield stredisko C 3\nfield key C 4\nfield parent C 3\n";
  d += "table dabacis\nfield alias C 20\nfield primkey C 40\nfield databaza C 20\nfield poslcis N 8\n";
  // One dabacis row per partner table, with an empty key expression, the database sklad and a last
  // number of 0.
  for (const auto& t : kPartnerTables) d += "row " + t + "||sklad|0\n";
  d += "row druh_skl|skl_cislo|sklad|0\n";
  d += "table typydokl\nfield key C 10\nfield parent C 10\nfield typobratu C 4\nfield pop_obratu C 40\nfield ucet C 6\n";
  d += "view v_partner SELECT partner, nazov FROM partner\n";
  return d;
}

// Smallest usable database: one table with one field, enough to see from the files which
// definition was run.
std::string plainDefinition(const std::string& db, const std::string& table) {
  return "database " + db + "\ntable " + table + "\nfield kod C 5\n";
}

// Environment of one test. scope comes first so that it is destroyed last, after the temporary
// folder and the objects that need the runtime.
struct Install {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-instaluj"};
  std::string prog = dir / "prog";
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<ProgressHost> host = std::make_shared<ProgressHost>();

  Install() {
    xb::setPresenter(shown);
    fs::create_directories(prog + "/DBQVTABINI");
    xb::vars().declarePublic("e_cesta").value = C(prog);
    // The letters asked for. Only S is given; a normal run adds J, V, O and U by itself.
    xb::vars().declarePublic("e_regcis").value = C("S");
    xb::os::setDefaultFolder(prog);
    // The list of applications lies in this subfolder, not in the default folder, so it has to be
    // reachable through the search path.
    xb::os::setSearchPath(prog + "/DBQVTABINI");
    registerInstalaciaFirmy();
    registerInstallationStandIns();
    // The call log is shared between tests and would otherwise still hold the previous test's
    // calls.
    installStandInCalls().clear();
    // The list of applications: S twice on one database, letters the
    // installation adds (J, V, O, U), archive only (K) and one not asked (M).
    struct Row {
      const char *letter, *dbc, *apl;
      std::string prg;
    };
    std::vector<Row> rows = {{"S", "sklad", "SKLAD", stockDefinition()},
                             {"S", "sklad", "FAKTURY", stockDefinition()},
                             {"J", "ucto", "UCET", plainDefinition("ucto", "osnova")},
                             {"V", "servis", "SERVIS", plainDefinition("servis", "v_servis")},
                             {"O", "objed", "OBJED", plainDefinition("objed", "o_obj")},
                             {"U", "uctov", "UCTOV", plainDefinition("uctov", "u_tab")},
                             {"K", "kniha", "KNIHA", plainDefinition("kniha", "k_tab")},
                             {"M", "mzdy", "MZDY", plainDefinition("mzdy", "m_cstr")}};
    std::vector<std::vector<Value>> data;
    // Every row gets the same J variant, which builds ucto with jdennik instead of osnova. The
    // presence of one file or the other later tells which variant was used.
    for (const auto& r : rows)
      data.push_back({C(r.letter), C(r.dbc), C(r.apl), C(r.prg), C(""), C(plainDefinition("ucto", "jdennik")), C("")});
    trav::testing::table(prog + "/DBQVTABINI/e_zozapl.dbf",
                         {xb::dbf::field("OZNACENIE", 'C', 1), xb::dbf::field("DBC", 'C', 20),
                          xb::dbf::field("APLIKACIA", 'C', 10), xb::dbf::field("DBCPRG", 'M', 4),
                          xb::dbf::field("DBCKRT", 'M', 4), xb::dbf::field("DBCPRGJ", 'M', 4),
                          xb::dbf::field("DBCKRTJ", 'M', 4)},
                         data);
    // Its size and date are what the installation writes into the marker; 1234 bytes are expected
    // back as qvtabsize.
    xbtest::writeFile(prog + "/qvtabini.app", std::string(1234, 'x'));
    // The installation reports to a form in this collection; without the host no texts or totals
    // would be recorded.
    xb::forms().add(host);
  }
  // Runs before the members are destroyed, so tables and databases are closed while their folder
  // still exists. The shown messages are printed only after a failure, to explain it.
  ~Install() {
    if (::testing::Test::HasFailure())
      for (const auto& m : shown->shown) std::cerr << "  shown: " << m.kind << " " << m.title << ": " << m.text << "\n";
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
  }
  std::shared_ptr<o_instalaciafirmy> make() {
    // Created by class name, as the program does it. The static cast holds only because the
    // constructor registered that class.
    return std::static_pointer_cast<o_instalaciafirmy>(xb::createObject("o_instalaciafirmy"));
  }
  // Names of the containers in a folder. A missing folder gives an empty list through the error
  // code instead of an exception, and sorting is needed because directory order is unspecified.
  std::vector<std::string> dbcFiles(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".dbc") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A free firm table with its rows.
  void firmTable(const std::string& folder, const std::string& name, const std::vector<xb::dbf::FieldDef>& f,
                 const std::vector<std::vector<Value>>& rows = {}) {
    fs::create_directories(folder);
    trav::testing::table(folder + "/" + name + ".dbf", f, rows);
  }
};

xb::dbf::FieldDef fieldOf(const std::string& path, const std::string& column) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::ReadOnly);
  int i = t->fieldIndex(column);
  // A missing column gives a default field with an empty name, which fieldSpec turns into
  // "missing".
  if (i < 0) return {};
  return t->fields()[size_t(i)];
}

// Writes a field as type and width, with decimals for numbers only: C(6) or N(10,3). A missing
// column gives "missing", so a comparison fails with a readable text.
std::string fieldSpec(const std::string& path, const std::string& column) {
  auto f = fieldOf(path, column);
  if (f.name.empty()) return "missing";
  return std::string(1, f.type) + "(" + std::to_string(f.width) + (f.type == 'N' ? "," + std::to_string(f.decimals) : "") + ")";
}

// Normal installation into a folder that does not exist yet. It is built in place, without the
// temporary folder, and the rows for K and M stay out.
TEST(Instaluj, NewFirmBuildsTheLettersDatabasesOnceWithDocumentTypesTemplatesAndMarker) {
  Install env;
  auto o = env.make();
  std::string firm = env.prog + "/firma1";
  ASSERT_TRUE(o->instaluj(firm));
  EXPECT_FALSE(o->lupgrade);
  // the new folder holds S, J, V, O, U
  std::string made = env.prog + "/firma1";
  ASSERT_TRUE(fs::is_directory(made));
  EXPECT_EQ(env.dbcFiles(made), (std::vector<std::string>{"objed.dbc", "servis.dbc", "sklad.dbc", "ucto.dbc", "uctov.dbc"}));
  EXPECT_FALSE(fs::exists(env.prog + "/INSTTEMPP"));
  // each database once; the total counts S, S, J, V (not the O and U additions)
  std::vector<std::string> dbTexts;
  for (const auto& t : env.host->texts)
    if (t.rfind("Tvorba databáz - ", 0) == 0) dbTexts.push_back(t);
  // The progress texts carry the path in lower case, while the temporary folder's name may have
  // capitals.
  std::string low = made;
  std::transform(low.begin(), low.end(), low.begin(), ::tolower);
  EXPECT_EQ(dbTexts, (std::vector<std::string>{"Tvorba databáz - " + low + "/sklad.dbc",
                                               "Tvorba databáz - " + low + "/ucto.dbc",
                                               "Tvorba databáz - " + low + "/servis.dbc",
                                               "Tvorba databáz - " + low + "/objed.dbc",
                                               "Tvorba databáz - " + low + "/uctov.dbc"}));
  ASSERT_FALSE(env.host->totals.empty());
  // The total is counted per list row, so S counts twice: S, S, J, V make 4. Five databases are
  // built all the same, because the second S is skipped and O and U come on top.
  EXPECT_EQ(env.host->totals.front(), 4);
  // the routine made every table, tag, caption and view of the stock database
  EXPECT_TRUE(fs::exists(made + "/skladbc.def"));
  {
    auto db = xb::dbc::Database::open(made + "/sklad.dbc");
    EXPECT_EQ(db->getProp("partner.nazov", "FIELD", "Caption").str(), "Názov partnera");
    EXPECT_TRUE(db->find("View", "v_partner").has_value());
    // The 24 partner tables plus v_garkat, druh_skl, sklady, stredis, dabacis and typydokl make
    // 30.
    EXPECT_EQ(db->listObjects("TABLE").size(), 30u);
  }
  // the document types, read back by an independent reader
  int rc = 0;
  // Needs Python with dbfread. The brackets around the account make an empty one visible as [].
  std::string out = xbtest::runPython(
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp1250'):\n"
      "    print('|'.join([r['KEY'], r['PARENT'], r['TYPOBRATU'], r['POP_OBRATU'], '[' + r['UCET'] + ']']))\n",
      &rc, {made + "/typydokl.dbf"});
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "PK_|0_|PK|Pokladničný doklad|[211]\nID_|0_|ID|Interný doklad|[]\nUV_|0_|UV|Úvery|[211]\n"
            "VU_|0_|VU|Výpisy z účtu|[221]\nOF_|0_|OF|Odberateľská faktúra|[311]\nDF_|0_|DF|Dodávateľská faktúra|[321]\n"
            "OP_|0_|OP|Vyšlá predfaktúra|[324]\nDP_|0_|DP|Došlá predfaktúra|[314]\nIDSP_|ID_|IDSP|Príjem do skladu|[]\n"
            "IDSV_|ID_|IDSV|Výdaj zo skladu|[]\nIDSR_|ID_|IDSR|Prevodka v sklade|[]\nIDIM_|ID_|IDIM|Odpisy HIM|[]\n"
            "IDMZ_|ID_|IDMZ|Mzdové náklady|[]\n");
  // the templates ran in the new folder; the index object lives until Destroy
  EXPECT_EQ(installStandInCalls(), (std::vector<std::string>{"index", "predlohy " + made}));
  EXPECT_TRUE(xb::vars().exists("oind"));
  // Destroy is called by hand so that the release of oind can be seen while the runtime is still
  // up.
  o->Destroy();
  EXPECT_FALSE(xb::vars().exists("oind"));
  // the marker holds the definition file's size and date; the program folder is current
  auto mem = xb::decodeMem(xbtest::readFile(made + "/qvtabid.mem"), "qvtabid.mem");
  ASSERT_EQ(mem.size(), 2u);
  EXPECT_EQ(mem[0].name, "qvtabsize");
  EXPECT_EQ(mem[0].value.toDouble(), 1234);
  EXPECT_EQ(mem[1].name, "qvtabdate");
  EXPECT_EQ(mem[1].value.kind(), xb::Kind::Date);
  // Dates are compared as Julian day numbers, with no format or time of day involved.
  EXPECT_EQ(mem[1].value.julian(), xb::os::adir(env.prog + "/qvtabini.app").at(0).date);
  // addBs gives both sides a trailing separator, so the comparison does not depend on how the
  // folder was set.
  EXPECT_EQ(xb::os::addBs(xb::os::defaultFolder()), xb::os::addBs(env.prog));
}

TEST(Instaluj, ArchiveModeBuildsOnlyTheListedLettersAndTheArchiveLetterK) {
  Install env;
  std::string firm = env.prog + "/FIRMA1";
  fs::create_directories(firm);
  // An archive run takes the live firm from the current folder; cadrfirmy is checked against it
  // below.
  xb::os::setDefaultFolder(firm);
  auto o = env.make();
  o->cktoreapl = "K";
  ASSERT_TRUE(o->instaluj(env.prog + "/ARCH2025", false, true));
  // The run follows cktoreapl alone: the S in e_regcis is not built, and J, V, O and U are not
  // added.
  EXPECT_EQ(env.dbcFiles(env.prog + "/ARCH2025"), (std::vector<std::string>{"kniha.dbc"}));
  EXPECT_EQ(xb::os::addBs(o->cadrfirmy), xb::os::addBs(firm));
}

// Both kinds of books run in a fresh environment. ljedno chooses the temporary folder, INSTTEMPJ
// or INSTTEMPP, and the accounting definition.
TEST(Instaluj, ExistingFirmIsUpgradedInTheEmptiedTemporaryFolder) {
  for (bool jedno : {false, true}) {
    Install env;
    std::string firm = env.prog + "/FIRMA1";
    std::string temp = env.prog + (jedno ? "/INSTTEMPJ" : "/INSTTEMPP");
    env.firmTable(firm, "partner", {xb::dbf::field("PARTNER", 'C', 4), xb::dbf::field("NAZOV", 'C', 30)},
                  {{C("0001"), C("Prvý")}});
    xbtest::writeFile(firm + "/stary.txt", "keep");
    fs::create_directories(temp);
    // A leftover from an earlier run has to disappear; if the folder were not emptied, the file
    // could be copied into the firm.
    xbtest::writeFile(temp + "/stale.txt", "from an earlier run");
    auto o = env.make();
    o->ljedno = jedno;
    ASSERT_TRUE(o->instaluj(firm)) << jedno;
    EXPECT_TRUE(o->lupgrade);
    EXPECT_EQ(o->cadrtemp, temp);
    // built in the temporary folder, emptied first; the firm got the copy and kept its data
    EXPECT_FALSE(fs::exists(temp + "/stale.txt"));
    EXPECT_FALSE(fs::exists(firm + "/stale.txt"));
    EXPECT_TRUE(fs::exists(temp + "/sklad.dbc"));
    EXPECT_TRUE(fs::exists(firm + "/sklad.dbc"));
    // single-entry books take the accounting database's own variant
    EXPECT_EQ(fs::exists(firm + "/jdennik.dbf"), jedno);
    EXPECT_EQ(fs::exists(firm + "/osnova.dbf"), !jedno);
    // Files the installation does not know must survive the copy into the firm folder.
    EXPECT_EQ(xbtest::readFile(firm + "/stary.txt"), "keep");
    EXPECT_TRUE(installStandInCalls() == std::vector<std::string>{"index"}) << "no templates on an upgrade";
    auto t = xb::dbf::Table::open(firm + "/partner.dbf", xb::dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->recordCount(), 1u);
    EXPECT_EQ(xb::alltrim(t->get(1, "NAZOV").str()), "Prvý");
    // The old table had no FAMIESTO, so the column shows that the new structure arrived while the
    // row was kept.
    EXPECT_EQ(t->fieldIndex("FAMIESTO") >= 0, true);
    t.reset();
    // the marker goes where the move leaves the working folder
    EXPECT_TRUE(fs::exists(temp + "/qvtabid.mem"));
    EXPECT_EQ(xb::os::addBs(xb::os::defaultFolder()), xb::os::addBs(temp));
  }
}

TEST(Instaluj, BuildingFolderThatCannotBeEnteredStopsBeforeAnythingIsMade) {
  Install env;
  std::string firm = env.prog + "/FIRMA1";
  fs::create_directories(firm);
  // A plain file under the folder's name means the folder can be neither created nor entered,
  // which forces the failure without touching permissions.
  xbtest::writeFile(env.prog + "/INSTTEMPP", "a file, not a folder");
  auto o = env.make();
  EXPECT_FALSE(o->instaluj(firm));
  ASSERT_FALSE(env.shown->shown.empty());
  EXPECT_EQ(env.shown->shown.back().text, "Adresare nie su nastavene spravne");
  EXPECT_TRUE(env.dbcFiles(firm).empty());
  // A run that went on regardless would build in the folder it happened to be in, so the program
  // folder is checked as well.
  EXPECT_TRUE(env.dbcFiles(env.prog).empty());
  EXPECT_EQ(xbtest::readFile(env.prog + "/INSTTEMPP"), "a file, not a folder");
  EXPECT_TRUE(installStandInCalls().empty());
}

// The firm's own field widths win over the standard ones in both directions: the partner number
// grows from 4 to 6 and the cost centre shrinks from 3 to 2. Columns holding the same number under
// another name, such as POS_DOD, FAMIESTO and DODAVATEL, must follow or they could not hold the
// same value.
TEST(Instaluj, UpgradeWidensTheNewTablesToTheFirmsWidths) {
  Install env;
  xb::vars().declarePublic("e_regcis").value = C("SV");
  std::string firm = env.prog + "/FIRMA1";
  env.firmTable(firm, "partner", {xb::dbf::field("PARTNER", 'C', 6)}, {{C("000123")}});
  env.firmTable(firm, "stredis", {xb::dbf::field("STREDISKO", 'C', 2)});
  // Only 001 may lead to a stock column; XXX, RRR and the blank code are to be passed over.
  env.firmTable(firm, "sklady", {xb::dbf::field("SKLAD", 'C', 3)}, {{C("001")}, {C("XXX")}, {C("RRR")}, {C("")}});
  // AB has 4 flat rates with the logical flag set, CD has 1 without it. The expected columns
  // further down follow from these two rows.
  env.firmTable(firm, "v_garant",
                {xb::dbf::field("ID_GARANT", 'C', 2), xb::dbf::field("PAUSALY", 'N', 2), xb::dbf::field("LPRIDARY", 'L', 1)},
                {{C("AB"), Value::number(4), Value::logical(true)}, {C("CD"), Value::number(1), Value::logical(false)}});
  auto o = env.make();
  ASSERT_TRUE(o->instaluj(firm));
  EXPECT_EQ(o->npocmiestpart, 6);
  EXPECT_EQ(o->npocmieststr, 2);
  std::string temp = env.prog + "/INSTTEMPP";
  for (const auto& t : kPartnerTables) EXPECT_EQ(fieldSpec(temp + "/" + t + ".dbf", "PARTNER"), "C(6)") << t;
  EXPECT_EQ(fieldSpec(temp + "/druh_skl.dbf", "POS_DOD"), "C(6)");
  EXPECT_EQ(fieldSpec(temp + "/partner.dbf", "FAMIESTO"), "C(6)");
  EXPECT_EQ(fieldSpec(temp + "/zakazka.dbf", "DODAVATEL"), "C(6)");
  EXPECT_EQ(fieldSpec(temp + "/zakazka.dbf", "STREDISKO"), "C(2)");
  EXPECT_EQ(fieldSpec(temp + "/stredis.dbf", "STREDISKO"), "C(2)");
  // KEY is always expected one wider than the cost centre: 2 + 1 = 3 here, where the standard is 3
  // + 1 = 4.
  EXPECT_EQ(fieldSpec(temp + "/stredis.dbf", "KEY"), "C(3)");
  EXPECT_EQ(fieldSpec(temp + "/stredis.dbf", "PARENT"), "C(2)");
  EXPECT_EQ(fieldSpec(temp + "/doklady.dbf", "STREDISKO"), "C(2)");
  // one stock column, for warehouse 001 only, with its caption in the stock database
  {
    auto t = xb::dbf::Table::open(temp + "/druh_skl.dbf", xb::dbf::OpenMode::ReadOnly);
    std::vector<std::string> stav;
    for (const auto& f : t->fields())
      if (f.name.rfind("STAV", 0) == 0) stav.push_back(f.name);
    EXPECT_EQ(stav, (std::vector<std::string>{"STAVXXX", "STAV001"}));
  }
  // Same type, width and decimals as the pattern column STAVXXX.
  EXPECT_EQ(fieldSpec(temp + "/druh_skl.dbf", "STAV001"), "N(10,3)");
  {
    auto db = xb::dbc::Database::open(temp + "/sklad.dbc");
    EXPECT_EQ(db->getProp("druh_skl.stav001", "FIELD", "Caption").str(), "Stav - 001");
  }
  // the guarantor's flat-rate columns, read by an independent reader
  int rc = 0;
  std::string out = xbtest::runPython(
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1])\n"
      "print(' '.join('%s:%s%d.%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))\n",
      &rc, {temp + "/v_garkat.dbf"});
  ASSERT_EQ(rc, 0) << out;
  // AB gives four price columns, each followed by its RYCH column because the flag is set, so
  // eight. CD gives a single price column and no RYCH, nine new ones in all after the two fixed
  // fields.
  EXPECT_EQ(out,
            "SKLCISPR:C6.0 SKLCISVY:C6.0 CENAAB:N7.2 RYCHAB:N7.2 INEAB:N7.2 RYCH2_AB:N7.2 EXPAB:N7.2 RYCH3_AB:N7.2 "
            "PAUS4_AB:N7.2 RYCH4_AB:N7.2 CENACD:N7.2\n");
  // the data came along into the widened table
  auto t = xb::dbf::Table::open(firm + "/partner.dbf", xb::dbf::OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 1u);
  // All six characters arrive; in a table left at the standard width of 4 the number would be cut.
  EXPECT_EQ(t->get(1, "PARTNER").str(), "000123");
}

// Equal widths must leave the tables as defined, and a stredis file that cannot be opened must not
// stop the upgrade: its width falls back to the standard 3, hence KEY at 4.
TEST(Instaluj, StandardPartnerWidthChangesNothingAndUnopenableTablesKeepTheStandard) {
  Install env;
  std::string firm = env.prog + "/FIRMA1";
  env.firmTable(firm, "partner", {xb::dbf::field("PARTNER", 'C', 4)});
  xbtest::writeFile(firm + "/stredis.dbf", "not a table at all");
  auto o = env.make();
  ASSERT_TRUE(o->instaluj(firm));
  EXPECT_EQ(o->npocmiestpart, 4);
  EXPECT_EQ(o->npocmieststr, 3);
  std::string temp = env.prog + "/INSTTEMPP";
  for (const auto& t : kPartnerTables) EXPECT_EQ(fieldSpec(temp + "/" + t + ".dbf", "PARTNER"), "C(4)") << t;
  EXPECT_EQ(fieldSpec(temp + "/stredis.dbf", "KEY"), "C(4)");
}

// A table that belongs to a container names it in its header. Here the container is gone, and the
// upgrade must still open the table and read its width.
TEST(Instaluj, TableWhoseContainerIsGoneIsDetachedAndMeasured) {
  Install env;
  std::string firm = env.prog + "/FIRMA1";
  fs::create_directories(firm);
  {
    auto db = xb::dbc::Database::create(firm + "/stary.dbc");
    xb::dbc::TableSpec spec;
    spec.name = "partner";
    xb::dbc::FieldSpec f;
    f.name = "partner";
    f.width = 7;
    spec.fields = {f};
    db->createTable(spec);
  }
  // All three container files go, while partner.dbf stays with its link.
  for (const char* ext : {".dbc", ".dct", ".dcx"}) fs::remove(firm + "/stary" + ext);
  // Makes sure the setup did its job: without a link in the header the test would only repeat the
  // case of a free table.
  ASSERT_FALSE(xb::dbf::Table::open(firm + "/partner.dbf", xb::dbf::OpenMode::ReadOnly)->header().backlink.empty());
  auto o = env.make();
  ASSERT_TRUE(o->instaluj(firm));
  // The measured 7 is neither the standard 4 nor the 6 used above, so it can only come from this
  // table.
  EXPECT_EQ(o->npocmiestpart, 7);
  EXPECT_EQ(fieldSpec(env.prog + "/INSTTEMPP/zakazka.dbf", "PARTNER"), "C(7)");
}

// The question comes before anything is written. No answer is queued, so the presenter settles on
// the preselected button.
TEST(Instaluj, ExistingArchiveFolderIsKeptWhenTheUserSaysNo) {
  Install env;
  std::string firm = env.prog + "/FIRMA1";
  std::string arch = env.prog + "/ARCH2025";
  fs::create_directories(firm);
  fs::create_directories(arch);
  xbtest::writeFile(arch + "/old.txt", "archived");
  xb::os::setDefaultFolder(firm);
  auto o = env.make();
  o->cktoreapl = "S";
  EXPECT_FALSE(o->instaluj(arch, false, true));
  ASSERT_EQ(env.shown->shown.size(), 1u);
  const auto& q = env.shown->shown[0];
  EXPECT_EQ(q.text,
            "Archívny adresár už existuje !!!\rAk budete pokračovať, všetky informácie v archívnom adresári budú "
            "stratené.\r\rSkutočne chcete pokračovať vo vykonaní uzávierky ?");
  EXPECT_EQ(q.title, "Kontrola archívu");
  // Yes and No buttons (4), stop icon (16) and the second button preselected (256).
  EXPECT_EQ(q.type, 4 + 16 + 256);
  // 7 is the message box value for No, so a hasty Enter keeps the archive.
  EXPECT_EQ(q.answer, 7);
  // The refusal is also passed to the host form, whose retval started as true.
  EXPECT_FALSE(env.host->retval);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(arch)) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"old.txt"});
  EXPECT_EQ(xbtest::readFile(arch + "/old.txt"), "archived");
}

// The two halves are separate blocks so that the first environment is fully torn down before the
// second sets up its runtime and folders.
TEST(Instaluj, ExistingArchiveFolderIsOverwrittenOnYesAndKeptUnattended) {
  {
    Install env;
    std::string firm = env.prog + "/FIRMA1";
    std::string arch = env.prog + "/ARCH2025";
    env.firmTable(firm, "sklady", {xb::dbf::field("SKLAD", 'C', 3)}, {{C("002")}});
    fs::create_directories(arch);
    xbtest::writeFile(arch + "/old.txt", "archived");
    xb::os::setDefaultFolder(firm);
    // 6 is the message box value for Yes; it is queued before the question is asked.
    env.shown->answers.push_back(6);
    auto o = env.make();
    o->cktoreapl = "S";
    ASSERT_TRUE(o->instaluj(arch, false, true));
    EXPECT_TRUE(env.host->retval);
    EXPECT_EQ(env.dbcFiles(arch), std::vector<std::string>{"sklad.dbc"});
    EXPECT_EQ(xbtest::readFile(arch + "/old.txt"), "archived") << "files already in the archive stay";
    // The warehouse columns are taken from the live firm's sklady for an archive too: code 002
    // gives STAV002.
    EXPECT_EQ(fieldSpec(arch + "/druh_skl.dbf", "STAV002"), "N(10,3)");
    // the archive run ends in the live firm folder
    EXPECT_EQ(xb::os::addBs(xb::os::defaultFolder()), xb::os::addBs(firm));
  }
  {
    Install env;
    std::string firm = env.prog + "/FIRMA1";
    std::string arch = env.prog + "/ARCH2025";
    fs::create_directories(firm);
    fs::create_directories(arch);
    xb::os::setDefaultFolder(firm);
    std::string log = env.dir / "messages.log";
    // Has to follow the Install constructor, which sets the recording presenter. This one asks
    // nobody and writes the message to a log.
    xb::setPresenter(std::make_shared<xb::UnattendedPresenter>(log));
    auto o = env.make();
    o->cktoreapl = "S";
    EXPECT_FALSE(o->instaluj(arch, false, true));
    EXPECT_FALSE(env.host->retval);
    // With nobody to answer, the run must act as if No had been chosen and leave the archive
    // folder untouched.
    EXPECT_TRUE(fs::is_empty(arch));
    EXPECT_NE(xbtest::readFile(log).find("Kontrola archívu"), std::string::npos);
  }
}

TEST(Instaluj, DatabaseNameThatIsNoPlainFileNameIsNeverWritten) {
  Install env;
  {
    xb::UseOptions u;
    u.table = env.prog + "/DBQVTABINI/e_zozapl.dbf";
    // The list is opened exclusively to edit it and closed again before the installation needs it.
    u.exclusive = true;
    auto& c = xb::session().use(u);
    c.goTop();
    // The first two rows are S, so two steps down from the top is J.
    c.skip(2);  // the J row
    c.replace("DBC", C("../mimo"));
    xb::session().closeTables();
  }
  auto o = env.make();
  // One unusable name does not fail the installation: that database is skipped, the other four are
  // built and the user is told the name.
  ASSERT_TRUE(o->instaluj(env.prog + "/firma1"));
  // The name would lead one level up from the new folder, so the program folder is where a stray
  // container would turn up.
  EXPECT_FALSE(fs::exists(env.prog + "/mimo.dbc"));
  EXPECT_FALSE(fs::exists(env.prog + "/mimdbc.def"));
  EXPECT_EQ(env.dbcFiles(env.prog + "/firma1"),
            (std::vector<std::string>{"objed.dbc", "servis.dbc", "sklad.dbc", "uctov.dbc"}));
  bool told = false;
  for (const auto& m : env.shown->shown) told = told || m.text.find("../mimo") != std::string::npos;
  EXPECT_TRUE(told);
}

// With letter M alone, only the payroll tables take over the firm's cost centre width. doklady is
// put into the same database to show that it is left out.
TEST(Instaluj, ArchiveOfPayrollWidensOnlyThePayrollCostCentres) {
  Install env;
  std::string firm = env.prog + "/FIRMA1";
  env.firmTable(firm, "stredis", {xb::dbf::field("STREDISKO", 'C', 5)});
  xb::os::setDefaultFolder(firm);
  // the payroll database of this run holds both groups' tables
  std::string def = "database mzdy\ntable m_cstr\nfield cis_str C 3\nfield key C 4\nfield parent C 3\n"
                    "table m_kmen\nfield cis_str C 3\ntable doklady\nfield stredisko C 3\n";
  {
    xb::UseOptions u;
    u.table = env.prog + "/DBQVTABINI/e_zozapl.dbf";
    u.exclusive = true;
    auto& c = xb::session().use(u);
    // The M row is the last one in the list.
    c.goBottom();
    c.replace("DBCPRG", C(def));
    xb::session().closeTables();
  }
  auto o = env.make();
  o->cktoreapl = "M";
  ASSERT_TRUE(o->instaluj(env.prog + "/ARCHM", false, true));
  EXPECT_EQ(o->npocmieststr, 5);
  EXPECT_EQ(fieldSpec(env.prog + "/ARCHM/m_cstr.dbf", "CIS_STR"), "C(5)");
  // The same rule as for stredis: the key is one wider than the cost centre, 5 + 1 = 6.
  EXPECT_EQ(fieldSpec(env.prog + "/ARCHM/m_cstr.dbf", "KEY"), "C(6)");
  EXPECT_EQ(fieldSpec(env.prog + "/ARCHM/m_kmen.dbf", "CIS_STR"), "C(5)");
  EXPECT_EQ(fieldSpec(env.prog + "/ARCHM/doklady.dbf", "STREDISKO"), "C(3)");
}

// The cases run on one file in turn, so each also shows that the letters set before are gone:
// after RH, setting A reads back as A alone. Lower case is accepted, while an unknown letter and
// an empty string both leave no attribute, which reads as N and a carriage return.
TEST(Instaluj, AttributesAreExactlyTheLettersGiven) {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-attrib"};
  std::string f = dir / "subor.txt";
  xbtest::writeFile(f, "x");
  o_instalaciafirmy o;
  struct Case {
    std::string set, get;
  } cases[] = {{"RH", "RH"}, {"A", "A"}, {"SA", "SA"}, {"rhsa", "RHSA"}, {"X", "N\r"}, {"", "N\r"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(o.setattrib(f, c.set)) << c.set;
    EXPECT_EQ(o.getattrib(f), c.get) << c.set;
    // Checks the stored bits directly, so an error shared by setattrib and getattrib would not go
    // unnoticed.
    EXPECT_EQ(xb::os::attributes(f)->bits(), xb::os::Attributes::fromLetters(c.set).bits());
  }
  ASSERT_TRUE(o.setattrib(f, "RH"));
  // Without letters the call sets A alone and so clears R and H.
  ASSERT_TRUE(o.setattrib(f));
  EXPECT_EQ(o.getattrib(f), "A");
  EXPECT_FALSE(o.setattrib(dir / "missing.txt"));
  // For a missing file the result is an empty string, distinct from the N of a file without
  // attributes.
  EXPECT_EQ(o.getattrib(dir / "missing.txt"), "");
}

}  // namespace
