// The parked documents store on real DBF files: the table and line file a
// parking writes (over a new table and over an old FoxBASE+ one without the
// later columns), taking back with the stock test and the reservations,
// appending and replacing, a missing line file, two programs parking at once
// and a parking stopped part-way.
#include "stockui/odlozene.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/dbf/table.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;
namespace fs = std::filesystem;

namespace {

using F = xb::FieldDef;

// Test fixture: a firm folder with a card table, a stock engine and the store `b` under test.
// Documents are built in the `skv` cursor with `line()`, parked and taken back through `b`, and
// then checked either in the open cursors or by reading the DBF files from disk.
struct Store {
  Firm f;
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  std::shared_ptr<xb::Object> host;
  sbuffer b;

  // Cards: number, stock in total and in warehouse "1", reserved.
  explicit Store(const std::vector<std::tuple<std::string, double, double>>& cards = {{"A1", 3, 3}, {"A2", 0, 0}}) {
    f.setting("o_rez", L(true));
    f.setting("dph2", N(20));
    // The second tuple value goes into both `stav` and `stav1`, the third into `rez_obj`. The
    // default card A1 therefore has 3 in total, 3 in the warehouse and 3 reserved.
    std::vector<std::vector<Value>> rows;
    for (const auto& [no, stav, rez] : cards)
      rows.push_back(
          {C(no), C("Name"), C("ks"), C("2"), N(20), N(10), N(12), N(stav), N(stav), N(rez), L(false), L(false)});
    xb::createTableWithRows(f.path("druh_skl.dbf"),
                            {F{"skl_cislo", 'C', 6}, F{"druh", 'C', 40}, F{"mer_jed", 'C', 3}, F{"dph_hlad", 'C', 1},
                             F{"dan", 'N', 2, 0}, F{"p_ci", 'N', 12, 3}, F{"p_cdi", 'N', 12, 3}, F{"stav", 'N', 12, 3},
                             F{"stav1", 'N', 12, 3}, F{"rez_obj", 'N', 12, 3}, F{"kluc", 'L', 1}, F{"praca", 'L', 1}},
                            rows);
    {
      // The index on the card number is built under a separate alias with exclusive use. The alias
      // is closed again before `Init`, so this exclusive open is over when the engine starts.
      xb::UseOptions o;
      o.table = f.path("druh_skl.dbf");
      o.alias = "_idx";
      o.newArea = true;
      o.exclusive = true;
      xb::session().use(o);
      xb::indexOn(xb::session().need("_idx"), "skl_cislo", "skl_cislo");
      xb::session().closeAlias("_idx");
    }
    // The store gets no direct pointer to the engine. It is given this host, which carries the
    // engine as `skl`, so the host has to exist before `setHost`.
    host = makeHost({{"skl", Value::object(e)}, {"n_pmpc", N(3)}, {"n_pmcd", N(2)}});
    e->Init(host);
    b.setHost(host);
    makeSkv();
  }
  // Static because `parkIn` calls it in a child process that has no `Store`; it needs only an open
  // `skv`. The value 77 in `povzaznam` is a marker that tests look for later, to see whether the
  // link was kept or cleared.
  static void line(const std::string& item, double qty, const std::string& sklad = "1") {
    addLine({{"sklcis", C(item)},
             {"druh", C("Name")},
             {"dopl_text", C("extra")},
             {"mer_jed", C("ks")},
             {"mnozstvo", N(qty)},
             {"sklad", C(sklad)},
             {"cena", N(10)},
             {"povzaznam", N(77)}});
  }
  // Reads the file on disk, not the open cursor. Rows marked as deleted appear only with
  // `withDeleted`, which lets a test tell a marked row from one that was physically removed.
  std::vector<xbtest::Stored> buffer(bool withDeleted = false) const {
    return xbtest::rowsOf(f.path("BUFFER.DBF"), withDeleted);
  }
  // Directory order is unspecified, so callers compare the names only when a single file is
  // expected and otherwise compare just the count. The extension match is case-sensitive.
  std::vector<std::string> lineFiles() const {
    std::vector<std::string> out;
    for (const auto& p : fs::directory_iterator(f.dir.path()))
      if (p.path().extension() == ".BUF") out.push_back(p.path().filename().string());
    return out;
  }
  // The card's reserved quantity as the engine's open card table holds it.
  double reserved(const std::string& item) {
    // The open cursor is preferred and its position is moved by `locate`. The file is read only
    // when no such cursor is open. A card that is not found gives -1, which no test expects as a
    // quantity.
    xb::Cursor* c = xb::session().cursor("druh_skl");
    if (!c) {
      for (const auto& r : xbtest::rowsOf(f.path("druh_skl.dbf")))
        if (r.s("skl_cislo") == item) return r.n("rez_obj");
      return -1;
    }
    return c->locate("ALLTRIM(skl_cislo) == '" + item + "'") ? c->get("rez_obj").toDouble() : -1;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : f.boxes()) out.push_back(s.text);
    return out;
  }
  // Positions `buffer` on the row naming the line file `subor`.
  void choose(size_t row) {
    xb::Cursor& c = xb::session().need("buffer");
    // Counts from the first row: 0 stays at the top, 1 skips once. The table must already be open
    // as `buffer`, which parking leaves behind, and `buffer_vyber` then works on the row chosen
    // here.
    c.goTop();
    for (size_t i = 0; i < row; ++i) c.skip();
  }
  double qty(uint32_t recno) {
    xb::Cursor& skv = xb::session().need("skv");
    skv.go(recno);
    return skv.get("mnozstvo").toDouble();
  }
  std::vector<std::pair<std::string, double>> lines() {
    std::vector<std::pair<std::string, double>> out;
    // Lines with quantity 0 are included, only deleted ones are left out. The walk leaves `skv` at
    // its end, so a test that needs the current line must position it again.
    xb::Cursor& skv = xb::session().need("skv");
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted()) out.emplace_back(xb::alltrim(skv.get("sklcis").str()), skv.get("mnozstvo").toDouble());
    return out;
  }
};

