// Order status, related items, colour swatches and the wholesale shop's
// tables on the SQL Server stand-in (server date 2026-12-27), the shop
// database attached as the linked one and, for related items, reached on its
// own connection.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"
#include "sqldata/sqlweb.h"
#include "sqlproc/progress.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

// Columns whose type the wholesale shop's tables give otherwise than the
// firm's names suggest.
const std::map<std::string, std::string> kTypes = {{"stav", "varchar(10)"}, {"typ", "int"},     {"id_akcia", "int"}, {"rpe", "numeric(12,3)"},
                                                   {"zakzobr", "bit"},        {"tablet", "bit"}, {"rozvozy", "bit"},  {"id_obret", "varchar(10)"},
                                                   {"id_color", "int"},       {"farba", "int"},  {"pos_dod", "varchar(10)"}};

// s is the prefix of the shop's tables on the linked database, and boxes() returns the message
// boxes shown so far. Each test creates just the tables it needs, mostly with a row the shop
// should lose and one it should keep.
struct Velko : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001"};
  std::shared_ptr<s_eshop> o;
  std::string s;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    s = env.other();
    o = batchEshop(env);
    ASSERT_TRUE(o);
  }
  static Value t(const char* x) { return Value::character(x); }
  std::vector<xb::TestPresenter::Shown> boxes() const { return env.shownOf("MESSAGEBOX"); }
};

