// The SQL firm installation and archive copy against the SQL Server stand-in,
// whose server creates, lists and switches to the databases, with recording
// doubles of the SQL layer's schema object and connector (the real pair is
// exercised from the SQL layer's own tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "frame/frm_uzav.h"
#include "frame/instalsql.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/os/files.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

// Log of the calls the recording methods receive, in call order. It is a function-local static
// shared by the whole program, so SetUp has to clear it or a test would see the calls of the one
// before.
std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}
// Switch that makes the recorded table copy report failure. SetUp turns it off again because the
// static outlives a test.
bool& copyFails() {
  static bool f = false;
  return f;
}
// What the structure check saw of the progress window and the settings.
std::string& seen() {
  static std::string s;
  return s;
}
// Renders the state as one comparable line: the caption of the window in otep or "no otep", then
// each setting as name=value. An undeclared setting shows as ?, a logical as .T. or .F., and other
// values in quotes, for example e_jazyk='CZ'. That keeps "not declared" apart from "declared but
// empty".
std::string seenNow() {
  std::string out;
  xb::Variable* t = xb::vars().find("otep");
  out += t && t->value.obj() ? "otep=" + t->value.obj()->get("caption").str() : std::string("no otep");
  for (const char* n : {"e_stylxp", "e_stylqv", "e_jazyk", "text_popis"}) {
    xb::Variable* v = xb::vars().find(n);
    out += std::string(" ") + n + "=" +
           (!v ? "?" : v->value.kind() == xb::Kind::Logical ? (v->value.asBool() ? ".T." : ".F.") : "'" + v->value.str() + "'");
  }
  return out;
}

// Takes the place of the SQL layer's schema object: SetUp registers it as sql_prikaz_proc, so code
// that creates that class by name gets the recorder.
class RecProc : public xb::Object {
 public:
  double sqlhndl = 0;
  XB_OBJECT_CLASS();
};

// A host form that shows the installation's progress.
class ProgressForm : public xb::Object {
 public:
  double nteplomercelkom = 0, nteplomer = 0;
  std::string cpopis;
  XB_OBJECT_CLASS();
};

}  // namespace

XB_DEFINE_CLASS(ProgressForm, xb::Object, b) {
  b.prop("nteplomercelkom", &ProgressForm::nteplomercelkom)
      .prop("nteplomer", &ProgressForm::nteplomer)
      .prop("cpopis", &ProgressForm::cpopis);
}

XB_DEFINE_CLASS(RecProc, xb::Object, b) {
  b.prop("sqlhndl", &RecProc::sqlhndl)
      .method("skontroluj_mdf",
              [](RecProc&, std::vector<Value>& a) {
                calls().push_back("skontroluj_mdf(" + (a.empty() ? std::string() : a[0].str()) + ")");
                // The snapshot has to be taken inside the call, since a window opened for the
                // check is closed again by the time instalsql returns.
                seen() = seenNow();
                return Value::logical(true);
              })
      .method("sql_tvorinsert", [](RecProc&, std::vector<Value>& a) {
        // at() throws when fewer than two arguments arrive, so a copy called without both source
        // and target fails the test instead of being logged half empty.
        calls().push_back("sql_tvorinsert(" + a.at(0).str() + "," + a.at(1).str() + ")");
        return Value::logical(!copyFails());
      });
}

