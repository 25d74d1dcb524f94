// Card lookups, pick lists, the catalogue-number entry, the selling-price
// rule, the engine's start and its batch steps, on real DBF tables in a
// firm folder (pick lists through a scripted chooser).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "stock/card_lookup.h"
#include "stock/karhl.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;
using F = xb::FieldDef;

// Line entry stands in for the real one: the card's number into the line.
class LookupEngine : public skladengine {
 public:
  // Card numbers handed to zapisskv, in call order, so a test can tell which card was written and
  // how often.
  std::vector<std::string> written;
  int sums = 0;
  // Writes only sklcis into the current skv row and answers true, so callers such as kobjcis go on
  // as after a successful entry. The virtual override is what brings the engine's own calls here.
  Value zapisskv(Args& a) override {
    written.push_back(a.at(0).str());
    xb::session().need("skv").replace({{"sklcis", a[0]}});
    return L(true);
  }
  Value ksuma(Args&) override {
    ++sums;
    return N(0);
  }
};

// Firm folder with four cards, an engine bound to a host object and a scripted chooser. The
// chooser lambda holds this, so a Cards object must stay where it was built until its destructor
// has cleared the chooser.
struct Cards {
  Firm f;
  std::shared_ptr<LookupEngine> e = std::make_shared<LookupEngine>();
  std::shared_ptr<xb::Object> host;
  std::vector<std::tuple<std::string, std::string, std::string>> asked;  // mode, start, kind
  // Read each time the chooser runs, so a test can reassign it between calls. It may move the card
  // table before answering true; false means that nothing was picked.
  std::function<bool()> choose = [] { return false; };
  Cards() {
    // Tests address the cards by record number: A1 is 1, B2 is 2, and the two OB1 cards are 3 and
    // 4. Those two differ only in their leading blanks, and A1 names the one with three blanks in
    // pripoj2. Changing the row order breaks the go(1) and go(2) calls below.
    xb::createTableWithRows(
        f.path("druh_skl.dbf"),
        {F{"skl_cislo", 'C', 6}, F{"objcis", 'C', 20}, F{"jkpov", 'C', 14}, F{"stav", 'N', 12, 3},
         F{"stav01", 'N', 10, 3}, F{"praca", 'L', 1}, F{"vlvyrobok", 'L', 1}, F{"nepouzivat", 'L', 1},
         F{"p_ci", 'N', 12, 3}, F{"p_cdi", 'N', 12, 3}, F{"p_cii", 'N', 12, 3}, F{"p_cdii", 'N', 12, 3},
         F{"p_ciii", 'N', 12, 3}, F{"p_cdiii", 'N', 12, 3}, F{"pos_ncena", 'N', 12, 3}, F{"prie_ncena", 'N', 12, 3},
         F{"dan", 'N', 2, 0}, F{"pripoj", 'C', 6}, F{"pripoj2", 'C', 6}, F{"balenie", 'C', 5}, F{"koefobj", 'N', 6, 3}},
        {{C("    A1"), C("ABC-100"), C("858001"), N(5), N(5), L(false), L(false), L(false), N(10), N(12), N(20), N(24),
          N(30), N(36), N(10.04), N(9), N(20), C(""), C("   OB1"), C("12"), N(0)},
         {C("    B2"), C("XYZ-200"), C("858002"), N(0), N(0), L(false), L(false), L(false), N(10), N(12), N(0), N(0),
          N(0), N(0), N(0), N(0), N(20), C(""), C(""), C(""), N(0)},
         {C("  OB1"), C("OBAL"), C("858009"), N(0), N(0), L(false), L(false), L(false), N(1), N(1.2), N(0), N(0),
          N(0), N(0), N(0), N(0), N(20), C(""), C(""), C(""), N(0)},
         {C("   OB1"), C("CRATE"), C("858010"), N(0), N(0), L(false), L(false), L(false), N(1), N(1.2), N(0), N(0),
          N(0), N(0), N(0), N(0), N(20), C(""), C(""), C(""), N(0)}});
    {
      // The card table's tags, as the firm's tables carry them.
      opendbf(C("druh_skl"), Value(), L(true));
      xb::Cursor& c = xb::session().need("druh_skl");
      xb::indexOn(c, "skl_cislo", "skl_cislo");
      xb::indexOn(c, "objcis", "objcis");
      // Leaves nothing open after the tags are built. The first lookup test relies on this when it
      // checks that an empty number did not open druh_skl.
      xb::session().closeTables();
    }
    // The code 858001 is also the jkpov of card A1, but here it points to B2. The conflict lets a
    // test show which of the two sources wins.
    xb::createTableWithRows(f.path("druh_skl_ean.dbf"), {F{"ean", 'C', 14}, F{"skl_cislo", 'C', 6}},
                            {{C("999"), C("    B2")}, {C("858001"), C("    B2")}});
    // The host carries what the engine reads from its form: polecen receives the price column of
    // the pick list, npr_c takes part in choosing it, and fa.sklad is the document's warehouse.
    host = makeHost({{"polecen", C("")}, {"npr_c", N(1)}, {"fa", Value::object(makeHost({{"sklad", C("01")}}))}});
    e->Init(host);
    setKarhlChooser([this](const std::string& m, const std::string& s, const std::string& k) {
      asked.emplace_back(m, s, k);
      return choose();
    });
  }
  // The chooser is set outside this object and would otherwise keep a lambda pointing at a
  // destroyed fixture.
  ~Cards() { setKarhlChooser({}); }
  // Takes the arguments by value because the engine methods want a modifiable Args, which a braced
  // list cannot bind to. The call through a member pointer is still virtual, so the overrides of
  // LookupEngine are reached.
  Value call(Value (skladengine::*m)(Args&), Args a) { return ((*e).*m)(a); }
};