TEST_F(Velko, OrderStatusOnTheShop) {
  env.table(s + "web_s_buffer", "kod_www, stav, blok", kTypes);
  // Order W1 is there twice, and a status change has to reach both rows.
  env.run("INSERT INTO " + s + "web_s_buffer VALUES ('W1', '', 0), ('W1', '', 0), ('W2', '', 0)");
  // The insert above contains W1 as text. It has to leave the record before the check that the
  // order code is sent only as a parameter.
  env.server->clearSent();
  // Setting the same status again succeeds as well and leaves the rows as they were.
  for (int pass = 0; pass < 2; ++pass) EXPECT_TRUE(o->web_objstatus(t("W1"), t("X")));
  // The change also sets blok to 1, while W2 is not touched.
  EXPECT_EQ(env.rows("SELECT kod_www, stav, blok FROM " + s + "web_s_buffer ORDER BY kod_www"),
            (std::vector<std::string>{"W1|X|1", "W1|X|1", "W2||0"}));
  for (const auto& x : env.sentWith("web_s_buffer")) EXPECT_EQ(x.sql.find("W1"), std::string::npos) << x.sql;
  // An order the shop does not have is no error: the result is true, and the count below stays at
  // 2.
  EXPECT_TRUE(o->web_objstatus(t("NIKTO"), t("X")));
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + s + "web_s_buffer WHERE stav = 'X'"), "2");
  EXPECT_TRUE(boxes().empty());

  // through the dispatcher outside batch mode: "P" quietly, others told
  o->web_lbatch = false;
  EXPECT_TRUE(o->aktualizuj_eshop({t("WEB_OBJSTAT"), t("W2"), t("P")}));
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(env.one("SELECT stav FROM " + s + "web_s_buffer WHERE kod_www = 'W2'"), "P");
  EXPECT_TRUE(o->aktualizuj_eshop({t("WEB_OBJSTAT"), t("W2"), t("X")}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Status objednávky na eshope bol zmenený.");
  EXPECT_FALSE(o->lrustepl);
  // the caller's progress window stays open through later calls
  progress::openWindow("Import");
  env.table("S_VELFAR", "NAZOV, NAZOV2, CCOLOR, IMGBIN", kTypes);
  env.table(s + "web_s_velfar", "NAZOV, NAZOV2, CCOLOR, IMGBIN", kTypes);
  EXPECT_TRUE(o->aktualizuj_eshop({t("FAR")}));
  EXPECT_TRUE(progress::windowOpen());
  progress::releaseWindow();

  // a refused update: the message also in batch mode
  env.run("DROP TABLE " + s + "web_s_buffer");
  // Forgets the box of the successful change, so that the count below covers the failure alone.
  env.shown->shown.clear();
  o->web_lbatch = true;
  // Status "P" silences only the message of success; a failure is told for it too.
  EXPECT_FALSE(o->aktualizuj_eshop({t("WEB_OBJSTAT"), t("W1"), t("P")}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri zapisovaní statusu objednávky na webe");
  // Without a link the result is false and no statement goes out.
  o->web_link_ok = false;
  env.server->clearSent();
  EXPECT_FALSE(o->web_objstatus(t("W1"), t("P")));
  EXPECT_TRUE(env.server->sent().empty());
}

TEST_F(Velko, SwatchesWithANameOnly) {
  env.table("S_VELFAR", "id_color, NAZOV, NAZOV2, CCOLOR, IMGBIN, farba", kTypes);
  env.table(s + "web_s_velfar", "NAZOV, NAZOV2, CCOLOR, IMGBIN", kTypes);
  // The second name is only blanks and the third is null; both rows must be left out. id_color and
  // farba have no counterpart in the shop's table.
  env.run("INSERT INTO S_VELFAR VALUES (1, 'Cervena', 'R', '255', 'obr1', 1), (2, '  ', 'B', '0', 'obr2', 2), (3, NULL, 'G', '1', 'obr3', 3)");
  env.run("INSERT INTO " + s + "web_s_velfar VALUES ('stara', '', '', NULL)");
  EXPECT_TRUE(o->aktualizuj_eshop({t("FAR")}));
  // The shop's old swatch 'stara' is gone: the table is replaced, not added to.
  EXPECT_EQ(env.rows("SELECT NAZOV, NAZOV2, CCOLOR, IMGBIN FROM " + s + "web_s_velfar"), (std::vector<std::string>{"Cervena|R|255|obr1"}));
  env.run("DROP TABLE S_VELFAR");
  // With the source table missing the call reports the failure by its result alone.
  EXPECT_FALSE(o->web_farby());
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Velko, RelatedItemsBothWaysOnTheShopsOwnConnection) {
  env.table("druh_skl_suvpol", "skl_cislo, skl_csuv, typ", kTypes);
  env.table("druh_skl", "skl_cislo, objcis, druh, dopl_nazov", kTypes);
  // The pair A-B is stored twice and must be sent once. In C-A the card A stands second, so it is
  // found only when the pairs are also read the other way round. D-E has nothing to do with A.
  env.run("INSERT INTO druh_skl_suvpol VALUES ('A', 'B', 1), ('A', 'B', 1), ('C', 'A', 2), ('D', 'E', 3)");
  env.run("INSERT INTO druh_skl VALUES ('B', 'OB', 'Bmeno', 'x'), ('C', 'OC', 'Cmeno', '')");
  env.table(s + "web_druh_skl_suvpol", "skl_cislo, skl_csuv, typ", kTypes);
  // The row 'A ' has a trailing blank and must still be removed as a row of card A. The rows of B
  // and Q belong to other cards and must survive a call for A alone.
  env.run("INSERT INTO " + s + "web_druh_skl_suvpol VALUES ('A ', 'Z', 9), ('B', 'stary', 9), ('Q', 'R', 9)");
  // the shop database on its own server connection
  StandIn shopServer(env.dir.str("other.db"), StandIn::Engine::Postgres);
  auto w = std::dynamic_pointer_cast<sqlweb>(xb::createObject("sqlweb"));
  ASSERT_TRUE(w);
  w->nsqlhndl = xb::odbc::attach(shopServer.connect());
  // The methods find the shop's connection through this public variable.
  xb::vars().declarePublic("osqlweb").value = Value::object(w);

  // one card: its own rows only, the swapped pairs included
  ASSERT_TRUE(o->s_esh_konv_suvkar_send({t("A")}));
  EXPECT_EQ(xb::lower(xb::session().alias()), "_suvkarfull");
  xb::Cursor& full = xb::session().need("_suvkarfull");
  std::vector<std::string> names;
  for (full.goTop(); !full.eof(); full.skip()) names.push_back(xb::alltrim(full.get("skl_cislo").str()) + ":" + xb::alltrim(full.get("druh").str()));
  std::sort(names.begin(), names.end());
  // Each row carries the related card and its name from druh_skl. For A these are B, from the
  // doubled pair, and C, from the swapped one.
  EXPECT_EQ(names, (std::vector<std::string>{"B:Bmeno", "C:Cmeno"}));

  env.server->clearSent();
  EXPECT_TRUE(o->aktualizuj_eshop({t("SUP"), t("A")}));
  EXPECT_TRUE(env.sentWith("web_druh_skl_suvpol").empty()) << "not over the linked server";
  // A-Z is deleted, and A-B and A-C are inserted with the types 1 and 2 of their pairs. The
  // opposite row B-A is not sent, because the call is for A only.
  EXPECT_EQ(env.rows("SELECT skl_cislo, skl_csuv, typ FROM " + s + "web_druh_skl_suvpol ORDER BY skl_cislo, skl_csuv"),
            (std::vector<std::string>{"A|B|1", "A|C|2", "B|stary|9", "Q|R|9"}));
  for (const auto& x : shopServer.sent()) EXPECT_EQ(x.sql.find("'A'"), std::string::npos) << x.sql;

  // all cards: every pair both ways, once
  EXPECT_TRUE(o->aktualizuj_eshop({t("SUP"), t("ALL")}));
  // Three different pairs give six rows. Old rows are deleted card by card: 'stary' goes because B
  // now has a pair of its own, while Q is in no pair and keeps its row.
  EXPECT_EQ(env.rows("SELECT skl_cislo, skl_csuv, typ FROM " + s + "web_druh_skl_suvpol ORDER BY skl_cislo, skl_csuv"),
            (std::vector<std::string>{"A|B|1", "A|C|2", "B|A|1", "C|A|2", "D|E|3", "E|D|3", "Q|R|9"}));

  // a refused insert is skipped and the result stays true
  env.run("DROP TABLE " + s + "web_druh_skl_suvpol");
  // The check refuses just the row with B. That C still arrives shows that one refused row does
  // not stop the others.
  env.table(s + "web_druh_skl_suvpol", "skl_cislo, skl_csuv CHECK (skl_csuv <> 'B'), typ", kTypes);
  EXPECT_TRUE(o->web_suvpol(t("A")));
  EXPECT_EQ(env.rows("SELECT skl_csuv FROM " + s + "web_druh_skl_suvpol WHERE skl_cislo = 'A'"), (std::vector<std::string>{"C"}));
  // The connection belongs to the local shopServer, so the public variable must not keep it beyond
  // this test.
  xb::vars().release("osqlweb");
}

TEST_F(Velko, WholesaleCardsGroupsPromotionsAndOrderTypes) {
  env.table("druh_skl", "SKL_CISLO, DRUH, P_CI, P_CDI, MER_JED, SKUPINA, WSKUPINA, BALENIE, RPE, STAV4, VAHA, NEPOUZIVAT, POS_DOD", kTypes);
  env.table("skl_skup", "SKUPINA, PARENT, KEY_, OBRSKUP, WEBCEN, TEXT, TEXT_FULL, ZAKZOBR", kTypes);
  env.table(s + "web_druh_skl", "SKL_CISLO, DRUH, P_CI, P_CDI, MER_JED, SKUPINA, WSKUPINA, OBRSKUP, BALENIE, RPE, STAV4, VAHA", kTypes);
  env.table(s + "web_skl_skup", "SKUPINA, PARENT, KEY_, OBRSKUP, WEBCEN, TEXT, TEXT_FULL", kTypes);
  // A and C share group G1. B is marked NEPOUZIVAT, and the shop still holds an old row for it.
  env.run("INSERT INTO druh_skl VALUES ('A', 'a', 1, 1.2, 'ks', 'G1', '', 6, 0, -2.5, 1, 0, '000001'), ('B', 'b', 1, 1.2, 'ks', 'G9', '', 1, 0, 3, 1, 1, ''),"
          " ('C', 'c', 1, 1.2, 'ks', 'G1', '', 1, 0, 3, 1, 0, '010653')");
  // G2 and G3 both have ZAKZOBR set, but only G2 has WEBCEN as well.
  env.run("INSERT INTO skl_skup VALUES ('G1', '0_', 'k', 'g1.jpg', 0, 'Jedna', '', 0), ('G2', '0_', 'k', '', 1, 'Skryta web', '', 1),"
          " ('G3', '0_', 'k', '', 0, 'Skryta', '', 1)");
  env.run("INSERT INTO " + s + "web_druh_skl (SKL_CISLO) VALUES ('B')");
  // From here the same dispatcher codes, CIS and SKU, go to the wholesale tables.
  o->eshop_vobchod = true;
  EXPECT_TRUE(o->aktualizuj_eshop({t("CIS"), t("A")}));
  // The old row of B disappears although the call names A. The picture g1.jpg comes from the
  // group's row in skl_skup, and the negative stock is sent as it is.
  EXPECT_EQ(env.rows("SELECT SKL_CISLO, OBRSKUP, STAV4 FROM " + s + "web_druh_skl"), (std::vector<std::string>{"A|g1.jpg|-2.5"}));
  EXPECT_TRUE(o->aktualizuj_eshop({t("SKU"), t("G1")}));
  // The call names G1, yet G2 arrives too, so the code does not narrow the groups. G3 stays out:
  // ZAKZOBR hides a group unless WEBCEN is set.
  EXPECT_EQ(env.rows("SELECT SKUPINA FROM " + s + "web_skl_skup ORDER BY SKUPINA"), (std::vector<std::string>{"G1", "G2"}));

  // promotions of warehouse 4 from the day they are entered, never those of 01
  env.table("S_AKCCENY", "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, VYPREDAJ, DZACAKC, DKONAKC, SKLAD, N_P", kTypes);
  env.table("DRUH_SKL_CENY", "ID_AKCIA, SKL_CISLO, P_C, P_CD", kTypes);
  env.table(s + "web_akcie", "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, VYPREDAJ, DZACAKC, DKONAKC", kTypes);
  env.table(s + "web_akcie_ceny", "ID_AKCIA, SKL_CISLO, P_C, P_CD", kTypes);
  // Measured against the server date of 27 December 2026: promotion 1 starts later and is already
  // sent, 3 ended the day before, and 4 ends on the day itself and still counts. Promotion 2 fails
  // on its warehouse and 5 on N_P.
  env.run("INSERT INTO S_AKCCENY (ID_AKCIA, POPIS, DZACAKC, DKONAKC, SKLAD, N_P) VALUES (1, 'buduci tyzden', '2027-01-03', '2027-01-10', '4', 'P'),"
          " (2, 'sklad 01', '2026-12-01', '2027-01-10', '01', 'P'), (3, 'skoncila', '2026-12-01', '2026-12-26', '4', 'P'), (4, 'dnes', '2026-12-01', '2026-12-27', '4', 'P'),"
          " (5, 'nie P', '2026-12-01', '2027-01-10', '4', 'N')");
  // Promotions 2 and 3 have prices as well, so the check below proves that prices are sent only
  // for promotions that are sent.
  env.run("INSERT INTO DRUH_SKL_CENY VALUES (1, 'A', 1, 1.2), (2, 'A', 2, 2.4), (3, 'A', 3, 3.6), (4, 'B', 4, 4.8)");
  env.run("INSERT INTO " + s + "web_akcie (ID_AKCIA) VALUES (99)");
  // The inserts above are full of dates from 2026, and the check for dates in the sent statements
  // must not see them.
  env.server->clearSent();
  EXPECT_TRUE(o->aktualizuj_eshop({t("ACE"), t("ALL")}));
  EXPECT_EQ(env.rows("SELECT ID_AKCIA, POPIS FROM " + s + "web_akcie ORDER BY ID_AKCIA"), (std::vector<std::string>{"1|buduci tyzden", "4|dnes"}));
  EXPECT_EQ(env.rows("SELECT ID_AKCIA, SKL_CISLO FROM " + s + "web_akcie_ceny ORDER BY ID_AKCIA"), (std::vector<std::string>{"1|A", "4|B"}));
  // The year may not be written into the statement as text.
  for (const auto& x : env.sentWith("S_AKCCENY")) EXPECT_EQ(x.sql.find("2026"), std::string::npos);

  // order types for tablets
  env.table("O_TYPY", "ID_OBJTYP, POPIS, ROZVOZY, TABLET", kTypes);
  env.table(s + "web_typyobj", "ID_OBJTYP, POPIS, ROZVOZY", kTypes);
  // T2 has TABLET 0 and is left out.
  env.run("INSERT INTO O_TYPY VALUES ('T1', 'tablet', 1, 1), ('T2', 'nie', 0, 0)");
  EXPECT_TRUE(o->web_votypyobj());
  EXPECT_EQ(env.rows("SELECT ID_OBJTYP, ROZVOZY FROM " + s + "web_typyobj"), (std::vector<std::string>{"T1|1"}));

  // a refused batch: false, no message of its own
  env.run("DROP TABLE " + s + "web_skl_skup");
  // Called directly, the method returns false for the missing table and leaves any message to its
  // caller.
  EXPECT_FALSE(o->web_voskup());
  EXPECT_TRUE(boxes().empty());
  o->web_link_ok = false;
  env.server->clearSent();
  // The braces call all five methods before the first result is checked, so the empty list below
  // holds for each of them.
  for (bool r : {o->web_vokarty(), o->web_voskup(), o->web_vopartner(), o->web_voakcceny(), o->web_votypyobj()}) EXPECT_FALSE(r);
  EXPECT_TRUE(env.server->sent().empty());
}

TEST_F(Velko, WholesalePartnersKeepTheShopsOwnRows) {
  env.table("partner", "PARTNER, NAZOV, ADRESA, MESTO, PSC, E_MAIL, PSKUPINA, ICO, REGION, ID_OBRET, VIP, FAMIESTO, ROZVOZ, DRUH_PART, TELEFON, TELEFON2, TELEFON3", kTypes);
  env.table("SKL_ROZV", "ROZVOZ, DNI", kTypes);
  // Each partner differs in one respect: P2 has a blank region, P3 and P4 have no delivery route
  // and the kinds 'XD ' and 'O'. Z5 is a partner of the firm whose code starts with Z, like the
  // codes of the shop's own rows.
  env.run("INSERT INTO partner (PARTNER, NAZOV, REGION, ID_OBRET, ROZVOZ, DRUH_PART) VALUES ('P1', 'Jeden', 'BA', 'R1', 'V1', 'OD'),"
          " ('P2', 'Bez regionu', ' ', '', 'V1', 'OD'), ('P3', 'Bez rozvozu', 'KE', '', '', 'XD '), ('P4', 'Iny druh', 'KE', '', '', 'O'),"
          " ('Z5', 'Miestny Z', 'BA', '', '', 'D')");
  env.run("INSERT INTO SKL_ROZV VALUES ('V1', '1,3,5')");
  const std::string std_ = "PARTNER, NAZOV, ADRESA, MESTO, PSC, E_MAIL, PSKUPINA, ICO";
  env.table(s + "web_partner", std_ + ", REGION, PARTRET, VIP, ROZVDNI, FAMIESTO, TELEFON, TELEFON2, TELEFON3", kTypes);
  env.table(s + "web_vpartner", "PARTNER, NAZOV, ADRESA, MESTO, PSC, E_MAIL, REGION, PSKUPINA, PARTRET, ICO, VIP, FAMIESTO", kTypes);
  // Both shop tables start with a row of the shop's own (Z1, Z2), which must stay, and an outdated
  // P9, which must go.
  env.run("INSERT INTO " + s + "web_partner (PARTNER, NAZOV) VALUES ('Z1', 'shop'), ('P9', 'stary')");
  env.run("INSERT INTO " + s + "web_vpartner (PARTNER, NAZOV) VALUES ('Z2', 'shop'), ('P9', 'stary')");
  o->eshop_vobchod = true;
  EXPECT_TRUE(o->aktualizuj_eshop({t("ODB"), t("ALL")}));
  // With both switches still unset, each partner of the firm is sent, whatever its region or kind.
  EXPECT_EQ(env.rows("SELECT PARTNER FROM " + s + "web_partner ORDER BY PARTNER"), (std::vector<std::string>{"P1", "P2", "P3", "P4", "Z1", "Z5"}));

  // This switch fills web_vpartner. PARTRET takes the value of ID_OBRET, so P1 gets R1, and Z2
  // keeps its null because its row is not touched.
  xb::vars().declarePublic("e_eshvopart").value = Value::logical(true);
  EXPECT_TRUE(o->web_vopartner());
  EXPECT_EQ(env.rows("SELECT PARTNER, PARTRET FROM " + s + "web_vpartner ORDER BY PARTNER"),
            (std::vector<std::string>{"P1|R1", "P2|", "P3|", "P4|", "Z2|null", "Z5|"}));

  // This switch fills web_partner by stricter rules: P2 falls out with its blank region and P4
  // with kind 'O', while 'OD', 'XD ' and 'D' pass.
  xb::vars().declarePublic("e_eshvorozv").value = Value::logical(true);
  EXPECT_TRUE(o->web_vopartner());
  // P1 has route V1, and SKL_ROZV turns that into the days 1,3,5; P3 has no route and gets an
  // empty text. Z5 appears twice: the row with nulls was sent by the ODB call and is kept because
  // its code starts with Z, and the other one is new.
  EXPECT_EQ(env.rows("SELECT PARTNER, ROZVDNI, PARTRET FROM " + s + "web_partner ORDER BY PARTNER"),
            (std::vector<std::string>{"P1|1,3,5|R1", "P3||", "Z1|null|null", "Z5|null|null", "Z5||"}))
      << "a local partner beginning with Z is sent as well; the shop's Z rows stay";
  // Both switches are public variables, so the test turns them off again itself.
  xb::vars().find("e_eshvopart")->value = Value::logical(false);
  xb::vars().find("e_eshvorozv")->value = Value::logical(false);
}

}  // namespace
}  // namespace trav::sqlproctest
