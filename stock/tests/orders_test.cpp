// Received orders, purchase orders, offers and manual requests saved
// through the document save on real DBF tables: the stored lines, the card
// reservations they move, the lines a purchase order marks, and a save that
// fails part-way.
#include <gtest/gtest.h>

#include "stock/tests/order_test_support.h"
#include "xbase/data/transaction.h"
#include "xbase/testing/child_holding.h"
#include "xbase/text/numbers.h"
#include "xbase/value/runtime.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Runs whole document saves against real DBF tables and compares the rows read back from disk with
// the expected ones. A saving test builds an OrderFirm, stores the cards and earlier rows it
// needs, sets the engine's flags and the header, appends lines to `skv` and calls save(); stored()
// and card() then read the result. A line's `povzaznam` is the record number of the stored row it
// edits, and a line without it is new. Engine, header and `skv` hold the state of one document, so
// a further save on the same firm starts with closeTables() and fresh().
TEST(ReceivedOrder, NewLinesAreFiledAndReserved) {
  OrderFirm o;
  // X starts at 1, so the expected 6 shows that the save adds 1 + 3 + 2 and does not overwrite
  // what was reserved before.
  o.cards({{"X", 1, 0, ""}, {"Y", 0, 0, ""}, {"Z", 0, 0, ""}, {"W", 0, 0, ""}});
  o.receivedOrder();
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(3)}, {"cena", N(2)}, {"poznpol", C("  pozn  ")}});
  // A line with only a requested quantity is stored, with quantity 0 and `poz_mnoz` 2, but
  // reserves nothing: Y ends at 4 from the later line alone.
  o.line({{"sklcis", C("Y")}, {"mnozstvo", N(0)}, {"pozadovane", N(2)}});
  // This line has no quantity of any kind and the next has no item; both are dropped, so seven
  // lines leave five rows.
  o.line({{"sklcis", C("Z")}, {"mnozstvo", N(0)}});
  o.line({{"sklcis", C("")}, {"mnozstvo", N(4)}});
  o.line({{"sklcis", C("W")}, {"mnozstvo", N(1)}, {"praca", L(true)}});
  // `rez_text2` can file a line under another order. OB77 leaves this line under the order's own
  // key, while K2_ABC on the next one is stored as that line's `id_obj`.
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(2)}, {"rez_text2", C("OB77")}});
  o.line({{"sklcis", C("Y")}, {"mnozstvo", N(4)}, {"rez_text2", C("K2_ABC")}});
  o.f.app->cusername = "ANNA";
  ASSERT_TRUE(o.save());
  // The header gets its key during the save, so it can be read only afterwards.
  const std::string key = xb::alltrim(o.fa->get("id_dl").str());
  Rows lines = o.stored("o_polozky");
  ASSERT_EQ(lines.size(), 5u);
  struct Want {
    std::string key, card;
    double q, poz;
  };
  const std::vector<Want> want = {{key, "X", 3, 0}, {key, "Y", 0, 2}, {key, "W", 1, 0}, {key, "X", 2, 0},
                                  {"K2_ABC", "Y", 4, 0}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t(lines[i], "id_obj"), want[i].key);
    EXPECT_EQ(t(lines[i], "skl_cislo"), want[i].card);
    EXPECT_EQ(n(lines[i], "mnozstvo"), want[i].q);
    EXPECT_EQ(n(lines[i], "poz_mnoz"), want[i].poz);
    EXPECT_EQ(t(lines[i], "obj_cislo"), "OBJ1");
    EXPECT_EQ(t(lines[i], "username"), "ANNA");
  }
  // t() strips blanks on the right only, so this match also proves that the save removed the
  // leading ones.
  EXPECT_EQ(t(lines[0], "poznpol"), "pozn");
  EXPECT_EQ(o.stored("o_dokl").size(), 1u);
  EXPECT_EQ(o.card("X", "rez_obj"), 6);
  EXPECT_EQ(o.card("Y", "rez_obj"), 4);
  EXPECT_EQ(o.card("W", "rez_obj"), 1);
  EXPECT_EQ(o.card("Z", "rez_obj"), 0);
}

