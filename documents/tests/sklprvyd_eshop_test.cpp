// The stock push after a posted document with the shop clients themselves:
// a firm on the PostgreSQL-backed stand-in with its shop table, cards and
// groups, and the shops' HTTPS peer on 127.0.0.1 started by the test. What
// the peer received tells which shop was reached and in which region.
#include <gtest/gtest.h>

#include <chrono>

#include "documents/sklprvyd.h"
#include "documents/tests/documents_sql_support.h"
#include "eshop/tests/webapi_test_support.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "sqlproc/s_sqlproc.h"
#include "stock/tests/server_stock.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/odbc/testing/server_scripts.h"
#include "xbase/text/encoding.h"
#include "xbase/ui/events.h"
#include "xbase/vars/object_members.h"

namespace {

using namespace trav;
using xb::Value;
using Spec = xb::dbc::FieldSpec;

struct ShopFirm : sqltest::SqlEnvPg {
  webtest::Peer peer;
  ShopFirm() {
    doctest::startSqlFirm(*this);
    auto set = [](const char* n, Value v) { xb::vars().declarePublic(n).value = v; };
    set("s_eshid", Value::character("W1"));
    set("s_eshsta", Value::logical(true));
    set("e_shopapisrv", Value::character(peer.url()));
    set("e_b2bimportsrv", Value::character(peer.url()));
    set("e_b2buser_sk", Value::character("predajsk"));
    set("e_b2bpass_sk", Value::character("Heslo7sk"));
    set("e_b2buser_cz", Value::character("predajcz"));
    set("e_b2bpass_cz", Value::character("Heslo7cz"));
    using xb::odbc::testing::firmTable;
    run(firmTable("s_esh_shops", {Spec{"id_shop", 'C', 10}, Spec{"type_shop", 'C', 3}, Spec{"nazov", 'C', 30},
                                  Spec{"sqldata", 'C', 30}, Spec{"sklad", 'C', 3}, Spec{"sklady", 'C', 40},
                                  Spec{"eshsta", 'N', 1}, Spec{"lstavy0", 'L'}, Spec{"lstavyskl", 'L'},
                                  Spec{"ftp_server", 'C', 60}, Spec{"ftp_user", 'C', 30}, Spec{"ftp_heslo", 'C', 30}}));
    run(firmTable("druh_skl", {Spec{"skl_cislo", 'C', 10}, Spec{"druh", 'C', 40}, Spec{"skupina", 'C', 6},
                               Spec{"wskupina", 'C', 10}, Spec{"objcis", 'C', 20}, Spec{"jkpov", 'C', 14},
                               Spec{"stav", 'N', 12, 3}, Spec{"stav001", 'N', 12, 3}, Spec{"stav002", 'N', 12, 3},
                               Spec{"stavrrr", 'N', 12, 3}, Spec{"stsklext", 'N', 12, 3}, Spec{"praca", 'L'},
                               Spec{"kluc", 'L'}, Spec{"excludecen", 'L'}, Spec{"p_ci", 'N', 12, 3},
                               Spec{"wskl_cislo", 'C', 10}, Spec{"mer_jed", 'C', 3}, Spec{"pos_dod", 'C', 4}}));
    run(firmTable("skl_skup", {Spec{"skupina", 'C', 6}, Spec{"text", 'C', 30}, Spec{"webcen", 'N', 1}}));
    run(firmTable("partner", {Spec{"partner", 'C', 4}, Spec{"nazov", 'C', 40}}));
    run("INSERT INTO skl_skup (skupina, text, webcen) VALUES ('D', 'Disky', 1)");
    for (const char* card : {"A1", "A2"})
      run(std::string("INSERT INTO druh_skl (skl_cislo, druh, skupina, wskupina, objcis, stav, stav002) VALUES ('") + card +
          "', 'Disk " + card + "', 'D', 'W', 'OBJ" + card + "', 4, 4)");
    const std::string hrv = "127.0.0.1:" + std::to_string(peer.port);
    run("INSERT INTO s_esh_shops (id_shop, type_shop, sqldata, sklady, eshsta) VALUES ('W1', 'WQV', 'shopdb', '001,002', 1)");
    run("INSERT INTO s_esh_shops (id_shop, type_shop, sklady, eshsta) VALUES ('B1', 'SPB', '001', 1)");
    run("INSERT INTO s_esh_shops (id_shop, type_shop, sklady, eshsta, ftp_server) VALUES ('H1', 'HRV', '', 1, '" + hrv + "')");
    run("INSERT INTO s_esh_shops (id_shop, type_shop, sklady, eshsta) VALUES ('C1', 'SPC', '001', 0)");
    xb::eventLoop().useVirtualTime(true);
  }
};

// A new issue form with the card A1 on its line (the card A2 is not on the
// document), in a warehouse.
std::shared_ptr<sklprvyd> issueForm(const std::string& sklad) {
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  EXPECT_TRUE(form->Show());
  ui::FormSession in(form.get());
  auto& skv = xb::session().need("skv");
  skv.goTop();
  skv.replace("sklcis", Value::character("A1"));
  skv.replace("mnozstvo", Value::number(1));
  skv.replace("sklad", Value::character(sklad));
  form->fa->sklad = sklad;
  return form;
}

std::string path(const nlohmann::json& r) { return r["path"].get<std::string>(); }
// The user of a request's basic authentication.
std::string user(const nlohmann::json& r) {
  if (!r["headers"].contains("authorization")) return "";
  const std::string h = r["headers"]["authorization"].get<std::string>();
  auto d = xb::base64Decode(h.substr(h.find(' ') + 1));
  return d ? d->substr(0, d->find(':')) : "?";
}

TEST(DocumentShopPush, TheShopClientsReachOnlyTheShopsOfTheDocumentsWarehouse) {
  ShopFirm f;
  ASSERT_TRUE(f.peer.started);
  struct Case {
    const char* name;
    const char* sklad;
    std::string sql;  // a change of the shop table before the push
    std::vector<std::string> reached;  // path and authorised user of each request, in order
  };
  const std::string json = "/Eshop/UpdateStockStateAsync", xml = "/SupplierStockPriceImport.ashx?cmd=update";
  const std::vector<Case> cases = {
      {"warehouse 002: the first shop only", "002", "", {json + " "}},
      {"warehouse 001: the shop API and the tyre portal in Slovakia", "001", "", {json + " ", xml + " predajsk"}},
      {"the tyre portal's Czech shop", "001", "UPDATE s_esh_shops SET eshsta = CASE WHEN type_shop = 'SPB' THEN 0 ELSE 1 END",
       {json + " ", xml + " predajcz"}},
      {"the feed shop listing the warehouse", "002", "UPDATE s_esh_shops SET sklady = '002' WHERE type_shop = 'HRV'",
       {json + " ", "/api "}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sql.empty()) f.run(c.sql);
    auto form = issueForm(c.sklad);
    ASSERT_TRUE(form->leshopstav);  // the installation's shop with its stock push
    f.server->clearSent();
    const int64_t loopFrom = xb::eventLoop().now();
    const auto wallFrom = std::chrono::steady_clock::now();
    form->eshopwritestate();
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallFrom);
    // The pause for the server ran on the virtual clock.
    EXPECT_GE(xb::eventLoop().now() - loopFrom, 2000);
    EXPECT_LT(wall.count(), 2000);
    auto req = f.peer.requests();
    ASSERT_EQ(req.size(), seen + c.reached.size()) << xbtest::readFile(f.peer.dir.str("peer.log"));
    std::vector<std::string> reached;
    for (size_t i = seen; i < req.size(); ++i) reached.push_back(path(req[i]) + " " + user(req[i]));
    EXPECT_EQ(reached, c.reached);
    // The shop API got the stock of the document's card under its shop database.
    const auto& api = req[seen];
    EXPECT_EQ(api["headers"]["dbname"], "shopdb");
    auto body = nlohmann::json::parse(api["body"].get<std::string>());
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(xb::alltrim(body[0]["partCode"].get<std::string>()), "A1");
    EXPECT_EQ(body[0]["partQuantity"], 4);
    ASSERT_TRUE(form->qvaro_webapi);
    EXPECT_EQ(xb::propertyValue(form->qvaro_webapi, "type_eshop").str(), "WQV");
    for (size_t i = seen + 1; i < req.size(); ++i) {
      const std::string sent = path(req[i]) == "/api" ? req[i]["parts"][0]["data"].get<std::string>() : req[i]["body"].get<std::string>();
      EXPECT_NE(sent.find("A1"), std::string::npos);
      EXPECT_EQ(sent.find("A2"), std::string::npos);  // only the cards on the document
    }
    if (c.reached.size() > 1 && path(req[seen + 1]) == xml) {
      ASSERT_TRUE(form->pneub2b_webapi);
      EXPECT_EQ(xb::propertyValue(form->pneub2b_webapi, "cregion").str(), c.reached[1].find("cz") != std::string::npos ? "CZ" : "SK");
    }
    // The shops were asked for by the warehouse as a parameter.
    auto asked = f.sentWith("from s_esh_shops where");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].sql.find(c.sklad), std::string::npos);
    seen = req.size();
    f.shown->answers.push_back(xb::mb::AnswerYes);
    form->Release();
  }

  // Without the installation's push nothing is read or sent.
  xb::vars().declarePublic("s_eshsta").value = Value::logical(false);
  auto form = issueForm("002");
  EXPECT_FALSE(form->leshopstav);
  f.server->clearSent();
  form->eshopwritestate();
  EXPECT_EQ(f.peer.requests().size(), seen);
  EXPECT_TRUE(f.sentWith("s_esh_shops").empty());
  EXPECT_FALSE(form->qvaro_webapi);
  f.shown->answers.push_back(xb::mb::AnswerYes);
  form->Release();
  // No password reached a message.
  for (const auto& s : f.shown->shown) EXPECT_EQ((s.text + s.title).find("Heslo7"), std::string::npos);
}

