// The printing object: the report list, activation, report variables, the
// data kinds, the printer choice and the print itself, on real tables,
// report definitions and the recording print system.
#include "books/tests/otlac_support.h"
#include "xbase/report/preview.h"
#include "xbase/testing/artefacts.h"

namespace trav::otlactest {
namespace {

// Takes the printing object from the report list through activation, data preparation and printer
// choice to a finished job or preview. The helper writes the list, shows a host form, opens the
// list and moves to the wanted row; the test then selects the table and calls tlac or tlpreview.
// Results are read from the recorded jobs, previews and messages and from the object's own fields.
// List, form, public variables and hooks are shared state, so tests that print several times close
// the list between the runs, and some release the form as well.
class OtlacPrint : public ::testing::Test {
 protected:
  Program p;
  // The test's newest PDF (a job or a file) and its first page stay for review.
  void TearDown() override { xbtest::keepNewestPdf(p.dir.path(), XB_BINARY_DIR); }

  // The list row `row` (as the selection form leaves it), the host form
  // with `props`, and a fresh printing object.
  std::shared_ptr<otlac> ready(const std::vector<Cells>& rows, std::map<std::string, Value> props = {},
                               size_t row = 1) {
    p.reportList(rows);
    // Only a missing calias is filled in; a test that gives its own keeps it.
    if (!props.count("calias")) props["calias"] = C("sklad");
    form = hostForm(props);
    auto o = p.printing();
    EXPECT_TRUE(o->openReportList());
    // Records count from 1. The move must follow openReportList, because the current row of
    // reports is the one a call without a name activates.
    xb::session().cursor("reports")->go(uint32_t(row));
    return o;
  }
  // Gives an empty list if no preview was recorded, so a failed run shows as a difference instead
  // of reading from an empty vector.
  std::vector<std::string> previewRows() { return p.rec.previews.empty() ? std::vector<std::string>{} : p.rec.previews.back().rows; }
  // Kept as a member so that a test can release the form before it shows the next one.
  std::shared_ptr<xb::Object> form;
};

// The list named by the form's crepodaba wins, and QVARREPO serves when the form is absent or
// names none.
TEST_F(OtlacPrint, ReportListComesFromTheFormElseFromTheStartProgram) {
  auto o = p.printing();
  EXPECT_EQ(o->reportListName(), "QVARREPO");
  hostForm({{"crepodaba", C("sklarepo")}});
  EXPECT_EQ(o->reportListName(), "SKLAREPO");
  // A name made only of spaces counts as no name.
  hostForm({{"crepodaba", C("  ")}});
  EXPECT_EQ(o->reportListName(), "QVARREPO");
  // The form's list is opened under `reports`; the default one otherwise.
  p.reportList({{{"report1", C("S1")}}}, "SKLAREPO");
  p.reportList({{{"report1", C("Q1")}}}, "QVARREPO");
  hostForm({{"crepodaba", C("sklarepo")}});
  ASSERT_TRUE(o->openReportList());
  EXPECT_NE(xb::upper(xb::session().cursor("reports")->sourcePath()).find("SKLAREPO"), std::string::npos);
  hostForm({});
  // The first list is still open under reports and has to be closed before the default one can
  // take the alias.
  xb::session().closeAlias("reports");
  ASSERT_TRUE(o->openReportList());
  EXPECT_NE(xb::upper(xb::session().cursor("reports")->sourcePath()).find("QVARREPO"), std::string::npos);
}

// ncisloreportu = 5 picks the file from report5, but the row has no variables for that number, so
// those of prem1 are used. The different titul in prem2 and the plain text in R1 would show a
// wrong choice.
TEST_F(OtlacPrint, ReportFiveWithoutNamePrintsItsFileWithTheVariablesOfPrem1) {
  stockTable(p, {{"Skrutka", 5}});
  // The expression uses a text, a number and a logical variable, so it only works if each got its
  // proper type: Zoznam, then 12 in two digits, then S because lsumy is true.
  p.report(p.zostava("R5.FRX"), "rvar.titul + ' ' + STR(rvar.pocet, 2) + IIF(rvar.lsumy, ' S', ' -')");
  p.report(p.zostava("R1.FRX"), "'jednotka'");
  auto o = ready({{{"report1", C("R1")},
                   {"report5", C("R5")},
                   {"typdat", N(1)},
                   {"text", C("Zoznam skladu")},
                   {"prem1", C("titul='Zoznam'\r\n  lsumy=.t.  \r\npocet=12\r\nbezrovnasa")},
                   {"prem2", C("titul='Druhy'")}}},
                 {{"ncisloreportu", N(5)}});
  xb::session().select("sklad");
  o->tlac();
  ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  ASSERT_EQ(p.printers->jobs.size(), 1u);
  EXPECT_NE(p.jobText(0).find("Zoznam 12 S"), std::string::npos) << p.jobText(0);
  auto rvar = xb::vars().get("rvar").obj();
  ASSERT_TRUE(rvar);
  // The type follows from how the value is written: quotes make a text, .t. a logical value and
  // bare digits a number. The spaces around lsumy do not become part of its name.
  EXPECT_EQ(rvar->propertyType("titul"), 'C');
  EXPECT_EQ(rvar->get("titul").str(), "Zoznam");
  EXPECT_EQ(rvar->propertyType("lsumy"), 'L');
  EXPECT_TRUE(rvar->get("lsumy").asBool());
  EXPECT_EQ(rvar->propertyType("pocet"), 'N');
  EXPECT_EQ(rvar->get("pocet").toDouble(), 12);
  // Four lines give three members, because bezrovnasa has no equals sign and is passed over.
  EXPECT_EQ(rvar->memberNames().size(), 3u);
}

// Each case pairs a list row with a host filter and tells where the filter ends up: inside the
// prepared cursor, in the FOR clause, or nowhere.
TEST_F(OtlacPrint, DataKindsOverRealTables) {
  stockTable(p, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}});
  p.report(p.zostava("R.FRX"));
  struct Case {
    const char* name;
    Cells row;
    std::string filter;
    std::vector<std::string> rows;
    // For kinds 2 and 3 this is empty, as the filter is already worked into the cursor. For kind 1
    // the clause is only handed on, and the recorded rows are those of the whole table, so all
    // four appear despite mnozstvo > 2.
    std::string forClause;
  } cases[] = {
      {"kind 3 with its own WHERE gets no host filter",
       {{"typdat", N(3)}, {"cielalias", C("vysl")}, {"programsql", C("SELECT nazov FROM sklad WHERE mnozstvo > 1")}},
       "mnozstvo > 3", {"B", "C", "D"}, ""},
      {"kind 3 without WHERE gets the host filter and order",
       {{"typdat", N(3)}, {"cielalias", C("vysl")}, {"programsql", C("SELECT nazov, mnozstvo FROM sklad")}},
       "mnozstvo >= 3", {"C", "D"}, ""},
      {"kind 3 naming its cursor fills it",
       {{"typdat", N(3)}, {"cielalias", C("vlastny")}, {"programsql", C("SELECT nazov FROM sklad INTO CURSOR vlastny")}},
       "", {"A", "B", "C", "D"}, ""},
      {"kind 2 with lnotwhere ignores the filter",
       {{"typdat", N(2)}, {"cielalias", C("vysl")}, {"zdrojalias", C("sklad")}, {"lnotwhere", L(true)}},
       "mnozstvo > 2", {"A", "B", "C", "D"}, ""},
      {"kind 2 filters its source",
       {{"typdat", N(2)}, {"cielalias", C("vysl")}, {"zdrojalias", C("sklad")}}, "mnozstvo > 2", {"C", "D"}, ""},
      {"kind 1 with lnotwhere keeps its FOR clause",
       {{"typdat", N(1)}, {"lnotwhere", L(true)}}, "mnozstvo > 2", {"A", "B", "C", "D"}, "FOR mnozstvo > 2"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases print the same report, so its name is added here and not repeated in each row.
    c.row["report1"] = C("R");
    auto o = ready({c.row}, {{"pfilter", C(c.filter)}});
    xb::session().select("sklad");
    o->tlpreview();
    ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
    EXPECT_EQ(previewRows(), c.rows);
    EXPECT_EQ(p.rec.previews.back().forClause, c.forClause);
    // the prepared cursor is closed afterwards
    if (!o->ctlalias.empty()) EXPECT_FALSE(p.open(o->ctlalias));
    // The next case brings its own filter and list, so the old form and the open list have to go
    // first.
    xb::forms().release(form.get());
    xb::session().closeAlias("reports");
  }
}

// With no preview hook set, the engine lays out the report and passes the pages to the window
// function. Its text can be checked without opening a real window.
TEST_F(OtlacPrint, WithoutADesktopHookThePreviewIsTheEnginesWindow) {
  stockTable(p, {{"A", 1}, {"B", 5}, {"C", 7}});
  p.report(p.zostava("R.FRX"), "nazov");
  std::vector<std::string> shown;
  std::string caption;
  bool printable = true;
  xb::report::previewConfig().window = [&](const xb::report::Document& doc, const xb::report::PreviewOptions& how,
                                           const xb::report::RunOptions&) {
    // Collects one string per page, so the size of the list checked below is the number of pages.
    for (size_t i = 0; i < doc.pages.size(); ++i) shown.push_back(doc.pageText(i));
    caption = how.caption;
    printable = how.allowPrint;
    return true;
  };
  auto o = ready({{{"report1", C("R")}, {"typdat", N(1)}, {"text", C("Stav Skladu")}}},
                 {{"pfilter", C("mnozstvo > 2")}});
  otlacHooks().preview = nullptr;  // the support's recording hook
  xb::session().select("sklad");
  o->tlpreview();
  // The configuration outlives this test while the function refers to local variables of it, so it
  // is taken out before they go away. This comes ahead of the ASSERT lines, which could leave the
  // test early.
  xb::report::previewConfig().window = nullptr;
  ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(p.messages());
  // the FOR clause reached the engine: only the rows above 2
  EXPECT_EQ(shown[0].find("A"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("B"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("C"), std::string::npos) << shown[0];
  // The caption puts the text of the list row in brackets and in lower case: Stav Skladu becomes
  // stav skladu.
  EXPECT_EQ(caption, "Náhľad [stav skladu]");
  EXPECT_TRUE(printable);
}

// Label data comes from the cursor _tllabels, and each of its rows is repeated as often as
// nlabelsdruh says.
TEST_F(OtlacPrint, LabelRowsAreRepeatedByTheirCount) {
  p.report(p.zostava("STITOK.LBX"), "meno");
  auto& t = xb::session().createCursor("_tllabels", {xb::dbf::field("meno", 'C', 10)});
  t.append({{0, C("A")}});
  t.append({{0, C("B")}});
  auto o = ready({{{"report1", C("STITOK")}, {"reporttype", C("L")}, {"cielalias", C("stitky")}, {"typdat", N(4)}}});
  // The label switch and the count must be set before the output, because the rows are repeated
  // while the data is prepared.
  o->llabels = true;
  o->nlabelsdruh = 3;
  o->tlpreview();
  ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  // Two rows times three gives six, and the copies of a row stay together so that equal labels
  // come out side by side.
  EXPECT_EQ(previewRows(), (std::vector<std::string>{"A", "A", "A", "B", "B", "B"}));
  // The report type L makes the object look for an LBX file under the same name.
  EXPECT_NE(xb::upper(p.rec.previews.back().file).find("STITOK.LBX"), std::string::npos);
}

// No row has mnozstvo above 50, so the cursor is made but stays empty. That ends the print with
// one message, and the cursor must be closed although nothing was printed.
TEST_F(OtlacPrint, EmptyPreparedCursorTellsOnceAndPrintsNothing) {
  stockTable(p, {{"A", 1}});
  p.report(p.zostava("R.FRX"));
  auto o = ready({{{"report1", C("R")}, {"typdat", N(2)}, {"cielalias", C("vysl")}, {"zdrojalias", C("sklad")}}},
                 {{"pfilter", C("mnozstvo > 50")}});
  o->tlac();
  EXPECT_FALSE(o->lciok);
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"Tlačová zostava neobsahuje žiadne údaje..."}));
  EXPECT_EQ(p.lastBox()->type, 64);
  EXPECT_EQ(p.lastBox()->title, "Tlač dokumentu");
  EXPECT_TRUE(p.printers->jobs.empty());
  EXPECT_FALSE(p.open("vysl"));
}