TEST(ReceivedOrder, WithoutReservationsTheCardsStay) {
  OrderFirm o;
  // This has to follow the constructor, which turns `o_rez` on.
  o.setting("o_rez", L(false));
  o.cards({{"X", 1, 0, ""}});
  o.receivedOrder();
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(3)}});
  ASSERT_TRUE(o.save());
  EXPECT_EQ(o.stored("o_polozky").size(), 1u);
  // With reservations on, the 3 would have made this 4.
  EXPECT_EQ(o.card("X", "rez_obj"), 1);
}

// A stored received order with one line per case, loaded as the form does.
struct Edit {
  std::string name;
  // Kept as text, as the application holds it, but judged as a number: 12 passes like 9, though as
  // text it would sort before 5. Text that is no number, or is empty, gives no more than 5 does.
  std::string rights;
  // `nerusnula` keeps a line set to 0 as a stored row of 0, `blocked` goes into the line's
  // `lblok`, and `deleted` puts a deletion mark on the line before the save.
  bool nerusnula, blocked, deleted;
  std::string card;
  double q;
  // Expected: the line stays (with this item and quantity), and the moves.
  bool stays;
  std::string wantCard;
  // `rezA` and `rezB` are the final reservations of the two cards, not differences; they start at
  // 10 and 0.
  double wantQ, rezA, rezB;
};

