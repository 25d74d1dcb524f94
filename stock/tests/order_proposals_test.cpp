// Purchase orders proposed from the card levels on real DBF tables: the
// stock for ordering, the quantity to order, the split among the jobs that
// need an item, the supplier list and the cards left out.
#include <gtest/gtest.h>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/tests/order_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/testing/child_holding.h"
#include "xbase/text/strings.h"

namespace {

using namespace trav;
using namespace trav::stocktest;
using xb::dbf::field;

// Filled by position, so the order of the numbers matters and a swapped pair still compiles. {"A",
// "Alfa", "D1", 0, 0, 12, 0, 0, 7, 5} means opt 0, min 0, stav 12, rez 0, obj 0, stav01 7 and
// stavxxx 5; the last two may be left out and are then 0.
struct Card {
  std::string no, druh, dod;
  double opt, min, stav, rez, obj, stav01 = 0, stavxxx = 0;
};

// A firm folder with its card, warehouse, job, partner and order tables, plus an initialised
// engine. The firm is declared first, so it is built before the engine and destroyed after it.
struct Prop {
  Firm f;
  std::shared_ptr<skladengine> e;
  std::shared_ptr<udajefaktury> fa;
  Prop(const std::vector<Card>& cards) {
    const std::string d = f.dir.str() + "/";
    std::vector<xb::Row> rows;
    for (const auto& c : cards) {
      xb::Row r;
      r.set("skl_cislo", C(c.no)).set("druh", C(c.druh)).set("pos_dod", C(c.dod)).set("optstav", N(c.opt));
      r.set("minstav", N(c.min)).set("stav", N(c.stav)).set("rez_obj", N(c.rez)).set("objednane", N(c.obj));
      // stavobj starts equal to the whole stock, so a test sees a different value only after a
      // method has recalculated it.
      r.set("stav01", N(c.stav01)).set("stavxxx", N(c.stavxxx)).set("stavobj", N(c.stav));
      rows.push_back(r);
    }
    xb::createTableWithRows(d + "druh_skl.dbf",
                            {field("skl_cislo", 'C', 6), field("druh", 'C', 40), field("objcis", 'C', 20),
                             field("mer_jed", 'C', 3), field("dopl_nazov", 'C', 40), field("dan", 'N', 2, 0),
                             field("pos_dod", 'C', 4), field("praca", 'L', 1), field("neobjednat", 'L', 1),
                             field("minstav", 'N', 12, 3), field("optstav", 'N', 12, 3), field("stav", 'N', 12, 3),
                             field("stav01", 'N', 10, 3), field("stavxxx", 'N', 10, 3), field("stavobj", 'N', 12, 3),
                             field("rez_obj", 'N', 12, 3), field("objednane", 'N', 12, 3), field("balenie", 'C', 5)},
                            {});
    xb::Row w1, w2;
    w1.set("sklad", C("01"));
    // XXX is the job warehouse. Its stock sits in the card column stavxxx, which obj_realstav
    // takes off the stock for ordering.
    w2.set("sklad", C("XXX")).set("lzakazkovy", L(true));
    xb::createTableWithRows(d + "sklady.dbf", {field("sklad", 'C', 3), field("lzakazkovy", 'L', 1), field("nezapobjed", 'L', 1)},
                            {});
    append("druh_skl", rows);
    append("sklady", {w1, w2});
    xb::createTableWithRows(d + "zakazka.dbf",
                            {field("zakazka", 'C', 10), field("stav", 'C', 1), field("datum", 'D', 8), field("lzakazobj", 'L', 1)},
                            {});
    xb::createTableWithRows(d + "partner.dbf", {field("partner", 'C', 4), field("nazov", 'C', 30)}, {});
    createOrderTables(d);
    e = std::make_shared<skladengine>();
    e->Init();
    fa = std::make_shared<udajefaktury>();
    xb::vars().declarePublic("fa").value = Value::object(fa);
    // The supplier being ordered from: obj_autvytv proposes the cards whose pos_dod is D1 and
    // passes over those of another supplier.
    fa->set("partner", C("D1"));
    // The lines proposed by obj_autvytv land in the cursor skv, which lines() reads, so it has to
    // exist before any test runs a method.
    stock::create_skv();
  }
  // Opens the table under its own name, because need() looks it up by that alias, and restores the
  // selected work area afterwards so that filling data does not disturb the engine.
  void append(const char* table, const std::vector<xb::Row>& rows) {
    xb::SelectGuard keep;
    opendbf(C(table), N(1));
    for (const auto& r : rows) xb::session().need(table).appendRow(r);
  }
  // Adds a job row. The tests use stav "K" for a finished job; forbid sets lzakazobj, which keeps
  // the job's needs from being ordered.
  void job(const std::string& z, const std::string& stav, Value datum, bool forbid = false) {
    xb::SelectGuard keep;
    opendbf(C("zakazka"), N(1));
    xb::Row r;
    r.set("zakazka", C(z)).set("stav", C(stav)).set("datum", datum).set("lzakazobj", L(forbid));
    xb::session().need("zakazka").appendRow(r);
  }
  // Writes a received order for the job: a header "O" + z and one line, joined by id_obj. Each
  // call adds its own header, so a second call for the same job would leave two headers with one
  // id_obj.
  void need(const std::string& card, const std::string& z, double q, const std::string& user = "") {
    xb::SelectGuard keep;
    opendbf(C("o_dokl"), N(1));
    xb::Row h;
    h.set("id_obj", C("O" + z)).set("zakazka", C(z)).set("pr_vyd", C("V"));
    xb::session().need("o_dokl").appendRow(h);
    opendbf(C("o_polozky"), N(1));
    xb::Row r;
    r.set("id_obj", C("O" + z));
    r.set("skl_cislo", C(card)).set("zakazka", C(z)).set("mnozstvo", N(q)).set("username", C(user));
    xb::session().need("o_polozky").appendRow(r);
  }
  // "item qty job technician" per line of skv.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    auto& c = xb::session().need("skv");
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      // Going by record number also reaches rows marked as deleted, which are no longer part of
      // the proposal.
      if (c.deleted()) continue;
      char b[120];
      std::snprintf(b, sizeof b, "%s %g %s %s", xb::alltrim(c.get("sklcis").str()).c_str(), c.get("mnozstvo").toDouble(),
                    xb::alltrim(c.get("zakazka").str()).c_str(), xb::alltrim(c.get("id_technik").str()).c_str());
      // An empty job and technician leave blanks at the end, which are cut here: "A 10". An empty
      // job before a technician keeps its gap, hence the two spaces in "A 3  SW".
      out.push_back(xb::alltrim(b));
    }
    return out;
  }
  void run(const char* m, std::vector<Value> a = {}) { e->call(m, a); }
};