TEST(ParkedDocuments, ParkingWritesTheTableRowAndALineFileOfTheNonZeroLines) {
  // A new firm gets a new table; an older firm's FoxBASE+ table without the
  // order number and note gets them added, its deleted rows removed.
  for (bool old : {false, true}) {
    SCOPED_TRACE(old);
    Store t;
    if (old) {
      xb::dbf::TableDef def;
      def.version = xb::dbf::version::FoxBase;
      def.fields = {xb::dbf::field("partner", 'C', 4), xb::dbf::field("nazov", 'C', 30),
                    xb::dbf::field("subor", 'C', 12), xb::dbf::field("datum", 'D'), xb::dbf::field("p_v", 'C', 1)};
      auto tab = xb::dbf::Table::create(t.f.path("BUFFER.DBF"), def);
      tab->close();
      xb::createTableWithRows(t.f.path("old.dbf"), def.fields,
                              {{C("0009"), C("Gone"), C("X.BUF"), Value::date(0), C("P")}}, {0});
      fs::remove(t.f.path("BUFFER.DBF"));
      fs::rename(t.f.path("old.dbf"), t.f.path("BUFFER.DBF"));
      ASSERT_EQ(t.buffer(true).size(), 1u);
    }
    // The zero line stands between two others, so the saved file must hold 5 and 2 next to each
    // other. The last line added is record 3, which is the position expected after parking.
    Store::line("A1", 5);
    Store::line("A2", 0);
    Store::line("A1", 2);
    t.b.p_v = "P";
    t.b.c_partner = "0042";
    t.b.c_nazpart = "Partner s.r.o.";
    t.b.ddatum = xb::julianFromYmd(2026, 3, 15);
    t.b.obj_orig = "OBJ-7";
    t.b.c_poznamka = "note";
    ASSERT_TRUE(t.b.buffer_zapis());
    EXPECT_EQ(t.texts(), std::vector<std::string>{"Údaje boli uložené do zásobníka..."});
    // Parking leaves the table open under this alias. It is closed here before the file is opened
    // separately to inspect its layout.
    xb::session().closeAlias("buffer");

    auto tab = xb::dbf::Table::open(t.f.path("BUFFER.DBF"));
    std::vector<std::tuple<std::string, char, int>> layout;
    // Names are lowered so that only order, type and width are compared. Both runs must end with
    // the same seven columns, the two added ones coming last.
    for (const auto& fd : tab->fields()) layout.emplace_back(xb::lower(fd.name), fd.type, fd.width);
    tab->close();
    const std::vector<std::tuple<std::string, char, int>> want = {
        {"partner", 'C', 4}, {"nazov", 'C', 30},    {"subor", 'C', 12},   {"datum", 'D', 8},
        {"p_v", 'C', 1},     {"obj_orig", 'C', 30}, {"poznamka", 'C', 50}};
    EXPECT_EQ(layout, want);
    auto rows = t.buffer(true);
    // Deleted rows are counted too, so a single row in the old-table run means that the "Gone" row
    // was physically removed and not merely hidden.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].s("partner"), "0042");
    EXPECT_EQ(rows[0].s("nazov"), "Partner s.r.o.");
    EXPECT_EQ(rows[0].s("p_v"), "P");
    EXPECT_EQ(rows[0].s("obj_orig"), "OBJ-7");
    EXPECT_EQ(rows[0].s("poznamka"), "note");
    EXPECT_EQ(rows[0].f.at("datum").julian(), xb::julianFromYmd(2026, 3, 15));
    const std::string subor = rows[0].s("subor");
    // Eight characters of name plus ".BUF" fill the 12-character `subor` column exactly; a longer
    // name would not fit the table.
    EXPECT_EQ(subor.size(), 12u);
    EXPECT_EQ(subor.substr(8), ".BUF");
    EXPECT_EQ(t.lineFiles(), std::vector<std::string>{subor});
    auto saved = xbtest::rowsOf(t.f.path(subor));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].n("mnozstvo"), 5);
    EXPECT_EQ(saved[1].n("mnozstvo"), 2);
    // A receipt keeps the link to its posted row.
    EXPECT_EQ(saved[0].n("povzaznam"), 77);
    // The current line stays current.
    EXPECT_EQ(xb::session().need("skv").recno(), 3u);
  }
}