TEST(ReceivedOrder, EditsOfStoredLines) {
  // The stored line holds 5 of A, part of A's 10. Moving it to 3 of B gives back 5 and reserves 3,
  // so A ends at 5 and B at 3. Raising it to 8 of A gives 10 - 5 + 8 = 13. Where a blocked line
  // keeps its item and quantity, A stays at 10.
  const std::vector<Edit> cases = {
      {"moved to another item", "5", false, false, false, "B", 3, true, "B", 3, 5, 3},
      {"more of the same item", "5", false, false, false, "A", 8, true, "A", 8, 13, 0},
      {"blocked, rights 5, more", "5", false, true, false, "A", 8, true, "A", 5, 10, 0},
      {"blocked, rights 5, moved", "5", false, true, false, "B", 8, true, "A", 5, 10, 0},
      {"blocked, rights 5, set to 0", "5", false, true, false, "A", 0, true, "A", 5, 10, 0},
      {"blocked, rights 9, more", "9", false, true, false, "A", 8, true, "A", 8, 13, 0},
      {"blocked, rights 12, set to 0", "12", false, true, false, "A", 0, false, "", 0, 5, 0},
      {"blocked, rights text, more", "X", false, true, false, "A", 8, true, "A", 5, 10, 0},
      {"blocked, rights empty, more", "", false, true, false, "A", 8, true, "A", 5, 10, 0},
      {"set to 0", "5", false, false, false, "A", 0, false, "", 0, 5, 0},
      {"set to 0, zero lines kept", "5", true, false, false, "A", 0, true, "A", 0, 5, 0},
      {"deleted, zero lines kept", "5", true, false, true, "A", 5, false, "", 0, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new firm for each case, so that reservations and rows do not carry over from one case to
    // the next.
    OrderFirm o;
    o.cards({{"A", 10, 0, ""}, {"B", 0, 0, ""}});
    o.store("o_dokl", {{{"id_obj", C("R1_X")}, {"obj_cislo", C("R1")}, {"pr_vyd", C("V")}}});
    o.store("o_polozky", {{{"id_obj", C("R1_X")}, {"skl_cislo", C("A")}, {"mnozstvo", N(5)}, {"cena", N(1)},
                           {"druh", C("old")}}});
    o.receivedOrder(true);
    o.f.app->cdbpravo = c.rights;
    o.host->lnerusnula = c.nerusnula;
    o.fa->set("id_dl", C("R1_X"));
    o.fa->set("dod_list", C("R1"));
    o.line({{"sklcis", C(c.card)}, {"mnozstvo", N(c.q)}, {"cena", N(1)}, {"druh", C("new")}, {"povzaznam", N(1)},
            {"lblok", L(c.blocked)}, {"dira_text", C("Nie je")}});
    if (c.deleted) {
      // The line keeps its quantity of 5, so the deletion mark alone must remove the row, even
      // when zero lines are kept.
      auto& skv = xb::session().need("skv");
      skv.go(1);
      skv.deleteCurrent();
    }
    ASSERT_TRUE(o.save());
    Rows lines = o.stored("o_polozky");
    // stored() skips deleted records, so a removed line counts as 0 rows here. The ASSERT also
    // guards the access to lines[0] below.
    ASSERT_EQ(lines.size(), c.stays ? 1u : 0u);
    if (c.stays) {
      EXPECT_EQ(t(lines[0], "skl_cislo"), c.wantCard);
      EXPECT_EQ(n(lines[0], "mnozstvo"), c.wantQ);
      // The other changed columns are written also when the quantity is
      // kept; a blocked line set to 0 by a user who may not remove it is
      // left as it was.
      const bool untouched = c.blocked && c.q == 0 && c.rights == "5";
      EXPECT_EQ(t(lines[0], "druh"), untouched ? "old" : "new");
    }
    EXPECT_EQ(o.card("A", "rez_obj"), c.rezA);
    EXPECT_EQ(o.card("B", "rez_obj"), c.rezB);
  }
}

TEST(ReceivedOrder, BlockedLineSetToZeroByLowRightsWritesNothing) {
  OrderFirm o;
  o.cards({{"A", 10, 0, ""}});
  o.store("o_dokl", {{{"id_obj", C("R1_X")}, {"obj_cislo", C("R1")}}});
  o.store("o_polozky", {{{"id_obj", C("R1_X")}, {"skl_cislo", C("A")}, {"mnozstvo", N(5)}, {"druh", C("old")}}});
  o.receivedOrder(true);
  o.f.app->cdbpravo = "5";
  o.fa->set("id_dl", C("R1_X"));
  // `druh` differs as well as the quantity, so a save that merely held back the 0 and still wrote
  // the other columns would show up as "new".
  o.line({{"sklcis", C("A")}, {"mnozstvo", N(0)}, {"druh", C("new")}, {"povzaznam", N(1)}, {"lblok", L(true)},
          {"dira_text", C("Nie je")}});
  ASSERT_TRUE(o.save());
  Rows lines = o.stored("o_polozky");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(n(lines[0], "mnozstvo"), 5);
  EXPECT_EQ(t(lines[0], "druh"), "old");
  EXPECT_EQ(o.card("A", "rez_obj"), 10);
}

TEST(ReceivedOrder, EditComparesOptionalColumnsOnlyWhereTheTableHasThem) {
  for (bool withOptional : {true, false}) {
    SCOPED_TRACE(withOptional);
    OrderColumns cols;
    cols.lreg = cols.potv_mnoz = withOptional;
    OrderFirm o(cols);
    o.cards({{"A", 5, 0, ""}, {"N", 0, 0, ""}});
    o.store("o_dokl", {{{"id_obj", C("R1_X")}, {"obj_cislo", C("R1")}}});
    // The row has no `id_akcia`, while the edited line brings 5. That difference alone does not
    // cause a rewrite, which makes the column a probe for whether one took place.
    o.store("o_polozky", {{{"id_obj", C("R1_X")}, {"skl_cislo", C("A")}, {"mnozstvo", N(5)}, {"druh", C("old")}}});
    o.receivedOrder(true);
    o.fa->set("id_dl", C("R1_X"));
    // Only the confirmed quantity and the flag differ from the stored row.
    o.line({{"sklcis", C("A")}, {"mnozstvo", N(5)}, {"druh", C("old")}, {"povzaznam", N(1)}, {"potvrdene", N(4)},
            {"lreg", L(true)}, {"dira_text", C("Nie je")}, {"id_akcia", N(5)}});
    // A new line carrying only a confirmed quantity.
    o.line({{"sklcis", C("N")}, {"mnozstvo", N(0)}, {"potvrdene", N(2)}});
    ASSERT_TRUE(o.save());
    Rows lines = o.stored("o_polozky");
    ASSERT_EQ(lines.size(), 2u);
    // A line is rewritten (with its promotion) only when a compared column differs.
    EXPECT_EQ(n(lines[0], "id_akcia"), withOptional ? 5 : 0);
    // Without the columns the readers would only return their defaults, 0 and false, so there is
    // nothing to compare.
    if (withOptional) {
      EXPECT_EQ(n(lines[0], "potv_mnoz"), 4);
      EXPECT_TRUE(b(lines[0], "lreg"));
      EXPECT_EQ(n(lines[1], "potv_mnoz"), 2);
    }
    // The new line is stored in both table shapes, even where its confirmed quantity has no column
    // to go to.
    EXPECT_EQ(t(lines[1], "skl_cislo"), "N");
  }
}

TEST(ReceivedOrder, ALineWhoseStoredRowIsGoneIsLeftOutAndLogged) {
  OrderFirm o;
  o.cards({{"A", 5, 0, ""}, {"B", 0, 0, ""}});
  o.store("o_dokl", {{{"id_obj", C("R1_X")}, {"obj_cislo", C("R1")}}});
  o.store("o_polozky", {{{"id_obj", C("R1_X")}, {"skl_cislo", C("A")}, {"mnozstvo", N(5)}}});
  // Another user removed the row after the order was loaded.
  {
    xb::SelectGuard keep;
    // The row is deleted through a cursor of its own, which is closed again before the save, so
    // the save meets the deletion in the table and not in an open cursor.
    opendbf(Value::character("o_polozky"), Value::number(1));
    auto& c = xb::session().need("o_polozky");
    c.go(1);
    c.deleteCurrent();
    xb::session().closeAlias("o_polozky");
  }
  o.receivedOrder(true);
  o.fa->set("id_dl", C("R1_X"));
  // Record 1 exists but is deleted; record 7 on the next line lies beyond the end of a table of
  // one row. Both count as gone.
  o.line({{"sklcis", C("B")}, {"mnozstvo", N(3)}, {"povzaznam", N(1)}});
  o.line({{"sklcis", C("B")}, {"mnozstvo", N(2)}, {"povzaznam", N(7)}});
  ASSERT_TRUE(o.save());
  // Neither line may come back as a new row.
  EXPECT_TRUE(o.stored("o_polozky").empty());
  // A keeps its 5, since the save has no old row from which to give a quantity back, and B gets
  // nothing from the lines left out.
  EXPECT_EQ(o.card("A", "rez_obj"), 5);
  EXPECT_EQ(o.card("B", "rez_obj"), 0);
  // One message is expected for each lost line, so they are counted and not just looked for.
  size_t logged = 0;
  for (const auto& s : o.f.shown->shown) logged += s.text.find("uz neexistuje") != std::string::npos;
  EXPECT_EQ(logged, 2u);
}

TEST(PurchaseOrder, NewEditedAndFulfilled) {
  OrderFirm o;
  o.cards({{"X", 0, 7, ""}, {"Y", 0, 1, ""}});
  o.setting("o_plnen", L(false));
  o.purchaseOrder();
  // The `id_technik` of a purchase line is stored as its `username`.
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(4)}, {"id_technik", C("T1")}});
  o.line({{"sklcis", C("Y")}, {"mnozstvo", N(0)}});
  o.line({{"sklcis", C("Y")}, {"mnozstvo", N(2)}});
  ASSERT_TRUE(o.save());
  const std::string key = xb::alltrim(o.fa->get("id_dl").str());
  Rows lines = o.stored("o_polvyst");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(t(lines[0], "username"), "T1");
  EXPECT_EQ(t(lines[0], "id_obj"), key);
  // Without fulfilment tracking a new order leaves the ordered quantity.
  EXPECT_EQ(o.card("X", "objednane"), 7);

  // The edit: X 4 -> 6 and fully received, Y 2 -> 0, a line of Y 3 added.
  xb::session().closeTables();
  // A new engine, header and empty `skv` over the same folder stand for opening the saved order
  // again.
  o.fresh();
  o.purchaseOrder(true);
  o.fa->set("id_dl", C(key));
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(6)}, {"povzaznam", N(1)}, {"vydane", N(6)}});
  // Setting the line to 0 deletes record 2 but does not free its number, so the Y line added next
  // becomes record 3.
  o.line({{"sklcis", C("Y")}, {"mnozstvo", N(0)}, {"povzaznam", N(2)}});
  o.line({{"sklcis", C("Y")}, {"mnozstvo", N(3)}});
  ASSERT_TRUE(o.save());
  lines = o.stored("o_polvyst");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(n(lines[0], "mnozstvo"), 6);
  EXPECT_EQ(n(lines[0], "real_mnoz"), 6);
  EXPECT_EQ(n(lines[1], "mnozstvo"), 3);
  // An edit moves the ordered quantity by the difference even without fulfilment tracking: 7 + (6
  // - 4) = 9.
  EXPECT_EQ(o.card("X", "objednane"), 9);
  EXPECT_EQ(o.card("Y", "objednane"), 1 - 2 + 3);
  // X is received in full, but the new line of Y 3 is still open, which keeps the whole order
  // open.
  EXPECT_FALSE(b(o.stored("o_dokl")[0], "real_ok"));

  // Receiving the last open line fulfils the order.
  xb::session().closeTables();
  o.fresh();
  o.purchaseOrder(true);
  o.fa->set("id_dl", C(key));
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(6)}, {"povzaznam", N(1)}, {"vydane", N(6)}});
  // `povzaznam` is 3 and not 2, because the deleted record still takes up its place in the table.
  o.line({{"sklcis", C("Y")}, {"mnozstvo", N(3)}, {"povzaznam", N(3)}, {"vydane", N(3)}});
  ASSERT_TRUE(o.save());
  EXPECT_TRUE(b(o.stored("o_dokl")[0], "real_ok"));
}