// A stock of 12 with 5 of it in the job warehouse XXX leaves 7 for ordering.
TEST(OrderProposals, StockForOrderingLeavesOutJobWarehouses) {
  Prop t({{"A", "Alfa", "D1", 0, 0, 12, 0, 0, 7, 5}});
  t.run("obj_realstav");
  auto& c = xb::session().need("druh_skl");
  c.go(1);
  EXPECT_DOUBLE_EQ(c.get("stavobj").toDouble(), 7);
}

// Card A is ordered up to the optimum, plus what is reserved, less what is already on order: 10 -
// 2 + 5 - 3 = 10. H is left out by its name DIRA, compared without trailing blanks but as a whole,
// since DIRAK stays. O belongs to supplier D2.
TEST(OrderProposals, QuantityToOrderFromTheCardLevels) {
  // optstav 10, stavobj 2 (stock 2), rez_obj 5, objednane 3
  Prop t({{"A", "Alfa", "D1", 10, 4, 2, 5, 3}, {"H", "DIRA   ", "D1", 10, 0, 0, 0, 0}, {"I", "DIRAK", "D1", 10, 0, 0, 0, 0},
          {"O", "Other", "D2", 10, 0, 0, 0, 0}});
  t.run("obj_autvytv");
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"A 10", "I 10"}));
  t.f.setting("o_lenmin", L(true));
  t.run("obj_autvytv");
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"A 4"}));
  t.run("obj_autvyspart");
  auto& p = xb::session().need("poz_objpol");
  p.go(1);
  EXPECT_EQ(xb::alltrim(p.get("skl_cislo").str()), "A");
  EXPECT_DOUBLE_EQ(p.get("obj_mnozst").toDouble(), 10) << "the list always orders to the optimum";
}