TEST(CardLookup, StockNumberLookupModes) {
  Cards t;
  // Empty numbers open nothing.
  EXPECT_FALSE(t.call(&skladengine::najdisklcislo, {C("  ")}).asBool());
  EXPECT_FALSE(t.call(&skladengine::najdiobjcislo, {C("")}).asBool());
  EXPECT_FALSE(t.call(&skladengine::najdiean, {C(" ")}).asBool());
  EXPECT_FALSE(xb::session().used("druh_skl"));
  // Result-cursor mode.
  EXPECT_TRUE(t.call(&skladengine::najdisklcislo, {C("    A1"), C("pomdruh")}).asBool());
  EXPECT_EQ(xb::session().need("pomdruh").reccount(), 1u);
  EXPECT_EQ(xb::alltrim(xb::session().need("pomdruh").get("objcis").str()), "ABC-100");
  // A miss must also close the result cursor that the hit just before left open; otherwise a
  // caller could read A1 as the answer for ZZ.
  EXPECT_FALSE(t.call(&skladengine::najdisklcislo, {C("    ZZ"), C("pomdruh")}).asBool());
  EXPECT_FALSE(xb::session().used("pomdruh"));
  // Positioning mode: found, then found again on the current row without moving the selection.
  EXPECT_TRUE(t.call(&skladengine::najdisklcislo, {C("    B2")}).asBool());
  xb::Cursor& cards = xb::session().need("druh_skl");
  EXPECT_EQ(xb::alltrim(cards.get("objcis").str()), "XYZ-200");
  // Besides positioning the table, a hit publishes the card's fields as an object in the variable
  // odruh_skl.
  EXPECT_EQ(xb::alltrim(xb::vars().get("odruh_skl").obj()->get("objcis").str()), "XYZ-200");
  // Makes skv the selected table while druh_skl still stands on B2. The repeated lookup can then
  // be answered from the current row and has to leave skv selected.
  makeSkv();
  EXPECT_TRUE(t.call(&skladengine::najdisklcislo, {C("    B2")}).asBool());
  EXPECT_EQ(xb::lower(xb::session().alias()), "skv");
  // Found only with other leading blanks: false, although the table stands on it.
  EXPECT_FALSE(t.call(&skladengine::najdisklcislo, {C("A1")}).asBool());
  EXPECT_EQ(xb::alltrim(cards.get("skl_cislo").str()), "A1");
}

