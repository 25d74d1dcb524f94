// The e-shop dispatcher, the link services and the stock and price refreshes
// on the SQL Server stand-in, the shop database attached as the linked one.
#include <gtest/gtest.h>

#include "eshop/s_eshop.h"
#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"
#include "sqldata/sqlweb.h"
#include "sqlproc/progress.h"
#include "sqlproc/tests/sqlproc_test_util.h"

namespace trav::sqlproctest {
namespace {

// Fixture of the tests below. gtest builds a new one for each TEST_F, so the tables, the shop
// object and the list of sent statements start afresh. `env` is declared before `o`, so it is
// built first and destroyed last. SetUp leaves `o` in batch mode and pointed at the attached shop
// database; a test that checks success messages switches batch mode off itself.
struct Eshop : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001", StandIn::Engine::Postgres};
  std::shared_ptr<s_eshop> o;
  void SetUp() override {
    // Registration has to precede createObject, which finds a class by its name and gives null for
    // one that is not registered.
    registerSqlData();
    registerEshop();
    // Gives the firm side the columns that the inserts below name, among them stav01 and stav02,
    // the only warehouse columns druh_skl has here.
    sqltest::alignFirmTables(*env.server, env.fixture, env.dir.str("master"), eshopFirmTables());
    // the shop's own tables, keyed as the shop's server keeps them
    const std::string s = env.other();
    const std::string prices = "p_ci numeric(12,3), p_cdi numeric(12,3), p_cii numeric(12,3), p_cdii numeric(12,3), p_ciii numeric(12,3), "
                               "p_cdiii numeric(12,3)";
    // Only the key is NOT NULL, so a test can insert a shop card with just the columns it is
    // about.
    env.run("CREATE TABLE " + s + "web_druh_skl (skl_cislo nvarchar(30) NOT NULL PRIMARY KEY, stav numeric(12,3), stsklext numeric(12,3), " +
            prices + ", wtop bit, wnew bit)");
    env.run("CREATE TABLE " + s + "web_druh_skl_ean (skl_cislo nvarchar(30) NOT NULL, sizecolor nvarchar(36) NOT NULL, stav numeric(12,3), "
            "stsklext numeric(12,3), PRIMARY KEY (skl_cislo, sizecolor))");
    // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use `o` without
    // checking it again.
    o = std::dynamic_pointer_cast<s_eshop>(xb::createObject("s_eshop"));
    ASSERT_TRUE(o);
    o->web_iplink = env.linkName;
    o->web_id = env.otherDb;
    o->web_lbatch = true;
    // Drops the setup statements from the record; otherwise searches by table name would also find
    // the CREATE TABLE statements above.
    env.server->clearSent();
  }
  // Arguments go by position: the operation code, then a card key or a word such as ALL or CLEAN,
  // a third one left empty in these tests, and the shop's id. Trailing ones may be left out, as in
  // run({t("STX")}).
  bool run(std::vector<Value> a) { return o->aktualizuj_eshop(a); }
  static Value t(const char* s) { return Value::character(s); }
  // Gives the message boxes since the presenter's list was last cleared, so a size check counts
  // over several runs unless the test clears `env.shown->shown` in between.
  std::vector<xb::TestPresenter::Shown> boxes() const { return env.shownOf("MESSAGEBOX"); }
};

TEST_F(Eshop, PublishedStockOfTheShopsWarehouses) {
  // With warehouses 01 and 02, A gets 5 + 3 - 2 = 6 and B gets 5 + 3 - 10 = -2, which is raised to
  // 0. The total in stav, 9, plays no part while a list is set. C has no row in the shop.
  env.run("INSERT INTO druh_skl (skl_cislo, stav, stav01, stav02, stavrrr, stsklext) VALUES ('A', 9, 5, 3, 2, -1), ('B', 9, 5, 3, 10, 7), ('C', 1, 1, 1, 0, 0)");
  env.run("INSERT INTO " + env.other() + "web_druh_skl (skl_cislo, stav, stsklext) VALUES ('A', 99, 4), ('B', 99, 4)");
  // The blank after the comma is accepted here, whereas a blank inside a code, as in "0 1", is
  // refused in a later test.
  o->sklad = "01, 02";
  env.server->clearSent();
  EXPECT_TRUE(run({t("STA"), t("ALL")}));
  EXPECT_EQ(env.rows("SELECT skl_cislo, stav, stsklext FROM " + env.other() + "web_druh_skl ORDER BY skl_cislo"),
            (std::vector<std::string>{"A|6|-1", "B|0|7"}))
      << "reservations subtracted once, never below zero; -1 sent as it is";
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + env.other() + "web_druh_skl"), "2") << "a card missing in the shop stays missing";
  // The run over all cards must not spell out card numbers in its SQL text.
  for (const auto& s : env.sentWith("web_druh_skl")) EXPECT_EQ(s.sql.find("'A'"), std::string::npos);

  // an empty list: the total less the reservations; one card by a parameter
  o->sklad = "";
  // With no list the total counts: A gets 9 - 2 = 7. B keeps the 0 from the run before.
  EXPECT_TRUE(o->web_stavy(t("A")));
  EXPECT_EQ(env.rows("SELECT stav FROM " + env.other() + "web_druh_skl ORDER BY skl_cislo"), (std::vector<std::string>{"7", "0"}));

  // the external stock alone: -1 keeps what the shop holds
  env.run("UPDATE druh_skl SET stsklext = 12 WHERE skl_cislo = 'B'");
  // Both shop rows start at 4, so the result tells the cases apart: A's -1 leaves the 4 standing,
  // B's 12 replaces it. STA above differs, as it wrote the same -1 into the shop.
  env.run("UPDATE " + env.other() + "web_druh_skl SET stsklext = 4");
  EXPECT_TRUE(run({t("STX")}));
  EXPECT_EQ(env.rows("SELECT stsklext FROM " + env.other() + "web_druh_skl ORDER BY skl_cislo"), (std::vector<std::string>{"4", "12"}));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Eshop, SizesOnlyInTheStockModeBySizes) {
  env.run("INSERT INTO druh_skl (skl_cislo, stav, stav01, stav02, stavrrr, stsklext) VALUES ('A', 9, 5, 3, 2, 0)");
  // The layers of size M add up to 2 + 1 = 3 over the two warehouses. The layer of 5 with an empty
  // kluc must not be counted for any size.
  env.run("INSERT INTO sklad (skl_cislo, sklad, kluc, mnozstvo) VALUES ('A', '01', 'M', 2), ('A', '02', 'M', 1), ('A', '01', '', 5)");
  // The stav of this table ends up in the shop's stsklext, not in its stav: L shows 0|3 because it
  // has no layers but 3 here, and M shows 3|-1.
  env.run("INSERT INTO druh_skl_ean (skl_cislo, sizecolor, stav) VALUES ('A', 'M', -1), ('A', 'L', 3)");
  env.run("INSERT INTO " + env.other() + "web_druh_skl_ean (skl_cislo, sizecolor, stav, stsklext) VALUES ('A', 'M', 9, 9), ('A', 'L', 9, 9)");
  xb::vars().declarePublic("s_ako").value = Value::number(1);
  // s_klako stays 4 for both runs, so s_ako alone makes the difference: at 1 the shop's size rows
  // keep their 9|9, at 2 they are rewritten.
  xb::vars().declarePublic("s_klako").value = Value::number(4);
  EXPECT_TRUE(o->web_stavy());
  EXPECT_EQ(env.rows("SELECT sizecolor, stav, stsklext FROM " + env.other() + "web_druh_skl_ean ORDER BY sizecolor"),
            (std::vector<std::string>{"L|9|9", "M|9|9"}));
  xb::vars().find("s_ako")->value = Value::number(2);
  env.server->clearSent();
  EXPECT_TRUE(o->web_stavy()) << o->popis_chyby;
  EXPECT_EQ(env.rows("SELECT sizecolor, stav, stsklext FROM " + env.other() + "web_druh_skl_ean ORDER BY sizecolor"),
            (std::vector<std::string>{"L|0|3", "M|3|-1"}))
      << "a size without layers gets 0";
}