TEST(ParkedDocuments, ParkingOfOnlyZeroLinesWritesNothing) {
  Store t;
  Store::line("A1", 0);
  Store::line("A2", 0);
  EXPECT_FALSE(t.b.buffer_zapis());
  ASSERT_EQ(t.f.boxes().size(), 1u);
  EXPECT_EQ(t.f.boxes()[0].text, "Nie sú žiadne položky na zápis do zásobníka...");
  EXPECT_EQ(t.f.boxes()[0].title, "Zápis do zásobníka");
  // Deleted rows are included, so this also rules out a row that was appended and then deleted
  // again.
  EXPECT_TRUE(t.buffer(true).empty());
  EXPECT_TRUE(t.lineFiles().empty());
}

TEST(ParkedDocuments, AParkedIssueComesBackCutToTheStockAndReleasesWhatCameBack) {
  struct Case {
    const char* name;
    double stock;
    double back;
    // Null means that the whole quantity comes back and no message box may appear.
    const char* message;
  } cases[] = {
      {"stock 3 of 5", 3, 3,
       "Nedostatočné množstvo v sklade, položka A1- bude prenesené len     "
       "3.00 ks\r\nName (extra)"},
      {"no stock", 0, 0,
       "Nedostatočné množstvo v sklade, položka A1 nebude prenesená...\r\nName "
       "(extra)"},
      {"negative stock", -2, 0,
       "Nedostatočné množstvo v sklade, položka A1 nebude prenesená...\r\nName "
       "(extra)"},
      {"enough", 9, 5, nullptr},
  };
  // The card starts with 10 reserved and parking 5 makes it 15. With stock 3, 3 come back and the
  // reservation falls to 12; the 2 that were cut stay reserved. In the "enough" case stock 9 still
  // returns all 5 although 15 are reserved, so the cut follows the stock alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store t({{"A1", c.stock, 10}});
    Store::line("A1", 5);
    t.b.p_v = "V";
    t.b.lrezervuj = true;
    ASSERT_TRUE(t.b.buffer_zapis());
    EXPECT_EQ(t.reserved("A1"), 15);  // parking reserved the 5
    // Parking has shown its own message. Clearing the list lets the checks below count only the
    // boxes from taking back.
    t.f.shown->shown.clear();
    t.b.sklad = "1";
    // Without this, `buffer_vyber` asks for confirmation first, and that question would be counted
    // among the boxes.
    t.b.lquestion = false;
    t.choose(0);
    ASSERT_TRUE(t.b.buffer_vyber());
    auto lines = t.lines();
    // The line survives even when nothing can be returned: it comes back with quantity 0, also for
    // a stock of -2, and is never dropped or made negative.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, c.back);
    EXPECT_EQ(t.reserved("A1"), 15 - c.back);
    if (c.message) {
      ASSERT_EQ(t.f.boxes().size(), 1u);
      EXPECT_EQ(t.f.boxes()[0].text, c.message);
      EXPECT_EQ(t.f.boxes()[0].title, "Kontrola stavov v sklade");
    } else {
      EXPECT_TRUE(t.f.boxes().empty());
    }
    // Taken back: the row and the file are gone.
    xb::session().closeAlias("buffer");
    EXPECT_TRUE(t.buffer().empty());
    EXPECT_TRUE(t.lineFiles().empty());
  }
}

