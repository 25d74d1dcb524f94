// Issue, transfer and receipt posting on real DBF/CDX tables through the
// document save, with the neighbouring lookups as doubles.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "stock/save_sql.h"
#include "stock/tests/posting_support.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Saves issues, transfers and receipts into tables on disk and compares the movement rows,
// pairings, price layers and card columns they leave. A test usually opens a document, sets engine
// flags or header fields, adds lines, calls save and reads the rows back. Post starts from card 42
// with 10 pieces in warehouse 01, backed by one layer of 10 at 5; tests on plain StockFirm start
// without layers. Some tests run the saves in forked processes that work on the same tables.
struct Post : StockFirm {
  Post() {
    // The card total, the stav01 column and the layer below all say 10. Expected results such as 7
    // after moving 3 count down from that, so the three have to change together.
    card("42", 10, {{"stav01", N(10)}});
    layer("42", "01", 10, 5, D(2026, 3, 1));
  }
  void layer(const std::string& c, const std::string& whs, double q, double price, Value datum,
             const std::string& kluc = "") {
    xb::Cursor& L = openTable("sklad");
    xb::Row r;
    r.set("skl_cislo", C(c)).set("sklad", C(whs)).set("mnozstvo", N(q)).set("nak_cena", N(price)).set("datum", datum);
    r.set("kluc", C(kluc));
    L.appendRow(r);
    xb::session().closeTables();
  }
  std::vector<std::pair<double, double>> layersOf(const std::string& c) {
    std::vector<std::pair<double, double>> out;
    for (const auto& r : rows("sklad"))
      if (txt(r, "skl_cislo") == c) out.emplace_back(numOf(r, "mnozstvo"), numOf(r, "nak_cena"));
    return out;
  }
};

TEST(Posting, OldLayoutTransferWritesBothHalvesAndMovesColumns) {
  Post t;
  t.document("R", "T1", D(2026, 3, 10), "01", "02");
  t.line("42", 3, 5);
  ASSERT_TRUE(t.save());
  auto poh = t.rows("skl_poh");
  ASSERT_EQ(poh.size(), 2u);
  EXPECT_EQ(txt(poh[0], "pr_vyd"), "V");
  EXPECT_EQ(txt(poh[0], "sklad"), "01");
  EXPECT_EQ(txt(poh[0], "csklad"), "02");
  EXPECT_EQ(txt(poh[1], "pr_vyd"), "P");
  EXPECT_EQ(txt(poh[1], "sklad"), "02");
  EXPECT_EQ(txt(poh[1], "csklad"), "01");
  EXPECT_EQ(numOf(poh[1], "mnozstvo"), 3);
  // A transfer leaves the total at 10 and only shifts 3 between the warehouse columns: 10 - 3 = 7
  // in 01, 0 + 3 = 3 in 02.
  EXPECT_EQ(t.cardValue("42", "stav"), 10);
  EXPECT_EQ(t.cardValue("42", "stav01"), 7);
  EXPECT_EQ(t.cardValue("42", "stav02"), 3);
  // An empty date has julian 0: a transfer does not count as the card's last issue, unlike the
  // plain issue tested below.
  EXPECT_EQ(t.rows("druh_skl")[0].find("pos_vydaj")->julian(), 0);
  // The layer part moved to the target.
  double in02 = 0;
  for (const auto& r : t.rows("sklad"))
    if (txt(r, "sklad") == "02") in02 += numOf(r, "mnozstvo");
  EXPECT_EQ(in02, 3);
}

TEST(Posting, NewLayoutTransferWritesOnlyTheIssueHalf) {
  Post t;
  t.document("R", "T2", D(2026, 3, 10), "01", "02");
  t.e->lnewalg = true;
  t.line("42", 3, 5);
  ASSERT_TRUE(t.save());
  auto poh = t.rows("skl_poh");
  ASSERT_EQ(poh.size(), 1u);
  EXPECT_EQ(txt(poh[0], "pr_vyd"), "V");
  EXPECT_EQ(t.cardValue("42", "stav01"), 7);
  EXPECT_EQ(t.cardValue("42", "stav02"), 0);
  // The layer part taken still reaches the target.
  double in01 = 0, in02 = 0;
  for (const auto& r : t.rows("sklad")) (txt(r, "sklad") == "02" ? in02 : in01) += numOf(r, "mnozstvo");
  EXPECT_EQ(in01, 7);
  EXPECT_EQ(in02, 3);
}

