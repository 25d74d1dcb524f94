// Loading orders into the stock document form from DBF tables on disk: the
// quantity still to deliver, summed lines, best-before dates by the clock,
// a deleted header brought back, and the stock check with its messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "documents/tests/documents_test_support.h"
#include "stock/tests/order_tables.h"
#include "xbase/testing/child_holding.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// Writes small order, card and movement tables into a firm's directory, opens a document form over
// them and compares the loaded lines with hand-worked quantities. The helpers card, order and line
// open one table, append one row and close the session's tables again, so the form later opens the
// files for itself. Rows therefore go in before openForm, while switches such as nobjkoefvyr,
// lobjed or lobjbuffer are set on the open form before the load is called. Results are read from
// the form's lines and header, and from storedRows where the header on disk matters.
struct OrderFirm : DocFirm {
  OrderFirm() {
    stocktest::createOrderTables(dir.str() + "/");
    // Cards with the columns the order load reads.
    std::filesystem::remove(dir.str("druh_skl.cdx"));
    using xb::dbf::field;
    // The index file is removed first, so nothing built on the earlier columns stays beside the
    // new table. The empty row list means that a test has exactly the cards it adds through
    // card().
    xb::createTableWithRows(
        dir.str("druh_skl.dbf"),
        {field("skl_cislo", 'C', 6), field("druh", 'C', 40), field("dopl_nazov", 'C', 40), field("mer_jed", 'C', 3),
         field("stav", 'N', 12, 3), field("stav001", 'N', 12, 3), field("stav002", 'N', 12, 3), field("kluc", 'L', 1),
         field("typprace", 'C', 1), field("praca", 'L', 1), field("nekontstav", 'L', 1), field("doba_spot", 'N', 2, 0),
         field("p_ci", 'N', 12, 3), field("p_cdi", 'N', 12, 3), field("dan", 'N', 2, 0), field("skupina", 'C', 5),
         field("rez_obj", 'N', 12, 3)},
        {});
  }
  // The defaults describe an ordinary item with 100 in stock and no exemption from the stock
  // check. Tests also fill it by position, so the order of the first members matters: {"A1", 7} is
  // item A1 with 7 in stock.
  struct Card {
    std::string no;
    double stav = 100;
    bool kluc = false;
    std::string typprace;
    bool praca = false, nekontstav = false;
    double doba_spot = 0;
    double dan = 0;
  };
  void card(const Card& k) {
    xb::SelectGuard keep;
    opendbf(Value::character("druh_skl"), Value::number(1));
    xb::Row r;
    r.set("skl_cislo", C(k.no)).set("druh", C("Name")).set("dopl_nazov", C("Extra")).set("mer_jed", C("ks"));
    // The same figure goes into the overall stock and into the column of warehouse 001, so a test
    // gets one answer whichever of the two the load reads. The column stav002 is not filled.
    r.set("stav", N(k.stav)).set("stav001", N(k.stav)).set("kluc", L(k.kluc)).set("typprace", C(k.typprace));
    r.set("praca", L(k.praca)).set("nekontstav", L(k.nekontstav)).set("doba_spot", N(k.doba_spot));
    r.set("dan", N(k.dan));
    xb::session().need("druh_skl").appendRow(r);
    xb::session().closeTables();
  }
  // The order's number is its id with an "O" in front, so OB2 gets the number OOB2. That lets a
  // test tell whether a header field took the id or the number.
  void order(const std::string& id, bool deleted = false) {
    xb::SelectGuard keep;
    opendbf(Value::character("o_dokl"), Value::number(1));
    xb::Row r;
    r.set("id_obj", C(id)).set("obj_cislo", C("O" + id)).set("pr_vyd", C("V")).set("partner", C("0003"));
    r.set("zakazka", C("Z1")).set("datum", D(2026, 3, 1));
    auto& o = xb::session().need("o_dokl");
    o.appendRow(r);
    // Deletes the row just appended, so it must stay directly after appendRow. The row is only
    // marked deleted, as DBF does, and the header can still be recalled.
    if (deleted) o.deleteCurrent();
    xb::session().closeTables();
  }
  // The four quantities are written to mnozstvo, real_mnoz, vyuctovane and blokovane in that
  // order. Positional initializers such as {"A1", 10, 3, 2, 1} depend on this sequence, and those
  // left out count as zero.
  struct Line {
    std::string item;
    double q = 0, issued = 0, billed = 0, blocked = 0;
    bool praca = false;
    double cena = 10;
  };
  void line(const std::string& id, const Line& l) {
    xb::SelectGuard keep;
    opendbf(Value::character("o_polozky"), Value::number(1));
    xb::Row r;
    r.set("id_obj", C(id)).set("skl_cislo", C(l.item)).set("mnozstvo", N(l.q)).set("real_mnoz", N(l.issued));
    r.set("vyuctovane", N(l.billed)).set("blokovane", N(l.blocked)).set("cena", N(l.cena)).set("dan", N(20));
    r.set("praca", L(l.praca));
    xb::session().need("o_polozky").appendRow(r);
    xb::session().closeTables();
  }
};

