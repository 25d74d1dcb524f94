// The FIFO rebuild and the recount on real DBF/CDX tables: documents written
// straight into the movement tables, then one card or all cards rebuilt with
// the real FIFO steps, and the balances recounted as of a date.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "stock/tests/posting_support.h"
#include "xbase/vars/memfile.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// One skl_pnc row: a quantity taken from or moved into a warehouse at a purchase price. Equality
// compares the doubles exactly, which holds because the tests use small whole numbers.
struct Pair {
  std::string pr_vyd, sklad;
  double qty, price;
  bool operator==(const Pair& o) const = default;
};
// Lets gtest print readable values when a comparison fails; the same goes for the operator for
// Lay.
std::ostream& operator<<(std::ostream& os, const Pair& p) {
  return os << p.pr_vyd << " " << p.sklad << " " << p.qty << " @ " << p.price;
}
// One stock layer: what is left of a receipt, at its price and with its date as a Julian day
// number.
struct Lay {
  std::string sklad;
  double qty, price;
  int32_t day;
  bool operator==(const Lay& o) const = default;
};
std::ostream& operator<<(std::ostream& os, const Lay& l) {
  return os << l.sklad << " " << l.qty << " @ " << l.price << " d" << l.day;
}

// Firm whose movements are written directly, bypassing the save, so only the rebuild or recount
// can produce balances, layers and pairs. The warehouse list also selects the method: with none
// the engine reports fifosposob R, with two it reports P.
struct Rebuild : StockFirm {
  int docs = 0;
  explicit Rebuild(const std::vector<std::string>& w = {"01", "02"}) : StockFirm(w) {
    e = std::make_shared<DoubleEngine>();
    e->Init();
  }
  // A document with its rows written as stored data. Transfers in the older
  // layout get their receipt half right after the issue half.
  void doc(const std::string& pv, Value datum, const std::string& card, double q, double price,
           const std::string& sklad = "", const std::string& csklad = "", bool newLayout = false,
           const std::string& kluc = "") {
    // The counter makes the id unique within one test; it links the header in skl_dokl with its
    // rows in skl_poh.
    const std::string id = "D" + std::to_string(++docs);
    xb::Cursor& d = openTable("skl_dokl");
    xb::Row h;
    h.set("id_dl", C(id)).set("dod_list", C(id)).set("datum", datum).set("pr_vyd", C(pv)).set("sklad", C(sklad));
    h.set("csklad", C(csklad)).set("druh_poh", C(pv == "R" ? "09" : pv == "V" ? "01" : ""));
    d.appendRow(h);
    xb::Cursor& p = openTable("skl_poh");
    xb::Row r;
    // Movement rows know only P and V. A transfer is stored as an issue from sklad, and csklad
    // names the target.
    r.set("id_dl", C(id)).set("skl_cislo", C(card)).set("pr_vyd", C(pv == "R" ? "V" : pv)).set("mnozstvo", N(q));
    r.set("nak_cena", N(price)).set("sklad", C(sklad)).set("csklad", C(csklad)).set("kluc", C(kluc));
    p.appendRow(r);
    // Reuses the same row with the direction and the warehouses swapped. In the newer layout this
    // second row is left out, so the reader has to derive the receipt from csklad of the issue.
    if (pv == "R" && !newLayout) {
      r.set("pr_vyd", C("P")).set("sklad", C(csklad)).set("csklad", C(sklad));
      p.appendRow(r);
    }
    xb::session().closeTables();
  }
  void rebuild(const std::string& card) {
    // fifopol takes a modifiable Args, so the list needs a name. Closing the tables afterwards
    // makes the checks read what was stored.
    Args a{C(card)};
    e->fifopol(a);
    xb::session().closeTables();
  }
  std::vector<Pair> pairs(const std::string& card) {
    std::vector<Pair> out;
    // The rows stay in table order, so a test comparing them directly also fixes the order in
    // which the rebuild wrote them.
    for (const auto& r : rows("skl_pnc"))
      if (txt(r, "skl_cislo") == card) out.push_back({txt(r, "pr_vyd"), txt(r, "sklad"), numOf(r, "mnozstvo"), numOf(r, "nak_cena")});
    return out;
  }
  std::vector<Lay> layers(const std::string& card, const std::string& table = "sklad") {
    std::vector<Lay> out;
    for (const auto& r : rows(table))
      if (txt(r, "skl_cislo") == card)
        out.push_back({txt(r, "sklad"), numOf(r, "mnozstvo"), numOf(r, "nak_cena"), r.find("datum")->julian()});
    // Layers are compared by content, not by their place in the table, so they are put in order of
    // warehouse, day and price.
    std::sort(out.begin(), out.end(), [](const Lay& a, const Lay& b) {
      return std::tie(a.sklad, a.day, a.price) < std::tie(b.sklad, b.day, b.price);
    });
    return out;
  }
  // A leftover layer of 99 pieces that no document explains. It shows up in layers() if a rebuild
  // fails to remove the old state first.
  void staleLayer(const std::string& card) {
    xb::Cursor& L = openTable("sklad");
    xb::Row r;
    r.set("skl_cislo", C(card)).set("mnozstvo", N(99)).set("nak_cena", N(1)).set("datum", D(2020, 1, 1));
    L.appendRow(r);
    xb::session().closeTables();
  }
};