TEST_F(Eshop, WarehouseCodesThatCannotBeColumnsSendNothing) {
  env.run("INSERT INTO druh_skl (skl_cislo, stav, stav01, stav02, stavrrr) VALUES ('A', 9, 5, 3, 2)");
  env.run("INSERT INTO " + env.other() + "web_druh_skl (skl_cislo, stav) VALUES ('A', 99)");
  // Each list fails for its own reason: characters that do not belong in a column name, a
  // warehouse 03 without a stav03 column, a code that is too long, a blank inside a code. In
  // "01,03" the valid 01 is not sent alone; one bad code refuses the whole list.
  for (const char* list : {"01];x", "01,03", "ABCD", "0 1"}) {
    SCOPED_TRACE(list);
    env.server->clearSent();
    // Without this the count of one box would fail from the second list on, since boxes from
    // earlier passes would still be there.
    env.shown->shown.clear();
    o->sklad = list;
    EXPECT_FALSE(run({t("STA"), t("ALL")}));
    EXPECT_TRUE(env.sentWith("web_druh_skl").empty());
    // Batch mode is on here, so a failed stock refresh is reported even in a batch, while
    // successful batch runs show nothing.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Chyba pri aktualizácií stavov skladových kariet...");
  }
  EXPECT_EQ(env.one("SELECT stav FROM " + env.other() + "web_druh_skl"), "99");
}

