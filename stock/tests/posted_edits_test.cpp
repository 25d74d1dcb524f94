// Edits of posted receipts, issues and transfers on real DBF/CDX tables of
// the stock container, two editors of one document at once, the movement
// list of a card for the FIFO rebuild, the purchase price of returned goods,
// and the SQL Server paths of those steps and of the card lookups on the
// stand-in server. The FIFO rebuild is a double that records
// which cards it was asked to rebuild.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;

// Drives the engine's edit, lookup and movement-list steps and compares what they leave behind
// with hand-computed rows. In the table tests a document is posted first, an edit is begun, lines
// pointing at stored records are added, the engine step runs, and the rows are read back from
// reopened files. The engine under test is the real one except for the rebuild, which only notes
// the card, so the list of rebuilt cards shows which changes the engine took as relevant. The
// server tests run the same engine over a SQL connection and also inspect the statements sent and
// their bound parameters.
class EditEngine : public skladengine {
 public:
  std::vector<std::string> rebuilt;
  Value fifopol(Args& a) override {
    rebuilt.push_back(xb::alltrim(a.at(0).str()));
    return L(true);
  }
};

// The tests fill this by position, so the order of the fields matters: card, direction, warehouse,
// counter-warehouse and key, then quantity, purchase price, selling price and flag. {"A", "V",
// "01", "", "", 5, 2} is an issue of 5 pieces at 2 with selling price 0.
struct Stored {
  std::string card, vyd, sklad, csklad, kluc;
  double q = 0, nc = 0, pc = 0;
  bool zauct = false;
};

// The calls follow one order: post, begin, line for each edited row, the engine step, then rows.
// Since rows closes the tables, a further edit starts with begin again, which also supplies a new
// engine with an empty rebuild list.
struct Edit {
  Firm f;
  std::shared_ptr<EditEngine> e;
  std::shared_ptr<udajefaktury> fa;
  Edit() {
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01", "02"}, &err)) << err;
    xb::session().closeTables();
  }
  // Stores a document with its rows; answers the record numbers of the rows.
  std::vector<uint32_t> post(const std::string& key, const std::string& vyd, const std::string& sklad,
                             const std::string& csklad, const std::vector<Stored>& rows, Value datum = D(2026, 3, 3),
                             const std::string& number = "D1") {
    xb::SelectGuard keep;
    opendbf(Value::character("skl_dokl"), Value::number(1));
    xb::Row h;
    h.set("id_dl", C(key)).set("dod_list", C(number)).set("datum", datum).set("pr_vyd", C(vyd));
    h.set("sklad", C(sklad)).set("csklad", C(csklad)).set("druh_poh", C(vyd == "R" ? "09" : "01"));
    xb::session().need("skl_dokl").appendRow(h);
    opendbf(Value::character("skl_poh"), Value::number(1));
    xb::Cursor& p = xb::session().need("skl_poh");
    std::vector<uint32_t> out;
    for (const auto& r : rows) {
      xb::Row m;
      m.set("id_dl", C(key)).set("skl_cislo", C(r.card)).set("pr_vyd", C(r.vyd)).set("mnozstvo", N(r.q));
      m.set("nak_cena", N(r.nc)).set("pr_cena", N(r.pc)).set("sklad", C(r.sklad)).set("csklad", C(r.csklad));
      m.set("kluc", C(r.kluc)).set("zauct", L(r.zauct));
      p.appendRow(m);
      // The record number is the link between a stored row and an edited line; tests pass it on as
      // the line's ref.
      out.push_back(p.recno());
    }
    return out;
  }
  // The engine and header of an edit, with skl_poh opened as the save opens it.
  void begin(const std::string& key, const std::string& vyd, const std::string& sklad = "01",
             const std::string& csklad = "") {
    e = std::make_shared<EditEngine>();
    e->Init();
    e->prvyd = vyd;
    e->luprava = true;
    fa = std::make_shared<udajefaktury>();
    // The header is published as the public variable fa, and the tests pass it to no engine call
    // as an argument. Every begin replaces it, so the key of the previous edit does not linger.
    xb::vars().declarePublic("fa").value = Value::object(fa);
    fa->set("id_dl", C(key));
    fa->set("sklad", C(sklad));
    fa->set("csklad", C(csklad));
    stock::create_skv();
    // A failed assertion leaves only this helper, not the calling test, which then goes on with
    // its lines.
    ASSERT_TRUE(stock::openPostedTable("skl_poh"));
  }
  void line(const std::string& card, double q, double nc, uint32_t ref, double cena = 0, const std::string& kluc = "",
            const std::string& typ = "") {
    xb::Row r;
    // A ref of 0 marks a line without a stored row, which the edit adds; any other value names the
    // row to compare with and change.
    r.set("sklcis", C(card)).set("mnozstvo", N(q)).set("n_cena", N(nc)).set("povzaznam", Value::integer(ref));
    r.set("cena", N(cena)).set("kluc", C(kluc)).set("typprace", C(typ));
    xb::session().need("skv").appendRow(r);
  }
  // The stored rows of a document, read from the files in a fresh session.
  std::vector<Stored> rows(const std::string& key) {
    // Tables and databases are both closed before reading, so the result comes from reopened files
    // and not from cursors or buffers the edit still held.
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
    opendbf(Value::character("skl_poh"), Value::number(1));
    xb::Cursor& p = xb::session().need("skl_poh");
    std::vector<Stored> out;
    for (uint32_t r = 1; r <= p.reccount(); ++r) {
      p.go(r);
      // Deleted records are skipped, so an index in the result equals the record order only among
      // the surviving rows of this document, not the record number.
      if (p.deleted() || xb::alltrim(p.get("id_dl").str()) != key) continue;
      Stored s;
      s.card = xb::alltrim(p.get("skl_cislo").str());
      s.vyd = xb::alltrim(p.get("pr_vyd").str());
      s.sklad = xb::alltrim(p.get("sklad").str());
      s.csklad = xb::alltrim(p.get("csklad").str());
      s.kluc = xb::alltrim(p.get("kluc").str());
      s.q = p.get("mnozstvo").toDouble();
      s.nc = p.get("nak_cena").toDouble();
      s.pc = p.get("pr_cena").toDouble();
      s.zauct = p.get("zauct").asBool();
      out.push_back(s);
    }
    if (xb::session().used("skl_poh")) xb::session().closeAlias("skl_poh");
    return out;
  }
};