TEST(PurchaseOrder, AnOrderOfUndeliverableLinesIsNotFulfilled) {
  OrderFirm o;
  o.cards({{"X", 0, 0, ""}});
  // The header starts as fulfilled, so a false at the end shows that the save cleared the flag and
  // did not just leave it alone.
  o.store("o_dokl", {{{"id_obj", C("P1_X")}, {"obj_cislo", C("P1")}, {"pr_vyd", C("P")}, {"real_ok", L(true)}}});
  o.store("o_polvyst", {{{"id_obj", C("P1_X")}, {"skl_cislo", C("X")}, {"mnozstvo", N(5)}}});
  o.purchaseOrder(true);
  o.fa->set("id_dl", C("P1_X"));
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(4)}, {"povzaznam", N(1)}, {"nedoda", L(true)}});
  ASSERT_TRUE(o.save());
  EXPECT_TRUE(b(o.stored("o_polvyst")[0], "nedoda"));
  EXPECT_FALSE(b(o.stored("o_dokl")[0], "real_ok"));
  // The line goes from 5 to 4 on a card with 0 ordered: 0 + (4 - 5) = -1.
  EXPECT_EQ(o.card("X", "objednane"), -1);  // the edit moves it without a floor
}

TEST(PurchaseOrder, WithFulfilmentTrackedANewOrderAddsItsQuantity) {
  OrderFirm o;
  o.setting("o_plnen", L(true));
  o.cards({{"X", 0, 1, ""}});
  o.purchaseOrder();
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(4)}});
  ASSERT_TRUE(o.save());
  // 1 + 4. With `o_plnen` off the same new order would leave the card at 1, as the first purchase
  // order test shows for its cards.
  EXPECT_EQ(o.card("X", "objednane"), 5);
}

