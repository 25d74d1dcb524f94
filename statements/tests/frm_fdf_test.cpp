// The tax-form export dialog driven as a person would: templates of a
// category from a package's table on disk, options and template choices,
// the action writing FDF, XML and PDF files into the folders, and the
// e-filing hand-over starting real programs (small scripts on a mapped drive).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "frame/startapp.h"
#include "statements/frm_fdf.h"
#include "statements/local_layers.h"
#include "statements/tests/statements_test_support.h"
#include "xbase/os/hash.h"
#include "xbase/ui/events.h"

using namespace trav::statementstest;
using trav::statements::frm_fdf;

namespace {

// Column layout of the template table shared by the dialog tests. Rows name just the columns a
// case needs: xmlprg, edane and edanej decide which output options are on, and the memo fdffile
// and binary pdffile hold the form itself.
Fields vzoryFields() {
  using xb::dbf::field;
  return {field("vzor", 'C', 30),     field("kategoria", 'C', 6), field("nazov", 'C', 70),
          field("formular", 'C', 6),  field("strany", 'N', 2),    field("czozstran", 'C', 20),
          field("prgstru", 'C', 15),  field("transtable", 'C', 12), field("calias", 'C', 12),
          field("npocalias", 'N', 2), field("creports", 'C', 3),  field("lciupper", 'L', 1),
          field("xmlprg", 'C', 14),   field("edane", 'C', 14),    field("edanej", 'C', 14),
          field("fdffile", 'M'),      field("pdffile", 'W')};
}

// ASSERT_TRUE leaves just this helper when the write fails, which is why it returns void; the
// calling test is marked failed but runs on, so later expectations may fail as a consequence.
void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(xb::os::replaceFile(path, bytes));
}
// An absent file comes back as "<missing>", so a failed comparison tells it apart from a file that
// exists but is empty.
std::string fileText(const std::string& path) {
  return xb::os::fileExists(path) ? xbtest::readFile(path) : std::string("<missing>");
}

// A firm folder with the accounting application, its template package (a
// file on the search path and the routine that opens its table) and the
// files the dialog opens recorded.
struct Dialog : Folder {
  // Shared with the public oapp, through which the dialog's code can reach the application object;
  // the letter in ctypapl selects the template package.
  std::shared_ptr<trav::startapp> app = std::make_shared<trav::startapp>();
  // Files that would be handed to the desktop are collected here instead. The vector is shared
  // with the recording layer, so tests read it after the action has run.
  std::shared_ptr<std::vector<std::string>> opened = trav::statements::recordOpenedFiles();
  // One entry per package routine that ran, as the package name, a blank and its first argument,
  // for example "txformsu FDF_VZORY".
  std::vector<std::string> packagesRun;

  // Everything the dialog looks up must exist before Show: the application object, the settings,
  // both tables and the package routines. The package file itself is left to package(), so that a
  // test can leave it out.
  explicit Dialog(const std::string& letter = "U", std::vector<Cells> templates = {}) {
    app->ctypapl = letter;
    xb::vars().declarePublic("oapp").value = Value::object(app);
    // The installer test expects its file below this folder, as prog/UPDATE, so that test and this
    // setting have to change together.
    setting("e_cesta", C(path("prog")));
    using xb::dbf::field;
    makeTable(path("fdf_code.dbf"), {field("znak", 'C', 1), field("kod", 'C', 5)}, {});
    makeTable(path("fdf_vzory.dbf"), vzoryFields(), templates);
    trav::statements::registerFrmFdf();
    for (const char* pkg : {"txformsm", "txformsu", "txforms"}) {
      // The routine keeps a raw pointer to this Dialog, so it may run only while the Dialog is
      // alive. It does what a package does for the form: opens the template table under the alias
      // fdf_vzory.
      xb::registerRoutine(pkg, [this, pkg](std::vector<Value>& a) {
        packagesRun.push_back(std::string(pkg) + " " + a.at(0).str());
        xb::UseOptions o;
        o.table = path("fdf_vzory.dbf");
        o.alias = "fdf_vzory";
        // A new work area leaves the table of the currently selected area open.
        o.newArea = true;
        o.exclusive = false;
        xb::session().use(o);
        return Value::logical(true);
      });
    }
  }
  // The tests depend on the file being there, not on its bytes: without any .app file the dialog
  // stops with a message and no package routine runs.
  void package(const std::string& name) { writeFile(path(name + ".app"), "package"); }
  // Returns null when Show refuses, so callers assert on the pointer before using it. Tests that
  // inspect a refused form construct frm_fdf themselves, because here the form is gone once null
  // is returned.
  std::shared_ptr<frm_fdf> open(const std::string& kat, const std::string& obd = "2019") {
    auto f = std::make_shared<frm_fdf>(C(kat), C(obd));
    return f->Show() ? f : nullptr;
  }
};

