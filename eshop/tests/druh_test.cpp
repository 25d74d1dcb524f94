// One card to the shop on the SQL Server stand-in, the shop database
// attached as the linked one.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"

namespace trav::sqlproctest {
namespace {

// Columns whose type the shop's card tables give otherwise than the firm's
// names suggest.
const std::map<std::string, std::string> kTypes = {{"id", "varchar(10)"}, {"pos_dod", "varchar(10)"}, {"predvolba", "varchar(20)"}};

// Sends single cards to the shop and compares the shop's rows with values worked out from the
// seeded firm data. SetUp creates the card, text, picture and size tables on both sides, installs
// a switchable insert failure, and seeds cards A and B in the firm and stale rows in the shop. The
// tests call web_druh, or the dispatcher above it, and read the results through shop(). The public
// variables e_eshdruh, s_ako and s_klako choose the layout and the handling of sizes, so the tests
// set them before a call and reset them afterwards.
struct Druh : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001"};
  std::shared_ptr<s_eshop> o;
  std::string failInsertOf;  // a shop table whose insert the server refuses
  void SetUp() override {
    registerSqlData();
    registerEshop();
    // The columns stav01 and stav02 carry the warehouse codes that o->sklad lists as 01,02; the
    // stock sent is built from them.
    env.table("druh_skl", "skl_cislo, skupina, druh, mer_jed, mer_jed2, koefmj2, dan, p_ci, p_cdi, p_cii, p_cdii, p_ciii, p_cdiii, wskmain, "
            "objcis, dopl_nazov, wskupina, stav, stav01, stav02, stavrrr, minstav, wtop, wnew, vaha, mzda, shvypredaj, shakcia, jkpov, wcompare, "
            "vyrobca, location, textecr, rezerva1, rezerva2, rezerva3, balenie, stsklext, pos_dod, wskl_cislo, dph_hlad", kTypes);
    env.table("druh_skl_eshop", "skl_cislo, prpocet, prod_url, filter1, filter2, filter3, filter4, filter5, filter6, filter7, filter8, dostup_od", kTypes);
    env.table("druh_skl_pozn", "kluc, textfull, poznamka, htmlsmall, htmlfull, htmlf1, htmlf2, htmlf3, htmlf4, htmlvideo, param_val, param_tab, "
            "param_use, suv_karty", kTypes);
    env.table("druh_skl_obr", "kluc, imgbin, origsub, typsub, popis, predvolba, colorname", kTypes);
    env.table("druh_skl_ean", "skl_cislo, objcis, sizecolor, colorname", kTypes);
    env.table("partner", "partner, ident, nazov, dod_lehota", kTypes);
    env.table("S_filter", "id, nazov, nazov1", kTypes);
    env.table("S_rezerva3", "id, nazov, nazov1", kTypes);
    const std::string s = env.other();
    // The primary key makes a second row for the same card fail, so a join that doubles a card
    // shows up as a refused insert.
    env.table(s + "web_druh_skl", "skladskup, skl_cislo, druh, mer_jed, mer_jed2, koefmj2, dan, p_ci, p_cdi, p_cii, p_cdii, p_ciii, p_cdiii, skupina, objcis, "
            "DOPL_NAZOV, wskupina, stav, minstav, wtop, wnew, vaha, shvypredaj, shakcia, jkpov, wcompare, vyrobca, location, textecr, rezerva1, "
            "rezerva2, balenie, stsklext, dodavatel1, dodavatel, dod_lehota, wskl_cislo, dph_hlad, prpocet, prod_url, filter1, filter2, filter3, "
            "filter4, filter5, filter6, filter7, filter8, vyrobca1, location1, textecr1, rezerva11, rezerva21, filter11, filter21, filter31, filter41, "
            "filter51, filter61, filter71, filter81, datdostup, rezerva3, rezerva31, origmdf, PRIMARY KEY (skl_cislo)", kTypes);
    env.table(s + "web_druh_skl_obr", "KLUC, IMGBIN, ORIGSUB, TYPSUB, POPIS, PREDVOLBA, COLORNAME", kTypes);
    env.table(s + "web_druh_skl_doc", "KLUC, IMGBIN, ORIGSUB, TYPSUB, POPIS", kTypes);
    env.table(s + "web_druh_skl_pozn", "KLUC, POZNAMKA, HTMLSMALL, HTMLFULL, htmlf1, htmlf2, htmlf3, htmlf4, htmlvideo, param_val, "
            "param_tab, param_use, suv_karty, UNIQUE (KLUC)", kTypes);
    env.table(s + "web_druh_skl_ean", "skl_cislo, objcis, sizecolor, stsklext", kTypes);
    // The hook looks only at statements that call RemoveDiacritics, and at their text before the
    // first such call. The blank and bracket added to the name keep web_druh_skl from also
    // matching web_druh_skl_pozn. It reads failInsertOf when a statement runs, so a test can
    // switch the failure on and off after SetUp; while the name is empty nothing is refused.
    env.server->fault(R"(dbo\.RemoveDiacritics\()", [this](const std::smatch& m, std::vector<Param>&) {
      bool refused = !failInsertOf.empty() && std::string(m.prefix()).find(failInsertOf + " (") != std::string::npos;
      return refused ? std::optional<Outcome>(Outcome::failure("refused")) : std::nullopt;
    });
    env.app->sqldatabaza = "FIRMA1";
    o = batchEshop(env);
    ASSERT_TRUE(o);
    o->sklad = "01,02";
    // A and B take opposite branches. A has a padded main group, a long text and stock left after
    // reservations; B has a blank main group, a blank text and reservations of 9 over a stock of
    // 2. The total stav of A is 9, different from the sum of its two warehouses, so the test can
    // tell which one was used.
    env.run("INSERT INTO druh_skl (skl_cislo, skupina, druh, mer_jed, mer_jed2, koefmj2, dan, p_ci, wskmain, wskupina, stav, stav01, stav02, "
            "stavrrr, vaha, mzda, wcompare, vyrobca, rezerva3, pos_dod, stsklext) VALUES "
            "('A', '5', 'Krátky', 'ks', 'bal', 10, 20, 1.5, ' 7 ', '7,8', 9, 5, 3, 2, 0.25, 4, 1, 'Výrobca č', 3, 'P1', -1), "
            "('B', '5', 'Druhá', 'ks', '', 0, 20, 2, '', '', 1, 1, 1, 9, 1, 2, 0, '', 0, 'P2', 0)");
    env.run("INSERT INTO druh_skl_eshop (skl_cislo, prpocet, filter1, filter2) VALUES ('A', 'x', '4', 'Veľká')");
    // The key of A is padded on both sides and the text of B is only blanks, which must count as
    // no text.
    env.run("INSERT INTO druh_skl_pozn (kluc, textfull, poznamka) VALUES (' A ', 'Dlhý názov', 'pozn'), ('B', '  ', 'b')");
    env.run("INSERT INTO partner (partner, ident, nazov, dod_lehota) VALUES ('P1', '', 'Dodávateľ č', ' 5 '), ('P2', ' ID2 ', 'Iný', 1)");
    env.run("INSERT INTO S_filter (id, nazov, nazov1) VALUES ('4', 'Červená', 'Cervena')");
    env.run("INSERT INTO S_rezerva3 (id, nazov, nazov1) VALUES (3, 'Rezerva á', 'Rezerva a')");
    // The types cover the three outcomes: jpg goes to the pictures, pdf to the documents, and bmp
    // in either letter case to neither.
    env.run("INSERT INTO druh_skl_obr (kluc, typsub, popis, predvolba) VALUES ('A ', 'jpg', 'j', 'j'), ('A', 'BMP', 'b', 'b'), ('A', 'bmp', 'b2', 'b2'), "
            "('A', 'pdf', 'p', 'p'), ('B', 'png', 'x', 'x')");
    // The padded key belongs to card A and must be found when its old pictures are deleted; the
    // row of B must survive.
    env.run("INSERT INTO " + s + "web_druh_skl_obr (KLUC, PREDVOLBA) VALUES (' A', 'stary'), ('B', 'iny')");
    // Card Z exists only in the shop, as a card the firm has since dropped.
    env.run("INSERT INTO " + s + "web_druh_skl (skl_cislo, druh) VALUES ('A', 'stary'), ('Z', 'zruseny')");
    env.run("INSERT INTO " + s + "web_druh_skl_pozn (KLUC, POZNAMKA) VALUES ('Z', 'z')");
    env.server->clearSent();
  }
  std::vector<std::string> shop(const std::string& sql) { return env.rows(sql); }
};

TEST_F(Druh, CardRowPicturesDocumentsAndTextsByValue) {
  const std::string s = env.other();
  ASSERT_TRUE(o->web_druh(Value::character("A"))) << o->popis_chyby;
  // This is a copy, so the later loop over it still concerns card A alone.
  const auto sent = env.server->sent();
  for (const auto& x : sent) {
    // The card number must travel as a parameter, not as a literal in the text.
    EXPECT_EQ(x.sql.find("'A'"), std::string::npos) << x.sql;
    EXPECT_EQ(x.sql.find("FIRMA1"), std::string::npos) << x.sql;
  }
  // Stock is 5 + 3 - 2 = 6, from the two warehouses less the reserved stavrrr. The group is the
  // trimmed wskmain 7, while skladskup keeps the 5. P1 has an empty ident, so its name is used,
  // and the columns ending in an extra 1 hold the text without diacritics. An unset filter3
  // arrives as empty text, not null.
  EXPECT_EQ(shop("SELECT skladskup, druh, skupina, stav, vaha, mer_jed2, wcompare, dodavatel, dodavatel1, dod_lehota, vyrobca1, prpocet, "
                 "filter1, filter21, filter3, origmdf, stsklext FROM " + s + "web_druh_skl WHERE skl_cislo = 'A'"),
            (std::vector<std::string>{"5|Dlhý názov|7|6|0.25|bal|1|Dodávateľ č|Dodavatel c|5|Vyrobca c|x|4|Velka||FIRMA1|-1"}));
  EXPECT_EQ(shop("SELECT PREDVOLBA FROM " + s + "web_druh_skl_obr ORDER BY PREDVOLBA"), (std::vector<std::string>{"iny", "j"}))
      << "the card's old pictures replaced, another card's kept, bmp nowhere";
  EXPECT_EQ(shop("SELECT POPIS, TYPSUB FROM " + s + "web_druh_skl_doc"), (std::vector<std::string>{"p|pdf"}));
  // The firm's key is stored as it stands, blanks included, so the expected value is padded too.
  EXPECT_EQ(shop("SELECT KLUC, POZNAMKA FROM " + s + "web_druh_skl_pozn ORDER BY KLUC"), (std::vector<std::string>{" A |pozn", "Z|z"}));
  EXPECT_EQ(env.sentWith("web_druh_skl_pozn (").size(), 1u);
  for (const auto& x : sent) EXPECT_EQ(x.sql.find("web_druh_skl_ean"), std::string::npos) << "s_ako 1: no sizes";

  // a supplier's ident, a blank text, reservations over the stock
  ASSERT_TRUE(o->web_druh(Value::character("B")));
  // Stock would be 1 + 1 - 9 = -7 and is sent as 0. With no main group the card keeps its own
  // group 5, and the ident ID2 takes the place of the supplier's name.
  EXPECT_EQ(shop("SELECT druh, skupina, stav, dodavatel, dodavatel1, dod_lehota FROM " + s + "web_druh_skl WHERE skl_cislo = 'B'"),
            (std::vector<std::string>{"Druhá|5|0|ID2|ID2|1"}));

  // a card the firm no longer has leaves the shop
  ASSERT_TRUE(o->web_druh(Value::character("Z")));
  // Calling for Z removes its card row and its text row and still returns true.
  EXPECT_EQ(shop("SELECT skl_cislo FROM " + s + "web_druh_skl ORDER BY skl_cislo"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(shop("SELECT KLUC FROM " + s + "web_druh_skl_pozn ORDER BY KLUC"), (std::vector<std::string>{" A ", "B"}));
  EXPECT_TRUE(env.shownOf("WAIT").empty());
}

// A card with a second text row in the firm still gives the shop one card
// row and one text row: the shop's keys refuse a second one.
TEST_F(Druh, OneRowPerCardUnderTheShopsKeys) {
  const std::string s = env.other();
  // This key differs from the seeded one only by blanks, so both texts belong to card A; the row
  // stored first has to win.
  env.run("INSERT INTO druh_skl_pozn (kluc, textfull, poznamka) VALUES ('A', 'Iný názov', 'druhá')");
  ASSERT_TRUE(o->web_druh(Value::character("A"))) << o->popis_chyby;
  EXPECT_EQ(shop("SELECT skl_cislo, druh FROM " + s + "web_druh_skl ORDER BY skl_cislo"),
            (std::vector<std::string>{"A|Dlhý názov", "Z|zruseny"}));
  EXPECT_EQ(shop("SELECT KLUC, POZNAMKA FROM " + s + "web_druh_skl_pozn ORDER BY KLUC"), (std::vector<std::string>{" A |pozn", "Z|z"}));
  EXPECT_TRUE(env.shownOf("WAIT").empty());
}

// A second shop row of the card and its supplier code twice in the partner
// table: still one card row, from the first stored of each, on every run;
// the shop's stale row of the card is replaced.
TEST_F(Druh, TwoShopRowsAndASupplierCodeTwiceGiveOneCardRow) {
  const std::string s = env.other();
  // Each added row holds other values than the first one, so y, 9, DRUHY or 7 in the result would
  // show that the wrong row was taken.
  env.run("INSERT INTO druh_skl_eshop (skl_cislo, prpocet, filter1) VALUES ('A', 'y', '9')");
  env.run("INSERT INTO partner (partner, ident, nazov, dod_lehota) VALUES ('P1', 'DRUHY', 'Druhý', 7)");
  // The second run meets the row written by the first and must replace it without a key conflict.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(o->web_druh(Value::character("A"))) << o->popis_chyby;
    EXPECT_EQ(shop("SELECT skl_cislo, druh, prpocet, filter1, dodavatel, dod_lehota FROM " + s + "web_druh_skl ORDER BY skl_cislo"),
              (std::vector<std::string>{"A|Dlhý názov|x|4|Dodávateľ č|5", "Z|zruseny|null|null|null|null"}));
    EXPECT_TRUE(env.shownOf("WAIT").empty());
    EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
  }
}

TEST_F(Druh, LayoutsByTheInstallationSetting) {
  const std::string s = env.other();
  xb::vars().declarePublic("e_eshdruh").value = Value::number(1);
  ASSERT_TRUE(o->web_druh(Value::character("A")));
  // Layout 1 takes 4 from mzda, where the default layout sends 0.25 from vaha.
  EXPECT_EQ(env.one("SELECT vaha FROM " + s + "web_druh_skl WHERE skl_cislo = 'A'"), "4") << "weight from the wage column";

  xb::vars().find("e_eshdruh")->value = Value::number(2);
  ASSERT_TRUE(o->web_druh(Value::character("A")));
  // Layout 2 sends names instead of codes: filter1 holds 4, which S_filter turns into its nazov
  // and, for filter11, its nazov1; rezerva3 goes the same way through S_rezerva3. The text in
  // filter2 has no row in S_filter, so filter21 is that text itself without diacritics. Columns
  // this layout does not fill stay null.
  EXPECT_EQ(shop("SELECT vaha, dan, mer_jed2, wcompare, dodavatel1, dod_lehota, dodavatel, filter1, filter11, filter21, rezerva3, rezerva31 FROM " + s +
                 "web_druh_skl WHERE skl_cislo = 'A'"),
            (std::vector<std::string>{"0.25|20|null|null|null|null|Dodávateľ č|Červená|Cervena|Velka|Rezerva á|Rezerva a"}));
  xb::vars().find("e_eshdruh")->value = Value::number(0);
}

TEST_F(Druh, SizesOrColoursWithStockByThem) {
  const std::string s = env.other();
  // Two of the three sizes share the colour red, which is what tells the two settings apart below.
  env.run("INSERT INTO druh_skl_ean (skl_cislo, objcis, sizecolor, colorname) VALUES ('A', 'o1', 'M-red', 'red'), ('A', 'o2', 'L-red', 'red'), "
          "('A', 'o3', 'L-blue', 'blue')");
  env.run("INSERT INTO " + s + "web_druh_skl_ean (skl_cislo, sizecolor) VALUES ('A', 'old'), ('B', 'keep')");
  xb::vars().declarePublic("s_ako").value = Value::number(2);
  xb::vars().declarePublic("s_klako").value = Value::number(4);
  ASSERT_TRUE(o->web_druh(Value::character("A")));
  // With s_klako 4 each size row is sent as it is; the old row of A goes and the row of B stays.
  EXPECT_EQ(shop("SELECT skl_cislo, objcis, sizecolor FROM " + s + "web_druh_skl_ean ORDER BY skl_cislo, sizecolor"),
            (std::vector<std::string>{"A|o3|L-blue", "A|o2|L-red", "A|o1|M-red", "B|null|keep"}));
  xb::vars().find("s_klako")->value = Value::number(5);
  ASSERT_TRUE(o->web_druh(Value::character("A")));
  // With s_klako 5 the colours are sent in sizecolor, each once, so three firm rows become two.
  EXPECT_EQ(shop("SELECT skl_cislo, sizecolor FROM " + s + "web_druh_skl_ean ORDER BY skl_cislo, sizecolor"),
            (std::vector<std::string>{"A|blue", "A|red", "B|keep"}));
  xb::vars().find("s_ako")->value = Value::number(1);
  xb::vars().find("s_klako")->value = Value::number(0);
}

TEST_F(Druh, FailuresAndTheDispatcher) {
  const std::string s = env.other();
  // the card statement refused: its text with placeholders to the log, the later steps still run
  failInsertOf = "web_druh_skl";
  EXPECT_FALSE(o->web_druh(Value::character("A")));
  auto waits = env.shownOf("WAIT");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].text, "Chyba pri aktualizácií skladových kariet ...");
  bool logged = false;
  // The log must hold the failed statement with its ? marker, and the firm's name must not be in
  // it.
  for (const auto& l : env.shownOf("LOG"))
    if (l.text.find("INSERT INTO") != std::string::npos && l.text.find("WHERE d.skl_cislo = ?") != std::string::npos) {
      logged = true;
      EXPECT_EQ(l.text.find("FIRMA1"), std::string::npos);
    }
  EXPECT_TRUE(logged);
  EXPECT_EQ(shop("SELECT druh FROM " + s + "web_druh_skl WHERE skl_cislo = 'A'"), (std::vector<std::string>{"stary"}))
      << "the card's delete undone with its failed insert";
  // The picture step ran despite the failed card step, so a false result does not mean that
  // nothing changed in the shop.
  EXPECT_EQ(shop("SELECT PREDVOLBA FROM " + s + "web_druh_skl_obr ORDER BY PREDVOLBA"), (std::vector<std::string>{"iny", "j"}));
  failInsertOf.clear();