TEST(PostedEdit, ReceiptLinesAgainstTheirStoredRows) {
  Edit t;
  auto refs = t.post("R1", "P", "01", "", {{"A", "P", "01"}, {"A", "P", "01"}, {"C", "P", "01"}});
  {
    // Fill the stored values.
    opendbf(Value::character("skl_poh"), Value::number(1));
    xb::Cursor& p = xb::session().need("skl_poh");
    for (uint32_t r : refs) {
      p.go(r);
      // The rows were posted with quantity and price 0; every one now becomes 5 at 2, the state
      // the first edit repeats without a change.
      p.replace({{"mnozstvo", N(5)}, {"nak_cena", N(2)}});
    }
    xb::session().closeTables();
  }
  // Unchanged: nothing written or rebuilt, the totals still computed.
  t.begin("R1", "P");
  for (uint32_t r : refs) t.line(r == refs[2] ? "C" : "A", 5, 2, r);
  Args none;
  t.e->prijem_oprava(none);
  EXPECT_TRUE(t.e->rebuilt.empty());
  EXPECT_FALSE(t.e->lzmenazak);
  // Three lines of 5 * 2 give 30, although no row was written.
  EXPECT_EQ(t.e->ncelncena, 30);
  EXPECT_EQ(t.e->npocetpol, 3);
  EXPECT_EQ(xb::session().need("skl_poh").buffering(), 5) << "back to table buffering for the save";
  // 5 -> 7 on both lines of A, C -> B, and a new Track and Trace line.
  t.begin("R1", "P");
  t.line("A", 7, 2, refs[0]);
  t.line("A", 7, 2, refs[1]);
  t.line("B", 5, 2, refs[2], 0, "NEWKEY", "T");
  t.line("D", 1, 4, 0, 9, "K1");
  t.e->prijem_oprava(none);
  // A is listed once although two of its lines changed. The third row moved from C to B, so both
  // the card it left and the card it joined need a rebuild; D comes from the added line.
  EXPECT_EQ(t.e->rebuilt, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_TRUE(t.e->lzmenazak);
  // The total is 28 for the two A lines, 10 for B and 4 for D, together 42.
  EXPECT_EQ(t.e->ncelncena, 7 * 2 * 2 + 5 * 2 + 4);
  auto s = t.rows("R1");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].q, 7);
  EXPECT_EQ(s[1].q, 7);
  EXPECT_EQ(s[2].card, "B");
  EXPECT_EQ(s[2].kluc, "") << "a Track and Trace line keeps no key";
  EXPECT_EQ(s[3].card, "D");
  EXPECT_EQ(s[3].sklad, "01");
  EXPECT_EQ(s[3].kluc, "K1");
  EXPECT_EQ(s[3].pc, 9);
  // A deleted line deletes its row; a line whose row is gone is skipped and logged.
  t.begin("R1", "P");
  t.line("A", 7, 2, refs[0]);
  // The deletion hits the line just added, because the append leaves the cursor on it. The line
  // for record 999 must therefore come afterwards.
  xb::session().need("skv").deleteCurrent();
  t.line("A", 9, 2, 999);
  t.e->prijem_oprava(none);
  EXPECT_EQ(t.e->rebuilt, (std::vector<std::string>{"A"}));
  bool logged = false;
  for (const auto& m : t.f.shown->shown) logged = logged || (m.kind == "LOG" && m.text.find("999") != std::string::npos);
  EXPECT_TRUE(logged);
  s = t.rows("R1");
  ASSERT_EQ(s.size(), 3u);
  // With the first record deleted, index 0 is now the second A row. Its 7 also shows that the
  // quantity 9 of the line without a row was written nowhere.
  EXPECT_EQ(s[0].q, 7) << "the second A row is untouched";
}

