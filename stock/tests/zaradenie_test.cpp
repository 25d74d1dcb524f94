// The document save on real DBF/CDX/FPT tables: the key, the header, the
// transaction with its rollback, two writers on one card, a writer killed
// part-way. The posting methods are test doubles that write the rows the
// real ones would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/testing/child_holding.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;

// The warehouses the stock database is made for. Documents use "01", whose stock is the card's
// stav01; "02" is the target of the transfer.
const std::vector<std::string> kWarehouses = {"01", "02"};

// Posting as the real methods do it: one movement and one pairing per
// line, the card's stock lowered (issue) or raised (receipt) in the
// buffered card table. `pause` runs after the card changed.
class PostingEngine : public skladengine {
 public:
  // Runs at the end of post, when the rows are written to the buffered tables but the save has not
  // committed them. Tests use it to wait for another process, to fail an append or to kill the
  // writer.
  std::function<void()> pause;
  // Counts the calls of both correction methods, which write no rows, so a test can see whether an
  // edit got as far as posting.
  int edits = 0;
  // Runs before the real settlement of the order the issue names.
  std::function<void()> beforeSettling;
  // Gives a test a moment between the commit of the document and the settlement of its order, then
  // lets the real method do the work.
  Value obj_parrez(Args& a) override {
    if (beforeSettling) beforeSettling();
    return skladengine::obj_parrez(a);
  }
  Value prijem(Args&) override { return post(+1); }
  Value vydaj(Args&) override { return post(-1); }
  Value vydaj_oprava(Args&) override {
    ++edits;
    return Value::logical(true);
  }
  Value prijem_oprava(Args&) override {
    ++edits;
    return Value::logical(true);
  }
  // Writes one row to skl_poh and one to skl_pnc for each live line with a quantity and moves the
  // card's stock by sign * quantity. An issue of 3 from 100 gives 100 + (-1) * 3 = 97.
  Value post(int sign) {
    auto& s = xb::session();
    auto fa = faObject();
    // The key is taken from the header, so the save must have set id_dl before it posts. The
    // warehouse is trimmed because it becomes part of a column name: "stav" + "01".
    const std::string key = fa->get("id_dl").str(), whs = xb::alltrim(fa->get("sklad").str());
    auto& skv = s.need("skv");
    auto& poh = s.need("skl_poh");
    auto& pnc = s.need("skl_pnc");
    auto& cards = s.need("druh_skl");
    for (uint32_t r = 1; r <= skv.reccount(); ++r) {
      skv.go(r);
      // Going by record number also reaches deleted lines, so they are passed over here. Lines
      // with quantity 0 leave no movement, though they stay in skv.
      if (skv.deleted() || skv.get("mnozstvo").toDouble() == 0) continue;
      const std::string card = skv.get("sklcis").str();
      const double q = skv.get("mnozstvo").toDouble();
      xb::Row m;
      m.set("id_dl", C(key)).set("skl_cislo", C(card)).set("pr_vyd", C(sign > 0 ? "P" : "V"));
      m.set("mnozstvo", N(q)).set("sklad", C(whs)).set("nak_cena", N(10));
      poh.appendRow(m);
      pnc.appendRow(m);
      cards.setOrder("skl_cislo");
      // The number is padded to the six characters of the key so that the seek matches the whole
      // of it. A card that is not found keeps its movement but moves no stock.
      if (cards.seek(C(xb::padr(card, 6)))) {
        // The total and the warehouse's own stock change together, so both stay in step for a
        // reader of either column.
        cards.replace({{"stav", N(cards.get("stav").toDouble() + sign * q)},
                       {"stav" + whs, N(cards.get("stav" + whs).toDouble() + sign * q)}});
      }
    }
    // The cost the save is expected to put in the header's nak_cena; the first test reads it back.
    ncelncena = 123.45;
    if (pause) pause();
    return Value::logical(true);
  }
};

