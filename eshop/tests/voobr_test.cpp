// Card pictures and texts replaced in the shop's tables over the link on the
// SQL Server stand-in, directly and through the dispatcher's code IMG.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"

namespace trav::sqlproctest {
namespace {

// The card pictures and texts on the firm's server, made by its schema code,
// and the shop's copy of the pictures.
void pictureTables(SyncEnv& env, const std::string& s) {
  sqltest::alignFirmTables(*env.server, env.fixture, env.dir.str("master"),
                           {{"druh_skl_obr", "kluc varchar(6) not null, imgbin varbinary, origsub varchar(60), typsub varchar(5), popis varchar(60)"},
                            {"druh_skl_pozn", "kluc varchar(6) not null, poznamka varchar(200)", {{"druh_skl_pozn_kluc", {"kluc"}}}}});
  env.run("CREATE TABLE " + s + "web_druh_skl_obr (kluc VARCHAR(6), imgbin VARBINARY(100), origsub VARCHAR(60), typsub VARCHAR(5), popis VARCHAR(60))");
}

// The firm's server with the shop linked, its picture tables made.
struct Voobr : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001", StandIn::Engine::Postgres};
  std::shared_ptr<s_eshop> o;
  std::string s;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    o = batchEshop(env);
    ASSERT_TRUE(o);
    s = env.other();
    pictureTables(env, s);
  }
  // The shop's card texts.
  void textTables() { env.run("CREATE TABLE " + s + "web_druh_skl_pozn (kluc VARCHAR(6) PRIMARY KEY, poznamka VARCHAR(200))"); }
};

TEST_F(Voobr, PicturesReplacedTextsOnlyWithTheSetting) {
  textTables();
  env.run("INSERT INTO dbo.druh_skl_obr (kluc, origsub, typsub, popis) VALUES ('A', 'a.jpg', 'jpg', 'front')");
  env.run("INSERT INTO dbo.druh_skl_pozn (kluc, poznamka) VALUES ('A', 'new text')");
  env.run("INSERT INTO " + s + "web_druh_skl_obr (kluc, origsub) VALUES ('GONE', 'old.jpg')");
  env.run("INSERT INTO " + s + "web_druh_skl_pozn (kluc, poznamka) VALUES ('A', 'shop text')");

  o->web_link_ok = false;
  env.server->clearSent();
  EXPECT_FALSE(o->web_voobr());
  EXPECT_TRUE(env.server->sent().empty());

  o->web_link_ok = true;
  env.server->clearSent();
  ASSERT_TRUE(o->web_voobr()) << o->popis_chyby;
  EXPECT_TRUE(env.sentWith("web_druh_skl_pozn").empty());
  EXPECT_EQ(env.rows("SELECT kluc, origsub FROM " + s + "web_druh_skl_obr"), (std::vector<std::string>{"A|a.jpg"}));
  EXPECT_EQ(env.rows("SELECT poznamka FROM " + s + "web_druh_skl_pozn"), (std::vector<std::string>{"shop text"}));

  xb::vars().declarePublic("e_eshvotxt").value = Value::logical(true);
  ASSERT_TRUE(o->web_voobr());
  EXPECT_EQ(env.rows("SELECT poznamka FROM " + s + "web_druh_skl_pozn"), (std::vector<std::string>{"new text"}));
  EXPECT_EQ(env.rows("SELECT COUNT(*) FROM " + s + "web_druh_skl_obr"), (std::vector<std::string>{"1"}));

  // A source that cannot be read: false, and the shop keeps its pictures and texts.
  env.run("DROP TABLE dbo.druh_skl_obr");
  EXPECT_FALSE(o->web_voobr());
  EXPECT_EQ(env.rows("SELECT kluc, origsub FROM " + s + "web_druh_skl_obr"), (std::vector<std::string>{"A|a.jpg"}));
  EXPECT_EQ(env.rows("SELECT poznamka FROM " + s + "web_druh_skl_pozn"), (std::vector<std::string>{"new text"}));
}

// An insert the shop refuses after its table was emptied: the shop keeps
// every row it had, pictures and texts.
TEST_F(Voobr, ARefusedInsertLeavesTheShopAsItWas) {
  textTables();
  // the shop takes no picture of card A
  env.run("DROP TABLE " + s + "web_druh_skl_obr");
  env.run("CREATE TABLE " + s + "web_druh_skl_obr (kluc VARCHAR(6) CHECK (kluc <> 'A'), imgbin VARBINARY(100), origsub VARCHAR(60), "
          "typsub VARCHAR(5), popis VARCHAR(60))");
  env.run("INSERT INTO dbo.druh_skl_obr (kluc, origsub) VALUES ('A', 'a.jpg')");
  env.run("INSERT INTO dbo.druh_skl_pozn (kluc, poznamka) VALUES ('A', 'new text')");
  env.run("INSERT INTO " + s + "web_druh_skl_obr (kluc, origsub) VALUES ('OLD', 'old.jpg')");
  env.run("INSERT INTO " + s + "web_druh_skl_pozn (kluc, poznamka) VALUES ('OLD', 'shop text')");
  xb::vars().declarePublic("e_eshvotxt").value = Value::logical(true);
  EXPECT_FALSE(o->web_voobr());
  EXPECT_EQ(env.rows("SELECT kluc, origsub FROM " + s + "web_druh_skl_obr"), (std::vector<std::string>{"OLD|old.jpg"}));
  EXPECT_EQ(env.rows("SELECT kluc, poznamka FROM " + s + "web_druh_skl_pozn"), (std::vector<std::string>{"OLD|shop text"}));
  EXPECT_FALSE(env.sentWith("DELETE FROM").empty()) << "the shop's tables were emptied within the transaction";
}

TEST_F(Voobr, DispatcherCodeImgReplacesThePictures) {
  env.run("INSERT INTO dbo.druh_skl_obr (kluc, origsub) VALUES ('A', 'a.jpg'), ('B', 'b.png')");
  env.run("INSERT INTO " + s + "web_druh_skl_obr (kluc, origsub) VALUES ('GONE', 'old.jpg')");
  const std::vector<std::string> fresh{"A|a.jpg", "B|b.png"};
  auto shop = [&] { return env.rows("SELECT kluc, origsub FROM " + s + "web_druh_skl_obr ORDER BY kluc"); };

  // In a batch the code answers what the replacement answered.
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("IMG")}));
  EXPECT_EQ(shop(), fresh);
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());

  // Outside a batch: the success text, or the problem when the link was
  // never tested (the shop untouched).
  o->web_lbatch = false;
  env.run("INSERT INTO " + s + "web_druh_skl_obr (kluc, origsub) VALUES ('C', 'c.jpg')");
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("img")}));
  EXPECT_EQ(shop(), fresh);
  ASSERT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
  EXPECT_EQ(env.shownOf("MESSAGEBOX")[0].text, "Obrázky boli úspešne zaktualizované");

  o->web_link_ok = false;
  env.run("INSERT INTO " + s + "web_druh_skl_obr (kluc, origsub) VALUES ('C', 'c.jpg')");
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("IMG")}));
  ASSERT_EQ(env.shownOf("MESSAGEBOX").size(), 2u);
  EXPECT_EQ(env.shownOf("MESSAGEBOX")[1].text, "Pri komunikácii sa vyskytol problém, aktualizácia neprebehla");
  EXPECT_EQ(shop().size(), 3u);
  o->web_lbatch = true;
  EXPECT_FALSE(o->aktualizuj_eshop({Value::character("IMG")}));
}

}  // namespace
}  // namespace trav::sqlproctest
