// Line entry by number, EAN and name, the card pick lists with a scripted
// chooser, and the quantity test, over a real card table; the line filling,
// totals, stock check and EAN pick list are recording doubles.
#include <gtest/gtest.h>

#include <set>

#include "stock/karhl.h"
#include "stock/tests/posting_support.h"
#include "stock/tests/skv_support.h"
#include "xbase/data/commands.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Stands in for the steps that follow a successful entry. The counters and the filled list let a
// test tell whether the entry code got as far as filling, checking stock or opening the EAN list,
// without running those parts.
class LineEngine : public DoubleEngine {
 public:
  std::vector<std::pair<std::string, Value>> filled;  // zapisskv: card, quantity (Null when none)
  int sums = 0, checks = 0, eanPicks = 0, rezskv = 0;
  // One space is also what the card pick lists return for Escape, so by default the EAN list ends
  // without a choice.
  std::string eanChoice = " ";
  // Besides recording the call it writes the card number into the line. The re-entry test needs
  // this, because a second ksklcis must find the card already there. The quantity is written only
  // when the caller passed one.
  Value zapisskv(Args& a) override {
    filled.emplace_back(a[0].str(), a.size() > 1 ? a[1] : Value::null());
    auto& skv = xb::session().need("skv");
    skv.replace("sklcis", C(a[0].str()));
    skv.replace("pov_sklcis", C(a[0].str()));
    if (a.size() > 1) skv.replace("mnozstvo", a[1]);
    return Value::logical(true);
  }
  Value ksuma(Args&) override { return Value::number(++sums); }
  // Counts the call and answers true in one expression, since the counter is above zero after the
  // increment.
  Value kontst(Args&) override { return Value::logical(++checks > 0); }
  Value vean(Args&) override {
    ++eanPicks;
    return C(eanChoice);
  }
  Value kar_rezskv_zapis(Args&) override { return Value::logical(++rezskv > 0); }
};

// A firm with three cards: 42 without stock, 43 with 5 in stock, and 44, which is work. Card
// numbers are right-aligned to six characters, so tests trim them or compare with the leading
// spaces.
struct Entry : StockFirm {
  std::shared_ptr<LineEngine> le = std::make_shared<LineEngine>();
  std::shared_ptr<xb::Object> host = makeHost({{"polecen", C("")}, {"npr_c", N(1)}});
  std::vector<std::string> offered;  // cards the chooser saw
  std::string start, kind;
  std::string choose;                 // card to choose; empty: Escape
  bool opened = false;
  Entry() {
    card("    42", 0, {{"druh", C("MLIEKO")}, {"jkpov", C("1234")}, {"stav01", N(0)}});
    card("    43", 0, {{"druh", C("MLIEKO POLOTUCNE")}, {"jkpov", C("2712340012347")}, {"stav01", N(5)}});
    card("    44", 0, {{"druh", C("PRACA")}, {"praca", L(true)}, {"objcis", C("OBJ-44")}});
    // A pack code of card 42 with a factor of 6. It differs from the card's own jkpov, 1234, so a
    // match on it can only come from this table.
    xb::createTableWithRows(f.path("druh_skl_ean.dbf"),
                            {xb::dbf::field("ean", 'C', 16), xb::dbf::field("skl_cislo", 'C', 6),
                             xb::dbf::field("koefmn", 'N', 6, 0), xb::dbf::field("sizecolor", 'C', 20),
                             xb::dbf::field("colorname", 'C', 20)},
                            {{C("8580000000006"), C("    42"), N(6), C(""), C("")}});
    xb::session().closeTables();
    le->Init(host);
    le->prvyd = "V";
    fa = std::make_shared<udajefaktury>();
    fa->set("sklad", C("01"));
    xb::vars().declarePublic("fa").value = Value::object(fa);
    makeSkv();
    // Leaves one blank current line, which most tests fill with replace before they call the entry
    // method.
    addLine({});
    // Plays the user in the card browser. It notes what was offered, then answers through the
    // cursor position: true means the current record is the chosen card, false means Escape. A
    // card missing from the offered list also ends as Escape.
    setKarhlChooser([this](const std::string&, const std::string& s, const std::string& k) {
      opened = true;
      start = s;
      kind = k;
      auto* c = xb::session().current();
      offered.clear();
      for (c->goTop(); !c->eof(); c->skip()) offered.push_back(xb::alltrim(c->get("skl_cislo").str()));
      if (choose.empty()) return false;
      // The second pass stops on the chosen card and must leave the cursor there, because the
      // position carries the choice back to the engine.
      for (c->goTop(); !c->eof(); c->skip())
        if (xb::alltrim(c->get("skl_cislo").str()) == choose) return true;
      return false;
    });
  }
  // The chooser outlives the fixture unless it is cleared, and its lambda holds this pointer.
  // Without the reset a later pick list would call into a destroyed object.
  ~Entry() { setKarhlChooser(nullptr); }
  xb::Cursor& skv() { return xb::session().need("skv"); }
  // Counts message boxes whose text and title both match exactly, so other boxes do not disturb a
  // test.
  size_t boxes(const std::string& text, const std::string& title) {
    size_t n = 0;
    for (const auto& s : f.shown->shown) n += s.kind == "MESSAGEBOX" && s.text == text && s.title == title;
    return n;
  }
};