namespace {

// Connector double. Each accepted connect opens a new session on the shared server and keeps its
// handle, so a test can ask later whether instalsql closed it.
struct Backend : SqlBackend {
  xb::odbc::testing::StandIn* server = nullptr;
  bool refuse = false;
  std::vector<std::string> databases;
  std::vector<double> handles;
  std::optional<long> tableCount(double, const std::string&) override { return 0; }
  std::unique_ptr<SqlCursorMember> createMember(const std::string&, double, const std::string&) override {
    // Nothing in these tests should need a cursor member, so a request for one ends in an error
    // rather than a null pointer.
    throw xb::Error(1526, "no members here");
  }
  double connect(const std::string& database, const std::string&, const std::string&, const std::string&, bool) override {
    // The name is noted before the refusal is tested, so refused attempts are listed in databases
    // too, while handles holds accepted ones only.
    databases.push_back(database);
    // A handle of 0 stands for "no connection".
    if (refuse) return 0;
    double h = xb::odbc::attach(server->connect());
    handles.push_back(h);
    return h;
  }
};

// Member order matters: scope is built first and destroyed last, around everything that uses the
// runtime, and dir must precede server, whose file lies in that folder.
struct InstalSql : ::testing::Test {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"instalsql"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  xb::odbc::testing::StandIn server{dir.str("srv.db")};
  std::shared_ptr<Backend> backend = std::make_shared<Backend>();
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  o_instalaciafirmy o;
  int fixture = 0;  // the test's own session on the server

  // Whether the server has database `name`, as its catalogue lists it.
  bool exists(const std::string& name) {
    // Asks through the fixture's own session, so the answer does not depend on which connections
    // instalsql has closed or switched to another database.
    std::vector<Param> p{{"name", Value::character(name)}};
    Outcome r = xb::odbc::connection(fixture)->execute("SELECT COUNT(*) FROM sys.databases WHERE name = ?", p);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failed query
    // therefore marks the test as failed and then returns false.
    EXPECT_TRUE(r.ok && !r.results.empty()) << (r.errors.empty() ? "" : r.errors[0].message);
    return r.ok && !r.results.empty() && r.results[0].rows.at(0).at(0).toDouble() > 0;
  }
  void create(const std::string& name) {
    std::vector<Param> none;
    Outcome r = xb::odbc::connection(fixture)->execute("CREATE DATABASE [" + name + "]", none);
    // A failed ASSERT leaves only this helper; the calling test would run on with the failure
    // recorded.
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0].message);
  }

  void SetUp() override {
    calls().clear();
    seen().clear();
    copyFails() = false;
    xb::setPresenter(shown);
    xb::setProgramName("TESTAPP");
    xb::registerClass<RecProc>("sql_prikaz_proc");
    backend->server = &server;
    setSqlBackend(backend);
    app->lsql = true;
    app->sqlserver = "srv";
    // The trailing blank is deliberate test data: the expected copy calls read FIRMA.dbo, so the
    // name has to be trimmed before it is put in front of a table.
    app->caktfirma = "FIRMA ";
    // The application's connection, the fixture's and those made by the backend are separate
    // sessions. The tests rely on this to tell which one was closed.
    app->sqlhndl = xb::odbc::attach(server.connect());
    xb::vars().declarePublic("oapp").value = Value::object(app);
    fixture = xb::odbc::attach(server.connect());
    create("FIRMA");  // the firm's own database on the server
    // the archive catalogue
    auto& c = xb::session().createCursor("datazal", {xb::dbf::field("ALIAS", 'C', 20), xb::dbf::field("TRIEDA", 'C', 10),
                                                     xb::dbf::field("DRUCT", 'C', 1), xb::dbf::field("NOARCHIV", 'L', 1)});
    auto add = [&](const char* alias, const char* trieda, const char* druct, bool noarchiv) {
      c.appendRecord({{0, Value::character(alias)}, {1, Value::character(trieda)}, {2, Value::character(druct)},
                      {3, Value::logical(noarchiv)}});
    };
    // The rows cover the filter's cases: a plain stock table, one barred from archiving, two P
    // tables of which one belongs to both S and U, and a J table.
    add("DRUH_SKL", "S", "", false);
    add("DRUH_SKL_OBR", "S", "", true);
    add("UCTY", "U", "P", false);
    add("SKL_PODV", "SU", "P", false);
    add("JDENNIK", "U", "J", false);
  }
  // Handles are kept as double in the application but looked up as int; a closed one yields null.
  bool open(double h) { return xb::odbc::connection(int(h)) != nullptr; }
  std::vector<std::string> boxes() {
    std::vector<std::string> out;
    // Progress texts also land in shown, so only entries of the message box kind count as boxes.
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s.text);
    return out;
  }
};