// The card levels give 10 as in the test above. The open job Z2 gets its own line of 4, and the
// stock line of 3 equals 10 less the 4 of Z2 and the 3 of Z1. With o_lenzak on, the stock line is
// dropped and only job lines remain.
TEST(OrderProposals, JobLinesThenTheStockRemainder) {
  for (bool lenzak : {false, true}) {
    SCOPED_TRACE(lenzak);
    Prop t({{"A", "Alfa", "D1", 10, 0, 2, 5, 3}});
    t.f.setting("o_rezzak", L(true));
    t.f.setting("o_lenzak", L(lenzak));
    t.job("Z1", "K", D(2026, 1, 1));  // finished: its need is not ordered again
    t.job("Z2", "", D(2026, 2, 1));
    t.need("A", "Z1", 3, "U1");
    t.need("A", "Z2", 4, "U2");
    t.run("obj_autvytv");
    if (lenzak) EXPECT_EQ(t.lines(), (std::vector<std::string>{"A 4 Z2 U2"}));
    else EXPECT_EQ(t.lines(), (std::vector<std::string>{"A 4 Z2 U2", "A 3  SW"}));
  }
}

// A card without a supplier still has to appear, under the heading for an unspecified supplier,
// which sorts first. The partner table is empty here, so D1 is listed although it has no partner
// row.
TEST(OrderProposals, SuppliersListed) {
  Prop t({{"A", "Alfa", "", 5, 0, 0, 0, 0}, {"B", "Beta", "D1", 5, 0, 0, 0, 0}});
  t.run("obj_autvyspart");
  auto& o = xb::session().need("poz_obj");
  ASSERT_EQ(o.reccount(), 2u);
  o.go(1);
  EXPECT_EQ(xb::alltrim(o.get("nazov").str()), "Nešpecifikovaný dodávateľ");
}

}  // namespace

namespace {

// The first call stores what is ordered and the warehouse, and creates the cursor. The row added
// by hand could not come from a rebuild on DBF tables, so finding it after the second call proves
// that the cursor was left alone.
TEST(OrderProposals, EntryKeepsAnOpenProposal) {
  Prop t({{"A", "Alfa", "D1", 10, 0, 2, 0, 0}});
  t.run("obj_autvyspar37", {C("PSP"), C("02")});
  EXPECT_EQ(t.e->obj_co, "PSP");
  EXPECT_EQ(t.e->csklad, "02");
  auto& p = xb::session().need("_pomskv");
  EXPECT_EQ(p.reccount(), 0u) << "the promotion assortment lives on the server only";
  xb::Row r;
  r.set("skl_cislo", C("A"));
  p.appendRow(r);
  t.run("obj_autvyspar37");
  EXPECT_EQ(xb::session().need("_pomskv").reccount(), 1u) << "an open proposal is not rebuilt";
}

}  // namespace

