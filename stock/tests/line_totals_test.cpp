// Line filling, totals and the stock check on paths of their own: the
// ordering block and the substitute family of one installation read from a
// server firm, weights and packages of the totals with the displays they
// refresh, the promotion bonus counts, and the focus and type-ahead signals
// sent to the host form.
#include <gtest/gtest.h>

#include <map>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;

namespace {

using F = xb::FieldDef;
using Args = skladengine::Args;

// Appends a row of these values, in field order.
void addRow(xb::Cursor& c, const std::vector<Value>& v) {
  std::vector<std::pair<int, Value>> p;
  for (size_t i = 0; i < v.size(); ++i) p.emplace_back(int(i), v[i]);
  c.append(p);
}

// A form control or form that records the calls it gets as "tag.method".
class signal_obj : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  std::string tag;
  std::shared_ptr<std::vector<std::string>> log;
  signal_obj(std::string t, std::shared_ptr<std::vector<std::string>> l) : tag(std::move(t)), log(std::move(l)) {}
  Value note(const char* what) {
    log->push_back(tag + "." + what);
    return L(true);
  }
};
XB_DEFINE_CLASS(signal_obj, xb::Object, b) {
  b.method("setfocus", [](signal_obj& o, std::vector<Value>&) { return o.note("setfocus"); });
  b.method("refresh", [](signal_obj& o, std::vector<Value>&) { return o.note("refresh"); });
  b.method("clear_keyboard", [](signal_obj& o, std::vector<Value>&) { return o.note("clear_keyboard"); });
}

// The stock procedures object: stock per "item|warehouse".
class stock_by_item : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  std::map<std::string, double> stock;
};
XB_DEFINE_CLASS(stock_by_item, xb::Object, b) {
  b.method("sql_aktstav_sklcis", [](stock_by_item& o, std::vector<Value>& a) {
    auto it = o.stock.find(xb::alltrim(a.at(0).str()) + "|" + xb::alltrim(a.at(1).str()));
    return N(it == o.stock.end() ? 0 : it->second);
  });
}

// Cards come from a cursor of the test; reservations and issued orders are
// answered per item (the reservation scaled by the horizon asked for).
class family_engine : public skladengine {
 public:
  std::map<std::string, double> rez, vobj;
  std::vector<std::string> rezAsked;
  Value najdisklcislo(Args& a) override {
    const std::string item = xb::alltrim(a.at(0).str());
    xb::Cursor& c = xb::session().need("karty");
    if (item.empty() || !c.locate("ALLTRIM(skl_cislo) == '" + item + "'")) return L(false);
    if (a.size() > 1) {
      const std::string name = a[1].str();
      if (xb::session().used(name)) xb::session().closeAlias(name);
      xb::Row row = c.scatterRow();
      xb::session().createCursor(name, c.fields()).appendRow(row);
    }
    return L(true);
  }
  Value zistiprcenu(Args& a) override {
    a.resize(6);
    a[1] = N(10);
    a[2] = N(12);
    for (size_t i = 3; i < 6; ++i) a[i] = N(0);
    return L(true);
  }
  Value zistiaktrez(Args& a) override {
    const std::string item = xb::alltrim(a.at(0).str());
    rezAsked.push_back(item);
    return N(rez[item] * nrezdni);
  }
  Value zistivobj(Args& a) override { return N(vobj[xb::alltrim(a.at(0).str())]); }
};

struct Card {
  std::string no, nahrada;
  bool kluc = false;
};

