// Purchase orders settled by receipts and received orders delivered by
// issues, on real DBF tables: the cases of the settlement rules, a receipt
// whose save fails, two receipts settling one order at once from two
// processes, and the delivery of a received order by its issues.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stock/tests/order_test_support.h"
#include "xbase/value/runtime.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Supplier S: order A of 1 March with 10 X, order B of 5 March with 10 X.
struct Settle : OrderFirm {
  // The card of X has 20 on order, the open 10 of A and 10 of B; C's lines and B's undeliverable 7
  // are not in that figure. B starts flagged as fulfilled although its 10 are open, so a test can
  // see the flag being cleared. The expected vectors rely on the order in which the lines are
  // stored here.
  Settle() {
    setting("o_plnen", L(true));
    cards({{"X", 0, 20, ""}, {"Y", 0, 3, ""}});
    store("o_dokl", {{{"id_obj", C("A_1")}, {"obj_cislo", C("A")}, {"datum", D(2026, 3, 1)}, {"partner", C("S")},
                      {"pr_vyd", C("P")}},
                     {{"id_obj", C("B_1")}, {"obj_cislo", C("B")}, {"datum", D(2026, 3, 5)}, {"partner", C("S")},
                      {"pr_vyd", C("P")}, {"real_ok", L(true)}},
                     {{"id_obj", C("C_1")}, {"obj_cislo", C("C")}, {"datum", D(2026, 3, 6)}, {"partner", C("Q")},
                      {"pr_vyd", C("P")}}});
    store("o_polvyst", {{{"id_obj", C("A_1")}, {"skl_cislo", C("X")}, {"mnozstvo", N(10)}},
                        {{"id_obj", C("B_1")}, {"skl_cislo", C("X")}, {"mnozstvo", N(10)}},
                        {{"id_obj", C("C_1")}, {"skl_cislo", C("X")}, {"mnozstvo", N(4)}},
                        {{"id_obj", C("C_1")}, {"skl_cislo", C("X")}, {"mnozstvo", N(6)}},
                        {{"id_obj", C("B_1")}, {"skl_cislo", C("X")}, {"mnozstvo", N(7)}, {"nedoda", L(true)}}});
  }
  // Posts a receipt of one line.
  void receipt(double q, int day, const std::string& partner, const std::string& header = "",
               const std::string& lineOrder = "") {
    // A blank header or lineOrder means that no order is named there. prijem() is called directly,
    // without the save that zaradenie() makes, so saveCards() has to write the card changes before
    // a test reads them back.
    fa->set("dod_list", C("PR9"));
    fa->set("datum", D(2026, 3, day));
    fa->set("partner", C(partner));
    fa->set("objednavka", C(header));
    line({{"sklcis", C("X")}, {"mnozstvo", N(q)}, {"objvyst", C(lineOrder)}});
    Args none;
    e->prijem(none);
    saveCards();
  }
  // One figure for each order line in stored order: A, B, C, C, then B's undeliverable line. Lines
  // a test adds come after these.
  std::vector<double> received() {
    std::vector<double> out;
    for (const auto& r : stored("o_polvyst")) out.push_back(n(r, "real_mnoz"));
    return out;
  }
  std::vector<bool> fulfilled() {
    std::vector<bool> out;
    for (const auto& r : stored("o_dokl")) out.push_back(b(r, "real_ok"));
    return out;
  }
};