TEST(Posting, CancelledIssuePostsNothing) {
  Post t;
  t.document("V", "C1", D(2026, 3, 10), "01");
  // A cancelled issue still saves successfully but writes no movement or pairing. A cancelled
  // receipt differs and does move stock, as ReceiptCardFactsSupplierKeyAndCancel shows.
  t.e->lcistorno = true;
  t.line("42", 3, 5);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(t.e->ncelncena, 0);
  EXPECT_TRUE(t.rows("skl_poh").empty());
  EXPECT_TRUE(t.rows("skl_pnc").empty());
  EXPECT_EQ(t.cardValue("42", "stav"), 10);
}

TEST(Posting, IssueValueIsPairingsPlusReturnsAndCardFalls) {
  Post t;
  t.document("V", "I1", D(2026, 3, 10), "01");
  t.line("42", 6, 5);
  t.line("42", -1, 5);  // a return from a customer at the sales price 20
  ASSERT_TRUE(t.save());
  // The issue takes 6 from the layer at 5, which is 30, and the return gives back 1 at 20, so the
  // value is 10. The card goes 10 - 6 + 1 = 5.
  EXPECT_DOUBLE_EQ(t.e->ncelncena, 6 * 5 - 20);
  EXPECT_EQ(t.cardValue("42", "stav"), 5);
  EXPECT_EQ(t.cardValue("42", "stav01"), 5);
  EXPECT_EQ(t.rows("druh_skl")[0].find("pos_vydaj")->julian(), D(2026, 3, 10).julian());
  auto poh = t.rows("skl_poh");
  ASSERT_EQ(poh.size(), 2u);
  EXPECT_EQ(numOf(poh[1], "nak_cena"), 20);
}

TEST(Posting, CustomerReturnOfNeverReceivedCard) {
  struct Case {
    const char* app;
    double expected;
  } cases[] = {{"S", 20}, {"D", 0}};
  // The layer Post writes did not come through a posted receipt, so its price 5 is not used: the
  // return is valued at 20 for type S and 0 for type D.
  for (const auto& c : cases) {
    Post t;
    t.f.setting("s_ceprdo", N(1));
    t.f.app->ctypapl = c.app;
    t.document("V", "R1", D(2026, 3, 10), "01");
    t.line("42", -2, 0);
    ASSERT_TRUE(t.save());
    auto poh = t.rows("skl_poh");
    ASSERT_EQ(poh.size(), 1u);
    EXPECT_EQ(numOf(poh[0], "nak_cena"), c.expected) << c.app;
  }
  // Received before: the last receipt price.
  Post t;
  t.f.setting("s_ceprdo", N(1));
  t.document("P", "P1", D(2026, 3, 1), "01");
  t.line("42", 5, 7);
  ASSERT_TRUE(t.save());
  t.document("V", "R2", D(2026, 3, 10), "01");
  t.line("42", -2, 0);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(numOf(t.rows("skl_poh").back(), "nak_cena"), 7);
}

TEST(Posting, WorkItemChangesNoStock) {
  Post t;
  t.card("77", 0, {{"praca", L(true)}});
  t.document("V", "W1", D(2026, 3, 10), "01");
  t.line("77", 2, 9, {{"praca", L(true)}});
  ASSERT_TRUE(t.save());
  EXPECT_EQ(t.cardValue("77", "stav"), 0);
  EXPECT_EQ(t.cardValue("77", "stav01"), 0);
  auto pnc = t.rows("skl_pnc");
  ASSERT_EQ(pnc.size(), 1u);
  // Work takes nothing from a layer, so the pairing row carries the line's own price.
  EXPECT_EQ(numOf(pnc[0], "nak_cena"), 9);
}

TEST(Posting, ReceiptsJoinLayersByPriceKeyAndDate) {
  StockFirm t;
  t.card("42");
  for (int i = 0; i < 2; ++i) {
    t.document("P", "P" + std::to_string(i), D(2026, 3, 1), "01");
    t.line("42", 4, 2);
    ASSERT_TRUE(t.save());
  }
  auto L = t.rows("sklad");
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(numOf(L[0], "mnozstvo"), 8);
  // A later keyless receipt at the newest layer's price joins it.
  t.document("P", "P2", D(2026, 3, 5), "01");
  t.line("42", 1, 2);
  ASSERT_TRUE(t.save());
  L = t.rows("sklad");
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(numOf(L[0], "mnozstvo"), 9);
  // Once a layer at another price follows, a new layer opens.
  t.document("P", "P3", D(2026, 3, 6), "01");
  t.line("42", 1, 3);
  ASSERT_TRUE(t.save());
  // P4 has the price of the first layer, but the newest layer is now the one at 3, so a third row
  // opens. The card total is 4 + 4 + 1 + 1 + 1 = 11.
  t.document("P", "P4", D(2026, 3, 7), "01");
  t.line("42", 1, 2);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(t.rows("sklad").size(), 3u);
  EXPECT_EQ(t.cardValue("42", "stav"), 11);
  EXPECT_EQ(t.cardValue("42", "stav01"), 11);
  EXPECT_EQ(t.cardValue("42", "pos_ncena"), 2);
  EXPECT_EQ(t.rows("druh_skl")[0].find("pos_prijem")->julian(), D(2026, 3, 7).julian());
}