TEST(PostedEdit, IssueAndTransferLines) {
  Edit t;
  auto refs = t.post("V1", "V", "01", "", {{"A", "V", "01", "", "", 5, 2, 10, false}, {"B", "V", "01", "", "", 3, 2, 10, true}});
  t.begin("V1", "V");
  // Only the selling price differs, 10 against 11. It is stored, but the card stays out of the
  // rebuild list because quantity and purchase price are as before.
  t.line("A", 5, 2, refs[0], 11);  // only the selling price
  t.line("B", 3, 2, refs[1], 10);
  xb::session().need("skv").deleteCurrent();
  t.line("C", 2, 0, 0, 8);
  Args none;
  t.e->vydaj_oprava(none);
  EXPECT_EQ(t.e->rebuilt, (std::vector<std::string>{"B", "C"}));
  xb::Cursor& skv = xb::session().need("skv");
  // The edit leaves all three lines in the cursor: the deleted line of B is restored with quantity
  // 0, while its stored row is gone.
  EXPECT_EQ(skv.reccount(), 3u);
  skv.go(2);
  EXPECT_FALSE(skv.deleted());
  EXPECT_EQ(skv.get("mnozstvo").toDouble(), 0);
  auto s = t.rows("V1");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].pc, 11);
  EXPECT_EQ(s[1].card, "C");
  EXPECT_TRUE(s[1].zauct) << "the added row takes the other columns of the stored row read before it";

  // A transfer whose receipt row is not the next record.
  auto tr = t.post("T1", "R", "01", "02", {{"A", "V", "01", "02", "", 5, 2}, {"X", "V", "01", "02", "", 1, 2},
                                           {"A", "P", "02", "01", "", 5, 2}});
  t.begin("T1", "R", "01", "02");
  // One line changes both halves of the transfer. The receipt half is two records further on with
  // X between them, so it has to be found by its content, and X must keep its quantity of 1.
  t.line("A", 3, 2, tr[0]);
  t.e->vydaj_oprava(none);
  s = t.rows("T1");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].q, 3);
  EXPECT_EQ(s[2].q, 3);
  EXPECT_EQ(s[2].vyd, "P");
  EXPECT_EQ(s[2].sklad, "02");
  EXPECT_EQ(s[1].q, 1);
}