TEST(Settlement, ReceiptsSettleNamedOrdersThenTheOldest) {
  // The header and line fields name an order by its obj_cislo, such as B, while used lists the
  // id_obj of the orders touched, in the order they were settled.
  struct Case {
    std::string name;
    double q;
    int day;
    std::string partner, header, line, regfir;
    std::vector<double> received;
    double ordered;
    std::string used;
  };
  // Unnamed, 15 fills A's 10 and gives B 5, leaving 20 - 15 = 5 on order. Dated 3 March, it cannot
  // reach B of 5 March, so 5 pieces settle nothing. An order named on the line is settled even
  // though it is another supplier's: C takes 4 and then 1. An unknown name falls back to the
  // oldest order. Of 40 pieces only 20 find an open line, as the undeliverable 7 takes none.
  const std::vector<Case> cases = {
      {"unnamed", 15, 10, "S", "", "", "", {10, 5, 0, 0, 0}, 5, "A_1;B_1"},
      {"unnamed, dated before B", 15, 3, "S", "", "", "", {10, 0, 0, 0, 0}, 10, "A_1"},
      {"another supplier", 15, 10, "T", "", "", "", {0, 0, 0, 0, 0}, 20, ""},
      {"naming B", 15, 10, "S", "B", "", "", {5, 10, 0, 0, 0}, 5, "B_1;A_1"},
      {"naming B, no oldest-first", 15, 10, "S", "B", "", "PELORN s.r.o.", {0, 10, 0, 0, 0}, 10, "B_1"},
      {"line naming C over the header", 5, 10, "S", "B", "C", "", {0, 0, 4, 1, 0}, 15, "C_1"},
      {"naming an order that is not there", 3, 10, "S", "NONE", "", "", {3, 0, 0, 0, 0}, 17, "A_1"},
      {"a return", -2, 10, "S", "", "", "", {0, 0, 0, 0, 0}, 20, ""},
      {"more than is open", 40, 10, "S", "", "", "", {10, 10, 0, 0, 0}, 0, "A_1;B_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own firm, so no settlement or card figure carries over from the case
    // before.
    Settle s;
    s.setting("e_regfir", C(c.regfir));
    s.receipt(c.q, c.day, c.partner, c.header, c.line);
    EXPECT_EQ(s.received(), c.received);
    EXPECT_EQ(s.card("X", "objednane"), c.ordered);
    EXPECT_EQ(s.e->cobj_pouz, c.used);
    // The lines that took a share must carry the receipt's number and date, whichever order they
    // belong to.
    Rows lines = s.stored("o_polvyst");
    for (size_t i = 0; i < lines.size(); ++i)
      if (n(lines[i], "real_mnoz") > 0) {
        EXPECT_EQ(t(lines[i], "real_dokl"), "PR9") << i;
        EXPECT_EQ(d(lines[i], "real_datum"), xb::julianFromYmd(2026, 3, c.day)) << i;
      }
  }
}

TEST(Settlement, TouchedOrdersAreTestedBothWaysOnDbf) {
  Settle s;
  s.e->real = false;  // two postings without a save in one session: the order side only
  // A has a second, open line of Y: it stays open after A's X is received.
  s.store("o_polvyst", {{{"id_obj", C("A_1")}, {"skl_cislo", C("Y")}, {"mnozstvo", N(3)}}});
  s.receipt(15, 10, "S");
  // A open (its Y), B open (5 of X left) and set back from fulfilled.
  EXPECT_EQ(s.fulfilled(), (std::vector<bool>{false, false, false}));
  // The second receipt starts from closed tables and fresh(), and the real flag has to be turned
  // off again afterwards.
  xb::session().closeTables();
  s.fresh();
  s.e->real = false;
  // B has 10 - 5 = 5 of X left, so this receipt closes it exactly and its flag goes from false to
  // true, the opposite way from the first receipt.
  s.receipt(5, 11, "S", "B");
  // B's open lines are all received; its undeliverable line does not count.
  EXPECT_EQ(s.fulfilled(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.received(), (std::vector<double>{10, 10, 0, 0, 0, 0}));
}

TEST(Settlement, SurvivesAFailedSaveOfTheReceipt) {
  Settle s;
  // This test runs the whole save through zaradenie() instead of receipt(), so the document kind
  // and the header are filled in by hand.
  s.e->prvyd = "P";
  s.fa->set("dod_list", C("PR9"));
  s.fa->set("datum", D(2026, 3, 10));
  s.fa->set("partner", C("S"));
  s.line({{"sklcis", C("X")}, {"mnozstvo", N(12)}});
  // A row the posting cannot add fails the save.
  s.e->afterPosting = [&] {
    xb::session().createCursor("narrow", {xb::dbf::field("original", 'N', 1, 0)});
    Args none, into{C("narrow")};
    s.e->objcreate(none);
    s.e->objinsert(into);
  };
  Args none;
  EXPECT_FALSE(s.e->zaradenie(none).asBool());
  EXPECT_TRUE(s.stored("skl_dokl").empty());
  // The settlement outlives the failed save: of the 12, A keeps 10 and is fulfilled, while B keeps
  // 2 and loses its flag because 8 are still open. Only the receipt's own header is missing.
  EXPECT_EQ(s.received(), (std::vector<double>{10, 2, 0, 0, 0}));
  EXPECT_EQ(s.fulfilled(), (std::vector<bool>{true, false, false}));
  // The card is written with the save's table set, and so rolled back.
  EXPECT_EQ(s.card("X", "objednane"), 20);
}

TEST(Settlement, TwoReceiptsAtOnceNeitherOverSettleNorLoseAShare) {
  Settle s;
  // Closed before the fork, because a child would otherwise inherit open files whose read and
  // write position is shared with the other processes.
  xb::session().closeTables();
  // The pipe is a starting gate. Both children block in read() until the parent has forked them
  // both and writes two bytes, one for each, so their postings overlap.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Each child sets up its own session and engine before waiting at the gate, so this work
      // does not delay its first posting.
      s.restart();
      s.fresh();
      s.e->real = false;  // forty partial postings without a save: the order side only
      char c;
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      // Forty receipts of half a piece each, while the other process does
      // the same: 40 offered to 20 open.
      for (int i = 0; i < 40; ++i) {
        // The lines of the previous round are deleted first, as receipt() adds one line on each
        // call. Without this, later rounds would post more than half a piece.
        auto& skv = xb::session().need("skv");
        skv.goTop();
        while (!skv.eof()) {
          skv.deleteCurrent();
          skv.skip(1);
        }
        // A half is exact in binary, so the sums of many shares can be compared with EXPECT_EQ.
        s.receipt(0.5, 10, "S");
      }
      // The tables are closed by hand because _exit() runs no destructors. That also keeps the
      // child from tearing down the fixture and the test run, which belong to the parent.
      xb::session().closeTables();
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  (void)!::write(go[1], "ab", 2);
  for (pid_t p : kids) {
    int st = 0;
    ::waitpid(p, &st, 0);
    // No assertion runs in the child; the parent learns of its end from the exit status, where 2
    // means the gate failed, and of its work from the tables on disk.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  s.restart();
  // The two processes offer 40 pieces for 20 open. A lost update would leave a line below 10 or
  // the card above 0, and settling twice from a stale figure would push a line above 10.
  EXPECT_EQ(s.received(), (std::vector<double>{10, 10, 0, 0, 0}));
  EXPECT_EQ(s.card("X", "objednane"), 0);
}

// A received order R_1 of X 10 and Y 5, reserved on the cards, and the
// issue documents made from it.
struct Deliver : OrderFirm {
  // The lines can be replaced by a test, the cards stay the same: X, Y, Z, P and W start with 10,
  // 5, 4, 1 and 2 reserved. The flag in each tuple marks a work line.
  Deliver(const std::vector<std::tuple<std::string, double, bool>>& lines = {{"X", 10, false}, {"Y", 5, false}}) {
    cards({{"X", 10, 0, ""}, {"Y", 5, 0, ""}, {"Z", 4, 0, ""}, {"P", 1, 0, "OBA"}, {"W", 2, 0, ""}});
    store("o_dokl", {{{"id_obj", C("R_1")}, {"obj_cislo", C("R")}, {"pr_vyd", C("V")}}});
    std::vector<std::vector<std::pair<std::string, Value>>> rows;
    for (const auto& [card, q, work] : lines)
      rows.push_back({{"id_obj", C("R_1")}, {"skl_cislo", C(card)}, {"mnozstvo", N(q)}, {"praca", L(work)}});
    store("o_polozky", rows);
  }
  // Issue `doc` with rows (item, quantity, pairing price or 0 for none).
  void issue(const std::string& doc, const std::vector<std::tuple<std::string, double, double>>& rows,
             const std::string& whs = "01") {
    // The engine is given only the document, the order and the warehouse, so the rows must be
    // stored before it is called. Movement rows carry the price 1, and a price above 0 also writes
    // a pairing row, which lets a test tell which of the two prices reached the order line.
    std::vector<std::vector<std::pair<std::string, Value>>> moves, pairs;
    for (const auto& [card, q, price] : rows) {
      moves.push_back({{"id_dl", C(doc)}, {"skl_cislo", C(card)}, {"mnozstvo", N(q)}, {"pr_vyd", C("V")},
                       {"nak_cena", N(1)}});
      if (price > 0)
        pairs.push_back({{"id_dl", C(doc)}, {"skl_cislo", C(card)}, {"mnozstvo", N(q)}, {"pr_vyd", C("V")},
                         {"nak_cena", N(price)}});
    }
    store("skl_poh", moves);
    if (!pairs.empty()) store("skl_pnc", pairs);
    fa->set("id_dl", C(doc));
    fa->set("id_obj", C("R_1"));
    fa->set("sklad", C(whs));
    Args none;
    // The start of e_regfir chooses between the two delivery methods, so a test must make that
    // setting before it calls issue().
    if (xb::upper(xb::setting<std::string>("e_regfir", "")).rfind("PELORN", 0) == 0) e->obj_parpelorn(none);
    else e->obj_parrez(none);
    saveCards();
  }
  std::vector<double> delivered() {
    std::vector<double> out;
    for (const auto& r : stored("o_polozky")) out.push_back(n(r, "vyuctovane"));
    return out;
  }
  bool done() { return b(stored("o_dokl")[0], "real_ok"); }
};

TEST(Delivery, IssuesFromTheOrderDeliverAndRelease) {
  Deliver o;
  o.issue("V1", {{"X", 10, 6.5}, {"Y", 3, 0}, {"Z", 2, 0}});
  EXPECT_EQ(o.delivered(), (std::vector<double>{10, 3}));
  EXPECT_EQ(n(o.stored("o_polozky")[0], "nak_cena"), 6.5);
  EXPECT_EQ(o.card("X", "rez_obj"), 0);
  EXPECT_EQ(o.card("Y", "rez_obj"), 2);
  // Z is not on the order, yet its issue releases the reservation as well: 4 - 2 = 2.
  EXPECT_EQ(o.card("Z", "rez_obj"), 2);
  EXPECT_FALSE(o.done());
  o.issue("V2", {{"Y", 2, 0}});
  EXPECT_EQ(o.delivered(), (std::vector<double>{10, 5}));
  EXPECT_TRUE(o.done());
}

TEST(Delivery, AReturnedRowTakesBackDeliveryAndReservation) {
  Deliver o;
  o.issue("V1", {{"X", 4, 0}});
  // The negative row runs the delivery backwards: delivered 4 - 1 = 3, reserved 10 - 4 + 1 = 7.
  o.issue("V2", {{"X", -1, 0}});
  EXPECT_EQ(o.delivered(), (std::vector<double>{3, 0}));
  EXPECT_EQ(o.card("X", "rez_obj"), 7);
  EXPECT_FALSE(o.done());
}

TEST(Delivery, AnyIssueFulfilsUnderTheSetting) {
  Deliver o;
  o.setting("o_uznok", L(true));
  // Y has only 3 of its 5 delivered; without o_uznok the same quantities leave the order open.
  o.issue("V1", {{"X", 10, 0}, {"Y", 3, 0}});
  EXPECT_TRUE(o.done());
}

TEST(Delivery, TheFirstLineOfAnItemTakesTheWholeIssue) {
  Deliver o({{"X", 4, false}, {"X", 6, false}});
  // The two rows of X add up to 10, and all of it goes to the first line although that ordered
  // only 4. The second line stays at 0 and keeps the order open. The price comes from the first
  // pairing row, 2.5, not from the later 9.
  o.issue("V1", {{"X", 7, 2.5}, {"X", 3, 9}});
  EXPECT_EQ(o.delivered(), (std::vector<double>{10, 0}));
  EXPECT_EQ(n(o.stored("o_polozky")[0], "nak_cena"), 2.5);
  EXPECT_FALSE(o.done());
  EXPECT_EQ(o.card("X", "rez_obj"), 0);
}

TEST(Delivery, OpenPackagingAndWorkLines) {
  // X is issued in full in each case, so the second line alone decides whether the order is done;
  // eob is the value given to s_eob.
  struct Case {
    std::string name;
    bool eob;
    std::vector<std::tuple<std::string, double, bool>> lines;
    bool done;
  };
  // An open line of P, whose card carries OBA, is overlooked only while s_eob is on, and so is a
  // line whose card does not exist. An open work line is overlooked even with s_eob off, and an
  // ordinary item such as Y holds the order open even with it on.
  const std::vector<Case> cases = {
      {"packaging open, tracked", true, {{"X", 10, false}, {"P", 2, false}}, true},
      {"packaging open, not tracked", false, {{"X", 10, false}, {"P", 2, false}}, false},
      {"work open", false, {{"X", 10, false}, {"W", 2, true}}, true},
      {"card gone, tracked", true, {{"X", 10, false}, {"GONE", 2, false}}, true},
      {"other item open, tracked", true, {{"X", 10, false}, {"Y", 2, false}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deliver o(c.lines);
    o.setting("s_eob", L(c.eob));
    o.setting("s_cob", C("OB"));
    o.issue("V1", {{"X", 10, 0}});
    EXPECT_EQ(o.done(), c.done);
  }
}

TEST(Delivery, TheWholeOrderVariant) {
  for (const std::string whs : {"01", "03"}) {
    SCOPED_TRACE(whs);
    Deliver o({{"X", 10, false}, {"Y", 8, false}, {"W", 1, true}});
    o.setting("e_regfir", C("PELORN a.s."));
    // The document issues a single X, yet all lines end up delivered in full, the work line too:
    // this variant goes by the ordered quantities, not by the issued ones.
    o.issue("V1", {{"X", 1, 0}}, whs);
    EXPECT_EQ(o.delivered(), (std::vector<double>{10, 8, 1}));
    EXPECT_TRUE(o.done());
    // Warehouse 03 delivers the order but leaves the reservations alone. From 01 the ordered
    // quantities are released: X 10 - 10 = 0, W 2 - 1 = 1, and Y, with 8 ordered against 5
    // reserved, stops at 0.
    const bool kept = whs == "03";
    EXPECT_EQ(o.card("X", "rez_obj"), kept ? 10 : 0);
    EXPECT_EQ(o.card("Y", "rez_obj"), kept ? 5 : 0);  // not below 0
    EXPECT_EQ(o.card("W", "rez_obj"), kept ? 2 : 1);
  }
}

}  // namespace
