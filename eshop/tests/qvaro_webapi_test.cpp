// The shop API client against an HTTPS peer started by the test: addresses,
// headers and authentication per target, the log, request and answer files,
// and the JSON bodies of the request codes.
#include "webapi_test_support.h"
#include "xbase/text/encoding.h"

using namespace trav;
using namespace trav::webtest;

namespace {

std::shared_ptr<qvaro_webapi> client() {
  auto o = std::dynamic_pointer_cast<qvaro_webapi>(xb::createObject("qvaro_webapi"));
  return o;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2) out.push_back(text.substr(at, e - at));
  return out;
}

nlohmann::json body(const qvaro_webapi& o) { return nlohmann::json::parse(o.lcjsonreq); }

}  // namespace

TEST(QvaroWebApi, StockCallPostsToTheShopApiAndLogsTheOutcome) {
  Firm f;
  Peer peer(f);
  ASSERT_TRUE(peer.started);
  f.setting("e_shopapisrv", C(peer.url()));
  f.shops({{{"id_shop", C("E1")}, {"type_shop", C("WQV")}, {"sqldata", C("shop_db")}, {"lstavy0", L(true)}}});
  f.cards({{{"skl_cislo", C("A1")}, {"wskupina", C("W")}, {"stav", N(4)}}});
  auto o = client();
  EXPECT_TRUE(o->api_jsoncomm("STA")) << f.file("webapi.log") << xbtest::readFile(peer.dir.str("peer.log"));
  auto req = peer.requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["method"], "POST");
  EXPECT_EQ(req[0]["path"], "/Eshop/UpdateStockStateAsync");
  EXPECT_EQ(req[0]["headers"]["content-type"], "Application/Json");
  EXPECT_EQ(req[0]["headers"]["accept"], "*/*");
  EXPECT_EQ(req[0]["headers"]["dbname"], "shop_db");
  EXPECT_FALSE(req[0]["headers"].contains("authorization"));
  EXPECT_EQ(nlohmann::json::parse(std::string(req[0]["body"]))[0]["partQuantity"], 4);
  EXPECT_EQ(f.file("eshop_sta_req.txt"), o->lcjsonreq);
  EXPECT_EQ(f.file("eshop_sta_breq.txt"), o->lcjsonreq);
  EXPECT_EQ(f.file("eshop_sta_res.txt"), "OK");
  EXPECT_EQ(lines(f.file("webapi.log")), std::vector<std::string>{"25.01.2024 10:00:00 - stavy OK - PC01"});

  // Status 500: the body kept, a message and a log line, false.
  peer.route(R"({"*": {"status": 500, "body": "server down"}})");
  EXPECT_FALSE(o->api_jsoncomm("STA"));
  EXPECT_EQ(f.file("eshop_sta_res.txt"), "server down");
  auto log = lines(f.file("webapi.log"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].rfind("Chyba pri komunikácii 500 ", 0), 0u) << log[1];
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, log[1]);

  // The shop row is read once: a later change of s_eshid changes nothing.
  f.setting("s_eshid", C("OTHER"));
  peer.route("{}");
  EXPECT_TRUE(o->api_jsoncomm("CEN"));
  EXPECT_EQ(peer.requests().back()["path"], "/Eshop/UpdatePriceStateAsync");
  EXPECT_EQ(peer.requests().back()["headers"]["dbname"], "shop_db");
  EXPECT_FALSE(o->api_jsoncomm("XYZ"));
  EXPECT_EQ(peer.requests().size(), 3u);
}

TEST(QvaroWebApi, RowOfAnotherTypeFileModeAndUntrustedPeers) {
  Firm f;
  Peer peer(f);
  ASSERT_TRUE(peer.started);
  f.setting("e_shopapisrv", C(peer.url()));
  f.cards({{{"skl_cislo", C("A1")}, {"wskupina", C("W")}, {"stav", N(2)}}});
  f.shops({{{"id_shop", C("H1")}, {"type_shop", C("HRV")}}});
  {
    auto o = client();
    EXPECT_FALSE(o->api_jsoncomm("STA"));
    EXPECT_FALSE(f.exists("webapi.log"));
    // File mode: no row read, nothing sent, the body in cfile.
    o->lftp = true;
    o->cfile = f.path("stav.json");
    EXPECT_TRUE(o->api_jsoncomm("STA"));
    EXPECT_EQ(f.file("stav.json"), o->lcjsonreq);
    EXPECT_EQ(f.file("_jsonstatelib.json"), o->lcjsonreq);
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_FALSE(f.exists("webapi.log"));
  }
  // A peer whose certificate is not trusted gives no answer.
  closeTable("s_esh_shops");
  f.shops({{{"id_shop", C("E1")}, {"type_shop", C("WQV")}, {"sqldata", C("db")}}});
  f.setting("e_webcafile", C(""));
  auto o = client();
  EXPECT_FALSE(o->api_jsoncomm("STA"));
  EXPECT_TRUE(peer.requests().empty());
  auto log = lines(f.file("webapi.log"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" - PC01"), std::string::npos);
  EXPECT_EQ(log[0].find("stavy OK"), std::string::npos);
}

