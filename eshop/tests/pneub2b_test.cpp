// The tyre B2B portal client and the partner price list against an HTTPS
// peer started by the test: the Items document, the answers and their
// messages, the IDs stored, the gzip price list and the cards it zeroes.
#include "webapi_test_support.h"

using namespace trav;
using namespace trav::webtest;

namespace {

struct B2b {
  Firm f;
  Peer peer{f};
  B2b() {
    f.setting("e_b2bimportsrv", C(peer.url()));
    f.setting("e_b2bdomain", C("b2b.example"));
    f.setting("e_b2buser_sk", C("4711"));
    f.setting("e_b2bpass_sk", C("Sk-Heslo-42"));
    f.setting("e_b2buser_cz", C("4712"));
    f.setting("e_b2bpass_cz", C("Cz-Heslo-43"));
    using xb::dbf::field;
    makeTable(f.path("skl_skup.dbf"), {field("skupina", 'C', 6), field("webcen", 'N', 1), field("text", 'C', 30)},
              {{{"skupina", C("PT1")}, {"webcen", N(1)}}, {{"skupina", C("XX")}, {"webcen", N(0)}}});
  }
  std::shared_ptr<pneub2b_webapi> client() {
    return std::dynamic_pointer_cast<pneub2b_webapi>(xb::createObject("pneub2b_webapi"));
  }
  // The wskl_cislo of each card as written to the file.
  std::map<std::string, std::string> ids() {
    closeTable("druh_skl");
    auto t = xb::dbf::Table::open(f.path("druh_skl.dbf"), xb::dbf::OpenMode::Shared);
    std::map<std::string, std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      auto rec = t->read(r);
      out[xb::alltrim(rec.field("skl_cislo").str())] = xb::alltrim(rec.field("wskl_cislo").str());
    }
    return out;
  }
};

// The attributes of the n-th Item of a document.
std::string item(const std::string& doc, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) at = doc.find("<Item ", at) + 1;
  return doc.substr(at - 1, doc.find("/>", at) - at + 3);
}

}  // namespace

TEST(Pneub2b, ItemsDocumentStockDotAndEscaping) {
  B2b b;
  ASSERT_TRUE(b.peer.started);
  b.f.cards({{{"skl_cislo", C("B1")}, {"skupina", C("PT1")}, {"objcis", C("205/55")}, {"stav01", N(73)}, {"kp", C("0522")},
              {"p_ci", N(80)}, {"vyrobca", C("A&B \"x\" <y>")}},
             {{"skl_cislo", C("B2")}, {"skupina", C("PT1")}, {"jkpov", C("8590")}, {"stav01", N(-2)}, {"kp", C("4523")},
              {"p_ci", N(80)}, {"p_cii", N(75.5)}},
             {{"skl_cislo", C("B3")}, {"skupina", C("PT1")}, {"objcis", C("X")}, {"stav02", N(4.6)}, {"kp", C("1221")}},
             {{"skl_cislo", C("B4")}, {"skupina", C("PT1")}, {"stav01", N(5)}},                      // no code at all
             {{"skl_cislo", C("B5")}, {"skupina", C("XX")}, {"objcis", C("Y")}, {"stav01", N(5)}},   // not a web group
             {{"skl_cislo", C("B6")}, {"skupina", C("PT1")}, {"objcis", C("Z")}, {"praca", L(true)}}});
  auto o = b.client();
  b.peer.route(R"({"*": {"status": 200, "body": "<State>Error</State>"}})");
  EXPECT_TRUE(o->api_xmlcomm("STA"));
  auto req = b.peer.requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["path"], "/SupplierStockPriceImport.ashx?cmd=update");
  EXPECT_EQ(req[0]["headers"]["content-type"], "text/xml; charset=utf-8");
  EXPECT_EQ(req[0]["headers"]["authorization"], "Basic NDcxMTpTay1IZXNsby00Mg==");
  const std::string doc = req[0]["body"];
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
  EXPECT_NE(doc.find("<Request xmlns=\"https://b2b.example/SupplierStockPriceImport.xsd\">"), std::string::npos);
  EXPECT_EQ(item(doc, 1),
            "<Item ID=\"\" CodeInternal1=\"B1\" PartNo=\"205/55\" EAN=\"\" Manufacturer=\"A&amp;B &quot;x&quot; &lt;y&gt;\" "
            "DOT=\"\" Price=\"80.00\" StockAmount=\"50\" />");
  EXPECT_NE(item(doc, 2).find("PartNo=\"\" EAN=\"8590\""), std::string::npos);
  EXPECT_NE(item(doc, 2).find("DOT=\"\" Price=\"75.50\" StockAmount=\"0\""), std::string::npos);
  EXPECT_NE(item(doc, 3).find("DOT=\"1221\" Price=\"0.00\" StockAmount=\"5\""), std::string::npos);
  EXPECT_EQ(doc.find("B4"), std::string::npos);
  EXPECT_EQ(doc.find("B5"), std::string::npos);
  EXPECT_EQ(doc.find("B6"), std::string::npos);
  EXPECT_TRUE(b.f.exists("pdreqsta_sk.xml"));
  EXPECT_EQ(b.f.file("pdrespsta_sk.xml"), "<State>Error</State>");

  // Week 5 of 2024: a DOT of 0522 is two years old now.
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2024, 1, 28), 0));
  EXPECT_TRUE(o->api_xmlcomm("STA"));
  EXPECT_NE(item(b.peer.requests().back()["body"], 1).find("DOT=\"0522\""), std::string::npos);
  EXPECT_EQ(b.f.allFiles().find("Sk-Heslo-42"), std::string::npos);
}

