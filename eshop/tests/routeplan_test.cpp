// The itinerary service client against an HTTPS peer started by the test:
// the query strings of the operations, the key header, the log and files.
#include "webapi_test_support.h"
#include "xbase/text/encoding.h"

using namespace trav;
using namespace trav::webtest;

namespace {

// Each test builds its own Route. Member order matters: peer is constructed from f, so f must be
// declared before it. The constructor stores the settings and opens a one-row table before it
// creates the client, so address, key and current record are in place whenever the client reads
// them.
struct Route {
  Firm f;
  Peer peer{f};
  std::shared_ptr<routeplan_api> o;
  Route() {
    f.setting("e_rpapisrv", C(peer.url()));
    // The key holds a semicolon and must arrive in the header unchanged. Its run of 64 letters is
    // what the test later looks for in the written files.
    f.setting("e_rpapikey", C("123456;" + std::string(64, 'a')));
    using xb::dbf::field;
    makeTable(f.path("zakazka.dbf"),
              {field("partner", 'C', 4), field("id_riadok", 'N', 10), field("firma", 'C', 30), field("mesto", 'C', 20),
               field("adresa", 'C', 30), field("psc", 'C', 6), field("meno", 'C', 20), field("telefon", 'C', 15),
               field("e_mail", 'C', 30), field("zakazka", 'C', 10), field("popis", 'C', 40),
               field("vyjadrenie", 'C', 60), field("casvytvor", 'T', 8)},
              {{{"id_riadok", N(1532)}, {"firma", C("Servis & syn")}, {"mesto", C("Brno")}, {"zakazka", C("Z-1")},
                {"vyjadrenie", C("call after 14:00, ring twice")},
                {"casvytvor", Value::datetime(xb::datetimeFrom(xb::julianFromYmd(2024, 1, 2), 3600000))}}});
    // The operations take no arguments. Their values come from the row of the table opened here.
    xb::UseOptions u;
    u.table = f.path("zakazka.dbf");
    xb::session().use(u);
    o = std::dynamic_pointer_cast<routeplan_api>(xb::createObject("routeplan_api"));
  }
  // The query of the n-th request decoded into name -> value.
  std::map<std::string, std::string> query(size_t n) {
    // at(n) throws when request n never came, so a missing request fails the test instead of
    // reading past the end.
    std::string path = peer.requests().at(n)["path"];
    std::map<std::string, std::string> out;
    std::string q = path.substr(path.find('?') + 1);
    size_t at = 0;
    // A repeated name keeps its last value, and a trailing & adds an empty name.
    while (at <= q.size()) {
      size_t e = q.find('&', at);
      std::string pair = q.substr(at, e == std::string::npos ? std::string::npos : e - at);
      size_t eq = pair.find('=');
      out[xb::urlDecode(pair.substr(0, eq))] = xb::urlDecode(pair.substr(eq + 1));
      if (e == std::string::npos) break;
      at = e + 1;
    }
    return out;
  }
};

}  // namespace

TEST(RoutePlan, OperationsSendEncodedQueriesWithTheKeyHeader) {
  Route r;
  ASSERT_TRUE(r.peer.started);
  EXPECT_TRUE(r.o->itinerary_client());
  EXPECT_TRUE(r.o->lretval);
  auto req = r.peer.requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["method"], "POST");
  EXPECT_EQ(std::string(req[0]["path"]).rfind("/cnt/apiItinerary/client?", 0), 0u);
  EXPECT_EQ(req[0]["headers"]["x-api-key"], "123456;" + std::string(64, 'a'));
  EXPECT_EQ(req[0]["headers"]["accept"], "application/json");
  // The whole map is compared, so an extra parameter fails too. An unencoded & in the firm's name
  // would split it into a second pair.
  EXPECT_EQ(r.query(0), (std::map<std::string, std::string>{{"client_external_id", "1532"}, {"client_name", "Servis & syn"}}));

  EXPECT_TRUE(r.o->itinerary_serviceorder());
  auto q = r.query(1);
  // In the text a colon turns into = and a comma disappears, so "14:00, ring" becomes "14=00
  // ring".
  EXPECT_EQ(q["dispatcher_note"], "call after 14=00 ring twice");
  // count() is used because operator[] would add the absent name to the map.
  EXPECT_EQ(q.count("problem_description"), 0u);
  EXPECT_EQ(q.count("customer_note"), 0u);
  EXPECT_EQ(q["id"], "0");
  EXPECT_EQ(q["status"], "1");
  // 2024-01-02 at 3600000 ms after midnight is 01:00. Midnight of that day is 1704153600 in UTC,
  // plus 3600 gives 1704157200, so no time zone shift is applied.
  EXPECT_EQ(q["time_create"], "1704157200");
  EXPECT_EQ(q["contract_external_id"], "Z-1");
  EXPECT_EQ(r.o->curl_body.rfind(r.peer.url() + "/cnt/apiItinerary/serviceOrder?", 0), 0u);
  EXPECT_TRUE(r.f.exists("req_serviceOrder.json"));
  EXPECT_EQ(r.f.file("resp_serviceOrder.json"), "OK");
  const std::string log = r.f.file("routeplan.log");
  EXPECT_EQ(log, "25.01.2024 10:00:00 - /cnt/apiItinerary/client OK\r\n25.01.2024 10:00:00 - /cnt/apiItinerary/serviceOrder OK\r\n");

  // From here each path answers 404. The failure must return false, show one box, add an ERR line
  // and still save the request and the response body.
  r.peer.route(R"({"*": {"status": 404, "body": "no such place"}})");
  EXPECT_FALSE(r.o->itinerary_client_place());
  ASSERT_EQ(r.f.boxes().size(), 1u);
  EXPECT_EQ(r.f.boxes()[0].text, "Chyba komunikace - (404)\rno such place");
  EXPECT_EQ(r.f.boxes()[0].title, "Komunikace RoutePlan");
  EXPECT_NE(r.f.file("routeplan.log").find(" - /cnt/apiItinerary/clientPlace ERR no such place\r\n"), std::string::npos);
  EXPECT_EQ(r.f.file("resp_clientPlace.json"), "no such place");
  EXPECT_TRUE(r.f.exists("req_clientPlace.json"));
  EXPECT_EQ(r.f.allFiles().find(std::string(64, 'a')), std::string::npos);
}

TEST(RoutePlan, QueryStringRulesAndEncoding) {
  Route r;
  // An empty value is dropped with its name, and line breaks and tabs outside the values vanish.
  // Encoding comes after the colon and comma rules: "10:30" becomes "10=30", then "10%3D30".
  for (auto [json, expect] : std::vector<std::pair<std::string, std::string>>{
           {"{\r\n\t\"a\": \"x y\",\r\n\t\"b\": \"\",\r\n\t\"c\": 5\r\n}", "a=x%20y&c=5"},
           {"{\n\"n\": \"p&q=r, s\"\n}", "n=p%26q%3Dr%20s"},
           {"{\n\"t\": \"10:30\"\n}", "t=10%3D30"}}) {
    r.o->json_body = json;
    r.o->json_to_curl();
    EXPECT_EQ(r.o->curl_body, expect) << json;
  }
}