TEST(CardLookup, StalePomIsNotTakenOnSqlStorage) {
  Cards t;
  t.f.app->lsql = true;
  // Holds card B2, so it is a foreign leftover for the lookup of A1 and a valid result for the
  // later lookup of B2.
  auto& pom = xb::session().createCursor("pom", {F{"skl_cislo", 'C', 6}, F{"objcis", 'C', 20}});
  pom.append({{0, C("    B2")}, {1, C("XYZ-200")}});
  opendbf("druh_skl");
  // Moves the card table off A1, so the lookup below has to search instead of accepting the
  // current row.
  xb::session().need("druh_skl").goBottom();
  EXPECT_TRUE(t.call(&skladengine::najdisklcislo, {C("    A1")}).asBool());
  EXPECT_TRUE(xb::session().used("pom")) << "a cursor of another card is left alone";
  EXPECT_EQ(xb::alltrim(xb::vars().get("odruh_skl").obj()->get("objcis").str()), "ABC-100");
  EXPECT_TRUE(t.call(&skladengine::najdisklcislo, {C("    B2")}).asBool());
  EXPECT_FALSE(xb::session().used("pom")) << "the cursor of this card is taken and closed";
}

TEST(CardLookup, EanAndCatalogueNumber) {
  Cards t;
  // 999 is the jkpov of no card, so the answer comes from druh_skl_ean. The number is returned
  // with its leading blanks, as the other lookups need it.
  EXPECT_EQ(t.call(&skladengine::najdiean, {C("999")}).str(), "    B2");
  EXPECT_EQ(t.call(&skladengine::najdiean, {C(" 858001 ")}).str(), "    A1") << "the card's own EAN wins";
  // The previous call left the table on A1, whose jkpov is 858001. In that case the answer is a
  // logical true, not the card number, so callers must cope with both kinds of result.
  EXPECT_TRUE(t.call(&skladengine::najdiean, {C("858001")}).asBool()) << "the current row carries it";
  // An unknown code gives an empty string, which is distinct from the single blank that vean
  // answers after Escape.
  EXPECT_EQ(t.call(&skladengine::najdiean, {C("777")}).str(), "");
  EXPECT_TRUE(t.call(&skladengine::najdiobjcislo, {C("XYZ-200")}).asBool());
  EXPECT_EQ(xb::alltrim(xb::session().need("druh_skl").get("skl_cislo").str()), "B2");
  // The whole catalogue number has to match; XYZ is only the beginning of XYZ-200. Accepting a
  // leading part is left to kobjcis and its pick list.
  EXPECT_FALSE(t.call(&skladengine::najdiobjcislo, {C("XYZ")}).asBool());
  // With a cursor name the answer is logical and only the card's own jkpov is searched. That is
  // why 999, found through druh_skl_ean above, fails here and leaves pomean closed.
  EXPECT_TRUE(t.call(&skladengine::najdiean, {C("858002"), C("pomean")}).asBool());
  EXPECT_FALSE(t.call(&skladengine::najdiean, {C("999"), C("pomean")}).asBool()) << "no extra EANs in this mode";
  EXPECT_FALSE(xb::session().used("pomean"));
}

