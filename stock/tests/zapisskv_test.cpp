// Filling a line from a card read from card and group tables on disk: VAT
// levels and missing prices, weight, shelf life by the hour, the category
// discount and reservations, refusals and substitutes of an order, and the
// repeated-card control of an issue.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;

namespace {

using F = xb::FieldDef;

// The lookups of the orders share played over the tables on disk.
class fill_engine : public skladengine {
 public:
  // What zistiaktrez hands back. It differs from the 7 a card holds in rez_obj by default, so a
  // test can tell which of the two sources filled a line.
  double aktrez = 99;
  // Looks a card up by its trimmed number. With a second argument the found row is also copied
  // into a cursor of that name, which is how the caller gets the card's fields. An empty number, a
  // table that does not open and an unknown card all give false, and then no cursor is made.
  xb::Value najdisklcislo(Args& a) override {
    const std::string item = xb::alltrim(a.at(0).str());
    if (item.empty() || !opendbf("druh_skl")) return L(false);
    xb::Cursor& c = xb::session().need("druh_skl");
    // skl_cislo is six characters wide, so "A1" is stored with trailing blanks; both sides are
    // trimmed to compare equal.
    if (!c.locate("ALLTRIM(skl_cislo) == '" + item + "'")) return L(false);
    if (a.size() > 1) {
      const std::string name = a[1].str();
      // A cursor left under this name by an earlier lookup is closed first, so the new one holds
      // just the card found now.
      if (xb::session().used(name)) xb::session().closeAlias(name);
      xb::Row row = c.scatterRow();
      xb::session().createCursor(name, c.fields()).appendRow(row);
    }
    return L(true);
  }
  // Gives its results through the argument list: a[0] names the cursor with the card, a[1] to a[5]
  // are overwritten.
  xb::Value zistiprcenu(Args& a) override {
    xb::Cursor& p = xb::session().need(a.at(0).str());
    // Makes places 1 to 5 exist even when the caller passed the cursor name alone; the assignments
    // below index without a check.
    a.resize(6);
    a[1] = p.get("p_ci");
    a[2] = p.get("p_cdi");
    a[3] = N(0);
    a[4] = N(0);
    a[5] = p.get("pos_ncena");
    return L(true);
  }
  xb::Value zistiaktrez(Args&) override { return N(aktrez); }
};

// One row for druh_skl, with defaults for an ordinary card in stock. Tests fill it by position as
// well as by name, so the order of the members matters: {"A4", "A", "ks", "1", "", "G9", 20, 10,
// 0} sets skupina to G9, dan to 20, p_ci to 10 and p_cdi to 0.
struct Card {
  std::string no, name = "Tovar", unit = "ks", hlad = "2", nahrada = "", skupina = "G1";
  double dan = 20, p_ci = 10, p_cdi = 12, vaha = 0.4, doba = 0, stav = 5, rez_obj = 7;
  bool neobjednat = false, kluc = false, nepouzivat = false;
};

// A firm with its card and group tables, a host and an engine ready to fill lines. `f` is declared
// first because members are built in that order: the runtime has to stand before the host objects
// and the engine are made, and it is torn down after them.
struct Fill {
  Firm f;
  std::shared_ptr<xb::Object> fa = makeHost({{"sklad", C("1")}, {"zakazka", C("")}});
  std::shared_ptr<xb::Object> host;
  fill_engine e;

