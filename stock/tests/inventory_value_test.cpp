// Inventory valuation at a date by the local rebuild on real DBF/CDX tables:
// receipts at their prices, issues through their recorded pairings, returns,
// unpaired quantities, transfers, the date and archive limits, the price
// level of a warehouse and the cards left out.
#include <gtest/gtest.h>

#include "stock/tests/posting_support.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

struct Inv : StockFirm {
  Inv() : StockFirm({"01", "02"}) {
    card("A", 0, {{"druh", C("Alfa")}, {"p_ci", N(1)}, {"p_cdi", N(1.2)}, {"p_ciii", N(3)}, {"p_cdiii", N(3.6)}});
    card("H", 0, {{"druh", C("DIRA  ")}});
    card("I", 0, {{"druh", C("DIRAK")}});
    xb::session().closeTables();
  }
  // `to` is filled only for transfers, and a non-empty `archiv` marks the document as archived.
  void header(const std::string& id, const std::string& dir, Value datum, const std::string& w,
              const std::string& to = "", const std::string& archiv = "") {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C(dir)).set("datum", datum).set("sklad", C(w)).set("csklad", C(to));
    r.set("archiv", C(archiv));
    openTable("skl_dokl").appendRow(r);
  }
  void poh(const std::string& id, const std::string& dir, const std::string& card, double q, double nc,
           const std::string& w = "01") {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C(dir)).set("skl_cislo", C(card)).set("mnozstvo", N(q)).set("nak_cena", N(nc));
    r.set("sklad", C(w));
    openTable("skl_poh").appendRow(r);
  }
  // A pairing is written as "V" in all cases, for transfers too, where `to` names the receiving
  // warehouse.
  void pnc(const std::string& id, const std::string& card, double q, double nc, const std::string& w = "01",
           const std::string& to = "") {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C("V")).set("skl_cislo", C(card)).set("mnozstvo", N(q)).set("nak_cena", N(nc));
    r.set("sklad", C(w)).set("csklad", C(to));
    openTable("skl_pnc").appendRow(r);
  }
  // Sets the price level on the rows of that warehouse; a code that is not in `sklady` changes
  // nothing.
  void level(const std::string& w, double l) {
    xb::Cursor& s = openTable("sklady");
    for (uint32_t r = 1; r <= s.reccount(); ++r) {
      s.go(r);
      if (xb::alltrim(s.get("sklad").str()) == w) s.replace("cen_skup", N(l));
    }
  }
  // "sklad card qty@price celkom" per row of invncs.
  std::vector<std::string> sheet() {
    // The tables are closed and a new engine made, so the run reads the rows as stored and carries
    // no state over from filling them. The engine stays in `e` and `invncs` stays open, so a test
    // can look at both afterwards.
    xb::session().closeTables();
    e = std::make_shared<DoubleEngine>();
    e->Init();
    e->ddatinv = D(2026, 3, 31);
    Args none;
    e->invent_nc(none);
    std::vector<std::string> out;
    auto& c = xb::session().need("invncs");
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      char b[160];
      std::snprintf(b, sizeof b, "%s %s %g@%.2f %.2f", xb::alltrim(c.get("sklad").str()).c_str(),
                    xb::alltrim(c.get("skl_cislo").str()).c_str(), c.get("mnozstvo").toDouble(),
                    c.get("nak_cena").toDouble(), c.get("celkom").toDouble());
      out.push_back(b);
    }
    return out;
  }
};

TEST(Inventory, ReceiptLessPairedIssue) {
  Inv t;
  t.header("P1", "P", D(2026, 3, 1), "01");
  t.poh("P1", "P", "A", 10, 2);
  t.header("V1", "V", D(2026, 3, 2), "01");
  t.poh("V1", "V", "A", 4, 2);
  t.pnc("V1", "A", 4, 2);
  // 10 received less the 4 paired leaves 6, and 6 * 2.00 = 12.00.
  EXPECT_EQ(t.sheet(), (std::vector<std::string>{"01 A 6@2.00 12.00"}));
  EXPECT_TRUE(t.e->lciinv);
}

