/*
 * Exercises page setup and printing through a recording print system, so that jobs can be
 * inspected without a printer. The fixture saves a one-band report and opens a three-row cursor;
 * pageSetup rewrites the report's header, printReport lays the report out and submits it, and the
 * tests read back both the saved definition and the PDF of the recorded job. The print system and
 * the dialogs are shared through printConfig(), whose system SetUp fills before a test body runs.
 * The last three tests fork, to see how a header rewrite fares against another process that locks,
 * reads or is killed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <filesystem>

#include "report_support.h"
#include "xbase/report/printing.h"

namespace xb::report {
namespace {

namespace fs = std::filesystem;
using testing::Builder;
using testing::ReportTest;

// Tests rely on the order in which SetUp builds the report: elements[0] is the detail band and
// elements[1] its field, so elements[1].expr is the text that has to survive a header rewrite.
class PrintTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    rec_ = std::make_shared<RecordingPrintSystem>();
    // The two printers differ in paper size, orientation and copies (11/1/2 against 9/0/1), so a
    // test can tell whether a job's setting came from the printer or from the report's header.
    rec_->installed = {
        {.name = "Kancelaria", .paperSize = 11, .orientation = 1, .copies = 2, .duplex = 2, .color = 2,
         .model = "Laser Šesť 600"},
        {.name = "Sklad", .paperSize = 9, .orientation = 0, .copies = 1, .model = "Etiketovač"},
    };
    rec_->defaultName = "Kancelaria";
    fs::create_directories(dir_ / "jobs");
    rec_->keepDir = dir_ / "jobs";
    printConfig().system = rec_;
    Builder b;
    size_t det = b.band(BandKind::Detail, 2000);
    b.field(det, 0, 0, 30000, 1700, "'Riadok ' + kod");
    // Starting with an empty user field lets the tests tell a setup that marked the header with
    // "pd_ok" from one that was cancelled, refused or not asked to mark it.
    b.d.header.user = "";
    b.save(path("DOKLAD.FRX"));
    Cursor& c = session().createCursor("doklad", parseFieldList("kod C(4)"));
    for (const char* k : {"A1", "B2", "C3"}) c.append({{0, Value::character(k)}});
  }
  std::shared_ptr<RecordingPrintSystem> rec_;
};

TEST_F(PrintTest, PageSetupModeTwoWritesThePrinterIntoTheHeaderAndAPrintReadsItBack) {
  Definition before = read(path("DOKLAD.FRX"));
  ASSERT_TRUE(pageSetup(path("DOKLAD.FRX"), 2)) << errors();
  Definition d = read(path("DOKLAD.FRX"));
  EXPECT_EQ(settingLine(d.header.expr, "DEVICE"), "Kancelaria");
  EXPECT_EQ(settingLine(d.header.expr, "ORIENTATION"), "1");
  EXPECT_EQ(settingLine(d.header.expr, "PAPERSIZE"), "11");
  EXPECT_EQ(settingLine(d.header.expr, "COPIES"), "2");
  EXPECT_EQ(settingLine(d.header.expr, "DUPLEX"), "2");
  EXPECT_NE(d.header.tag.find("printer=Kancelaria\n"), std::string::npos);
  EXPECT_NE(d.header.tag.find("media=iso_a5_148x210mm\n"), std::string::npos);
  EXPECT_EQ(d.header.tag2, "Laser Šesť 600");
  EXPECT_EQ(d.header.user, "pd_ok");
  // The objects are as they were.
  ASSERT_EQ(d.elements.size(), before.elements.size());
  EXPECT_EQ(d.elements[1].expr, before.elements[1].expr);
  EXPECT_EQ(d.page.orientation, 1);
  EXPECT_EQ(d.page.paperSize, 11);

  // The default printer changes; the report keeps what its header says.
  rec_->defaultName = "Sklad";
  // The header names Kancelaria, yet the job goes to the current default, Sklad. Paper 11,
  // orientation 1 and 2 copies still come from the header, as Sklad's own values would be 9, 0 and
  // 1.
  ASSERT_TRUE(printReport(path("DOKLAD.FRX"), {.alias = "doklad"})) << errors();
  ASSERT_EQ(rec_->jobs.size(), 1u);
  const auto& job = rec_->jobs[0];
  EXPECT_EQ(job.printer.name, "Sklad");
  EXPECT_EQ(job.printer.paperSize, 11);
  EXPECT_EQ(job.printer.orientation, 1);
  EXPECT_EQ(job.printer.copies, 2);
  EXPECT_EQ(job.title, "DOKLAD");
  // A5 landscape: 595 x 420 points.
  std::string info = pdfInfo(job.file);
  // 210 mm is 210 / 25.4 * 72 = 595 points and 148 mm is 420, so the wide side comes first when
  // the orientation reached the PDF.
  EXPECT_NE(info.find("595 x 420 pts"), std::string::npos) << info;
  EXPECT_NE(pdfText(job.file).find("Riadok B2"), std::string::npos);
}

TEST_F(PrintTest, PageSetupModeOneAsksTheDialogAndCancelLeavesTheFile) {
  // The raw bytes are kept, not a parsed definition, so that a cancelled setup which merely
  // rewrote the same settings would be noticed too.
  std::string original = xbtest::readFile(path("DOKLAD.FRX"));
  int asked = 0;
  printConfig().pageSetupDialog = [&](PrinterSettings& p) {
    ++asked;
    EXPECT_EQ(p.name, "Kancelaria");
    EXPECT_EQ(p.paperSize, 9);  // starts from the report's own settings
    return false;
  };
  EXPECT_FALSE(pageSetup(path("DOKLAD.FRX"), 1));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(xbtest::readFile(path("DOKLAD.FRX")), original);
  printConfig().pageSetupDialog = [&](PrinterSettings& p) {
    p.name = "Sklad";
    p.paperSize = 8;
    return true;
  };
  // The third argument is the mark for the header's user field. Passing nullopt leaves the field
  // alone, while the two-argument calls in mode 2 end with "pd_ok" there.
  ASSERT_TRUE(pageSetup(path("DOKLAD.FRX"), 1, std::nullopt));
  Definition d = read(path("DOKLAD.FRX"));
  EXPECT_EQ(d.page.printer, "Sklad");
  EXPECT_EQ(d.page.paperSize, 8);
  EXPECT_EQ(d.header.user, "");  // not marked when not asked to
}

TEST_F(PrintTest, PrinterChoiceByNameDefaultAndDialog) {
  struct Case {
    std::string printer;
    bool prompt;
    std::string dialogChoice;  // "" : the dialog keeps the proposal; "-": cancel
    std::string printedOn;     // "" : nothing printed
    int dialogs;
  };
  std::vector<Case> cases = {
      {"", false, "", "Kancelaria", 0},           // the default printer
      {"sklad", false, "", "Sklad", 0},           // a named one, case ignored
      {"Neznama", false, "Sklad", "Sklad", 1},    // unknown name: the dialog after all
      {"", true, "Sklad", "Sklad", 1},            // asked for
      {"", true, "-", "", 1},                     // cancelled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer + (c.prompt ? " prompt" : ""));
    // The recorder outlives a single case, so its jobs are cleared; otherwise the size check and
    // jobs[0] below would see the previous case's print.
    rec_->jobs.clear();
    int dialogs = 0;
    printConfig().printDialog = [&](PrinterSettings& p) {
      ++dialogs;
      // Returning false cancels the print. Returning true accepts whatever name p holds, which is
      // the proposal when the case leaves dialogChoice empty.
      if (c.dialogChoice == "-") return false;
      if (!c.dialogChoice.empty()) p.name = c.dialogChoice;
      return true;
    };
    bool ok = printReport(path("DOKLAD.FRX"), {.alias = "doklad", .prompt = c.prompt, .printer = c.printer});
    EXPECT_EQ(ok, !c.printedOn.empty());
    EXPECT_EQ(dialogs, c.dialogs);
    if (c.printedOn.empty()) {
      EXPECT_TRUE(rec_->jobs.empty());
    } else {
      ASSERT_EQ(rec_->jobs.size(), 1u);
      EXPECT_EQ(rec_->jobs[0].printer.name, c.printedOn);
      // Three matches, one for each cursor row, show that the whole report was printed and not
      // just its first record.
      EXPECT_EQ(testing::count(pdfText(rec_->jobs[0].file), "Riadok "), 3);
    }
  }
  // No temporary print files are left behind.
  for (const auto& e : fs::directory_iterator(os::tempFolder()))
    EXPECT_EQ(e.path().filename().string().rfind("xbprint", 0), std::string::npos) << e.path();
}

TEST_F(PrintTest, ListenerHearsThePrintAndThePreviewPrintsItsPages) {
  struct Rec : Listener {
    std::vector<std::string> events;
    void started(OutputKind k, const std::string& s) override {
      events.push_back(std::string(k == OutputKind::Print ? "print" : k == OutputKind::Preview ? "preview" : "file") +
                       ": " + s);
    }
    void pageDone(int p, int n) override { events.push_back("page " + std::to_string(p) + "/" + std::to_string(n)); }
    void finished(bool ok, const std::string& e) override { events.push_back(ok ? "ok" : "failed: " + e); }
  } l;
  // Three detail bands of 2000 units fit on one page, hence a single "page 1/1" between the start
  // and the end event.
  ASSERT_TRUE(printReport(path("DOKLAD.FRX"), {.alias = "doklad", .listener = &l}));
  std::vector<std::string> want = {"print: Generovanie zostavy...", "page 1/1", "ok"};
  EXPECT_EQ(l.events, want);
  l.events.clear();
  auto doc = previewReport(path("DOKLAD.FRX"), {.alias = "doklad", .listener = &l});
  ASSERT_TRUE(doc);
  want = {"preview: Generovanie zostavy...", "page 1/1", "ok"};
  EXPECT_EQ(l.events, want);
  ASSERT_TRUE(printDocument(*doc, {.printer = "Sklad", .title = "Náhľad"}));
  // The first job comes from printReport and the second from printDocument, so the preview between
  // them submitted nothing by itself.
  ASSERT_EQ(rec_->jobs.size(), 2u);
  EXPECT_EQ(rec_->jobs[1].title, "Náhľad");
  EXPECT_EQ(rec_->jobs[1].printer.name, "Sklad");
}

// A definition made by another engine without the device columns (TAG,
// TAG2): page setup writes its settings, and they read back.
TEST_F(PrintTest, PageSetupTakesADefinitionWithoutTheDeviceColumns) {
  // The script closes the table before renaming its two files, and renames both, because the
  // report's expressions live in the memo file that goes with the table.
  std::string script = R"(
import dbf, os, sys
d = sys.argv[1]
t = dbf.Table(os.path.join(d, 'bez.dbf'), 'platform C(8); objtype N(2,0); objcode N(3,0); expr M; vpos N(9,3); hpos N(9,3); height N(9,3); width N(9,3); fontface M; fontsize N(3,0); user M', dbf_type='vfp', codepage='cp1250')
t.open(dbf.READ_WRITE)
t.append(('WINDOWS', 1, 53, 'ORIENTATION=0\r\nPAPERSIZE=9', 0, 0, 0, 0, '', 0, ''))
t.append(('WINDOWS', 9, 4, '', 0, 0, 2000, 0, '', 0, ''))
t.append(('WINDOWS', 8, 0, "'Riadok ' + kod", 0, 0, 1700, 30000, 'DejaVu Sans', 10, ''))
t.close()
os.rename(os.path.join(d, 'bez.dbf'), os.path.join(d, 'BEZ.FRX'))
os.rename(os.path.join(d, 'bez.fpt'), os.path.join(d, 'BEZ.FRT'))
)";
  int rc = -1;
  std::string out = xbtest::runPython(script, &rc, {dir_.str()});
  ASSERT_EQ(rc, 0) << out;
  Definition before = read(path("BEZ.FRX"));
  EXPECT_EQ(before.header.tag, "");
  EXPECT_EQ(before.header.tag2, "");

  ASSERT_TRUE(pageSetup(path("BEZ.FRX"), 2)) << errors();
  Definition d = read(path("BEZ.FRX"));
  EXPECT_EQ(d.page.printer, "Kancelaria");
  EXPECT_EQ(d.page.paperSize, 11);
  EXPECT_EQ(d.page.orientation, 1);
  EXPECT_EQ(d.header.user, "pd_ok");
  // There is no column to hold the device text, so tag still reads as empty; the printer name
  // checked above therefore comes back from the settings lines in the header's expr.
  EXPECT_EQ(d.header.tag, "");
  ASSERT_EQ(d.bands.size(), 1u);
  // No alias is given here: the report runs over the cursor that SetUp created, which is why row
  // C3 is expected in the PDF.
  ASSERT_TRUE(printReport(path("BEZ.FRX"))) << errors();
  ASSERT_EQ(rec_->jobs.size(), 1u);
  EXPECT_EQ(rec_->jobs[0].printer.paperSize, 11);
  EXPECT_NE(pdfText(rec_->jobs[0].file).find("Riadok C3"), std::string::npos);
}

TEST_F(PrintTest, WithoutAnyPrinterThePrintFailsClearly) {
  rec_->installed.clear();
  rec_->defaultName.clear();
  EXPECT_FALSE(printReport(path("DOKLAD.FRX"), {.alias = "doklad"}));
  EXPECT_NE(errors().find("No printer is set up."), std::string::npos) << errors();
  EXPECT_FALSE(pageSetup(path("DOKLAD.FRX"), 2));
  // A refused setup must not leave the "pd_ok" mark behind, or the report would look as if it had
  // been set up.
  EXPECT_EQ(read(path("DOKLAD.FRX")).header.user, "");

  // The local print service of this machine: no printer, answered quickly.
  auto start = std::chrono::steady_clock::now();
  CupsPrintSystem cups;
  auto def = cups.defaultPrinter();
  // What can be checked depends on the machine. With a default printer present only the time limit
  // below applies; without one, a submit to an unknown name has to fail with that name in the
  // error.
  if (!def) {
    std::string error;
    EXPECT_FALSE(cups.submit({.name = "nikde"}, path("DOKLAD.FRX"), "x", error));
    EXPECT_NE(error.find("nikde"), std::string::npos);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace xb::report

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace xb::report {
namespace {

// Another process holds the definition open: the settings rewrite is
// skipped quietly and the file stays as it was.
TEST_F(PrintTest, SettingsRewriteIsSkippedWhileAnotherProcessHoldsTheFile) {
  std::string original = xbtest::readFile(path("DOKLAD.FRX"));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The lock is taken in a child process, which tells the parent through the pipe when to go on.
  // The child leaves by _exit so that it doesn't run the fixture's clean-up on the folder it
  // shares with the parent.
  pid_t child = ::fork();
  if (child == 0) {
    // Opened after the fork, so the parent holds no copy of this descriptor and the lock goes away
    // as soon as the child dies.
    int fd = ::open(path("DOKLAD.FRX").c_str(), O_RDONLY);
    ::flock(fd, LOCK_SH);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::sleep(5);
    ::_exit(0);
  }
  char c;
  // Blocks until the child has passed its flock call. Without this wait pageSetup could run first
  // and succeed, and the test would depend on timing.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  presenter_->shown.clear();
  EXPECT_FALSE(pageSetup(path("DOKLAD.FRX"), 2));
  EXPECT_TRUE(presenter_->shown.empty());
  EXPECT_EQ(xbtest::readFile(path("DOKLAD.FRX")), original);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The child has been killed and reaped by now, which released its lock, so the same call that
  // was refused above goes through.
  EXPECT_TRUE(pageSetup(path("DOKLAD.FRX"), 2));
}

// A reader in another process sees either the old or the new settings,
// never a torn definition, while this process rewrites them again and again.
TEST_F(PrintTest, ReadersInAnotherProcessNeverSeeAHalfWrittenDefinition) {
  pid_t child = ::fork();
  if (child == 0) {
    RuntimeScope rs;
    // Failures are counted and passed on in the exit status, since a gtest expectation failing in
    // the child would not reach the parent's result.
    int bad = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      try {
        Definition d = read(path("DOKLAD.FRX"));
        std::string dev = settingLine(d.header.expr, "DEVICE");
        // An empty device is accepted because the definition has no DEVICE line until the parent's
        // first successful rewrite.
        if (d.bands.size() != 1 || (dev != "" && dev != "Kancelaria" && dev != "Sklad")) ++bad;
        // The device stands in two fields, expr and tag. DEVICE=Sklad beside printer=Kancelaria
        // would mean that the reader caught half of one rewrite and half of another.
        if (!dev.empty() && d.header.tag.find("printer=" + dev + "\n") == std::string::npos) ++bad;
      } catch (const std::exception&) {
        ++bad;
      }
    }
    ::_exit(bad == 0 ? 0 : 1);
  }
  int written = 0;
  for (int i = 0; i < 40; ++i) {
    rec_->defaultName = i % 2 ? "Sklad" : "Kancelaria";
    // Adds 1 for a rewrite that went through and 0 for a refused one; the check below needs just
    // one success, so it doesn't hang on timing.
    written += pageSetup(path("DOKLAD.FRX"), 2);  // may be refused while the reader copies
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(written, 0);
  EXPECT_EQ(read(path("DOKLAD.FRX")).bands.size(), 1u);
}

// A writer killed part-way leaves a definition that reads as before or as
// after, never a broken one.
TEST_F(PrintTest, WriterKilledPartWayLeavesAReadableDefinition) {
  for (int round = 0; round < 5; ++round) {
    // The killed writer's private copies stay in its own temporary folder,
    // which goes with the test's folder.
    fs::create_directories(dir_ / "tmp");
    pid_t child = ::fork();
    if (child == 0) {
      ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
      // The loop has no end of its own: the child stays in it until SIGKILL, which may land at
      // whatever point of a rewrite it has reached.
      for (int i = 0;; ++i) {
        rec_->defaultName = i % 2 ? "Sklad" : "Kancelaria";
        pageSetup(path("DOKLAD.FRX"), 2);
      }
    }
    // The delay grows from 60 to 97, 134, 171 and 208 ms, so that the kills fall at different
    // points. Each later round starts from the file the previous killed writer left.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    Definition d = read(path("DOKLAD.FRX"));
    std::string dev = settingLine(d.header.expr, "DEVICE");
    EXPECT_TRUE(dev.empty() || dev == "Sklad" || dev == "Kancelaria") << dev;
    if (!dev.empty()) {
      EXPECT_NE(d.header.tag.find("printer=" + dev + "\n"), std::string::npos);
    }
    ASSERT_EQ(d.bands.size(), 1u);
    EXPECT_EQ(d.elements[1].expr, "'Riadok ' + kod");
  }
}

}  // namespace
}  // namespace xb::report