  // no confirmed link: nothing sent
  o->web_link_ok = false;
  env.server->clearSent();
  EXPECT_FALSE(o->web_druh(Value::character("A")));
  EXPECT_TRUE(env.server->sent().empty());
  o->web_link_ok = true;
  // The sent list was last cleared before the call without a link, so the check below covers both
  // calls.
  EXPECT_TRUE(o->web_druh()) << "no card: nothing to do";
  EXPECT_TRUE(env.server->sent().empty());

  // a warehouse code that cannot be a column: the card step sends nothing
  o->sklad = "01];x";
  EXPECT_FALSE(o->web_druh(Value::character("A")));
  EXPECT_TRUE(env.sentWith("INSERT INTO " + s + "web_druh_skl (").empty());
  o->sklad = "01,02";

  // through the dispatcher
  env.shown->shown.clear();
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("CIS"), Value::character("A")}));
  EXPECT_EQ(env.one("SELECT stav FROM " + s + "web_druh_skl WHERE skl_cislo = 'A'"), "6");
  // With the shop's card table emptied, the single row found afterwards can only come from the
  // SPOL call, which sends just the card it was given.
  env.run("DELETE FROM " + s + "web_druh_skl");
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("SPOL"), Value::character("B")}));
  EXPECT_EQ(shop("SELECT skl_cislo FROM " + s + "web_druh_skl"), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace trav::sqlproctest