TEST(ParkedDocuments, AppendKeepsTheLinesReplaceDropsThemAndOtherKindsLoseTheirWarehouse) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    Store t({{"A1", 50, 0}, {"A2", 50, 0}});
    Store::line("A1", 4);
    t.b.p_v = "P";
    ASSERT_TRUE(t.b.buffer_zapis());
    // The line just parked is deleted from the document, so an A1 found afterwards can only have
    // come from the line file.
    xb::session().need("skv").goTop();
    xb::session().need("skv").deleteCurrent();
    Store::line("A2", 1);
    t.b.lquestion = false;
    t.choose(0);
    ASSERT_TRUE(t.b.buffer_vyber(append));
    auto lines = t.lines();
    if (append)
      EXPECT_EQ(lines, (std::vector<std::pair<std::string, double>>{{"A2", 1}, {"A1", 4}}));
    else
      EXPECT_EQ(lines, (std::vector<std::pair<std::string, double>>{{"A1", 4}}));
    xb::Cursor& skv = xb::session().need("skv");
    for (skv.goTop(); !skv.eof(); skv.skip()) {
      // The cursor still visits deleted lines, and those keep their old values. Every live line
      // must have lost its warehouse "1", in the append run also A2, which was never parked.
      if (skv.deleted()) continue;
      EXPECT_EQ(xb::alltrim(skv.get("sklad").str()), "");
      if (xb::alltrim(skv.get("sklcis").str()) == "A1") {
        // The marker 77 was saved to the line file, so the link is cleared on the way back and not
        // while parking.
        EXPECT_EQ(skv.get("povzaznam").toDouble(), 0);
      }
    }
  }
}

TEST(ParkedDocuments, AMissingLineFileIsReportedAndItsRowDeleted) {
  Store t;
  Store::line("A1", 1);
  ASSERT_TRUE(t.b.buffer_zapis());
  const std::string subor = t.lineFiles().at(0);
  fs::remove(t.f.path(subor));
  t.f.shown->shown.clear();
  Store::line("A2", 2);
  t.b.lquestion = false;
  t.choose(0);
  // The result is true although no line came back, so a caller cannot read it as "lines were
  // taken". `append` is not given, yet the two existing lines are not replaced, because the
  // missing file ends the work first.
  EXPECT_TRUE(t.b.buffer_vyber());
  ASSERT_EQ(t.f.boxes().size(), 1u);
  EXPECT_EQ(t.f.boxes()[0].text,
            "Súbor " + t.f.path(subor) + " bol zrejme vymazaný, a údaje z neho nie je možné obnoviť");
  EXPECT_EQ(t.f.boxes()[0].title, "Výber zo zásobníka");
  // Nothing was taken back and the document kept its lines.
  EXPECT_EQ(t.lines().size(), 2u);
  xb::session().closeAlias("buffer");
  EXPECT_TRUE(t.buffer().empty());
  // The row is only marked as deleted and remains physically in the table, hence 0 rows without
  // deleted ones and 1 with them.
  EXPECT_EQ(t.buffer(true).size(), 1u);
}