// A posted receipt pushes the stock of its lines before the form empties
// them for the next document.
TEST(DocumentShopPush, APostedReceiptPushesTheStockOfItsLines) {
  ShopFirm f;
  ASSERT_TRUE(f.peer.started);
  if (!f.fixture) f.fixture = f.open();
  stocktest::serverStockTables(f.fixture, {"001", "002"}, {"skl_dokl", "skl_poh", "skl_pnc", "sklad", "skl_dokl_pozn", "sklady"});
  f.run("INSERT INTO sklady (sklad) VALUES ('001'), ('002')");
  // A stock program: its engine leaves the stock recount to the server's procedures.
  f.app->ctypapl = "S";
  registerSqlproc();
  xb::odbc::testing::addServerScripts(*f.server, [](int) { return 0; });  // PostgreSQL answers them itself
  auto form = std::make_shared<sklprvyd>();
  ASSERT_TRUE(form->Show());
  ASSERT_TRUE(form->leshopstav);
  {
    ui::FormSession in(form.get());
    auto& skv = xb::session().need("skv");
    skv.goTop();
    skv.replace("sklcis", Value::character("A1"));
    skv.replace("mnozstvo", Value::number(3));
    skv.replace("n_cena", Value::number(10));
  }
  form->fa->sklad = "002";
  form->fa->dod_list = "P5";
  EXPECT_TRUE(form->Cmdzarad.zarad());
  ASSERT_TRUE(form->lvysl) << (f.shownOf("MESSAGEBOX").empty() ? "" : f.shownOf("MESSAGEBOX").back().text);
  auto req = f.peer.requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(path(req[0]), "/Eshop/UpdateStockStateAsync");
  auto body = nlohmann::json::parse(req[0]["body"].get<std::string>());
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(xb::alltrim(body[0]["partCode"].get<std::string>()), "A1");
  // The stock recounted on the server after the commit: the card had no
  // movements before the receipt of 3.
  EXPECT_EQ(body[0]["partQuantity"], 3) << body.dump();
  EXPECT_EQ(doctest::column(f, "SELECT stav002 FROM druh_skl WHERE skl_cislo = 'A1'", 3), std::vector<std::string>{"3.000"});
  // The form then starts the next document with one empty line.
  ui::FormSession in(form.get());
  auto& skv = xb::session().need("skv");
  skv.goTop();
  EXPECT_EQ(xb::alltrim(skv.get("sklcis").str()), "");
  form->Release();
}