int32_t J(int y, int m, int d) { return D(y, m, d).julian(); }

TEST(FifoRebuild, FastPairsIssuesWithReceiptsInOrder) {
  struct Case {
    double issue;
    std::vector<Pair> pairs;
    std::vector<Lay> layers;
    double stav;
  } cases[] = {
      {12, {{"V", "", 10, 2}, {"V", "", 2, 3}}, {{"", 3, 3, J(2026, 3, 5)}}, 3},
      {20, {{"V", "", 10, 2}, {"V", "", 5, 3}, {"V", "", 5, 0}}, {{"", -5, 0, J(2026, 3, 1)}}, -5},
  };
  for (const auto& c : cases) {
    // No warehouses, which leads to the fast method. The starting balance 123 is deliberately
    // unrelated to the documents and has to be replaced.
    Rebuild t(std::vector<std::string>{});
    t.card("42", 123);
    t.staleLayer("42");
    t.doc("P", D(2026, 3, 1), "42", 10, 2);
    t.doc("P", D(2026, 3, 5), "42", 5, 3);
    t.doc("V", D(2026, 3, 10), "42", c.issue, 0);
    t.rebuild("42");
    EXPECT_EQ(t.e->fifosposob, "R");
    EXPECT_EQ(t.pairs("42"), c.pairs) << c.issue;
    EXPECT_EQ(t.layers("42"), c.layers) << c.issue;
    EXPECT_EQ(t.cardValue("42", "stav"), c.stav);
  }
}

TEST(FifoRebuild, CardWithoutMovementsEndsAtZero) {
  Rebuild t;
  // The balances agree with each other, 3 + 2 = 5, but have no movements behind them, so the total
  // and both warehouse columns must go to zero.
  t.card("42", 5, {{"stav01", N(3)}, {"stav02", N(2)}});
  t.staleLayer("42");
  t.rebuild("42");
  EXPECT_EQ(t.cardValue("42", "stav"), 0);
  EXPECT_EQ(t.cardValue("42", "stav01"), 0);
  EXPECT_EQ(t.cardValue("42", "stav02"), 0);
  EXPECT_TRUE(t.layers("42").empty());
}