TEST(Posting, SupplierReturnTakesLayersInOrder) {
  Post t;  // 10 at 5 from 01.03
  xb::Cursor& L = openTable("sklad");
  L.goTop();
  L.deleteCurrent();
  xb::session().closeTables();
  t.layer("42", "01", 3, 2, D(2026, 3, 1));
  t.layer("42", "01", 4, 2, D(2026, 3, 2));
  t.layer("42", "01", 10, 2, D(2026, 3, 3));
  t.document("P", "Z1", D(2026, 3, 10), "01");
  t.line("42", -5, 2);
  ASSERT_TRUE(t.save());
  // Returning 5 uses up the oldest layer of 3, whose row disappears, then takes 2 of the next 4;
  // the newest keeps its 10. The card falls by the line quantity, 10 - 5 = 5, although the layers
  // held 17.
  auto layers = t.layersOf("42");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].first, 2);
  EXPECT_EQ(layers[1].first, 10);
  EXPECT_EQ(t.cardValue("42", "stav"), 5);
  EXPECT_EQ(t.e->ncelncena, -10);
}

TEST(Posting, SupplierReturnWithoutLayerWarnsAndStillPosts) {
  Post t;
  t.document("P", "Z2", D(2026, 3, 10), "01");
  t.line("42", -2, 99);
  ASSERT_TRUE(t.save());
  bool warned = false;
  // The only layer is at 5, so a return at 99 finds none. The text has to match exactly, including
  // the no-break space. The warning does not stop the save: the card still falls to 8.
  for (const auto& s : t.f.shown->shown)
    warned = warned || s.text == "Položka '42' nemôže byť vydaná\u00A0 !";
  EXPECT_TRUE(warned);
  EXPECT_EQ(t.cardValue("42", "stav"), 8);
  EXPECT_EQ(t.rows("skl_poh").size(), 1u);
  EXPECT_EQ(t.layersOf("42").size(), 1u);
}

TEST(Posting, ReceiptCardFactsSupplierKeyAndCancel) {
  StockFirm t;
  t.card("42", 0, {{"pos_dod", C("OLD")}});
  t.f.setting("s_klako", N(6));
  t.document("P", "A1", D(2026, 3, 1), "01");
  t.fa->set("partner", C("NEW"));
  t.line("42", 1, 4, {{"kluc", C("SHELF1")}});
  ASSERT_TRUE(t.save());
  // While s_aktdod is not set, the supplier already on the card stays; once it is set, the next
  // receipt replaces OLD by NEW.
  EXPECT_EQ(txt(t.rows("druh_skl")[0], "pos_dod"), "OLD");
  EXPECT_EQ(txt(t.rows("skl_poh")[0], "kluc"), "");
  EXPECT_EQ(txt(t.rows("sklad")[0], "kluc"), "");
  t.f.setting("s_aktdod", L(true));
  t.document("P", "A2", D(2026, 3, 2), "01");
  t.fa->set("partner", C("NEW"));
  t.line("42", 1, 4);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(txt(t.rows("druh_skl")[0], "pos_dod"), "NEW");
  // A cancelled receipt keeps the last-purchase columns but moves stock.
  t.document("P", "A3", D(2026, 3, 3), "01");
  t.e->lcistorno = true;
  t.line("42", 1, 8);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(t.cardValue("42", "pos_ncena"), 4);
  EXPECT_EQ(t.cardValue("42", "stav"), 3);
}

