// The printing object's report lookup, modified copies, printer settings
// rewrite, translating labels and layout shifts on real FRX/FRT files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "books/tests/otlac_support.h"

namespace trav::otlactest {
namespace {

// Runs the printing object against real report files in a temporary program tree and reads the
// results back from disk. The tests go from finding the file for a report name, through store
// copies and translated labels, to header settings, shifted fields and the life of a modified
// copy. Each test starts with its own Program, which brings the folders, the recorded printers and
// messages, and the trash. A test sets public variables and hooks first, then calls the printing
// object and compares files, jobs and messages.
class OtlacLayout : public ::testing::Test {
 protected:
  Program p;

  // The public variables are set before the printing object is made, and earlier messages are
  // cleared so that lastBox can only show what this lookup said. overreport leaves its outcome in
  // the fields of the returned object, so a test looks up again after each change to the files.
  std::shared_ptr<otlac> lookup(const std::string& region, const std::string& language, const std::string& mena,
                                const std::string& name = "R") {
    xb::vars().declarePublic("e_region").value = C(region);
    xb::vars().declarePublic("e_jazyk").value = C(language);
    xb::vars().declarePublic("e_mena").value = C(mena);
    p.shown->shown.clear();
    auto o = p.printing();
    o->creport = name;
    o->overreport(true);
    return o;
  }
  // Both paths are resolved before they are compared, so a temporary folder reached through a
  // symbolic link still matches; weakly_canonical also accepts a path that does not exist. A path
  // outside the tree comes back in full, which makes a failed check show where the lookup went.
  std::string rel(const std::string& path) {
    // The closing slash keeps a sibling folder whose name merely begins the same from counting as
    // inside the tree.
    std::string base = fs::canonical(p.dir.path()).string() + "/";
    std::string full = fs::weakly_canonical(path).string();
    return full.rfind(base, 0) == 0 ? full.substr(base.size()) : full;
  }
  std::vector<std::string> trashed() {
    std::vector<std::string> out;
    // With the error code a trash folder that does not exist yet gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.trash.path() / "Trash" / "files", ec))
      out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// One tree is changed step by step and the lookup repeated after each step. The order matters: a
// file left over from an earlier step can win in a later one.
TEST_F(OtlacLayout, LookupByRegionLanguageAndFolder) {
  p.report(p.zostava("R.FRX"));
  // The folders exist but hold no report yet, so the first lookup shows that an empty folder does
  // not keep the standard file in ZOSTAVY from being found.
  fs::create_directories(p.path("USERREPO"));
  fs::create_directories(p.path("MYREPORTS"));
  fs::create_directories(p.path("hwprofily/PC1"));

  auto o = lookup("CZ", "CZ", "CZK");
  EXPECT_EQ(rel(o->cskreport), "ZOSTAVY/R.FRX");
  // Only the standard file was found for the language CZ, so its labels are flagged for
  // translation. The R_CZ file in the next step clears the flag.
  EXPECT_TRUE(o->lpreklad);
  EXPECT_TRUE(o->lciok);

  p.report(p.path("USERREPO/R_CZ.FRX"));
  o = lookup("CZ", "CZ", "CZK");
  EXPECT_EQ(rel(o->cskreport), "USERREPO/R_CZ.FRX");
  EXPECT_FALSE(o->lpreklad);
  // The suffix in this name is lower case, while the path found carries the upper case of the file
  // on disk.
  EXPECT_EQ(o->creport_cj, "R_cz");

  // A variant for this computer wins; a plain report there is not used.
  p.report(p.path("hwprofily/PC1/R_CZ.FRX"));
  o = lookup("CZ", "CZ", "CZK");
  EXPECT_EQ(rel(o->cskreport), "hwprofily/PC1/R_CZ.FRX");
  // The R_CZ reports of both folders must go before the next lookup; otherwise one of them would
  // win and the plain R in the computer's folder would not be put to the test.
  fs::remove(p.path("hwprofily/PC1/R_CZ.FRX"));
  fs::remove(p.path("hwprofily/PC1/R_CZ.FRT"));
  fs::remove(p.path("USERREPO/R_CZ.FRX"));
  p.report(p.path("hwprofily/PC1/R.FRX"));
  o = lookup("CZ", "CZ", "CZK");
  EXPECT_EQ(rel(o->cskreport), "ZOSTAVY/R.FRX");

  // Slovak with the euro: only MYREPORTS holds modified copies.
  p.report(p.path("USERREPO/R.FRX"));
  o = lookup("SK", "SK", "EUR");
  EXPECT_EQ(o->cadrmodirepo, "MYREPORTS");
  EXPECT_EQ(rel(o->cskreport), "ZOSTAVY/R.FRX");
  p.report(p.path("MYREPORTS/R.FRX"));
  o = lookup("SK", "SK", "EUR");
  EXPECT_EQ(rel(o->cskreport), "MYREPORTS/R.FRX");
  EXPECT_TRUE(o->lexistmodifrepo);
  // The files are the same as in the lookup before and only the currency differs: with CZK the
  // copy in USERREPO is taken although MYREPORTS holds one too.
  o = lookup("SK", "SK", "CZK");
  EXPECT_EQ(rel(o->cskreport), "USERREPO/R.FRX");

  // A missing report, in Slovak and in English.
  o = lookup("SK", "SK", "EUR", "NIEJE");
  EXPECT_FALSE(o->lciok);
  ASSERT_NE(p.lastBox(), nullptr);
  EXPECT_EQ(p.lastBox()->text, "Neexistuje výstupná zostava 'NIEJE.FRX'");
  EXPECT_EQ(p.lastBox()->title, "Upozornenie");
  EXPECT_EQ(p.lastBox()->type, 48);
  o = lookup("SK", "EN", "EUR", "NIEJE");
  EXPECT_EQ(p.lastBox()->text, "Report file 'NIEJE.FRX' doesn't exist !");
  EXPECT_EQ(p.lastBox()->title, "Print report");
  EXPECT_EQ(p.lastBox()->type, 48);
}

// The hooks play the report store: storeHolds answers whether it has a report, storeWrite builds
// the file under the name and folder it is handed. The print must use that file and then remove
// it.
TEST_F(OtlacLayout, ReportStoreCopyIsWrittenForEachPrintAndDeletedAfterIt) {
  stockTable(p, {{"Skrutka", 1}});
  std::vector<std::string> asked;
  otlacHooks().storeHolds = [&](const std::string& store, const std::string& r) {
    // Every question is recorded, so a second one during the same print would show as an extra
    // entry beside ucetrepo:FAKT.
    asked.push_back(store + ":" + r);
    return r == "FAKT";
  };
  otlacHooks().storeWrite = [&](const std::string&, const std::string& r, const std::string& u, const std::string& folder) {
    // Folder and name are joined without a separator, so the folder has to arrive with its closing
    // slash. The label carries the report name, which lets the printed text be traced back to this
    // copy.
    p.report(folder + u + ".FRX", "nazov", "Zo skladu " + r);
    return true;
  };
  p.reportList({{{"report1", C("FAKT")}, {"typdat", N(1)}}});
  hostForm({{"calias", C("sklad")}});
  auto o = p.printing();
  o->ltlactmpreport = true;
  ASSERT_TRUE(o->openReportList());
  o->tlac();
  ASSERT_TRUE(o->lciok) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(asked, (std::vector<std::string>{"ucetrepo:FAKT"}));
  ASSERT_EQ(p.printers->jobs.size(), 1u);
  EXPECT_NE(p.jobText(0).find("Zo skladu FAKT"), std::string::npos);
  EXPECT_EQ(o->ctmpreport, o->cskreport);
  EXPECT_EQ(xb::os::justPath(o->ctmpreport) + "/", xb::os::tempFolder());
  // The object keeps both paths after the print, so the test can still look for the report and its
  // memo file and find them gone.
  EXPECT_FALSE(fs::exists(o->ctmpreport));
  EXPECT_FALSE(fs::exists(o->ctmprepofrt));
}

// Two routes lead to the same translated label. The preview changes the standard file itself,
// while a report from the store is translated in its temporary copy.
TEST_F(OtlacLayout, OtherLanguagesTranslateTheLabelsAtOutput) {
  stockTable(p, {{"Skrutka", 1}});
  xb::vars().declarePublic("e_jazyk").value = C("CZ");
  xb::vars().declarePublic("e_region").value = C("CZ");
  // This dictionary knows one word and returns any other text unchanged, so Seznam in an output
  // can only come from a call of ln.
  otlacHooks().ln = [](const std::string& t) { return t == "Zoznam" ? std::string("Seznam") : t; };
  std::string file = p.report(p.zostava("R.FRX"));
  p.reportList({{{"report1", C("R")}, {"typdat", N(1)}}});
  hostForm({{"calias", C("sklad")}});
  auto o = p.printing();
  ASSERT_TRUE(o->openReportList());
  // Classic preview: the labels of the file become translating fields,
  // which the engine shows in the current language.
  o->tlpreview();
  ASSERT_EQ(p.rec.previews.size(), 1u) << ::testing::PrintToString(p.messages());
  bool wrapped = false;
  // The file is read again from disk: the literal Zoznam must have become a field whose expression
  // calls ln.
  for (const auto& e : rep::read(file).elements)
    if (e.objtype == rep::objtype::Field && e.expr == "ln(\"Zoznam\")") wrapped = true;
  EXPECT_TRUE(wrapped);
  xb::session().select("sklad");
  // The file still holds Zoznam inside the call, so Seznam in the PDF shows that the translation
  // happens while the report runs and is not stored.
  ASSERT_TRUE(rep::reportToFile(file, p.path("nahlad.pdf")));
  EXPECT_NE(xbtest::output({"pdftotext", p.path("nahlad.pdf"), "-"}).find("Seznam"), std::string::npos);

  // A report-store copy is translated as a copy (the store has no variant).
  otlacHooks().storeHolds = [](const std::string&, const std::string& r) { return r == "R"; };
  otlacHooks().storeWrite = [&](const std::string&, const std::string&, const std::string& u, const std::string& folder) {
    // The store writes the label untranslated, so Seznam in the job means that the copy was
    // changed after it was written and before it was printed.
    p.report(folder + u + ".FRX", "nazov", "Zoznam");
    return true;
  };
  o->ltlactmpreport = true;
  xb::session().select("sklad");
  o->tlac();
  ASSERT_EQ(p.printers->jobs.size(), 1u) << ::testing::PrintToString(p.messages());
  EXPECT_NE(p.jobText(0).find("Seznam"), std::string::npos) << p.jobText(0);
}

// upravfrx takes the header settings from the printer in use but keeps the orientation of the
// report, then marks the header with pd_ok. In the first file DEVICE goes from Stara to Kancelaria
// and COPIES from 4 to 1, while ORIENTATION stays 1.
TEST_F(OtlacLayout, PrinterSettingsRewriteKeepsTheReportsOrientation) {
  std::string file = p.report(p.zostava("R.FRX"), "nazov", "Zoznam", "DEVICE=Stara\r\nORIENTATION=1\r\nCOPIES=4\r\n");
  auto o = p.printing();
  o->cskreport = file;
  o->upravfrx();
  rep::Definition d = rep::read(file);
  EXPECT_EQ(d.header.user, "pd_ok");
  EXPECT_EQ(rep::settingLine(d.header.expr, "ORIENTATION"), "1");
  EXPECT_EQ(rep::settingLine(d.header.expr, "DEVICE"), "Kancelaria");
  EXPECT_EQ(rep::settingLine(d.header.expr, "COPIES"), "1");
  EXPECT_FALSE(d.header.tag.empty());
  // The kept orientation has to replace the printer's own line; two such lines would leave open
  // which one counts.
  EXPECT_EQ(xb::occurs("ORIENTATION", d.header.expr), 1);

  // Without a line of its own a report prints portrait.
  file = p.report(p.zostava("B.FRX"), "nazov", "Zoznam", "DEVICE=Stara\r\n");
  // The printer is set to 1 here, so the 0 expected below cannot come from it and must be the
  // default for a report without an orientation line.
  p.printers->installed[0].orientation = 1;
  o->cskreport = file;
  o->upravfrx();
  EXPECT_EQ(rep::settingLine(rep::read(file).header.expr, "ORIENTATION"), "0");

  // Held by another user: the settings stay and nothing is reported.
  file = p.report(p.zostava("C.FRX"), "nazov", "Zoznam", "DEVICE=Stara\r\nORIENTATION=1\r\n");
  // This descriptor plays the other user. flock ties a lock to the open file, so the shared lock
  // conflicts with an exclusive one taken through another open, even inside the same process.
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  o->cskreport = file;
  p.shown->shown.clear();
  o->upravfrx();
  ::close(fd);
  EXPECT_EQ(rep::read(file).header.expr, "DEVICE=Stara\r\nORIENTATION=1\r\n");
  EXPECT_TRUE(p.messages().empty()) << ::testing::PrintToString(p.messages());

  // printerzapdefa: the current printer's settings and the mark.
  o->cskreport = p.zostava("C.FRX");
  // The lock went with the closed descriptor, so the file that had to stay unchanged a moment ago
  // can now be rewritten.
  o->printerzapdefa();
  EXPECT_EQ(rep::settingLine(rep::read(file).header.expr, "DEVICE"), "Kancelaria");
  EXPECT_EQ(rep::read(file).header.user, "pd_ok");
}

// frxln turns a label into a field that calls ln, and frxunln turns it back. The label Meno goes
// from width 4000 to 4300 and back to 4000. Suma is wrapped from the start, so it keeps 4000 on
// the way in and ends at 3700. The plain field nazov is left alone by both.
TEST_F(OtlacLayout, TranslatingLabelsAndBack) {
  std::string file = p.zostava("R.FRX");
  rep::testing::Builder b;
  size_t det = b.band(rep::BandKind::Detail, 3000);
  b.text(det, 100, 100, 4000, 1000, "Meno");
  rep::Element& wrapped = b.text(det, 1200, 100, 4000, 1000, "");
  wrapped.objtype = rep::objtype::Text;
  wrapped.expr = "ln(\"Suma\")";
  b.field(det, 1200, 5000, 4000, 1000, "nazov");
  b.save(file);
  auto o = p.printing();
  o->cskreport = file;
  o->frxln();
  rep::Definition d = rep::read(file);
  std::vector<std::tuple<int, std::string, double>> got;
  for (const auto& e : d.elements)
    if (e.objtype == rep::objtype::Text || e.objtype == rep::objtype::Field) got.push_back({e.objtype, e.expr, e.width});
  // In these tuples 8 is a field and 5 a text, so the type must change together with the
  // expression.
  EXPECT_EQ(got, (std::vector<std::tuple<int, std::string, double>>{
                     {8, "ln(\"Meno\")", 4300}, {8, "ln(\"Suma\")", 4000}, {8, "nazov", 4000}}));
  o->frxunln();
  got.clear();
  for (const auto& e : rep::read(file).elements)
    if (e.objtype == rep::objtype::Text || e.objtype == rep::objtype::Field) got.push_back({e.objtype, e.expr, e.width});
  EXPECT_EQ(got, (std::vector<std::tuple<int, std::string, double>>{
                     {5, "\"Meno\"", 4000}, {5, "\"Suma\"", 3700}, {8, "nazov", 4000}}));
}

// The header's user field remembers the original margin as text while hpos holds the shifted one.
// A new shift is therefore counted from the original margin and not added to the last shift.
TEST_F(OtlacLayout, MarginAndVerticalShift) {
  std::string file = p.zostava("R.FRX");
  rep::testing::Builder b;
  b.d.header.hpos = 2000;
  size_t det = b.band(rep::BandKind::Detail, 3000);
  b.text(det, 100, 100, 4000, 1000, "Meno");
  b.field(det, 100, 5000, 4000, 1000, "nazov");
  b.field(det, 1500, 5000, 4000, 1000, "mnozstvo");
  b.save(file);
  // Reads the file anew on each call and keeps only labels and fields, in file order, so index 0
  // is the label Meno and 1 and 2 are the two fields.
  auto vpos = [&] {
    std::vector<double> out;
    for (const auto& e : rep::read(file).elements)
      if (e.objtype == rep::objtype::Text || e.objtype == rep::objtype::Field) out.push_back(e.vpos);
    return out;
  };
  // Later positions are compared with those read from the saved file, so the test does not depend
  // on where the builder puts the band.
  std::vector<double> start = vpos();
  auto o = p.printing();
  o->cskreport = file;
  o->hposzistiorig();
  // With an empty user field the current hpos counts as the original margin and the shift is 0.
  EXPECT_EQ(o->norigoffset, 2000);
  EXPECT_EQ(o->nposunoffset, 0);
  o->nposunoffset = 500;
  o->hposuprav();
  EXPECT_EQ(rep::read(file).header.user, "2000");
  EXPECT_EQ(rep::read(file).header.hpos, 2500);
  // a later session reads the remembered margin back
  auto o2 = p.printing();
  o2->cskreport = file;
  o2->hposzistiorig();
  EXPECT_EQ(o2->norigoffset, 2000);
  // The shift is worked out from the header: 2500 - 2000 = 500.
  EXPECT_EQ(o2->nposunoffset, 500);
  o2->nposunoffset = 300;
  o2->hposuprav();
  EXPECT_EQ(rep::read(file).header.user, "2000");
  // Counted from the remembered margin: 2000 + 300 = 2300. Adding to the current hpos would have
  // given 2800.
  EXPECT_EQ(rep::read(file).header.hpos, 2300);
  o2->hposreset();
  EXPECT_EQ(rep::read(file).header.user, "");
  EXPECT_EQ(rep::read(file).header.hpos, 2000);

  o2->lpovposunvert = true;
  o2->hposzistiorig();
  EXPECT_EQ(o2->nposunvert, 0);
  o2->nposunvert = 200;
  o2->vposuprav();
  // The vertical shift is stored in the header as text, right-aligned in eight characters.
  EXPECT_EQ(rep::read(file).header.supexpr, "     200");
  // The label keeps its place and both fields move, even the one that starts at the same height as
  // the label.
  EXPECT_EQ(vpos(), (std::vector<double>{start[0], start[1] + 200, start[2] + 200}));
  o2->hposzistiorig();
  EXPECT_EQ(o2->nposunvert, 200);
  o2->nposunvert = 150;
  o2->vposuprav();
  EXPECT_EQ(rep::read(file).header.supexpr, "     150");
  // The second shift replaces the first. The fields stood at +200 and must end at +150, which
  // needs the stored value to work out the difference of -50.
  EXPECT_EQ(vpos(), (std::vector<double>{start[0], start[1] + 150, start[2] + 150}));

  // A header marked by printing reads as a margin of 0.
  rep::Definition d = rep::read(file);
  d.header.user = "pd_ok";
  rep::write(file, d);
  o2->hposzistiorig();
  EXPECT_EQ(o2->norigoffset, 0);
  // The reset above left hpos at 2000, and with an original margin of 0 all of it counts as shift:
  // 2000 - 0 = 2000.
  EXPECT_EQ(o2->nposunoffset, 2000);
}

// The designer edits a work file named RX, and only a finished edit takes the name R. The existing
// copy therefore stays whole until the question about replacing it has been answered.
TEST_F(OtlacLayout, ModifiedCopyIsKeptAskedAboutAndDroppedToTheTrash) {
  stockTable(p, {{"A", 1}});
  p.report(p.zostava("R.FRX"), "nazov", "Standard");
  p.reportList({{{"report1", C("R")}, {"typdat", N(1)}}});
  hostForm({{"calias", C("sklad")}});
  int edits = 0;
  otlacHooks().designer = [&](const std::string& work) {
    p.rec.designed.push_back(work);
    // The counter gives each run of the designer its own label, so the text found in a file tells
    // which edit it came from.
    p.report(work, "nazov", "Uprava " + std::to_string(++edits));
  };
  auto o = p.printing();
  ASSERT_TRUE(o->openReportList());
  std::string copy = p.path("MYREPORTS/R.FRX");
  // Returns the expression of the first text element with its quotes, or an empty string if the
  // report has none.
  auto label = [&](const std::string& f) {
    for (const auto& e : rep::read(f).elements)
      if (e.objtype == rep::objtype::Text) return e.expr;
    return std::string();
  };

  o->modirepo(false);
  ASSERT_EQ(p.rec.designed.size(), 1u);
  EXPECT_EQ(xb::os::justFname(p.rec.designed[0]), "RX.FRX");
  EXPECT_TRUE(p.messages().empty()) << ::testing::PrintToString(p.messages());
  EXPECT_EQ(label(copy), "\"Uprava 1\"");
  EXPECT_TRUE(fs::exists(p.path("MYREPORTS/R.FRT")));
  EXPECT_FALSE(fs::exists(p.path("MYREPORTS/RX.FRX")));
  EXPECT_FALSE(fs::exists(p.path("MYREPORTS/RX.FRT")));

  // A second modification asks; No keeps the first copy.
  p.shown->answers = {xb::mb::AnswerNo};
  o->modirepo(true);
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"Súbor s upravenou výstupnou zostavou existuje. Prepísať ho ?"}));
  EXPECT_EQ(p.lastBox()->type, 4 + 32 + 256);
  EXPECT_EQ(label(copy), "\"Uprava 1\"");
  EXPECT_FALSE(fs::exists(p.path("MYREPORTS/RX.FRX")));
  // Yes replaces it; the old copy goes to the trash.
  p.shown->answers = {xb::mb::AnswerYes};
  o->modirepo(true);
  // The number is 3 because the designer also ran before the question was answered with No; that
  // second edit was thrown away together with its work file.
  EXPECT_EQ(label(copy), "\"Uprava 3\"");
  EXPECT_EQ(trashed(), (std::vector<std::string>{"R.FRT", "R.FRX"}));