struct ServerFill {
  Firm f;
  xb::odbc::testing::StandIn server{f.dir.str("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres};
  std::shared_ptr<xb::Object> fa = makeHost({{"sklad", C("5")}, {"zakazka", C("")}, {"dattermin", D(2026, 4, 10)}});
  std::shared_ptr<xb::Object> host;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<stock_by_item> proc = std::make_shared<stock_by_item>();
  family_engine e;
  int fixture = 0;

  explicit ServerFill(const std::vector<Card>& cards, bool serverFirm = true) {
    f.setting("dph1", N(10));
    f.setting("dph2", N(20));
    f.setting("e_mena", C("EUR"));
    f.setting("e_regfir", C("PELORN s.r.o."));
    auto& k = xb::session().createCursor(
        "karty", {F{"skl_cislo", 'C', 6}, F{"druh", 'C', 40}, F{"mer_jed", 'C', 3}, F{"dph_hlad", 'C', 1},
                  F{"dan", 'N', 2, 0}, F{"nahrada", 'C', 6}, F{"skupina", 'C', 5}, F{"kluc", 'L', 1},
                  F{"stav", 'N', 12, 3}, F{"rez_obj", 'N', 12, 3}});
    fixture = xb::odbc::attach(server.connect());
    run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), NAHRADA varchar(6))");
    run("CREATE TABLE druh_skl_blok (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), TERMIN smalldatetime)");
    for (const auto& c : cards) {
      k.appendBlank();
      k.replace({{"skl_cislo", C(c.no)}, {"druh", C("Karta " + c.no)}, {"mer_jed", C("ks")}, {"dan", N(20)},
                 {"nahrada", C(c.nahrada)}, {"kluc", L(c.kluc)}, {"stav", N(0)}, {"rez_obj", N(1000)}});
      run("INSERT INTO druh_skl (SKL_CISLO, NAHRADA) VALUES ('" + c.no + "', '" + c.nahrada + "')");
    }
    if (serverFirm) {
      f.app->lsql = true;
      f.app->sqlhndl = xb::odbc::attach(server.connect());
      f.app->sqlhndl2 = xb::odbc::attach(server.connect());
    }
    host = makeHost({{"fa", Value::object(fa)}, {"lkontlim", L(true)}});
    host->addProperty("cmdkoniec", Value::object(std::make_shared<signal_obj>("cmdkoniec", log)));
    host->addProperty("grid", Value::object(std::make_shared<signal_obj>("grid", log)));
    makeSkv();
    e.Init(host);
    e.ossql = proc;
    e.prvyd = "V";
    e.lobjed = true;
  }
  void run(const std::string& sql) {
    if (xb::odbc::exec(fixture, sql) < 0) ADD_FAILURE() << "fixture statement refused: " << sql;
  }
  bool fill(const std::string& no, std::vector<std::pair<std::string, Value>> extra = {}) {
    addLine({{"sklcis", C(no)}});
    if (!extra.empty()) xb::session().need("skv").replace(extra);
    Args a{C(no)};
    return e.zapisskv(a).asBool();
  }
  Value line(const char* field) { return xb::session().need("skv").get(field); }
  std::vector<xb::TestPresenter::Shown> boxes() const { return f.boxes(); }
};