// Keeps the order of the form's lines, so a comparison checks the sequence and the number of lines
// as well as the amounts.
std::vector<double> quantities(ui::Form& f) {
  std::vector<double> out;
  Lines l(f);
  for (size_t i = 0; i < l.size(); ++i) out.push_back(num(l[i], "mnozstvo"));
  return out;
}

TEST(OrderLoad, IntoANewDocumentALineCarriesWhatIsStillToDeliverOrTheProductionShare) {
  using Line = OrderFirm::Line;
  struct Case {
    double koef;
    bool sum;
    std::vector<Line> lines;
    std::vector<double> want;
  };
  // With koef 1 the open remainder is loaded: 10 - 3 - 2 - 1 = 4. With 0.5 the share is taken from
  // the full quantity, 10 * 0.5 = 5, and the other three amounts play no part. Two lines of the
  // same item become 2 + 3 = 5 when summing is on and stay 2 and 3 when it is off.
  const std::vector<Case> cases = {
      {1, false, {Line{"A1", 10, 3, 2, 1}}, {4}},
      {0.5, false, {Line{"A1", 10, 3, 2, 1}}, {5}},
      {1, true, {Line{"A1", 2}, Line{"A1", 3}}, {5}},
      {1, false, {Line{"A1", 2}, Line{"A1", 3}}, {2, 3}},
  };
  for (const Case& k : cases) {
    // A new firm for every case, because the rows live on disk and lines of an earlier case would
    // otherwise be loaded with the next one.
    OrderFirm f;
    f.card({"A1"});
    f.order("OB1");
    for (const auto& l : k.lines) f.line("OB1", l);
    auto form = openForm("V");
    form->nobjkoefvyr = k.koef;
    form->lsumujobj = k.sum;
    ASSERT_TRUE(form->natiahniobj("OB1", Value::logical(true)));
    EXPECT_EQ(quantities(*form), k.want) << k.koef << " " << k.sum;
    EXPECT_EQ(form->fa->partner, "0003");
    EXPECT_EQ(form->fa->zakazka, "Z1");
    EXPECT_NE(xb::alltrim(form->fa->id_dl), "OB1");  // a new document keeps its own key
    form->Release();
  }
}

TEST(OrderLoad, BestBeforeCountsTheDayAsGoneFromSevenInTheMorning) {
  struct Case {
    int hour, minute, days;
  };
  // The two times lie one minute either side of the limit. With a shelf life of 5 days on 15
  // March, 6:59 gives 20 March and 7:00 gives 21 March.
  for (const Case& k : {Case{6, 59, 5}, Case{7, 0, 6}}) {
    OrderFirm f;
    f.card({.no = "A1", .doba_spot = 5});
    f.order("OB1");
    f.line("OB1", {"A1", 1});
    auto form = openForm("V");
    // The time of day is passed in milliseconds: 6:59 is 419 minutes, or 25,140,000. The clock is
    // fixed before the load, which works out the date.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), (k.hour * 60 + k.minute) * 60000LL));
    ASSERT_TRUE(form->natiahniobj("OB1", Value::logical(true)));
    Lines l(*form);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].find("dat_spot")->julian(), xb::julianFromYmd(2026, 3, 15) + k.days) << k.hour << ":" << k.minute;
    form->Release();
  }
}