TEST_F(Eshop, PricesIntoExistingRowsOnly) {
  env.run("INSERT INTO druh_skl (skl_cislo, p_ci, p_cdi, p_cii, p_cdii, p_ciii, p_cdiii) VALUES ('A', 1, 1.2, 2, 2.4, 3, 3.6), ('B', 5, 6, 7, 8, 9, 10)");
  env.run("INSERT INTO " + env.other() + "web_druh_skl (skl_cislo, p_ci) VALUES ('A', 0)");
  // The second pass shows that repeating the refresh changes nothing: A keeps the same six prices,
  // and B, which the shop lacks, is still not inserted.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(run({t("CEN"), t("ALL")})) << o->popis_chyby;
    EXPECT_EQ(env.rows("SELECT skl_cislo, p_ci, p_cdi, p_cii, p_cdii, p_ciii, p_cdiii FROM " + env.other() + "web_druh_skl"),
              (std::vector<std::string>{"A|1|1.2|2|2.4|3|3.6"}));
  }
}

TEST_F(Eshop, DispatcherMessagesAndOutcomes) {
  // Success messages appear only outside batch mode, so it is switched off to see them. The price
  // run succeeds although both card tables are empty.
  o->web_lbatch = false;
  EXPECT_TRUE(run({t("CEN"), t("ALL")}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Ceny boli úspešne zaktualizované");
  EXPECT_EQ(boxes()[0].title, "Aktualizácia e-shopu");
  // The mask keeps only the icon bits of the message box type, so the check does not depend on
  // which buttons the box has.
  EXPECT_EQ(boxes()[0].type & 0x70, xb::mb::IconInformation);

  env.shown->shown.clear();
  // An unknown operation code returns true although its box says that no update took place; a
  // caller cannot tell the two apart by the result.
  EXPECT_TRUE(run({t("XYZ"), t("ALL")}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Pri komunikácii sa vyskytol problém, aktualizácia neprebehla");
  EXPECT_EQ(boxes()[0].type & 0x70, xb::mb::IconStop);

  // an operation of a later step fails: ZAK ends quietly outside batch mode
  env.shown->shown.clear();
  o->web_link_ok = true;
  // Takes the place of making a connection: it leaves a filled sqlweb object in the public
  // variable osqlweb, where the shop object looks for its link data.
  env.link->pripoj = [this] {
    auto w = std::dynamic_pointer_cast<sqlweb>(xb::createObject("sqlweb"));
    w->cserver = env.linkName;
    w->cdatabaza = env.otherDb;
    xb::vars().declarePublic("osqlweb").value = Value::object(w);
  };
  EXPECT_TRUE(run({t("ZAK")}));
  EXPECT_TRUE(boxes().empty());

  // a key that is not text is "ALL"
  env.run("INSERT INTO druh_skl (skl_cislo, stav, stav01, stav02, stavrrr) VALUES ('5', 9, 5, 3, 2), ('A', 9, 5, 3, 2)");
  env.run("INSERT INTO " + env.other() + "web_druh_skl (skl_cislo, stav) VALUES ('5', 0), ('A', 0)");
  o->web_lbatch = true;
  // Read as a card key, the number 5 would match card '5' and leave A at 0. Both cards get 9 - 2 =
  // 7, so the whole list was processed.
  EXPECT_TRUE(run({t("STA"), Value::number(5)}));
  EXPECT_EQ(env.rows("SELECT stav FROM " + env.other() + "web_druh_skl ORDER BY skl_cislo"), (std::vector<std::string>{"7", "7"}));
}

TEST_F(Eshop, LinkFailureStopsEverything) {
  // Both ways to a working link are closed: testing the existing one and creating it anew. With
  // only one of them failing, the run might still go on.
  env.link->testOk = false;
  env.link->createOk = false;
  o->web_lbatch = false;
  o->eshop_type = "WQV";
  o->eshop_id = "1234";
  // The connection object exists but is left unfilled, so the failure comes from the link and not
  // from a missing osqlweb.
  env.link->pripoj = [] { xb::vars().declarePublic("osqlweb").value = Value::object(xb::createObject("sqlweb")); };
  env.server->clearSent();
  EXPECT_FALSE(run({t("CEN"), t("ALL")}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri pripojení na web server, aktualizácia sa neuskutoční");
  EXPECT_EQ(boxes()[0].title, "Pripojenie k web serveru");
  EXPECT_TRUE(env.sentWith("web_druh_skl").empty());
  o->leshopmessage = false;
  o->web_lbatch = true;
  EXPECT_FALSE(run({t("CEN"), t("ALL")}));
  // The boxes were not cleared, so a size still at 1 means that the second failure, with messages
  // off and in a batch, added none.
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(env.link->pripojene, (std::vector<std::string>{"1234", "1234"})) << "a link never made prepares the shop again";
}

// The real link services on the stand-in: the link procedures act on the
// server's linked servers and logins; the login comes from the server's
// session.
TEST_F(Eshop, LinkServerStatementsCarryNoNamesOrSecrets) {
  setLinkServices(nullptr);
  // forms the parser's grammar lacks
  for (const char* p : {"sp_serveroption", "sp_testlinkedserver"}) env.server->knownGap(p);
  // a shop server that does not answer: its link test fails until told
  bool testOk = false;
  // Returning nullopt lets the statement run as usual. `testOk` is captured by reference, so
  // setting it to true later makes the same link answer without removing the fault.
  env.server->fault(R"(sp_testlinkedserver)", [&](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    if (testOk) return std::nullopt;
    return Outcome::failure("link not reachable", "42000");
  });
  // Reduces the sent statements to procedure names, in the order sent. The pattern allows an IF
  // EXISTS guard in front and an optional sys. prefix, so a guarded call of sys.sp_dropserver is
  // listed as sp_dropserver; other statements are left out.
  auto calls = [&] {
    std::vector<std::string> out;
    static const std::regex kCall(R"(^(IF EXISTS[\s\S]*)?EXEC (sys\.)?(sp_\w+))", std::regex::icase);
    for (const auto& s : env.server->sent()) {
      std::smatch m;
      if (std::regex_search(s.sql, m, kCall)) out.push_back(m[3].str());
    }
    return out;
  };
  o->web_user = "webuser";
  o->web_pass = "tajne]heslo";
  o->web_link_ok = false;
  EXPECT_FALSE(linkServices().web_testlink(*o, o->sqlhndl()));
  EXPECT_FALSE(o->web_link_ok);
  testOk = true;
  // The failed link test has been recorded already and would otherwise stand at the front of the
  // expected sequence.
  env.server->clearSent();
  EXPECT_TRUE(linkServices().web_linkserver(*o));
  EXPECT_TRUE(o->web_link_ok);
  // The order matters: an old link of this name has to go before one can be added, the login needs
  // an existing server, and the test comes last, when the login and the twelve options are set.
  std::vector<std::string> want = {"sp_dropserver", "sp_addlinkedserver", "sp_addlinkedsrvlogin"};
  for (int i = 0; i < 12; ++i) want.push_back("sp_serveroption");
  want.push_back("sp_testlinkedserver");
  EXPECT_EQ(calls(), want);
  bool login = false;
  for (const auto& s : env.server->sent()) {
    // Only the SQL text is searched. The same values may travel as parameters, which the next
    // check relies on; "tajne" is the beginning of the password.
    for (const char* secret : {"10.1.2.3", "webuser", "tajne"}) EXPECT_EQ(s.sql.find(secret), std::string::npos) << s.sql;
    if (s.sql.find("sp_addlinkedsrvlogin") != std::string::npos) {
      login = true;
      // With useself false the server logs in to the shop with the given remote user and password
      // instead of passing on the caller's own login.
      EXPECT_NE(s.sql.find("@useself = N'false'"), std::string::npos);
      std::vector<std::string> values;
      for (const auto& p : s.params) values.push_back(p.value.str());
      // The order is server, local login, remote user, password. The local login is the one of the
      // server's session, and the bracket in the password arrives unchanged because a parameter
      // needs no quoting.
      EXPECT_EQ(values, (std::vector<std::string>{"10.1.2.3", "postgres", "webuser", "tajne]heslo"}));
    }
  }
  // Without this flag the checks in the loop would pass unnoticed if no login statement had been
  // sent at all.
  EXPECT_TRUE(login);
  for (const auto& s : env.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos);
  // the server holds the link anew with the login mapped for this login only
  EXPECT_EQ(env.one("SELECT CAST(COUNT(*) AS int) FROM sys.servers WHERE name = N'10.1.2.3' AND is_rpc_out_enabled = 1"), "1");
  EXPECT_EQ(env.one("SELECT l.local_name + N'|' + l.remote_name FROM sys.linked_logins l JOIN sys.servers s ON s.server_id = l.server_id "
                    "WHERE s.name = N'10.1.2.3'"),
            "postgres|webuser");
}

TEST_F(Eshop, HostedShopFillsTheConnectionObjectWithoutConnecting) {
  setLinkServices(nullptr);
  // The server comes from this public variable and the database name from the id passed to
  // e_pripojwebdb, so no shop row is needed.
  xb::vars().declarePublic("e_webserver").value = Value::character("10.9.9.9");
  linkServices().e_pripojwebdb(*o, "10002");
  auto w = std::dynamic_pointer_cast<sqlweb>(xb::vars().find("osqlweb")->value.obj());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->cdatabaza, "10002");
  EXPECT_EQ(w->cserver, "10.9.9.9");
  // Handle 0 means that no connection was opened; the object only carries the data for the link.
  EXPECT_EQ(w->nsqlhndl, 0);
  linkServices().Destroy(*o);
  EXPECT_NE(xb::vars().type("osqlweb"), 'O');
}

// Checks membership in group 12. Codes are compared whole, so 123 and 112 do not count as 12. The
// main group in skupina counts only when mainToo is set. The position in the list matters too:
// "45,123,12" is a member and "12,45,123" is not, so a plain search through the list would change
// the results.
TEST(EshopGroups, MembershipOfAWebGroup) {
  struct Case {
    const char *wskupina, *skupina;
    bool mainToo, member;
  } cases[] = {{"12,45", "", true, true},   {"45,123,12", "", true, true}, {"12,45,123", "", true, false},
               {"12", "", true, true},      {"", "12", true, true},        {"", "12", false, false},
               {"123,45", "", true, false}, {"45,12,7", "", true, true},   {"112", "", true, false}};
  for (const auto& c : cases)
    EXPECT_EQ(s_eshop::clenSkupiny(c.wskupina, c.skupina, "12", c.mainToo), c.member) << c.wskupina << " / " << c.skupina << " / " << c.mainToo;
}

TEST_F(Eshop, CleanUpListsTheCardsOfTheWebGroups) {
  // The clean-up procedure is the shop's own: installed through a connection
  // to the shop's database, as the shop side does. It notes each call, with
  // the firm it was for and how many cards the list held then.
  StandIn shopSide(env.dir.str("other.db"), StandIn::Engine::Postgres);
  shopSide.knownGap("create procedure");  // the parser reads no procedure body
  auto shop = shopSide.connect();
  std::vector<Param> none;
  // The procedure counts the list at the moment it is called, which proves that the list was
  // written first. A missing firm is noted as '-', so a call without a firm can be told from one
  // with it.
  for (const char* sql : {"CREATE TABLE dbo.web_druh_zoz (skl_cislo nvarchar(30) NOT NULL PRIMARY KEY)",
                          "CREATE TABLE dbo.web_clean_calls (id int IDENTITY(1,1) PRIMARY KEY, origmdf varchar(60), listed int)",
                          "CREATE PROCEDURE dbo.web_druh_clean @ORIGMDF varchar(60) = NULL AS\n"
                          "SET NOCOUNT ON;\n"
                          "INSERT INTO dbo.web_clean_calls (origmdf, listed) SELECT ISNULL(@ORIGMDF, '-'), COUNT(*) FROM dbo.web_druh_zoz"}) {
    Outcome made = shop->execute(sql, none);
    ASSERT_TRUE(made.ok) << sql << ": " << (made.errors.empty() ? "" : made.errors[0].message);
  }
  auto calls = [&] { return env.rows("SELECT origmdf, listed FROM " + env.other() + "web_clean_calls ORDER BY id"); };
  env.run("INSERT INTO " + env.other() + "web_druh_zoz (skl_cislo) VALUES ('STARY')");
  // With 12 as the web group, A and B belong through wskupina and E through its main group. C is
  // the "12,45,123" case of the membership test, and D is kept out by excludecen.
  env.run("INSERT INTO druh_skl (skl_cislo, wskupina, skupina, excludecen, wcompare) VALUES "
          "('A', '12,45', '', 0, 1), ('B', '45,123,12', '', 0, 1), ('C', '12,45,123', '', 0, 1), ('D', '12', '', 1, 1), ('E', '', '12', 0, 1)");
  // no web group: nothing is run, no flag changes
  o->web_lbatch = true;
  EXPECT_TRUE(run({t("CIS"), t("CLEAN")}));
  EXPECT_TRUE(calls().empty());
  // The five cards all started with wcompare 1, so any flag cleared by this run would lower the
  // count.
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM druh_skl WHERE wcompare = 1"), "5");

  // Only groups with webcen set are web groups: 45 has a row but does not count.
  env.run("INSERT INTO skl_skup (skupina, webcen) VALUES ('12', 1), ('45', 0)");
  EXPECT_TRUE(run({t("CIS"), t("CLEAN")}));
  EXPECT_EQ(calls(), (std::vector<std::string>{"-|3"})) << "called once, with no firm, after the list was written";
  // STARY is gone, so the list is replaced and not added to.
  EXPECT_EQ(env.rows("SELECT skl_cislo FROM " + env.other() + "web_druh_zoz ORDER BY skl_cislo"), (std::vector<std::string>{"A", "B", "E"}));
  // Cards left out of the list lose wcompare, while listed ones keep their 1.
  EXPECT_EQ(env.rows("SELECT skl_cislo FROM druh_skl WHERE wcompare = 0 ORDER BY skl_cislo"), (std::vector<std::string>{"C", "D"}));

  // With s_eshsku at 1 the main group no longer counts, so E, which belongs only through skupina,
  // drops out. This is the mainToo = false case of the membership test.
  xb::vars().declarePublic("s_eshsku").value = Value::number(1);
  EXPECT_TRUE(run({t("CIS"), t("CLEAN")}));
  EXPECT_EQ(env.rows("SELECT skl_cislo FROM " + env.other() + "web_druh_zoz ORDER BY skl_cislo"), (std::vector<std::string>{"A", "B"}));

  // a shop shared by several firms is told which firm's list it holds
  xb::vars().declarePublic("e_eshorigmdf").value = Value::logical(true);
  // The name of the firm's database is what the procedure gets as ORIGMDF once e_eshorigmdf is on.
  env.app->sqldatabaza = "FIRMA1";
  EXPECT_TRUE(run({t("CIS"), t("CLEAN")}));
  xb::vars().find("e_eshorigmdf")->value = Value::logical(false);
  EXPECT_EQ(calls(), (std::vector<std::string>{"-|3", "-|2", "FIRMA1|2"}));
  for (const auto& s : env.sentWith("web_druh_clean")) EXPECT_EQ(s.sql.find("FIRMA1"), std::string::npos) << "the name goes as a parameter";

  // presence marks from the shop's cards
  env.run("INSERT INTO " + env.other() + "web_druh_skl (skl_cislo) VALUES ('B')");
  // EXISTS goes by this flag: it needs a link already confirmed, and the same call returns false
  // below once the flag is cleared.
  o->web_link_ok = true;
  EXPECT_TRUE(run({t("EXISTS")}));
  EXPECT_EQ(env.rows("SELECT skl_cislo FROM druh_skl WHERE shexist = 1"), (std::vector<std::string>{"B"}));
  // The other four cards get an explicit 0; a flag left NULL would not be counted here.
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM druh_skl WHERE shexist = 0"), "4");
  o->web_link_ok = false;
  EXPECT_FALSE(run({t("EXISTS")})) << "no confirmed link";

  // the shop's list cannot be emptied: false, and no progress window is left
  env.run("DROP TABLE " + env.other() + "web_druh_zoz");
  EXPECT_FALSE(o->web_clean(""));
  // The failure path has to close the progress window as well, or it would stay open after the
  // failed run.
  EXPECT_FALSE(progress::windowOpen());
}

TEST_F(Eshop, CardsAllPublishesNothingAndSucceeds) {
  o->web_lbatch = false;
  env.server->clearSent();
  EXPECT_TRUE(run({t("CIS"), t("ALL")}));
  // The shop tables used in these tests have names starting with web_, so this one search covers
  // them together.
  EXPECT_TRUE(env.sentWith("web_").empty());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Skladové položky boli úspešne zaktualizované");
}

TEST_F(Eshop, ShopChoiceAndItsConnectionObject) {
  // The first id is stored with a trailing blank and comes back as "SH1" below, so ids are trimmed
  // when read. The differing warehouse lists let the stock show which shop's row was used.
  env.run("INSERT INTO s_esh_shops (id_shop, type_shop, sklady) VALUES ('SH1 ', 'DFL', '03'), ('1234', 'WQV', '01,02'), ('2222', 'WQV', '02')");
  env.run("INSERT INTO druh_skl (skl_cislo, stav, stav01, stav02, stavrrr, p_ci) VALUES ('A', 9, 5, 3, 2, 1)");
  env.run("INSERT INTO " + env.other() + "web_druh_skl (skl_cislo, stav) VALUES ('A', 0)");
  // Counts how often a connection object is made, which tells reuse from a new connection.
  int made = 0;
  env.link->pripoj = [&] {
    ++made;
    auto w = std::dynamic_pointer_cast<sqlweb>(xb::createObject("sqlweb"));
    w->cserver = env.linkName;
    w->cdatabaza = env.otherDb;
    w->cuid = "u";
    w->cpwd = "tajne";
    xb::vars().declarePublic("osqlweb").value = Value::object(w);
  };
  // the given shop's row gives its warehouses; the link data come from osqlweb
  o->web_iplink = "";
  EXPECT_TRUE(run({t("STA"), t("ALL"), Value(), t("1234")}));
  EXPECT_EQ(o->sklad, "01,02");
  EXPECT_EQ(o->eshop_conn, "1234");
  EXPECT_EQ(o->web_iplink, env.linkName);
  EXPECT_EQ(o->web_pass, "tajne");
  // Warehouses 01 and 02 from the row of shop 1234 give 5 + 3 - 2 = 6.
  EXPECT_EQ(env.one("SELECT stav FROM " + env.other() + "web_druh_skl"), "6");
  // the same shop again keeps the object; another shop releases it first
  EXPECT_TRUE(run({t("CEN")}));
  // A call without a shop id stays with the current shop, so the connection object is reused.
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(run({t("STA"), t("ALL"), Value(), t("2222")}));
  EXPECT_EQ(made, 2);
  EXPECT_EQ(env.link->pripojene, (std::vector<std::string>{"1234", "2222"}));
  // Shop 2222 has only warehouse 02, so the card gets 3 - 2 = 1; a list left over from 1234 would
  // give 6 again.
  EXPECT_EQ(env.one("SELECT stav FROM " + env.other() + "web_druh_skl"), "1");

  // no shop and no object: the first WQV or DFL row, a DFL shop prepares nothing
  auto o2 = std::dynamic_pointer_cast<s_eshop>(xb::createObject("s_eshop"));
  o2->web_lbatch = true;
  // osqlweb is public and shared by the shop objects; without the release the new one would find
  // the object made for shop 2222.
  xb::vars().release("osqlweb");
  EXPECT_FALSE(o2->aktualizuj_eshop({t("CEN")}));
  // The choice follows neither the id order nor the shop used last: 1234 sorts before SH1, yet
  // SH1, inserted first, is taken.
  EXPECT_EQ(o2->eshop_id, "SH1");
  EXPECT_EQ(o2->eshop_type, "DFL");
  EXPECT_EQ(made, 2);

  // wholesale: STA goes to the mandatory items, which come later
  o->eshop_vobchod = true;
  env.server->clearSent();
  // The wholesale flag turns STA away from the stock refresh. The same call succeeds in the
  // marketing test, where the link is confirmed and the shop has the tables for mandatory items.
  EXPECT_FALSE(run({t("STA"), t("ALL")}));
  EXPECT_TRUE(env.sentWith("web_druh_skl").empty());
  for (const auto& s : env.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos);
}

TEST_F(Eshop, TopAndNewFlags) {
  env.run("INSERT INTO druh_skl (skl_cislo, wtop, wnew) VALUES ('A', 1, 0), ('B', 0, 1), ('C', 1, 1)");
  // The starting flags are the reverse of the wanted ones, so A and B show that flags are both set
  // and cleared. X has no card at the firm and loses both flags; C is not added to the shop.
  env.run("INSERT INTO " + env.other() + "web_druh_skl (skl_cislo, wtop, wnew) VALUES ('A', 0, 1), ('B', 1, 0), ('X', 1, 1)");
  EXPECT_TRUE(run({t("TOP")}));
  EXPECT_EQ(env.rows("SELECT skl_cislo, wtop, wnew FROM " + env.other() + "web_druh_skl ORDER BY skl_cislo"),
            (std::vector<std::string>{"A|1|0", "B|0|1", "X|0|0"}));
  // a shop without the flags: the message, also in batch mode
  env.run("DROP TABLE " + env.other() + "web_druh_skl");
  env.run("CREATE TABLE " + env.other() + "web_druh_skl (skl_cislo nvarchar(30) NOT NULL PRIMARY KEY)");
  EXPECT_FALSE(run({t("TOP")}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Chyba pri odosielaní TOP položiek...");
}

// The shop table takes its columns from entry 5 of eshopFirmTables(), counted from 0, which is
// s_akcm; inserting a table before it in that list would give web_akcm the wrong columns.
TEST_F(Eshop, MarketingActionsByTheServersDate) {
  // the shop's copy has the firm's columns, keyed by the action
  env.run("CREATE TABLE " + env.other() + "web_akcm (" + eshopFirmTables()[5].columns + ", PRIMARY KEY (id_akcia))");
  // the server's date is 2026-12-27
  env.run("INSERT INTO S_AKCM (ID_AKCIA, DZACAKC, DKONAKC) VALUES (1, '2026-12-01', '2026-12-27'), (2, '2026-12-01', '2026-12-28')");
  // Action 9 is unknown to the firm, so its absence after the run shows that ALL replaces the
  // shop's actions.
  env.run("INSERT INTO " + env.other() + "web_akcm (ID_AKCIA) VALUES (9)");
  o->web_link_ok = true;
  EXPECT_TRUE(run({t("CMA"), t("ALL")}));
  EXPECT_EQ(env.rows("SELECT ID_AKCIA FROM " + env.other() + "web_akcm"), (std::vector<std::string>{"2"})) << "an action ending today is left out";
  env.run("INSERT INTO " + env.other() + "web_akcm (ID_AKCIA) VALUES (9)");
  // A single action is sent by its key whatever its end date: 1 goes out although ALL skipped it,
  // and the rows 2 and 9 stay.
  EXPECT_TRUE(run({t("CMA"), t("1")}));
  EXPECT_EQ(env.rows("SELECT ID_AKCIA FROM " + env.other() + "web_akcm ORDER BY ID_AKCIA"), (std::vector<std::string>{"1", "2", "9"}));
  for (const auto& s : env.sentWith("web_akcm")) EXPECT_EQ(s.sql.find("2026"), std::string::npos);
  // mandatory items, also by the wholesale route of STA
  env.run("CREATE TABLE " + env.other() + "web_akczp (ID_AKCIA int NOT NULL PRIMARY KEY, PARTNER nvarchar(10), PARTSKUP nvarchar(10), "
          "PARTRET nvarchar(10), DZACAKC datetime, DKONAKC datetime)");
  env.run("CREATE TABLE " + env.other() + "web_akczppol (ID_AKCIA int NOT NULL, SKL_CISLO nvarchar(30) NOT NULL, PRIMARY KEY (ID_AKCIA, SKL_CISLO))");
  env.run("INSERT INTO S_AKCZP (ID_AKCZP, DKONAKC) VALUES (3, '2026-12-27'), (4, '2027-01-31')");
  // Item rows carry no dates, so they have to follow their action: ALL sends B and C with action 4
  // and leaves out A, whose action 3 ends on the server's date.
  env.run("INSERT INTO S_AKCZPPOL (ID_AKCZP, SKL_CISLO) VALUES (3, 'A'), (4, 'B'), (4, 'C')");
  o->eshop_vobchod = true;
  EXPECT_TRUE(run({t("STA"), t("ALL")}));
  // The firm's ID_AKCZP is stored as ID_AKCIA in the shop.
  EXPECT_EQ(env.rows("SELECT ID_AKCIA FROM " + env.other() + "web_akczp"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(env.rows("SELECT ID_AKCIA, SKL_CISLO FROM " + env.other() + "web_akczppol ORDER BY SKL_CISLO"),
            (std::vector<std::string>{"4|B", "4|C"}));
  EXPECT_TRUE(run({t("CZP"), t("3")}));
  // Sending action 3 by its key adds its item A to the two already there, 2 + 1 = 3, without
  // clearing those of action 4.
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + env.other() + "web_akczppol"), "3");
  o->web_link_ok = false;
  EXPECT_FALSE(run({t("CMA"), t("ALL")}));
}

}  // namespace
}  // namespace trav::sqlproctest
