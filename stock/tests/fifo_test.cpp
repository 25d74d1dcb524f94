// The FIFO steps on real layer and pairing tables with their tags, driven
// through the queue `oprpoh` as posting and the rebuild drive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/text/strings.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Every Fifo builds its database with these four codes; the tests below move stock only between 01
// and 02.
const std::vector<std::string> kWarehouses = {"01", "02", "XXX", "RRR"};

// One row of `sklad`, used in both directions: layer() writes it and layers() reads it back with
// the texts trimmed. The tests fill it by position, so the order of the members matters.
struct Layer {
  std::string card, sklad, kluc;
  Value datum;
  double qty, price;
};

// One row of `skl_pnc`. The defaulted comparison is exact on the doubles, which holds here because
// the quantities and prices used are whole or end in .5.
struct Pairing {
  std::string pr_vyd, sklad, csklad;
  double qty, price;
  bool operator==(const Pairing& o) const = default;
};
// Lets gtest print a pairing in readable form when two lists differ, for example "V 01->02 5 @
// 10".
std::ostream& operator<<(std::ostream& os, const Pairing& p) {
  return os << p.pr_vyd << " " << p.sklad << "->" << p.csklad << " " << p.qty << " @ " << p.price;
}

struct Fifo {
  Firm f;
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  // The database has to exist before Init and before the tables are opened, because layer(),
  // store() and the readers take their cursors from the session by alias. The check is the
  // non-fatal kind, as gtest's fatal ones cannot be used in a constructor.
  Fifo() {
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), kWarehouses, &err)) << err;
    xb::session().closeTables();
    e->Init();
    for (const char* t : {"sklad", "skl_pnc", "sklady"}) opendbf(Value::character(t), Value::number(5));
    // The queue is a cursor built here and not a table of the database, so what a step did to it
    // has to be read before store() closes the tables.
    xb::session().createCursor(
        "oprpoh", {xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("skl_cislo", 'C', 6),
                   xb::dbf::field("mnozstvo", 'N', 9, 3), xb::dbf::field("nak_cena", 'N', 11, 3),
                   xb::dbf::field("nak_cenad", 'N', 12, 4), xb::dbf::field("pos_ncena", 'N', 10, 2),
                   xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("sklad", 'C', 3), xb::dbf::field("csklad", 'C', 3),
                   xb::dbf::field("kluc", 'C', 20), xb::dbf::field("druh_poh", 'C', 2), xb::dbf::field("datum", 'D', 8),
                   xb::dbf::field("praca", 'L', 1), xb::dbf::field("zakazka", 'C', 10),
                   xb::dbf::field("original", 'L', 1)});
  }
  void layer(const Layer& l) {
    auto& c = xb::session().need("sklad");
    xb::Row r;
    r.set("skl_cislo", C(l.card)).set("sklad", C(l.sklad)).set("kluc", C(l.kluc)).set("datum", l.datum);
    r.set("mnozstvo", N(l.qty)).set("nak_cena", N(l.price));
    c.appendRow(r);
  }
  // Queues a "V" row of document D1_X dated 20 March 2026. `price` goes to `nak_cena` and `pos` to
  // `pos_ncena`, the two prices a shortage can be paired at. A target warehouse makes the row a
  // transfer: with csklad "02" `druh_poh` is "09", with none it is "01".
  void queue(const std::string& card, double qty, const std::string& sklad, const std::string& csklad = "",
             const std::string& kluc = "", double price = 0, double pos = 0) {
    auto& q = xb::session().need("oprpoh");
    xb::Row r;
    r.set("id_dl", C("D1_X")).set("skl_cislo", C(card)).set("mnozstvo", N(qty)).set("pr_vyd", C("V"));
    r.set("sklad", C(sklad)).set("csklad", C(csklad)).set("kluc", C(kluc)).set("nak_cena", N(price));
    r.set("pos_ncena", N(pos)).set("datum", D(2026, 3, 20)).set("original", L(true));
    r.set("druh_poh", C(csklad.empty() ? "01" : "09"));
    q.appendRow(r);
  }
  // Walks the queue as posting does, rows appended meanwhile included.
  void post() {
    auto& q = xb::session().need("oprpoh");
    Args none;
    e->objcreate(none);
    // The count is asked for again on each pass. A step may append a remainder row, and a count
    // taken once before the loop would leave that row unpaired.
    for (uint32_t r = 1; r <= q.reccount(); ++r) {
      q.go(r);
      // The steps get no arguments that name a row, so the queue is positioned and made the
      // current table before each one, whatever table the previous step left selected.
      xb::session().select("oprpoh");
      // The sign picks the step: 5 goes to fifovydaj, -2 to fifominvydaj. A quantity of 0 would
      // take the second branch.
      if (q.get("mnozstvo").toDouble() > 0) e->fifovydaj(none);
      else e->fifominvydaj(none);
    }
  }
  using Args = skladengine::Args;
  // Writes the layers and pairings and reads them back in a fresh runtime.
  void store() {
    // The changes are written out first, then tables and databases are closed and the runtime
    // restarted, so the later checks see what reached the disk. A failed ASSERT here leaves
    // store() only; the calling test goes on.
    for (const char* t : {"sklad", "skl_pnc"}) ASSERT_TRUE(xb::session().need(t).tableUpdate(1, true)) << t;
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
    f.restart();
    for (const char* t : {"sklad", "skl_pnc"}) opendbf(Value::character(t), Value::number(1));
  }
  // Goes by record number, so layers come back in the order they were appended, which the tests
  // rely on when they index l[0] and l[1]. Deleted rows still count in reccount() and are skipped
  // one by one.
  std::vector<Layer> layers() {
    auto& c = xb::session().need("sklad");
    std::vector<Layer> out;
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (c.deleted()) continue;
      out.push_back({xb::alltrim(c.get("skl_cislo").str()), xb::alltrim(c.get("sklad").str()),
                     xb::alltrim(c.get("kluc").str()), c.get("datum"), c.get("mnozstvo").toDouble(),
                     c.get("nak_cena").toDouble()});
    }
    return out;
  }
  // Record order again, so the expected lists also fix the order in which the pairings were
  // written.
  std::vector<Pairing> pairings() {
    auto& c = xb::session().need("skl_pnc");
    std::vector<Pairing> out;
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (c.deleted()) continue;
      out.push_back({xb::alltrim(c.get("pr_vyd").str()), xb::alltrim(c.get("sklad").str()),
                     xb::alltrim(c.get("csklad").str()), c.get("mnozstvo").toDouble(), c.get("nak_cena").toDouble()});
    }
    return out;
  }
  // Keeps only the WAIT texts, in the order shown; other kinds of message do not disturb the
  // comparison.
  std::vector<std::string> waits() const {
    std::vector<std::string> out;
    for (const auto& s : f.shown->shown)
      if (s.kind == "WAIT") out.push_back(s.text);
    return out;
  }
};