TEST(CardLookup, PickListsAndCatalogueEntry) {
  Cards t;
  makeSkv();
  // The blanks around 8580 matter: the chooser is expected to get the trimmed text as its starting
  // value.
  addLine({{"jkpov", C(" 8580 ")}, {"objcis", C("ABC")}, {"mnozstvo", N(2)}});
  // A receipt shows the purchase price; Escape answers one blank.
  EXPECT_EQ(t.call(&skladengine::vean, {}).str(), " ");
  EXPECT_EQ(t.host->get("polecen").str(), "pos_ncena");
  ASSERT_EQ(t.asked.size(), 1u);
  EXPECT_EQ(t.asked[0], std::make_tuple(std::string("vyber"), std::string("8580"), std::string("EAN")));
  // An issue shows a selling price instead. Level 2 together with npr_c 2 gives the column p_cdii,
  // which is 24 on card A1, against 20 in p_cii.
  t.e->prvyd = "V";
  t.e->ncenuroven = 2;
  t.host->set("npr_c", N(2));
  // The chooser returns only yes or no; the picked card is the row on which it leaves druh_skl.
  // The top row is A1, so vean answers that number.
  t.choose = [] {
    xb::session().need("druh_skl").goTop();
    return true;
  };
  EXPECT_EQ(t.call(&skladengine::vean, {}).str(), "    A1");
  EXPECT_EQ(t.host->get("polecen").str(), "p_cdii");
  // kobjcis: an unchanged number does nothing.
  xb::session().need("skv").replace("pov_objcis", C("ABC"));
  EXPECT_TRUE(t.call(&skladengine::kobjcis, {}).asBool());
  EXPECT_TRUE(t.e->written.empty());
  // A leading part opens the pick list on the first card beginning with it.
  xb::session().need("skv").replace("pov_objcis", C(""));
  std::string shownOn;
  // Records the row while the list is open, because that position is set by kobjcis before the
  // user chooses. ABC is the beginning of ABC-100, hence A1.
  t.choose = [&] {
    shownOn = xb::alltrim(xb::session().need("druh_skl").get("skl_cislo").str());
    return true;
  };
  EXPECT_TRUE(t.call(&skladengine::kobjcis, {}).asBool());
  EXPECT_EQ(shownOn, "A1");
  // One pick gives one written card and one new total; a second write or sum would mean the entry
  // was handled twice.
  ASSERT_EQ(t.e->written.size(), 1u);
  EXPECT_EQ(t.e->sums, 1);
  // No match: a beep and half a second of the text, then the pick list.
  t.e->hllenvstave = true;
  // No objcis in the card table begins with QQQ, so the list has no row to start from. pov_objcis
  // is blanked again, or the entry could pass as unchanged.
  xb::session().need("skv").replace({{"objcis", C("QQQ")}, {"pov_objcis", C("")}});
  t.choose = [] { return false; };
  t.call(&skladengine::kobjcis, {});
  // Searches all shown entries instead of the last one, so the test does not depend on what is
  // shown after the beep and the text.
  bool beeped = false, waited = false;
  for (const auto& s : t.f.shown->shown) {
    beeped = beeped || s.kind == "BELL";
    if (s.kind == "WAIT" && s.text == "Nenašiel sa alebo nie je v stave") waited = true;
  }
  EXPECT_TRUE(beeped);
  EXPECT_TRUE(waited);
  // A repeated card warns and answers 0; the line keeps it.
  addLine({{"sklcis", C("    A1")}, {"objcis", C("ABC-100")}});
  EXPECT_EQ(t.call(&skladengine::kobjcis, {}).toDouble(), 0);
  EXPECT_EQ(t.f.shown->shown.back().text, "Položka sa na doklade už nachádza !");
  EXPECT_EQ(t.f.shown->shown.back().title, "Duplicita položiek");
  EXPECT_EQ(xb::alltrim(xb::session().need("skv").get("sklcis").str()), "A1");
}

TEST(CardLookup, StockColumnResolvedAgainstTheFields) {
  Cards t;
  opendbf("druh_skl");
  xb::Cursor& c = xb::session().need("druh_skl");
  // The column is taken from the fields the table really has: stav01 exists, so warehouse 01 gets
  // it. There is no stav07, so 07 falls back to the total in stav.
  EXPECT_EQ(cardlookup::stockColumn(c, "01"), "stav01");
  EXPECT_EQ(cardlookup::stockColumn(c, "07"), "stav");
  // Text that forms no field name also ends at stav, so the warehouse code is never passed on as
  // part of an expression.
  EXPECT_EQ(cardlookup::stockColumn(c, "01) OR (.T."), "stav");
}

TEST(CardLookup, LineCursorStartsWithOneLine) {
  Cards t;
  EXPECT_TRUE(t.call(&skladengine::skv_vytvor, {}).asBool());
  xb::Cursor& skv = xb::session().need("skv");
  ASSERT_EQ(skv.reccount(), 1u);
  skv.go(1);
  EXPECT_EQ(skv.get("por_c").toDouble(), 1);
  // A new line starts with the flag as the character 0, not a number, and with its matching text;
  // code comparing dira_flag has to use a string.
  EXPECT_EQ(skv.get("dira_flag").str(), "0");
  EXPECT_EQ(xb::alltrim(skv.get("dira_text").str()), "Nie je");
}