TEST(ParkedDocuments, ARowNamingAFileOutsideTheFolderIsNeverReadNorDeleted) {
  Store t;
  Store::line("A1", 1);
  ASSERT_TRUE(t.b.buffer_zapis());
  const std::string subor = t.lineFiles().at(0);
  // Another program's row points the store at a file of another folder.
  fs::create_directories(t.f.path("sub"));
  t.b.c_adrbuffer = t.f.path("sub");
  // Seen from `sub`, "../outside.BUF" leads to this copy, so a refusal cannot come from the file
  // being absent. The copy holds one valid line; had it been read, the appending call below would
  // leave two lines instead of one.
  fs::copy_file(t.f.path(subor), t.f.path("outside.BUF"));
  for (const char* name : {"../outside.BUF", "..\\outside.BUF"}) {
    SCOPED_TRACE(name);
    xb::Cursor& buf = xb::session().need("buffer");
    buf.goTop();
    buf.replace("subor", C(name));
    t.f.shown->shown.clear();
    t.b.lquestion = false;
    EXPECT_FALSE(t.b.buffer_citaj());
    t.choose(0);
    EXPECT_TRUE(t.b.buffer_vyber(true));
    ASSERT_EQ(t.f.boxes().size(), 2u);
    EXPECT_NE(t.f.boxes()[1].text.find("bol zrejme vymazaný"), std::string::npos);
    EXPECT_TRUE(fs::exists(t.f.path("outside.BUF")));
    EXPECT_EQ(t.lines().size(), 1u) << "nothing was taken back";
    // `buffer_vyber` has deleted the row, so it is recalled to give the second name a live row to
    // be written into.
    buf.recallCurrent();
  }
}

TEST(ParkedDocuments, DeclinedDeletionAndKeptDocument) {
  Store t;
  Store::line("A1", 1);
  ASSERT_TRUE(t.b.buffer_zapis());
  // With this flag the call is about deleting the chosen document, not taking it back. Answering
  // no returns false and leaves the row and file in place, which the second half relies on: it
  // takes back the same row without choosing again.
  t.b.llenvymaz = true;
  t.f.shown->answers.push_back(xb::mb::AnswerNo);
  t.choose(0);
  EXPECT_FALSE(t.b.buffer_vyber());
  EXPECT_EQ(t.f.boxes().back().text, "Skutočne vymazať vybraný zásobník?");
  t.b.llenvymaz = false;
  // Lines are taken back but the parked document stays, so both its row and its file are still
  // there at the end. The document has one A1 line and not two, since the existing line was
  // replaced.
  t.b.lzakazvymaz = true;
  t.f.shown->answers.push_back(xb::mb::AnswerYes);
  ASSERT_TRUE(t.b.buffer_vyber());
  EXPECT_EQ(t.f.boxes().back().text, "Skutočne vybrať položky zo zásobníka?");
  EXPECT_EQ(t.lines(), (std::vector<std::pair<std::string, double>>{{"A1", 1}}));
  xb::session().closeAlias("buffer");
  EXPECT_EQ(t.buffer().size(), 1u);
  EXPECT_EQ(t.lineFiles().size(), 1u);
}