// The region sets the date format only for the time of the output. Afterwards it is German
// whatever was set before.
TEST_F(OtlacPrint, DateFormatIsDayMonthYearAfterEveryOutput) {
  stockTable(p, {{"A", 1}});
  p.report(p.zostava("R.FRX"));
  for (const char* region : {"HU", "FR", "SK"}) {
    SCOPED_TRACE(region);
    xb::vars().declarePublic("e_region").value = C(region);
    auto o = ready({{{"report1", C("R")}, {"typdat", N(1)}}});
    // A format that differs from the final German one is set before each run, so both the change
    // for the region and the one after the output can be seen.
    xb::rt().set.date = xb::DateFormat::American;
    // No region expects Long, so the check also fails if the preview hook was never called.
    xb::DateFormat during = xb::DateFormat::Long;
    otlacHooks().preview = [&](const std::string&, const std::string&, const std::string&, bool) {
      during = xb::rt().set.date;
    };
    o->tlpreview();
    // HU and FR bring formats of their own. SK has none, so the American format set above is still
    // there during the output.
    EXPECT_EQ(during, std::string(region) == "HU"   ? xb::DateFormat::Ansi
                      : std::string(region) == "FR" ? xb::DateFormat::French
                                                    : xb::DateFormat::American);
    EXPECT_EQ(xb::rt().set.date, xb::DateFormat::German);
    xb::session().closeAlias("reports");
  }
  // also when nothing could be printed
  auto o = ready({{{"report1", C("")}, {"typdat", N(1)}}});
  xb::rt().set.date = xb::DateFormat::American;
  // The empty report name stops the print early, and the format must still be set on that way out.
  o->tlac();
  EXPECT_EQ(xb::rt().set.date, xb::DateFormat::German);
}