// 5 pieces take all 3 of the 1 March layer at 10 and 2 of the 5 March layer at 12. The emptied
// layer is gone and the second keeps 4 - 2 = 2.
TEST(Fifo, IssueTakesTheOldestLayersAtTheirPrices) {
  Fifo t;
  t.layer({"42", "01", "", D(2026, 3, 1), 3, 10});
  t.layer({"42", "01", "", D(2026, 3, 5), 4, 12});
  t.queue("42", 5, "01");
  t.post();
  t.store();
  auto p = t.pairings();
  EXPECT_EQ(p, (std::vector<Pairing>{{"V", "01", "", 3, 10}, {"V", "01", "", 2, 12}}));
  auto l = t.layers();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].qty, 2);
  EXPECT_EQ(l[0].price, 12);
}

TEST(Fifo, TransferSplitsOrMovesTheLayer) {
  // Moving 5 of 8 leaves 3 in 01 and makes a new layer of 5 in 02. Moving all 8 turns the existing
  // row over to 02. In both cases the stock in 02 carries the date of the movement, 20 March, and
  // not that of the old layer.
  for (double qty : {5.0, 8.0}) {
    SCOPED_TRACE(qty);
    Fifo t;
    t.layer({"42", "01", "", D(2026, 3, 1), 8, 10});
    t.queue("42", qty, "01", "02");
    t.post();
    t.store();
    auto l = t.layers();
    if (qty == 5) {
      ASSERT_EQ(l.size(), 2u);
      EXPECT_EQ(l[0].sklad, "01");
      EXPECT_EQ(l[0].qty, 3);
      EXPECT_EQ(l[1].sklad, "02");
      EXPECT_EQ(l[1].qty, 5);
      EXPECT_EQ(l[1].price, 10);
      EXPECT_EQ(l[1].datum.julian(), D(2026, 3, 20).julian());
      // A transfer is paired twice, as an issue from 01 and as a receipt in 02, with the two
      // warehouses swapped and the same quantity and price.
      EXPECT_EQ(t.pairings(), (std::vector<Pairing>{{"V", "01", "02", 5, 10}, {"P", "02", "01", 5, 10}}));
    } else {
      ASSERT_EQ(l.size(), 1u);
      EXPECT_EQ(l[0].sklad, "02");
      EXPECT_EQ(l[0].qty, 8);
      EXPECT_EQ(l[0].datum.julian(), D(2026, 3, 20).julian());
      EXPECT_EQ(xb::session().need("sklad").reccount(), 1u);  // the same row, nothing deleted
    }
  }
}