TEST(Pneub2b, AnswersStoreNewIdsAndFailuresAreShown) {
  B2b b;
  ASSERT_TRUE(b.peer.started);
  b.f.cards({{{"skl_cislo", C("B1")}, {"skupina", C("PT1")}, {"objcis", C("A")}, {"wskl_cislo", C("77")}},
             {{"skl_cislo", C("B2")}, {"skupina", C("PT1")}, {"objcis", C("B")}},
             {{"skl_cislo", C("B3")}, {"skupina", C("PT1")}, {"objcis", C("C")}}});
  auto o = b.client();
  b.peer.route(R"({"*": {"status": 200, "body": "<Response><State>Ok</State><Items>)"
               R"(<Item ID=\"901\" CodeInternal1=\"B1\" PartNo=\"A\" State=\"Ok\" />)"
               R"(<Item ID=\"902\" CodeInternal1=\"B2\" PartNo=\"B\" State=\"Ok\" />)"
               R"(<Item ID=\"903\" CodeInternal1=\"B3\" PartNo=\"C\" State=\"Error\" /></Items></Response>"}})");
  EXPECT_TRUE(o->api_xmlcomm("STA"));
  EXPECT_EQ(b.ids(), (std::map<std::string, std::string>{{"B1", "77"}, {"B2", "902"}, {"B3", ""}}));

  // No answer: the message, false, and the earlier answer is not handled again.
  b.f.setting("e_b2bimportsrv", C("https://127.0.0.1:" + std::to_string(xbtest::freePort())));
  closeTable("druh_skl");
  b.f.cards({{{"skl_cislo", C("B2")}, {"skupina", C("PT1")}, {"objcis", C("B")}}});
  EXPECT_FALSE(o->api_xmlcomm("STA"));
  ASSERT_EQ(b.f.boxes().size(), 1u);
  EXPECT_EQ(b.f.boxes()[0].text, "Problém s pripojením na 127.0.0.1.\rVaša IP adresa pravdepodobne nie je zaregistrovaná v systéme Pneub2b...");
  EXPECT_EQ(b.f.boxes()[0].title, "Komunikácia pneub2b");
  EXPECT_EQ(b.ids()["B2"], "");

  b.f.setting("e_b2bimportsrv", C(b.peer.url()));
  for (auto [route, text, title] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {R"({"*": {"status": 500, "body": "x"}})", "Problém s odozvou serveru (Response Status Code: 500)", "Chyba komunikácie"},
           {R"({"*": {"status": 200, "body": ""}})", "200 empty", ""}}) {
    b.peer.route(route);
    size_t before = b.f.boxes().size();
    EXPECT_FALSE(o->api_xmlcomm("STA"));
    ASSERT_EQ(b.f.boxes().size(), before + 1);
    EXPECT_EQ(b.f.boxes().back().text, text);
    if (!title.empty()) {
      EXPECT_EQ(b.f.boxes().back().title, title);
    }
  }
  // Plain http is refused: the login never leaves unencrypted.
  size_t sent = b.peer.requests().size();
  b.f.setting("e_b2bimportsrv", C("http://127.0.0.1:" + std::to_string(b.peer.port)));
  EXPECT_FALSE(o->api_xmlcomm("STA"));
  EXPECT_EQ(b.peer.requests().size(), sent);
}