// Each row breaks a different step: no report name, no target alias, no SQL text, or a source that
// does not exist. A specific message, if there is one, comes before the general one about the
// data.
TEST_F(OtlacPrint, ActivationAndDataMessages) {
  stockTable(p, {{"A", 1}});
  p.report(p.zostava("R.FRX"));
  struct Case {
    Cells row;
    // These three lists run in parallel, one entry for each message box in the order shown.
    std::vector<std::string> texts;
    std::vector<int> types;
    std::vector<std::string> titles;
  } cases[] = {
      {{{"report1", C("")}}, {"Tlačová zostava ešte nie je aktivovaná..."}, {48}, {"Tlač zostavy"}},
      {{{"report1", C("R")}, {"typdat", N(2)}, {"zdrojalias", C("sklad")}},
       {"Nemáte zadaný cieľový ALIAS !", "Chyba vytvorenia dát, zostava nebude vytlačená..."},
       {16, 16},
       {"QVARO", "Tlač zostavy"}},
      {{{"report1", C("R")}, {"typdat", N(3)}, {"cielalias", C("vysl")}},
       {"Nemáte zapisany kod SQL !", "Chyba vytvorenia dát, zostava nebude vytlačená..."},
       {16, 16},
       {"QVARO", "Tlač zostavy"}},
      {{{"report1", C("R")}, {"typdat", N(2)}, {"cielalias", C("vysl")}, {"zdrojalias", C("nieje")}},
       {"Chyba vytvorenia dát, zostava nebude vytlačená..."},
       {16},
       {"Tlač zostavy"}},
  };
  for (auto& c : cases) {
    p.shown->shown.clear();
    auto o = ready({c.row});
    o->tlac();
    EXPECT_FALSE(o->lciok);
    EXPECT_EQ(p.messages(), c.texts);
    std::vector<int> types;
    std::vector<std::string> titles;
    for (const auto& s : p.shown->shown)
      if (s.kind == "MESSAGEBOX") {
        // Other kinds of messages are skipped, so the types and titles line up with the expected
        // boxes.
        types.push_back(s.type);
        titles.push_back(s.title);
      }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(titles, c.titles);
    EXPECT_TRUE(p.printers->jobs.empty());
    xb::session().closeAlias("reports");
  }
}