// A firm with a new stock database and one card, "42", with 100 pieces, all in warehouse 01. The
// stock the tests expect is counted from that 100. A test adds lines, calls save and then checks
// with stored what reached the disk.
struct Save {
  Firm f;
  std::shared_ptr<PostingEngine> e;
  std::shared_ptr<udajefaktury> fa;
  Save() {
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), kWarehouses, &err)) << err;
    xb::session().closeTables();
    opendbf(Value::character("druh_skl"), Value::number(1));
    auto& c = xb::session().need("druh_skl");
    xb::Row r;
    r.set("skl_cislo", C("42")).set("stav", N(100)).set("stav01", N(100));
    c.appendRow(r);
    // Closed again so that the first save does not start with the card table left open by this
    // setup.
    xb::session().closeTables();
    fresh();
  }
  // A new engine, header and line cursor in the current runtime.
  void fresh() {
    // Also needed before each further document: the engine keeps the state of the last save and
    // the header its key. Settings are not touched here; those go only with a restart of the
    // runtime.
    e = std::make_shared<PostingEngine>();
    e->Init();
    e->prvyd = "V";
    fa = std::make_shared<udajefaktury>();
    // Takes the place of the previous document's header in the public variable.
    xb::vars().declarePublic("fa").value = Value::object(fa);
    // Ten characters leave room in a key of 14 for "_" and a unique part of three. Tests with
    // longer numbers use this to make keys that cannot be varied.
    fa->set("dod_list", C("1234567890"));
    fa->set("datum", D(2026, 3, 15));
    fa->set("sklad", C("01"));
    fa->set("druhobratu", C("01"));
    stock::create_skv();
  }
  // Adds a line at the fixed price of 20. Tests pass quantity 0 for a line the user has emptied.
  void line(const std::string& card, double q) {
    auto& skv = xb::session().need("skv");
    xb::Row r;
    r.set("sklcis", C(card)).set("mnozstvo", N(q)).set("cena", N(20));
    skv.appendRow(r);
  }
  // Without an argument the engine finds or builds the key itself; an argument is the key to use.
  bool save(Args a = {}) { return e->zaradenie(a).asBool(); }
  // The rows of a table as stored, read in a fresh runtime.
  struct Stored {
    // `deleted` counts the rows of skl_dokl_del, the log of removed documents, not records marked
    // as deleted.
    size_t docs = 0, moves = 0, pairs = 0, deleted = 0;
    double stav = 0;
  };
  // Closes everything and restarts before reading, so that rows still held in a buffer are not
  // taken for stored ones. Afterwards the runtime is new: settings made earlier are gone, and a
  // test that saves again must call fresh first.
  Stored stored() {
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
    f.restart();
    Stored s;
    auto count = [](const char* t) {
      opendbf(Value::character(t), Value::number(1));
      auto& c = xb::session().need(t);
      size_t n = 0;
      for (uint32_t r = 1; r <= c.reccount(); ++r) {
        c.go(r);
        // Adds 1 for a live record and 0 for one marked deleted, since reccount includes both.
        n += !c.deleted();
      }
      return n;
    };
    s.docs = count("skl_dokl");
    s.moves = count("skl_poh");
    s.pairs = count("skl_pnc");
    s.deleted = count("skl_dokl_del");
    opendbf(Value::character("druh_skl"), Value::number(1));
    auto& c = xb::session().need("druh_skl");
    // The firm has a single card, so the first record is card 42.
    c.goTop();
    s.stav = c.get("stav").toDouble();
    return s;
  }
  // Reads from the first header of the table, so it suits tests that expect one document.
  Value header(const char* col) {
    opendbf(Value::character("skl_dokl"), Value::number(1));
    auto& c = xb::session().need("skl_dokl");
    c.goTop();
    return c.get(col);
  }
};

TEST(Save, NewIssueIsStoredUnderABuiltKey) {
  Save t;
  t.line("42", 3);
  // A line with no quantity must not count: one item in npocetpol and one movement are expected.
  t.line("42", 0);
  ASSERT_TRUE(t.save());
  const std::string key = t.fa->get("id_dl").str();
  // Ten characters of the number, "_" and a unique part of three make 14. The unique part differs
  // from save to save, so only the first eleven are compared.
  EXPECT_EQ(key.size(), 14u);
  EXPECT_EQ(key.substr(0, 11), "1234567890_");
  EXPECT_EQ(t.e->npocetpol, 1);
  // Checked before stored, which closes these cursors.
  for (const char* a : {"skl_poh", "skl_dokl", "druh_skl"}) EXPECT_EQ(xb::session().need(a).buffering(), 3) << a;
  auto s = t.stored();
  EXPECT_EQ(s.docs, 1u);
  EXPECT_EQ(s.moves, 1u);
  EXPECT_EQ(s.stav, 97);
  EXPECT_EQ(xb::rtrim(t.header("id_dl").str()), key);
  EXPECT_DOUBLE_EQ(t.header("nak_cena").toDouble(), 123.45);
  EXPECT_EQ(t.header("pr_vyd").str(), "V");
}