// With letter S the copy takes DRUH_SKL and SKL_PODV, whose SU contains S. DRUH_SKL_OBR drops out
// through its NOARCHIV flag, UCTY and JDENNIK because they list U only. The structure check must
// come after both copies.
TEST_F(InstalSql, StockArchiveOfFirmaBuildsFirmaS23) {
  o.cktoreapl = "S";
  ASSERT_TRUE(instalsql(o, "FIRMA_S23", false, true));
  EXPECT_EQ(backend->databases, std::vector<std::string>{""});  // connected without a database
  EXPECT_TRUE(exists("FIRMA_S23"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"sql_tvorinsert(FIRMA.dbo.DRUH_SKL,FIRMA_S23.dbo.DRUH_SKL)",
                                              "sql_tvorinsert(FIRMA.dbo.SKL_PODV,FIRMA_S23.dbo.SKL_PODV)", "skontroluj_mdf(S)"}));
  EXPECT_TRUE(o.lkonstruarc);
  // After an archive run the object is left with the application's handle, and the connection
  // opened for the run is closed. Closing the wrong one would cut off the running application.
  EXPECT_EQ(o.sqlhndl, app->sqlhndl);
  EXPECT_TRUE(open(app->sqlhndl));
  EXPECT_FALSE(open(backend->handles.at(0)));
  bool progress = false;
  for (const auto& s : shown->shown) progress = progress || s.text == "Prevod údajov - druh_skl";
  EXPECT_TRUE(progress);
}

TEST_F(InstalSql, SingleEntryFirmArchivesOnlyTablesOfItsKind) {
  // the kind of bookkeeping is the setting druc; oapp has no such member
  xb::vars().declarePublic("druc").value = Value::character("J");
  auto form = std::make_shared<ProgressForm>();
  xb::forms().add(form);
  o.cktoreapl = "SU";
  ASSERT_TRUE(instalsql(o, "FIRMA_U23", false, true));
  std::vector<DatazalRow> rows = {{"DRUH_SKL", "S", "", false}, {"DRUH_SKL_OBR", "S", "", true},
                                  {"UCTY", "U", "P", false},    {"SKL_PODV", "SU", "P", false},
                                  {"JDENNIK", "U", "J", false}};
  std::vector<std::string> want;
  // The expected calls are built with archiveTables itself, whose filter has its own test below.
  // For SU and J it gives DRUH_SKL and JDENNIK, so this test checks order, naming and progress.
  for (const auto& t : archiveTables(rows, "SU", "J"))
    want.push_back("sql_tvorinsert(FIRMA.dbo." + t + ",FIRMA_U23.dbo." + t + ")");
  want.push_back("skontroluj_mdf(SU)");
  EXPECT_EQ(calls(), want);
  // Checks the P table by name as well, since the list above would follow a wrong filter.
  for (const auto& c : calls()) EXPECT_EQ(c.find("UCTY"), std::string::npos) << c;
  // progress: the listed tables, 0.01 and one more for each, the last one's text
  EXPECT_EQ(form->nteplomercelkom, 2);
  // Two tables make 0.01 + 1 + 1 = 2.01, compared with tolerance because the sum is built in
  // floating point.
  EXPECT_DOUBLE_EQ(form->nteplomer, 2.01);
  EXPECT_EQ(form->cpopis, "Prevod údajov - jdennik");
  EXPECT_FALSE(xb::session().used("datazal")) << "the list is closed at the end";
  xb::forms().release(form.get());
}