  explicit Fill(const std::vector<Card>& cards) {
    // The rates behind the levels: a card of level "1" is expected to get 10, one of level "2" or
    // with no level 20.
    f.setting("dph1", N(10));
    f.setting("dph2", N(20));
    f.setting("e_mena", C("EUR"));
    std::vector<std::vector<Value>> rows;
    // The values follow the order of the column list below one by one, so a new column needs a
    // value at the same place here. The card's stav goes in twice, to stav and to stav1, the
    // column of warehouse "1".
    for (const auto& c : cards)
      rows.push_back({C(c.no), C(c.name), C(c.unit), C(c.hlad), N(c.dan), N(c.p_ci), N(c.p_cdi), N(c.vaha), N(c.doba),
                      C(c.nahrada), L(c.neobjednat), L(c.nepouzivat), C(c.skupina), L(c.kluc), L(false), N(c.stav), N(0),
                      N(0), N(c.stav), N(c.rez_obj), N(0), N(3.5), C("858000"), C("OBJ-" + c.no)});
    xb::createTableWithRows(
        f.path("druh_skl.dbf"),
        {F{"skl_cislo", 'C', 6}, F{"druh", 'C', 40}, F{"mer_jed", 'C', 3}, F{"dph_hlad", 'C', 1}, F{"dan", 'N', 2, 0},
         F{"p_ci", 'N', 12, 3}, F{"p_cdi", 'N', 12, 3}, F{"vaha", 'N', 8, 3}, F{"doba_spot", 'N', 2, 0},
         F{"nahrada", 'C', 6}, F{"neobjednat", 'L', 1}, F{"nepouzivat", 'L', 1}, F{"skupina", 'C', 5},
         F{"kluc", 'L', 1}, F{"praca", 'L', 1}, F{"stav", 'N', 12, 3}, F{"stavxxx", 'N', 12, 3},
         F{"stavrrr", 'N', 12, 3}, F{"stav1", 'N', 10, 3}, F{"rez_obj", 'N', 12, 3}, F{"rezervacia", 'N', 12, 3},
         F{"pos_ncena", 'N', 12, 3}, F{"jkpov", 'C', 14}, F{"objcis", 'C', 20}},
        rows);
    // G1 carries a 10 in zlava_1 and OB1 a 0, and their accounts differ, so a line shows which
    // group it was filled from. A card of another group, such as G9, finds no row here.
    xb::createTableWithRows(f.path("skl_skup.dbf"),
                            {F{"skupina", 'C', 5}, F{"t_ucet", 'C', 6}, F{"n_ucet", 'C', 6}, F{"t_text", 'C', 40},
                             F{"stredisko", 'C', 3}, F{"zakazzlavy", 'L', 1}, F{"sklad", 'C', 3}, F{"zlava_1", 'N', 5, 1}},
                            {{C("G1"), C("604000"), C("504000"), C("Tržby"), C("S1"), L(false), C(""), N(10)},
                             {C("OB1"), C("604100"), C("504100"), C("Obaly"), C("S2"), L(false), C(""), N(0)}});
    // With these values the category discount is on: a plain issue of a G1 card comes out 10
    // percent cheaper. A test that needs the card's own prices sets spzlavy to 0.
    host = makeHost({{"fa", Value::object(fa)}, {"nkatzlavy", N(1)}, {"spzlavy", N(4)}, {"npr_c", N(1)},
                     {"n_pmpc", N(3)}, {"n_pmcd", N(2)}});
    makeSkv();
    e.Init(host);
    // An issue is the default; tests of a receipt set "P" before they call fill.
    e.prvyd = "V";
  }
  // Adds a line holding only the number and has the engine fill it. Each call adds another line,
  // so calling it twice with one number makes the repeated card.
  bool fill(const std::string& no) {
    addLine({{"sklcis", C(no)}});
    Args a{C(no)};
    return e.zapisskv(a).asBool();
  }
  using Args = skladengine::Args;
  // Reads the record skv stands on, which after fill is the one the engine left current. That need
  // not be the last line added.
  xb::Value line(const char* field) { return xb::session().need("skv").get(field); }
  std::vector<xb::TestPresenter::Shown> boxes() const { return f.boxes(); }
};

TEST(Zapisskv, PricesAndVatFromTheCard) {
  struct Case {
    const char* name;
    Card card;
    double dan;
    const char* hlad;
  } cases[] = {
      {"empty level: standard rate", {"A1", "A", "ks", ""}, 20, "2"},
      {"level 0: no VAT, price with VAT kept", {"A2", "A", "ks", "0"}, 0, "0"},
      {"level 1", {"A3", "A", "ks", "1"}, 10, "1"},
      // no price with VAT: from the price without VAT by the card's own rate
      {"missing price with VAT", {"A4", "A", "ks", "1", "", "G9", 20, 10, 0}, 10, "1"},
  };
  // Every case expects 10 and 12. In the last one p_cdi is 0 and the price with VAT is worked out
  // by the card's dan of 20: 10 * 1.20 = 12. The line's own rate of 10 would give 11, so the two
  // rates cannot be confused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fill t({c.card});
    t.f.setting("s_pmcd", N(3));
    t.host->set("spzlavy", N(0));  // no category discount here
    ASSERT_TRUE(t.fill(c.card.no));
    EXPECT_EQ(t.line("dan").toDouble(), c.dan);
    EXPECT_EQ(t.line("dph_hlad").str(), c.hlad);
    EXPECT_DOUBLE_EQ(t.line("cenasdph").toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(t.line("cena").toDouble(), 10.0);
    EXPECT_EQ(xb::alltrim(t.line("druh").str()), "A");
    // The last case's group G9 is not in the group table, so that line gets no account.
    EXPECT_EQ(xb::alltrim(t.line("t_ucet").str()), c.card.skupina == "G1" ? "604000" : "");
  }
}

// A group table that holds only the groups and their names (no accounts):
// the line keeps its own accounts and the fill goes on to its last steps.
TEST(Zapisskv, AGroupTableWithoutAccountsLeavesTheLinesOwnAndTheFillGoesOn) {
  Fill t({Card{"A1"}});
  // An open skl_skup would still stand for the table with accounts, so its alias is closed before
  // the file is replaced.
  if (xb::session().used("skl_skup")) xb::session().closeAlias("skl_skup");
  xb::createTableWithRows(t.f.path("skl_skup.dbf"), {F{"skupina", 'C', 5}, F{"text", 'C', 30}},
                          {{C("G1"), C("Tovar")}});
  ASSERT_TRUE(t.fill("A1"));
  // The text after << is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(t.boxes().empty()) << t.boxes().front().text;
  EXPECT_EQ(xb::alltrim(t.line("t_ucet").str()), "");
  EXPECT_EQ(xb::alltrim(t.line("druh").str()), "Tovar");
  // the second unit, a later step, is filled
  EXPECT_DOUBLE_EQ(t.line("koefmj2").toDouble(), 1);
}

TEST(Zapisskv, WeightShelfLifeAndReservations) {
  // The card keeps the default vaha of 0.4, yet the line is expected to weigh 1: for a unit of kg
  // the weight does not come from the card. The unit also has a trailing blank, as a
  // three-character column stores it.
  Card kg{"K1", "Jablká", "kg "};
  kg.doba = 5;
  Fill t({kg});
  const int32_t today = xb::julianFromYmd(2026, 3, 15);
  // The time part is in milliseconds since midnight: (6 * 60 + 30) * 60000 = 23400000, half past
  // six.
  xb::rt().clock.setFixed(xb::datetimeFrom(today, (6 * 60 + 30) * 60000));
  ASSERT_TRUE(t.fill("K1"));
  EXPECT_DOUBLE_EQ(t.line("vaha").toDouble(), 1);
  EXPECT_EQ(t.line("dat_spot").julian(), today + 5);
  EXPECT_EQ(t.line("doba_spot").toDouble(), 5);
  EXPECT_DOUBLE_EQ(t.line("rez_obj").toDouble(), 7) << "nrezdni 0: the card's";
  EXPECT_DOUBLE_EQ(t.line("rez_obj2").toDouble(), 0);
  EXPECT_DOUBLE_EQ(t.line("stav").toDouble(), 5);
  // The same card at seven o'clock: five days of shelf life now count from the next day, so the
  // date is today + 6 and not today + 5.
  xb::rt().clock.setFixed(xb::datetimeFrom(today, 7 * 3600000));
  ASSERT_TRUE(t.fill("K1"));
  EXPECT_EQ(t.line("dat_spot").julian(), today + 6);
  // With the day counts set, both reservations come from zistiaktrez, hence 99 twice in place of
  // the card's 7 and the 0.
  t.e.nrezdni = 3;
  t.e.nrezdni2 = 2;
  ASSERT_TRUE(t.fill("K1"));
  EXPECT_DOUBLE_EQ(t.line("rez_obj").toDouble(), 99);
  EXPECT_DOUBLE_EQ(t.line("rez_obj2").toDouble(), 99);
}

// G1 gives 10 percent on an issue: 10 becomes 9 and 12 becomes 10.8. A receipt of the same card
// keeps the full price and leaves p_zl and rezpole1 at 0.
TEST(Zapisskv, CategoryDiscountOnIssuesOnly) {
  Card c{"D1"};
  {
    // The braces end this Fill before the next one sets up its own folder and runtime.
    Fill t({c});
    ASSERT_TRUE(t.fill("D1"));
    EXPECT_DOUBLE_EQ(t.line("p_zl").toDouble(), 10);
    EXPECT_DOUBLE_EQ(t.line("cena").toDouble(), 9);
    EXPECT_DOUBLE_EQ(t.line("cenasdph").toDouble(), 10.8);
    EXPECT_DOUBLE_EQ(t.line("rezpole1").toDouble(), 1);
    EXPECT_EQ(xb::alltrim(t.line("pov_sklcis").str()), "D1");
  }
  {
    Fill t({c});
    t.e.prvyd = "P";
    ASSERT_TRUE(t.fill("D1"));
    EXPECT_DOUBLE_EQ(t.line("p_zl").toDouble(), 0);
    EXPECT_DOUBLE_EQ(t.line("cena").toDouble(), 10);
    EXPECT_DOUBLE_EQ(t.line("rezpole1").toDouble(), 0);
  }
}

TEST(Zapisskv, OrderRefusesABlockedCardAndOffersTheLastSubstitute) {
  {
    Card n{"N1", "Zakázaný"};
    n.neobjednat = true;
    Fill t({n});
    t.e.lobjed = true;
    EXPECT_FALSE(t.fill("N1"));
    auto b = t.boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text, "Položku N1 (Zakázaný) je zakázané objednávať, položka nebude zapísaná...");
    EXPECT_EQ(b[0].title, "Objednávka položky");
    EXPECT_EQ(b[0].type, xb::mb::Ok + xb::mb::IconInformation);
    // fill had put the number on the line, so an empty sklcis shows that the refusal clears it
    // again.
    EXPECT_EQ(xb::alltrim(t.line("sklcis").str()), "");
    EXPECT_EQ(xb::alltrim(t.line("druh").str()), "");
  }
  for (int answer : {xb::mb::AnswerYes, xb::mb::AnswerNo}) {
    SCOPED_TRACE(answer);
    Card a{"A", "Prvý"}, b{"B", "Druhý"}, c{"C", "Tretí"};
    // No stock on A starts the search for a substitute. The chain is A to B to C, and C is offered
    // although B has stock of its own.
    a.stav = 0;
    a.nahrada = "B";
    b.nahrada = "C";
    Fill t({a, b, c});
    t.e.lobjed = true;
    // The answer has to be queued before fill, since the question is asked while it runs.
    t.f.shown->answers.push_back(answer);
    ASSERT_TRUE(t.fill("A"));
    auto x = t.boxes();
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0].text, "Na položku A existuje náhrada (skl. číslo C)\r\nChcete objednať náhradu ?");
    EXPECT_EQ(x[0].type, xb::mb::YesNo + xb::mb::IconQuestion);
    EXPECT_EQ(x[0].title, "Objednávka položky");
    EXPECT_EQ(xb::alltrim(t.line("sklcis").str()), answer == xb::mb::AnswerYes ? "C" : "A");
    EXPECT_EQ(xb::alltrim(t.line("druh").str()), answer == xb::mb::AnswerYes ? "Tretí" : "Prvý");
  }
}