// The server's block table refuses ordering a card on the order's due date
// only; the line keeps what the user typed.
TEST(Zapisskv, OrderingBlockOnTheDueDateFromTheServer) {
  struct Case {
    const char* name;
    Value due;
    bool lkontlim, order;
    bool refused;
  } cases[] = {
      {"blocked on the due date", D(2026, 4, 10), true, true, true},
      {"another due date", D(2026, 4, 11), true, true, false},
      {"check not armed by the form", D(2026, 4, 10), false, true, false},
      {"not an order", D(2026, 4, 10), true, false, false},
      {"no due date", Value::date(0), true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFill t(std::vector<Card>{{"B1", ""}});
    t.run("INSERT INTO druh_skl_blok (SKL_CISLO, TERMIN) VALUES ('B1', '2026-04-10')");
    t.fa->set("dattermin", c.due);
    t.host->set("lkontlim", L(c.lkontlim));
    t.e.lobjed = c.order;
    EXPECT_EQ(t.fill("B1"), !c.refused);
    auto b = t.boxes();
    if (c.refused) {
      ASSERT_EQ(b.size(), 1u);
      EXPECT_EQ(b[0].text, "Položku B1 je na " + xb::dtoc(c.due.julian()) + " zakázané objednávať !");
      EXPECT_EQ(b[0].title, "Objednávka položky");
      EXPECT_EQ(xb::alltrim(t.line("sklcis").str()), "B1");
      EXPECT_EQ(xb::alltrim(t.line("druh").str()), "") << "the line is not filled";
    } else {
      EXPECT_TRUE(b.empty());
      EXPECT_EQ(xb::alltrim(t.line("druh").str()), "Karta B1");
    }
  }
  // Elsewhere the block table is not asked at all.
  ServerFill other(std::vector<Card>{{"B1", ""}});
  other.f.setting("e_regfir", C("INA s.r.o."));
  other.run("INSERT INTO druh_skl_blok (SKL_CISLO, TERMIN) VALUES ('B1', '2026-04-10')");
  EXPECT_TRUE(other.fill("B1"));
  EXPECT_TRUE(other.boxes().empty());
}

// A family is its head and every card naming the head as substitute: the
// order line of any member shows the family's stock in the warehouse (with
// warehouse "4" under a warehouse "5..."), its reservations and issued
// orders, and carries the head in sn_in.
TEST(Zapisskv, SubstituteFamilySumsStockReservationsAndIssuedOrders) {
  const std::vector<Card> family = {{"H", ""}, {"M1", "H"}, {"M2", "H"}, {"Z", "Q"}};
  auto setUp = [](ServerFill& t) {
    t.proc->stock = {{"H|5", 1}, {"H|4", 10}, {"M1|5", 2}, {"M1|4", 20}, {"M2|5", 4}, {"M2|4", 40},
                     {"Z|5", 500}, {"H|1", 100}, {"M1|1", 200}, {"M2|1", 400}, {"Z|1", 5000}};
    t.e.rez = {{"H", 1}, {"M1", 2}, {"M2", 4}, {"Z", 1000}};
    t.e.vobj = {{"H", 1}, {"M1", 2}, {"M2", 4}, {"Z", 1000}};
    t.e.nrezdni = 3;
    // a line of the document already ordered for the family
    addLine({{"sklcis", C("X")}, {"sn_in", C("H")}, {"mnozstvo", N(6)}});
  };
  struct Case {
    const char* name;
    const char* item;
    const char* wh;
    double stav, rez_obj, rez_dokl;
  } cases[] = {
      // a member: reservations of the whole family, document lines of the head
      {"member, warehouse 5", "M1", "5", 77, (1 + 2 + 4) * 3, 6},
      {"member, warehouse 1", "M2", "1", 700, (1 + 2 + 4) * 3, 6},
      // the head keeps its own reservation
      {"head", "H", "5", 77, 1 * 3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFill t(family);
    setUp(t);
    t.fa->set("sklad", C(c.wh));
    ASSERT_TRUE(t.fill(c.item));
    EXPECT_DOUBLE_EQ(t.line("stav").toDouble(), c.stav);
    EXPECT_EQ(xb::alltrim(t.line("sn_in").str()), "H");
    EXPECT_DOUBLE_EQ(t.line("rez_obj").toDouble(), c.rez_obj);
    EXPECT_DOUBLE_EQ(t.line("rez_dokl").toDouble(), c.rez_dokl);
    EXPECT_DOUBLE_EQ(t.line("vyst_obj").toDouble(), 7);
    EXPECT_TRUE(t.boxes().empty()) << "no substitute is offered on this installation";
  }
  // The head adds the reservations of the rows of the form's substitute list.
  ServerFill t(family);
  setUp(t);
  auto& kn = xb::session().createCursor("kartnahr", {F{"skl_cislo", 'C', 6}, F{"nahrada", 'C', 6}});
  addRow(kn, {C("M1"), C("H")});
  addRow(kn, {C("Z"), C("Q")});
  ASSERT_TRUE(t.fill("H"));
  EXPECT_DOUBLE_EQ(t.line("rez_obj").toDouble(), (1 + 2) * 3);
}

// A repeated card leaves the removed line for the first one and sends the
// focus to the close button and back to the grid; a repeated key leaves the
// line as typed, without moving the focus.
TEST(Zapisskv, RepeatedCardMovesTheFocusThroughTheCloseButton) {
  ServerFill t(std::vector<Card>{{"R1", ""}, {"K1", "", true}}, false);
  t.f.setting("e_regfir", C("INA"));
  t.e.lobjed = false;
  t.e.lkontrolastavu = true;
  t.fa->set("sklad", C(""));
  ASSERT_TRUE(t.fill("R1"));
  ASSERT_TRUE(t.fill("R1"));
  EXPECT_EQ(*t.log, (std::vector<std::string>{"cmdkoniec.setfocus", "grid.setfocus"}));
  EXPECT_EQ(xb::session().need("skv").recno(), 1u);
  t.log->clear();
  ASSERT_TRUE(t.fill("K1", {{"kluc", C("A ")}}));
  ASSERT_TRUE(t.fill("K1", {{"kluc", C("A")}}));
  ASSERT_EQ(t.boxes().size(), 2u);
  EXPECT_EQ(t.boxes()[1].text, "Skladové číslo a kľúč sa už na doklade nachádza...");
  EXPECT_TRUE(t.log->empty());
  xb::Cursor& skv = xb::session().need("skv");
  EXPECT_EQ(skv.recno(), 4u);
  EXPECT_FALSE(skv.deleted());
  EXPECT_EQ(xb::alltrim(skv.get("druh").str()), "") << "the line is not filled";
}

struct Totals {
  Firm f;
  std::shared_ptr<xb::Object> host;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  skladengine e;
  Totals() {
    f.setting("e_mena", C("EUR"));
    f.setting("dph1", N(10));
    f.setting("dph2", N(20));
    auto m = totalsMembers();
    m.emplace_back("fa", Value::object(makeHost({{"druhobratu", C("01")}})));
    host = makeHost(m);
    for (const char* d : {"dispvaha", "disp2mj", "dispbal"})
      host->addProperty(d, Value::object(std::make_shared<signal_obj>(d, log)));
    host->get("dispvaha").obj()->addProperty("visible", L(true));
    host->get("disp2mj").obj()->addProperty("visible", L(false));
    makeSkv();
    e.Init(host);
    e.prvyd = "V";
  }
};

// Weight and package totals by weight per unit or per package; work lines
// and deleted lines carry no weight, packaging weight of one installation
// counts in, and the visible displays are refreshed.
TEST(Ksuma, WeightsAndPackagesByKindOfWeight) {
  struct Case {
    const char* name;
    double hmot;
    const char* regfir;
    double bal, vaha, vabr, mj2, obal;
  } cases[] = {
      {"per unit", 1, "INA", 4, 9, 15, 5, 0},
      {"per unit, packaging weight", 1, "xfoski a.s.", 4, 14.5, 15, 5, 5.5},
      // per package: every line, p from the package size text, packaging kept
      {"per package", 2, "FOSKI", 6, 3 + 1.25, 4, 6, 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Totals t;
    t.f.setting("e_regfir", C(c.regfir));
    t.e.ns_hmot = c.hmot;
    t.e.ncelkobal = 1.25;
    addLine({{"sklcis", C("A")}, {"mnozstvo", N(3)}, {"vaha", N(2)}, {"balenie", C("6")}, {"pocbal", N(1)},
             {"koefmj2", N(0)}, {"mnozmj2", N(5)}, {"mzda", N(0.5)}});
    addLine({{"sklcis", C("W")}, {"mnozstvo", N(4)}, {"vaha", N(1)}, {"balenie", C(" 2")}, {"pocbal", N(2)},
             {"koefmj2", N(2)}, {"mnozmj2", N(1)}, {"mzda", N(1)}, {"praca", L(true)}});
    addLine({{"sklcis", C("B")}, {"mnozstvo", N(2)}, {"vaha", N(1.5)}, {"balenie", C("ks")}, {"pocbal", N(3)},
             {"koefmj2", N(3)}, {"mnozmj2", N(0)}, {"mzda", N(2)}});
    addLine({{"sklcis", C("D")}, {"mnozstvo", N(100)}, {"vaha", N(100)}, {"balenie", C("1")}, {"pocbal", N(100)},
             {"mnozmj2", N(100)}, {"mzda", N(100)}});
    xb::session().need("skv").deleteCurrent();
    t.e.ksuma();
    EXPECT_DOUBLE_EQ(t.e.ncelkbal, c.bal);
    EXPECT_DOUBLE_EQ(t.e.ncelkvaha, c.vaha);
    EXPECT_DOUBLE_EQ(t.e.ncelkvabr, c.vabr);
    EXPECT_DOUBLE_EQ(t.e.ncelkmj2, c.mj2);
    EXPECT_DOUBLE_EQ(t.e.ncelkobal, c.obal);
    EXPECT_EQ(*t.log, (std::vector<std::string>{"dispvaha.refresh", "dispbal.refresh"}));
  }
  Totals off;
  off.e.ncelkvaha = 3;
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(3)}, {"vaha", N(2)}});
  off.e.ksuma();
  EXPECT_DOUBLE_EQ(off.e.ncelkvaha, 3) << "no weights without a kind of weight";
  EXPECT_TRUE(off.log->empty());
}