TEST(PostedEdit, LineNotesAreRewritten) {
  Edit t;
  auto refs = t.post("V2", "V", "01", "", {{"A", "V", "01", "", "", 5, 2}, {"B", "V", "01", "", "", 1, 2}});
  {
    opendbf(Value::character("skl_poh_poznpol"), Value::number(1));
    xb::Row n;
    // This note belongs to A, whose line carries none in the edit below. It has to disappear, as
    // the notes of the document are replaced as a set.
    n.set("id_dl", C("V2")).set("skl_cislo", C("A")).set("poznamka", C("old"));
    xb::session().need("skl_poh_poznpol").appendRow(n);
    xb::session().closeTables();
  }
  t.begin("V2", "V");
  t.e->lpoznpol = true;
  t.line("A", 5, 2, refs[0]);
  t.line("B", 1, 2, refs[1]);
  // The note lands on the line of B, which was appended last and is still the current record.
  xb::session().need("skv").replace("poznpol", C(" new "));
  Args none;
  t.e->vydaj_oprava(none);
  xb::session().closeTables();
  opendbf(Value::character("skl_poh_poznpol"), Value::number(1));
  xb::Cursor& n = xb::session().need("skl_poh_poznpol");
  std::vector<std::string> notes;
  for (uint32_t r = 1; r <= n.reccount(); ++r) {
    n.go(r);
    if (!n.deleted()) notes.push_back(xb::alltrim(n.get("skl_cislo").str()) + ":" + xb::alltrim(n.get("poznamka").str()));
  }
  // The blanks around the text are trimmed, and only the note of B is left undeleted.
  EXPECT_EQ(notes, (std::vector<std::string>{"B:new"}));
}

TEST(PostedEdit, TwoEditorsOfOneDocumentKeepEachOthersRows) {
  Edit t;
  auto refs = t.post("R2", "P", "01", "", {{"A", "P", "01", "", "", 5, 2}, {"B", "P", "01", "", "", 5, 2}});
  std::vector<pid_t> kids;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child restarts the fixture and begins its own edit, so the two processes meet only in
      // the files. The record numbers in refs were taken before the fork and are valid in both.
      t.f.restart();
      t.begin("R2", "P");
      // Each editor changes its own stored line and adds lines of its own.
      if (i == 0) t.line("A", 6, 2, refs[0]);
      else t.line("B", 8, 2, refs[1]);
      // Each editor adds 20 rows under its own card, N or M, which lets the parent count them
      // apart. Neither has a line for the other's stored row; a row without a line must stay,
      // since only a deleted line deletes.
      for (int k = 0; k < 20; ++k) t.line(i == 0 ? "N" : "M", k + 1, 1, 0);
      // The ready files make the two edits start nearly together. Each child waits for both files,
      // at most 500 * 5 ms = 2.5 s, and then goes on in any case.
      xbtest::writeFile(t.f.path("ready" + std::to_string(i)), "1");
      for (int w = 0; w < 500 && !(xbtest::fs::exists(t.f.path("ready0")) && xbtest::fs::exists(t.f.path("ready1")));
           ++w)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Args none;
      // The result travels to the parent as the exit status, because expectations recorded in a
      // child do not reach the parent's test result. Leaving through _exit also skips the
      // destructors of the fixture copied by the fork.
      bool ok = t.e->prijem_oprava(none).asBool();
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st = 0;
    ::waitpid(k, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  auto s = t.rows("R2");
  // Two posted rows and 2 * 20 added ones make 42. A smaller count would mean that one editor
  // overwrote or lost rows of the other.
  ASSERT_EQ(s.size(), 42u);
  EXPECT_EQ(s[0].q, 6);
  EXPECT_EQ(s[1].q, 8);
  size_t n = 0, m = 0;
  for (const auto& r : s) n += r.card == "N", m += r.card == "M";
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(m, 20u);
}

// An editor killed during the rebuild: the rows it wrote stay whole, the
// table and its tags stay readable and a later edit goes on from there.
class StuckEngine : public EditEngine {
 public:
  // Path of the file that tells the parent process the rebuild has been reached.
  std::string signal;
  Value fifopol(Args& a) override {
    // The file is written before the process blocks in pause, so once it exists the child is
    // stopped inside the rebuild, with its row changes already made.
    xbtest::writeFile(signal, "1");
    ::pause();
    return EditEngine::fifopol(a);
  }
};

TEST(PostedEdit, AnEditorKilledDuringTheRebuildLeavesWholeRows) {
  Edit t;
  auto refs = t.post("R3", "P", "01", "", {{"A", "P", "01", "", "", 5, 2}});
  const std::string ready = t.f.path("rebuilding");
  pid_t pid = ::fork();
  if (pid == 0) {
    t.f.restart();
    t.begin("R3", "P");
    // The edit runs on this engine instead of the one begin created, but uses the header, the line
    // cursor and the open skl_poh that begin set up.
    auto stuck = std::make_shared<StuckEngine>();
    stuck->Init();
    stuck->luprava = true;
    stuck->signal = ready;
    t.line("A", 9, 2, refs[0]);
    t.line("N", 4, 1, 0);
    Args none;
    stuck->prijem_oprava(none);
    ::_exit(0);
  }
  // Waits at most 1000 * 5 ms = 5 s for the child to reach the rebuild.
  for (int w = 0; w < 1000 && !xbtest::fs::exists(ready); ++w) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(xbtest::fs::exists(ready));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Both changes were made before the rebuild began, so the new quantity 9 and the added row N
  // must survive the kill.
  auto s = t.rows("R3");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].q, 9);
  EXPECT_EQ(s[1].card, "N");
  // A second edit of the same document finds its rows.
  t.begin("R3", "P");
  t.line("A", 9, 2, refs[0]);
  // N was appended straight after the only posted row, so its record number is one higher.
  t.line("N", 5, 1, refs[0] + 1);
  Args none;
  t.e->prijem_oprava(none);
  // A is already stored with 9, so the second edit finds it unchanged; only N, going from 4 to 5,
  // is rebuilt.
  EXPECT_EQ(t.e->rebuilt, (std::vector<std::string>{"N"}));
  EXPECT_EQ(t.rows("R3")[1].q, 5);
}