TEST(Save, TransferIsKindNineAndNewDocumentsLockWhenSet) {
  Save t;
  t.f.setting("s_uzaut", L(true));
  t.f.setting("s_uzamk", L(true));
  t.e->prvyd = "R";
  t.fa->set("csklad", C("02"));
  // Longer than the 254 characters a DBF character column can hold, so the whole note comes back
  // only if it went to the memo file.
  const std::string note(300, 'n');
  t.fa->set("poznfull", C(note));
  t.line("42", 1);
  ASSERT_TRUE(t.save());
  // fresh had set "01"; the save itself changes the kind for a transfer.
  EXPECT_EQ(t.fa->get("druhobratu").str(), "09");
  const std::string key = t.fa->get("id_dl").str();
  t.stored();
  // The long note lies in the memo file, found by the key's tag.
  opendbf(Value::character("skl_dokl_pozn"), Value::number(1));
  auto& pozn = xb::session().need("skl_dokl_pozn");
  pozn.setOrder("kluc");
  ASSERT_TRUE(pozn.seek(C(key)));
  EXPECT_EQ(pozn.get("poznamka").str(), note);
  EXPECT_EQ(t.header("druh_poh").str(), "09");
  EXPECT_TRUE(t.header("blok").asBool());
  // An edit leaves the lock as it is stored.
  xb::session().need("skl_dokl").replace("blok", L(false));
  xb::session().closeTables();
  t.fresh();
  // The restart in stored dropped the settings. They are set again so that the last check proves
  // the edit ignores them, not that they were off.
  t.f.setting("s_uzaut", L(true));
  t.f.setting("s_uzamk", L(true));
  // An edit is made by this flag together with the id_dl of a stored document.
  t.e->luprava = true;
  t.e->prvyd = "R";
  t.fa->set("id_dl", C(key));
  t.line("42", 1);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(t.e->edits, 1);
  t.stored();
  EXPECT_FALSE(t.header("blok").asBool());
}

TEST(Save, HostPresetKeyAndArgument) {
  Save t;
  auto host = std::make_shared<xb::EmptyObject>();
  host->addProperty("cdodlist", C("X1"));
  t.e->Init(host);
  t.line("42", 1);
  ASSERT_TRUE(t.save());
  // A preset key is taken as it is, with no "_" and no unique part.
  EXPECT_EQ(t.fa->get("id_dl").str(), "X1");
  t.fresh();
  // fresh made a new engine, which has to be given the host again. The argument then goes before
  // the host's preset and is written back to it.
  t.e->Init(host);
  t.line("42", 1);
  ASSERT_TRUE(t.save({C("Y2")}));
  EXPECT_EQ(host->get("cdodlist").str(), "Y2");
  EXPECT_EQ(t.fa->get("id_dl").str(), "Y2");
}

TEST(Save, KeyWithoutAUniquePartThatIsTakenIsRefused) {
  Save t;
  // Thirteen characters and "_" fill the key of 14, so no unique part fits and a second document
  // of this number can only get the same key.
  t.fa->set("dod_list", C("1234567890123"));
  t.line("42", 1);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(t.fa->get("id_dl").str(), "1234567890123_");
  t.fresh();
  t.fa->set("dod_list", C("1234567890123"));
  t.line("42", 1);
  EXPECT_FALSE(t.save());
  ASSERT_FALSE(t.f.shown->shown.empty());
  EXPECT_NE(t.f.shown->shown.back().text.find("1234567890123"), std::string::npos);
  auto s = t.stored();
  EXPECT_EQ(s.docs, 1u);
  EXPECT_EQ(s.moves, 1u);
  // Only the first issue of 1 left the stock: 100 - 1 = 99.
  EXPECT_EQ(s.stav, 99);
}

TEST(Save, APresetOrPassedKeyThatIsTakenIsRefused) {
  struct Case {
    const char* name;
    bool passed;  // the key comes as the argument, not as the host's preset
  };
  for (const Case c : {Case{"preset", false}, Case{"argument", true}}) {
    SCOPED_TRACE(c.name);
    Save t;
    t.line("42", 1);
    ASSERT_TRUE(t.save());
    const std::string key = t.fa->get("id_dl").str();
    t.fresh();
    auto host = std::make_shared<xb::EmptyObject>();
    // For the argument case the preset is empty, so the taken key can come from the argument
    // alone.
    host->addProperty("cdodlist", C(c.passed ? "" : key));
    t.e->Init(host);
    // A quantity other than the first save's: had the refused document been posted, the stock
    // would be 97 and not 99.
    t.line("42", 2);
    Args a;
    if (c.passed) a.push_back(C(key));
    EXPECT_FALSE(t.save(a));
    ASSERT_FALSE(t.f.shown->shown.empty());
    EXPECT_NE(t.f.shown->shown.back().text.find("už existuje"), std::string::npos);
    auto s = t.stored();
    EXPECT_EQ(s.docs, 1u);
    EXPECT_EQ(s.moves, 1u);
    EXPECT_EQ(s.stav, 99);
  }
}

TEST(Save, AnEmptyKeyLeftByAnEmptyArgumentIsRefused) {
  Save t;
  auto host = std::make_shared<xb::EmptyObject>();
  host->addProperty("cdodlist", C(""));
  t.e->Init(host);
  // The preset, the header and the argument are all empty here, so there is no key to store the
  // document under.
  t.fa->set("id_dl", C(""));
  t.line("42", 1);
  EXPECT_FALSE(t.save({C("")}));
  EXPECT_EQ(t.stored().docs, 0u);
}