// Bonus sets per promotion row, split by delivery promotions, counted anew
// on every call; every call also assigns the non-empty flag.
class bonus_engine : public skladengine {
 public:
  std::map<double, double> sets;
  std::vector<double> asked;
  int nonEmptyAssigned = 0;
  Value zisti_mapln(Args&) override {
    asked.push_back(id_ma);
    return N(sets[id_ma]);
  }
  Value zisti_zpstatus(Args& a) override {
    asked.push_back(-1);
    return skladengine::zisti_zpstatus(a);
  }
  void lcinieprazdny_assign(bool v) override {
    ++nonEmptyAssigned;
    skladengine::lcinieprazdny_assign(v);
  }
};

TEST(Ksuma, PromotionBonusCountsPerRow) {
  Firm f;
  f.setting("e_mena", C("EUR"));
  makeSkv();
  bonus_engine e;
  auto host = makeHost(totalsMembers());
  e.Init(host);
  e.prvyd = "V";
  e.sets = {{5, 2}, {7, 3}, {9, 999}};
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(1)}, {"dan", N(20)}});
  auto& akc = xb::session().createCursor("akcmbonus",
                                         {F{"id_akcia", 'I', 4}, F{"rozvozy", 'L', 1}, F{"bonuspoc", 'N', 2, 0}});
  addRow(akc, {Value::integer(5), L(true), N(0)});
  addRow(akc, {Value::integer(7), L(false), N(0)});
  addRow(akc, {Value::integer(9), L(false), N(0)});
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    e.ksuma();
    EXPECT_DOUBLE_EQ(e.ma_bonuspoc, 2);
    EXPECT_DOUBLE_EQ(e.ma_bonusnor, 3 + 999);
    EXPECT_DOUBLE_EQ(e.id_ma, 9);
    std::vector<double> stored;
    for (akc.goTop(); !akc.eof(); akc.skip()) stored.push_back(akc.get("bonuspoc").toDouble());
    EXPECT_EQ(stored, (std::vector<double>{2, 3, 99}));
    EXPECT_EQ(e.nonEmptyAssigned, call);
  }
  EXPECT_EQ(e.asked, (std::vector<double>{5, 7, 9, 5, 7, 9}));

  // The free-item promotion follows the bonus rows, and a locked display
  // still gets both before the totals are skipped.
  e.asked.clear();
  e.id_zpa = 3;
  auto& zpa = xb::session().createCursor("_aktzpa", {F{"skl_cislo", 'C', 6}, F{"lok", 'L', 1}});
  addRow(zpa, {C("A"), L(false)});
  addRow(zpa, {C("Z"), L(true)});
  host->addProperty("lblokdisplay", L(true));
  e.sets[5] = 4;
  EXPECT_FALSE(e.ksuma().isNumeric()) << "no amount while the display is locked";
  EXPECT_EQ(e.asked, (std::vector<double>{5, 7, 9, -1}));
  EXPECT_DOUBLE_EQ(e.ma_bonuspoc, 4);
  EXPECT_FALSE(e.zp_status) << "item Z is not on the document";
  zpa.goTop();
  EXPECT_TRUE(zpa.get("lok").asBool());
}