TEST(MovementList, TransfersGetTheirReceiptTwinAtTheEnd) {
  Edit t;
  t.post("P1", "P", "01", "", {{"A", "P", "01", "", "", 10, 2}}, D(2026, 3, 1), "0002");
  t.post("T1", "R", "01", "02", {{"A", "V", "01", "02", "", 5, 2}, {"A", "P", "02", "01", "", 5, 2}}, D(2026, 3, 3),
         "0005");
  t.post("V1", "V", "01", "", {{"A", "V", "01", "", "", 1, 2}, {"A", "P", "01", "", "", -1, 2}}, D(2026, 3, 3), "0004");
  {
    opendbf(Value::character("skl_poh"), Value::number(1));
    xb::Row orphan;
    // This row has no header in skl_dokl. The list must leave it out, or its 99 pieces would count
    // as a movement.
    orphan.set("id_dl", C("GONE")).set("skl_cislo", C("A")).set("pr_vyd", C("P")).set("mnozstvo", N(99));
    xb::session().need("skl_poh").appendRow(orphan);
    xb::session().closeTables();
  }
  EditEngine e;
  e.Init();
  Args a{C("A")};
  e.vyber_poh_sklcis(a);
  xb::Cursor& c = xb::session().need("cislo");
  EXPECT_EQ(c.fieldCount(), 26);
  std::vector<std::string> got;
  for (c.goTop(); !c.eof(); c.skip(1))
    got.push_back(xb::alltrim(c.get("dod_list").str()) + c.get("pr_vyd").str() + xb::alltrim(c.get("sklad").str()) +
                  ">" + xb::alltrim(c.get("csklad").str()));
  // The order is by date, then document number, then receipts before issues, as both 0004 rows
  // show. The receipt half of transfer 0005 is the exception: it follows its issue and has the two
  // warehouses swapped.
  EXPECT_EQ(got, (std::vector<std::string>{"0002P01>", "0004P01>", "0004V01>", "0005V01>02", "0005P02>01"}));
  Args none{C("NONE")};
  e.vyber_poh_sklcis(none);
  // A card without movements still gets an open cursor, just with no records, so a caller can walk
  // it without a special case.
  EXPECT_EQ(xb::session().need("cislo").reccount(), 0u);
}