TEST(OrderLoad, AnOrderWhoseHeaderWasDeletedComesBackOnDisk) {
  OrderFirm f;
  f.card({"A1"});
  f.order("OB2", true);
  f.line("OB2", {"A1", 2});
  // Shows that storedRows leaves out deleted rows. Without this check, the single row found at the
  // end would not prove that the header came back.
  ASSERT_TRUE(storedRows("o_dokl").empty());
  auto form = openForm("V");
  form->lobjed = true;
  ASSERT_TRUE(form->natiahniobj("OB2"));
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "OOB2");
  // Here lobjed is set and no second argument is given, so the document takes the order's own key,
  // unlike the loads that pass true.
  EXPECT_EQ(xb::alltrim(form->fa->id_dl), "OB2");
  EXPECT_EQ(quantities(*form), std::vector<double>{2});
  form->Release();
  auto stored = storedRows("o_dokl");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(cell(stored[0], "id_obj"), "OB2");
}

TEST(OrderLoad, TheStockCheckDropsOrCutsLinesWithItsMessagesAndSplitsKeyedPieces) {
  using Card = OrderFirm::Card;
  // An empty want means that the line is dropped altogether. The praca member here belongs to the
  // order line and is false throughout, so the "work" case is exempt through its card alone.
  struct Case {
    const char* name;
    Card card;
    double need;
    bool praca;
    std::vector<double> want;
    std::string message;  // "" none
  };
  // The tail of both messages, built from the druh and dopl_nazov texts that card() writes to
  // every card.
  const std::string name = "\r(Name Extra)";
  // Needing 5 with 0 in stock drops the line, and with 3 in stock cuts it to 3. A work card or an
  // exempt card keeps the full 5 at zero stock without a message. The keyed card has enough stock,
  // so its 3 pieces only split into three lines of 1.
  const std::vector<Case> cases = {
      {"none in stock", {.no = "A1", .stav = 0}, 5, false, {},
       "Nedostatočné množstvo v sklade, položka A1 nebude vyskladnená" + name},
      {"three in stock", {.no = "A1", .stav = 3}, 5, false, {3},
       "Nedostatočné množstvo v sklade, položka A1- bude vyskladnené len     3.00 ks" + name},
      {"work", {.no = "A1", .stav = 0, .praca = true}, 5, false, {5}, ""},
      {"card exempt", {.no = "A1", .stav = 0, .nekontstav = true}, 5, false, {5}, ""},
      {"keyed pieces", {.no = "A1", .stav = 10, .kluc = true, .typprace = "C"}, 3, false, {1, 1, 1}, ""},
  };
  for (const Case& k : cases) {
    OrderFirm f;
    f.card(k.card);
    f.order("OB3");
    f.line("OB3", {.item = "A1", .q = k.need, .praca = k.praca});
    auto form = openForm("V");
    ASSERT_TRUE(form->Skl->lkontrolastavu);
    // Boxes are counted from here, so a message shown while the form was opening cannot be taken
    // for one from the load.
    const size_t before = f.boxes().size();
    ASSERT_TRUE(form->natiahniobj("OB3", Value::logical(true), true));
    EXPECT_EQ(quantities(*form), k.want) << k.name;
    auto boxes = f.boxes();
    if (k.message.empty()) {
      // The text after << is evaluated only when the comparison fails, so back() is not called on
      // an empty list when there were no messages.
      EXPECT_EQ(boxes.size(), before) << k.name << ": " << boxes.back().text;
    } else {
      ASSERT_EQ(boxes.size(), before + 1) << k.name;
      EXPECT_EQ(boxes.back().text, k.message);
      EXPECT_EQ(boxes.back().title, "Kontrola stavov v sklade");
    }
    form->Release();
  }
}