TEST(Posting, TwoProcessesReceivingOneCardBothLand) {
  StockFirm t;
  t.card("42", 0);
  // Closed before the fork, because a child would otherwise share the parent's open files together
  // with their read and write positions.
  xb::session().closeTables();
  auto results = inTwoProcesses(t.f.dir.str(), [&](int i) {
    t.f.restart();
    t.document("P", "K" + std::to_string(i), D(2026, 3, 1), "01");
    t.line("42", i == 0 ? 3 : 5, 2);
    meetTheOther(t.f.dir.str(), i);
    return std::string(t.save() ? "ok" : "failed");
  });
  for (int i = 0; i < 2; ++i) EXPECT_EQ(results[size_t(i)], "ok") << i;
  // 3 + 5 = 8. A save that added to a quantity read before the other one wrote would leave 3 or 5.
  // The layers are summed, not counted, so the receipts may share a row or not.
  EXPECT_EQ(t.cardValue("42", "stav"), 8);
  EXPECT_EQ(t.cardValue("42", "stav01"), 8);
  EXPECT_EQ(t.rows("skl_poh").size(), 2u);
  double layered = 0;
  for (const auto& r : t.rows("sklad")) layered += numOf(r, "mnozstvo");
  EXPECT_EQ(layered, 8);
}

// Two issues of one card from two processes. Overlapping: both read the
// one layer before either writes (a third process holds the layer's record
// lock until both have posted their movement rows), so both consumptions
// meet in the layer write and a shortfall stays as a negative layer.
// One after the other: the later issue sees what the earlier left, and a
// shortage is paired at a price without a layer, as in single use.
TEST(Posting, TwoProcessesIssuingOneCardBothLand) {
  enum Mode { Overlapping, FirstThenSecond, SecondThenFirst };
  for (Mode mode : {Overlapping, FirstThenSecond, SecondThenFirst})
  for (double first : {3.0, 10.0}) {
  Post t;  // 10 at 5 in 01
  const std::string what = "mode " + std::to_string(int(mode)) + ", first " + std::to_string(first);
  auto exists = [&](const std::string& f) { return xbtest::fs::exists(t.f.path(f)); };
  // Polls for about 10 seconds at most (2000 times 5 ms) and then returns the last state, so a
  // signal that does not come cannot block the test forever.
  auto waitFor = [&](const std::function<bool()>& ready) {
    for (int w = 0; w < 2000 && !ready(); ++w) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ready();
  };
  pid_t holder = -1;
  if (mode == Overlapping) {
    holder = ::fork();
    if (holder == 0) {
      bool held = false;
      try {
        t.f.restart();
        xb::Cursor& L = openTable("sklad");
        xb::Cursor& p = openTable("skl_poh");
        held = L.table()->rlock(1);
        // Written under another name and then renamed, so the parent cannot see "held" before its
        // content is complete.
        xbtest::writeFile(t.f.path("held.tmp"), held ? "1" : "0");
        xbtest::fs::rename(t.f.path("held.tmp"), t.f.path("held"));
        // Both issues are past their layer reads once both movement rows are in.
        waitFor([&] { return p.reccount() >= 2; });
        L.table()->unlock(1);
        xb::session().closeTables();
      } catch (const std::exception&) {
      }
      ::_exit(held ? 0 : 1);
    }
    // The issues start only once the lock is in place; otherwise one could write the layer before
    // the other has read it.
    ASSERT_TRUE(waitFor([&] { return exists("held"); }));
    ASSERT_EQ(xbtest::readFile(t.f.path("held")), "1");
  }
  std::vector<pid_t> kids;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      t.f.restart();
      t.document("V", "J" + std::to_string(i), D(2026, 3, 10), "01");
      t.line("42", i == 0 ? first : 5, 5);
      // Index of the issue this child waits for, or -1 for none. In FirstThenSecond, child 1 gets
      // 0 and waits for result0, while child 0 gets -1 and starts at once.
      const int after = mode == FirstThenSecond ? (i == 1 ? 0 : -1) : mode == SecondThenFirst ? (i == 0 ? 1 : -1) : -1;
      if (after >= 0) waitFor([&] { return exists("result" + std::to_string(after)); });
      const bool ok = t.save();
      xbtest::writeFile(t.f.path("result" + std::to_string(i)), ok ? "ok" : "failed");
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) ::waitpid(k, nullptr, 0);
  if (holder > 0) {
    int st = 0;
    ::waitpid(holder, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the lock holder";
  }
  for (int i = 0; i < 2; ++i) ASSERT_EQ(xbtest::readFile(t.f.path("result" + std::to_string(i))), "ok") << i << ", " << what;
  const double rest = 10 - first - 5;
  EXPECT_EQ(t.cardValue("42", "stav"), rest) << what;
  EXPECT_EQ(t.cardValue("42", "stav01"), rest) << what;
  EXPECT_EQ(t.rows("skl_poh").size(), 2u) << what;
  double paired = 0;
  for (const auto& r : t.rows("skl_pnc")) paired += numOf(r, "mnozstvo");
  EXPECT_EQ(paired, first + 5) << what;
  double left = 0;
  for (const auto& r : t.rows("sklad")) left += numOf(r, "mnozstvo");
  // With first = 10, rest is -5. Overlapping issues leave it as a negative layer; one after the
  // other, the later issue takes only what is there and the layers end at 0.
  EXPECT_EQ(left, mode == Overlapping ? rest : std::max(rest, 0.0)) << "both issues consumed the one layer; " << what;
  }
}