TEST(PurchaseOrder, TakenFromReceivedLinesAndManualRequests) {
  // `o_rezzak` decides whether the received lines are marked as ordered; the manual requests are
  // marked either way.
  for (bool rezzak : {true, false}) {
    SCOPED_TRACE(rezzak);
    OrderFirm o;
    o.setting("o_rezzak", L(rezzak));
    o.cards({{"X", 0, 0, ""}, {"Y", 0, 0, ""}, {"M", 0, 0, ""}});
    // Two orders share item X, and J2_X has two lines of Y, so both the choice by order key and
    // the spread over several lines are put to the test.
    o.store("o_polozky", {{{"id_obj", C("J1_X")}, {"skl_cislo", C("X")}, {"mnozstvo", N(3)}},
                          {{"id_obj", C("J2_X")}, {"skl_cislo", C("Y")}, {"mnozstvo", N(2)}},
                          {{"id_obj", C("J2_X")}, {"skl_cislo", C("Y")}, {"mnozstvo", N(6)}, {"obj_mnoz", N(1)},
                           {"vyuctovane", N(1)}},
                          {{"id_obj", C("J2_X")}, {"skl_cislo", C("X")}, {"mnozstvo", N(9)}}});
    o.store("o_poljedno", {{{"skl_cislo", C("M")}, {"mnozstvo", N(4)}, {"zakazka", C("MANUAL")}},
                           {{"skl_cislo", C("X")}, {"mnozstvo", N(9)}, {"zakazka", C("MANUAL")}},
                           {{"skl_cislo", C("M")}, {"mnozstvo", N(6)}, {"zakazka", C("MANUAL")}}});
    o.purchaseOrder();
    // The blanks around the number are deliberate: the received lines store it trimmed on both
    // sides, the requests keep the leading blank.
    o.fa->set("dod_list", C(" P7 "));
    o.fa->set("datum", D(2026, 3, 20));
    o.line({{"sklcis", C("X")}, {"mnozstvo", N(5)}, {"id_obj", C("J1_X")}});
    o.line({{"sklcis", C("Y")}, {"mnozstvo", N(5)}, {"id_obj", C("J2_X")}});
    o.line({{"sklcis", C("M")}, {"mnozstvo", N(7)}, {"zakazka", C("MANUAL")}});
    ASSERT_TRUE(o.save());
    Rows rec = o.stored("o_polozky");
    ASSERT_EQ(rec.size(), 4u);
    // The 5 of X fill the 3 of J1_X, and the surplus does not pass to the X line of J2_X. The 5 of
    // Y fill the first line with 2 and add 3 to the 1 already on the second, giving 4.
    const std::vector<double> want = rezzak ? std::vector<double>{3, 2, 4, 0} : std::vector<double>{0, 0, 1, 0};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(n(rec[i], "obj_mnoz"), want[i]) << i;
    if (rezzak) {
      EXPECT_EQ(t(rec[0], "obj_dokl"), "P7");
      EXPECT_EQ(d(rec[0], "obj_datum"), xb::julianFromYmd(2026, 3, 20));
      EXPECT_EQ(t(rec[3], "obj_dokl"), "");
    }
    Rows req = o.stored("o_poljedno");
    ASSERT_EQ(req.size(), 3u);
    // The 7 of M give 4 to the first request and 3 to the last. The request for X between them
    // stays at 0, though the order also has a line of X, because that line does not carry MANUAL.
    EXPECT_EQ(n(req[0], "obj_mnoz"), 4);
    EXPECT_EQ(n(req[1], "obj_mnoz"), 0);
    EXPECT_EQ(n(req[2], "obj_mnoz"), 3);
    EXPECT_EQ(t(req[0], "obj_dokl"), " P7");
    EXPECT_EQ(d(req[2], "obj_datum"), xb::julianFromYmd(2026, 3, 20));
  }
}