TEST(Pneub2b, PriceFeedOnlyChangedCardsAndReset) {
  B2b b;
  ASSERT_TRUE(b.peer.started);
  const int64_t now = xb::rt().clock.now();
  b.f.cards({{{"skl_cislo", C("B1")}, {"skupina", C("PT1")}, {"objcis", C("A")}, {"pos_zmena", Value::datetime(now - 3800 * 1000LL)}},
             {{"skl_cislo", C("B2")}, {"skupina", C("PT1")}, {"objcis", C("B")}, {"pos_zmena", Value::datetime(now - 3800 * 1000LL)}}});
  auto o = b.client();
  o->cregion = "CZ";
  EXPECT_TRUE(o->api_xmlcomm("CEN"));
  EXPECT_TRUE(b.peer.requests().empty());
  EXPECT_FALSE(b.f.exists("pdreqcen_cz.xml"));

  closeTable("druh_skl");
  b.f.cards({{{"skl_cislo", C("B1")}, {"skupina", C("PT1")}, {"objcis", C("A")}, {"pos_zmena", Value::datetime(now - 600 * 1000LL)},
              {"p_ei", N(9)}, {"p_ci", N(1)}},
             {{"skl_cislo", C("B2")}, {"skupina", C("PT1")}, {"objcis", C("B")}, {"pos_zmena", Value::datetime(now - 600 * 1000LL)},
              {"excludecen", L(true)}}});
  b.peer.route(R"({"*": {"status": 200, "body": "<State>Ok</State>"}})");
  EXPECT_TRUE(o->api_xmlcomm("CEN"));
  auto req = b.peer.requests();
  ASSERT_EQ(req.size(), 1u);
  const std::string doc = req[0]["body"];
  EXPECT_NE(doc.find("CodeInternal1=\"B1\""), std::string::npos);
  EXPECT_NE(doc.find("Price=\"9.00\""), std::string::npos);
  EXPECT_EQ(doc.find("CodeInternal1=\"B2\""), std::string::npos);
  EXPECT_EQ(req[0]["headers"]["authorization"], "Basic NDcxMjpDei1IZXNsby00Mw==");
  EXPECT_TRUE(b.f.exists("pdreqcen_cz.xml"));

  EXPECT_TRUE(o->api_xmlcomm("RESET"));
  req = b.peer.requests();
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(req[1]["path"], "/SupplierStockPriceImport.ashx?cmd=stock_reset");
  EXPECT_NE(std::string(req[1]["body"]).find("xmlns=\"http://import/b2b.example/SupplierStockPriceReset.xsd\""), std::string::npos);
}