// On a server firm, what posting sends on the second connection goes
// through the one routine, with every value bound.
TEST(Posting, ServerStatementsGoThroughTheSaveRoutine) {
  Post t;
  std::vector<stock::SaveStatement> got;
  stock::setSaveSqlSink([&](const stock::SaveStatement& s) {
    got.push_back(s);
    return true;
  });
  t.document("V", "N1", D(2026, 3, 10), "01");
  t.line("42", 1, 5, {{"poznpol", C("it's a note")}});
  // Switched on after the document and its line are built and off before the checks, so the vydaj
  // call is what runs as on a server firm.
  t.f.app->lsql = true;
  Args none;
  xb::Cursor* skv = xb::session().cursor("skv");
  ASSERT_TRUE(skv);
  // vydaj is called directly and not through save, so the test sets the document key and opens the
  // tables itself.
  t.fa->set("id_dl", C("N1_X"));
  openTable("skl_poh");
  openTable("skl_pnc");
  openTable("sklad");
  // Only the statements are looked at here: the posting runs on local tables.
  t.e->vydaj(none);
  t.f.app->lsql = false;
  stock::setSaveSqlSink(nullptr);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].sql, "INSERT INTO skl_poh_poznpol (id_dl, skl_cislo, kluc, poznamka) VALUES (?p1, ?p2, ?p3, ?p4)");
  // Parameters count from 0, so params[3] is ?p4. The apostrophe arrives undoubled because the
  // text is bound, not written into the statement.
  EXPECT_EQ(got[0].params[3].str(), "it's a note");
  EXPECT_EQ(got[1].sql, "UPDATE druh_skl SET pos_vydaj = ?p1 WHERE skl_cislo = ?p2");
  EXPECT_EQ(got[1].params[1].str(), "42");
}

}  // namespace

namespace {

using namespace trav;
using namespace trav::stocktest;

// Pairs nothing and kills its own process in the middle of a receipt.
class DyingEngine : public DoubleEngine {
 public:
  // SIGKILL cannot be caught, so no destructor or clean-up code runs in this process and the
  // receipt stops exactly here.
  Value obj_parujfifo(Args&) override {
    ::kill(::getpid(), SIGKILL);
    return Value::number(0);
  }
};

TEST(Posting, ReceiptKilledPartWayLeavesTheTablesAsTheyWere) {
  StockFirm t;
  t.card("42", 4, {{"stav01", N(4)}});
  xb::session().closeTables();
  pid_t kid = ::fork();
  if (kid == 0) {
    t.f.restart();
    t.f.setting("o_plnen", L(true));
    t.document("P", "K1", D(2026, 3, 1), "01");
    // The engine is replaced after document(), so Init and the direction P are set by hand before
    // the lines are added.
    t.e = std::make_shared<DyingEngine>();
    t.e->Init();
    t.e->prvyd = "P";
    t.line("42", 3, 2);
    t.line("42", 5, 2);
    t.save();
    ::_exit(0);
  }
  int st = 0;
  ::waitpid(kid, &st, 0);
  // Shows that the child died inside the receipt; a child that ended normally would make the empty
  // tables below prove nothing about a kill.
  EXPECT_TRUE(WIFSIGNALED(st));
  EXPECT_TRUE(t.rows("skl_poh").empty());
  EXPECT_TRUE(t.rows("skl_dokl").empty());
  EXPECT_TRUE(t.rows("sklad").empty());
  EXPECT_EQ(t.cardValue("42", "stav"), 4);
  // The firm goes on: the same receipt posts afterwards.
  t.document("P", "K2", D(2026, 3, 1), "01");
  t.line("42", 3, 2);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(t.cardValue("42", "stav"), 7);
}

}  // namespace
