// The central dispatcher: its link source, link test and re-creation, the
// progress, the codes with their texts and the follow-up steps.
#include <gtest/gtest.h>

#include "frame/frm_uzav.h"
#include "sqlproc/tests/sqlproc_test_util.h"

namespace trav::sqlproctest {
namespace {

struct Centrala : ::testing::Test {
  SyncEnv env;
  std::shared_ptr<s_sqlproc> o;
  void SetUp() override {
    env.tables();
    o = env.object();
    o->sppripojcent = "SYC";
    o->web_pass = "tajne'heslo;123";
    o->web_user = "sa";
    env.server->clearSent();
  }
  bool run(std::vector<Value> a) { return o->aktualizuj_centrala(a); }
  void noSecretShown() {
    for (const auto& s : env.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos) << s.kind << ": " << s.text;
  }
};

TEST_F(Centrala, UnknownCodeFailsWithItsMessageOutsideBatchMode) {
  EXPECT_FALSE(run({Value::character("XYZ")}));
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Pri komunikácii sa vyskytol problém, aktualizácia neprebehla");
  EXPECT_EQ(boxes[0].title, "Komunikácia s centrálou");
  EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconStop);
  o->web_lbatch = true;
  EXPECT_FALSE(run({Value::character("XYZ")}));
  EXPECT_FALSE(run({}));
  EXPECT_EQ(env.shownOf("MESSAGEBOX").size(), 1u) << "batch mode shows nothing";
}

TEST_F(Centrala, LinkTestAndRecreation) {
  // the first test passes: the link is kept as it is
  o->web_lbatch = true;
  EXPECT_TRUE(run({Value::character("SKU")}));
  EXPECT_EQ(env.link->tests, 1);
  EXPECT_EQ(env.link->creates, 0);
  // the test fails, the re-creation helps
  env.link->testOk = false;
  EXPECT_TRUE(run({Value::character("SKU")}));
  EXPECT_EQ(env.link->creates, 1);
  // both fail: the message only with leshopmessage, nothing touched
  env.link->createOk = false;
  o->web_link_ok = false;
  env.server->clearSent();
  EXPECT_FALSE(run({Value::character("SKU")}));
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chyba pri pripojení na web server, aktualizácia sa neuskutoční");
  EXPECT_EQ(boxes[0].title, "Pripojenie k web serveru");
  EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconStop);
  o->leshopmessage = false;
  o->web_lbatch = false;
  EXPECT_FALSE(run({Value::character("SKU")}));
  EXPECT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
  EXPECT_TRUE(env.server->sent().empty());
  noSecretShown();
}

TEST_F(Centrala, LinkFromTheCentralLinkRow) {
  env.run("CREATE TABLE s_esh_shops (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_shop char(4), type_shop varchar(3))");
  env.run("INSERT INTO s_esh_shops (id_shop, type_shop) VALUES ('E1  ', 'WQV'), ('C7  ', 'CEN')");
  env.server->clearSent();
  // "SYC" never looks there: the caller's properties stand
  o->web_lbatch = true;
  EXPECT_TRUE(run({Value::character("SKU")}));
  EXPECT_TRUE(env.sentWith("s_esh_shops").empty());
  EXPECT_TRUE(env.link->pripojene.empty());

  // "CEN": the link row gives the connection object, which gives the link
  auto o2 = env.object();
  o2->web_lbatch = true;
  o2->web_iplink = "nikde";
  EXPECT_FALSE(o2->aktualizuj_centrala({Value::character("SKU")})) << "no connection object: false";
  EXPECT_EQ(env.link->pripojene, std::vector<std::string>{"C7"});
  EXPECT_EQ(o2->eshop_type, "WQV");
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
  env.link->pripoj = [&] {
    auto w = std::make_shared<xb::EmptyObject>();
    w->addProperty("cserver", Value::character(env.linkName));
    w->addProperty("cdatabaza", Value::character(env.otherDb));
    w->addProperty("cuid", Value::character("u"));
    w->addProperty("cpwd", Value::character("p'w"));
    xb::vars().declarePublic("osqlweb").value = Value::object(w);
  };
  EXPECT_TRUE(o2->aktualizuj_centrala({Value::character("SKU")}));
  EXPECT_EQ(o2->web_iplink, env.linkName);
  EXPECT_EQ(o2->web_id, env.otherDb);
  EXPECT_EQ(o2->web_user, "u");
  EXPECT_EQ(o2->web_pass, "p'w");
  // an object left by an earlier call is reused
  EXPECT_TRUE(o2->aktualizuj_centrala({Value::character("SKU")}));
  EXPECT_EQ(env.link->pripojene.size(), 2u);
}