TEST(Save, ACardLockedAfterTheCommitIsLoggedAndWrittenAtItsNextSave) {
  Save t;
  t.f.setting("o_rez", L(true));
  {
    opendbf(Value::character("druh_skl"), Value::number(1));
    auto& c = xb::session().need("druh_skl");
    c.goTop();
    // The reservation that the order's settlement is to lower. The issue of 2 should leave 5 - 2 =
    // 3.
    c.replace("rez_obj", N(5));
    xb::session().closeTables();
  }
  t.fresh();
  // Another user holds the card from the commit until after the settlement.
  std::unique_ptr<xbtest::ChildHolding> other;
  // The lock is taken in this hook because at that point the document is already committed. Taken
  // earlier, it would stand in the way of the save's own write to the card.
  t.e->beforeSettling = [&] {
    other = std::make_unique<xbtest::ChildHolding>([&] {
      // The child needs a runtime and file handles of its own, so that its record lock counts as
      // another user's.
      t.f.restart();
      opendbf(Value::character("druh_skl"), Value::number(1));
      return xb::session().need("druh_skl").table()->rlock(1);
    });
  };
  // Names the order to settle. The hook fills `other` only when the settlement is reached, which
  // is what the assertion after the save checks.
  t.fa->set("id_obj", C("OBJ_1"));
  t.line("42", 2);
  ASSERT_TRUE(t.save());
  ASSERT_TRUE(other) << "the order was not settled";
  ASSERT_TRUE(other->holding());
  bool logged = false;
  for (const auto& m : t.f.shown->shown)
    logged = logged || (m.kind == "LOG" && m.text.find("42") != std::string::npos);
  EXPECT_TRUE(logged);
  // Released only after the save has returned, so the settlement could not have got the card by
  // waiting.
  other->release();
  EXPECT_FALSE(xb::session().need("druh_skl").hasPending());
  // The change waits in the firm, not in this program: it ends here.
  auto waiting = [&] {
    std::vector<std::string> out;
    // Opened as a plain table, past the session's cursors and buffers, to see what is really in
    // the file.
    auto w = xb::dbf::Table::open(t.f.path("druh_skl_odloz.dbf"), xb::dbf::OpenMode::Shared);
    for (uint32_t r = 1; r <= w->recordCount(); ++r) {
      auto rec = w->read(r);
      if (!rec.deleted())
        out.push_back(xb::alltrim(rec.field("skl_cislo").str()) + "|" + xb::alltrim(rec.field("stlpec").str()) + "|" +
                      xb::alltrim(xb::str(rec.field("zmena").toDouble(), 10, 1)));
    }
    return out;
  };
  // The change waits as a difference, not as the value 3, so it can be added to whatever the card
  // holds when it is next saved.
  EXPECT_EQ(waiting(), (std::vector<std::string>{"42|rez_obj|-2.0"}));
  // Closed before the fork so that the child does not start with this process's tables open.
  xb::session().closeTables();
  // Another program (another workstation, or this one after a restart) saves
  // the card next and stores the release of the reservation with it.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child begins as another program would, with nothing in memory about the waiting change.
    // Its own document names no order, so it brings no release of its own.
    t.f.restart();
    t.fresh();
    t.fa->set("dod_list", C("77"));
    t.line("42", 1);
    ::_exit(t.save() ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  auto s = t.stored();
  EXPECT_EQ(s.docs, 2u);
  // Both issues are in: 100 - 2 - 1 = 97.
  EXPECT_EQ(s.stav, 97);
  opendbf(Value::character("druh_skl"), Value::number(1));
  auto& c = xb::session().need("druh_skl");
  c.goTop();
  // 5 - 2 = 3. Had the waiting change been lost this would be 5, and applied twice it would be 1.
  EXPECT_EQ(c.get("rez_obj").toDouble(), 3);
  EXPECT_TRUE(waiting().empty()) << "a waiting change is stored once";
}

TEST(Save, AFailedWriteOfThePairingsLeavesNothing) {
  Save t;
  // Another program holds the pairing table locked.
  xbtest::ChildHolding other([&] {
    t.f.restart();
    opendbf(Value::character("skl_pnc"), Value::number(1));
    // A lock on the whole table, held until release, so no pairing row can be written while the
    // save runs.
    return xb::session().need("skl_pnc").table()->flock();
  });
  ASSERT_TRUE(other.holding());
  // Limits the tries for a lock, so the save fails soon and does not wait for the child.
  xb::rt().set.reprocess = 1;
  t.line("42", 3);
  EXPECT_FALSE(t.save());
  other.release();
  for (const char* a : {"skl_poh", "skl_pnc", "skl_dokl", "druh_skl", "sklad"})
    if (auto* cur = xb::session().cursor(a)) {
      EXPECT_FALSE(cur->hasPending()) << a;
    }
  // A failed save must also end its transaction; one left open would take in whatever this program
  // writes next.
  EXPECT_EQ(xb::txnLevel(), 0);
  auto s = t.stored();
  EXPECT_EQ(s.docs, 0u);
  EXPECT_EQ(s.moves, 0u);
  EXPECT_EQ(s.pairs, 0u);
  EXPECT_EQ(s.stav, 100);
}

TEST(Save, AFailedAppendOfThePostingFailsTheSave) {
  Save t;
  t.line("42", 3);
  t.e->pause = [&] {
    // The only column is one digit wide, too narrow for what objinsert is to append. This runs
    // inside post, which still returns true, so the save has to learn of the failed append in
    // another way than by the result of the posting.
    xb::session().createCursor("narrow", {xb::dbf::field("original", 'N', 1, 0)});
    Args none, into{C("narrow")};
    t.e->objcreate(none);
    t.e->objinsert(into);
  };
  EXPECT_FALSE(t.save());
  auto s = t.stored();
  EXPECT_EQ(s.docs, 0u);
  EXPECT_EQ(s.moves, 0u);
  EXPECT_EQ(s.stav, 100);
}

// An edit whose lines are all empty removes the header, the movements and the pairings and leaves
// one row in skl_dokl_del with the key and the number. The stock is not checked, as the correction
// methods here do not give it back.
TEST(Save, EditWithoutLinesDeletesTheDocumentAndLogsIt) {
  Save t;
  t.line("42", 3);
  ASSERT_TRUE(t.save());
  const std::string key = t.fa->get("id_dl").str();
  xb::session().closeTables();
  t.fresh();
  t.e->luprava = true;
  t.e->prvyd = "V";
  t.fa->set("id_dl", C(key));
  t.line("42", 0);
  ASSERT_TRUE(t.save());
  auto s = t.stored();
  EXPECT_EQ(s.docs, 0u);
  EXPECT_EQ(s.moves, 0u);
  EXPECT_EQ(s.pairs, 0u);
  EXPECT_EQ(s.deleted, 1u);
  opendbf(Value::character("skl_dokl_del"), Value::number(1));
  auto& d = xb::session().need("skl_dokl_del");
  d.goTop();
  EXPECT_EQ(xb::rtrim(d.get("pdoklad").str()), key);
  EXPECT_EQ(xb::rtrim(d.get("doklad").str()), "1234567890");
}

TEST(Save, EditOfAMissingHeaderIsRefusedBeforePosting) {
  Save t;
  t.e->luprava = true;
  t.fa->set("id_dl", C("NOSUCH_KEY"));
  t.line("42", 3);
  EXPECT_FALSE(t.save());
  // No correction method ran, so the refusal came before any posting.
  EXPECT_EQ(t.e->edits, 0);
  ASSERT_FALSE(t.f.shown->shown.empty());
  EXPECT_NE(t.f.shown->shown.back().text.find("NOSUCH_KEY"), std::string::npos);
  auto s = t.stored();
  // The counts are unsigned, so their sum is 0 only when each of them is 0.
  EXPECT_EQ(s.docs + s.moves + s.deleted, 0u);
}

TEST(Save, IntrastatFieldsOnReceiptsAndIssues) {
  struct Case {
    std::string prvyd;
    bool instat;
    std::string podm, reg;
    // What the header is expected to hold: reg_urc is kept on a receipt and left empty on an
    // issue, while dod_podm is kept on both when s_instat is on.
    std::string podmStored, regStored;
  } cases[] = {{"P", true, "EXW", "SK", "EXW", "SK"}, {"V", true, "EXW", "SK", "EXW", ""}, {"V", false, "", "SK", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prvyd + c.podm);
    Save t;
    t.f.setting("s_instat", L(c.instat));
    t.e->prvyd = c.prvyd;
    t.fa->set("dod_podm", C(c.podm));
    t.fa->set("reg_urc", C(c.reg));
    t.line("42", 1);
    ASSERT_TRUE(t.save());
    t.stored();
    EXPECT_EQ(xb::alltrim(t.header("dod_podm").str()), c.podmStored);
    EXPECT_EQ(xb::alltrim(t.header("reg_urc").str()), c.regStored);
  }
}

// Two programs post an issue on the same card at once: both read the card
// before either writes; neither change may be lost.
TEST(Save, TwoWritersOnOneCardKeepBothChanges) {
  Save t;
  auto results = inTwoProcesses(t.f.dir.str(), [&](int i) {
    // After the fork each process builds its own runtime, so the two share the files on disk but
    // no cursors or buffers.
    t.f.restart();
    t.fresh();
    // Different numbers, D0 and D1, so the two documents compete for the card and not for a key.
    t.fa->set("dod_list", C("D" + std::to_string(i)));
    t.line("42", i == 0 ? 3 : 5);
    // Both meet after changing the card in their buffers and before the commit, so each has read
    // 100. If the later one simply stored its own result, 97 or 95 would remain; with both changes
    // kept it is 100 - 3 - 5 = 92.
    t.e->pause = [&] { meetTheOther(t.f.dir.str(), i); };
    return std::string(t.save() ? "ok" : "failed");
  });
  for (int i = 0; i < 2; ++i) EXPECT_EQ(results[size_t(i)], "ok") << i;
  auto s = t.stored();
  EXPECT_EQ(s.docs, 2u);
  EXPECT_EQ(s.moves, 2u);
  EXPECT_EQ(s.stav, 92);
  opendbf(Value::character("druh_skl"), Value::number(1));
  EXPECT_EQ(xb::session().need("druh_skl").get("stav01").toDouble(), 92);
}

// Two workstations save a new document of the same number (a key without a
// unique part) at the same moment, each with and without a pause between
// the key's look-up and the header's write: one is stored, the other is
// refused with the existing key's message and writes nothing.
TEST(Save, TwoWorkstationsSavingOneNewKeyStoreItOnce) {
  for (int pauseMs : {0, 150}) {
    // Which process comes first depends on timing, so each pause is tried twenty times.
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE("pause " + std::to_string(pauseMs) + " run " + std::to_string(run));
      Save t;
      auto results = inTwoProcesses(t.f.dir.str(), [&](int i) {
        t.f.restart();
        t.fresh();
        t.fa->set("dod_list", C("1234567890123"));
        // The quantities 1 and 2 show whose document was stored: 99 pieces are left when process 0
        // wins and 98 when process 1 does.
        t.line("42", i + 1);
        // The two meet before the save begins, so that both look the key up at nearly the same
        // time.
        meetTheOther(t.f.dir.str(), i);
        if (pauseMs > 0) stock::setKeyProbe([&] { std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); });
        const bool ok = t.save();
        // A child can hand back only text, so the result goes in front of "|" and the last message
        // shown, if there was one, behind it.
        return (ok ? "ok|" : "refused|") + (t.f.shown->shown.empty() ? std::string() : t.f.shown->shown.back().text);
      });
      int saved = 0, refused = 0;
      double left = 100;
      for (int i = 0; i < 2; ++i) {
        const std::string& r = results[size_t(i)];
        // rfind from position 0 matches only at the start, so a message that contains "ok|" would
        // not count as saved.
        if (r.rfind("ok|", 0) == 0) {
          ++saved;
          left -= i + 1;
        } else {
          ++refused;
          EXPECT_NE(r.find("Doklad číslo 1234567890123 už existuje"), std::string::npos) << r;
        }
      }
      EXPECT_EQ(saved, 1);
      EXPECT_EQ(refused, 1);
      auto s = t.stored();
      EXPECT_EQ(s.docs, 1u);
      EXPECT_EQ(s.moves, 1u);
      EXPECT_EQ(s.pairs, 1u);
      EXPECT_EQ(s.stav, left) << "the refused save moved no stock";
      // Stops at the first run that fails; the remaining ones would only repeat the report.
      if (HasFailure()) return;
    }
  }
}