TEST(Offer, LinesAreStoredRewrittenAndDeleted) {
  OrderFirm o;
  o.cards({{"X", 2, 3, ""}});
  o.store("o_ponuky", {{{"ponuka", C("F1_X")}, {"doklad", C("F1")}}});
  o.store("o_ponpol", {{{"ponuka", C("F1_X")}, {"skl_cislo", C("X")}, {"mnozstvo", N(1)}, {"por_c", N(1)},
                        {"poznpol", C("a")}},
                       {{"ponuka", C("F1_X")}, {"skl_cislo", C("X")}, {"mnozstvo", N(2)}, {"por_c", N(2)}}});
  // An offer is an order document with `lponuka` set as well; the flags are set by hand because
  // OrderFirm has helpers only for received and purchase orders.
  o.e->lobjed = true;
  o.e->lponuka = true;
  o.e->luprava = true;
  o.fa->set("id_dl", C("F1_X"));
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(1)}, {"por_c", N(1)}, {"povzaznam", N(1)}, {"cena", N(9)}});
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(2)}, {"por_c", N(2)}, {"povzaznam", N(2)}});
  // Unlike an order line, a new offer line with quantity 0 is stored.
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(0)}, {"por_c", N(3)}, {"cenasdph", N(12)}});
  // Record 9 does not exist, so this line is left out and not added as a new one.
  o.line({{"sklcis", C("X")}, {"mnozstvo", N(1)}, {"por_c", N(4)}, {"povzaznam", N(9)}});
  auto& skv = xb::session().need("skv");
  skv.go(2);
  skv.deleteCurrent();
  ASSERT_TRUE(o.save());
  Rows lines = o.stored("o_ponpol");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(n(lines[0], "cena"), 9);
  EXPECT_EQ(t(lines[0], "poznpol"), "");  // rewritten from the line, changed or not
  EXPECT_EQ(n(lines[1], "mnozstvo"), 0);
  EXPECT_EQ(n(lines[1], "cenadph"), 12);
  EXPECT_EQ(t(lines[1], "ponuka"), "F1_X");
  // An offer moves neither quantity of the card; both keep their starting values.
  EXPECT_EQ(o.card("X", "rez_obj"), 2);
  EXPECT_EQ(o.card("X", "objednane"), 3);
}