TEST_F(Centrala, SuccessTextsAndProgress) {
  // a progress window left open is released; one of our own is shown and released
  xb::vars().declarePublic("otep").value = Value::object(std::make_shared<frm_tepl_stav>());
  EXPECT_TRUE(run({Value::character("KAR")}));
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Skladové karty a skupiny boli úspešne zaktualizované...");
  EXPECT_EQ(boxes[0].title, "Aktualizácia");
  EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconInformation);
  bool shownText = false;
  for (const auto& s : env.shownOf("WAIT")) shownText = shownText || s.text == "Komunikácia s centrálou...";
  EXPECT_TRUE(shownText);
  EXPECT_NE(xb::vars().type("otep"), 'O');

  // with lnotep the host form's label takes the text
  auto form = std::make_shared<xb::EmptyObject>();
  auto label = std::make_shared<xb::EmptyObject>();
  label->addProperty("caption", Value::character(""));
  form->addProperty("lbltep", Value::object(label));
  o->parent = form;
  o->lnotep = true;
  EXPECT_TRUE(run({Value::character("VYD"), Value::logical(true)}));
  EXPECT_EQ(label->get("caption").str(), "Komunikácia s pobočkou...");
  EXPECT_EQ(env.shownOf("MESSAGEBOX").back().text, "Výdajky boli úspešne importované...");
  EXPECT_TRUE(run({Value::character("VYD")}));
  EXPECT_EQ(label->get("caption").str(), "Komunikácia s centrálou...");
  EXPECT_EQ(env.shownOf("MESSAGEBOX").back().text, "Výdajky boli úspešne odexportované...");
  noSecretShown();
}

TEST_F(Centrala, MainStepDecidesFollowUpsAreLogged) {
  o->web_lbatch = true;
  // the group step fails: the code still succeeds, the failure is logged
  // a server's text that repeats the password never reaches the log as it is
  // (the driver's error on demand)
  env.server->fault(R"(INTO #c_skupn)", [](const std::smatch&, std::vector<Param>&) {
    return Outcome::failure("Login failed, password tajne'heslo;123", "28000", 18456);
  });
  EXPECT_TRUE(run({Value::character("KAR")}));
  auto logged = env.shownOf("LOG");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].text.find("cent_aktskup"), std::string::npos);
  EXPECT_NE(logged[0].text.find("password ****"), std::string::npos) << logged[0].text;
  EXPECT_FALSE(env.sentWith("s_akcceny").empty()) << "the later follow-ups still run";

  // the card step fails: no follow-up runs and the code fails
  env.server->clearSent();
  // the driver's error on demand
  env.server->fault(R"(^INSERT INTO dbo\.druh_skl)", [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("refused"); });
  EXPECT_FALSE(run({Value::character("KAR")}));
  EXPECT_TRUE(env.sentWith("skl_skup").empty());
  EXPECT_TRUE(env.sentWith("s_akcceny").empty());
  EXPECT_TRUE(env.sentWith("druh_skl_ean").empty());
  noSecretShown();
}

}  // namespace
}  // namespace trav::sqlproctest