// On an issue, npr_c 2 selects the p_cd columns and 1 the p_c columns, and the level adds i, ii or
// iii: level 2 with npr_c 2 gives p_cdii. A receipt shows pos_ncena, or p_cdi when s_kartacdi is
// on.
TEST(PickList, PriceColumnByDocumentAndLevel) {
  struct Case {
    const char* prvyd;
    bool cdi;
    double level, nprc;
    const char* col;
  } cases[] = {{"P", false, 1, 1, "pos_ncena"}, {"P", true, 1, 1, "p_cdi"},  {"V", false, 2, 2, "p_cdii"},
               {"V", false, 1, 1, "p_ci"},      {"V", false, 3, 1, "p_ciii"}, {"V", false, 1, 2, "p_cdi"}};
  for (const auto& c : cases) {
    Entry t;
    t.f.setting("s_kartacdi", L(c.cdi));
    t.le->prvyd = c.prvyd;
    t.le->ncenuroven = c.level;
    t.host->set("npr_c", N(c.nprc));
    Args none;
    // Nothing is chosen here, so the pick list returns a space, and polecen is set all the same.
    EXPECT_EQ(t.le->vsklcis(none).str(), " ");
    EXPECT_EQ(t.host->get("polecen").str(), c.col) << c.prvyd << c.level << c.nprc;
    EXPECT_EQ(t.kind, "SKLCIS");
  }
}

// Card 42 has no stock and drops out. Card 44 stays in the list because it is work.
TEST(PickList, InStockOnlyHidesEmptyCardsButNotWork) {
  Entry t;
  t.le->hllenvstave = true;
  t.choose = "43";
  Args none;
  EXPECT_EQ(xb::alltrim(t.le->vdruh(none).str()), "43");
  EXPECT_EQ(t.offered, (std::vector<std::string>{"43", "44"}));
  EXPECT_EQ(t.kind, "DRUH");
  // Without the switch every card is offered; Escape gives one space.
  t.le->hllenvstave = false;
  t.choose = "";
  EXPECT_EQ(t.le->vdruh(none).str(), " ");
  EXPECT_EQ(t.offered.size(), 3u);
}