namespace {

// "item proposed need kind job" per row of a proposal cursor.
std::vector<std::string> proposal(const char* alias) {
  // Unlike lines(), this neither skips deleted rows nor trims the result, so a row without a job
  // ends in a blank, as in "A 3 3 MAN ".
  std::vector<std::string> out;
  auto& c = xb::session().need(alias);
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    char b[120];
    std::snprintf(b, sizeof b, "%s %g %g %s %s", xb::alltrim(c.get("skl_cislo").str()).c_str(), c.get("obj_mnozst").toDouble(),
                  c.get("mnozstvo").toDouble(), xb::alltrim(c.get("odkial").str()).c_str(),
                  xb::alltrim(c.get("zakazka").str()).c_str());
    out.push_back(b);
  }
  return out;
}

// Sets the pack size of the first card, which Card has no field for. The column is text, so the
// size is passed as characters.
void setBalenie(Prop& t, const char* b) {
  xb::SelectGuard keep;
  opendbf(C("druh_skl"), N(1));
  auto& c = xb::session().need("druh_skl");
  c.go(1);
  c.replace("balenie", C(b));
}

// The need is 10 - 3 = 7, and 5 already on order leave 2 to propose. o_avmin changes nothing here,
// because a stock of 3 is below the minimum of 4 and the card is still filled to the optimum. With
// o_lenmin the need is 4 - 3 = 1, which the 5 on order cover.
TEST(FullProposal, StockLevelNeeds) {
  struct Case {
    const char* setting;
    std::vector<std::string> want;
  };
  // optstav 10, minstav 4, stavobj 3, objednane 5
  for (const Case& c : {Case{"", {"A 2 7 SKL SW"}}, Case{"o_avmin", {"A 2 7 SKL SW"}}, Case{"o_lenmin", {}}}) {
    SCOPED_TRACE(c.setting);
    Prop t({{"A", "Alfa", "D1", 10, 4, 3, 0, 5}});
    if (*c.setting) t.f.setting(c.setting, L(true));
    t.run("obj_autvytvor");
    EXPECT_EQ(proposal("_pomskv"), c.want);
  }
  // A need that is already covered is not lost: it goes to _kontpreh with a proposed quantity of 0
  // beside the need of 1.
  Prop t({{"A", "Alfa", "D1", 10, 4, 3, 0, 5}});
  t.f.setting("o_lenmin", L(true));
  t.run("obj_autvytvor");
  EXPECT_EQ(proposal("_kontpreh"), (std::vector<std::string>{"A 0 1 SKL SW"}));
}

// The later job draws on the stock first: Z2 takes 3 of the 6, the other 3 go to Z1, and 5 - 3 = 2
// are left to order. Z2 is fully covered and has no row. With lobjzakvzdy on, the stock is not
// used and each job is ordered in full.
TEST(FullProposal, JobNeedsLessTheStockForOrdering) {
  for (bool vzdy : {false, true}) {
    SCOPED_TRACE(vzdy);
    Prop t({{"A", "Alfa", "D1", 0, 0, 6, 0, 0}});
    t.job("Z1", "P", D(2026, 1, 1));
    t.job("Z2", "P", D(2026, 1, 2));
    t.need("A", "Z1", 5);
    t.need("A", "Z2", 3);
    t.e->lobjzakvzdy = vzdy;
    t.run("obj_autvytvor");
    if (vzdy) EXPECT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 5 5 ZXK Z1", "A 3 3 ZXK Z2"}));
    else EXPECT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 2 5 ZXK Z1"}));
  }
}

// Asking for Z1 alone must still count what other jobs take. Z2 needs 10 and uses up the stock of
// 8, so all 5 of Z1 are proposed. If Z2 were ignored, the 8 in stock would cover Z1 and the list
// would be empty.
TEST(FullProposal, OneJobAmongOthers) {
  Prop t({{"A", "Alfa", "D1", 0, 0, 8, 0, 0}});
  t.job("Z1", "P", D(2026, 1, 1));
  t.job("Z2", "P", D(2026, 1, 2));
  t.need("A", "Z1", 5);
  t.need("A", "Z2", 10);
  t.run("obj_autvytvor", {C("Z1")});
  EXPECT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 5 5 ZXK Z1"}));
}