// Each way out before the work starts must return false, close the connection that call opened and
// leave the application's own open. The cases share one fixture, so shown is cleared between them.
TEST_F(InstalSql, EarlyReturnsCloseOnlyTheirOwnConnection) {
  auto form = std::make_shared<frm_vypocet>();
  xb::forms().add(form);
  // an existing firm database
  EXPECT_FALSE(instalsql(o, "FIRMA", false));
  EXPECT_FALSE(form->retval.asBool());  // the host form's result
  EXPECT_EQ(boxes(), std::vector<std::string>{"Databáza firmy už existuje (FIRMA)..."});
  EXPECT_FALSE(open(backend->handles.back()));
  EXPECT_TRUE(open(app->sqlhndl));

  // an existing archive, declined
  create("FIRMA_S23");
  shown->shown.clear();
  shown->answers = {xb::mb::AnswerNo};
  EXPECT_FALSE(instalsql(o, "FIRMA_S23", false, true));
  ASSERT_EQ(shown->shown.size(), 1u);
  EXPECT_EQ(shown->shown[0].text, "Archívna databáza už existuje (FIRMA_S23)...\rChcete pokračovať v archivácii ?");
  EXPECT_EQ(shown->shown[0].title, "Kontrola archívu");
  EXPECT_EQ(shown->shown[0].type, xb::mb::YesNo + xb::mb::IconStop + xb::mb::DefaultSecond);
  // Declining must stop before a copy or a structure check has begun.
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(open(backend->handles.back()));
  EXPECT_TRUE(open(app->sqlhndl));

  // unattended: the preselected No without a question
  shown->shown.clear();
  // The program name alone switches to the unattended case here; it is set back below so that the
  // later cases show their boxes again.
  xb::setProgramName("TRAVKOM");
  EXPECT_FALSE(instalsql(o, "FIRMA_S23", false, true));
  EXPECT_TRUE(boxes().empty());
  xb::setProgramName("TESTAPP");

  // a structure check of a missing database
  shown->shown.clear();
  EXPECT_FALSE(instalsql(o, "NOVA", true));
  EXPECT_EQ(boxes(), std::vector<std::string>{"neviem sa prepnut na databazu - NOVA..."});
  // In check-only mode a missing database is reported and must not be created on the way.
  EXPECT_FALSE(exists("NOVA"));

  // a refused connect: the text, no box
  shown->shown.clear();
  backend->refuse = true;
  EXPECT_FALSE(instalsql(o, dir.str("NOVA2"), false));
  // The connect failure is handed to the caller in text_chyby instead of being shown.
  EXPECT_EQ(o.text_chyby, "ERROR - pripojenie na server bolo neúspešné ... ");
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(open(app->sqlhndl));
}

// The target is given as a path, but the database gets only its last part: a folder path ending in
// NOVA gives NOVA. The alignment is called without letters, which is logged as empty parentheses.
TEST_F(InstalSql, NewFirmDatabaseIsCreatedAndAligned) {
  // the definition application in the program folder: its marker goes to the working folder
  xbtest::TempDir prog{"instalsql_prog"};
  // The length is what matters, not the content: 1234 bytes come back below as qvtabsize.
  xbtest::writeFile(prog.str("qvtabsql.app"), std::string(1234, 'x'));
  xb::vars().declarePublic("e_cesta").value = Value::character(prog.str(""));
  xb::vars().declarePublic("e_jazyk").value = Value::character("CZ");  // a declared setting keeps its value
  xb::os::setDefaultFolder(dir.str(""));
  ASSERT_TRUE(instalsql(o, dir.str("NOVA"), false));
  EXPECT_TRUE(exists("NOVA"));
  EXPECT_EQ(calls(), std::vector<std::string>{"skontroluj_mdf()"});
  // Taken during the check: the window is open with the database name in its caption, settings
  // nobody declared have received defaults, and e_jazyk keeps CZ.
  EXPECT_EQ(seen(), "otep=Kontrola štruktúr SQL (NOVA) e_stylxp=.F. e_stylqv=.T. e_jazyk='CZ' text_popis=''");
  xb::Variable* otep = xb::vars().find("otep");
  EXPECT_TRUE(!otep || !otep->value.obj()) << "the window it opened is closed";
  // Unlike an archive run, which hands back the application's handle, a firm run leaves 0, as its
  // connection is closed.
  EXPECT_EQ(o.sqlhndl, 0);
  EXPECT_FALSE(open(backend->handles.back()));
  auto mem = xb::decodeMem(xbtest::readFile(dir.str("qvtabid.mem")));
  ASSERT_EQ(mem.size(), 2u);
  EXPECT_EQ(mem[0].name, "qvtabsize");
  EXPECT_EQ(mem[0].value.toDouble(), 1234);
  EXPECT_EQ(mem[1].name, "qvtabdate");
  EXPECT_EQ(mem[1].value.kind(), xb::Kind::Date);

  // a window left open is used as it is, and stays
  auto mine = std::make_shared<frm_tepl_stav>();
  mine->caption = "moje";
  xb::vars().declarePublic("otep").value = Value::object(mine);
  // The first run's marker is removed together with the application file, so a marker found at the
  // end could only come from the second run.
  std::filesystem::remove(dir.str("qvtabid.mem"));
  std::filesystem::remove(prog.str("qvtabsql.app"));
  ASSERT_TRUE(instalsql(o, dir.str("NOVA3"), false));
  // "otep=moje" is nine characters long; the settings after it are not of interest here.
  EXPECT_EQ(seen().substr(0, 9), "otep=moje");
  EXPECT_EQ(xb::vars().find("otep")->value.obj(), mine);
  EXPECT_FALSE(std::filesystem::exists(dir.str("qvtabid.mem"))) << "no definition application, no marker";
}