// e_potaz decides whether the user is asked, and e_prdefa names the printer to use without asking.
// A name that is not installed leads to the dialog all the same.
TEST_F(OtlacPrint, PrinterChoice) {
  stockTable(p, {{"Skrutka", 1}});
  p.report(p.zostava("R.FRX"));
  // Jobs and dialogs are reset before the print, so the counts checked afterwards belong to this
  // one call. The list is closed at the end so that the next call can write it again.
  auto printWith = [&](Value potaz, const std::string& prdefa) {
    xb::vars().declarePublic("e_potaz").value = potaz;
    xb::vars().declarePublic("e_prdefa").value = C(prdefa);
    p.printers->jobs.clear();
    p.dialogs = 0;
    auto o = ready({{{"report1", C("R")}, {"typdat", N(1)}}});
    xb::session().select("sklad");
    o->tlac();
    xb::session().closeAlias("reports");
    return o;
  };
  // Without `e_potaz` the start-up's `e_protaz` decides.
  xb::vars().declarePublic("e_protaz").value = L(false);
  xb::vars().declarePublic("e_prdefa").value = C("Sklad");
  {
    // This print has to come before the first use of printWith, which declares e_potaz and so ends
    // the case in which e_protaz decides.
    auto o = ready({{{"report1", C("R")}, {"typdat", N(1)}}});
    o->tlac();
    xb::session().closeAlias("reports");
  }
  ASSERT_EQ(p.printers->jobs.size(), 1u) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(p.printers->jobs[0].printer.name, "Sklad");
  EXPECT_EQ(p.dialogs, 0);

  printWith(L(false), "Sklad");
  ASSERT_EQ(p.printers->jobs.size(), 1u) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(p.printers->jobs[0].printer.name, "Sklad");
  EXPECT_EQ(p.dialogs, 0);
  printWith(L(false), "Neznama");
  // No question was wanted, but Neznama is not installed, so the dialog has to supply a printer;
  // the job still gets printed.
  EXPECT_EQ(p.dialogs, 1);
  ASSERT_EQ(p.printers->jobs.size(), 1u);
  printWith(L(true), "Sklad");
  // Sklad is installed, yet with e_potaz true the dialog appears once.
  EXPECT_EQ(p.dialogs, 1);

  // XPS: a new file in the folder the remote-desktop share maps to.
  xb::os::setShare("\\\\tsclient\\c", p.path("klient"));
  // Only the folder behind the share is created here; xpsprint below it is made by the print.
  fs::create_directories(p.path("klient"));
  auto o = printWith(L(true), "Microsoft XPS Document Writer");
  // This printer name goes past the dialog even with e_potaz true, and the output becomes a file
  // instead of a job.
  EXPECT_EQ(p.dialogs, 0);
  EXPECT_TRUE(p.printers->jobs.empty());
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(p.path("klient/xpsprint"))) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(p.messages());
  EXPECT_NE(xbtest::output({"pdftotext", files[0], "-"}).find("Skrutka"), std::string::npos);
  printWith(L(true), "Microsoft XPS Document Writer");
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.path("klient/xpsprint"))) ++n;
  // The second print must find a name of its own; the same name twice would overwrite the first
  // file and leave 1.
  EXPECT_EQ(n, 2u);
}