TEST(OrderLoad, AJobWarehouseGivesWhatTheJobStillHoldsAndItsWorkNotBilledYet) {
  OrderFirm f;
  f.card({"A1"});
  f.card({"B2"});
  f.card({.no = "W1", .praca = true, .dan = 20});
  f.order("OB5");  // job "Z1"
  {
    xb::SelectGuard keep;
    opendbf(Value::character("skl_dokl"), Value::number(1));
    opendbf(Value::character("skl_poh"), Value::number(1));
    auto& d = xb::session().need("skl_dokl");
    auto& p = xb::session().need("skl_poh");
    struct M {
      const char *doc, *job, *dir, *whs, *item;
      double q, price;
    };
    // Only the first two movements count: 5 received less 2 issued leaves 3 of A1. D3 belongs to
    // another job and D4 to another warehouse, so B2 must not appear although its card exists.
    for (const M& m : {M{"D1", "Z1", "P", "XXX", "A1", 5, 4}, M{"D2", "Z1", "V", "XXX", "A1", 2, 6},
                       M{"D3", "Z2", "P", "XXX", "B2", 7, 1}, M{"D4", "Z1", "P", "001", "B2", 7, 1}}) {
      xb::Row h;
      h.set("id_dl", C(m.doc)).set("zakazka", C(m.job)).set("pr_vyd", C(m.dir));
      d.appendRow(h);
      xb::Row r;
      r.set("id_dl", C(m.doc)).set("skl_cislo", C(m.item)).set("pr_vyd", C(m.dir)).set("sklad", C(m.whs));
      r.set("mnozstvo", N(m.q)).set("nak_cena", N(m.price));
      p.appendRow(r);
    }
    xb::session().closeTables();
  }
  // Fully billed, 4 - 4 = 0, so it gives no line. The next one has 4 - 1 = 3 left and still keeps
  // number 2, since the skipped line is counted.
  f.line("OB5", {.item = "W1", .q = 4, .billed = 4});
  f.line("OB5", {.item = "W1", .q = 4, .billed = 1, .cena = 10.04});
  auto form = openForm("V");
  ASSERT_TRUE(form->natiahnisklxxx("OB5"));
  Lines l(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(cell(l[0], "sklcis"), "A1");
  EXPECT_EQ(num(l[0], "mnozstvo"), 3);
  // The line shows what the job holds, not the 100 that the card has in stock.
  EXPECT_EQ(num(l[0], "stav"), 3);
  EXPECT_EQ(num(l[0], "n_cena"), 6);  // the latest movement's price
  EXPECT_EQ(cell(l[1], "sklcis"), "W1");
  EXPECT_EQ(num(l[1], "mnozstvo"), 3);
  EXPECT_EQ(num(l[1], "por_c"), 2);  // second among the job's work lines
  EXPECT_NEAR(num(l[1], "cenasdph"), 12.0, 1e-9);  // 12.048 to one place
  EXPECT_EQ(form->fa->partner, "0003");

  const size_t before = f.boxes().size();
  EXPECT_FALSE(form->natiahnisklxxx("NOPE"));
  ASSERT_EQ(f.boxes().size(), before + 1);
  EXPECT_EQ(f.boxes().back().text,
            "Zákazka ešte nebola zavedená alebo chyba konzistencie údajov, spustite voľbu 'Kontrola dát'");
  // A failed load leaves the lines of the previous one in place.
  EXPECT_EQ(Lines(*form).size(), 2u);
  form->Release();
}

TEST(OrderLoad, TheRequestBufferLoadsEveryRowStillToOrderNumberedByItsPlace) {
  OrderFirm f;
  f.card({"A1", 7});
  f.card({"B2"});
  {
    xb::SelectGuard keep;
    opendbf(Value::character("o_poljedno"), Value::number(1));
    struct R {
      const char* item;
      double q, ordered;
      const char* po;
    };
    // The second row is ordered in full and the third asks for nothing, so both are passed over.
    // The fourth has 1 of 4 ordered and is taken.
    for (const R& r : {R{"A1", 5, 0, ""}, R{"B2", 3, 3, "PO1"}, R{"A1", 0, 0, ""}, R{"B2", 4, 1, "PO2"}}) {
      xb::Row row;
      row.set("skl_cislo", C(r.item)).set("mnozstvo", N(r.q)).set("obj_mnoz", N(r.ordered));
      row.set("obj_dokl", C(r.po)).set("obj_datum", D(2026, 3, 3)).set("username", C("JK"));
      xb::session().need("o_poljedno").appendRow(row);
    }
    xb::session().closeTables();
  }
  f.order("OB1");
  // A line of 9 that must not show up: with lobjbuffer set, the load reads o_poljedno instead of
  // the order's lines.
  f.line("OB1", {"A1", 9});
  auto form = openForm("P");
  form->lobjbuffer = true;
  form->Vskladu.Value = C("001");
  ASSERT_TRUE(form->natiahniobj("OB1"));
  Lines l(*form);
  ASSERT_EQ(l.size(), 2u);  // not the order's line: the buffer
  EXPECT_EQ(cell(l[0], "sklcis"), "A1");
  EXPECT_EQ(num(l[0], "mnozstvo"), 5);
  EXPECT_EQ(num(l[0], "por_c"), 1);
  EXPECT_EQ(num(l[0], "stav"), 7);
  EXPECT_EQ(cell(l[0], "id_technik"), "JK");
  EXPECT_EQ(cell(l[1], "sklcis"), "B2");
  EXPECT_EQ(num(l[1], "mnozstvo"), 4);  // the whole quantity
  EXPECT_EQ(num(l[1], "por_c"), 4);     // rows not taken leave gaps
  EXPECT_EQ(num(l[1], "vydane"), 1);
  EXPECT_EQ(cell(l[1], "prijemka"), "PO2");
  EXPECT_EQ(num(l[1], "povzaznam"), 4);
  form->Release();
}

TEST(OrderLoad, ALineTakesTheReceiptOfItsPurchaseOrderAndAnOpenJobGetsAnOrderHeader) {
  OrderFirm f;
  f.card({"A1"});
  f.order("OB1");
  {
    xb::SelectGuard keep;
    opendbf(Value::character("o_polozky"), Value::number(1));
    xb::Row r;
    r.set("id_obj", C("OB1")).set("skl_cislo", C("A1")).set("mnozstvo", N(4)).set("obj_mnoz", N(4));
    r.set("obj_dokl", C("PO7")).set("cena", N(10));
    xb::session().need("o_polozky").appendRow(r);
    opendbf(Value::character("o_polvyst"), Value::number(1));
    xb::Row p;
    // The id_obj differs from the purchase order's number, so the receipt has to be found through
    // obj_cislo, which equals the order line's obj_dokl. Received quantity and ordered quantity
    // differ too, 3 against 4, as do the two dates.
    p.set("id_obj", C("PO7_k")).set("obj_cislo", C("PO7")).set("skl_cislo", C("A1")).set("mnozstvo", N(4));
    p.set("real_mnoz", N(3)).set("real_dokl", C("P88")).set("real_datum", D(2026, 3, 8)).set("potv_datum", D(2026, 3, 5));
    xb::session().need("o_polvyst").appendRow(p);
    xb::session().closeTables();
  }
  auto form = openForm("V");
  ASSERT_TRUE(form->natiahniobj("OB1", Value::logical(true)));
  Lines l(*form);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(cell(l[0], "objvyst"), "PO7");
  EXPECT_EQ(cell(l[0], "prijemka"), "P88");
  EXPECT_EQ(num(l[0], "prijate"), 3);
  EXPECT_EQ(l[0].find("prijdatum")->julian(), xb::julianFromYmd(2026, 3, 8));
  EXPECT_EQ(l[0].find("potv_datum")->julian(), xb::julianFromYmd(2026, 3, 5));

  // A job open in the form without an order header gets one on disk.
  {
    // The cursor must be created in the form's own session, otherwise the load would not see the
    // job as open.
    ui::FormSession in(form.get());
    xb::Cursor& z = xb::session().createCursor(
        "zakazka", {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("datum", 'D', 8),
                    xb::dbf::field("partner", 'C', 4), xb::dbf::field("vyr_cislo", 'C', 20)});
    for (const char* job : {"J1", "J5"}) {
      xb::Row r;
      r.set("zakazka", C(job)).set("datum", D(2026, 3, 9)).set("partner", C("0042")).set("vyr_cislo", C("SN-77"));
      z.appendRow(r);
    }
    // Leaves J1 as the current row, so the load has to look J5 up and cannot simply use the row it
    // stands on.
    z.goTop();
  }
  form->lobjed = true;
  ASSERT_TRUE(form->natiahniobj("J5"));
  EXPECT_EQ(form->fa->partner, "0042");
  EXPECT_EQ(xb::alltrim(form->fa->id_dl), "J5");
  form->Release();
  std::vector<std::string> headers;
  for (const auto& r : storedRows("o_dokl")) headers.push_back(cell(r, "id_obj") + "/" + cell(r, "inykluc"));
  // The job's vyr_cislo ends up in the header's inykluc. OB1 has none because order() does not
  // fill that column.
  EXPECT_EQ(headers, (std::vector<std::string>{"OB1/", "J5/SN-77"}));
}

TEST(OrderLoad, AJobsHeaderIsWrittenBesideAnotherProcessThatAppendedItsOwnAndIsKilledHoldingItsRow) {
  OrderFirm f;
  f.card({"A1"});
  f.order("OB1");
  auto openJob = [](sklprvyd& form) {
    ui::FormSession in(&form);
    auto& s = xb::session();
    if (s.used("zakazka")) return;
    xb::Cursor& z = s.createCursor("zakazka", {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("datum", 'D', 8),
                                               xb::dbf::field("partner", 'C', 4), xb::dbf::field("vyr_cislo", 'C', 20)});
    xb::Row r;
    r.set("zakazka", C("J5")).set("datum", D(2026, 3, 9)).set("partner", C("0042")).set("vyr_cislo", C("SN-77"));
    z.appendRow(r);
  };
  auto headers = [] {
    std::vector<std::string> out;
    for (const auto& r : storedRows("o_dokl")) out.push_back(cell(r, "id_obj"));
    return out;
  };
  // A lock is tried once only, so the load cannot succeed by waiting for the other process to let
  // go.
  xb::rt().set.reprocess = 1;
  {
    // Another program appends a header of its own and keeps its row locked,
    // and is killed afterwards: both headers are on disk.
    xbtest::ChildHolding other([&] {
      f.restart();
      opendbf(Value::character("o_dokl"), Value::number(1));
      xb::Cursor& o = xb::session().need("o_dokl");
      xb::Row r;
      r.set("id_obj", C("OTHER")).set("pr_vyd", C("V"));
      o.appendRow(r);
      // The row is locked after it is appended, and the result is returned to the holder. The test
      // goes on only if holding() confirms it.
      return o.table()->rlock(o.recno());
    });
    ASSERT_TRUE(other.holding());
    auto form = openForm("V");
    form->lobjed = true;
    openJob(*form);
    EXPECT_TRUE(form->natiahniobj("J5"));
    EXPECT_EQ(xb::alltrim(form->fa->partner), "0042");
    form->Release();
    other.release();  // killed while holding its row
  }
  // J5 comes after OTHER, so the new header was appended behind the foreign row and neither
  // replaced the other.
  EXPECT_EQ(headers(), (std::vector<std::string>{"OB1", "OTHER", "J5"}));
}

}  // namespace
