// The line cursor, the document key rule, the record object, the card
// reservations and the return to a stored row.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;

TEST(LineCursor, ColumnsWidthsAndTagsWithoutAnApplicationObject) {
  Firm f;
  // Without the application object the widths cannot be taken from the firm, so the cursor must
  // fall back to 6 for the stock number and 36 for the key.
  xb::vars().release("oapp");
  f.setting("e_mena", C("EUR"));
  f.setting("s_pmcd", N(4));
  f.setting("s_pc2dm", L(true));
  stock::create_skv();
  auto& skv = xb::session().need("skv");
  ASSERT_EQ(skv.fieldCount(), 179);
  EXPECT_EQ(skv.fields().front().name, "POR_C");
  EXPECT_EQ(skv.fields().back().name, "VAZTOVAR");
  // The list counts from 0, so this is the 152nd column. Together with the first name, the last
  // name and the count it catches a column added or moved in between.
  EXPECT_EQ(skv.fields()[151].name, "ID_RIADOK");
  struct W {
    const char* f;
    char t;
    int w, d;
  };
  // A sample of columns with their type, width and decimals.
  for (const W& w : {W{"sklcis", 'C', 6, 0}, W{"kluc", 'C', 36, 0}, W{"partner", 'C', 4, 0}, W{"faktura", 'C', 10, 0},
                     W{"skupina", 'C', 5, 0}, W{"cenasdph", 'N', 11, 2}, W{"cena", 'N', 12, 3}, W{"dan", 'N', 2, 0}}) {
    SCOPED_TRACE(w.f);
    EXPECT_EQ(skv.fieldType(w.f), w.t);
    EXPECT_EQ(skv.fieldWidth(w.f), w.w);
    EXPECT_EQ(skv.fieldDecimals(w.f), w.d);
  }
  EXPECT_EQ(skv.orderNames(), (std::vector<std::string>{"SKL_CISLO", "DRUH", "EAN", "OBJCIS", "FAKTURA", "DOPL_TEXT",
                                                        "SKUPSKL", "SKUPDRUH", "POR_C"}));
  // The tags exist but none is active, so a new cursor is read in record order.
  EXPECT_EQ(skv.order(), "");
  EXPECT_EQ(skv.buffering(), 1);
  // One line is added before the cursor is created again, so that the count of 0 below proves that
  // the second call starts with an empty cursor.
  skv.appendBlank();
  stock::create_skv();
  EXPECT_EQ(xb::session().need("skv").reccount(), 0u);
  EXPECT_EQ(xb::session().need("skv_tat").reccount(), 0u);
  EXPECT_EQ(xb::session().need("skv_tat").fieldCount(), 7);
}

TEST(LineCursor, WidthsFollowTheFirmAndTheCurrency) {
  Firm f;
  f.app->npmsklcis = 10;
  f.app->npmkluc = 20;
  f.app->ctypapl = "D";
  f.setting("s_pmcd", N(4));  // not EUR: no effect
  // Creating a cursor selects it. The line cursor is built next, and the check after it shows that
  // the caller's work area is selected again.
  xb::session().createCursor("other", {xb::dbf::field("a", 'C', 1)});
  stock::create_skv();
  EXPECT_EQ(xb::session().alias(), "OTHER");
  auto& skv = xb::session().need("skv");
  EXPECT_EQ(skv.fieldWidth("sklcis"), 10);
  // The column pripoj holds a stock number too, so it must grow together with sklcis to 10.
  EXPECT_EQ(skv.fieldWidth("pripoj"), 10);
  EXPECT_EQ(skv.fieldWidth("kluc"), 20);
  EXPECT_EQ(skv.fieldWidth("druh"), 80);
  EXPECT_EQ(skv.fieldDecimals("cenasdph"), 2);
  // With e_tat on the key column is 36 wide again, although the application object still asks for
  // 20. The second call replaces the cursor, so the reference skv is not used after it.
  f.setting("e_tat", L(true));
  stock::create_skv();
  EXPECT_EQ(xb::session().need("skv").fieldWidth("kluc"), 36);
}

TEST(DocumentKey, RuleByLengthOfTheNumber) {
  // The key is the trimmed number, an underscore and the end of this text, in at most 14
  // characters. Ten digits and the underscore leave room for 3, so GHI is added; AB leaves 11, so
  // the whole text of 10 fits and the key has 13. A number of 13 characters leaves room for the
  // underscore only, and a longer one is cut to 14.
  const std::string u = "_ABCDEFGHI";
  struct Case {
    std::string number, key;
  } cases[] = {
      {"1234567890", "1234567890_GHI"}, {"AB", "AB__ABCDEFGHI"},   {"1234567890123", "1234567890123_"},
      {"", "__ABCDEFGHI"},             {"12345678901234567", "12345678901234"}, {"  X1 ", "X1__ABCDEFGHI"},
  };
  for (const auto& c : cases) EXPECT_EQ(stock::documentKey(c.number, u), c.key) << c.number;
}