// With packs of 12 the quantity is rounded up to whole packs: 5 becomes 12 and 13 becomes 24,
// while 24 is already two packs and must not grow to 36.
TEST(FullProposal, WholePacks) {
  struct Case {
    double opt;
    double want;
  };
  for (const Case& c : {Case{5, 12}, Case{13, 24}, Case{24, 24}}) {
    SCOPED_TRACE(c.opt);
    Prop t({{"A", "Alfa", "D1", c.opt, 0, 0, 0, 0}});
    setBalenie(t, "12");
    t.f.setting("o_objbal", L(true));
    t.run("obj_autvytvor");
    auto got = proposal("_pomskv");
    ASSERT_EQ(got.size(), 1u);
    // Keeps the card and the proposed quantity, up to the first blank after position 2, as in "A
    // 12". This relies on the card number being a single character.
    EXPECT_EQ(got[0].substr(0, got[0].find(' ', 2)), "A " + std::to_string(int(c.want)));
  }
}

// Neither job may reach the proposal. The need of the job in state P is still shown in _kontpreh,
// while that of the job in state R appears in neither cursor.
TEST(FullProposal, JobsForbiddingOrders) {
  for (const char* stav : {"P", "R"}) {
    SCOPED_TRACE(stav);
    Prop t({{"A", "Alfa", "D1", 0, 0, 0, 0, 0}});
    t.job("Z1", stav, D(2026, 1, 1), true);
    t.need("A", "Z1", 5);
    t.run("obj_autvytvor");
    EXPECT_TRUE(proposal("_pomskv").empty());
    EXPECT_EQ(proposal("_kontpreh").size(), std::string(stav) == "P" ? 1u : 0u);
  }
}

}  // namespace

namespace {

// With the switch off, Z2 takes 3 of the 4 in stock and the 1 left over lowers Z1 to 5 - 1 = 4.
// With it on, the whole stock is set against Z1, giving 5 - 4 = 1.
TEST(FullProposal, StockFirstWalkSwitch) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    Prop t({{"A", "Alfa", "D1", 0, 0, 4, 0, 0}});
    t.f.setting("e_objsklprv", L(on));
    t.job("Z1", "P", D(2026, 1, 1));
    t.job("Z2", "P", D(2026, 1, 2));
    t.need("A", "Z1", 5);
    t.need("A", "Z2", 3);
    t.run("obj_autvytvor");
    EXPECT_EQ(proposal("_pomskv"), (std::vector<std::string>{on ? "A 1 5 ZXK Z1" : "A 4 5 ZXK Z1"}));
  }
}

}  // namespace

