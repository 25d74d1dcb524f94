// Registrations between the shop and the firm's mirror, and partners of the
// register with their contacts' logins, on the SQL Server stand-in with the
// shop database attached as the linked one.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"

namespace trav::sqlproctest {
namespace {

// Moves registrations both ways between the shop's web_partner and web_users and the tables of the
// same names under dbo, and sends partners of the register with their contacts' logins to the
// shop. SetUp creates both pairs from the same column lists, so rows can be copied across column
// by column. Each test fills the tables, clears the list of sent statements, calls s_eshop through
// the dispatcher or directly, and compares the rows on both sides. Dropping a shop table then
// provokes the failure messages.
const std::string kZak =
    "partner, partnerid, NAZOV, MENO, ADRESA, MESTO, PSC, STAT, TELEFON, TELEFAX, ICO, DRC, DIC, FORMAPODN, SPLATNOST, POSZLAVA, KATZLAVA, SPUHRADY, "
    "ZAKAZFA, CENUROVEN, E_MAIL, WWW, PO_NAZOV, PO_MENO, PO_ADRESA, PO_MESTO, PO_PSC, PSKUPINA, AKTITUL, KONTAKT, DLH";
const std::string kUsr =
    "partnerid, userid, partner, id_kontakt, loginname, loginpass, MENO_K, PRIEZVISKO, AKTITUL, FUNKCIA, TELEFON_K, TELEFAX_K, MOBIL_K, E_MAIL_K, "
    "otazka, odpoved, security, u_insert, u_update, MENO, TELEFON, E_MAIL";

// s is the prefix of the shop database's tables; names under dbo or without a prefix belong to the
// firm.
struct Partneri : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001"};
  std::shared_ptr<s_eshop> o;
  std::string s;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    s = env.other();
    const std::map<std::string, std::string> kKontakt = {{"id_kontakt", "int"}};
    // One pass makes the firm's mirror and the other the shop's tables, with id_kontakt as int in
    // both.
    for (const std::string pre : {std::string("dbo."), s}) {
      env.table(pre + "web_partner", kZak);
      env.table(pre + "web_users", kUsr, kKontakt);
    }
    env.table("partner", "partner, MENO, AKTITUL, ADRESA, MESTO, PSC, STAT, TELEFON, TELEFAX, ICO, DRC, DIC, FORMAPODN, KONTAKT, DLH, SPLATNOST, "
            "POSZLAVA, KATZLAVA, SPUHRADY, ZAKAZFA, CENUROVEN, E_MAIL, WWW, PO_NAZOV, PO_MENO, PO_ADRESA, PO_MESTO, PO_PSC, PSKUPINA");
    env.table("PART_KONTAKT", "partner, partnerid, id_kontakt, loginname, loginpass, MENO, AKTITUL, TELEFON, E_MAIL", kKontakt);
    o = batchEshop(env);
    ASSERT_TRUE(o);
  }
  static Value t(const char* x) { return Value::character(x); }
  std::vector<xb::TestPresenter::Shown> boxes() const { return env.shownOf("MESSAGEBOX"); }
  std::vector<std::string> rows(const std::string& q) { return env.rows(q); }
  // Looks for passwords, questions and answers in the boxes, and for passwords and quoted ids in
  // the SQL text; a hit such as 'P1' means that a value was written into the statement instead of
  // being passed beside it. "tajne" also catches "tajne2" and "tajne3". Call clearSent after
  // filling the tables, because the tests' own INSERTs contain the same literals.
  void noSecretShownOrSent() {
    for (const auto& b : env.shown->shown)
      for (const char* x : {"tajne", "otazka1", "odpoved1"}) EXPECT_EQ(b.text.find(x), std::string::npos) << b.text;
    for (const auto& x : env.server->sent())
      for (const char* v : {"tajne", "U1'", "'P1'"}) EXPECT_EQ(x.sql.find(v), std::string::npos) << x.sql;
  }
};