TEST(Kradoprofistate, GzipPriceListFillsTheTableAndZeroesPartnerGroups) {
  Firm f;
  Peer peer(f);
  ASSERT_TRUE(peer.started);
  f.setting("e_b2bpartnersrv", C(peer.url()));
  f.setting("e_b2bpartneruser", C("5001"));
  f.setting("e_b2bpartnerpass", C("Partner-Pw-1"));
  f.setting("dph2", N(20));
  f.cards({{{"skl_cislo", C("T1")}, {"skupina", C("PT")}, {"stav", N(4)}, {"stsklext", N(4)}},
           {{"skl_cislo", C("S1")}, {"skupina", C("PS2")}, {"stav", N(3)}, {"stsklext", N(3)}},
           {{"skl_cislo", C("O1")}, {"skupina", C("OT")}, {"stav", N(2)}, {"stsklext", N(2)}}});
  const std::string list =
      "<Response><State>Ok</State><Message></Message><Tyres><Tyre><ID>45871</ID><PartNo>205</PartNo>"
      "<EAN>859</EAN><Manufacturer>Mak</Manufacturer><TotalPrice>120</TotalPrice><StockAmount>8</StockAmount>"
      "<DeliveryTime>2</DeliveryTime><DeliveryTimeTerm>D</DeliveryTimeTerm></Tyre></Tyres>"
      "<SteelRims><SteelRim><ID>77</ID><TotalPrice>60.5</TotalPrice><StockAmount>1</StockAmount></SteelRim></SteelRims></Response>";
  peer.route(nlohmann::json({{"*", {{"status", 200}, {"body", list}, {"gzip", true}}}}).dump());
  EXPECT_EQ(s_kradoprofistate("PS"), 1);
  auto req = peer.requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["path"], "/PartnerCommunication.ashx?cmd=stock_price_list");
  EXPECT_NE(std::string(req[0]["headers"]["accept-encoding"]).find("gzip"), std::string::npos);
  EXPECT_EQ(f.file("pricelist.xml"), list);
  xb::Cursor* druh = xb::session().cursor("druh_skl");
  ASSERT_NE(druh, nullptr);
  std::map<std::string, double> stav;
  for (druh->goTop(); !druh->eof(); druh->skip(1))
    stav[xb::alltrim(druh->get("skl_cislo").str())] = druh->get("stav").toDouble() + druh->get("stsklext").toDouble();
  EXPECT_EQ(stav, (std::map<std::string, double>{{"T1", 8}, {"S1", 0}, {"O1", 4}}));

  EXPECT_EQ(s_kradoprofistate(), 1);
  auto t = xb::dbf::Table::open(f.path("_kradoprofistate.dbf"), xb::dbf::OpenMode::Shared);
  ASSERT_EQ(t->recordCount(), 2u);
  auto r = t->read(1);
  EXPECT_EQ(xb::alltrim(r.field("skl_cislo").str()), "P45871");
  EXPECT_DOUBLE_EQ(r.field("p_cdi").toDouble(), 120.0);
  EXPECT_DOUBLE_EQ(r.field("p_ci").toDouble(), 100.0);
  EXPECT_EQ(xb::alltrim(r.field("vyrobca").str()), "Mak");
  t.reset();

  peer.route(R"({"*": {"status": 200, "body": "<State>Chyba</State><Message>zle konto</Message>"}})");
  EXPECT_EQ(s_kradoprofistate(), 0);
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Problém so stiahnutím údajov !\rChyba - zle konto");
  EXPECT_EQ(f.boxes()[0].title, "Import pneub2b");
  EXPECT_EQ(f.allFiles().find("Partner-Pw-1"), std::string::npos);
}

TEST(Pneub2b, StoredIdsKeepAnotherProgramsChangesOfOtherCards) {
  B2b b;
  b.f.cards({{{"skl_cislo", C("B1")}, {"skupina", C("PT1")}, {"objcis", C("A")}},
             {{"skl_cislo", C("B2")}, {"skupina", C("PT1")}, {"objcis", C("B")}}});
  auto o = b.client();
  ASSERT_TRUE(o->web_stavy());  // the card list is read and the table is open
  // Another program changes the second card meanwhile.
  int rc = -1;
  xbtest::runPython("import dbf, sys\n"
                    "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE)\n"
                    "with t[1] as r: r.objcis = 'CHANGED'\n"
                    "t.close()\n",
                    &rc, {b.f.path("druh_skl.dbf")});
  ASSERT_EQ(rc, 0);
  o->lcxmlresp = "<State>Ok</State><Items><Item ID=\"501\" CodeInternal1=\"B1\" State=\"Ok\" /></Items>";
  EXPECT_TRUE(o->web_stavyresp());
  closeTable("druh_skl");
  auto t = xb::dbf::Table::open(b.f.path("druh_skl.dbf"), xb::dbf::OpenMode::Shared);
  EXPECT_EQ(xb::alltrim(t->read(1).field("wskl_cislo").str()), "501");
  EXPECT_EQ(xb::alltrim(t->read(2).field("objcis").str()), "CHANGED");
}
