// The form's routes to the import programs and mobile terminals, on a real
// form over a DBF firm: the EDI file goes by its full path only when it is
// a CSV file, the Pohoda route asks its choice only when the program left
// its cursors, a terminal's scans are fetched with its own login, and the
// EA602 button sends a new document once. The terminal library is closed
// and talks to devices, so a recording double stands in for it.
#include "documents/terminal_routes.h"

#include "documents/sklprvyd_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "documents/tests/documents_test_support.h"
#include "documents/tests/documents_sql_support.h"
#include "ui/model/registry.h"

using namespace trav;
using namespace trav::doctest;
namespace fs = std::filesystem;

namespace {

// Each override notes its name before it returns the shared answer, so a refused call is recorded
// too. A test that must prove the library was not reached therefore looks at the length of calls,
// not at a return value.
struct RecordingTerminals : MobileTerminals {
  std::vector<std::string> calls;
  TerminalLogin login;
  double level = 0;
  bool answer = true;
  bool dialog() override {
    calls.push_back("obsluha_");
    return answer;
  }
  bool getScan(const TerminalLogin& l, double n) override {
    calls.push_back("get_scan");
    login = l;
    level = n;
    return answer;
  }
  bool sendDocs() override {
    calls.push_back("send_docs");
    return answer;
  }
};

// A modal form that records its arguments and answers `result`.
class Answering : public ui::Form {
 public:
  // Both members are static because the code under test builds the form itself through the
  // registry, and the test never holds the instance. The result stays set from one test to the
  // next, so a test sets it before it relies on it.
  static inline std::vector<std::vector<std::string>> opened;
  static inline Value result = Value::logical(true);
  explicit Answering(const std::vector<Value>& a) {
    std::vector<std::string> s;
    for (const Value& v : a) s.push_back(v.str());
    opened.push_back(s);
  }
  Value Unload() override { return result; }
};

// Clears the record of earlier openings but leaves the result alone. The modal loop releases the
// form at once, so a route that opens it gets its answer without waiting for a user.
void answeringForm(const std::string& name) {
  Answering::opened.clear();
  ui::registerForm(name, [](const std::vector<Value>& a) { return std::make_shared<Answering>(a); });
  ui::setModalLoop([](ui::Form& form) { form.Release(); });
}

TEST(LineRoutes, TheEdiProgramGetsOnlyAChosenCsvFileByItsFullPath) {
  DocFirm f;
  auto form = openForm("P");
  std::vector<std::string> got;
  registerHandOff("s_edipriimp", [&](sklprvyd&, const std::vector<Value>& a) {
    got.push_back(a.at(0).str());
    return true;
  });
  // The capital extension shows that the check ignores case.
  std::ofstream(f.path("order.CSV")) << "1;A1;5\n";
  std::ofstream(f.path("run.sh")) << "echo\n";
  // A folder whose name ends in .csv must be refused too, so a test of the extension alone would
  // not pass here.
  fs::create_directories(f.path("folder.csv"));
  struct Case {
    std::string path;
    bool runs;
  };
  for (const Case& c : {Case{"order.CSV", true}, Case{"run.sh", false}, Case{"folder.csv", false},
                        Case{"missing.csv", false}, Case{"", false}}) {
    SCOPED_TRACE(c.path);
    got.clear();
    EXPECT_EQ(importedi(*form, c.path), c.runs);
    EXPECT_EQ(got.size(), c.runs ? 1u : 0u);
    // The route was given a bare name, yet the program receives the absolute path of the file in
    // the firm's folder.
    if (c.runs) EXPECT_EQ(got[0], fs::absolute(f.path("order.CSV")).string());
  }
  // Without the program nothing runs.
  registerHandOff("s_edipriimp", nullptr);
  EXPECT_FALSE(importedi(*form, "order.CSV"));
  form->Release();
}

TEST(LineRoutes, ThePohodaChoiceIsAskedOnlyWhenTheProgramLeftItsCursors) {
  // In the first round the program leaves one of the two cursors, and the route must stop with
  // false and ask nothing. In the second round both are there and the choice form opens once.
  for (bool leaves : {false, true}) {
    SCOPED_TRACE(leaves);
    DocFirm f;
    auto form = openForm("V");
    registerHandOff("impprpohoda", [&](sklprvyd& fm, const std::vector<Value>&) {
      ui::FormSession in(&fm);
      xb::session().createCursor("_vydpohoda", xb::parseFieldList("cislo C(10)"));
      if (leaves) xb::session().createCursor("_zozpohoda", xb::parseFieldList("cislo C(10)"));
      // The program reports success in both rounds, so only the missing cursor can make the
      // difference.
      return true;
    });
    answeringForm("imppohoda");
    Answering::result = Value::character("FV1");
    EXPECT_EQ(importiservis(*form), leaves);
    EXPECT_EQ(Answering::opened.size(), leaves ? 1u : 0u);
    Answering::result = Value::character("");
    if (leaves) EXPECT_FALSE(importiservis(*form)) << "an empty choice ends the route";
    form->Release();
  }
}

TEST(LineRoutes, TheTerminalsScansAreFetchedWithItsOwnLoginAndADirectSendGoesToTheLibrary) {
  DocFirm f;
  auto rec = std::make_shared<RecordingTerminals>();
  setMobileTerminals(rec);
  xb::createTableWithRows(f.path("s_pda.dbf"),
                          {xb::dbf::field("wsname", 'C', 20), xb::dbf::field("wspass", 'C', 20),
                           xb::dbf::field("apikey", 'C', 40)},
                          {{C("TERM7"), C("tajne"), C("  KEY-1  ")}, {C("TERM8"), C("ine"), C("K2")}});
  auto form = openForm("V");
  form->Skl->ncenuroven = 3;
  // The first two characters are cut off and the rest is looked up in wsname, so xxTERM8 finds
  // TERM8, the second row.
  EXPECT_TRUE(stiahni_unitech(*form, "xxTERM8"));
  ASSERT_EQ(rec->calls, std::vector<std::string>{"get_scan"});
  EXPECT_EQ(rec->login.wsname, "TERM8");
  EXPECT_EQ(rec->login.wspass, "ine");
  EXPECT_EQ(rec->login.apikey, "K2");
  EXPECT_EQ(rec->level, 3);
  // Cutting two characters from TERM7 leaves RM7, which no row carries, so a bare terminal name is
  // refused.
  EXPECT_FALSE(stiahni_unitech(*form, "TERM7")) << "the first two characters are not the terminal's";
  EXPECT_FALSE(stiahni_unitech(*form, "xxNONE"));
  // Still one call, the one that succeeded: a name that finds no row stops before the library.
  EXPECT_EQ(rec->calls.size(), 1u);
  for (const auto& s : f.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos) << s.text;
  EXPECT_TRUE(export_ea602(*form));
  EXPECT_EQ(rec->calls.back(), "send_docs");
  // The dialog route reprices nothing when the library gives no dialog.
  rec->answer = false;
  // A refused dialog gives false, while the recorded name proves that the library was asked.
  EXPECT_FALSE(importbartech(*form));
  EXPECT_EQ(rec->calls.back(), "obsluha_");
  form->Release();
}

TEST(LineRoutes, TheEa602ButtonSendsANewIssueOnceAndAnEditedOneEveryTime) {
  DocFirm f;
  answeringForm("s_mobkom");
  Answering::result = Value::logical(true);
  auto form = openForm("V");
  form->fa->dod_list = "V77";
  form->fa->pdarezim = "V";
  fillLine(*form, "A1", 2);
  {
    ui::FormSession in(form.get());
    // The click must remove this line, which is why a single line is expected further down
    // although a blank one is added here.
    xb::session().need("skv").appendBlank();  // a line without an item goes
  }
  ASSERT_TRUE(cmdea602_click(*form, false));
  ASSERT_EQ(Answering::opened.size(), 1u);
  // The dialog gets the cursor's name and a type code; mode V gives 2.
  EXPECT_EQ(Answering::opened[0], (std::vector<std::string>{"SKV", "2"}));
  // A new document goes out under a temporary number of 12 characters that starts with V__, not
  // under V77.
  const std::string tmp = form->fa->dod_list_tmp;
  EXPECT_EQ(tmp.size(), 12u);
  EXPECT_EQ(tmp.substr(0, 3), "V__");
  EXPECT_EQ(Lines(*form).size(), 1u);
  EXPECT_EQ(kEa602Sent, 0x0080FF);
  // Sent once: a second click does nothing.
  EXPECT_FALSE(cmdea602_click(*form, true));
  EXPECT_EQ(Answering::opened.size(), 1u);
  // In edit mode every click sends, under the document number, by type.
  struct Case {
    const char* mode;
    const char* code;
  };
  form->lrezimupravy = true;
  // Mode D gives 0, P gives 1 and Y gives 3, while an empty mode ends in 2, the same code as V
  // above.
  for (Case c : {Case{"D", "0"}, Case{"Y", "3"}, Case{"P", "1"}, Case{"", "2"}}) {
    form->fa->pdarezim = c.mode;
    ASSERT_TRUE(cmdea602_click(*form, true));
    EXPECT_EQ(Answering::opened.back().at(1), c.code);
    // In edit mode the document's own number replaces the temporary one left by the first click.
    EXPECT_EQ(form->fa->dod_list_tmp, "V77");
  }
  // A dialog that did not send leaves the caption as it was.
  Answering::result = Value::logical(false);
  EXPECT_FALSE(cmdea602_click(*form, false));
  form->Release();
}

TEST(LineRoutes, AfterTheTerminalDialogAnIssuesLinesTakeTheCardsPricesAtTheLevel) {
  struct Case {
    const char* name;
    double p, pd;  // the card's level-2 prices
    double cena, cenasdph;
  };
  // The middle case has only the price without VAT, 10, and derives 10 * 1.20 = 12; the last has
  // only 12 and derives 12 / 1.20 = 10. In the first case 12.5 must survive although 10 plus 20 %
  // would be 12: a price given on the card is taken as it is.
  for (Case c : {Case{"both", 10, 12.5, 10, 12.5}, Case{"without VAT only", 10, 0, 10, 12},
                 Case{"with VAT only", 0, 12, 10, 12}}) {
    SCOPED_TRACE(c.name);
    DocFirm f;
    f.card("A1", "001", 5);
    {
      xb::SelectGuard keep;
      opendbf(Value::character("druh_skl"), Value::number(1));
      xb::Cursor& k = xb::session().need("druh_skl");
      k.goTop();
      k.replace({{"p_cii", N(c.p)}, {"p_cdii", N(c.pd)}, {"dan", N(20)}});
      xb::session().closeTables();
    }
    auto rec = std::make_shared<RecordingTerminals>();
    setMobileTerminals(rec);
    for (const char* dir : {"V", "P"}) {
      auto form = openForm(dir);
      form->Skl->ncenuroven = 2;
      fillLine(*form, "A1", 1);
      {
        ui::FormSession in(form.get());
        // Both prices start at 1, a value no case expects, so an untouched line can be told from a
        // repriced one.
        xb::session().need("skv").replace({{"cena", N(1)}, {"cenasdph", N(1)}, {"dan", N(20)}});
      }
      ASSERT_TRUE(importbartech(*form));
      Lines l(*form);
      ASSERT_EQ(l.size(), 1u);
      // Only an issue is repriced.
      const bool issue = std::string(dir) == "V";
      EXPECT_DOUBLE_EQ(num(l[0], "cena"), issue ? c.cena : 1) << dir;
      EXPECT_DOUBLE_EQ(num(l[0], "cenasdph"), issue ? c.cenasdph : 1) << dir;
      form->Release();
    }
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"obsluha_", "obsluha_"}));
  }
}