// A report called by the name D_FABATCH goes out with the settings stored in its file, while
// FAKTURA is rewritten for the current printer.
TEST_F(OtlacPrint, NamedBatchReportKeepsItsPrinterSettings) {
  stockTable(p, {{"A", 1}});
  for (const char* name : {"D_FABATCH", "FAKTURA"}) {
    SCOPED_TRACE(name);
    std::string file = p.report(p.zostava(std::string(name) + ".FRX"), "nazov", "Zoznam",
                                "DEVICE=Sklad\r\nORIENTATION=1\r\n");
    auto o = ready({{{"report1", C(name)}, {"typdat", N(1)}}});
    xb::session().select("sklad");
    o->tlac(name);
    ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
    rep::Definition d = rep::read(file);
    if (std::string(name) == "D_FABATCH") {
      // Not one character of the header may change, and the mark stays empty, since the mark would
      // say that the settings had been rewritten.
      EXPECT_EQ(d.header.expr, "DEVICE=Sklad\r\nORIENTATION=1\r\n");
      EXPECT_EQ(d.header.user, "");
    } else {
      EXPECT_EQ(d.header.user, "pd_ok");
      EXPECT_NE(d.header.expr.find("Kancelaria"), std::string::npos) << d.header.expr;
    }
    xb::session().closeAlias("reports");
  }
}