TEST(Fifo, KeyedIssueTakesOnlyItsKeyAndLeavesARemainder) {
  Fifo t;
  t.e->s_ako = 2;
  t.layer({"42", "01", "A", D(2026, 3, 1), 2, 10});
  // The key "AB" begins with "A", so a comparison by prefix would take this layer as well and the
  // checks below would fail.
  t.layer({"42", "01", "AB", D(2026, 3, 1), 5, 10});
  // `nak_cena` is 0 and `pos_ncena` 7, so the piece that finds no layer can only get its 7 from
  // the latter.
  t.queue("42", 3, "01", "", "A", 0, 7);
  t.post();
  auto& q = xb::session().need("oprpoh");
  // The uncovered piece came back as a second queue row with `original` false, which post() then
  // reached in the same walk. This is checked before store(), while the queue is still open.
  ASSERT_EQ(q.reccount(), 2u);
  q.go(2);
  EXPECT_FALSE(q.get("original").asBool());
  t.store();
  // 2 from "A", the rest paired at the last purchase price; "AB" untouched.
  EXPECT_EQ(t.pairings(), (std::vector<Pairing>{{"V", "01", "", 2, 10}, {"V", "01", "", 1, 7}}));
  auto l = t.layers();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].kluc, "AB");
  EXPECT_EQ(l[0].qty, 5);
}

TEST(Fifo, ShortageIsPairedAtTheLinesPriceWithTheMessage) {
  {
    Fifo t;
    // No layer exists and the row has its own price, so all 5 are paired at 9.5.
    t.queue("42", 5, "01", "", "", 9.5);
    t.post();
    EXPECT_EQ(t.waits(), std::vector<std::string>{"Nedostatočné množstvo - 42"});
    t.store();
    EXPECT_EQ(t.pairings(), (std::vector<Pairing>{{"V", "01", "", 5, 9.5}}));
    EXPECT_TRUE(t.layers().empty());
  }
  {
    Fifo t;
    t.layer({"42", "01", "", D(2026, 3, 1), 3, 10});
    // The layer covers 3 of 5. The row's own price is 0, so the other 2 are paired at `pos_ncena`,
    // 11.
    t.queue("42", 5, "01", "", "", 0, 11);
    t.post();
    auto& q = xb::session().need("oprpoh");
    ASSERT_EQ(q.reccount(), 2u);
    q.go(2);
    EXPECT_FALSE(q.get("original").asBool());
    t.store();
    EXPECT_EQ(t.pairings(), (std::vector<Pairing>{{"V", "01", "", 3, 10}, {"V", "01", "", 2, 11}}));
  }
}

// The 2 pieces returned at 10 go to the 5 March layer, 5 + 2 = 7. The 1 March layer has the same
// price but is older, and the 9 March one is newer but costs 11.
TEST(Fifo, NegativeIssueGrowsTheLatestLayerOfItsPrice) {
  Fifo t;
  t.layer({"42", "01", "", D(2026, 3, 1), 1, 10});
  t.layer({"42", "01", "", D(2026, 3, 5), 5, 10});
  t.layer({"42", "01", "", D(2026, 3, 9), 5, 11});
  t.queue("42", -2, "01", "", "", 10);
  t.post();
  t.store();
  auto l = t.layers();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].qty, 1);
  EXPECT_EQ(l[1].qty, 7);
  EXPECT_EQ(l[2].qty, 5);
}