TEST(PickList, EntryByName) {
  Entry t;
  Args none;
  // The text equals the whole name of card 42 apart from case, so the card is taken without the
  // browser, although the name of card 43 begins the same way.
  t.skv().replace("druh", C("mlieko"));
  t.le->kdruh(none);
  EXPECT_FALSE(t.opened);
  ASSERT_EQ(t.le->filled.size(), 1u);
  EXPECT_EQ(xb::alltrim(t.le->filled[0].first), "42");
  // First letters open the browser near them.
  addLine({{"druh", C("MLIEKO P")}});
  t.choose = "43";
  t.le->kdruh(none);
  EXPECT_TRUE(t.opened);
  EXPECT_EQ(t.start, "MLIEKO P");
  EXPECT_EQ(xb::alltrim(t.le->filled.back().first), "43");
  // The same card again: the duplicate box, 0, and the line stays.
  addLine({{"druh", C("MLIEKO")}});
  // Card 42 is already on the first line. The answer is a numeric 0 and not a logical false, and
  // the third line is neither removed nor left.
  Value r = t.le->kdruh(none);
  EXPECT_TRUE(r.isNumeric() && r.toDouble() == 0);
  EXPECT_EQ(t.boxes("Položka sa na doklade liste už nachádza !", "Duplicita položiek"), 1u);
  EXPECT_EQ(t.skv().reccount(), 3u);
  EXPECT_EQ(t.skv().recno(), 3u);
}

// With right alignment and a width of 6, the typed 42 is padded to four spaces and 42 before the
// card is filled.
TEST(LineEntry, StockNumberRightAlignedAndReentry) {
  Entry t;
  t.le->lsklvpravo = true;
  t.le->nn = 6;
  t.skv().replace("sklcis", C("42"));
  Args none;
  EXPECT_TRUE(t.le->ksklcis(none).asBool());
  ASSERT_EQ(t.le->filled.size(), 1u);
  EXPECT_EQ(t.le->filled[0].first, "    42");
  // The line already holds the card: nothing happens.
  EXPECT_TRUE(t.le->ksklcis(none).asBool());
  EXPECT_EQ(t.le->filled.size(), 1u);
  // Unknown with picking forbidden.
  addLine({{"sklcis", C("999")}});
  t.le->lzakazvyberu = true;
  EXPECT_FALSE(t.le->ksklcis(none).asBool());
  EXPECT_FALSE(t.opened);
}

// In the weighed code, 1234 finds card 42 by its jkpov and the quantity is 1234 thousandths,
// 1.234. The code starting with 27 is the full jkpov of card 43 and counts one piece. The pack
// code gives 6 pieces of card 42, or 0 when l_mn0ean is on.
TEST(LineEntry, EanKinds) {
  struct Case {
    const char* code;
    bool ean27, mn0;
    const char* card;
    double qty;
  } cases[] = {
      {"2812340012347", false, false, "42", 1.234},  // weighed goods
      {"2712340012347", true, false, "43", 1},       // an ordinary EAN with s_ean27
      {"8580000000006", false, false, "42", 6},      // pack EAN
      {"8580000000006", false, true, "42", 0},       // pack EAN, quantity 0 asked for
  };
  for (const auto& c : cases) {
    Entry t;
    t.f.setting("s_ean27", L(c.ean27));
    t.host->addProperty("l_mn0ean", L(c.mn0));
    t.skv().replace("jkpov", C(c.code));
    Args none;
    EXPECT_TRUE(t.le->kean(none).asBool()) << c.code;
    ASSERT_EQ(t.le->filled.size(), 1u) << c.code;
    EXPECT_EQ(xb::alltrim(t.le->filled[0].first), c.card) << c.code;
    EXPECT_NEAR(t.le->filled[0].second.toDouble(), c.qty, 1e-9) << c.code;
    // After a pack code the line carries the card's own code, not the one that was read.
    if (std::string(c.code) == "8580000000006") EXPECT_EQ(xb::alltrim(t.skv().get("jkpov").str()), "1234");
  }
}

TEST(LineEntry, CatalogueNumberWhenTheScannerMayReadIt) {
  for (bool on : {false, true}) {
    Entry t;
    t.le->lsnimacobjcis = on;
    // The first argument tells a scanned code from a typed one and the second is the code. Without
    // arguments kean takes the code from the line's jkpov.
    Args scanned{L(true), C("OBJ-44")};
    t.le->kean(scanned);
    EXPECT_EQ(t.le->filled.size(), on ? 1u : 0u);
    if (on) EXPECT_EQ(xb::alltrim(t.le->filled[0].first), "44");
  }
}