TEST(PostedEdit, ReturnedGoodsTakeTheLastPurchasePrice) {
  Edit t;
  {
    opendbf(Value::character("druh_skl"), Value::number(1));
    xb::Row c;
    // The last purchase price comes from the card, and it is the 7.5 expected below.
    c.set("skl_cislo", C("A")).set("pos_ncena", N(7.5));
    xb::session().need("druh_skl").appendRow(c);
    xb::session().closeTables();
  }
  t.post("V3", "V", "01", "", {{"A", "V", "01", "", "", -2, 0}, {"A", "V", "01", "", "", 2, 0},
                               {"A", "P", "01", "", "", -1, 0}, {"Z", "V", "01", "", "", -1, 0}});
  EditEngine e;
  e.Init();
  Args none;
  e.kontncminusvyd(none);
  auto s = t.rows("V3");
  ASSERT_EQ(s.size(), 4u);
  // Only a negative issue of a known card takes the price. Each of the other three rows fails one
  // condition: positive quantity, receipt direction, or a card absent from druh_skl.
  EXPECT_EQ(s[0].nc, 7.5);
  EXPECT_EQ(s[1].nc, 0) << "an ordinary issue row";
  EXPECT_EQ(s[2].nc, 0) << "a receipt row";
  EXPECT_EQ(s[3].nc, 0) << "no card";
}

