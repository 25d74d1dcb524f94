/*
 * Exercises the import database that the connector creates in the firm folder: its layout, edits
 * through the `idennik` view, creation by two processes and emptying while a table is in use. A
 * Firm gives the folder, connector() makes the container, and importwriter fills it in the order
 * zacni, field values, zapis, dennik, hotovo. The checks then read the view or the files on disk.
 * Forked children play the other users: they build a Firm of their own, switch the default folder
 * to the parent's and leave through _exit, so the test runner does not continue in them. The last
 * test covers the connector's settings.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "exports/import_db.h"
#include "exports/importwriter.h"
#include "exports/tests/exports_test_support.h"
#include "frame/opendbf.h"
#include "xbase/dbc/view.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;
using exports::importwriter;

TEST(ImportDbc, CreatedByTheConnectorWithTheFirmsWidths) {
  // Widths 6 and 4 differ from the usual 4 and 3, so a layout with fixed widths would fail here.
  Firm f(6, 4, false);
  auto p = f.connector();
  ASSERT_TRUE(fs::exists(f.path("import.dbc")));
  auto& db = *xb::dbc::databases().current();
  std::vector<std::string> names;
  for (const auto& row : db.listObjects("TABLE")) names.push_back(row[0]);
  // The order is compared too, so a table added or moved in the creation code has to be moved here
  // as well.
  EXPECT_EQ(names, (std::vector<std::string>{"I_DENNIK", "I_DOKLADY", "I_DPH", "I_ODBFAKT", "I_PARTNER", "I_DODFAKT",
                                             "I_ODBPFAKT"}));
  struct Want {
    const char* table;
    size_t fields;
  } counts[] = {{"i_dennik", 16}, {"i_doklady", 12}, {"i_dph", 28},  {"i_odbfakt", 29},
                {"i_partner", 51}, {"i_dodfakt", 14}, {"i_odbpfakt", 10}};
  for (const auto& w : counts) {
    auto t = xb::dbf::Table::open(f.path(std::string(w.table) + ".dbf"), xb::dbf::OpenMode::Shared);
    EXPECT_EQ(t->fields().size(), w.fields) << w.table;
    // The import tables must have no nullable field and no index file beside them.
    for (const auto& fd : t->fields()) EXPECT_FALSE(fd.nullable) << w.table << "." << fd.name;
    EXPECT_TRUE(t->cdxPath().empty()) << w.table;
  }
  // Answers type letter and width together, so a character field of six gives "C6". The index is
  // used unchecked, so the name must be a field of the table.
  auto width = [&](const char* table, const char* field) {
    auto t = xb::dbf::Table::open(f.path(std::string(table) + ".dbf"), xb::dbf::OpenMode::Shared);
    const auto& fd = t->fields()[size_t(t->fieldIndex(field))];
    return std::string(1, fd.type) + std::to_string(fd.width);
  };
  // `partner` follows the 6 and `stredisko` the 4 given to the firm; the remaining four checks pin
  // types and widths that do not come from those arguments.
  EXPECT_EQ(width("i_doklady", "partner"), "C6");
  EXPECT_EQ(width("i_partner", "partner"), "C6");
  EXPECT_EQ(width("i_doklady", "stredisko"), "C4");
  EXPECT_EQ(width("i_dennik", "stredisko"), "C4");
  EXPECT_EQ(width("i_doklady", "faktura"), "C30");
  EXPECT_EQ(width("i_dph", "loprava"), "L1");
  EXPECT_EQ(width("i_dennik", "primkey"), "I4");

  // the view: 15 columns, captions, widths of its base columns
  xb::sql::Result r = xb::dbc::queryView(db, "idennik");
  // Stops the test on a wrong count, because the loop and the fixed indexes below rely on 15
  // columns.
  ASSERT_EQ(r.columns.size(), 15u);
  const char* order[] = {"DOKLAD",  "DATUM", "STREDISKO",  "TYPOBRATU", "MA_DAT",  "DAL",     "UCET",    "SUV_UCET",
                         "NAZOV",   "PRIMKEY", "DATUMZDPLN", "PARTNER", "PDOKLAD", "FAKTURA", "ZAKAZKA"};
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(r.columns[i].name, order[i]);
  EXPECT_EQ(r.columns[2].width, 4);   // stredisko
  EXPECT_EQ(r.columns[11].width, 6);  // partner
  // An empty text means that the column has no caption, as for `partner`. The stored value is
  // trimmed at the end before it is compared.
  std::map<std::string, std::string> captions = {{"doklad", "Doklad"}, {"datum", "Dátum"},  {"stredisko", "Stredisko"},
                                                 {"ma_dat", "Má dať"}, {"dal", "Dal"},       {"ucet", "Účet"},
                                                 {"suv_ucet", "S. účet"}, {"nazov", "Názov"}, {"partner", ""}};
  for (const auto& [col, cap] : captions)
    EXPECT_EQ(xb::rtrim(db.getProp("idennik." + col, "FIELD", "Caption").str()), cap) << col;
}

TEST(ImportDbc, TheViewWritesJournalColumnsBackButNotTheHeadersNumber) {
  Firm f;
  auto p = f.connector();
  {
    importwriter w;
    w.zacni();
    w.setText("pdoklad", "OF1_AAAAA");
    w.setText("doklad", "FA00001");
    ASSERT_TRUE(w.zapis("i_doklady"));
    // Both sides of one posting: 120 as debit on 311 and 100 as credit on 604. They give the view
    // two lines under one header.
    ASSERT_TRUE(w.dennik({.ma_dat = 120, .ucet = "311", .suv_ucet = "604", .nazov = "x"}));
    ASSERT_TRUE(w.dennik({.dal = 100, .ucet = "604", .suv_ucet = "311", .nazov = "x"}));
    ASSERT_TRUE(w.hotovo());
  }
  auto& db = *xb::dbc::databases().current();
  xb::sql::Result r = xb::dbc::queryView(db, "idennik");
  ASSERT_EQ(r.rows.size(), 2u);
  // A copy, because updateView takes both the rows as they were read and the rows as they should
  // be, and finds the changes from the pair.
  auto now = r.rows;
  // Indexes follow the column order checked in the first test: 4 is MA_DAT and 0 is DOKLAD. The
  // first belongs to the journal line and is saved; the second comes from the header, so its
  // change is dropped without spoiling the update.
  now[0][4] = N(130);          // ma_dat
  now[0][0] = C("ZMENA");      // doklad
  xb::dbc::updateView(db, "idennik", r, now);
  auto lines = f.rows("i_dennik");
  EXPECT_EQ(lines[0].n("ma_dat"), 130);
  EXPECT_EQ(lines[1].n("dal"), 100);
  EXPECT_EQ(f.rows("i_doklady")[0].s("doklad"), "FA00001");
}

// Two documents with the same line: an edit of the second one's line through
// the view reaches that line only, from this process and from another one
// appending at the same time.
TEST(ImportDbc, AViewEditReachesTheOneLineItWasMadeOn) {
  Firm f;
  auto p = f.connector();
  // The documents differ in their key alone, so amounts and accounts cannot tell their lines
  // apart. An ASSERT that fails in here leaves the lambda, not the test around it.
  auto doc = [](const char* pdoklad) {
    importwriter w;
    w.zacni();
    w.setText("pdoklad", pdoklad);
    ASSERT_TRUE(w.zapis("i_doklady"));
    ASSERT_TRUE(w.dennik({.ma_dat = 120, .ucet = "311", .suv_ucet = "604", .nazov = "x"}));
    ASSERT_TRUE(w.hotovo());
  };
  doc("OF1_AAAAA");
  pid_t kid = ::fork();
  if (kid == 0) {
    // The inner block matters: _exit runs no destructors, so the writer and the child's firm have
    // to be gone before it is reached.
    int rc = 0;
    {
      // This firm starts a fresh session in a folder of its own; the next two lines then point it
      // at the parent's folder and container.
      Firm c;
      xb::os::setDefaultFolder(f.dir.str());
      xb::dbc::databases().open(f.path("import.dbc"));
      importwriter w;
      w.zacni();
      w.setText("pdoklad", "OF3_CCCCC");
      // A failed check in the child would not reach the parent's test result, so success travels
      // as exit code 0.
      rc = w.zapis("i_doklady") && w.dennik({.ma_dat = 120, .ucet = "311", .suv_ucet = "604", .nazov = "x"}) &&
                   w.hotovo()
               ? 0
               : 1;
    }
    ::_exit(rc);
  }
  int st = 0;
  // The child is finished before the second document is written, so its line lies between the
  // parent's two while the parent still has the container open. A key counter remembered from the
  // first document would now give a duplicate.
  ASSERT_EQ(::waitpid(kid, &st, 0), kid);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  doc("OF2_BBBBB");
  auto& db = *xb::dbc::databases().current();
  xb::sql::Result r = xb::dbc::queryView(db, "idennik");
  ASSERT_EQ(r.rows.size(), 3u);
  std::set<int64_t> keys;
  // Column 9 is PRIMKEY. Three lines must give three different keys, since an edit could not be
  // tied to one line otherwise.
  for (const auto& row : r.rows) keys.insert(int64_t(row[9].toDouble()));
  EXPECT_EQ(keys.size(), 3u);
  size_t second = 0;
  while (second < r.rows.size() && xb::rtrim(r.rows[second][12].str()) != "OF2_BBBBB") ++second;
  ASSERT_LT(second, r.rows.size());
  // The update gets a result of one row, so nothing but the content of that row says which stored
  // line is meant.
  xb::sql::Result one;
  one.columns = r.columns;
  one.rows = {r.rows[second]};
  auto now = one.rows;
  now[0][4] = N(130);
  xb::dbc::updateView(db, "idennik", one, now);
  // Keyed by document, which loses nothing because each of the three has one journal line. 120,
  // 130, 120 shows that the edit stayed on the second.
  std::map<std::string, double> byDoc;
  for (const auto& l : f.rows("i_dennik")) byDoc[xb::rtrim(l.s("pdoklad"))] = l.n("ma_dat");
  EXPECT_EQ(byDoc, (std::map<std::string, double>{{"OF1_AAAAA", 120}, {"OF2_BBBBB", 130}, {"OF3_CCCCC", 120}}));
}

TEST(ImportDbc, AnExistingContainerIsLeftAsItIs) {
  Firm f;
  { auto p = f.connector(); }
  std::map<std::string, std::string> before;
  // `rfind(x, 0) == 0` is a test for a leading text. It picks the tables and the container's own
  // files.
  for (const auto& e : fs::directory_iterator(f.dir.path()))
    if (e.path().filename().string().rfind("i_", 0) == 0 || e.path().filename().string().rfind("import", 0) == 0)
      before[e.path().filename().string()] = xbtest::readFile(e.path());
  // An empty snapshot would let the byte comparison pass without comparing anything.
  ASSERT_GE(before.size(), 10u);
  // The old scope is released first; assigning the new one directly would construct it while the
  // old one still exists.
  f.scope.reset();
  f.scope = std::make_unique<xb::RuntimeScope>();
  f.setUp();
  // Set after setUp, which would otherwise put the firm's own width of 4 back.
  f.app->npmpartner = 8;  // other widths would give another layout
  auto p = f.connector();
  for (const auto& [name, bytes] : before) EXPECT_EQ(xbtest::readFile(f.dir.path() / name), bytes) << name;
  // A container is built under names starting with `_import`, and none of those may remain.
  for (const auto& e : fs::directory_iterator(f.dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("_import", 0), 0u) << "staging left: " << e.path();
}

TEST(ImportDbc, TwoProcessesCreatingAtOnceGiveOneWholeDatabase) {
  Firm f(4, 3, false);
  std::vector<pid_t> kids;
  // The children are not synchronised, so the result has to hold whichever of them comes first.
  for (int i = 0; i < 2; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 0;
      {
        Firm c(4, 3, false);
        xb::os::setDefaultFolder(f.dir.str());
        std::string why;
        rc = exports::vytvorimpdbc(f.dir.str(), &why) ? 0 : 1;
      }
      ::_exit(rc);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st = 0;
    ::waitpid(k, &st, 0);
    // Both must report success: finding that the other process has made the database counts as
    // success too.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // Opened from the file, because the parent made no connector. Exactly seven tables and one view
  // show that the two runs did not both add their objects.
  auto db = xb::dbc::Database::open(f.path("import.dbc"));
  EXPECT_EQ(db->listObjects("TABLE").size(), 7u);
  EXPECT_EQ(db->listObjects("VIEW").size(), 1u);
}

TEST(ImportDbc, EmptyingWithATableHeldByAnotherUserEmptiesTheRestAndSaysSo) {
  Firm f;
  { auto p = f.connector(); }
  for (const char* t : {"i_doklady", "i_dennik", "i_dph", "i_odbfakt"}) {
    importwriter w;
    w.zacni();
    w.setText("pdoklad", "K1");
    ASSERT_TRUE(w.zapis(t));
    ASSERT_TRUE(w.hotovo());
  }
  // Done before the fork, so the child inherits no open table and the parent's own use does not
  // stand in the way of emptying.
  xb::session().closeTables();
  // Two marker files order the processes: `ready` appears once the child holds the table, `quit`
  // lets it go.
  const std::string ready = f.path("ready"), quit = f.path("quit");
  pid_t holder = ::fork();
  if (holder == 0) {
    {
      Firm c(4, 3, false);
      xb::os::setDefaultFolder(f.dir.str());
      opendbf(C("i_dph"), N(1));
      xbtest::writeFile(ready, "1");
      // 2000 waits of 5 ms limit this to about 10 seconds, so a failed partner cannot hang the
      // run.
      for (int i = 0; i < 2000 && !fs::exists(quit); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(0);
  }
  for (int i = 0; i < 2000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(ready));
  // The answer is kept and checked later, so that the child is released and reaped before a
  // failing ASSERT can end the test.
  bool ok = exports::vymazimport();
  xbtest::writeFile(quit, "1");
  int st = 0;
  ::waitpid(holder, &st, 0);
  EXPECT_FALSE(ok);
  auto boxes = f.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Pomocný denník nemohol byť vymazaný, lebo s údajmi pracujú iní používatelia...");
  EXPECT_EQ(boxes[0].title, "Vymazanie záznamov");
  EXPECT_EQ(boxes[0].type, 64);
  EXPECT_EQ(f.rows("i_doklady").size(), 0u);
  EXPECT_EQ(f.rows("i_dennik").size(), 0u);
  EXPECT_EQ(f.rows("i_odbfakt").size(), 0u);
  // The held table keeps its row while the other three are emptied: one failure does not stop the
  // rest, but it makes the result false.
  EXPECT_EQ(f.rows("i_dph").size(), 1u);

  // nobody else: all four emptied, open again shared
  EXPECT_TRUE(exports::vymazimport());
  EXPECT_EQ(f.rows("i_dph").size(), 0u);
  // Still the one message from the first attempt, so a successful run shows none.
  EXPECT_EQ(f.boxes().size(), 1u);
  EXPECT_TRUE(xb::session().used("i_dph"));
}

TEST(PohodaConnector, DefaultsAndInit) {
  Firm f;
  xb::vars().declarePublic("druc").value = C("J");
  xb::vars().declarePublic("strd").value = L(false);
  // The setting is just the beginning of the registered name, "Vzorová firma" against "Vzorová
  // firma a.s.", and still switches `ldokafak` on. With "Iná firma" further down it is off.
  xb::vars().declarePublic("e_regfir").value = C("Vzorová firma a.s.");
  xb::vars().declarePublic(exports::kDokafakSetting).value = C("Vzorová firma");
  auto p = std::make_shared<exports::pohoda>();
  // Filled before Init to show that Init overwrites them: the centre becomes empty because `strd`
  // is false, and 602 becomes 604. That is why connector() is not used here.
  p->stredisko = "001";
  p->ucet_trzba = "602";
  p->Init();
  EXPECT_EQ(p->druc, "J");
  EXPECT_EQ(p->stredisko, "");
  EXPECT_TRUE(p->ldokafak);
  EXPECT_EQ(p->caplikacia, "QVARO 2026");
  // Six accounts of three digits joined: 604, 311, 311, 384, 132, 321.
  EXPECT_EQ(p->ucet_trzba + p->ucet_pohl + p->ucet_pohp + p->ucet_poist + p->ucet_obst + p->ucet_zav,
            "604311311384132321");
  EXPECT_EQ(p->ucet_oss1 + "/" + p->ucet_oss2, "343051/343052");
  EXPECT_EQ(p->typof + p->typop + p->typdf + p->imptyp, "OF01OF02DF01POHXML");
  EXPECT_TRUE(p->lutf8);
  ASSERT_TRUE(p->autcis && p->autcip);
  // Both numbering objects must have the same set-up. The pointers are borrowed, and the connector
  // keeps ownership.
  for (auto* a : {p->autcis.get(), p->autcip.get()}) {
    EXPECT_EQ(a->cdbpredloha + "/" + a->cpolekey + "/" + a->cnacisdbf + "/" + a->cdbfdoklad + "/" + a->cktore,
              "typydokl/typobratu/doklady/doklad/D");
    EXPECT_TRUE(a->lhladajmax);
    EXPECT_FALSE(a->lbloksiet);
  }
  EXPECT_TRUE(fs::exists(f.path("autcisl.dbf")));
  EXPECT_TRUE(p->hasProperty("csubvfak", 'C'));

  // another installation keeps the numbering; the default bookkeeping is "P"
  xb::vars().declarePublic("druc").value = C("P");
  xb::vars().declarePublic("e_regfir").value = C("Iná firma");
  auto q = f.connector();
  EXPECT_FALSE(q->ldokafak);
  EXPECT_EQ(q->druc, "P");
}

}  // namespace
}  // namespace trav::exportstest