TEST(QvaroWebApi, FlumisTargetUsesBasicAuthenticationOverHttpsOnly) {
  Firm f;
  Peer peer(f);
  ASSERT_TRUE(peer.started);
  f.setting("e_flumisapisrv", C(peer.url() + "/qvaroapi"));
  f.setting("e_flumisapiuser", C("shopacct"));
  f.setting("e_flumisapipass", C("Pw9secret123"));
  f.shops({{{"id_shop", C("D1")}, {"type_shop", C("DFL")}, {"sqldata", C("db")}, {"lstavy0", L(true)}}});
  f.cards({{{"skl_cislo", C("A1")}, {"jkpov", C("858000111")}, {"wskupina", C("W")}, {"stav", N(3)},
            {"stsklext", N(7)}}});
  auto o = client();
  o->set("type_eshop", C("DFL"));
  EXPECT_EQ(o->web_ciel, "FLUMIS");
  EXPECT_TRUE(o->lean);
  EXPECT_TRUE(o->api_jsoncomm("STA"));
  EXPECT_TRUE(o->api_jsoncomm("STX"));
  auto req = peer.requests();
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(req[0]["path"], "/qvaroapi/index.php?endpoint=stock");
  EXPECT_EQ(req[0]["headers"]["authorization"], "Basic " + std::string("c2hvcGFjY3Q6UHc5c2VjcmV0MTIz"));
  EXPECT_FALSE(req[0]["headers"].contains("dbname"));
  auto sent = nlohmann::json::parse(std::string(req[0]["body"]));
  EXPECT_EQ(sent[0]["ean"], "858000111     ");
  EXPECT_EQ(req[1]["path"], "/qvaroapi/Eshop/UpdateStockStateExtAsync");
  EXPECT_EQ(nlohmann::json::parse(std::string(req[1]["body"]))[0]["partQuantity"], 7);
  // Another type does not switch back.
  o->set("type_eshop", C("WQV"));
  EXPECT_EQ(o->web_ciel, "FLUMIS");
  // Plain http with credentials: refused, nothing sent.
  f.setting("e_flumisapisrv", C("http://127.0.0.1:" + std::to_string(peer.port) + "/qvaroapi"));
  o->set("web_ciel", C("FLUMIS"));
  EXPECT_FALSE(o->api_jsoncomm("STA"));
  EXPECT_EQ(peer.requests().size(), 2u);
  EXPECT_EQ(f.allFiles().find("Pw9secret123"), std::string::npos);
}

TEST(QvaroWebApi, StockBodyCardsWarehousesAndExternalStock) {
  Firm f;
  f.cards({{{"skl_cislo", C("A1")}, {"wskupina", C("W")}, {"stav01", N(5)}, {"stav02", N(-3)}, {"stavrrr", N(1)},
            {"stav", N(2)}, {"stsklext", N(-1)}},
           {{"skl_cislo", C("A2")}, {"wskupina", C("W")}, {"stav", N(-2)}, {"stsklext", N(4)}},
           {{"skl_cislo", C("A3")}, {"stav", N(9)}, {"stsklext", N(6)}}});
  auto o = client();
  o->lftp = true;
  o->lajstavy0 = false;
  ASSERT_TRUE(o->web_stavy());
  auto b = body(*o);
  ASSERT_EQ(b.size(), 1u);  // A2 has no stock, A3 no web group
  EXPECT_EQ(b[0]["partCode"], "A1        ");
  EXPECT_EQ(b[0]["partQuantity"], 1);
  o->lajstavy0 = true;
  ASSERT_TRUE(o->web_stavy());
  b = body(*o);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1]["partQuantity"], 0);
  EXPECT_FALSE(b[0].contains("stocks"));
  EXPECT_FALSE(b[0].contains("ean"));

  o->lajstavyskladov = true;
  o->csklady = "01,02";
  ASSERT_TRUE(o->web_stavy());
  b = body(*o);
  EXPECT_EQ(b[0]["partQuantity"], 1);  // 5 - 3 - 1
  ASSERT_EQ(b[0]["stocks"].size(), 2u);
  EXPECT_EQ(b[0]["stocks"][0]["stock"], "01");
  EXPECT_EQ(b[0]["stocks"][0]["quantity"], 5);
  EXPECT_EQ(b[0]["stocks"][1]["stock"], "02");
  EXPECT_EQ(b[0]["stocks"][1]["quantity"], -3);
  // Member order as built.
  EXPECT_LT(o->lcjsonreq.find("\"partCode\""), o->lcjsonreq.find("\"partQuantity\""));
  EXPECT_LT(o->lcjsonreq.find("\"partQuantity\""), o->lcjsonreq.find("\"stocks\""));

  o->crequest = "STX";
  ASSERT_TRUE(o->web_stavy());
  b = body(*o);
  ASSERT_EQ(b.size(), 2u);  // A1 has no external figure; A3 goes without a web group
  EXPECT_EQ(b[0]["partCode"], "A2        ");
  EXPECT_EQ(b[0]["partQuantity"], 4);
  EXPECT_FALSE(b[0].contains("stocks"));
  EXPECT_EQ(b[1]["partCode"], "A3        ");
}

