// The printing object's other outputs: export and mail arguments, the
// overview and chart data, the Excel export and text-mode printing.
#include "books/tests/otlac_support.h"

namespace trav::otlactest {
namespace {

// Drives the export, overview, chart, spreadsheet and text-mode outputs of the printing object and
// checks what they hand over to the desktop. The helper writes the report list and the host form,
// then opens the list in a new printing object. Hooks set by a test record the forms, browse
// windows and raw pieces, and some read the prepared cursor while it is still open. The list is
// open under the alias reports, which a test closes before it prepares another row.
class OtlacOutputs : public ::testing::Test {
 protected:
  Program p;
  // Holds the host form for as long as the test needs it; the next call of ready replaces it.
  std::shared_ptr<xb::Object> form;

  // The list must be written and the form must exist before openReportList, which takes the name
  // of the list from the form. A form without a calias of its own is given sklad.
  std::shared_ptr<otlac> ready(const Cells& row, std::map<std::string, Value> props = {}) {
    p.reportList({row});
    if (!props.count("calias")) props["calias"] = C("sklad");
    form = hostForm(props);
    auto o = p.printing();
    EXPECT_TRUE(o->openReportList());
    return o;
  }
  std::vector<std::string> texts(const std::vector<Value>& a) {
    std::vector<std::string> out;
    // A value that is not text becomes a question mark, so an argument of the wrong type shows up
    // in the comparison instead of stopping the test.
    for (const auto& v : a) out.push_back(v.isText() ? v.str() : "?");
    return out;
  }
};

TEST_F(OtlacOutputs, ExportArgumentsForMailAndFile) {
  stockTable(p, {{"A", 1}});
  std::string file = p.report(p.zostava("FA.FRX"));
  auto o = ready({{"report1", C("FA")}, {"typdat", N(2)}, {"cielalias", C("tlfa")}, {"zdrojalias", C("sklad")},
                  {"text", C("Faktúra")}},
                 {{"email_type", C("FA")}});
  std::vector<std::string> rowsSeen;
  otlacHooks().openForm = [&](const std::string& f, const std::vector<Value>& a) {
    p.rec.forms.push_back({f, a});
    // The rows have to be read inside the hook, because the cursor tlfa is closed as soon as the
    // form returns.
    rowsSeen = selectedRows();
  };
  o->tlexport("FA", "", "odberatel@example.com");
  ASSERT_EQ(p.rec.forms.size(), 1u) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(p.rec.forms[0].first, "e_repoexpnew");
  // Without a target file the form gets six values: report path, empty target, mail address, text
  // of the list row, format and the email_type of the host form.
  EXPECT_EQ(texts(p.rec.forms[0].second),
            (std::vector<std::string>{fs::canonical(file).string(), "", "odberatel@example.com", "Faktúra", "PDF", "FA"}));
  EXPECT_EQ(rowsSeen, (std::vector<std::string>{"A"}));
  EXPECT_FALSE(p.open("tlfa"));  // closed once the form returns

  o->tlexport("FA", p.path("faktura.pdf"), "");
  ASSERT_EQ(p.rec.forms.size(), 2u);
  // With a target file the arguments end after the text, so neither format nor mail type is
  // passed.
  EXPECT_EQ(texts(p.rec.forms[1].second),
            (std::vector<std::string>{fs::canonical(file).string(), p.path("faktura.pdf"), "", "Faktúra"}));

  // A report-store copy: its path is handed over and it stays.
  otlacHooks().storeHolds = [](const std::string&, const std::string&) { return true; };
  otlacHooks().storeWrite = [&](const std::string&, const std::string&, const std::string& u, const std::string& folder) {
    p.report(folder + u + ".FRX");
    return true;
  };
  o->ltlactmpreport = true;
  o->tlexport("FA", p.path("faktura.pdf"), "");
  ASSERT_EQ(p.rec.forms.size(), 3u);
  std::string handed = p.rec.forms[2].second[0].str();
  EXPECT_EQ(handed, o->ctmpreport);
  // Unlike a print, the export leaves the copy and its memo file in place, since the form was
  // given the path. The test removes both itself.
  EXPECT_TRUE(fs::exists(handed));
  EXPECT_TRUE(fs::exists(o->ctmprepofrt));
  fs::remove(handed);
  fs::remove(o->ctmprepofrt);
}

TEST_F(OtlacOutputs, OverviewChartAndExcel) {
  stockTable(p, {{"A", 1}, {"B", 5}});
  p.report(p.zostava("R.FRX"));
  std::vector<std::pair<std::string, std::string>> browsed;
  otlacHooks().browse = [&](const std::string& a, const std::string& f) { browsed.push_back({a, f}); };

  // kind 1: the host's table with the FOR clause; the Excel export opens nothing
  auto o = ready({{"report1", C("R")}, {"typdat", N(1)}}, {{"pfilter", C("mnozstvo > 2")}});
  xb::session().select("sklad");
  o->prehlad();
  ASSERT_EQ(browsed.size(), 1u);
  // A kind 1 report prepares no cursor: the current table is browsed under its alias in upper
  // case, and the host's filter goes along as a FOR clause.
  EXPECT_EQ(browsed[0], (std::pair<std::string, std::string>{"SKLAD", "FOR mnozstvo > 2"}));
  o->exportexcel();
  EXPECT_TRUE(o->ldataok);
  EXPECT_TRUE(p.rec.forms.empty());
  xb::session().closeAlias("reports");

  // kind 2: the holder's calias points at the prepared cursor while the form is open
  auto holder = std::make_shared<xb::Object>();
  holder->addProperty("calias", C("sklad"));
  o = ready({{"report1", C("R")}, {"typdat", N(2)}, {"cielalias", C("vyber")}, {"zdrojalias", C("sklad")}},
            {{"pfilter", C("mnozstvo > 2")}});
  o->holder = holder;
  std::string aliasDuring;
  std::vector<std::string> rowsDuring;
  otlacHooks().openForm = [&](const std::string& f, const std::vector<Value>& a) {
    p.rec.forms.push_back({f, a});
    // The holder's alias is only switched while the form runs, so it is noted here and compared
    // with the value after the return, when it must be sklad again.
    aliasDuring = holder->get("calias").str();
    rowsDuring = selectedRows();
  };
  o->exportexcel();
  ASSERT_EQ(p.rec.forms.size(), 1u);
  EXPECT_EQ(p.rec.forms[0].first, "e_expexcel");
  EXPECT_EQ(texts(p.rec.forms[0].second), (std::vector<std::string>{"ALL"}));
  EXPECT_EQ(aliasDuring, "vyber");
  EXPECT_EQ(rowsDuring, (std::vector<std::string>{"B"}));
  EXPECT_EQ(holder->get("calias").str(), "sklad");
  o->graf();
  // The chart leaves the prepared cursor open and current, holding only row B, the one with
  // mnozstvo above 2.
  EXPECT_EQ(xb::session().alias(), "VYBER");
  EXPECT_EQ(selectedRows(), (std::vector<std::string>{"B"}));
  xb::session().closeAlias("reports");

  // data errors, each with its own message
  struct Case {
    // A pointer to the method lets one loop run all three outputs, each with its own text and
    // title.
    void (otlac::*out)();
    const char* text;
    const char* title;
  } cases[] = {
      {&otlac::prehlad, "Chyba vytvorenia dát, prehľad nebude zobrazený...", "Prehľad údajov"},
      {&otlac::graf, "Chyba vytvorenia dát, graf nebude zobrazený...", "Graf"},
      {&otlac::exportexcel, "Chyba vytvorenia dát, údaje nebudú exportované...", "Export MS Excel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    p.shown->shown.clear();
    // A second statement follows the filter, so no data is prepared and each output must report
    // that in its own words.
    o = ready({{"report1", C("R")}, {"typdat", N(2)}, {"cielalias", C("vyber")}, {"zdrojalias", C("sklad")}},
              {{"pfilter", C("mnozstvo > ; DELETE FROM sklad")}});
    ((*o).*(c.out))();
    EXPECT_FALSE(o->lciok);
    ASSERT_NE(p.lastBox(), nullptr);
    EXPECT_EQ(p.lastBox()->text, c.text);
    EXPECT_EQ(p.lastBox()->title, c.title);
    EXPECT_EQ(p.lastBox()->type, 16);
    xb::session().closeAlias("reports");
  }
}

// The text output is sent in pieces of ten bytes. The piece that holds the end mark \x07 still
// goes out whole, followed by \x0c, and the rest is dropped.
TEST_F(OtlacOutputs, TextModeSendsRawPiecesOfTen) {
  stockTable(p, {{"A", 1}});
  p.report(p.zostava("R.FRX"));
  p.report(p.zostava("D_R.FRX"));
  std::string output;
  std::vector<std::string> textRuns;
  otlacHooks().textOutput = [&](const std::string& f, const std::string&, const std::string& out) {
    textRuns.push_back(xb::os::justFname(f));
    // output is captured by reference, so each case only has to set the variable before it prints.
    std::ofstream(out, std::ios::binary) << output;
    return true;
  };
  struct Case {
    const char* name;
    std::string bytes;
    // In the last marked case 12 y, the mark, zz and 20 q give ten y, then yy, the mark, zz and
    // five q plus \x0c; the other 15 q are never sent. The 25 bytes without a mark go out as 10,
    // 10 and 5 with no \x0c. The strings are split after \x07 because a hex escape would swallow
    // the letters c to f.
    std::vector<std::string> pieces;
  } cases[] = {
      {"25 bytes", std::string(25, 'x'), {std::string(10, 'x'), std::string(10, 'x'), std::string(5, 'x')}},
      {"the end mark in the first piece", std::string("ab\x07") + "cdefghij" + "klm",
       {std::string("ab\x07") + "cdefghi\x0c"}},
      {"the end mark later", std::string(12, 'y') + "\x07" + "zz" + std::string(20, 'q'),
       {std::string(10, 'y'), std::string("yy\x07zzqqqqq\x0c")}},
      {"an empty output", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.rec.rawPieces.clear();
    p.shown->shown.clear();
    output = c.bytes;
    auto o = ready({{"report1", C("R")}, {"typdat", N(1)}});
    o->ltlacdos = true;
    // Sends the pieces directly; left at its default, the e_dostlac form is opened instead, as the
    // later part shows.
    o->ltldosexform = false;
    o->tlac();
    EXPECT_EQ(p.rec.rawPieces, c.pieces);
    EXPECT_EQ(p.printers->jobs.size(), 0u);
    if (c.bytes.empty()) EXPECT_EQ(p.messages("WAIT"), (std::vector<std::string>{"Zostava je prázdna !"}));
    // the temporary output is gone
    for (const auto& e : fs::directory_iterator(p.dir.path()))
      EXPECT_NE(xb::upper(e.path().extension().string()), ".TMP") << e.path();
    xb::session().closeAlias("reports");
  }
  // The list row names R, yet each of the four runs used the text version, whose name has D_ in
  // front.
  EXPECT_EQ(textRuns, (std::vector<std::string>(4, "D_R.FRX")));

  // Through the form by default; a missing text version is told.
  auto o = ready({{"report1", C("R")}, {"typdat", N(1)}});
  o->ltlacdos = true;
  o->tlac();
  ASSERT_EQ(p.rec.forms.size(), 1u);
  EXPECT_EQ(p.rec.forms[0].first, "e_dostlac");
  EXPECT_EQ(texts(p.rec.forms[0].second), (std::vector<std::string>{"R"}));
  fs::remove(p.zostava("D_R.FRX"));
  o->ltldosexform = false;
  o->tlac();
  EXPECT_EQ(p.lastBox()->text, "Neexistuje výstupná zostava");
  EXPECT_EQ(p.lastBox()->title, "Tlač dokumentu v TXT režime");

  // A file as the raw printer.
  p.report(p.zostava("D_R.FRX"));
  // Without the hook the pieces take the real way to the raw printer, which the FILE: prefix below
  // turns into a plain file.
  otlacHooks().rawOutput = nullptr;
  output = std::string("riadok 1\r\n") + "\x07" + "zvysok";
  xb::vars().declarePublic("e_potaz").value = L(false);
  xb::vars().declarePublic("e_prdefa").value = C("FILE:" + p.path("lpt.txt"));
  xb::session().closeAlias("reports");
  o = ready({{"report1", C("R")}, {"typdat", N(1)}});
  o->ltlacdos = true;
  o->ltldosexform = false;
  o->tlac();
  std::ifstream in(p.path("lpt.txt"), std::ios::binary);
  // The extra parentheses keep this line from being read as the declaration of a function.
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first line fills a piece of exactly ten bytes, so the end mark opens the second piece, and
  // that one gets the closing \x0c.
  EXPECT_EQ(got, std::string("riadok 1\r\n\x07zvysok\x0c"));
}

}  // namespace
}  // namespace trav::otlactest