// A child program of the same firm folder that parks `count` documents.
void parkIn(const std::string& folder, int count, int stopAt) {
  // A child stuck on a lock is ended by the alarm signal, so the parent's `WIFEXITED` check fails
  // and the test does not hang. Exit codes are 0 for success, 3 for a parking that returned false,
  // 7 for a planned stop and 9 for an exception.
  alarm(30);
  int rc = 0;
  try {
    xb::RuntimeScope scope;
    xb::setPresenter(std::make_shared<xb::TestPresenter>());
    xb::os::setDefaultFolder(folder);
    xb::vars().declarePublic("oapp").value = Value::object(std::make_shared<startapp>());
    makeSkv();
    sbuffer b;
    // The probe ends the process on the spot with `_exit`, so no destructor can tidy up and the
    // files stay as a killed program leaves them. The step to stop at is passed through the public
    // variable `_stop`, which has to be set before the first parking. With 0 no probe is
    // installed.
    if (stopAt)
      sbuffer::stepProbe = [](int step) {
        if (step == int(xb::vars().get("_stop").toDouble())) _exit(7);
      };
    xb::vars().declarePublic("_stop").value = N(stopAt);
    xb::Cursor& skv = xb::session().need("skv");
    for (int i = 0; i < count; ++i) {
      // Lines of the previous round are deleted first, so each parked file holds exactly one line,
      // with quantity 1, 2, 3 and so on.
      for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
      Store::line("A1", i + 1);
      if (!b.buffer_zapis()) rc = 3;
    }
  } catch (...) {
    // An exception must not leave this function, or the forked copy would carry on inside the
    // parent's test run.
    rc = 9;
  }
  // `_exit` skips the exit handlers and buffered output that the child inherited from the test
  // program.
  _exit(rc);
}

TEST(ParkedDocuments, TwoProgramsParkingAtOnceKeepEveryDocumentWhole) {
  Store t;
  ASSERT_TRUE(t.b.buffer_otvor());  // the table exists before both start
  xb::session().closeAlias("buffer");
  const int each = 15;
  std::vector<pid_t> kids;
  // Both children are started before either is waited for, otherwise they would never park at the
  // same time. `parkIn` does not return, so only the parent reaches `push_back`.
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) parkIn(t.f.dir.str(), each, 0);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto rows = t.buffer(true);
  ASSERT_EQ(rows.size(), size_t(2 * each));
  // The set drops duplicates, so 30 names for 30 rows show that the two programs never picked the
  // same file name.
  std::set<std::string> names;
  for (const auto& r : rows) {
    names.insert(r.s("subor"));
    auto saved = xbtest::rowsOf(t.f.path(r.s("subor")));
    ASSERT_EQ(saved.size(), 1u) << r.s("subor");
  }
  EXPECT_EQ(names.size(), size_t(2 * each));
  EXPECT_EQ(t.lineFiles().size(), size_t(2 * each));
}

TEST(ParkedDocuments, AParkingStoppedPartWayNeverLeavesARowWithoutAWholeFile) {
  for (int step : {1, 2, 3}) {
    SCOPED_TRACE(step);
    Store t;
    Store::line("A1", 1);
    ASSERT_TRUE(t.b.buffer_zapis());
    xb::session().closeAlias("buffer");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) parkIn(t.f.dir.str(), 1, step);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7);
    auto rows = t.buffer(true);
    // One document was parked before the child started. A stop at step 1 or 2 comes before the
    // child's row is written and leaves 1 row; at step 3 the row is there, which makes 2.
    EXPECT_EQ(rows.size(), step == 3 ? 2u : 1u);
    for (const auto& r : rows) EXPECT_EQ(xbtest::rowsOf(t.f.path(r.s("subor"))).size(), 1u);
    // Stopped before the link: no line file of it; after: at most an
    // unnamed file, which nobody takes back.
    EXPECT_EQ(t.lineFiles().size(), step == 1 ? 1u : 2u);
    // The store still works for the next user.
    Store::line("A1", 2);
    // The same `sbuffer` is used after its table was closed, so parking has to open the table
    // again by itself. It must add exactly one row, whatever the stopped child left.
    ASSERT_TRUE(t.b.buffer_zapis());
    xb::session().closeAlias("buffer");
    EXPECT_EQ(t.buffer().size(), rows.size() + 1);
  }
}

}  // namespace