// The recount object of a SQL firm, recording its calls.
class RecountDouble : public xb::Object {
 public:
  std::vector<std::string> cards;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(RecountDouble, xb::Object, b) {
  // The method is registered under its name, so a call by that name on this object lands here. It
  // notes the trimmed card and reports success.
  b.method("sql_aktstav", [](RecountDouble& o, std::vector<Value>& a) {
    o.cards.push_back(a.empty() ? "" : xb::alltrim(a[0].str()));
    return Value::logical(true);
  });
}

// The extra table is created before the firm connects, and the engine is initialised only after
// that. Tests create whatever other server tables they need themselves.
struct Server : trav::sqltest::SqlEnvPg {
  std::shared_ptr<EditEngine> e = std::make_shared<EditEngine>();
  Server() {
    run("CREATE TABLE skl_poh_ttt (id_dl varchar(14), skl_cislo varchar(6), tat varchar(40), ean varchar(14), "
        "koefmn INTEGER)");
    connectFirm();
    e->Init();
  }
  size_t count(const std::string& sql) {
    int h = open();
    xb::odbc::exec(h, sql, "_n");
    const auto* rs = xb::odbc::result("_n");
    // A query without a result yields 999, which differs from every count expected here, so a
    // failed query cannot pass for one.
    return rs && !rs->rows.empty() ? size_t(rs->rows[0][0].toDouble()) : 999;
  }
};

TEST(StockServerSteps, LookupsBindTheirValues) {
  Server t;
  t.run("CREATE TABLE druh_skl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skl_cislo varchar(6), jkpov varchar(14), "
        "objcis varchar(20))");
  t.run("INSERT INTO druh_skl (skl_cislo, jkpov, objcis) VALUES ('    A1', '858001', 'ABC')");
  t.run("CREATE TABLE druh_skl_ean (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, ean varchar(14), skl_cislo varchar(6))");
  t.run("INSERT INTO druh_skl_ean (ean, skl_cislo) VALUES ('999', '    A1')");
  t.server->clearSent();
  Args a{C("    A1"), C("pomdruh")};
  EXPECT_TRUE(t.e->najdisklcislo(a).asBool());
  EXPECT_EQ(xb::alltrim(xb::session().need("pomdruh").get("objcis").str()), "ABC");
  // The quote and the condition inside this value must be compared as plain text, so no card
  // matches. The cursor left by the successful lookup before it has to be closed as well.
  Args miss{C("A1' or '1'='1"), C("pomdruh")};
  EXPECT_FALSE(t.e->najdisklcislo(miss).asBool());
  EXPECT_FALSE(xb::session().used("pomdruh"));
  Args obj{C("ABC"), C("pomobj")};
  EXPECT_TRUE(t.e->najdiobjcislo(obj).asBool());
  // The extra EAN table on the server, with the card table held locally.
  auto& cards = xb::session().createCursor("druh_skl", {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("jkpov", 'C', 14)});
  // The local card table holds only 858002, so the code 999 is not found there and the lookup has
  // to ask druh_skl_ean on the server.
  cards.append({{0, C("    B2")}, {1, C("858002")}});
  Args ean{C("999")};
  EXPECT_EQ(t.e->najdiean(ean).str(), "    A1");
  // Every statement must carry its one value as a parameter, with neither the card nor the code in
  // its text. The four statements are two card lookups, one by objcis and one by EAN.
  for (const auto& s : t.server->sent()) {
    EXPECT_EQ(s.connection, 3) << s.sql;
    EXPECT_EQ(s.sql.find("A1"), std::string::npos) << s.sql;
    EXPECT_EQ(s.sql.find("999"), std::string::npos) << s.sql;
    EXPECT_EQ(s.params.size(), 1u) << s.sql;
  }
  EXPECT_EQ(t.server->sent().size(), 4u);
}

TEST(StockServerSteps, SpecialPricesAreReadWithTheCardBound) {
  Server t;
  t.run("CREATE TABLE druh_skl_ceny (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skl_cislo varchar(6), partner varchar(4), "
        "partskup varchar(5), partret varchar(5), akcia bit, id_akcia INTEGER, zac_ob datetime, kon_ob datetime, "
        "mena varchar(3), p_c numeric(12,3), p_cd numeric(12,3))");
  t.run("INSERT INTO druh_skl_ceny (skl_cislo, partner, partskup, partret, akcia, id_akcia, mena, p_c, p_cd) "
        "VALUES ('    A1', '', '', '', 0, 0, '', 7, 8.4)");
  xb::vars().declarePublic("s_cepa").value = Value::logical(true);
  auto& card = xb::session().createCursor("pomdruh", {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("p_ci", 'N', 12, 3),
                                                     xb::dbf::field("p_cdi", 'N', 12, 3), xb::dbf::field("dan", 'N', 2, 0)});
  card.append({{0, C("    A1")}, {1, N(10)}, {2, N(12)}, {3, N(20)}});
  t.e->prvyd = "V";
  t.server->clearSent();
  // The elements after the alias receive results: the engine writes the prices back into this
  // list.
  Args a{C("pomdruh"), N(0), N(0), N(0), N(0), N(0)};
  t.e->zistiprcenu(a);
  // The price 7 and the price with tax 8.4 come from the server row and replace the 10 and 12 of
  // the card.
  EXPECT_EQ(a[1].toDouble(), 7);
  EXPECT_EQ(a[2].toDouble(), 8.4);
  EXPECT_TRUE(t.e->lakccena);
  auto sent = t.sentWith("druh_skl_ceny");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].connection, 3);
  ASSERT_EQ(sent[0].params.size(), 1u);
  EXPECT_EQ(sent[0].params[0].value.str(), "    A1");
}

TEST(StockServerSteps, TrackAndTraceCodesReplaceTheOldSet) {
  Server t;
  auto fa = std::make_shared<udajefaktury>();
  xb::vars().declarePublic("fa").value = Value::object(fa);
  // The apostrophe in the key would end a quoted literal early if the key were pasted into the
  // statement.
  fa->set("id_dl", C("K'1"));
  stock::create_skv();
  xb::Cursor& tat = xb::session().need("skv_tat");
  for (int i = 0; i < 2; ++i) {
    xb::Row r;
    r.set("sklcis", C("A")).set("tat", C(" T" + std::to_string(i) + " ")).set("ean", C("858")).set("koefmn", N(10));
    tat.appendRow(r);
  }
  Args none;
  t.server->clearSent();
  t.e->zapis_skv_tat(none);
  t.e->zapis_skv_tat(none);
  auto sent = t.sentWith("skl_poh_ttt");
  // Each run sends one delete and two inserts, so two runs make 6 statements.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(xb::lower(sent[0].sql).rfind("delete", 0), 0u);
  for (const auto& s : sent) {
    EXPECT_EQ(s.connection, 3);
    EXPECT_EQ(s.sql.find("K'1"), std::string::npos) << "values are bound";
  }
  // Two rows and not four: the second run removed the set of the first. The doubled apostrophe is
  // how this literal writes the key K'1.
  EXPECT_EQ(t.count("select count(*) from skl_poh_ttt where id_dl = 'K''1'"), 2u);
  EXPECT_EQ(t.count("select count(*) from skl_poh_ttt where tat = 'T1' and koefmn = 10"), 1u);
}