TEST(DocumentKey, ATakenKeyIsBuiltAgainOrRefused) {
  std::set<std::string> seen;
  int asked = 0;
  // Answers taken for the first key and free for the next one, and keeps both in the set, so that
  // the test can see that the second key was really a different one.
  auto firstTaken = [&](const std::string& k) {
    seen.insert(k);
    return ++asked == 1;
  };
  std::string k = stock::freeDocumentKey("1234567890", firstTaken);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(k.size(), 14u);
  // A number of 13 characters has no unique part, so building the key again gives the same text.
  // When it is taken there is no other to try, and the empty result tells the caller to refuse.
  EXPECT_EQ(stock::freeDocumentKey("1234567890123", [](const std::string&) { return true; }), "");
  EXPECT_EQ(stock::freeDocumentKey("1234567890123", [](const std::string&) { return false; }), "1234567890123_");
}

// A firm folder with the stock tables and two cards. The Firm is declared before the engine,
// because members are built in this order and the engine needs the firm's settings.
struct Cards {
  Firm f;
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  Cards() {
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01"}, &err)) << err;
    // The tables used for the creation are closed, so that opendbf below opens the card table
    // itself.
    xb::session().closeTables();
    e->Init();
    opendbf(Value::character("druh_skl"), Value::number(1));
    auto& c = xb::session().need("druh_skl");
    xb::Row r;
    // Card 42 starts with 3 reserved and 10 ordered; the numbers in the tests below count from
    // these. Card 7 gets neither quantity, so it covers the empty start.
    r.set("skl_cislo", C("42")).set("rez_obj", N(3)).set("objednane", N(10));
    c.appendRow(r);
    xb::Row r2;
    r2.set("skl_cislo", C("7"));
    c.appendRow(r2);
  }
  // Finds the card by its trimmed number, because the column is padded with blanks. It leaves the
  // cursor on the card found, so a test that depends on the current row must move there again. A
  // missing card gives -1.
  double col(const char* card, const char* name) {
    auto& c = xb::session().need("druh_skl");
    for (uint32_t i = 1; i <= c.reccount(); ++i) {
      c.go(i);
      if (xb::alltrim(c.get("skl_cislo").str()) == card) return c.get(name).toDouble();
    }
    return -1;
  }
};

TEST(Reservations, DbfCardsChangeByKindAndMode) {
  Cards t;
  // Reservations are kept only while this setting is on; the last step of the test switches it
  // off.
  t.f.setting("o_rez", L(true));
  Args zrus{C("42"), N(5), C("R")};
  t.e->kar_rez_zrus(zrus);
  EXPECT_EQ(t.col("42", "rez_obj"), 0);  // never below 0
  // The fourth argument 1 replaces the quantity instead of adding to it: the 10 ordered become 4.
  Args set{C("42"), N(4), C("O"), N(1)};
  t.e->kar_rez_zapis(set);
  EXPECT_EQ(t.col("42", "objednane"), 4);
  // Without the fourth argument the quantity is added: 4 and 10 give 14.
  Args add{C("42"), N(10), C("O")};
  t.e->kar_rez_zapis(add);
  EXPECT_EQ(t.col("42", "objednane"), 14);
  // With no kind given nothing may change; the checks after the next call find both quantities of
  // card 42 as they were.
  Args two{C("42"), N(4)};
  t.e->kar_rez_zapis(two);
  // A longer word is accepted as the kind as well, here for the reserved quantity, and the empty
  // column counts as 0.
  Args rez{C("7"), N(2), C("rez")};
  t.e->kar_rez_zapis(rez);
  EXPECT_EQ(t.col("7", "rez_obj"), 2);
  EXPECT_EQ(t.col("42", "objednane"), 14);
  EXPECT_EQ(t.col("42", "rez_obj"), 0);
  t.f.setting("o_rez", L(false));
  // The same call that added 10 before now changes nothing, since the setting is off.
  t.e->kar_rez_zapis(add);
  EXPECT_EQ(t.col("42", "objednane"), 14);
}