// The vzor and kategoria arguments win over the same keys in more, while nazov is filled in only
// if the caller gave none: row("DPFOv19-c.fdf", "DPFO") is listed as "Tlačivo DPFOv19-c.fdf".
Cells row(const std::string& vzor, const std::string& kat, Cells more = {}) {
  more["vzor"] = C(vzor);
  more["kategoria"] = C(kat);
  if (!more.count("nazov")) more["nazov"] = C("Tlačivo " + vzor);
  return more;
}

}  // namespace

// Each block builds its own Dialog, so the message boxes and package runs counted in it start from
// nothing.
TEST(TaxFormDialog, PackagesAndTheCategoryDecideWhetherItOpens) {
  {
    // The table has a fitting row, so the refusal can come only from the package file that was not
    // created.
    Dialog d("U", {row("DPFOv19-c.fdf", "DPFO")});
    frm_fdf f(C("DPFO"), C("2019"));
    EXPECT_FALSE(f.Show());
    EXPECT_TRUE(f.lukonc);
    ASSERT_EQ(d.boxes().size(), 1u);
    EXPECT_EQ(d.boxes()[0].text, "Chýba súbor s predlohami daňových priznaní ('TXFORMS.APP')");
    EXPECT_EQ(d.boxes()[0].title, "Export daňových priznaní");
    EXPECT_EQ(d.boxes()[0].type, xb::mb::IconStop);
    EXPECT_TRUE(d.packagesRun.empty());
  }
  {
    // payroll without its own package takes the shared one
    Dialog d("M", {row("DPFOv19-c.fdf", "DPFO")});
    d.package("txforms");
    auto f = d.open("DPFO");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(d.packagesRun, std::vector<std::string>{"txforms FDF_VZORY"});
    EXPECT_TRUE(d.boxes().empty());
    f->Release();
  }
  {
    // Both packages exist here and the payroll one is expected to win; the shared one is not run
    // as well.
    Dialog d("M", {row("DPFOv19-c.fdf", "DPFO")});
    d.package("txforms");
    d.package("txformsm");
    // DPFOX extends the stored category DPFO. A comparison that stopped at the end of the shorter
    // text would find the row and open the form.
    frm_fdf f(C("DPFOX"), C("2019"));
    EXPECT_FALSE(f.Show());
    EXPECT_EQ(d.packagesRun, std::vector<std::string>{"txformsm FDF_VZORY"});
    ASSERT_EQ(d.boxes().size(), 1u);
    EXPECT_EQ(d.boxes()[0].text, "Chýba predloha daňových priznaní alebo je nesprávna.\r\nSkúste zaktualizovať aplikáciu !");
    EXPECT_EQ(d.boxes()[0].type, xb::mb::IconStop);
    EXPECT_FALSE(f.Cmdvypocet.Enabled);
  }
}