// The stock check drops typed-ahead keys exactly where it lowers a quantity
// after a question or a refusal.
class check_engine : public skladengine {
 public:
  double held = 0;
  Value najdisklcislo(Args& a) override {
    const std::string item = xb::alltrim(a.at(0).str());
    if (!opendbf("druh_skl")) return L(false);
    xb::Cursor& c = xb::session().need("druh_skl");
    const bool found = c.locate("ALLTRIM(skl_cislo) == '" + item + "'");
    if (found && a.size() > 1) {
      xb::Row row = c.scatterRow();
      xb::session().createCursor(a[1].str(), c.fields()).appendRow(row);
    }
    return L(found);
  }
  Value kar_rezskv_zisti(Args&) override { return N(held); }
  Value kar_rezskv_zapis(Args&) override { return L(true); }
};

TEST(Kontst, TypeAheadIsDroppedWhenTheQuantityIsLowered) {
  struct Case {
    const char* name;
    bool strict, minCheck;
    double want, minstav;
    std::vector<int> answers;
    double result;
    bool dropped;
  } cases[] = {
      {"strict, too much", true, false, 15, 0, {}, 10, true},
      {"loose, too much, keep", false, false, 15, 0, {xb::mb::AnswerYes}, 15, false},
      {"loose, too much, cut", false, false, 15, 0, {xb::mb::AnswerNo}, 10, true},
      {"minimum, cut", true, true, 9, 3, {xb::mb::AnswerNo}, 7, true},
      {"minimum, exceed", true, true, 9, 3, {xb::mb::AnswerYes}, 9, false},
      {"enough", true, true, 5, 3, {}, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Firm f;
    f.setting("s_ako", N(2));
    ASSERT_TRUE(stock::createStockDatabase(f.dir.str(), {"1"}));
    makeSkv();
    auto log = std::make_shared<std::vector<std::string>>();
    auto host = std::make_shared<signal_obj>("host", log);
    host->addProperty("fa", Value::object(makeHost({{"sklad", C("1")}, {"zakazka", C("")}})));
    check_engine e;
    e.Init(host);
    e.prvyd = "V";
    e.lkontrolastavu = c.strict;
    e.lkontminmn = c.minCheck;
    ASSERT_TRUE(opendbf("druh_skl"));
    xb::Cursor& card = xb::session().need("druh_skl");
    card.appendBlank();
    card.replace({{"skl_cislo", C("N1")}, {"mer_jed", C("ks")}, {"stav", N(10)}, {"stav1", N(10)},
                  {"minstav", N(c.minstav)}});
    ASSERT_TRUE(card.tableUpdate(1, true));
    addLine({{"sklcis", C("N1")}, {"mnozstvo", N(c.want)}, {"mer_jed", C("ks")}});
    for (int a : c.answers) f.shown->answers.push_back(a);
    Args none;
    e.kontst(none);
    EXPECT_DOUBLE_EQ(xb::session().need("skv").get("mnozstvo").toDouble(), c.result);
    EXPECT_EQ(*log, c.dropped ? std::vector<std::string>{"host.clear_keyboard"} : std::vector<std::string>{});
  }
}

}  // namespace