  // The modified copy prints.
  xb::session().select("sklad");
  o->tlac();
  ASSERT_EQ(p.printers->jobs.size(), 1u);
  EXPECT_NE(p.jobText(0).find("Uprava 3"), std::string::npos);

  // Dropping it: the copy and its memo file go to the trash, the standard prints.
  p.shown->answers = {xb::mb::AnswerYes};
  p.shown->shown.clear();
  o->modizrus();
  ASSERT_EQ(p.messages().size(), 1u);
  EXPECT_NE(p.messages()[0].find("Skutočne zrušiť upravenú zostavu ?"), std::string::npos);
  EXPECT_EQ(p.lastBox()->title, "Zrušenie upravenej zostavy");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(p.path("MYREPORTS/R.FRT")));
  // R.FRX and R.FRT are in the trash from the replacement before, so the second pair gets a number
  // between name and extension. Sorting puts R.2 first because a digit comes before a letter.
  EXPECT_EQ(trashed(), (std::vector<std::string>{"R.2.FRT", "R.2.FRX", "R.FRT", "R.FRX"}));
  std::string info;
  {
    std::ifstream in(p.trash.path() / "Trash" / "info" / "R.2.FRX.trashinfo");
    info.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The information file has the freedesktop trash layout: group header, original path, deletion
  // date. Comparing rfind with 0 demands the match at the very start of the text.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  EXPECT_NE(info.find("/MYREPORTS/R.FRX\nDeletionDate="), std::string::npos) << info;
  xb::session().select("sklad");
  o->tlac();
  ASSERT_EQ(p.printers->jobs.size(), 2u);
  EXPECT_NE(p.jobText(1).find("Standard"), std::string::npos);
}

// Two processes move files with the same name into one trash at the same time. If finding a free
// name and taking it were separate steps, one process could overwrite the file of the other.
TEST_F(OtlacLayout, TwoProcessesTrashingTheSameNameKeepBothFiles) {
  fs::create_directories(p.path("a"));
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = ::fork();
    // The child must not return into the test framework, so it leaves through _exit, which also
    // skips the destructors of the parent's objects. Its count of failed moves becomes the exit
    // status.
    if (pid == 0) {
      int fails = 0;
      for (int i = 0; i < 20; ++i) {
        // Every file lies in a folder of its own but is called R.FRX, so all 40 compete for one
        // name in the trash.
        std::string f = p.path("a/k" + std::to_string(k) + "_" + std::to_string(i));
        fs::create_directories(f);
        // Process and loop number form the content, such as 07 or 119, which makes each file
        // distinct. The temporary stream closes at the end of the statement, so the text is
        // written before the move.
        std::ofstream(f + "/R.FRX") << k << i;
        if (!moveToTrash(f + "/R.FRX")) ++fails;
      }
      ::_exit(fails);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st = 0;
    ::waitpid(k, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::set<std::string> contents;
  for (const auto& e : fs::directory_iterator(p.trash.path() / "Trash" / "files")) {
    std::ifstream in(e.path());
    std::string s;
    in >> s;
    contents.insert(s);
    EXPECT_TRUE(fs::exists(p.trash.path() / "Trash" / "info" / (e.path().filename().string() + ".trashinfo")));
  }
  // Distinct contents are counted and not just names: an overwritten file would leave fewer than 2
  // * 20 = 40.
  EXPECT_EQ(contents.size(), 40u);
  // A file that is not there is refused and leaves no information behind.
  std::string why;
  EXPECT_FALSE(moveToTrash(p.path("a/nic"), &why));
  size_t infos = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.trash.path() / "Trash" / "info")) ++infos;
  EXPECT_EQ(infos, 40u);
}

}  // namespace
}  // namespace trav::otlactest