TEST(CardLookup, PackagingLines) {
  Cards t;
  makeSkv();
  // A1 has balenie 12 and pripoj2 naming the crate. 25 pieces fill 25 / 12 = 2 whole crates, and
  // the remaining piece adds none, so one packaging line with quantity 2 is expected.
  addLine({{"sklcis", C("    A1")}, {"mnozstvo", N(25)}});
  t.call(&skladengine::obal_pripoj, {});
  xb::Cursor& skv = xb::session().need("skv");
  ASSERT_EQ(skv.reccount(), 2u);
  skv.go(2);
  EXPECT_EQ(skv.get("mnozstvo").toDouble(), 2);
  EXPECT_EQ(xb::alltrim(skv.get("rez_text2").str()), "OB");
  // The leading blanks are part of the check: with two instead of three the number would belong to
  // the other card, OBAL.
  EXPECT_EQ(t.e->written.back(), "   OB1");
  skv.go(1);
  skv.replace("mnozstvo", N(11));
  skv.go(2);
  // A deleted row still counts in reccount. The 2 expected below is therefore the goods line plus
  // this deleted one, and a newly added crate line would make it 3.
  skv.deleteCurrent();
  t.call(&skladengine::obal_pripoj, {});
  EXPECT_EQ(skv.reccount(), 2u) << "11 pieces make no crate";
}

TEST(CardLookup, PriceLevelConversion) {
  Cards t;
  // Opens the table with buffering 5. The conversion has to leave that mode as it found it, which
  // is checked after the first run.
  opendbf(Value::character("druh_skl"), Value::number(5));
  // From level 1 to level 2 with coefficient 1.15: 10 * 1.15 = 11.5 becomes 12, and VAT of 20
  // percent gives 14.4. The last argument 0 means the price without VAT is the rounded one.
  t.call(&skladengine::cenyprevodkoef, {C("1"), C("2"), N(1.15), C("3"), N(0)});
  xb::Cursor& c = xb::session().need("druh_skl");
  c.go(1);
  EXPECT_NEAR(c.get("p_cii").toDouble(), 12, 1e-9);
  EXPECT_NEAR(c.get("p_cdii").toDouble(), 14.4, 1e-9);
  EXPECT_EQ(c.buffering(), 5);
  EXPECT_EQ(t.f.shown->shown.back().text, "Ceny boli upravené...");
  // With 2 as the last argument the price with VAT is rounded: 10 * 1.15 * 1.2 = 13.8 becomes 14.
  // The price without VAT is then derived back as 14 / 1.2, about 11.667.
  t.call(&skladengine::cenyprevodkoef, {C("1"), C("2"), N(1.15), C("3"), N(2)});
  c.go(1);
  EXPECT_NEAR(c.get("p_cdii").toDouble(), 14, 1e-9);
  EXPECT_NEAR(c.get("p_cii").toDouble(), 14 / 1.2, 1e-3);
  c.replace("p_ci", N(12.01));
  // The table is buffered, so the edit is written out before the record pointer moves on and the
  // next conversion reads the prices.
  c.tableUpdate(1, true);
  c.go(2);
  c.replace("p_ci", N(12));
  c.tableUpdate(1, true);
  // Rounding way 4 goes up to a whole number: 12.01 becomes 13. An exact 12 on the second card
  // must stay 12.
  t.call(&skladengine::cenyprevodkoef, {C("1"), C("3"), N(1), C("4"), N(0)});
  c.go(1);
  EXPECT_EQ(c.get("p_ciii").toDouble(), 13);
  c.go(2);
  EXPECT_EQ(c.get("p_ciii").toDouble(), 12);
  t.call(&skladengine::cenyprevodkoef, {C("1"), C("4"), N(3), C("1"), N(0)});
  c.go(1);
  EXPECT_EQ(c.get("p_ciii").toDouble(), 13) << "target 4 changes no card";
  // The written prices are on disk.
  xb::session().closeTables();
  opendbf("druh_skl");
  xb::session().need("druh_skl").go(2);
  EXPECT_EQ(xb::session().need("druh_skl").get("p_ciii").toDouble(), 12);
}

