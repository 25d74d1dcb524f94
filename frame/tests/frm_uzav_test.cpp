// The closing form over a firm folder made here: the exclusive-use guard on a
// real table, the confirmation, the archive names handed to the installation
// and the final notice; the installation and the shutdown are recorded.
#include <gtest/gtest.h>

#include "frame/frm_uzav.h"
#include "frame/startapp.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;

namespace {

// Replaces the form's virtual steps. archiveOk and closeOk decide whether archiving and uzavapl
// succeed, and the dbf: or sql: prefix records which kind of archive the form asked for.
class Closing : public frm_uzav {
 public:
  std::vector<std::string> archives;
  bool archiveOk = true, closeOk = true;
  int shutdowns = 0;
  bool uzavapl() override { return closeOk; }

 protected:
  bool archiveDbf(const std::string& folder) override {
    archives.push_back("dbf:" + folder);
    return archiveOk;
  }
  bool archiveSql(const std::string& database) override {
    archives.push_back("sql:" + database);
    return archiveOk;
  }
  void shutdown() override { ++shutdowns; }
};

struct FrmUzav : ::testing::Test {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frmuzav"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  std::shared_ptr<Closing> f = std::make_shared<Closing>();

  void SetUp() override {
    xb::setPresenter(shown);
    xb::setProgramName("TESTAPP");
    xb::vars().declarePublic("oapp").value = Value::object(app);
    xb::os::setDefaultFolder(dir.str(""));
    // The table may be empty: the guard only needs a file it can try to open exclusively. Its name
    // matches the form's default cdabakont.
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("CISLO", 'C', 10)};
    xb::dbf::Table::create(dir.str("doklady.dbf"), def, true);
    // These digits reappear in the archive names: all four in the DBF folder, the first two in the
    // SQL database name.
    f->cmesrok = "2312";
  }
  // Returns the message box number i, counted from zero. n grows only for entries of kind
  // MESSAGEBOX, because && stops at the others. The result is nullptr when there are fewer, and it
  // points into the presenter's list, so it must not be used after that list changes.
  const xb::TestPresenter::Shown* box(size_t i) {
    size_t n = 0;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX" && n++ == i) return &s;
    return nullptr;
  }
};

TEST_F(FrmUzav, DefaultsAndTexts) {
  EXPECT_EQ(f->Caption, "Uzávierka");
  EXPECT_EQ(f->capl, "S");
  EXPECT_EQ(f->cdabakont, "doklady");
  // The value before a closing; a completed one sets it to 0 and a failed archive leaves it at 2.
  EXPECT_EQ(f->noznamkoniec, 2);
  EXPECT_TRUE(f->lukoncipoakcii);
  EXPECT_EQ(frm_uzav::texts().at(2), "V prípade neúspechu uzávierky (napr.  výpadok prúdu)");
  EXPECT_STREQ(frm_uzav::buttonCaption(), "Uzavrieť");
  EXPECT_EQ(frm_uzav::folderWord("Q"), "JED");
  EXPECT_EQ(frm_uzav::folderWord("Z"), "");
}

TEST_F(FrmUzav, DataInUseStopsBeforeAnything) {
  // Held until the test ends, so the form cannot get exclusive use while the click runs.
  auto held = xb::dbf::Table::open(dir.str("doklady.dbf"), xb::dbf::OpenMode::Exclusive);
  f->Cmdvypocet_click();
  ASSERT_NE(box(0), nullptr);
  EXPECT_EQ(box(0)->text, "Uzávierka sa nemôže uskutočniť, pretože s údajmi pracujú iní používatelia !");
  EXPECT_EQ(box(0)->title, "Kontrola výhradného prístupu");
  EXPECT_FALSE(f->retval.asBool());
  EXPECT_TRUE(f->archives.empty());
  // One box only: the guard comes before the confirmation, so the user is not asked at all.
  EXPECT_EQ(box(1), nullptr);
}