// Follows one print from the form's list through filter, order and cursor to the job, then prints
// the same report as kind 1 to show where the filter goes instead.
TEST_F(OtlacPrint, EndToEndKindTwoFromARealSource) {
  stockTable(p, {{"Skrutka", 5}, {"Matica", 1}, {"Podlozka", 7}});
  xb::session().closeAlias("sklad");  // the preparation opens its source itself
  std::string file = p.report(p.zostava("SKLZOZ.FRX"), "nazov + STR(mnozstvo, 4)", "Stav skladu");
  p.reportList({{{"report1", C("SKLZOZ")},
                 {"text", C("Stav skladu")},
                 {"typdat", N(2)},
                 {"cielalias", C("tlsklad")},
                 {"zdrojalias", C("sklad")}}},
               "SKLAREPO");
  hostForm({{"crepodaba", C("sklarepo")}, {"pfilter", C("mnozstvo > 2")}, {"porder", C("nazov")},
            {"calias", C("sklad")}});
  auto o = p.printing();
  o->tlac("SKLZOZ");
  ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  ASSERT_EQ(p.printers->jobs.size(), 1u);
  // The name is padded to its field width and the number to four places, so the blanks are
  // squeezed before looking for text such as Podlozka 7.
  std::string text = squeezed(p.jobText(0));
  EXPECT_NE(text.find("Podlozka 7"), std::string::npos) << text;
  EXPECT_NE(text.find("Skrutka 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("Matica"), std::string::npos) << text;
  // Skrutka stands first in the table, so this order can only come from porder. Matica is out
  // because 1 is not above 2.
  EXPECT_LT(text.find("Podlozka"), text.find("Skrutka"));
  EXPECT_EQ(fs::canonical(o->cskreport), fs::canonical(file));
  // The filter was used up while the cursor was filled; a FOR clause as well would apply it a
  // second time.
  EXPECT_EQ(o->forclause, "");
  EXPECT_EQ(rep::read(file).header.user, "pd_ok");
  EXPECT_FALSE(p.open("tlsklad"));
  // The alias stays on the list of cursors to close even though this cursor is already closed, so
  // Destroy has to cope with names that are no longer open.
  EXPECT_EQ(o->ccursorzavri, "tlsklad");

  // The same row as a kind-1 report hands the FOR clause to the engine.
  xb::session().closeAlias("reports");
  p.reportList({{{"report1", C("SKLZOZ")}, {"typdat", N(1)}, {"text", C("Stav skladu")}}}, "SKLAREPO");
  xb::session().select("sklad");
  o->tlpreview("SKLZOZ");
  ASSERT_EQ(p.rec.previews.size(), 1u);
  EXPECT_EQ(p.rec.previews[0].forClause, "FOR mnozstvo > 2");
  EXPECT_EQ(fs::canonical(p.rec.previews[0].file), fs::canonical(file));
  EXPECT_EQ(p.rec.previews[0].caption, "Náhľad [stav skladu]");
}

// Filter, order, program name and SQL text come from data, so each is checked before it is used. A
// refused one ends in a single general message, with no job and no change to the source table.
TEST_F(OtlacPrint, UserFiltersAndProgramsCannotRunCommands) {
  stockTable(p, {{"A", 1}, {"B", 2}});
  p.report(p.zostava("R.FRX"));
  int ran = 0;
  std::vector<Value> got;
  // The program counts its runs and keeps its arguments. It also creates vysl with one row, so
  // that the accepted call at the end has something to print.
  registerPreparation("S_PRIPRAV", [&](otlac&, const std::vector<Value>& a) {
    ++ran;
    got = a;
    auto& t = xb::session().createCursor("vysl", {xb::dbf::field("nazov", 'C', 10)});
    t.append({{0, C("X")}});
  });
  struct Case {
    const char* name;
    Cells row;
    std::string filter, order;
  } bad[] = {
      {"a command after the filter",
       {{"typdat", N(2)}, {"cielalias", C("vysl")}, {"zdrojalias", C("sklad")}},
       "mnozstvo > 0; DELETE FROM sklad", ""},
      {"a statement as the filter",
       {{"typdat", N(2)}, {"cielalias", C("vysl")}, {"zdrojalias", C("sklad")}},
       "DELETE FROM sklad", ""},
      {"macro text", {{"typdat", N(1)}}, "&prikaz", ""},
      {"an unfinished filter", {{"typdat", N(3)}, {"cielalias", C("vysl")}, {"programsql", C("SELECT * FROM sklad")}},
       "mnozstvo >", ""},
      {"an unsafe function in the filter",
       {{"typdat", N(4)}, {"cielalias", C("vysl")}, {"programfox", C("s_priprav")}},
       "FILETOSTR('/etc/passwd') = ''", ""},
      {"a subquery in the order",
       {{"typdat", N(2)}, {"cielalias", C("vysl")}, {"zdrojalias", C("sklad")}},
       "", "(SELECT 1 FROM sklad)"},
      {"an unknown preparation program", {{"typdat", N(4)}, {"cielalias", C("vysl")}, {"programfox", C("neznamy")}}, "", ""},
      {"an object method nobody registered",
       {{"typdat", N(4)}, {"cielalias", C("vysl")}, {"programfox", C("oapp.quit")}}, "", ""},
      {"a script that is not local SQL",
       {{"typdat", N(3)}, {"cielalias", C("vysl")}, {"zdrojalias", C("sklad")},
        {"programsql", C("DELETE FROM sklad\r\nERASE sklad.dbf")}},
       "", ""},
      {"a SQL text that is not a SELECT",
       {{"typdat", N(3)}, {"cielalias", C("vysl")}, {"programsql", C("DELETE FROM sklad")}}, "", ""},
  };
  for (auto& c : bad) {
    SCOPED_TRACE(c.name);
    p.shown->shown.clear();
    c.row["report1"] = C("R");
    // Filter and order reach the object through the host form, the same way as in normal use.
    auto o = ready({c.row}, {{"pfilter", C(c.filter)}, {"porder", C(c.order)}});
    xb::session().select("sklad");
    o->tlac();
    EXPECT_FALSE(o->lciok);
    EXPECT_FALSE(o->ldataok);
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"Chyba vytvorenia dát, zostava nebude vytlačená..."}));
    EXPECT_TRUE(p.printers->jobs.empty());
    // One case names the registered program together with a refused filter, so 0 also shows that
    // the filter is checked before the program is called.
    EXPECT_EQ(ran, 0);
    xb::session().closeAlias("reports");
    xb::forms().release(form.get());
  }
  // Nothing was deleted from the source.
  xb::session().closeAlias("sklad");
  // The table is opened again from disk after its alias was closed, so the check sees the stored
  // records and not a cursor's view of them.
  auto t = xb::dbf::Table::open(p.path("sklad.dbf"), xb::dbf::OpenMode::Shared);
  EXPECT_EQ(t->recordCount(), 2u);
  // Deleting in a DBF only marks the record and leaves the count at 2, so the mark has to be
  // checked as well.
  EXPECT_FALSE(t->read(1).deleted());
  // Closes this handle before the next print works with the same files.
  t.reset();

  // A registered program gets the clause and the browser alias as values.
  auto o = ready({{{"report1", C("R")}, {"typdat", N(4)}, {"cielalias", C("vysl")}, {"programfox", C("s_priprav")}}},
                 {{"pfilter", C("nazov = 'A'")}});
  o->cpovaliasbrowser = "prehliadac";
  o->tlac();
  EXPECT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(got.size(), 2u);
  // The program receives the filter as a finished clause with WHERE in front, so it can add it to
  // a query as it stands.
  EXPECT_EQ(got[0].str(), "WHERE nazov = 'A'");
  EXPECT_EQ(got[1].str(), "prehliadac");
  EXPECT_EQ(p.printers->jobs.size(), 1u);
}