// One form is walked through its templates and options, so the steps depend on each other: each
// choice recalculates the file name, folder and captions that the next lines read.
TEST(TaxFormDialog, FileNamesOptionsAndFolders) {
  Dialog d("U", {row("DPFOv19-c.fdf", "DPFO", {{"xmlprg", C("u_xmldpfo")}, {"edane", C("dpfo")}}),
                 row("DPFOv19B-c.fdf", "DPFO"),
                 row("DPH_PRINT-c.fdf", "DPFO"),
                 row("KVDPH_xml-c.fdf", "KVDPH", {{"xmlprg", C("u_xmlkv")}}),
                 row("KVDPH-c.fdf", "KVDPH", {{"xmlprg", C("u_xmlkv")}})});
  d.package("txformsu");
  // The blank after the year is deliberate: the public gcobd keeps it, while the form's own copy
  // is trimmed, otherwise it would end up inside the file name.
  auto f = d.open("DPFO", "2019 ");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xb::vars().get("gcobd").str(), "2019 ");  // public as passed
  EXPECT_EQ(f->cobd, "2019");
  // The decimal point is a session-wide setting that the dialog changes while it is open; the test
  // checks further down what closing makes of it.
  EXPECT_EQ(xb::rt().set.point, '.');
  // Five rows are in the table, but only the three of category DPFO are listed.
  EXPECT_EQ(f->Cbovykaz.ListCount(), 3);
  EXPECT_EQ(f->Cbovykaz.List(1, 1), "Tlačivo DPFOv19-c.fdf");
  // The name is the template without its "-c.fdf" ending, then an underscore and the period:
  // DPFOv19-c.fdf with 2019 gives DPFOv19_2019. The blank PDF's name puts "-print.pdf" in place of
  // the same ending.
  EXPECT_EQ(f->Txtsubor.Value.str(), "DPFOv19_2019");
  EXPECT_EQ(f->Exp_fdf->fdf_vzor, "DPFOv19-c.fdf");
  EXPECT_EQ(f->Exp_fdf->fdf_print, "DPFOv19-print.pdf");
  EXPECT_EQ(f->cdirexp, xb::os::tempFolder() + "QVARO_PDF");
  // Opening the form is enough to create the folder; nothing has been exported yet.
  EXPECT_TRUE(std::filesystem::is_directory(xb::os::tempFolder() + "QVARO_PDF"));
  EXPECT_EQ(f->Txtdir.Value.str(), f->cdirexp);
  EXPECT_EQ(f->coznamkoniec, "FDF súbor bol vytvorený...");
  EXPECT_EQ(f->noznamkoniec, 1);
  // The first row names both an XML routine and an eDane code, so options 2 and 3 are both
  // available.
  EXPECT_TRUE(f->Opgco.button(2)->Enabled);
  EXPECT_TRUE(f->Opgco.button(3)->Enabled);

  // a template without an XML routine turns XML and eDane off
  f->Cbovykaz.chooseRow(2);
  EXPECT_EQ(f->Txtsubor.Value.str(), "DPFOv19B_2019");
  EXPECT_FALSE(f->Opgco.button(2)->Enabled);
  EXPECT_FALSE(f->Opgco.button(3)->Enabled);
  // a print template writes below the firm's folder
  f->Cbovykaz.chooseRow(3);
  // The template DPH_PRINT-c.fdf has no XML routine either; what sets it apart from the row before
  // is the report flag, and with it the PDF option moves from the temporary folder to DU_TLACIVA.
  EXPECT_TRUE(f->lpdfreport);
  f->Opgco.choose(1);
  EXPECT_EQ(f->cdirexp, xb::os::addBs(xb::os::defaultFolder()) + "DU_TLACIVA");

  // Back to the first row before choosing XML, because the print template has no routine for it.
  f->Cbovykaz.chooseRow(1);
  f->Opgco.choose(2);
  EXPECT_EQ(f->cdirexp, xb::os::addBs(xb::os::defaultFolder()) + "DU_XML");
  EXPECT_EQ(f->Cmdvypocet.Caption, "Export XML");
  EXPECT_EQ(f->Lbl3.Caption, "pre import do systémov FS");
  EXPECT_EQ(f->noznamkoniec, 2);
  EXPECT_EQ(f->cprgxml, "u_xmldpfo");

  // closing with the comma setting restores the comma
  d.setting("e_desbod", C("C"));
  f->Release();
  EXPECT_EQ(xb::rt().set.point, ',');
  // Closing must release both aliases of the template table, since the next dialog in this test
  // opens it again under the same name.
  EXPECT_FALSE(xb::session().used("fdf_vzory"));
  EXPECT_FALSE(xb::session().used("_fdf_vzory"));

  // a category with an XML-only template opens on XML with PDF off
  auto k = d.open("KVDPH");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Opgco.Value.toDouble(), 2);
  EXPECT_FALSE(k->Opgco.button(1)->Enabled);
  EXPECT_EQ(k->cdirexp, xb::os::addBs(xb::os::defaultFolder()) + "DU_XML");
  k->Release();
}