TEST_F(FrmUzav, DeclinedOrUnattendedDoesNothing) {
  shown->answers = {xb::mb::AnswerNo};
  f->Cmdvypocet_click();
  ASSERT_NE(box(0), nullptr);
  EXPECT_EQ(box(0)->text,
            "POZOR !\r\rIdete uskutočniť operáciu, ktorá je nevratná !!!\rSte si skutočne istí, že chcete uzávierku vykonať ?");
  EXPECT_EQ(box(0)->title, "Spustenie uzávierky");
  // The second button is the default, so Enter alone answers No.
  EXPECT_EQ(box(0)->type, xb::mb::YesNo + xb::mb::IconExclamation + xb::mb::DefaultSecond);
  EXPECT_TRUE(f->archives.empty());
  // Empties the record so that box(0) refers to the next click.
  shown->shown.clear();
  // Under this program name the form shows no question, and without a confirmation it archives
  // nothing.
  xb::setProgramName("TRAVKOM");
  f->Cmdvypocet_click();
  EXPECT_EQ(box(0), nullptr);
  EXPECT_TRUE(f->archives.empty());
  EXPECT_EQ(f->shutdowns, 0);
}

TEST_F(FrmUzav, DbfStockClosingBuildsArchiveAndShutsDown) {
  for (const char* name : {"sklad", "objed", "ucty"}) xb::dbc::Database::create(dir.str(std::string(name) + ".dbc"))->close();
  // After the run only sklad and objed are open again; ucty, though open at the start, stays
  // closed.
  xb::dbc::databases().open(dir.str("ucty.dbc"));  // open before: closed with all the others
  shown->answers = {xb::mb::AnswerYes};
  f->Cmdvypocet_click();
  const std::string firm = xb::os::addBs(dir.str(""));
  // The folder name joins SKL, the word for the stock application, with cmesrok 2312.
  EXPECT_EQ(f->archives, std::vector<std::string>{"dbf:" + firm + "ARCHIV\\SKL2312"});
  // The overridden archiveDbf only records its argument, so the ARCHIV folder must have been made
  // by the form itself.
  EXPECT_TRUE(xb::os::attributes(firm + "ARCHIV").has_value());
  EXPECT_EQ(f->reopened, (std::vector<std::string>{"sklad", "objed"})) << f->caktpath << " " << (box(1) ? box(1)->text : "");
  EXPECT_TRUE(xb::dbc::databases().used("sklad"));
  EXPECT_TRUE(xb::dbc::databases().used("objed"));
  EXPECT_FALSE(xb::dbc::databases().used("ucty"));
  ASSERT_NE(box(1), nullptr);
  EXPECT_EQ(box(1)->text, "Uzávierka bola uskutočnená...\rZ dôvodu bezpečného uloženia údajov bude aplikácia bude ukončená...");
  EXPECT_EQ(box(1)->title, "Uzávierka bola uskutočnená...");
  EXPECT_EQ(f->noznamkoniec, 0);
  EXPECT_EQ(f->shutdowns, 1);
  EXPECT_EQ(xb::os::addBs(xb::os::defaultFolder()), firm);
}

TEST_F(FrmUzav, FailedArchiveOrClosingStepKeepsTheProgramRunning) {
  f->archiveOk = false;
  shown->answers = {xb::mb::AnswerYes};
  f->Cmdvypocet_click();
  EXPECT_TRUE(f->reopened.empty()) << "no container in the firm folder: nothing to reopen";
  // Box 0 is the confirmation, so box 1 is the first message after the user agreed.
  ASSERT_NE(box(1), nullptr);
  EXPECT_EQ(box(1)->text, "Chyba pri vytváraní archívu, uzávierka bude prerušená...");
  EXPECT_EQ(box(1)->title, "Uzávierka");
  EXPECT_FALSE(f->retval.asBool());
  EXPECT_EQ(f->shutdowns, 0);
  EXPECT_EQ(f->noznamkoniec, 2);

  f->archiveOk = true;
  // The second click on the same form gets past the archive and fails in uzavapl. No further box
  // appears, and the shutdown is still not reached.
  f->closeOk = false;
  shown->shown.clear();
  shown->answers = {xb::mb::AnswerYes};
  f->Cmdvypocet_click();
  EXPECT_EQ(box(1), nullptr);
  EXPECT_EQ(f->shutdowns, 0);
}

TEST_F(FrmUzav, SqlFirmArchiveDatabaseName) {
  app->lsql = true;
  // The trailing blanks must go before the name is built: FIRMA, an underscore, the letter S and
  // the first two digits of 2312 give FIRMA_S23.
  app->caktfirma = "FIRMA  ";
  shown->answers = {xb::mb::AnswerYes};
  f->Cmdvypocet_click();
  EXPECT_EQ(f->archives, std::vector<std::string>{"sql:FIRMA_S23"});
  EXPECT_EQ(f->cdatabase, "FIRMA");
  EXPECT_TRUE(f->reopened.empty());
  EXPECT_EQ(f->shutdowns, 1);
}

}  // namespace