TEST(FifoRebuild, SlowReplayDefersAnIssueUntilTheTransferArrives) {
  Rebuild t;
  t.card("42");
  t.doc("P", D(2026, 3, 1), "42", 10, 2, "01");
  // Warehouse 02 is still empty on 3 March, so this issue has to wait for the transfer of the 5th.
  // It then takes 3 of the 4 pieces at price 2, leaving 10 - 4 = 6 in 01 and 4 - 3 = 1 in 02.
  t.doc("V", D(2026, 3, 3), "42", 3, 0, "02");
  t.doc("R", D(2026, 3, 5), "42", 4, 2, "01", "02");
  t.rebuild("42");
  EXPECT_EQ(t.e->fifosposob, "P");
  auto p = t.pairs("42");
  // The deferred issue is written out of date order, so both lists are sorted the same way and
  // only their content is compared.
  std::sort(p.begin(), p.end(), [](const Pair& a, const Pair& b) { return std::tie(a.sklad, a.pr_vyd, a.qty) < std::tie(b.sklad, b.pr_vyd, b.qty); });
  std::vector<Pair> want = {{"V", "01", 4, 2}, {"P", "02", 4, 2}, {"V", "02", 3, 2}};
  std::sort(want.begin(), want.end(), [](const Pair& a, const Pair& b) { return std::tie(a.sklad, a.pr_vyd, a.qty) < std::tie(b.sklad, b.pr_vyd, b.qty); });
  EXPECT_EQ(p, want);
  auto L = t.layers("42");
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[0].sklad, "01");
  EXPECT_EQ(L[0].qty, 6);
  EXPECT_EQ(L[1].sklad, "02");
  EXPECT_EQ(L[1].qty, 1);
  EXPECT_EQ(t.cardValue("42", "stav01"), 6);
  EXPECT_EQ(t.cardValue("42", "stav02"), 1);
}

TEST(FifoRebuild, ListModeRebuildsExactlyTheListedCards) {
  Rebuild t;
  for (const char* c : {"41", "42", "43", "44"}) {
    t.card(c);
    t.staleLayer(c);
    t.doc("P", D(2026, 3, 1), c, 2, 5, "01");
  }
  // The cursor is the input of mode 2: fifo reads the card numbers from it and closes it at the
  // end. Card 44 is left out and so keeps its layer of 99 although it has a receipt.
  auto& k = xb::session().createCursor("kon_stav", {xb::dbf::field("skl_cislo", 'C', 6)});
  for (const char* c : {"41", "42", "43"}) {
    xb::Row r;
    r.set("skl_cislo", C(c));
    k.appendRow(r);
  }
  Args two{N(2)};
  t.e->fifo(two);
  EXPECT_FALSE(xb::session().used("kon_stav"));
  xb::session().closeTables();
  for (const char* c : {"41", "42", "43"}) {
    auto L = t.layers(c);
    ASSERT_EQ(L.size(), 1u) << c;
    EXPECT_EQ(L[0].qty, 2);
  }
  EXPECT_EQ(t.layers("44").size(), 1u);
  EXPECT_EQ(t.layers("44")[0].qty, 99);
  // The marker file and the elapsed time.
  xb::restoreMem(t.f.path("ukopr.mem"));
  EXPECT_EQ(xb::vars().get("ukopr").asBool(), true);
  bool timed = false;
  for (const auto& s : t.f.shown->shown)
    timed = timed || std::regex_match(s.text, std::regex("Cas opravy - [ 0-9]{5}\\.[0-9]{4} s"));
  EXPECT_TRUE(timed);
}