// The script skips its comment line, joins lines that end in a semicolon, and runs SELECT and then
// UPDATE. Only then is medzi filtered into vysl. A becomes 1 * 10 + 1 = 11 and B 2 * 10 + 1 = 21,
// so desat > 15 keeps only B.
TEST_F(OtlacPrint, ScriptThenSourceRunsTheStatementsInOrder) {
  stockTable(p, {{"A", 1}, {"B", 2}});
  p.report(p.zostava("R.FRX"));
  auto o = ready({{{"report1", C("R")},
                   {"typdat", N(3)},
                   {"cielalias", C("vysl")},
                   {"zdrojalias", C("medzi")},
                   {"programsql", C("* medzivysledok\r\nSELECT nazov, mnozstvo * 10 AS desat ;\r\n  FROM sklad ;\r\n"
                                    "  INTO CURSOR medzi READWRITE\r\nUPDATE medzi SET desat = desat + 1")}}},
                 {{"pfilter", C("desat > 15")}});
  o->tlpreview();
  ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(previewRows(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(p.messages("WAIT"), (std::vector<std::string>{"Príprava údajov..."}));
}

// The name given to tlac is not in the list, so the report named by the holder's creport is
// printed with the public pfilter as its FOR clause. Direct mode then prints a cursor that the
// host made itself.
TEST_F(OtlacPrint, HostReportWhenTheListHasNoRowAndDirectMode) {
  stockTable(p, {{"Skrutka", 5}, {"Matica", 1}});
  p.report(p.zostava("HOSTREP.FRX"));
  p.report(p.zostava("PRIAMY.FRX"));
  auto holder = std::make_shared<xb::Object>();
  holder->addProperty("creport", C("hostrep"));
  // The list has a row, but for another report, so the search by name fails although the list is
  // not empty.
  auto o = ready({{{"report1", C("INY")}, {"typdat", N(2)}, {"cielalias", C("vysl")}}},
                 {{"pfilter", C("mnozstvo > 2")}});
  o->holder = holder;
  xb::vars().declarePublic("pfilter").value = C("mnozstvo > 2");
  o->tlac("NENAJDENY");
  ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(o->forclause, "FOR mnozstvo > 2");
  ASSERT_EQ(p.printers->jobs.size(), 1u);
  std::string text = p.jobText(0);
  EXPECT_NE(text.find("Skrutka"), std::string::npos) << text;
  // No cursor was prepared here, so Matica is missing only because the engine applied the FOR
  // clause.
  EXPECT_EQ(text.find("Matica"), std::string::npos) << text;
  EXPECT_EQ(xb::os::justFname(o->cskreport), "HOSTREP.FRX");

  // A central filter that is no safe data expression stops the print
  // before the report engine sees it.
  for (const char* bad : {"neznama(mnozstvo) > 2", "FILETOSTR('x') = 'y'", "mnozstvo > 2 &bad"}) {
    // The three filters fail for different reasons: a function that is not known, a function that
    // reads files, and text after an ampersand.
    SCOPED_TRACE(bad);
    xb::session().closeAlias("reports");
    xb::forms().release(form.get());
    p.shown->shown.clear();
    xb::vars().declarePublic("pfilter").value = C(bad);
    auto r = ready({{{"report1", C("INY")}, {"typdat", N(2)}, {"cielalias", C("vysl")}}}, {{"pfilter", C("mnozstvo > 2")}});
    r->holder = holder;
    r->tlac("NENAJDENY");
    EXPECT_FALSE(r->lciok);
    EXPECT_FALSE(r->ldataok);
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"Chyba vytvorenia dát, zostava nebude vytlačená..."}));
    // This is still the one job from the print before the loop; a refused filter adds none.
    EXPECT_EQ(p.printers->jobs.size(), 1u);
  }
  xb::session().closeAlias("reports");
  xb::forms().release(form.get());

  // Direct mode: the host's own cursor stays open after the print.
  auto& c = xb::session().createCursor("priame", {xb::dbf::field("nazov", 'C', 10)});
  c.append({{0, C("Vlastny")}});
  auto d = p.printing();
  d->ldirect = true;
  // Direct mode takes its rows from this alias, so the cursor must exist and be filled before the
  // print.
  d->ctlalias = "priame";
  d->tlac("PRIAMY");
  ASSERT_TRUE(d->lciok) << ::testing::PrintToString(p.messages());
  ASSERT_EQ(p.printers->jobs.size(), 2u);
  EXPECT_NE(p.jobText(1).find("Vlastny"), std::string::npos);
  EXPECT_TRUE(p.open("priame"));
}