// Adds the document, the settings and the partners needed by the selling-price rule. P1 belongs to
// group 12 and P2 to group 1, a pair chosen so that one code is the beginning of the other.
struct Prices : Cards {
  std::shared_ptr<xb::Object> fa = makeHost({{"datum", D(2026, 3, 15)}, {"dattermin", Value::date(0)},
                                             {"partner", C("P1")}, {"csklad", C("02")}});
  Prices() {
    // Replaces the fa that was in place when Cards ran Init. The fixture keeps its own pointer to
    // the same object, so a test can change the partner and the next price call sees it.
    host->set("fa", Value::object(fa));
    host->addProperty("vskladu", Value::object(makeHost({{"value", C("01")}})));
    f.setting("s_cepa", L(true));
    f.setting("p_zarsku", L(true));
    f.setting("e_mena", C("EUR"));
    xb::createTableWithRows(f.path("partner.dbf"),
                            {F{"partner", 'C', 4}, F{"pskupina", 'C', 5}, F{"id_obret", 'C', 5}},
                            {{C("P1"), C("12"), C("")}, {C("P2"), C("1"), C("")}});
    opendbf("partner");
    e->prvyd = "V";
  }
  void rows(const std::vector<std::vector<Value>>& ceny, const std::vector<std::vector<Value>>& akc = {}) {
    // A price call can leave both tables open, so they are closed before their files are written
    // anew. Without this a later case could still read the rows of the previous one.
    if (xb::session().used("druh_skl_ceny")) xb::session().closeAlias("druh_skl_ceny");
    if (xb::session().used("s_akcceny")) xb::session().closeAlias("s_akcceny");
    xb::createTableWithRows(f.path("druh_skl_ceny.dbf"),
                            {F{"skl_cislo", 'C', 6}, F{"partner", 'C', 4}, F{"partskup", 'C', 5}, F{"partret", 'C', 5},
                             F{"akcia", 'L', 1}, F{"id_akcia", 'N', 8, 0}, F{"zac_ob", 'D', 8}, F{"kon_ob", 'D', 8},
                             F{"mena", 'C', 3}, F{"p_c", 'N', 12, 3}, F{"p_cd", 'N', 12, 3}},
                            ceny);
    xb::createTableWithRows(f.path("s_akcceny.dbf"),
                            {F{"id_akcia", 'N', 8, 0}, F{"partner", 'C', 4}, F{"partskup", 'C', 5},
                             F{"partret", 'C', 5}, F{"sklad", 'C', 3}, F{"mena", 'C', 3}, F{"vypredaj", 'L', 1},
                             F{"povolzlava", 'L', 1}, F{"dzacakc", 'D', 8}, F{"dkonakc", 'D', 8}},
                            akc);
  }
  // The price without VAT and with VAT, the foreign one, of card A1.
  std::vector<double> price() {
    opendbf("druh_skl");
    xb::session().need("druh_skl").go(1);
    // The rule returns its results through slots 1 to 5. After dropping the alias, p[0] and p[1]
    // are the home prices without and with VAT, p[2] and p[3] the foreign ones, and p[4] the
    // purchase price.
    Args a{C("druh_skl"), N(0), N(0), N(0), N(0), N(0)};
    e->zistiprcenu(a);
    return {a[1].toDouble(), a[2].toDouble(), a[3].toDouble(), a[4].toDouble(), a[5].toDouble()};
  }
};

// One price row for A1, with no dates of its own. An id of 0 makes it a standing price; another id
// ties it to the promo row with the same id, which then says for whom, when and where it holds.
std::vector<Value> plain(const std::string& partner, const std::string& group, double price, double id = 0) {
  return {C("    A1"), C(partner), C(group), C(""), L(false), N(id), Value::date(0), Value::date(0), C(""), N(price),
          N(price * 1.2)};
}
// The promotion's conditions without a price; the amount comes from the plain row with the same
// id. An empty sklad or mena sets no limit.
std::vector<Value> promo(double id, const std::string& partner, const std::string& group, bool clearance,
                         Value from, Value to, const std::string& sklad = "", const std::string& mena = "") {
  return {N(id), C(partner), C(group), C(""), C(sklad), C(mena), L(clearance), L(true), from, to};
}