TEST(LineRoutes, TheButtonFollowsTheFormThenTheTerminalTypeThenThePartnersCode) {
  struct Case {
    const char* name;
    bool order;
    const char* pdatyp;
    const char* code;  // the partner's prgimpobj; nullptr: no partner table
    LineRoute import, exp;
    // The name is compared with a setting as a prefix and without regard to case: iserv s.r.o.
    // matches ISERV, while Firma ISERV does not. An empty setting matches no name.
    const char* regfir = "";  // the installation's registered name
    const char* service = "ISERV", *terminalFirm = "TERMZ";  // the two installation settings
  };
  // The rows combine rules to fix their order. For the import, an order form wins over the service
  // firm, and the service firm wins over the terminal type. The terminal customer goes to the
  // terminals both ways, even when the partner's code says SEB. EA600 by itself moves only the
  // export, so the import still follows the partner. An unknown partner code is no error and ends
  // in the plain import.
  const std::vector<Case> cases = {
      {"order form", true, "", nullptr, LineRoute::OrderFile, LineRoute::Export},
      {"terminals", false, "UNITECH", "EDI", LineRoute::Terminals, LineRoute::Terminals},
      {"EA600 follows the partner", false, "EA600", "EDI", LineRoute::Edi, LineRoute::Terminals},
      {"SEB", false, "", "SEB", LineRoute::Seb, LineRoute::Export},
      {"UNI", false, "", "uni", LineRoute::Terminals, LineRoute::Export},
      {"a program's name", false, "", "rm -rf /", LineRoute::Import, LineRoute::Export},
      {"no partner table", false, "", nullptr, LineRoute::Import, LineRoute::Export},
      {"the service firm", false, "", "EDI", LineRoute::Pohoda, LineRoute::Export, "iserv s.r.o."},
      {"the service firm's orders", true, "", nullptr, LineRoute::OrderFile, LineRoute::Export, "ISERV s.r.o."},
      {"the service firm before the terminals", false, "UNITECH", nullptr, LineRoute::Pohoda, LineRoute::Terminals,
       "ISERV s.r.o."},
      {"the terminal customer", false, "", "EDI", LineRoute::Terminals, LineRoute::Terminals, "TERMZ a.s."},
      {"the terminal customer with EA600", false, "EA600", "SEB", LineRoute::Terminals, LineRoute::Terminals,
       "TERMZ a.s."},
      {"another firm", false, "", "SEB", LineRoute::Seb, LineRoute::Export, "Iná firma"},
      {"a prefix elsewhere in the name", false, "", nullptr, LineRoute::Import, LineRoute::Export, "Firma ISERV"},
      {"no service firm named", false, "", nullptr, LineRoute::Import, LineRoute::Export, "ISERV s.r.o.", "", "TERMZ"},
      {"no terminal customer named", false, "", nullptr, LineRoute::Import, LineRoute::Export, "TERMZ a.s.", "ISERV",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocFirm f;
    f.setting("e_pdatyp", C(c.pdatyp));
    f.setting("e_regfir", C(c.regfir));
    f.setting("e_iservisreg", C(c.service));
    f.setting("e_bartechreg", C(c.terminalFirm));
    auto form = openForm("V", [&](sklprvyd& fm) { fm.lobjed = c.order; });
    if (c.code) {
      xb::createTableWithRows(f.path("partner.dbf"),
                              {xb::dbf::field("partner", 'C', 4), xb::dbf::field("prgimpobj", 'C', 10)},
                              {{C("0042"), C(c.code)}});
      ui::FormSession in(form.get());
      // The form may already have opened a partner table. Its alias is closed first so that the
      // name is free for the one-row table made here.
      if (xb::session().used("partner")) xb::session().closeAlias("partner");
      opendbf(Value::character("partner"), Value::number(1));
    } else {
      ui::FormSession in(form.get());
      // With no alias open, lineRoute has no partner code to read and must still answer.
      if (xb::session().used("partner")) xb::session().closeAlias("partner");
    }
    EXPECT_EQ(lineRoute(*form, true), c.import);
    EXPECT_EQ(lineRoute(*form, false), c.exp);
    form->Release();
  }
}

TEST(LineRoutes, AnOrderSentFromEditModeIsMarkedSentOnTheFirmsServer) {
  sqltest::SqlEnvPg env;
  doctest::startSqlFirm(env);
  env.run("CREATE TABLE _skvrez (id_skv varchar(40), datcas datetime, username varchar(20), idr_skv int)");
  env.run("CREATE TABLE o_dokl (id_dl varchar(14), statpda varchar(1))");
  env.run("INSERT INTO o_dokl VALUES ('O1', ''), ('O2', '')");
  answeringForm("s_mobkom");
  Answering::result = Value::logical(true);
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  form->lobjed = true;
  ASSERT_TRUE(form->Show());
  form->lrezimupravy = true;
  form->fa->id_dl = "O1";
  form->fa->dod_list = "OB5";
  form->fa->pdarezim = "D";
  ASSERT_TRUE(cmdea602_click(*form, true));
  EXPECT_EQ(Answering::opened.back(), (std::vector<std::string>{"SKV", "0"}));
  EXPECT_EQ(form->fa->dod_list_tmp, "OB5");
  // Only O1 may carry the mark; an update without a condition on the key would return O2 as well.
  EXPECT_EQ(doctest::column(env, "SELECT id_dl FROM o_dokl WHERE statpda = 'S'"), std::vector<std::string>{"O1"});
  auto sent = env.sentWith("update o_dokl");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql.find("O1"), std::string::npos) << "the key is a parameter";
  form->Release();
}

}  // namespace