// A key typed or a click on the form ends the pause before the push early;
// the key is used up by it.
TEST(DocumentShopPush, AKeyOrAClickEndsThePauseEarly) {
  ShopFirm f;
  ASSERT_TRUE(f.peer.started);
  const std::vector<std::pair<const char*, std::function<void(sklprvyd&)>>> cases = {
      {"a key", [](sklprvyd&) { ui::keyboard().type("x"); }},
      {"a click", [](sklprvyd& form) { form.Click(); }},
  };
  size_t seen = 0;
  for (const auto& [name, act] : cases) {
    SCOPED_TRACE(name);
    auto form = issueForm("002");
    ui::keyboard().clearTypeahead();
    sklprvyd& target = *form;
    auto& loop = xb::eventLoop();
    auto id = loop.addTimer(300, [&] { act(target); });
    const int64_t from = loop.now();
    form->eshopwritestate();
    loop.removeTimer(id);
    EXPECT_GE(loop.now() - from, 300);
    EXPECT_LT(loop.now() - from, 2000);
    EXPECT_FALSE(ui::keyboard().pending());
    // The shop is reached all the same.
    EXPECT_EQ(f.peer.requests().size(), seen + 1);
    seen = f.peer.requests().size();
    f.shown->answers.push_back(xb::mb::AnswerYes);
    form->Release();
  }
}

}  // namespace