TEST(QvaroWebApi, ActiveFormFilterIsEvaluatedOverTheCards) {
  Firm f;
  f.cards({{{"skl_cislo", C("A1")}, {"wskupina", C("W")}, {"stav", N(1)}, {"objcis", C("X")}},
           {{"skl_cislo", C("A2")}, {"wskupina", C("W")}, {"stav", N(1)}, {"objcis", C("Y")}}});
  auto form = std::make_shared<xb::EmptyObject>();
  auto screen = std::make_shared<xb::EmptyObject>();
  screen->addProperty("activeform", Value::object(form));
  xb::vars().declarePublic("_screen").value = Value::object(screen);
  auto o = client();
  o->lftp = true;
  for (auto [cond, expect] : std::vector<std::pair<std::string, size_t>>{
           {"alltrim(objcis) == \"Y\"", 1}, {"", 2}, {"objcis = 'X' ; DROP TABLE druh_skl", 0},
           {"filetostr('druh_skl.dbf') != ''", 0}}) {
    form->addProperty("pfilter", C(cond));
    ASSERT_TRUE(o->web_stavy());
    EXPECT_EQ(body(*o).size(), expect) << cond;
  }
  form->addProperty("pfilter", C("alltrim(objcis) == \"Y\""));
  ASSERT_TRUE(o->web_stavy());
  EXPECT_EQ(body(*o)[0]["partCode"], "A2        ");
}

TEST(QvaroWebApi, SizeRowsPerWarehouseWithKeyStock) {
  Firm f;
  using xb::dbf::field;
  f.cards({{{"skl_cislo", C("K1")}, {"wskupina", C("W")}, {"kluc", L(true)}, {"stav01", N(3)}}});
  makeTable(f.path("druh_skl_ean.dbf"), {field("skl_cislo", 'C', 10), field("sizecolor", 'C', 10), field("colorname", 'C', 10), field("stav", 'N', 10, 2)},
            {{{"skl_cislo", C("K1")}, {"sizecolor", C("17\"")}}, {{"skl_cislo", C("K1")}, {"sizecolor", C("18")}}});
  setKeyStockSource([](const std::vector<std::string>& cards, std::vector<KeyStockRow>& r) {
    for (const auto& c : cards) r.push_back({c, "17\"", "01", 2});
    return true;
  });
  auto o = client();
  o->lftp = true;
  o->s_ako = 2;
  o->s_klako = 4;
  o->lajstavyskladov = true;
  o->csklady = "01,02";
  ASSERT_TRUE(o->web_stavy());
  setKeyStockSource({});
  auto sizes = body(*o)[0]["partSizes"];
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0]["partSize"], "17\"");
  EXPECT_EQ(sizes[0]["stock"], "01");
  EXPECT_EQ(sizes[0]["partSizeQuantity"], 2);
  EXPECT_EQ(sizes[1]["stock"], "02");
  EXPECT_EQ(sizes[1]["partSizeQuantity"], 0);
  EXPECT_EQ(sizes[2]["partSize"], "18");
}