TEST(Inventory, ReturnsUnpairedQuantitiesAndTransfers) {
  // `fill` writes the documents into a fresh firm and `want` is the whole sheet, so an extra row
  // fails the case as well; an empty list means no rows at all.
  struct Case {
    const char* what;
    std::function<void(Inv&)> fill;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a return on an issue comes back at its row price",
       [](Inv& t) {
         t.header("V1", "V", D(2026, 3, 2), "01");
         // A negative issue adds to the stock: -(-1) = 1, valued at the 3 of its own row.
         t.poh("V1", "V", "A", -1, 3);
       },
       {"01 A 1@3.00 3.00"}},
      {"an issue of 5 with 3 paired counts in full",
       [](Inv& t) {
         t.header("P1", "P", D(2026, 3, 1), "01");
         t.poh("P1", "P", "A", 10, 2);
         t.header("V1", "V", D(2026, 3, 2), "01");
         // 3 pieces go out through the pairing and 2 through the movement row. Both have the price
         // 2, so the sheet shows one row, 10 - 5 = 5.
         t.poh("V1", "V", "A", 5, 2);
         t.pnc("V1", "A", 3, 2);
       },
       {"01 A 5@2.00 10.00"}},
      {"a transfer paired at 4.00 moves its value",
       [](Inv& t) {
         t.header("R1", "R", D(2026, 3, 2), "01", "02");
         // A transfer has a movement row for each side, out of 01 and into 02. The single pairing
         // gives the value on both, 2 * 4.00 = 8.00.
         t.poh("R1", "V", "A", 2, 4);
         t.poh("R1", "P", "A", 2, 4, "02");
         t.pnc("R1", "A", 2, 4, "01", "02");
       },
       {"01 A -2@4.00 -8.00", "02 A 2@4.00 8.00"}},
      {"a transfer back without pairing moves at price 0",
       [](Inv& t) {
         t.header("R1", "R", D(2026, 3, 2), "01", "02");
         // The row carries the price 4 but has no pairing, so both sides come out at 0. The
         // negative quantity reverses the direction: 01 gains 2 and 02 loses 2.
         t.poh("R1", "V", "A", -2, 4);
       },
       {"01 A 2@0.00 0.00", "02 A -2@0.00 0.00"}},
      {"later and archived documents are left out",
       [](Inv& t) {
         // 1 April is a day past the inventory date of 31 March. P2 below lies within the date and
         // is left out for its archive mark alone.
         t.header("P1", "P", D(2026, 4, 1), "01");
         t.poh("P1", "P", "A", 10, 2);
         t.header("P2", "P", D(2026, 3, 1), "01", "", "2025");
         t.poh("P2", "P", "A", 10, 2);
       },
       {}},
      {"a card named DIRA is left out, one whose name only begins so stays",
       [](Inv& t) {
         t.header("P1", "P", D(2026, 3, 1), "01");
         t.poh("P1", "P", "H", 1, 2);
         t.poh("P1", "P", "I", 1, 2);
       },
       {"01 I 1@2.00 2.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inv t;
    c.fill(t);
    EXPECT_EQ(t.sheet(), c.want);
  }
}

TEST(Inventory, UnpairedPartKeepsItsOwnRow) {
  Inv t;
  t.header("P1", "P", D(2026, 3, 1), "01");
  t.poh("P1", "P", "A", 10, 2);
  t.header("V1", "V", D(2026, 3, 2), "01");
  // The row's price 7 differs from the paired 2, so the unpaired part cannot merge with the rest
  // as it does when both prices are equal.
  t.poh("V1", "V", "A", 5, 7);
  t.pnc("V1", "A", 3, 2);
  t.e = std::make_shared<DoubleEngine>();
  xb::session().closeTables();
  t.e->Init();
  t.e->ddatinv = D(2026, 3, 31);
  Args none;
  // Called directly and not through sheet(), because the rows wanted are those of `stavy`, before
  // they are put together into `invncs`. The new engine and the date are therefore set up by hand
  // above.
  t.e->invent_ncnew(none);
  auto& s = xb::session().need("stavy");
  std::vector<std::string> got;
  for (uint32_t r = 1; r <= s.reccount(); ++r) {
    s.go(r);
    got.push_back(std::to_string(int(s.get("mnozstvo").toDouble())) + "@" + std::to_string(int(s.get("nak_cena").toDouble())));
  }
  // 10 - 3 at 2.00; the unpaired 2 at the issue row's price
  EXPECT_EQ(got, (std::vector<std::string>{"7@2", "-2@7"}));
}

TEST(Inventory, PriceLevelOfTheWarehouse) {
  Inv t;
  t.level("02", 3);
  t.header("P1", "P", D(2026, 3, 1), "02");
  t.poh("P1", "P", "A", 1, 2, "02");
  // This check also runs the inventory; the `invncs` read below is the cursor that sheet() leaves
  // open.
  ASSERT_EQ(t.sheet().size(), 1u);
  auto& c = xb::session().need("invncs");
  c.go(1);
  // Level 3 puts the card's `p_ciii` and `p_cdiii`, 3 and 3.6, in the place of its first-level
  // prices 1 and 1.2.
  EXPECT_DOUBLE_EQ(c.get("p_ci").toDouble(), 3);
  EXPECT_DOUBLE_EQ(c.get("p_cdi").toDouble(), 3.6);
  EXPECT_EQ(c.get("cen_skup").toDouble(), 3);
}

}  // namespace