// The same routine is asked several times with different text behind it, first giving a document
// and at the end nothing.
TEST(TaxFormDialog, XmlIsWrittenOnlyWhenTheRoutineGivesText) {
  Dialog d("U", {row("DPFOv19-c.fdf", "DPFO", {{"xmlprg", C("u_xmldpfo")}})});
  d.package("txformsu");
  std::string xml = "<dokument>č</dokument>";
  // The text is captured by reference, so changing xml later in the test changes what the routine
  // returns at the next press.
  xb::registerRoutine("u_xmldpfo", [&xml](std::vector<Value>&) { return Value::character(xml); });
  auto f = d.open("DPFO");
  ASSERT_NE(f, nullptr);
  f->Opgco.choose(2);
  f->Cmdvypocet.press();
  const std::string file = xb::os::addBs(xb::os::defaultFolder()) + "DU_XML/DPFOv19_2019.xml";
  EXPECT_TRUE(f->retval.asBool());
  // The file has to hold exactly the bytes the routine returned, including the non-ASCII letter.
  EXPECT_EQ(fileText(file), xml);
  EXPECT_EQ(f->cxmlfile, file);
  EXPECT_EQ(f->coznamkoniec, "XML súbor bol vytvorený ('" + file + "')");
  EXPECT_TRUE(d.boxes().empty());  // shown as a wait window

  // the folder dialog: a folder chosen replaces the text, a cancel empties it
  // and the file goes to the current folder
  std::vector<std::string> asked;
  std::string answer = d.path("inde");
  // This replaces a process-wide hook and refers to local variables, so it has to be taken out
  // again before the test ends. The starting folder, prompt and title are joined into one string
  // to compare them together.
  trav::statements::layers().folderDialog = [&](const std::string& from, const std::string& prompt,
                                                 const std::string& title) {
    asked.push_back(from + "|" + prompt + "|" + title);
    return answer;
  };
  f->Cmddir.press();
  EXPECT_EQ(asked, std::vector<std::string>{xb::os::addBs(xb::os::defaultFolder()) +
                                            "DU_XML|Vyberte adresár, do ktorého chcete vytvoriť export|Výber adresára"});
  EXPECT_EQ(f->Txtdir.Value.str(), answer);
  // An empty answer is how the hook reports that the user cancelled.
  answer.clear();
  f->Cmddir.press();
  EXPECT_EQ(f->cdirexp, "");
  EXPECT_EQ(f->Txtdir.Value.str(), "");
  f->Cmdvypocet.press();
  EXPECT_EQ(fileText(d.path("DPFOv19_2019.xml")), xml);
  // With no folder set the name stays relative, without a leading separator, and so the file lands
  // in the current folder.
  EXPECT_EQ(f->cxmlfile, "DPFOv19_2019.xml");
  trav::statements::layers().folderDialog = nullptr;

  // Both earlier files are removed first, so that a leftover cannot be taken for output of the
  // next press.
  std::filesystem::remove(file);
  std::filesystem::remove(d.path("DPFOv19_2019.xml"));
  // From here the routine returns empty text, which the dialog has to treat as a failure: retval
  // turns false, and no message box is added.
  xml.clear();
  const size_t before = d.shown->shown.size();
  f->Cmdvypocet.press();
  EXPECT_FALSE(f->retval.asBool());
  EXPECT_FALSE(xb::os::fileExists(file));
  EXPECT_TRUE(d.boxes().empty());
  EXPECT_GE(d.shown->shown.size(), before);
  f->Release();

  // a routine name that is no known routine is refused
  Dialog u("U", {row("DPFOv19-c.fdf", "DPFO", {{"xmlprg", C("nie_je")}})});
  u.package("txformsu");
  auto g = u.open("DPFO");
  ASSERT_NE(g, nullptr);
  g->Opgco.choose(2);
  g->Cmdvypocet.press();
  EXPECT_FALSE(g->retval.asBool());
  ASSERT_EQ(u.boxes().size(), 1u);
  // An unknown routine name ends in a message box and a false result, not an exception. The name
  // is shown without the blanks that pad the 14-character column.
  EXPECT_EQ(u.boxes()[0].text, "Neznámy program 'nie_je'");
  g->Release();
}