namespace {

// An open received order `id` for `job` (empty: none) of type `typ` due on
// `due`, with one line of `q` of `card`.
void order(const std::string& id, const std::string& job, const std::string& typ, Value due, const std::string& card, double q,
           const std::string& user = "") {
  xb::SelectGuard keep;
  opendbf(C("o_dokl"), N(1));
  xb::Row h;
  // The order number is "N" + id, so a result can show whether it stood in for a missing job. The
  // job is written on the header only, whereas Prop::need puts it on the line as well.
  h.set("id_obj", C(id)).set("obj_cislo", C("N" + id)).set("zakazka", C(job)).set("pr_vyd", C("V"));
  h.set("id_objtyp", C(typ)).set("dat_term", due);
  xb::session().need("o_dokl").appendRow(h);
  opendbf(C("o_polozky"), N(1));
  xb::Row r;
  r.set("id_obj", C(id)).set("skl_cislo", C(card)).set("mnozstvo", N(q)).set("username", C(user));
  xb::session().need("o_polozky").appendRow(r);
}

// Must run before the proposal, which reads o_typy when o_objtyp is on. T1 is barred from
// automatic ordering, T2 is marked as an e-shop type by zakltyp "I", and T3 is an ordinary type.
void orderTypes(Prop& t) {
  xb::createTableWithRows(t.f.dir.str() + "/o_typy.dbf",
                          {field("id_objtyp", 'C', 3), field("autobj", 'L', 1), field("zakltyp", 'C', 1)}, {});
  xb::Row no, shop, plain;
  no.set("id_objtyp", C("T1")).set("autobj", L(false));
  shop.set("id_objtyp", C("T2")).set("autobj", L(true)).set("zakltyp", C("I"));
  plain.set("id_objtyp", C("T3")).set("autobj", L(true)).set("zakltyp", C("B"));
  t.append("o_typy", {no, shop, plain});
}

// With o_objtyp off the types are ignored and all four orders count as job needs. With it on, T1
// drops out and T2 changes its kind to ESH. An order whose type has no row is kept, so a gap in
// o_typy cannot make a need vanish.
TEST(FullProposal, OrderTypes) {
  for (bool objtyp : {false, true}) {
    SCOPED_TRACE(objtyp);
    Prop t({{"A", "Alfa", "D1", 0, 0, 0, 0, 0}});
    orderTypes(t);
    t.f.setting("o_objtyp", L(objtyp));
    order("O1", "Z1", "T1", D(2026, 1, 1), "A", 1);  // not ordered automatically
    order("O2", "Z2", "T2", D(2026, 1, 1), "A", 2);  // e-shop order
    order("O3", "Z3", "T3", D(2026, 1, 1), "A", 3);
    order("O4", "Z4", "T9", D(2026, 1, 1), "A", 4);  // type without a row
    t.run("obj_autvytvor");
    if (objtyp)
      EXPECT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 2 2 ESH Z2", "A 3 3 ZXK Z3", "A 4 4 ZXK Z4"}));
    else
      EXPECT_EQ(proposal("_pomskv"),
                (std::vector<std::string>{"A 1 1 ZXK Z1", "A 2 2 ZXK Z2", "A 3 3 ZXK Z3", "A 4 4 ZXK Z4"}));
  }
}

// Both ends of the window belong to it: the orders due on the 16th and the 17th add up to 5 + 3 =
// 8.
TEST(FullProposal, DueDateWindow) {
  Prop t({{"A", "Alfa", "D1", 0, 0, 1, 0, 0}});
  t.e->objdatter = D(2026, 3, 16);
  t.e->objdatkon = D(2026, 3, 17);
  t.f.setting("o_objter", L(true));
  t.job("Z1", "R", D(2026, 1, 1), true);  // forbids ordering, ignored in this mode
  order("O1", "Z1", "", D(2026, 3, 16), "A", 5);
  order("O2", "Z2", "", D(2026, 3, 17), "A", 3);
  order("O3", "Z3", "", D(2026, 3, 18), "A", 7);   // due after the window
  order("O4", "Z4", "", D(2026, 3, 15), "A", 9);   // due before it
  order("O5", "Z5", "", Value::date(0), "A", 11);  // without a due date
  t.run("obj_autvytvor");
  auto& p = xb::session().need("_pomskv");
  ASSERT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 7 8 ZXK "}))
      << "one row per item: need 8 less the stock for ordering 1";
  p.go(1);
  // The row sums several orders, so it can name neither one order nor one job, and the ban set on
  // job Z1 must not carry over to it.
  EXPECT_EQ(xb::alltrim(p.get("id_obj").str()), "");
  EXPECT_FALSE(p.get("lzakazobj").asBool());
  EXPECT_DOUBLE_EQ(p.get("disstav").toDouble(), 1);
}

// Under "V" the order for Z9 is dropped because zakazka has no such job; under "S" it stays. The
// order without a job survives in both, so an empty job must not be treated as an unknown one.
// Rows come sorted by the job text, which puts NO3 before Z1.
TEST(FullProposal, ServiceApplicationDropsUnknownJobs) {
  for (const char* appl : {"S", "V"}) {
    SCOPED_TRACE(appl);
    Prop t({{"A", "Alfa", "D1", 0, 0, 0, 0, 0}});
    t.f.app->ctypapl = appl;
    t.job("Z1", "P", D(2026, 1, 1));
    order("O1", "Z1", "", D(2026, 1, 1), "A", 1);
    order("O2", "Z9", "", D(2026, 1, 1), "A", 2);  // job without a row
    order("O3", "", "", D(2026, 1, 1), "A", 3);    // no job: the order number stands for it
    t.run("obj_autvytvor");
    if (std::string(appl) == "V")
      EXPECT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 3 3 ZXK NO3", "A 1 1 ZXK Z1"}));
    else
      EXPECT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 3 3 ZXK NO3", "A 1 1 ZXK Z1", "A 2 2 ZXK Z9"}));
  }
}

// The two requests are merged: 2 + 3 wanted less 1 + 1 already ordered leaves 3, and the 2 already
// ordered show up in objednane.
TEST(FullProposal, ManualRequestsCarryTheirUser) {
  Prop t({{"A", "Alfa", "D1", 0, 0, 0, 0, 0}});
  {
    xb::SelectGuard keep;
    opendbf(C("o_poljedno"), N(1));
    for (double q : {2.0, 3.0}) {
      xb::Row r;
      r.set("skl_cislo", C("A")).set("mnozstvo", N(q)).set("obj_mnoz", N(1)).set("username", C("JN"));
      xb::session().need("o_poljedno").appendRow(r);
    }
  }
  t.run("obj_autvytvor");
  ASSERT_EQ(proposal("_pomskv"), (std::vector<std::string>{"A 3 3 MAN "}));
  auto& p = xb::session().need("_pomskv");
  p.go(1);
  EXPECT_EQ(xb::alltrim(p.get("id_technik").str()), "JN");
  EXPECT_DOUBLE_EQ(p.get("objednane").toDouble(), 2);
}

}  // namespace