TEST(ManualRequests, EditOfTheLoadedRequests) {
  OrderFirm o;
  // This flag sends the lines to the manual requests in `o_poljedno`, although the engine is
  // otherwise set up as for a received order.
  o.host->lobjbuffer = true;
  o.store("o_poljedno", {{{"skl_cislo", C("A")}, {"mnozstvo", N(4)}, {"zakazka", C("MANUAL")}},
                         {{"skl_cislo", C("B")}, {"mnozstvo", N(6)}, {"zakazka", C("MANUAL")}},
                         {{"skl_cislo", C("C")}, {"mnozstvo", N(2)}, {"zakazka", C("MANUAL")}}});
  o.receivedOrder(true);
  o.f.app->cusername = "EVA";
  o.line({{"sklcis", C("A")}, {"mnozstvo", N(4)}, {"povzaznam", N(1)}});
  // `vydane` and `prijemka` go back into the request as its `obj_mnoz` and `obj_dokl`.
  o.line({{"sklcis", C("B")}, {"mnozstvo", N(6)}, {"povzaznam", N(2)}, {"vydane", N(5)}, {"prijemka", C("P9")}});
  o.line({{"sklcis", C("C")}, {"mnozstvo", N(2)}, {"povzaznam", N(3)}});
  // A new request without a quantity is dropped. With A deleted below, five lines leave B, C and
  // E.
  o.line({{"sklcis", C("D")}, {"mnozstvo", N(0)}});
  o.line({{"sklcis", C("E")}, {"mnozstvo", N(3)}, {"druh", C("nove")}});
  auto& skv = xb::session().need("skv");
  skv.go(1);
  skv.deleteCurrent();
  ASSERT_TRUE(o.save());
  Rows req = o.stored("o_poljedno");
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(t(req[0], "skl_cislo"), "B");
  EXPECT_EQ(n(req[0], "obj_mnoz"), 5);
  EXPECT_EQ(t(req[0], "obj_dokl"), "P9");
  EXPECT_EQ(t(req[1], "skl_cislo"), "C");
  EXPECT_EQ(t(req[2], "skl_cislo"), "E");
  EXPECT_EQ(t(req[2], "zakazka"), "MANUAL");
  EXPECT_EQ(t(req[2], "username"), "EVA");
  // Requests belong to no document, so the save must not create a header.
  EXPECT_TRUE(o.stored("o_dokl").empty());
}