TEST(Zapisskv, RepeatedCardOnAnIssueGoesBackToTheFirstLine) {
  Card x{"X1"}, ob{"OB9"};
  ob.skupina = "OB1";
  {
    Fill t({x, ob});
    t.e.lkontrolastavu = true;
    ASSERT_TRUE(t.fill("X1"));
    ASSERT_TRUE(t.fill("X1"));
    auto b = t.boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text, "Skladové číslo sa už na doklade nachádza...");
    EXPECT_EQ(b[0].title, "Kontrola duplicity");
    xb::Cursor& skv = xb::session().need("skv");
    EXPECT_EQ(skv.recno(), 1u);
    skv.go(2);
    EXPECT_TRUE(skv.deleted());
  }
  {
    Fill t({x, ob});
    // Both the card number OB9 and its group OB1 begin with the "OB" set here. The second line
    // then stays and is current.
    t.f.setting("s_cob", C("OB"));
    t.f.setting("s_eob", L(true));
    t.e.lkontrolastavu = true;
    ASSERT_TRUE(t.fill("OB9"));
    ASSERT_TRUE(t.fill("OB9"));
    EXPECT_TRUE(t.boxes().empty()) << "packaging may repeat";
    xb::Cursor& skv = xb::session().need("skv");
    EXPECT_EQ(skv.recno(), 2u);
    EXPECT_FALSE(skv.deleted());
    EXPECT_TRUE(skv.get("lobal").asBool());
    EXPECT_EQ(xb::alltrim(skv.get("t_ucet").str()), "604100");
  }
}