namespace {

double stavobjOnDisk(Prop& t, uint32_t r) {
  auto& s = xb::session();
  // Closing the alias first makes the value come from the file again instead of from a cursor that
  // was already open.
  if (s.used("druh_skl")) s.closeAlias("druh_skl");
  xb::SelectGuard keep;
  opendbf(C("druh_skl"), N(1));
  auto& c = s.need("druh_skl");
  c.go(r);
  return c.get("stavobj").toDouble();
}

// Another program holds one card locked: the stock for ordering is written
// for no card, then for all once the lock is gone.
TEST(OrderProposals, StockForOrderingAllOrNothing) {
  Prop t({{"A", "Alfa", "D1", 0, 0, 12, 0, 0, 0, 5}, {"B", "Beta", "D1", 0, 0, 8, 0, 0, 0, 3}});
  // The tables are closed here so that the other process opens and locks them on its own.
  xb::session().closeTables();
  xbtest::ChildHolding other([&] {
    t.f.restart();
    opendbf(C("druh_skl"), N(1));
    // The second card is the one locked, so a card-by-card write would already have changed the
    // first before meeting the lock.
    return xb::session().need("druh_skl").table()->rlock(2);
  });
  ASSERT_TRUE(other.holding());
  EXPECT_FALSE(t.e->call("obj_realstav", {}).asBool());
  // The refused call must also leave no transaction open, or the later writes would sit inside it.
  EXPECT_EQ(xb::txnLevel(), 0);
  other.release();
  EXPECT_DOUBLE_EQ(stavobjOnDisk(t, 1), 12) << "the first card is not left half-written";
  EXPECT_DOUBLE_EQ(stavobjOnDisk(t, 2), 8);
  // The same call works once the lock is gone: 12 - 5 = 7 and 8 - 3 = 5.
  EXPECT_TRUE(t.e->call("obj_realstav", {}).asBool());
  EXPECT_DOUBLE_EQ(stavobjOnDisk(t, 1), 7);
  EXPECT_DOUBLE_EQ(stavobjOnDisk(t, 2), 5);
}

}  // namespace