TEST(PriceRule, LevelsAndCurrency) {
  Prices t;
  t.rows({});
  t.e->ncenuroven = 4;
  // Set beforehand to show that the rule also clears the flag when no special price applies. Level
  // 4 gives zero prices here, not those of another level.
  t.e->lakccena = true;
  auto p = t.price();
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_FALSE(t.e->lakccena);
  // Level 8 sells at pos_ncena, 10.04. With VAT that is 12.048, and the expected 12.0 shows that
  // only the price with VAT is rounded.
  t.e->ncenuroven = 8;
  p = t.price();
  EXPECT_NEAR(p[0], 10.04, 1e-9);
  EXPECT_NEAR(p[1], 12.0, 1e-9);
  t.e->ncenuroven = 1;
  // With EUR as the home currency the foreign price is the home price times the rate: 10 * 25 =
  // 250 and 12 * 25 = 300.
  t.e->nkurz = 25;
  p = t.price();
  EXPECT_NEAR(p[2], 250, 1e-9);
  EXPECT_NEAR(p[3], 300, 1e-9);
  // The home currency decides the direction of the conversion: with SKK the price is divided by
  // the rate, 10 / 25 = 0.4.
  t.f.setting("e_mena", C("SKK"));
  p = t.price();
  EXPECT_NEAR(p[2], 0.4, 1e-9);
}

TEST(PriceRule, SpecialPricePrecedence) {
  Prices t;
  t.e->ncenuroven = 1;
  struct Case {
    const char* name;
    std::vector<std::vector<Value>> ceny, akc;
    double want;
    bool special;
  };
  // The document is dated 15 March, so d1 to d31 covers it and a promotion ending on the 14th is
  // just over.
  const Value d1 = D(2026, 3, 1), d31 = D(2026, 3, 31), yesterday = D(2026, 3, 14);
  // The partner outranks the group, and clearance decides only within the same rank: 5 wins over 8
  // in the first case, but 8 stays in the second. Where no row applies, the result is 10, the
  // card's own level 1 price, and lakccena stays false. An id without a promo row, such as 9,
  // makes the price row void.
  const std::vector<Case> cases = {
      {"partner clearance beats partner plain", {plain("P1", "", 8), plain("", "", 5, 5)},
       {promo(5, "P1", "", true, d1, d31)}, 5, true},
      {"partner plain beats group clearance", {plain("P1", "", 8), plain("", "", 6, 6)},
       {promo(6, "", "12", true, d1, d31)}, 8, true},
      {"group 1 serves group 12", {plain("", "1", 7)}, {}, 7, true},
      {"ended promotion ignored", {plain("", "", 0, 7)}, {promo(7, "", "", false, d1, yesterday)}, 10, false},
      {"deleted promotion ignored", {plain("", "", 3, 9)}, {}, 10, false},
      {"warehouse row of another warehouse", {plain("", "", 0, 8)}, {promo(8, "", "", false, d1, d31, "02")}, 10,
       false},
  };
  for (const auto& c : cases) {
    t.rows(c.ceny, c.akc);
    auto p = t.price();
    EXPECT_NEAR(p[0], c.want, 1e-9) << c.name;
    EXPECT_EQ(t.e->lakccena, c.special) << c.name;
  }
  // A row for group "12" never serves a partner of group "1".
  t.fa->set("partner", C("P2"));
  t.rows({plain("", "12", 7)});
  EXPECT_NEAR(t.price()[0], 10, 1e-9);
  // A transfer: no partner or group rows, warehouse rows only for the target.
  t.e->prvyd = "R";
  // Back to P1, so the partner row at 5 would match on an issue. On a transfer it is passed over,
  // and 4 comes from promotion 11.
  t.fa->set("partner", C("P1"));
  t.rows({plain("P1", "", 5), plain("", "", 4, 11)}, {promo(11, "P1", "", false, d1, d31, "02")});
  EXPECT_NEAR(t.price()[0], 4, 1e-9) << "the promotion's partner is dropped on a transfer; target 02 matches";
  t.e->prvyd = "V";
  // A foreign-currency special price on a home document sets only the foreign value.
  t.rows({plain("", "", 6, 12)}, {promo(12, "", "", false, d1, d31, "", "CZK")});
  auto p = t.price();
  EXPECT_NEAR(p[0], 10, 1e-9);
  EXPECT_NEAR(p[2], 6, 1e-9);
  // The flag is raised although the home price is still the card's 10, so lakccena alone does not
  // say that p[0] is special.
  EXPECT_TRUE(t.e->lakccena);
}