// A writer killed while it commits leaves the set as before or the whole
// document; never a part of it.
TEST(Save, WriterKilledPartWayLeavesTheSetWholeOrAsBefore) {
  // Step 0 kills the writer at the end of posting, before the commit. Steps 1 to 3 kill it at that
  // step of the commit.
  for (int step : {0, 1, 2, 3}) {
    SCOPED_TRACE(step);
    Save t;
    pid_t pid = ::fork();
    if (pid == 0) {
      t.f.restart();
      t.fresh();
      // Two lines, so that a document stored in part would show: whole means 2 movements, 2
      // pairings and 100 - 3 - 2 = 95 pieces.
      t.line("42", 3);
      t.line("42", 2);
      if (step == 0) t.e->pause = [] { ::raise(SIGKILL); };
      else xb::setCommitProbe([step](int s) {
          if (s == step) ::raise(SIGKILL);
        });
      t.save();
      ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Proves the child was really killed. Had the step not been reached, it would have exited
    // normally and the test would say nothing.
    ASSERT_TRUE(WIFSIGNALED(st));
    auto s = t.stored();
    // Either outcome is accepted, but all the tables must agree with the header.
    if (s.docs == 0) {
      EXPECT_EQ(s.moves, 0u);
      EXPECT_EQ(s.pairs, 0u);
      EXPECT_EQ(s.stav, 100);
    } else {
      EXPECT_EQ(s.docs, 1u);
      EXPECT_EQ(s.moves, 2u);
      EXPECT_EQ(s.pairs, 2u);
      EXPECT_EQ(s.stav, 95);
    }
    // Up to step 1 nothing of the document may be found; from step 2 on it may be there whole.
    if (step <= 1) {
      EXPECT_EQ(s.docs, 0u);
    }
  }
}

}  // namespace