// Destroy works through the comma-separated list and closes what is still open. Further on, the
// test checks the number of copies and the methods that hosts call by name.
TEST_F(OtlacPrint, DestroyClosesThePreparedCursorsStillOpen) {
  auto o = p.printing();
  xb::session().createCursor("c1", {xb::dbf::field("a", 'C', 1)});
  xb::session().createCursor("c2", {xb::dbf::field("a", 'C', 1)});
  xb::session().createCursor("c3", {xb::dbf::field("a", 'C', 1)});
  // The last name belongs to no open cursor and must not disturb the closing of the others. c3 is
  // left out of the list and therefore has to survive.
  o->ccursorzavri = "c1,c2,chyba";
  o->Destroy();
  EXPECT_FALSE(p.open("c1"));
  EXPECT_FALSE(p.open("c2"));
  EXPECT_TRUE(p.open("c3"));
  o->ncopies_assign(1);
  EXPECT_FALSE(o->lzmcopies);
  // Setting the property by name passes through its assign method: 3 raises lzmcopies, while the
  // direct call with 1 before it did not.
  o->set("ncopies", N(3));
  EXPECT_TRUE(o->lzmcopies);
  EXPECT_EQ(o->ncopies, 3);
  // Hosts reach the methods by name.
  o->call("overmodif", {C("R.FRX")});
  EXPECT_FALSE(o->lexistmodifrepo);
  EXPECT_TRUE(o->call("aktivujreport", {C("X"), C(""), L(true)}).asBool());
  EXPECT_EQ(o->creport, "X");
  // The flag is cleared first so that a change can be seen. Error 1957 leaves it false, while
  // error 1 below turns it on.
  o->lciprompt = false;
  o->call("chybaprint", {N(1957)});
  EXPECT_FALSE(o->lciprompt);
  o->chybaprint(1);
  EXPECT_TRUE(o->lciprompt);
}

}  // namespace
}  // namespace trav::otlactest