TEST_F(Partneri, ImportReplacesTheMirrorWithoutTheGroup) {
  env.run("INSERT INTO " + s + "web_partner (partner, partnerid, NAZOV, PSKUPINA, KATZLAVA) VALUES ('P1', 'C1', 'Firma', 'VIP', 3)");
  env.run("INSERT INTO " + s + "web_users (partnerid, userid, loginname, loginpass, otazka, odpoved) VALUES ('C1', 'U1', 'jano', 'tajne', 'otazka1', 'odpoved1')");
  env.run("INSERT INTO dbo.web_partner (partnerid, NAZOV) VALUES ('C9', 'lokalna zmena')");
  env.run("INSERT INTO dbo.web_users (userid) VALUES ('U9')");
  env.server->clearSent();
  EXPECT_TRUE(o->aktualizuj_eshop({t("WPA_IMP")}));
  // C9 is gone because the import replaces the mirror and does not merge into it. The group "VIP"
  // is not taken over, while the discount 3 from the same row is.
  EXPECT_EQ(rows("SELECT partner, partnerid, NAZOV, PSKUPINA, KATZLAVA FROM dbo.web_partner"), (std::vector<std::string>{"P1|C1|Firma|null|3"}));
  EXPECT_EQ(rows("SELECT userid, loginname, loginpass, otazka, odpoved FROM dbo.web_users"), (std::vector<std::string>{"U1|jano|tajne|otazka1|odpoved1"}));
  noSecretShownOrSent();

  // a refused insert: its message, the mirror left empty
  env.run("DROP TABLE " + s + "web_users");
  EXPECT_FALSE(o->web_wpa_imp());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri importe používateľov z webu");
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM dbo.web_users"), "0");
  // With the link marked as down the import must refuse and return false.
  o->web_link_ok = false;
  EXPECT_FALSE(o->web_wpa_imp());
}

TEST_F(Partneri, ExportEverythingOneLoginAndRemoval) {
  env.run("INSERT INTO partner (partner, CENUROVEN, POSZLAVA, KATZLAVA) VALUES ('P1', 2, 5, 7)");
  env.run("INSERT INTO dbo.web_partner (partner, partnerid, NAZOV, PSKUPINA, CENUROVEN) VALUES ('P1', 'C1', 'Firma', 'VIP', 0), ('', 'C2', 'Druha', '', 0)");
  env.run("INSERT INTO dbo.web_users (partnerid, userid, loginname, loginpass) VALUES ('C1', 'U1', 'jano', 'tajne'), ('C1', 'U2', 'fero', 'tajne2'), "
          "('C2', 'U3', 'eva', 'x')");
  // on the shop: old copies, and a registration made there since
  env.run("INSERT INTO " + s + "web_partner (partnerid, NAZOV) VALUES ('C1', 'stara'), ('C7', 'nova na shope')");
  env.run("INSERT INTO " + s + "web_users (partnerid, userid, loginname) VALUES ('C1', 'U1', 'stary'), ('C7', 'U7', 'novy')");
  env.server->clearSent();
  EXPECT_TRUE(o->aktualizuj_eshop({t("WPA_EXP"), t("ALL")}));
  // C1's price level 2 and discount 7 come from the firm's partner P1, not from the 0 and null of
  // its mirror row. C2 has no partner and keeps its own values, and C7, which the mirror does not
  // know, is left alone.
  EXPECT_EQ(rows("SELECT partnerid, NAZOV, PSKUPINA, partner, CENUROVEN, KATZLAVA FROM " + s + "web_partner ORDER BY partnerid"),
            (std::vector<std::string>{"C1|Firma|VIP|P1|2|7", "C2|Druha|||0|null", "C7|nova na shope|null|null|null|null"}));
  EXPECT_EQ(rows("SELECT userid, partner, loginname FROM " + s + "web_users ORDER BY userid"),
            (std::vector<std::string>{"U1|P1|jano", "U2|P1|fero", "U3||eva", "U7|null|novy"}))
      << "the logins take their customer's partner";
  noSecretShownOrSent();

  // removal of one login: its customer goes, the customer's other login stays
  EXPECT_TRUE(o->aktualizuj_eshop({t("WPA_EXP"), t("U1"), Value::number(1)}));
  // Removing U1 takes customer C1 with it, although U2 still belongs to that customer.
  EXPECT_EQ(rows("SELECT partnerid FROM " + s + "web_partner ORDER BY partnerid"), (std::vector<std::string>{"C2", "C7"}));
  EXPECT_EQ(rows("SELECT userid FROM " + s + "web_users ORDER BY userid"), (std::vector<std::string>{"U2", "U3", "U7"}));
  // one login again: it and its customer come back
  EXPECT_TRUE(o->aktualizuj_eshop({t("WPA_EXP"), t("U1")}));
  EXPECT_EQ(rows("SELECT partnerid FROM " + s + "web_partner ORDER BY partnerid"), (std::vector<std::string>{"C1", "C2", "C7"}));
  EXPECT_EQ(rows("SELECT userid FROM " + s + "web_users ORDER BY userid"), (std::vector<std::string>{"U1", "U2", "U3", "U7"}));

  // two values with an empty id: nothing
  env.server->clearSent();
  EXPECT_FALSE(o->web_wpa_exp({t(""), Value::number(1)}));
  // A number in the place of the id is turned away like an empty one, before anything is sent.
  EXPECT_FALSE(o->web_wpa_exp({Value::number(5), Value::number(1)}));
  EXPECT_TRUE(env.server->sent().empty());

  // failures: their own boxes
  env.run("DROP TABLE " + s + "web_users");
  EXPECT_FALSE(o->web_wpa_exp({t("U2"), Value::number(1)}));
  EXPECT_FALSE(o->web_wpa_exp());
  auto b = boxes();
  // Exactly two, so the calls with an unusable id above showed no message either.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].text, "Chyba pri vymazaní zákazníka v eshope");
  EXPECT_EQ(b[1].text, "Chyba pri mazaní všetkých partnerov na webe");
}