TEST(Fifo, NegativeReceiptTakesOffLayersOfItsPriceAndDefersTheRest) {
  {
    Fifo t;
    t.layer({"42", "01", "", D(2026, 3, 1), 5, 10});
    t.layer({"42", "01", "", D(2026, 3, 5), 4, 10});
    t.queue("42", -7, "01", "", "", 10);
    // fifominprijem is called directly, as post() sends negative rows to fifominvydaj. The queue
    // therefore has to be put on its row here.
    xb::session().need("oprpoh").goTop();
    skladengine::Args no{L(false)};
    t.e->objcreate(no);
    t.e->fifominprijem(no);
    EXPECT_EQ(xb::session().alias(), "OPRPOH");
    t.store();
    auto l = t.layers();
    ASSERT_EQ(l.size(), 1u);
    // 5 + 4 - 7 leaves 2 in a single layer, whichever of the two was emptied first.
    EXPECT_EQ(l[0].qty, 2);
  }
  {
    Fifo t;
    t.layer({"42", "01", "", D(2026, 3, 1), 5, 10});
    t.queue("42", -7, "01", "", "", 10);
    xb::session().need("oprpoh").goTop();
    // The argument separates two passes: false works from the queue and puts what it cannot take
    // into `minpr`, true works on those deferred rows.
    skladengine::Args no{L(false)}, yes{L(true)};
    t.e->fifominprijem(no);
    auto& m = xb::session().need("minpr");
    ASSERT_EQ(m.reccount(), 1u);
    m.goTop();
    // The layer gave 5 of the 7, so -2 is deferred, still with its sign.
    EXPECT_EQ(m.get("mnozstvo").toDouble(), -2);
    t.e->fifominprijem(yes);
    EXPECT_EQ(xb::session().alias(), "MINPR");
    // The text is compared exactly, including the no-break space and the ordinary space before the
    // exclamation mark.
    EXPECT_EQ(t.waits(), std::vector<std::string>{"Položka '42' nemôže byť vydaná\u00A0 !"});
    EXPECT_TRUE(t.layers().empty());
  }
}

TEST(Fifo, RebuildReceiptJoinsTheLayerOfItsDay) {
  Fifo t;
  t.layer({"42", "01", "", D(2026, 3, 20), 5, 10});
  t.queue("42", 5, "01", "", "", 10);
  t.queue("42", 2, "01", "", "", 10);
  auto& q = xb::session().need("oprpoh");
  q.go(2);
  // queue() gives both rows the date 20 March, so the second is moved a day on. The first then
  // joins the existing layer, 5 + 5 = 10, while the second opens a layer of 2 at the same price.
  q.replace("datum", D(2026, 3, 21));
  skladengine::Args none;
  q.go(1);
  t.e->fifoprijem(none);
  q.go(2);
  t.e->fifoprijem(none);
  t.store();
  auto l = t.layers();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].qty, 10);
  EXPECT_EQ(l[1].qty, 2);
  EXPECT_EQ(l[1].datum.julian(), D(2026, 3, 21).julian());
}

TEST(Fifo, LabourRowIsPairedAsItStands) {
  Fifo t;
  t.queue("W1", 2, "01", "", "", 15);
  t.queue("W1", -2, "01", "", "", 15);
  auto& q = xb::session().need("oprpoh");
  // queue() leaves `praca` unset, so both rows are marked here before posting. Marked so, the row
  // of 2 is paired at its own price 15 with no layer behind it, and the row of -2 leaves no
  // pairing.
  for (uint32_t r = 1; r <= 2; ++r) q.go(r), q.replace("praca", L(true));
  t.post();
  t.store();
  EXPECT_EQ(t.pairings(), (std::vector<Pairing>{{"V", "01", "", 2, 15}}));
  EXPECT_TRUE(t.layers().empty());
}

}  // namespace