#include "stock/stock_host.h"
#include "xbase/data/commands.h"

namespace {

// Orders: the header table is the firm's own, made here with the columns the
// save writes.
struct OrderSave : Save {
  std::shared_ptr<stock_host> host = std::make_shared<stock_host>();
  OrderSave() {
    xb::createTableWithRows(f.path("o_dokl.dbf"),
                            {xb::dbf::field("id_obj", 'C', 14), xb::dbf::field("doklad", 'C', 10),
                             xb::dbf::field("obj_cislo", 'C', 10), xb::dbf::field("datum", 'D', 8),
                             xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("poloziek", 'N', 4, 0),
                             xb::dbf::field("ine1", 'C', 20), xb::dbf::field("id_objtyp", 'C', 3),
                             xb::dbf::field("druh_poh", 'C', 2)},
                            {});
    orderMode();
  }
  // To be called after each fresh, which makes a new engine without this host and without the
  // order flag.
  void orderMode() {
    e->Init(host);
    e->lobjed = true;
    e->prvyd = "V";
  }
  // The number and ine1 of each live header in the order they were stored, read after the tables
  // are closed and opened again.
  std::vector<std::pair<std::string, std::string>> headers() {
    xb::session().closeTables();
    opendbf(Value::character("o_dokl"), Value::number(1));
    auto& c = xb::session().need("o_dokl");
    std::vector<std::pair<std::string, std::string>> out;
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (!c.deleted()) out.emplace_back(xb::rtrim(c.get("obj_cislo").str()), xb::rtrim(c.get("ine1").str()));
    }
    return out;
  }
};