TEST(FifoRebuild, FullRunPacksUnlessAnotherProgramHoldsTheTable) {
  for (bool held : {false, true}) {
    Rebuild t;
    t.card("42");
    t.staleLayer("42");
    t.doc("P", D(2026, 3, 1), "42", 2, 5, "01");
    pid_t kid = 0;
    if (held) {
      // A second process is needed because the table must be held by another program, not by this
      // session. The child opens its own session and signals through the file holding.
      kid = ::fork();
      if (kid == 0) {
        t.f.restart();
        openTable("sklad");
        xbtest::writeFile(t.f.path("holding"), "1");
        // Waits for the file done for at most 400 * 10 ms, about 4 seconds, so a failed parent
        // cannot leave the child hanging.
        for (int w = 0; w < 400 && !xbtest::fs::exists(t.f.path("done")); ++w)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::_exit(0);
      }
      // The rebuild may start only when the child really has the table open; otherwise it could
      // pack before the table is held.
      for (int w = 0; w < 400 && !xbtest::fs::exists(t.f.path("holding")); ++w)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Args one{N(1)};
    t.e->fifo(one);
    xbtest::writeFile(t.f.path("done"), "1");
    // Only with a real child: waitpid with 0 would wait for any child of the process group.
    // Waiting here also ensures the table is released before it is opened again.
    if (kid) ::waitpid(kid, nullptr, 0);
    xb::session().closeTables();
    xb::Cursor& L = openTable("sklad");
    // reccount includes deleted rows. While the table is held, the stale layer is only marked,
    // giving 1 deleted + 1 new = 2; after packing just the new one remains.
    EXPECT_EQ(L.reccount(), held ? 2u : 1u) << held;
    xb::session().closeTables();
    EXPECT_EQ(t.layers("42").size(), 1u);
  }
}

TEST(Recount, BalancesAndLayersFromTheNewestReceipts) {
  Rebuild t;
  t.card("42", 99, {{"stav01", N(99)}});
  // A card marked praca gets no stock: its balance goes from 5 to 0 and no layer arises, despite
  // the receipt of 3 below.
  t.card("77", 5, {{"praca", L(true)}});
  t.doc("P", D(2026, 3, 1), "42", 5, 1, "01");
  t.doc("P", D(2026, 3, 2), "42", 4, 2, "01");
  t.doc("P", D(2026, 3, 3), "42", 6, 3, "01");
  t.doc("V", D(2026, 3, 4), "42", 3, 0, "01");
  t.doc("R", D(2026, 3, 5), "42", 2, 0, "01", "02");        // older layout
  t.doc("R", D(2026, 3, 6), "42", 1, 0, "01", "02", true);  // newer layout
  t.doc("P", D(2026, 3, 7), "77", 3, 1, "01");
  t.doc("P", D(2026, 9, 1), "42", 50, 9, "01");              // after the reference date
  // Sets the reference date. Receipts up to then are 5 + 4 + 6 = 15, less 3 issued gives 12; the
  // transfers move 2 + 1 to warehouse 02, so 01 keeps 9.
  t.f.today(2026, 3, 20);
  Args none;
  t.e->aktstav(none);
  xb::session().closeTables();
  EXPECT_EQ(t.cardValue("42", "stav"), 12);
  EXPECT_EQ(t.cardValue("42", "stav01"), 9);
  EXPECT_EQ(t.cardValue("42", "stav02"), 3);
  EXPECT_EQ(t.cardValue("77", "stav"), 0);
  EXPECT_TRUE(t.layers("77").empty());
  // The 9 pieces in 01 are covered from the newest receipt backwards: 6 at price 3, then 3 of the
  // 4 at price 2. The oldest receipt counts as used up.
  std::vector<Lay> want = {{"01", 3, 2, J(2026, 3, 2)}, {"01", 6, 3, J(2026, 3, 3)}};
  auto L = t.layers("42");
  std::vector<Lay> in01;
  for (const auto& l : L)
    if (l.sklad == "01") in01.push_back(l);
  EXPECT_EQ(in01, want);
}

TEST(Recount, StockSevenFromReceiptsFiveFourThree) {
  Rebuild t;
  t.card("42");
  t.doc("P", D(2026, 3, 1), "42", 5, 1, "01");
  t.doc("P", D(2026, 3, 2), "42", 4, 2, "01");
  t.doc("P", D(2026, 3, 3), "42", 3, 3, "01");
  t.doc("V", D(2026, 3, 4), "42", 5, 0, "01");
  // Without this row the stock is 5 + 4 + 3 - 5 = 7, covered by 3 at price 3 and 4 at price 2. The
  // return lowers the balance to 6 but keeps its own layer of -1 at price 7.
  t.doc("P", D(2026, 3, 5), "42", -1, 7, "01");  // a return no receipt can absorb
  t.f.today(2026, 3, 20);
  Args none;
  t.e->aktstav(none);
  xb::session().closeTables();
  EXPECT_EQ(t.cardValue("42", "stav"), 6);
  std::vector<Lay> want = {{"01", 4, 2, J(2026, 3, 2)}, {"01", 3, 3, J(2026, 3, 3)}, {"01", -1, 7, J(2026, 3, 5)}};
  EXPECT_EQ(t.layers("42"), want);
}

TEST(Recount, WarehouseWithoutAColumnCountsOnlyInTheTotal) {
  Rebuild t;
  xb::Cursor& w = openTable("sklady");
  xb::Row r;
  // Warehouse 03 is in the list, but the cards have no stav03. Its 2 pieces go only into the
  // total, 5 + 2 = 7, and this must not raise a message.
  r.set("sklad", C("03")).set("nazov", C("No column"));
  w.appendRow(r);
  xb::session().closeTables();
  t.card("42", 0, {{"stav02", N(8)}});
  t.doc("P", D(2026, 3, 1), "42", 5, 1, "01");
  t.doc("P", D(2026, 3, 1), "42", 2, 1, "03");
  t.f.today(2026, 3, 20);
  Args none;
  t.e->aktstavdruh(none);
  xb::session().closeTables();
  EXPECT_EQ(t.cardValue("42", "stav"), 7);
  EXPECT_EQ(t.cardValue("42", "stav01"), 5);
  EXPECT_EQ(t.cardValue("42", "stav02"), 0);
  EXPECT_EQ(t.f.messageCount(), 0u);
}

TEST(Recount, InventoryModeFillsStavyAndLeavesCards) {
  Rebuild t;
  t.card("42", 77, {{"stav01", N(77)}});
  t.doc("P", D(2026, 3, 1), "42", 5, 1, "01");
  t.doc("V", D(2026, 3, 8), "42", 9, 0, "01");
  t.e->lciinv = true;
  // The issue of 8 March lies after this date, so 5 pieces remain. The result goes into stavy, and
  // the card keeps its 77.
  t.e->ddatinv = D(2026, 3, 5);
  Args none;
  t.e->aktstav(none);
  xb::session().closeTables();
  EXPECT_EQ(t.cardValue("42", "stav"), 77);
  std::vector<Lay> want = {{"01", 5, 1, J(2026, 3, 1)}};
  EXPECT_EQ(t.layers("42", "stavy"), want);
  // Negative as of a later date: a layer at price 0 dated at that date.
  t.e->ddatinv = D(2026, 3, 9);
  t.e->aktstav(none);
  xb::session().closeTables();
  std::vector<Lay> neg = {{"01", -4, 0, J(2026, 3, 9)}};
  EXPECT_EQ(t.layers("42", "stavy"), neg);
}

}  // namespace