TEST(QvaroWebApi, PriceCardGroupAndSmallBodies) {
  Firm f;
  f.cards({{{"skl_cislo", C("A1")}, {"jkpov", C(" 85 ")}, {"wskupina", C("W")}, {"p_ci", N(12.5)}, {"p_cdi", N(12.5)},
            {"druh", C("Disk \"17\"")}},
           {{"skl_cislo", C("A2")}}});
  using xb::dbf::field;
  makeTable(f.path("s_esh_skup.dbf"),
            {field("skupina", 'C', 6), field("parent", 'C', 6), field("key_", 'C', 6), field("text", 'C', 20),
             field("text_full", 'C', 20)},
            {{{"skupina", C("G1")}, {"parent", C("G")}, {"key_", C("k")}, {"text", C("Ko\"la")}},
             {{"skupina", C("H1")}}});
  auto o = client();
  ASSERT_TRUE(o->web_ceny());
  EXPECT_NE(o->lcjsonreq.find("\"price1\": 12.500"), std::string::npos) << o->lcjsonreq;
  EXPECT_NE(o->lcjsonreq.find("\"price1vat\": 12.50"), std::string::npos);
  EXPECT_NE(o->lcjsonreq.find("\"price1vat\": 12.50,"), std::string::npos);
  auto b = body(*o);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["ean"], "85");

  ASSERT_TRUE(o->web_karty(C("A1")));
  b = body(*o);
  EXPECT_EQ(b[0]["name"], "Disk 17");
  EXPECT_TRUE(b[0].contains("images"));
  EXPECT_FALSE(b[0].contains("alcPerc"));

  ASSERT_TRUE(o->web_skupiny(C("G")));
  b = body(*o);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["skupina"], "G1");
  EXPECT_EQ(b[0]["parent"], "G");
  EXPECT_EQ(b[0]["text"], "Kola");
  o->set("web_ciel", C("FLUMIS"));
  ASSERT_TRUE(o->web_skupiny());
  b = body(*o);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]["eshopGroup"], "G1");
  EXPECT_FALSE(b[0].contains("parent"));
  EXPECT_FALSE(b[0].contains("key"));
  EXPECT_FALSE(b[0].contains("skupina"));

  ASSERT_TRUE(o->web_objstatus("W-17", "P"));
  EXPECT_EQ(body(*o), nlohmann::json::parse(R"([{"kod_www":"W-17","stav":"P","blok":1}])"));
  EXPECT_FALSE(o->web_stsklady());
  EXPECT_FALSE(o->api_jsoncomm("STS"));
}

TEST(JsonWriter, KeepsOrderAndLiterals) {
  JsonValue a = JsonValue::array();
  JsonValue& o = a.push(JsonValue::object());
  o.add("z", JsonValue::number(12.5, 3));
  o.add("a", JsonValue::number(-0.001, 2));
  o.add("m", JsonValue::string("k\"l\\\n"));
  o.add("n", JsonValue::number(2.5));
  EXPECT_EQ(a.dump(false), R"([{"z":12.500,"a":0.00,"m":"k\"l\\\n","n":3}])");
  EXPECT_EQ(JsonValue::array().dump(), "[]");
}

TEST(QvaroWebApi, PictureBodyAndTheTextBuiltStockBody) {
  Firm f;
  using xb::dbf::field;
  f.cards({{{"skl_cislo", C("A\"1")}, {"wskupina", C("W")}, {"stav", N(2.5)}},
           {{"skl_cislo", C("A2")}, {"wskupina", C("W")}, {"stav", N(-4)}},
           {{"skl_cislo", C("A3")}, {"stav", N(9)}}});
  // pictures are kept as bytes, never as text in the table's code page
  xb::FieldDef img = field("imgbin", 'W', 4);
  makeTable(f.path("druh_skl_obr.dbf"), {field("kluc", 'C', 10), img},
            {{{"kluc", C("A\"1")}, {"imgbin", Value::binary("\x89PNG")}}, {{"kluc", C("A2")}, {"imgbin", Value::binary("GIF8")}}});
  auto form = std::make_shared<xb::EmptyObject>();
  form->addProperty("cpopis", C(" <b>R&D</b> "));
  auto o = client();
  o->hostform = Value::object(form);

  ASSERT_TRUE(o->web_obrazky(C("A\"1")));
  auto b = body(*o);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["partCode"], "A\"1       ");
  EXPECT_EQ(b[0]["htmlfull"], xb::base64Encode("<b>R&amp;D</b>"));
  ASSERT_EQ(b[0]["images"].size(), 1u);
  EXPECT_EQ(b[0]["images"][0]["image"], xb::base64Encode("\x89PNG"));
  const std::string kept = o->lcjsonreq;
  for (const Value& v : {C("ZZ"), C(""), Value()}) {
    EXPECT_FALSE(o->web_obrazky(v));
    EXPECT_EQ(o->lcjsonreq, kept);
  }

  // The text-built stock body: same cards and stock, compact, escaped.
  ASSERT_TRUE(o->web_stavy_old());
  EXPECT_EQ(o->lcjsonreq, R"([{"partCode":"A\"1       ","partQuantity":3},{"partCode":"A2        ","partQuantity":0}])");
  o->lajstavy0 = false;
  ASSERT_TRUE(o->web_stavy_old());
  EXPECT_EQ(body(*o).size(), 1u);
  ASSERT_TRUE(o->web_stavy());
  EXPECT_EQ(body(*o)[0]["partQuantity"], 3);
}