TEST(PriceRule, ReceiptsUseThePurchaseSideOnlyWhenEnabled) {
  Prices t;
  t.e->prvyd = "P";
  t.e->ncenuroven = 1;
  xb::createTableWithRows(t.f.path("druh_skl_nceny.dbf"),
                          {F{"skl_cislo", 'C', 6}, F{"partner", 'C', 4}, F{"partskup", 'C', 5}, F{"akcia", 'L', 1},
                           F{"id_akcia", 'N', 8, 0}, F{"zac_ob", 'D', 8}, F{"kon_ob", 'D', 8}, F{"mena", 'C', 3},
                           F{"p_c", 'N', 12, 3}},
                          {{C("    A1"), C("P1"), C(""), L(false), N(0), Value::date(0), Value::date(0), C(""), N(3)}});
  auto p = t.price();
  // With the setting off, the row at 3 is ignored and pos_ncena is taken; prie_ncena, which is 9,
  // is not used.
  EXPECT_NEAR(p[4], 10.04, 1e-9) << "s_cenp off: the card's purchase price";
  EXPECT_FALSE(t.e->lakccena);
  // The setting is read at the price call, so the same engine changes over without another Init.
  t.f.setting("s_cenp", L(true));
  p = t.price();
  EXPECT_NEAR(p[4], 3, 1e-9);
  EXPECT_NEAR(p[0], 10, 1e-9) << "the selling price stays";
  EXPECT_TRUE(t.e->lakccena);
}

TEST(EngineInit, OrderDatesCurrencyAndProcedures) {
  Firm f;
  // The expected date is the next working day after d: Friday, Saturday and Sunday all give Monday
  // the 16th, and Monday gives Tuesday the 17th.
  struct Day {
    int d;
    int32_t want;
  };
  // 2026-03-13 is a Friday.
  for (const auto& c : std::vector<Day>{{13, xb::julianFromYmd(2026, 3, 16)},
                                        {14, xb::julianFromYmd(2026, 3, 16)},
                                        {15, xb::julianFromYmd(2026, 3, 16)},
                                        {16, xb::julianFromYmd(2026, 3, 17)}}) {
    f.today(2026, 3, c.d);
    // The dates are set in Init from the current day, so each day needs an engine started after
    // the day was changed.
    skladengine e;
    e.Init();
    EXPECT_EQ(e.objdatter.julian(), c.want) << c.d;
    EXPECT_EQ(e.objdatkon.julian(), c.want) << c.d;
  }
  f.setting("e_mena", C("EUR"));
  skladengine e;
  e.Init();
  EXPECT_EQ(e.nzaok, 2);
  EXPECT_EQ(e.ossql, nullptr);
  // An empty class under the name the engine creates is enough here, since only the presence of
  // ossql is checked. It needs both lsql and type S: the last engine still has lsql on, but type P
  // leaves the pointer null.
  xb::registerClass<xb::EmptyObject>("s_sqlproc");
  f.app->lsql = true;
  f.app->ctypapl = "S";
  skladengine s;
  s.Init();
  EXPECT_NE(s.ossql, nullptr);
  f.app->ctypapl = "P";
  skladengine p;
  p.Init();
  EXPECT_EQ(p.ossql, nullptr);
}

}  // namespace