TEST_F(Partneri, OnePartnerWithTheLoginOfOneContact) {
  env.run("INSERT INTO partner (partner, MENO, PSKUPINA) VALUES ('P1', 'Jana', 'A'), ('P2', 'Bez loginu', 'B')");
  // P1 has two complete logins. P2 has one contact without a password and one without a login
  // name, so neither of them qualifies.
  env.run("INSERT INTO PART_KONTAKT (partner, partnerid, id_kontakt, loginname, loginpass, MENO) VALUES ('P1', 'P1', 1, 'jana', 'tajne', 'Jana'), "
          "('P1', 'P1', 2, 'peter', 'tajne2', 'Peter'), ('P2', 'P2', 1, 'nikto', '', 'Nikto'), ('P2', 'P2', 2, '', 'tajne3', 'Nikto2')");
  env.run("INSERT INTO " + s + "web_partner (partner, partnerid, MENO) VALUES ('P1', 'P1', 'stara'), ('P2', 'P2', 'stara')");
  env.run("INSERT INTO " + s + "web_users (partner, partnerid, id_kontakt, loginname) VALUES ('P1', 'P1', 1, 'stary1'), ('P1', 'P1', 2, 'stary2'), "
          "('P2', 'P2', 1, 'stary3')");
  env.server->clearSent();
  EXPECT_TRUE(o->aktualizuj_eshop({t("ODB"), t("P1"), Value::number(1)}));
  EXPECT_EQ(rows("SELECT partner, partnerid, MENO, PSKUPINA FROM " + s + "web_partner ORDER BY partner"),
            (std::vector<std::string>{"P1|P1|Jana|A", "P2|P2|stara|null"}));
  // Just the login of contact 1 is replaced; "stary2" of the same partner and "stary3" of the
  // other one keep their old rows.
  EXPECT_EQ(rows("SELECT partner, id_kontakt, loginname, loginpass FROM " + s + "web_users ORDER BY partner, id_kontakt"),
            (std::vector<std::string>{"P1|1|jana|tajne", "P1|2|stary2|null", "P2|1|stary3|null"}));
  noSecretShownOrSent();

  // no contact with both a login name and a password: removed, not inserted
  EXPECT_TRUE(o->aktualizuj_eshop({t("ODB"), t("P2"), Value::number(1)}));
  // The partner row depends on a usable login: P2 is deleted from the shop and, with no complete
  // contact, does not come back.
  EXPECT_EQ(rows("SELECT partner FROM " + s + "web_partner"), (std::vector<std::string>{"P1"}));
  EXPECT_EQ(rows("SELECT partner, id_kontakt FROM " + s + "web_users ORDER BY partner, id_kontakt"), (std::vector<std::string>{"P1|1", "P1|2"}));

  // a partner without a contact id keeps its logins
  EXPECT_TRUE(o->web_partner(t("P1")));
  EXPECT_EQ(rows("SELECT partner, id_kontakt FROM " + s + "web_users ORDER BY partner, id_kontakt"), (std::vector<std::string>{"P1|1", "P1|2"}));

  env.run("DROP TABLE " + s + "web_users");
  // The contact id matters here: with it the logins are deleted too, and that step fails on the
  // dropped table.
  EXPECT_FALSE(o->web_partner(t("P1"), Value::number(1)));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri vymazaní partnera na webe");
}

}  // namespace
}  // namespace trav::sqlproctest