// A stock group table without the account columns (as a firm with groups
// for reports only keeps it) fills the line without a word.
TEST(Zapisskv, AGroupTableWithoutAccountsFillsTheLine) {
  Fill t({{"A1"}});
  if (xb::session().used("skl_skup")) xb::session().closeAlias("skl_skup");
  // This table has neither the account columns nor zlava_1, while the host still has the category
  // discount on.
  xb::createTableWithRows(t.f.path("skl_skup.dbf"), {F{"skupina", 'C', 5}, F{"text", 'C', 30}},
                          {{C("G1"), C("Tovar")}});
  ASSERT_TRUE(t.fill("A1"));
  EXPECT_TRUE(t.boxes().empty()) << t.boxes().front().text;
  EXPECT_EQ(xb::alltrim(t.line("druh").str()), "Tovar");
  EXPECT_EQ(xb::alltrim(t.line("t_ucet").str()), "");
}

// An unknown number stays on the line as typed, unlike that of a refused card, which is cleared.
TEST(Zapisskv, MissingCardLeavesTheLine) {
  Fill t({Card{"A1"}});
  EXPECT_FALSE(t.fill("ZZ"));
  EXPECT_EQ(xb::alltrim(t.line("sklcis").str()), "ZZ");
  EXPECT_EQ(xb::alltrim(t.line("druh").str()), "");
}