namespace {

using namespace trav;
using namespace trav::stocktest;

// Documents posted through the save, then the full rebuild and the recount
// over the same data: both leave what posting left.
TEST(EndToEnd, RebuildAndRecountAgreeWithPosting) {
  StockFirm t;
  t.card("42");
  t.document("P", "P1", D(2026, 3, 1), "01");
  t.line("42", 10, 2);
  ASSERT_TRUE(t.save());
  t.document("P", "P2", D(2026, 3, 5), "01");
  t.line("42", 5, 3);
  ASSERT_TRUE(t.save());
  t.document("V", "V1", D(2026, 3, 10), "01");
  t.line("42", 12, 0);
  ASSERT_TRUE(t.save());
  // Turns layers, pairs and balances into sorted text, so three states can be compared regardless
  // of row order. The prefixes L, P and S keep the balance line last.
  auto snapshot = [&] {
    std::vector<std::string> out;
    for (const auto& r : t.rows("sklad"))
      out.push_back("L " + txt(r, "sklad") + " " + std::to_string(numOf(r, "mnozstvo")) + "@" +
                    std::to_string(numOf(r, "nak_cena")) + " " + std::to_string(r.find("datum")->julian()));
    for (const auto& r : t.rows("skl_pnc"))
      out.push_back("P " + txt(r, "id_dl").substr(0, 2) + " " + txt(r, "pr_vyd") + " " + txt(r, "sklad") + " " +
                    std::to_string(numOf(r, "mnozstvo")) + "@" + std::to_string(numOf(r, "nak_cena")));
    out.push_back("S " + std::to_string(t.cardValue("42", "stav")) + " " + std::to_string(t.cardValue("42", "stav01")));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto posted = snapshot();
  // One layer of 3 at price 3, two pairs (10 at 2 and 2 at 3) and one balance line make four.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted.back(), "S 3.000000 3.000000");
  xb::session().closeTables();
  Args one{N(1)};
  t.e->fifo(one);
  xb::session().closeTables();
  EXPECT_EQ(snapshot(), posted);
  // The recount works as of today, so the day is set after the last document; an earlier day would
  // leave the issue of 10 March out.
  t.f.today(2026, 3, 20);
  Args none;
  t.e->aktstav(none);
  xb::session().closeTables();
  EXPECT_EQ(snapshot(), posted);
}

}  // namespace