TEST(OrderSave, EmptiedOrderKeepsItsHeaderOnlyUnderTheJobForm) {
  // The same edit under two form names: the emptied order keeps its header under O_ZAKAZKA and
  // loses it under S_DOKLAD.
  for (const std::string name : {"O_ZAKAZKA", "S_DOKLAD"}) {
    SCOPED_TRACE(name);
    OrderSave t;
    t.line("42", 2);
    ASSERT_TRUE(t.save());
    const std::string key = t.fa->get("id_dl").str();
    xb::session().closeTables();
    t.fresh();
    t.orderMode();
    t.host->Name = name;
    t.e->luprava = true;
    t.fa->set("id_dl", C(key));
    t.line("42", 0);
    ASSERT_TRUE(t.save());
    EXPECT_EQ(t.headers().size(), name == "O_ZAKAZKA" ? 1u : 0u);
  }
}

TEST(OrderSave, TwoPromotionsMakeBonusOrdersWithTheirLines) {
  OrderSave t;
  auto& s = xb::session();
  {
    // Creating the cursors changes the selected work area; the guard puts the earlier one back at
    // the end of the block.
    xb::SelectGuard keep;
    auto& b = s.createCursor("akcmbonus", {xb::dbf::field("id_ma", 'N', 6, 0), xb::dbf::field("bonuspoc", 'N', 6, 0),
                                           xb::dbf::field("rozvozy", 'L', 1), xb::dbf::field("id_objtyp", 'C', 3),
                                           xb::dbf::field("id_obj", 'C', 14)});
    // Each value comes with the index of its column. This row asks for promotion 5 twice, and its
    // true in rozvozy leads to a key with "M"; the false of the next row leads to "N".
    b.append({{0, N(5)}, {1, N(2)}, {2, L(true)}, {3, C("R1")}});
    b.append({{0, N(6)}, {1, N(1)}, {2, L(false)}, {3, C("N1")}});
    auto& a = s.createCursor("s_akcm", {xb::dbf::field("id_ma", 'N', 6, 0), xb::dbf::field("osklcis1", 'C', 6),
                                        xb::dbf::field("omnozstvo1", 'N', 6, 0), xb::dbf::field("ocena1", 'N', 8, 2),
                                        xb::dbf::field("osklcis2", 'C', 6), xb::dbf::field("omnozstvo2", 'N', 6, 0),
                                        xb::dbf::field("ocena2", 'N', 8, 2), xb::dbf::field("osklcis3", 'C', 6),
                                        xb::dbf::field("omnozstvo3", 'N', 6, 0), xb::dbf::field("ocena3", 'N', 8, 2)});
    // Quantities are multiplied by the count in akcmbonus: B1 gets 2 * 3 = 6, B2 1 * 1 = 1 and B3
    // 1 * 4 = 4. The card places left empty here make no line.
    a.append({{0, N(5)}, {1, C("B1")}, {2, N(3)}, {3, N(0.5)}});
    a.append({{0, N(6)}, {1, C("B2")}, {2, N(1)}, {3, N(0)}, {4, C("B3")}, {5, N(4)}});
  }
  t.e->ma_bonuspoc = 2;
  t.e->ma_bonusnor = 1;
  t.e->id_ma = 6;
  t.fa->set("dod_list", C("515"));
  t.line("42", 2);
  ASSERT_TRUE(t.save());
  // The save works through promotions 5 and 6 but must leave the engine's own id_ma as it was.
  EXPECT_EQ(t.e->id_ma, 6);
  auto& skv = s.need("skv");
  std::vector<std::string> lines;
  // Record 1 is the order's own line for card 42; the bonus lines follow it.
  for (uint32_t r = 2; r <= skv.reccount(); ++r) {
    skv.go(r);
    // Only the first five characters of the key are compared, as a unique part follows them.
    lines.push_back(xb::alltrim(skv.get("sklcis").str()) + " " + xb::alltrim(xb::str(skv.get("mnozstvo").toDouble(), 6, 0)) +
                    " " + xb::rtrim(skv.get("rez_text2").str()).substr(0, 5));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"B1 6 M515_", "B2 1 N515_", "B3 4 N515_"}));
  auto& b = s.need("akcmbonus");
  b.go(1);
  const std::string keyM = xb::rtrim(b.get("id_obj").str());
  b.go(2);
  const std::string keyN = xb::rtrim(b.get("id_obj").str());
  EXPECT_EQ(keyM.substr(0, 5), "M515_");
  EXPECT_EQ(keyN.substr(0, 5), "N515_");
  // Record 3 is the line of B2, which belongs to the second bonus order: rez_text2 holds that
  // order's key and id_obj the key of the first.
  skv.go(3);
  EXPECT_EQ(xb::rtrim(skv.get("rez_text2").str()), keyN);
  EXPECT_EQ(xb::rtrim(skv.get("id_obj").str()), keyM);
  // Three orders, each with 6 in ine1, even the one made from promotion 5.
  EXPECT_EQ(t.headers(), (std::vector<std::pair<std::string, std::string>>{{"515", "6"}, {"M515", "6"}, {"N515", "6"}}));
}