TEST(ManualRequests, PurchaseOrderLinesFromTheOpenRequests) {
  // cards() gives each card the supplier S. An empty supplier takes all open requests, S only
  // those whose card names it, and Q finds none.
  for (const std::string supplier : {"", "S", "Q"}) {
    SCOPED_TRACE(supplier);
    OrderFirm o;
    o.cards({{"A", 0, 0, ""}});
    // Requests are joined by item and user, each with its open part: U1 has 4 - 1 = 3 and 5 of A,
    // together 8. The one with 3 of 3 ordered adds nothing, and U2 keeps a line of its own.
    o.store("o_poljedno", {{{"skl_cislo", C("A")}, {"mnozstvo", N(4)}, {"obj_mnoz", N(1)}, {"zakazka", C("MANUAL")},
                            {"username", C("U1")}},
                           {{"skl_cislo", C("NOCARD")}, {"mnozstvo", N(2)}, {"zakazka", C("MANUAL")}},
                           {{"skl_cislo", C("A")}, {"mnozstvo", N(5)}, {"zakazka", C("MANUAL")}, {"username", C("U1")}},
                           {{"skl_cislo", C("A")}, {"mnozstvo", N(3)}, {"obj_mnoz", N(3)}, {"zakazka", C("MANUAL")}},
                           {{"skl_cislo", C("A")}, {"mnozstvo", N(1)}, {"zakazka", C("MANUAL")}, {"username", C("U2")}}});
    o.fa->set("partner", C(supplier));
    Args none;
    o.e->obj_vystman(none);
    auto& skv = xb::session().need("skv");
    std::vector<std::string> got;
    for (uint32_t r = 1; r <= skv.reccount(); ++r) {
      skv.go(r);
      // Each line becomes one text of item, user, quantity and name. An empty user therefore
      // leaves two blanks in a row, and an empty name a blank at the end, as in "NOCARD  2 ".
      got.push_back(xb::alltrim(skv.get("sklcis").str()) + " " + xb::alltrim(skv.get("id_technik").str()) + " " +
                    xb::alltrim(xb::str(skv.get("mnozstvo").toDouble(), 6, 0)) + " " +
                    xb::alltrim(skv.get("druh").str()));
    }
    // NOCARD has no card and so no supplier: it appears, without a name, only when no supplier is
    // asked for.
    if (supplier.empty())
      EXPECT_EQ(got, (std::vector<std::string>{"A U1 8 Karta A", "NOCARD  2 ", "A U2 1 Karta A"}));
    else if (supplier == "S")
      EXPECT_EQ(got, (std::vector<std::string>{"A U1 8 Karta A", "A U2 1 Karta A"}));
    else
      EXPECT_TRUE(got.empty());
  }
}

TEST(OrderSaveTransaction, AFailedWriteLeavesNeitherHeaderNorLines) {
  // The lines and the header are locked in turn, so that a failure at either table must undo the
  // whole save.
  for (const std::string locked : {"o_polozky", "o_dokl"}) {
    SCOPED_TRACE(locked);
    OrderFirm o;
    o.cards({{"X", 0, 0, ""}});
    // The result of flock() tells whether the lock was taken. The test goes on only while it is
    // held, as otherwise the save would succeed and prove nothing.
    xbtest::ChildHolding other([&] {
      o.restart();
      opendbf(Value::character(locked), Value::number(1));
      return xb::session().need(locked).table()->flock();
    });
    ASSERT_TRUE(other.holding());
    // As with SET REPROCESS in xBase, this limits the attempts at a lock, so the save gives up
    // soon instead of waiting for the other holder.
    xb::rt().set.reprocess = 1;
    o.receivedOrder();
    o.line({{"sklcis", C("X")}, {"mnozstvo", N(3)}});
    o.line({{"sklcis", C("X")}, {"mnozstvo", N(2)}});
    EXPECT_FALSE(o.save());
    other.release();
    // A change still buffered in an open cursor could reach the disk with a later flush, after the
    // save has reported failure. A cursor that is not open has nothing to check.
    for (const char* a : {"o_polozky", "o_dokl", "druh_skl"})
      if (auto* cur = xb::session().cursor(a)) EXPECT_FALSE(cur->hasPending()) << a;
    // A transaction left open would also take in the writes of the next save.
    EXPECT_EQ(xb::txnLevel(), 0);
    xb::session().closeTables();
    // The checks below run in a new runtime, so they see what is on disk and nothing the failed
    // save left in memory. The engine and header belong to the old runtime and are made anew
    // before the second save.
    o.restart();
    EXPECT_TRUE(o.stored("o_dokl").empty());
    EXPECT_TRUE(o.stored("o_polozky").empty());
    EXPECT_EQ(o.card("X", "rez_obj"), 0);
    // The same order saves once nothing holds the tables.
    o.fresh();
    o.receivedOrder();
    o.line({{"sklcis", C("X")}, {"mnozstvo", N(3)}});
    ASSERT_TRUE(o.save());
    EXPECT_EQ(o.stored("o_dokl").size(), 1u);
    EXPECT_EQ(o.stored("o_polozky").size(), 1u);
    // Exactly the 3 of this save: had the failed one left its 3 + 2 behind, this would be 8.
    EXPECT_EQ(o.card("X", "rez_obj"), 3);
  }
}

}  // namespace