// Plays the server object that answers for the stock. It notes each request as "card|warehouse",
// so a test sees both whether it was asked and with which values.
class stock_proc : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  std::vector<std::string> asked;
};
XB_DEFINE_CLASS(stock_proc, xb::Object, b) {
  b.method("sql_aktstav_sklcis", [](stock_proc& o, std::vector<Value>& a) {
    o.asked.push_back(a.at(0).str() + "|" + a.at(1).str());
    // Differs from the 5 in the card's stav, so the line tells where its stock came from.
    return N(42);
  });
}

// On a SQL Server firm the stock comes from the server procedure for the
// trimmed warehouse; a remote warehouse reads the card's column.
TEST(Zapisskv, StockOfTheWarehouseByStorage) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote);
    Fill t({Card{"S1"}});
    t.f.app->lsql = true;
    auto proc = std::make_shared<stock_proc>();
    t.e.ossql = proc;
    t.e.lremotesklad = remote;
    // Padded on purpose: the request must arrive as "S1|1", without the blanks.
    t.fa->set("sklad", C("1  "));
    ASSERT_TRUE(t.fill("S1"));
    EXPECT_DOUBLE_EQ(t.line("stav").toDouble(), remote ? 5 : 42);
    EXPECT_EQ(proc->asked, remote ? std::vector<std::string>{} : std::vector<std::string>{"S1|1"});
    EXPECT_EQ(xb::alltrim(t.line("sn_in").str()), "");
  }
}

TEST(Zapisskv, CardNotToBeUsedAsksOnAnIssue) {
  for (int answer : {xb::mb::AnswerNo, xb::mb::AnswerYes}) {
    SCOPED_TRACE(answer);
    Card c{"U1", "Stará"};
    c.nepouzivat = true;
    Fill t({c});
    t.f.shown->answers.push_back(answer);
    // fill returns what the user chose; after No the number is also taken off the line.
    EXPECT_EQ(t.fill("U1"), answer == xb::mb::AnswerYes);
    auto b = t.boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text, "Položku U1 (Stará) je zakázané používať. Chcete napriek tomu zapísať ?");
    EXPECT_EQ(b[0].type, xb::mb::YesNo + xb::mb::IconStop + xb::mb::DefaultSecond);
    EXPECT_EQ(b[0].title, "Kontrola blokovania položky");
    EXPECT_EQ(xb::alltrim(t.line("sklcis").str()), answer == xb::mb::AnswerYes ? "U1" : "");
  }
  // No answer is queued for the receipt, as no question may come.
  Card c{"U1", "Stará"};
  c.nepouzivat = true;
  Fill receipt({c});
  receipt.e.prvyd = "P";
  EXPECT_TRUE(receipt.fill("U1"));
  EXPECT_TRUE(receipt.boxes().empty()) << "a receipt takes the card";
}

}  // namespace