TEST(StockServerSteps, RebuildProcedureAndFailedMovementQuery) {
  Server t;
  t.server->clearSent();
  // This value is expected back as the second parameter of the procedure, after the card.
  t.e->s_ako = 1;
  Args a{C("A1")};
  t.e->fifopol_new(a);
  auto sent = t.sentWith("s_fifopol");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].connection, 3);
  ASSERT_EQ(sent[0].params.size(), 2u);
  EXPECT_EQ(sent[0].params[0].value.str(), "A1");
  EXPECT_EQ(sent[0].params[1].value.toDouble(), 1);
  EXPECT_TRUE(t.e->rebuilt.empty()) << "no rebuild of its own on SQL Server";
  t.e->vyber_poh_sklcis(a);  // the stand-in has no movement tables
  // A failed query leaves no cursor at all, unlike a card without movements, and the user gets a
  // message.
  EXPECT_FALSE(xb::session().used("cislo"));
  auto boxes = trav::sqltest::shownOf(*t.shown, "MESSAGEBOX");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "chyba pri vykonani prikazu na SQL...");
}

TEST(StockServerSteps, EditRecountsEveryRebuiltCard) {
  Server t;
  auto recount = std::make_shared<RecountDouble>();
  t.e->ossql = recount;
  auto fa = std::make_shared<udajefaktury>();
  xb::vars().declarePublic("fa").value = Value::object(fa);
  fa->set("id_dl", C("R9"));
  fa->set("sklad", C("01"));
  // The document's rows as the form's loader leaves them in the cursor.
  auto& poh = xb::session().createCursor(
      "skl_poh", {xb::dbf::field("id_riadok", 'I', 4), xb::dbf::field("id_dl", 'C', 14),
                  xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("pr_vyd", 'C', 1),
                  xb::dbf::field("mnozstvo", 'N', 12, 3), xb::dbf::field("nak_cena", 'N', 12, 3),
                  xb::dbf::field("kluc", 'C', 20), xb::dbf::field("rez1", 'C', 16)});
  // The rows are identified by id_riadok, 40 and 41, not by record number. The lines below carry
  // these values in povzaznam.
  poh.append({{0, Value::integer(40)}, {1, C("R9")}, {2, C("A")}, {3, C("P")}, {4, N(5)}, {5, N(1)}});
  poh.append({{0, Value::integer(41)}, {1, C("R9")}, {2, C("B")}, {3, C("P")}, {4, N(5)}, {5, N(1)}});
  stock::create_skv();
  xb::Cursor& skv = xb::session().need("skv");
  skv.append({{skv.fieldIndex("sklcis"), C("A")}, {skv.fieldIndex("mnozstvo"), N(6)}, {skv.fieldIndex("n_cena"), N(1)},
              {skv.fieldIndex("povzaznam"), Value::integer(40)}});
  skv.append({{skv.fieldIndex("sklcis"), C("B")}, {skv.fieldIndex("mnozstvo"), N(5)}, {skv.fieldIndex("n_cena"), N(1)},
              {skv.fieldIndex("povzaznam"), Value::integer(41)}});
  Args none;
  t.e->prijem_oprava(none);
  // A went from 5 to 6 while B stayed at 5, so A alone is rebuilt and then recounted through the
  // object in ossql.
  EXPECT_EQ(t.e->rebuilt, (std::vector<std::string>{"A"}));
  EXPECT_EQ(recount->cards, (std::vector<std::string>{"A"}));
  poh.go(1);
  // The edit also changes the row in the loaded cursor itself.
  EXPECT_EQ(poh.get("mnozstvo").toDouble(), 6);
}

}  // namespace