TEST(LineEntry, UnknownEanAndRepeatedCard) {
  Entry t;
  Args scanned{L(true), C("000")};
  EXPECT_FALSE(t.le->kean(scanned).asBool() && !t.le->filled.empty());
  EXPECT_EQ(t.le->eanPicks, 0);
  // The same unknown code, now typed: only this way does the EAN pick list open.
  Args typed{L(false), C("000")};
  t.le->kean(typed);
  EXPECT_EQ(t.le->eanPicks, 1);
  // A card already on the document.
  t.skv().replace("sklcis", C("    42"));
  addLine({});
  Args again{L(true), C("1234")};
  Value r = t.le->kean(again);
  EXPECT_TRUE(r.isNumeric() && r.toDouble() == 0);
  EXPECT_EQ(t.boxes("Položka sa na doklade už nachádza !", "Duplicita položiek"), 1u);
  // Lookup only: the number and quantity handed back.
  t.le->lzapisskv = false;
  // Card 42 is still on the first line, yet the lookup succeeds, so the duplicate refusal does not
  // apply here. The results come back in public variables, the quantity as text.
  Args only{L(true), C("2812340012347")};
  EXPECT_TRUE(t.le->kean(only).asBool());
  EXPECT_EQ(xb::alltrim(xb::vars().get("xxpomcis").str()), "42");
  EXPECT_EQ(xb::vars().get("xxpmnoz").str(), "1.234");
}

TEST(LineEntry, QuantityTest) {
  {
    Entry t;
    t.le->lobjed = true;
    t.le->lkontrolastavu = true;
    t.f.setting("o_stav", L(true));
    // An order for 4 with 2.5 in stock is cut to 2.5 after the message, which shows the stock with
    // three decimals.
    t.skv().replace({{"sklcis", C("    42")}, {"stav", N(2.5)}, {"mnozstvo", N(4)}, {"mer_jed", C("ks")}});
    Args none;
    t.le->kmnozstvo(none);
    EXPECT_EQ(t.boxes("Môžete objednať maximálne 2.500 ks", "Kontrola stavu"), 1u);
    EXPECT_EQ(t.skv().get("mnozstvo").toDouble(), 2.5);
  }
  {
    Entry t;
    // A line tied to a key stands for one piece. The typed 3 goes back to 1, the method answers 0,
    // and the reservation is written once.
    t.skv().replace({{"sklcis", C("    42")}, {"lkluc", L(true)}, {"typprace", C("C")}, {"kluc", C("SN1")},
                     {"mnozstvo", N(3)}});
    Args none;
    Value r = t.le->kmnozstvo(none);
    EXPECT_TRUE(r.isNumeric() && r.toDouble() == 0);
    EXPECT_EQ(t.skv().get("mnozstvo").toDouble(), 1);
    EXPECT_EQ(t.le->rezskv, 1);
  }
  {
    Entry t;
    t.skv().replace({{"sklcis", C("    42")}, {"mnozstvo", N(3)}});
    Args none;
    t.le->prvyd = "P";
    t.le->kmnozstvo(none);
    EXPECT_EQ(t.le->checks, 0);
    t.le->prvyd = "V";
    // Clears the remembered card, so the first check on the issue cannot be skipped as a repeat.
    t.le->karta_check_mn = "";
    t.le->kmnozstvo(none);
    EXPECT_EQ(t.le->checks, 1);
    // A running scanner skips the card it just checked.
    auto timer = makeHost({{"interval", N(100)}});
    auto snimac = makeHost({{"timer1", Value::object(timer)}});
    t.host->addProperty("snimac", Value::object(snimac));
    t.le->kmnozstvo(none);
    EXPECT_EQ(t.le->checks, 1);
    // An interval of 0 means the scanner is not running, so the same card is checked again.
    timer->set("interval", N(0));
    t.le->kmnozstvo(none);
    EXPECT_EQ(t.le->checks, 2);
  }
}

}  // namespace