TEST(RecordObject, CreateScatterGatherInsert) {
  Cards t;
  Args none;
  t.e->objcreate(none);
  auto o = t.e->get("objmvar").obj();
  ASSERT_TRUE(o);
  // An empty text member is filled with blanks to the width of its column, as a value read from a
  // table would be.
  EXPECT_EQ(o->get("ID_DL").str(), std::string(14, ' '));
  EXPECT_EQ(o->get("SKL_CISLO").str().size(), 6u);
  EXPECT_FALSE(o->get("original").asBool());
  auto& c = xb::session().need("druh_skl");
  c.go(1);
  // The record object is filled from the current row of the selected area, so both the row and the
  // area are set first.
  xb::session().select("druh_skl");
  t.e->objscatter(none);
  o = t.e->get("objmvar").obj();
  EXPECT_EQ(xb::alltrim(o->get("skl_cislo").str()), "42");
  EXPECT_TRUE(o->hasProperty("rez_obj"));  // a column of the row it came from
  o->set("rez_obj", N(9));
  // The cursor moves to card 7 before the gather, which writes to the row current at that moment
  // and not to the one the values came from. Row 2 therefore becomes a second card 42.
  c.go(2);
  t.e->objgather(none);
  EXPECT_EQ(c.get("rez_obj").toDouble(), 9);
  EXPECT_EQ(xb::alltrim(c.get("skl_cislo").str()), "42");
  Args ins{C("druh_skl")};
  EXPECT_TRUE(t.e->objinsert(ins).asBool());
  EXPECT_EQ(c.reccount(), 3u);
  // The inserted row becomes the current one.
  EXPECT_EQ(c.recno(), 3u);
  // A column the object lacks is empty in the new row.
  xb::session().createCursor("thin", {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("novy", 'N', 5, 0)});
  Args thin{C("thin")};
  t.e->objinsert(thin);
  EXPECT_EQ(xb::session().need("thin").get("novy").toDouble(), 0);
  // A value the column cannot take: the box, and the failure is counted.
  stock::resetObjinsertFailures();
  // The table has a column named like the object's flag original but of numeric type, so this one
  // value makes the insert fail.
  xb::session().createCursor("bad", {xb::dbf::field("original", 'N', 3, 0)});
  Args bad{C("bad")};
  // The failure comes back as false together with a message that names the table; it is not thrown
  // to the caller.
  EXPECT_FALSE(t.e->objinsert(bad).asBool());
  EXPECT_EQ(stock::objinsertFailures(), 1);
  ASSERT_FALSE(t.f.shown->shown.empty());
  EXPECT_EQ(t.f.shown->shown.back().text, "Problém so zápisom do tabuľky bad");
}

TEST(StoredRow, GorecnoByRecordNumber) {
  Cards t;
  auto& c = xb::session().need("druh_skl");
  xb::session().select("druh_skl");
  EXPECT_TRUE(stock::gorecno(2));
  EXPECT_EQ(c.recno(), 2u);
  c.go(1);
  // Record 1 stays in the table as a deleted row, so its number still exists but must not be
  // accepted as a stored row.
  c.deleteCurrent();
  c.go(2);
  EXPECT_FALSE(stock::gorecno(1));
  // A failed search leaves the cursor on the row where it was. The same holds for a number behind
  // the last record, here 3 of 2, and for 0.
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_FALSE(stock::gorecno(3));
  EXPECT_FALSE(stock::gorecno(0));
  EXPECT_EQ(xb::session().alias(), "DRUH_SKL");
}

TEST(LineEntry, ZistivelkostAndTheStockCheckHook) {
  Cards t;
  xb::session().createCursor("druh_skl_ean", {xb::dbf::field("ean", 'C', 14), xb::dbf::field("sizecolor", 'C', 10),
                                              xb::dbf::field("colorname", 'C', 10)});
  auto& ean = xb::session().need("druh_skl_ean");
  xb::Row r;
  r.set("ean", C("8580001")).set("sizecolor", C("XL/red")).set("colorname", C("red"));
  ean.appendRow(r);
  stock::create_skv();
  auto& skv = xb::session().need("skv");
  skv.appendBlank();
  // The blanks around the code belong to the test: the code is trimmed before it is compared.
  Args code{C(" 8580001 ")}, other{C("999")};
  EXPECT_EQ(xb::alltrim(t.e->zistivelkost(code).str()), "XL/red");
  // The work type of the current line chooses the column: with L the answer is the colour name,
  // otherwise the size and colour. A current line in skv is therefore needed.
  skv.replace("typprace", C("L"));
  EXPECT_EQ(xb::alltrim(t.e->zistivelkost(code).str()), "red");
  EXPECT_EQ(t.e->zistivelkost(other).str(), "");
  t.e->lobjed = true;
  t.e->set("lkontrolastavu", L(true));
  // In order mode the assignment leaves hllenvstave off. Once the mode is off, the same assignment
  // turns it on and clears l_autmn1.
  EXPECT_FALSE(t.e->hllenvstave);
  t.e->lobjed = false;
  t.e->l_autmn1 = true;
  t.e->set("lkontrolastavu", L(true));
  EXPECT_TRUE(t.e->hllenvstave);
  EXPECT_FALSE(t.e->l_autmn1);
}

}  // namespace
