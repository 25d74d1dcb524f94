/*
 * Runs the firm object through opening a firm, closing it and packing a table, against real tables
 * in a temporary folder and a recording presenter. Env prepares the runtime, the public variables
 * and the application object; a test then fills the firm folder or a database, calls setfirma,
 * zavrifirmu or pakuj, and reads the outcome back from properties, public variables, the session
 * and the files on disk. Those calls share the runtime's state, so an Env has to exist before
 * them. Row locks and shared use are checked through a second table handle or a forked process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/firma.h"
#include "frame/startapp.h"
#include "frame/tests/test_tables.h"
#include "frame/userlog.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

using trav::testing::table;

// A program folder with a DBF firm folder FIRMA1 below it, the firm folder
// current.
struct Env {
  // Declared first, so it is constructed before the other members and destroyed after them; the
  // constructor body already needs the runtime for its clock and variables.
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-firma"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  std::string firm;
  Env() {
    xb::setPresenter(shown);
    xb::setProgramName("QVARO");
    // Fixes the clock at 16 March 2026, 09:00; the time part is in milliseconds, 9 * 3600000.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 16), 9 * 3600000));
    firm = dir / "FIRMA1";
    fs::create_directories(firm);
    xb::vars().declarePublic("e_cesta").value = Value::character(dir.str());
    xb::vars().declarePublic("strd").value = Value::logical(false);
    xb::vars().declarePublic("druc").value = Value::character("P");
    xb::vars().declarePublic("oapp").value = Value::object(app);
    // The run starts inside the firm folder, not the program folder, which lets the tests see
    // zavrifirmu move the default folder back up.
    xb::os::setDefaultFolder(firm);
    xb::os::setSearchPath("DBQVTABINI");
    registerFirmRoutines();
    app->caktfirma = "FIRMA1";
    app->cwinmachinename = "PC1";
  }
  // The tables stay empty because only their structure matters: setfirma takes widths from the
  // field definitions. SKL_CISLO, 8 wide here, is what npmsklcis is later compared with.
  void dbfFirm() {
    table(firm + "/partner.dbf", {{"PARTNER", 'C', 5}}, {});
    table(firm + "/doklady.dbf", {{"FAKTURA", 'C', 12}}, {});
    table(firm + "/osnova.dbf", {{"UCET", 'C', 7}}, {});
    table(firm + "/druh_skl.dbf", {{"SKL_CISLO", 'C', 8}, {"OBJCIS", 'C', 25}}, {});
    table(firm + "/skl_poh.dbf", {{"KLUC", 'C', 15}}, {});
    table(firm + "/stredis.dbf", {{"STREDISKO", 'C', 9}}, {});
  }
};

// Goes through the object's get by property name, so a misspelt name is not caught when compiling.
double width(startapp& a, const char* name) { return a.get(name).toDouble(); }

}  // namespace

TEST(Setfirma, DbfFirmWidthsSettingsAndIban) {
  Env e;
  e.dbfFirm();
  // The account and bank code feed the IBAN expected below: bank code 1200, the prefix 19 padded
  // to 000019 and the number 8742637541 follow the check digits 31.
  xbtest::writeFile(e.firm + "/FIRMA.ini", "f_ucet1 = '19-8742637541'\r\nf_kod1 = '1200'\r\n");
  e.app->setfirma(Value::logical(true));
  EXPECT_EQ(width(*e.app, "npmsklcis"), 8);
  EXPECT_EQ(width(*e.app, "npmobjcis"), 25);
  EXPECT_EQ(width(*e.app, "npmpartner"), 5);
  EXPECT_EQ(width(*e.app, "npmfa"), 12);
  EXPECT_EQ(width(*e.app, "npmucet"), 7);
  EXPECT_EQ(width(*e.app, "npmkluc"), 15);
  // STREDISKO is 9 wide in stredis.dbf, so 3 shows that the table is not consulted while strd is
  // false.
  EXPECT_EQ(width(*e.app, "npmstrd"), 3);  // the firm keeps no cost centres
  EXPECT_EQ(width(*e.app, "npmskup"), 5);  // never measured in a DBF firm
  EXPECT_EQ(xb::vars().get("f_iban1").str(), "SK3112000000198742637541");
  EXPECT_EQ(xb::vars().get("f_typpr").str(), "V");
  // with an argument the run is not registered
  EXPECT_FALSE(fs::exists(e.dir / "USERLOG.DBF"));
  // An empty idlogin is the object's own sign that no login was recorded, beside the absent file.
  EXPECT_TRUE(e.app->idlogin.empty());
  // druh_skl and skl_poh are closed again outside the stock applications
  EXPECT_FALSE(xb::session().used("druh_skl"));
  EXPECT_FALSE(xb::session().used("skl_poh"));
  EXPECT_TRUE(xb::session().used("partner"));
  EXPECT_FALSE(xb::session().used("firmaini"));

  // cost centres and single-entry bookkeeping
  xb::vars().assign("strd", Value::logical(true));
  // With druc at "J" the account width must not come from osnova.dbf. UCET is 7 wide there, so the
  // 6 set beforehand tells the two sources apart.
  xb::vars().assign("druc", Value::character("J"));
  e.app->npmucet = 6;
  // Letter S makes this a stock application, for which druh_skl has to stay open after the widths
  // are read.
  e.app->ctypapl = "S";
  e.app->setfirma(Value::logical(true));
  EXPECT_EQ(width(*e.app, "npmstrd"), 9);
  EXPECT_EQ(width(*e.app, "npmucet"), 6);
  EXPECT_TRUE(xb::session().used("druh_skl"));

  // letters K and L measure nothing
  Env k;
  // This second Env points the default folder and public variables at its own directory and is
  // destroyed before e. Its tables hold the same widths, so npmsklcis staying at 6 instead of 8
  // shows that nothing was measured.
  k.dbfFirm();
  k.app->ctypapl = "K";
  k.app->setfirma(Value::logical(true));
  EXPECT_EQ(width(*k.app, "npmsklcis"), 6);
}

// A character argument naming the program, here in lower case against QVARO in Env, takes a
// shorter path than a logical one: the settings from FIRMA.ini become public variables, but no
// width is measured.
TEST(Setfirma, TheMainProgramsCallOnlyDeclaresTheFirmSettings) {
  Env e;
  e.dbfFirm();
  xbtest::writeFile(e.firm + "/FIRMA.ini", "f_ucet1 = '19-8742637541'\r\nf_kod1 = '1200'\r\n");
  e.app->setfirma(Value::character("qvaro"));
  auto& v = xb::vars();
  EXPECT_EQ(v.get("f_ucet1").str(), "19-8742637541");
  // f_iban1 exists but is blank, although account and bank code are both known: the IBAN is not
  // worked out on this path. Trimming accepts an empty or a padded value.
  EXPECT_EQ(xb::alltrim(v.get("f_iban1").str()), "");
  EXPECT_EQ(width(*e.app, "npmsklcis"), 6);
  EXPECT_FALSE(fs::exists(e.dir / "USERLOG.DBF"));
}

TEST(Setfirma, WithoutAnArgumentRegistersAndZavrifirmuRemovesTheRow) {
  Env e;
  e.dbfFirm();
  e.app->cuserloginname = "jana";
  e.app->ctypapl = "F";
  e.app->setfirma();
  ASSERT_FALSE(e.app->idlogin.empty());
  // Row numbers start at 1, so registeredRow uses 0 for "not registered".
  ASSERT_NE(registeredRow(), 0u);
  std::string path = e.dir / "USERLOG.DBF";
  {
    // A second handle on the same file sees the row as another user would. The block ends its life
    // before the firm is closed.
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
    ASSERT_EQ(t->recordCount(), 1u);
    EXPECT_EQ(xb::alltrim(t->get(1, "firma").str()), "FIRMA1");
    EXPECT_FALSE(t->rlock(1));  // held by the run
  }
  auto& dbs = xb::dbc::databases();
  // Gives zavrifirmu an open container to close, besides the tables that setfirma left open. It is
  // looked up later as FIRMA1 although the file name is in lower case.
  dbs.create(e.firm + "/firma1.dbc");
  ASSERT_TRUE(xb::session().used("partner"));

  e.app->zavrifirmu();
  EXPECT_TRUE(xb::session().areas().empty());
  EXPECT_EQ(dbs.current(), nullptr);
  EXPECT_FALSE(dbs.used("FIRMA1"));
  // Compares the folders themselves, so a different spelling of the path, such as a trailing
  // slash, does not matter.
  EXPECT_TRUE(fs::equivalent(xb::os::defaultFolder(), e.dir.path()));
  EXPECT_EQ(registeredRow(), 0u);
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  // The row is only marked as deleted, which is why record 1 can still be read.
  EXPECT_TRUE(t->read(1).deleted());
  EXPECT_TRUE(t->rlock(1));  // the lock went with the row
}

// No DBF tables are made here, so the measured widths can come only from the server. Names without
// a table keep what they had: npmstrd the 7 set below, npmfa its 24.
TEST(Setfirma, SqlFirmReadsWidthsFromTheCatalogueWithBoundNames) {
  Env e;
  // the widths come from the server's own catalogue of the firm's tables
  xb::odbc::testing::StandIn server(e.dir / "firma1.sqlite", xb::odbc::testing::StandIn::Engine::Postgres);
  int h = xb::odbc::attach(server.connect());
  ASSERT_GT(h, 0);
  for (const char* sql : {"CREATE TABLE druh_skl (skl_cislo varchar(10) NOT NULL, objcis varchar(30), druh varchar(40))",
                          "CREATE TABLE partner (partner varchar(8) NOT NULL, nazov varchar(40))"})
    ASSERT_EQ(xb::odbc::exec(h, sql), 1) << sql;
  // Forgets the CREATE statements; otherwise they would count among the eight questions checked
  // below.
  server.clearSent();
  e.app->lsql = true;
  e.app->sqlhndl = h;
  e.app->npmstrd = 7;
  e.app->setfirma(Value::logical(true));
  EXPECT_EQ(width(*e.app, "npmsklcis"), 10);
  EXPECT_EQ(width(*e.app, "npmobjcis"), 30);
  EXPECT_EQ(width(*e.app, "npmpartner"), 8);
  EXPECT_EQ(width(*e.app, "npmstrd"), 7);  // the database has no stredis
  EXPECT_EQ(width(*e.app, "npmfa"), 24);
  // eight questions, every name a bound parameter, never in the text
  ASSERT_EQ(server.sent().size(), 8u);
  const auto& first = server.sent()[0];
  // The table name must be missing from the text and arrive as the first parameter, with the
  // column name second.
  EXPECT_EQ(first.sql.find("druh_skl"), std::string::npos);
  ASSERT_EQ(first.params.size(), 2u);
  EXPECT_EQ(first.params[0].value.str(), "druh_skl");
  EXPECT_EQ(first.params[1].value.str(), "skl_cislo");
  // a name that would break out of a literal is only a value that finds nothing
  EXPECT_FALSE(sqlColumnLength(h, "x' OR 1=1 --", "skl_cislo").has_value());
  // A handle that belongs to no connection gives an empty result, the same as a column that is not
  // found.
  EXPECT_FALSE(sqlColumnLength(h + 100, "druh_skl", "skl_cislo").has_value());
  xb::odbc::disconnect(h);
}

TEST(Pakuj, AsksThenRemovesDeletedRowsWithExclusiveUse) {
  Env e;
  std::string path = e.firm + "/polozky.dbf";
  table(path, {{"A", 'C', 3}},
        {{Value::character("r1")}, {Value::character("r2")}, {Value::character("r3")}});
  auto& s = xb::session();
  xb::UseOptions o;
  o.table = path;
  o.alias = "polozky";
  o.newArea = true;
  o.exclusive = false;  // as opendbf opens it
  s.use(o);
  s.select("polozky");
  // Deletes the middle row, so packing has to move r3 up from record 3 to record 2, which the last
  // cursor check reads.
  s.need("polozky").go(2);
  s.need("polozky").deleteCurrent();
  int area = s.selected();

  e.shown->pressed.push_back("Kontrola");
  EXPECT_TRUE(e.app->pakuj(Value::logical(true)));
  // The order is part of the check: bell, question, wait message, and then its removal once the
  // work is done.
  ASSERT_EQ(e.shown->shown.size(), 4u);
  EXPECT_EQ(e.shown->shown[0].kind, "BELL");
  const auto& q = e.shown->shown[1];
  EXPECT_EQ(q.kind, "CHOICE");
  EXPECT_EQ(q.text, "Chcete skutočne zmazať označené záznamy ?");
  EXPECT_EQ(q.captions, (std::vector<std::string>{"Nie", "Kontrola", "Ano"}));
  EXPECT_EQ(q.caption, "Kontrola");
  // Answers are counted from zero: Nie is 0, Kontrola 1 and Ano 2. The third argument of alert
  // below counts the same way.
  EXPECT_EQ(q.answer, 1);
  EXPECT_EQ(xb::messageIcon(q.type), xb::mb::IconQuestion);
  EXPECT_EQ(e.shown->shown[2].kind, "WAIT");
  EXPECT_EQ(e.shown->shown[2].text, "Prebieha 'pakovanie' tabuľky. Čakajte...");
  EXPECT_TRUE(e.shown->shown[2].nowait);
  EXPECT_EQ(e.shown->shown[3].kind, "WAIT CLEAR");
  EXPECT_TRUE(waitShowing().empty());
  xb::Cursor& c = s.need("polozky");
  EXPECT_EQ(c.reccount(), 2u);
  EXPECT_EQ(s.selected(), area);
  ASSERT_TRUE(c.table());
  // Packing needs exclusive use, yet afterwards the table must be shared again, under the same
  // alias and in the same work area.
  EXPECT_EQ(c.table()->mode(), xb::dbf::OpenMode::Shared);
  c.go(2);
  EXPECT_EQ(xb::alltrim(c.get("a").str()), "r3");

  // with nothing pressed the preselected button answers; a caption the box
  // lacks is refused by the presenter
  EXPECT_EQ(alert("?", {"Nie", "Kontrola", "Ano"}), "Nie");
  EXPECT_EQ(alert("?", {"Nie", "Kontrola", "Ano"}, 2), "Ano");
  // Differs from the caption "Ano" only by the accent, which is enough for it not to match.
  e.shown->pressed.push_back("Áno");
  EXPECT_THROW(alert("?", {"Nie", "Kontrola", "Ano"}), std::logic_error);
}

TEST(Pakuj, NothingIsRemovedWhileAnotherProcessHoldsTheTable) {
  Env e;
  std::string path = e.firm + "/polozky.dbf";
  table(path, {{"A", 'C', 3}}, {{Value::character("r1")}, {Value::character("r2")}});
  {
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
    t->setDeleted(1, true);
  }
  // Two flag files synchronise the processes: the child writes ready once it has the table open,
  // and the parent writes done when pakuj has returned.
  std::string ready = e.dir / "ready", done = e.dir / "done";
  pid_t pid = ::fork();
  if (pid == 0) {
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
    xbtest::writeFile(ready, "1");
    // Waits at most 400 * 25 ms, ten seconds, so a failed parent cannot leave the child running
    // for good. The child then leaves through _exit, which skips destructors and so keeps the
    // parent's temporary folder.
    for (int i = 0; i < 400 && !fs::exists(done); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 400 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto& s = xb::session();
  xb::UseOptions o;
  o.table = path;
  o.alias = "polozky";
  o.newArea = true;
  o.exclusive = false;  // as opendbf opens it
  s.use(o);
  s.select("polozky");
  // A buffering mode set by hand shows whether the failed attempt puts the cursor back as it was.
  s.need("polozky").setBuffering(3);
  // The result is kept and checked only after the child has been released and waited for, so a
  // failing check cannot leave it behind.
  bool packed = e.app->pakuj(Value::logical(false));
  xbtest::writeFile(done, "1");
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_FALSE(packed);
  ASSERT_TRUE(s.used("polozky"));
  EXPECT_EQ(xb::lower(s.alias()), "polozky");
  // Both rows are still counted, the one marked as deleted included.
  EXPECT_EQ(s.need("polozky").reccount(), 2u);
  EXPECT_EQ(s.need("polozky").buffering(), 3);
  for (const auto& m : e.shown->shown) EXPECT_NE(m.kind, "WAIT");
}

TEST(FirmRoutines, StandInsAreCallableByName) {
  Env e;
  EXPECT_TRUE(xb::callRoutine("v_kon", {Value::character("Nie")}).asBool());
  auto o = xb::createObject("m_shutdown");
  EXPECT_TRUE(o->call("m_shutdown").asBool());
  e.shown->pressed.push_back("Ano");
  // The first argument is the question and the remaining ones are the captions, passed singly
  // where the C++ function takes a list.
  EXPECT_EQ(xb::callRoutine("alert", {Value::character("?"), Value::character("Nie"), Value::character("Kontrola"),
                                      Value::character("Ano")})
                .str(),
            "Ano");
  // an unattended run takes the preselected button and logs the question
  auto log = e.dir / "messages.log";
  xb::setPresenter(std::make_shared<xb::UnattendedPresenter>(log));
  EXPECT_EQ(alert("Chcete skutočne zmazať označené záznamy ?", {"Nie", "Kontrola", "Ano"}), "Nie");
  EXPECT_NE(xbtest::readFile(log).find("Chcete skutočne zmazať označené záznamy ?"), std::string::npos);
  // the payroll program runs its closing object before the firm closes
  e.app->caktappl = "MZDY";
  // setfirma has not run in this test, so the closing also has to work with no registered row.
  e.app->zavrifirmu();
  EXPECT_TRUE(fs::equivalent(xb::os::defaultFolder(), e.dir.path()));
}