// Calls the copy step directly, so the handle and target database that instalsql would have
// prepared are set by hand.
TEST_F(InstalSql, ArchiveCopyChecks) {
  o.sqlhndl = app->sqlhndl;
  // Differs from the current firm "FIRMA " in case and trailing blank, yet must count as the same
  // database: copying a firm onto itself is refused with 1185 before a table is touched.
  o.sqldatabaza = "firma";
  EXPECT_FALSE(presundatasql(o));
  EXPECT_EQ(boxes(), std::vector<std::string>{"Chyba číslo 1185"});
  EXPECT_TRUE(calls().empty());

  shown->shown.clear();
  o.sqldatabaza = "FIRMA_X23";
  // No catalogue row lists X, so the table list is empty. That is an error with its own message,
  // not a successful copy of nothing.
  o.cktoreapl = "X";
  EXPECT_FALSE(presundatasql(o));
  ASSERT_EQ(shown->shown.size(), 1u);
  EXPECT_EQ(shown->shown[0].text, "Problém s vytvorením archívneho zoznamu, uzávierka sa neuskutoční...");
  EXPECT_EQ(shown->shown[0].title, "Kontrola");

  copyFails() = true;
  o.cktoreapl = "S";
  EXPECT_FALSE(presundatasql(o));
  // Letter S would give two tables; one logged call shows that the second was not tried. It also
  // shows that the X case above copied nothing.
  EXPECT_EQ(calls().size(), 1u);  // the first failing table ends the copy
}

// Pins the filter. With letters given, a table needs a shared letter and no NOARCHIV flag, and J
// books drop P tables, while P books keep a J table (SU with P yields D). With no letters, flag
// and letters are ignored, so B and E stay, but tables of the other book kind are dropped either
// way. Letters that match nothing give an empty list.
TEST(ArchiveTables, LettersFlagsAndBookKind) {
  std::vector<DatazalRow> rows = {{"A", "S", "", false}, {"B", "S", "", true}, {"C", "SU", "P", false}, {"D", "U", "J", false},
                                  {"E", "M", "", false}};
  struct Case {
    const char* letters;
    const char* druc;
    std::vector<std::string> want;
  } cases[] = {
      {"S", "P", {"A", "C"}},  {"S", "J", {"A"}},          {"SU", "P", {"A", "C", "D"}},
      {"", "P", {"A", "B", "C", "E"}}, {"", "J", {"A", "B", "D", "E"}}, {"Z", "P", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(archiveTables(rows, c.letters, c.druc), c.want) << c.letters << "/" << c.druc;
}

}  // namespace