namespace {

// Drive C of the installation mapped to a folder of the test; a "program"
// there is a script that writes its arguments, one a line, beside itself.
struct Drive {
  std::string root;
  // Paths beginning with C: resolve below this folder from now on. Programs are therefore
  // "installed" by placing scripts under it, and a test that creates none behaves like a machine
  // without them.
  explicit Drive(Dialog& d) : root(d.path("c")) {
    std::filesystem::create_directories(root);
    xb::os::setDrive('C', root);
  }
  std::string program(const std::string& rel) {
    const std::string p = root + "/" + rel;
    // The quoted "$@" keeps an argument with blanks on a single line, which lets the tests tell
    // one argument from several. "$0.args" puts the record next to the script, where argsOf looks
    // for it.
    writeFile(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    // Without the execute permission the script could not be started as a program.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  }
  static std::string argsOf(const std::string& program) {
    const std::string f = program + ".args";
    // The started program runs beside the test, so its record is polled for, up to 200 times 25
    // ms, which is five seconds.
    for (int i = 0; i < 200 && !xb::os::fileExists(f); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The shell creates the file before printf fills it; the extra pause keeps the test from
    // reading it while it is still empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fileText(f);
  }
};

// The test folder's path as a query value: only its separators need encoding.
std::string slashes(std::string p) {
  std::string out;
  // For example "/tmp/x" becomes "%2Ftmp%2Fx"; all other characters pass through unchanged.
  for (char ch : p) out += ch == '/' ? std::string("%2F") : std::string(1, ch);
  return out;
}

}  // namespace

// The blocks go through what the machine offers: the Java launcher, only a browser, nothing at
// all, and a template that knows only the Java client.
TEST(TaxFormDialog, EfilingHandOverStartsTheClientWithSeparateArguments) {
  // With codes for both clients in the row, the choice between them depends on what is installed,
  // not on the template.
  const Cells both = {{"xmlprg", C("u_xmldpfo")}, {"edane", C("dpfo_win")}, {"edanej", C("dpfo_java")}};
  xb::Value xml = C("<x/>");
  {
    // the launcher installed: the Java client, four arguments and the clipboard line
    Dialog d("U", {row("DPFOv19-c.fdf", "DPFO", both)});
    d.package("txformsu");
    xb::registerRoutine("u_xmldpfo", [xml](std::vector<Value>&) { return xml; });
    Drive c(d);
    const std::string launcher = c.program("Program Files (x86)/Ditec/DLauncher2/dLauncher2.exe");
    d.setting("e_edane_java", C("ditec-dlauncher2s://server.test/java/prod/install/x.jnlp"));
    auto f = d.open("DPFO");
    ASSERT_NE(f, nullptr);
    f->Opgco.choose(3);
    EXPECT_TRUE(f->lexistditec);
    EXPECT_EQ(f->Cmdvypocet.Caption, "eDane/Java");
    EXPECT_EQ(f->Lbl3.Caption, "a spustí aplikáciu eDane/Java");
    f->Cmdvypocet.press();
    EXPECT_TRUE(f->retval.asBool());
    // One line per argument: the address, the separator "--", the form code and the XML path.
    // Joining them into one command string would show up here as fewer lines.
    EXPECT_EQ(Drive::argsOf(launcher),
              "ditec-dlauncher2s://server.test/java/prod/install/x.jnlp\n--\ndpfo_java\n" + f->cxmlfile + "\n");
    // The clipboard holds the same call as text a person can paste, hence the Windows form of the
    // path and the quotes around the last two arguments.
    EXPECT_EQ(xb::clipboard(), "C:\\Program Files (x86)\\Ditec\\DLauncher2\\dLauncher2.exe "
                               "ditec-dlauncher2s://server.test/java/prod/install/x.jnlp -- \"dpfo_java\" \"" +
                                   f->cxmlfile + "\"");
    f->Release();
  }
  {
    // no launcher: the Win client through the third browser, the path encoded in one argument
    Dialog d("U", {row("DPFOv19-c.fdf", "DPFO", both)});
    d.package("txformsu");
    xb::registerRoutine("u_xmldpfo", [xml](std::vector<Value>&) { return xml; });
    Drive c(d);
    const std::string ie = c.program("Program Files/Internet Explorer/iexplore.exe");
    d.setting("e_edane_win", C("https://server.test/win/prod/install/DRSR.Win.DP.DRKlient.application"));
    auto f = d.open("DPFO");
    ASSERT_NE(f, nullptr);
    f->Opgco.choose(3);
    EXPECT_FALSE(f->lexistditec);
    EXPECT_EQ(f->Cmdvypocet.Caption, "eDane/Win");
    // Each of these characters means something in a web address: & starts another parameter, # a
    // fragment and % an escape. Unencoded, they would cut the path short or alter it.
    const std::string odd = d.path("a&b #1%");
    // Set after the option, because choosing an option puts its own folder into cdirexp.
    f->cdirexp = odd;
    f->Cmdvypocet.press();
    EXPECT_TRUE(f->retval.asBool());
    EXPECT_EQ(f->cxmlfile, odd + "/DPFOv19_2019.xml");
    // The folder's last part "a&b #1%" has to arrive as a%26b%20%231%25, with the separators as
    // %2F, all within a single argument line.
    EXPECT_EQ(Drive::argsOf(ie), "https://server.test/win/prod/install/DRSR.Win.DP.DRKlient.application?dpfo_win=" +
                                     slashes(d.path("")) + "%2Fa%26b%20%231%25%2FDPFOv19_2019.xml\n");
    ASSERT_EQ(d.boxes().size(), 1u);  // only the closing notice
    EXPECT_EQ(d.boxes()[0].text, "XML súbor bol vytvorený ('" + f->cxmlfile + "')");
    f->Release();
  }
  {
    // no browser at all: the message, and the XML still written
    Dialog d("U", {row("DPFOv19-c.fdf", "DPFO", both)});
    d.package("txformsu");
    xb::registerRoutine("u_xmldpfo", [xml](std::vector<Value>&) { return xml; });
    // No Drive is made in this block, so no script stands in for the launcher or a browser.
    auto f = d.open("DPFO");
    ASSERT_NE(f, nullptr);
    f->Opgco.choose(3);
    f->Cmdvypocet.press();
    // The result tells whether the XML was written, not whether the client started, so it stays
    // true although the first box reports a failed start.
    EXPECT_TRUE(f->retval.asBool());
    EXPECT_EQ(fileText(f->cxmlfile), "<x/>");
    ASSERT_EQ(d.boxes().size(), 2u);
    EXPECT_EQ(d.boxes()[0].text,
              "Problém so spustením programu Internet Explorer, ktorý je potrebný pre spustenie aplikácie eDane. "
              "Skontrolujte, či je v systéme Windows nainštalovaný alebo povolený.");
    EXPECT_EQ(d.boxes()[0].title, "Spustenie eDane");
    EXPECT_EQ(d.boxes()[1].text, "XML súbor bol vytvorený ('" + f->cxmlfile + "')");
    f->Release();
  }
  {
    // Java only without the launcher: the offer to install, declined
    Dialog d("U", {row("DPFOv19-c.fdf", "DPFO", {{"xmlprg", C("u_xmldpfo")}, {"edanej", C("dpfo_java")}})});
    d.package("txformsu");
    xb::registerRoutine("u_xmldpfo", [xml](std::vector<Value>&) { return xml; });
    // The answer has to be queued before the press, since the question is asked and answered
    // within it.
    d.shown->answers.push_back(xb::mb::AnswerNo);
    auto f = d.open("DPFO");
    ASSERT_NE(f, nullptr);
    f->Opgco.choose(3);
    f->Cmdvypocet.press();
    ASSERT_GE(d.boxes().size(), 1u);
    EXPECT_EQ(d.boxes()[0].text,
              "V systéme nie sú nainštalované prostriedky, potrebné pre spustenie aplikácie eDANE/Java.\r\n"
              "Chcete ich teraz nainštalovať ?");
    EXPECT_EQ(d.boxes()[0].type, xb::mb::YesNo | xb::mb::IconStop);
    EXPECT_TRUE(d.opened->empty());
    f->Release();
  }
}

TEST(TaxFormDialog, TheInstallerOpensOnlyOverHttpsWithItsChecksum) {
  // placed puts the installer into the update folder beforehand, rightSum stores the matching
  // checksum, and message is the part of the text expected in the box.
  struct Case {
    const char* url;
    bool placed;
    bool rightSum;
    const char* message;  // "" : opened
  } cases[] = {
      {"http://server.test/x.msi", false, true, "Inštalátor sa sťahuje len cez HTTPS"},
      {"https://server.test/x.msi", true, false, "nemá očakávaný kontrolný súčet"},
      {"https://server.test/x.msi", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + std::string(c.placed ? " placed" : "") + (c.rightSum ? " sum" : ""));
    Dialog d("U", {row("DPFOv19-c.fdf", "DPFO")});
    const std::string file = d.path("prog/UPDATE/DLauncher2.x86.sk-sk.msi");
    if (c.placed) writeFile(file, "installer bytes");
    d.setting("e_dlauncher_url", C(c.url));
    // The wrong sum has the 64 characters of a hexadecimal SHA-256, so it is refused for not
    // matching rather than for its length.
    d.setting("e_dlauncher_sha256", C(c.rightSum ? xb::os::sha256Hex("installer bytes") : std::string(64, '0')));
    // The form is never shown: the installer step works from the settings alone, without a
    // template table.
    frm_fdf f;
    f.instal_dsuite();
    if (*c.message) {
      ASSERT_EQ(d.boxes().size(), 1u);
      // Just a part of the message is compared, so the whole text is printed when it does not
      // match.
      EXPECT_NE(d.boxes()[0].text.find(c.message), std::string::npos) << d.boxes()[0].text;
      EXPECT_TRUE(d.opened->empty());
    } else {
      EXPECT_TRUE(d.boxes().empty());
      EXPECT_EQ(*d.opened, std::vector<std::string>{file});
    }
  }
}

namespace {

// The converter: records the reports run and writes the file it was given.
struct RecordingJob : trav::statements::PdfJob {
  std::vector<std::string>* runs;
  int accept;
  std::string out;
  RecordingJob(std::vector<std::string>* r, int a) : runs(r), accept(a) {}
  int open(const std::string& pdf) override {
    out = pdf;
    return accept;
  }
  bool report(const std::string& name, const std::string& alias, bool record) override {
    // The record number is added only when the caller asks for a single record, which tells the
    // two ways of printing apart: "dpf_1 over dpf_1" against "dpf_1 over dpf_1 #1".
    runs->push_back(name + " over " + alias + (record ? " #" + std::to_string(xb::session().cursor(alias)->recno()) : ""));
    return true;
  }
  // The number written is the size of the shared run list, so "%PDF-1.4 2" proves that both pages
  // were reported before the file was finished.
  bool finish() override { return xb::os::replaceFile(xb::os::resolve(out), "%PDF-1.4 " + std::to_string(runs->size())); }
};

struct Opener : ui::FormOpener {
  std::vector<std::string> calls;
  xb::Value open(const std::string& name, const std::vector<xb::Value>& args) override {
    std::string s = name;
    // Text arguments are noted as they are, others as whole numbers with the fraction cut off.
    for (const auto& a : args) s += " " + (a.isText() ? a.str() : std::to_string(int(a.toDouble())));
    calls.push_back(s);
    return xb::Value::logical(true);
  }
};

}  // namespace

TEST(TaxFormDialog, PrintTemplatesPrintTheirPagesIntoOnePdfAndPagesAreEdited) {
  using xb::dbf::field;
  // The columns fit together by name: calias dpf and npocalias 1 mean one data table, dpf_1, and
  // strany 2 means two pages.
  Dialog d("U", {row("DPF19B_PRINT-c.fdf", "DPF19B",
                     {{"transtable", C("trans1")}, {"calias", C("dpf")}, {"npocalias", N(1)}, {"strany", N(2)},
                      {"prgstru", C("u_dpfdata")}, {"creports", C("DPF")}})});
  d.package("txformsu");
  // The pages are stored as 2, 1, 1 on purpose: printing has to sort them and take each once. A
  // page's report is dpf_ plus the page number, run over dpf_ plus the table number.
  makeTable(d.path("trans1.dbf"), {field("stranka", 'N', 2), field("table", 'N', 2), field("pole", 'C', 10)},
            {{{"stranka", N(2)}, {"table", N(1)}}, {{"stranka", N(1)}, {"table", N(1)}}, {{"stranka", N(1)}, {"table", N(1)}}});
  makeTable(d.path("dpf_1.dbf"), {field("r1", 'N', 5)}, {{{"r1", N(1)}}});
  std::vector<std::string> runs, dataRuns;
  int accept = 0;
  // A new job is made for each export, while runs and accept are captured by reference, so
  // changing accept later decides how the next converter answers.
  trav::statements::layers().pdfJob = [&] { return std::make_unique<RecordingJob>(&runs, accept); };
  xb::registerRoutine("u_dpfdata", [&](std::vector<Value>& a) {
    // The data program is called in two ways: with a non-text value, noted here as "T", to open
    // its table, and with the text "DAT". The open is skipped if dpf_1 is already in use.
    dataRuns.push_back(a.at(0).isText() ? a.at(0).str() : "T");
    if (!a.at(0).isText() && !xb::session().used("dpf_1")) {
      xb::UseOptions o;
      o.table = d.path("dpf_1.dbf");
      o.alias = "dpf_1";
      o.newArea = true;
      xb::session().use(o);
    }
    return Value::logical(true);
  });
  auto opener = std::make_shared<Opener>();
  ui::setFormOpener(opener);
  // Only the 18 class is registered, none named after the template's own 19, and this is the one
  // the page editor is expected to open for page 1.
  xb::registerClass("U_DPF18B_1", [] { return std::static_pointer_cast<xb::Object>(std::make_shared<xb::EmptyObject>()); });

  auto f = d.open("DPF19B");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->lpdfreport);
  // the print button opens the report form with the report set and table
  EXPECT_TRUE(f->Cmdtlac.Visible);
  xb::registerClass("e_reposa", [] { return std::static_pointer_cast<xb::Object>(std::make_shared<xb::EmptyObject>()); });
  f->Cmdtlac.press();
  EXPECT_EQ(opener->calls, std::vector<std::string>{"e_reposa DPF ucetrepo"});
  opener->calls.clear();
  const std::string pdf = xb::os::addBs(xb::os::defaultFolder()) + "DU_TLACIVA/DPF19B_PRINT_2019.pdf";
  // the page editor: the data program builds and dates the tables, the 2018 form opens
  f->Cbostrany.Visible = true;
  f->Cmdedit.Visible = true;
  f->Cbovykaz.chooseRow(1);
  ASSERT_EQ(f->Cbostrany.ListCount(), 2);
  EXPECT_EQ(f->Cbostrany.List(1, 1), "Strana  1");
  f->Cmdedit.press();
  EXPECT_EQ(dataRuns, (std::vector<std::string>{"T", "DAT"}));
  // The form receives the dialog's height less 5 and the name of the data program; the 1 ending
  // the class name is the page chosen.
  EXPECT_EQ(opener->calls, std::vector<std::string>{"U_DPF18B_1 " + std::to_string(f->Height - 5) + " u_dpfdata"});
  EXPECT_TRUE(f->Cmdvypocet.Enabled);

  f->Cmdvypocet.press();
  EXPECT_TRUE(f->retval.asBool());
  EXPECT_EQ(runs, (std::vector<std::string>{"dpf_1 over dpf_1", "dpf_2 over dpf_1"}));
  EXPECT_EQ(fileText(pdf), "%PDF-1.4 2");
  EXPECT_EQ(*d.opened, std::vector<std::string>{pdf});
  // A finished print disables the button. The later steps therefore press Cmdedit first, which
  // enables it again.
  EXPECT_FALSE(f->Cmdvypocet.Enabled);

  // the older variant: every record of the first table, the pages in order
  runs.clear();
  EXPECT_TRUE(f->reportbatchtoold());
  EXPECT_EQ(runs, (std::vector<std::string>{"dpf_1 over dpf_1 #1", "dpf_2 over dpf_1 #1"}));
  // The older variant closes the data table when it is done, so the data program has to open it
  // again for the next step.
  EXPECT_FALSE(xb::session().used("dpf_1"));

  // a converter that refuses the file: nothing written, nothing opened, false
  std::filesystem::remove(pdf);
  d.opened->clear();
  accept = 1;
  f->Cmdedit.press();
  f->Cmdvypocet.press();
  EXPECT_FALSE(f->retval.asBool());
  EXPECT_TRUE(d.opened->empty());

  // a translation table that cannot be read
  f->Exp_fdf->transtable = "chyba";
  f->Cmdedit.press();
  d.shown->shown.clear();
  f->Cmdvypocet.press();
  EXPECT_FALSE(f->retval.asBool());
  ASSERT_EQ(d.boxes().size(), 1u);
  EXPECT_EQ(d.boxes()[0].text, "chyba pri načítaní predlôh...");
  EXPECT_EQ(d.boxes()[0].type, 0);
  f->Release();
  // Both hooks are process-wide, and the job factory refers to local variables of this test, so
  // they are cleared before it ends.
  trav::statements::layers().pdfJob = nullptr;
  ui::setFormOpener(nullptr);
}

TEST(TaxFormDialog, PdfOfAPayrollFormRunsItsProgramAndLeavesBothFilesInTheFolder) {
  Dialog d("M", {row("Hlasenie19-3-c.fdf", "HLAS",
                     {{"fdffile", Value::memo("<< /V ()/T (a)>>")}, {"pdffile", Value::binary("%PDF-1.4 blank form")}})});
  d.package("txformsm");
  using xb::dbf::field;
  // The payroll program reads its columns by name, so the table needs them even where the single
  // row leaves them blank.
  Fields cols = {field("rok", 'N', 4), field("_poc_stran", 'N', 3), field("_dic", 'C', 12),
                 field("_mes_1_12", 'C', 2), field("_danbon_z", 'C', 1), field("_nezdcast", 'C', 1),
                 field("_pocdeti", 'N', 2), field("_pocmes", 'N', 2)};
  for (const char* t : {"_rc_a", "_rc_b", "_dn_d", "_dn_m", "_dn_r", "_priez", "_meno", "_ulica", "_cislo", "_psc",
                        "_obec", "_stat", "_kod_stat"})
    cols.push_back(field(t, 'C', 20));
  for (const char* a : {"_uhrnpr", "_dohoda", "_socpoi", "_zdrpoi", "_zrazpr", "_danbon"}) {
    cols.push_back(field(std::string(a) + "_c", 'N', 12, 2));
    cols.push_back(field(std::string(a) + "_d", 'C', 2));
  }
  for (int m = 1; m <= 12; ++m) cols.push_back(field((m < 10 ? "_mes_0" : "_mes_") + std::to_string(m), 'C', 2));
  // One employee of the run's year is enough for one page; the amount 1234.5 is chosen to show
  // rounding in the output.
  makeTable(d.path("m_rhlas18_3.dbf"), cols,
            {{{"rok", N(2019)}, {"_poc_stran", N(1)}, {"_dic", C("2020123456")}, {"_rc_a", C("850101")},
              {"_priez", C("Nový")}, {"_uhrnpr_c", N(1234.5)}}});
  // the payroll run: its year, its export form's writer, the source object
  xb::vars().declarePublic("z_roc_rok").value = N(2019);
  xb::vars().declarePublic("ofdf").value = Value::object(std::make_shared<xb::EmptyObject>());
  // a form built on the dialog fills both hooks
  struct Built : frm_fdf {
    using frm_fdf::frm_fdf;
    std::vector<std::string> calls;
    void fdf_before() override { calls.push_back("before " + Exp_fdf->fdf_subor); }
    void fdf_after() override { calls.push_back("after " + Exp_fdf->fdf_subor); }
  };
  auto f = std::make_shared<Built>(C("HLAS"), C("2019"));
  ASSERT_TRUE(f->Show());
  auto form = std::make_shared<xb::EmptyObject>();
  // The payroll program finds its writer through this public object, so it has to be the dialog's
  // own Exp_fdf for the output to end up in the dialog's file.
  form->addProperty("exp_fdf", Value::object(f->Exp_fdf));
  xb::vars().declarePublic("m_rdanpdf").value = Value::object(form);
  const std::string dir = d.path("vystup");
  f->cdirexp = dir;
  f->Cmdvypocet.press();
  EXPECT_TRUE(f->retval.asBool());
  const std::string fdf = dir + "/Hlasenie19-3_2019.fdf";
  const std::string out = fileText(fdf);
  EXPECT_EQ(out.rfind("%FDF-1.2\r\n", 0), 0u);
  // The amount 1234.5 is written as whole euros, with the half rounded up to 1235; cents have a
  // field of their own.
  EXPECT_NE(out.find("\t  << /V (1235)/T (3a)>>\r\n"), std::string::npos);
  EXPECT_NE(out.find("    /F (Hlasenie19-3-print.pdf)\r\n"), std::string::npos);
  // The FDF refers to the blank form by bare file name, so the PDF from the binary column has to
  // lie in the same folder for a viewer to find it.
  EXPECT_EQ(fileText(dir + "/Hlasenie19-3-print.pdf"), "%PDF-1.4 blank form");
  EXPECT_EQ(*d.opened, std::vector<std::string>{fdf});
  ASSERT_EQ(d.boxes().size(), 1u);
  EXPECT_EQ(d.boxes()[0].text, "FDF súbor bol vytvorený...");
  // the hook before runs ahead of the file names being set
  EXPECT_EQ(f->calls, (std::vector<std::string>{"before ", "after " + fdf}));
  f->Release();
}