TEST(OrderSave, ABonusKeyThatCannotBeMadeFreeRefusesTheSave) {
  // "M" + a 12-character number leaves no room for a unique part: the
  // second order of that number cannot have its bonus order.
  OrderSave t;
  auto& s = xb::session();
  // Run again in each round, so that the second save starts from the same promotion and no id_obj
  // left by the first. s_akcm stays empty: the bonus order has a header but no lines.
  auto bonus = [&] {
    xb::SelectGuard keep;
    auto& b = s.createCursor("akcmbonus", {xb::dbf::field("id_ma", 'N', 6, 0), xb::dbf::field("bonuspoc", 'N', 6, 0),
                                           xb::dbf::field("rozvozy", 'L', 1), xb::dbf::field("id_objtyp", 'C', 3),
                                           xb::dbf::field("id_obj", 'C', 14)});
    b.append({{0, N(5)}, {1, N(1)}, {2, L(true)}, {3, C("R1")}});
    s.createCursor("s_akcm", {xb::dbf::field("id_ma", 'N', 6, 0), xb::dbf::field("osklcis1", 'C', 6),
                              xb::dbf::field("omnozstvo1", 'N', 6, 0), xb::dbf::field("ocena1", 'N', 8, 2)});
  };
  // The order's own key still has one free place, 12 characters, "_" and one more. Its bonus key
  // is full with "M", 12 characters and "_", so the second round finds it taken.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round) {
      xb::session().closeTables();
      t.fresh();
      t.orderMode();
    }
    bonus();
    t.e->ma_bonuspoc = 1;
    t.e->id_ma = 5;
    t.fa->set("dod_list", C("123456789012"));
    t.line("42", 1);
    EXPECT_EQ(t.save(), round == 0);
  }
  ASSERT_FALSE(t.f.shown->shown.empty());
  EXPECT_NE(t.f.shown->shown.back().text.find("M123456789012"), std::string::npos);
  // The second order is refused together with its bonus order; no header of it stays behind.
  EXPECT_EQ(t.headers().size(), 2u) << "the first order and its bonus order";
  xb::session().closeTables();
  opendbf(Value::character("o_dokl"), Value::number(1));
  auto& c = xb::session().need("o_dokl");
  std::vector<std::string> keys;
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    if (!c.deleted()) keys.push_back(xb::rtrim(c.get("id_obj").str()));
  }
  ASSERT_EQ(keys.size(), 2u);
  // The fourteenth character is the unique part, so only the first thirteen can be compared.
  EXPECT_EQ(keys[0].substr(0, 13), "123456789012_");
  EXPECT_EQ(keys[1], "M123456789012_");
}

TEST(StockHost, RoutinesByName) {
  Firm f;
  // Must come first: callRoutine finds a routine by its name only once it is registered.
  stock::registerStockRoutines();
  xb::callRoutine("create_skv");
  auto& skv = xb::session().need("skv");
  skv.appendBlank();
  skv.appendBlank();
  // gorecno is given no cursor, only a record number, so skv has to be the selected one.
  xb::session().select("skv");
  EXPECT_TRUE(xb::callRoutine("gorecno", {N(1)}).asBool());
  EXPECT_EQ(skv.recno(), 1u);
  // There are two records, so number 5 is answered with false.
  EXPECT_FALSE(xb::callRoutine("gorecno", {N(5)}).asBool());
  // Makes the class known under its name, which createObject needs on the next line.
  registerStockHost();
  auto h = xb::createObject("stock_host");
  EXPECT_TRUE(h->hasProperty("cdodlist", 'C'));
  EXPECT_TRUE(h->hasProperty("lciznovu", 'L'));
}

}  // namespace
