// The jobs of the SMS sender over DBF tables made by the test, sending
// through a loopback gateway stub: the notices of finished repair orders with
// their marking and charge line, the queue with a failing send, the log
// file, the run end, and the interactive notice with its messages.
#include "sms_test_util.h"
#include "frame/startapp.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/vars/object.h"

using namespace smstest;
using trav::sms;
using xb::dbf::field;

namespace {

// Splits on line feeds and drops whatever follows the last one: "a\nb\nc" gives a and b. The
// gateway stub ends each logged request with a line feed, so each request becomes one entry.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
    out.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return out;
}

using Sent = std::pair<std::string, std::string>;

// Number and text of a logged gateway request.
std::pair<std::string, std::string> request(const std::string& hex) {
  // The layout is three header bytes, the number, a NUL, the text, a NUL. Searching from offset 3
  // keeps a zero byte in the header from being taken for the end of the number. Both NULs must be
  // present.
  std::string b = unhex(hex);
  size_t nul = b.find('\0', 3);
  size_t end = b.find('\0', nul + 1);
  return {b.substr(3, nul - 3), b.substr(nul + 1, end - nul - 1)};
}

// Short makers for table values; D(0, 0, 0) stands for an empty date, which reads back as julian
// 0.
Value C(const char* s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value D(int y, int m, int d) { return Value::date(xb::makeDate(y, m, d)); }

// Each test gets its own fixture object, so the folder, the gateway's connection count and `ended`
// start afresh. Tests steer the gateway through the file "mode" and read back what it logged in
// "requests".
class SmsJobs : public SmsFixture {
 protected:
  // The base set-up has to come first: it sets the clock, the current folder and the presenter
  // that the sender relies on here.
  void SetUp() override {
    SmsFixture::SetUp();
    port = xbtest::freePort();
    ASSERT_TRUE(gw.start(dir.str(), "gateway", std::to_string(port)));
    // The gateway reads this file anew for each connection, after the request has arrived, so a
    // test can change the answer without restarting it. The byte is hexadecimal.
    put("mode", "reply 10");
    setNumber(trav::kSmsTimeoutSetting, 2);
    host = std::make_shared<xb::EmptyObject>();
    host->addProperty("cpopis", C(""));
    host->addProperty("nteplomer", N(0));
    // Starts at 100 so that a later count of 3 can only come from the job.
    host->addProperty("nteplomercelkom", N(100));
    s = std::make_shared<sms>();
    s->setHost(host);
    s->ctypgsm = "GSMBRANA";
    s->c_ipadresa = "127.0.0.1";
    s->c_ipport = std::to_string(port);
    // Counts requests to end the run, so tests can tell a job that asks for the end from one that
    // simply returns.
    trav::setRunEndHandler([this] { ++ended; });
  }

  // Rows may be shorter than the field list: the tests give eleven values and leave out dat_hz and
  // id_techozn, which start empty and are filled in when an order is marked.
  void orders(const std::vector<std::vector<Value>>& rows) {
    trav::testing::table(file("zakazka.dbf"),
                         {field("zakazka", 'C', 10), field("telefon", 'C', 20), field("stav", 'C', 1),
                          field("id_servis", 'C', 5), field("dat_prexs", 'D'), field("doprvyd", 'C', 3),
                          field("typ", 'C', 20), field("vyrobca", 'C', 20), field("koncena", 'N', 10, 2),
                          field("typopravy", 'C', 1), field("priorita", 'C', 3), field("dat_hz", 'D'),
                          field("id_techozn", 'C', 5)},
                         rows);
  }
  // Two charge items, so a wrong choice shows: row S leads to SMS1 at 0.40 and 0.50, row E to MAIL
  // at 1 and 1.20. The blanks before SMS1 in druh_skl check that the lookup copes with padding.
  void chargeItem() {
    trav::testing::table(file("v_ohlas.dbf"),
                         {field("id_oznam", 'C', 1), field("uctovat", 'L'), field("skl_cislo", 'C', 10)},
                         {{C("E"), Value::logical(true), C("MAIL")}, {C("S"), Value::logical(true), C("SMS1")}});
    trav::testing::table(file("druh_skl.dbf"),
                         {field("skl_cislo", 'C', 10), field("druh", 'C', 40), field("p_ci", 'N', 10, 2),
                          field("p_cdi", 'N', 10, 2)},
                         {{C("MAIL"), C("Mail"), N(1), N(1.2)}, {C("  SMS1"), C(" Oznam SMS správou "), N(0.4), N(0.5)}});
  }
  // Created empty, so each row found later was added by the job under test.
  void lineTable() {
    trav::testing::table(file("o_polozky.dbf"),
                         {field("id_obj", 'C', 10), field("zakazka", 'C', 10), field("mnozstvo", 'N', 10, 3),
                          field("aut_gen", 'L'), field("skl_cislo", 'C', 10), field("druh", 'C', 60),
                          field("cena", 'N', 10, 2), field("datumcas", 'T'), field("username", 'C', 10)},
                         {});
  }
  // Every row of a table, its fields by name.
  std::vector<xb::Row> rowsOf(const std::string& name) {
    // Restores the selected work area on return, so looking at a table does not disturb the job's
    // or the test's own position.
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = file(name + ".dbf");
    o.alias = "chk_" + name;
    // The table may still be open under its own alias; `again`, a new area and the chk_ alias let
    // this second use stand beside it.
    o.again = true;
    o.newArea = true;
    o.exclusive = false;  // beside the program's own shared use
    auto& c = xb::session().use(o);
    std::vector<xb::Row> out;
    for (c.goTop(); !c.eof(); c.skip()) out.push_back(c.scatterRow());
    // The rows are copied out before this close, after which `c` must not be used.
    xb::session().closeAlias("chk_" + name);
    return out;
  }
  // Character fields come back padded to their width, so trailing blanks go before comparing. The
  // field has to exist in the row, as the result of find is used unchecked.
  static std::string text(const xb::Row& r, const char* f) { return xb::rtrim(r.find(f)->str()); }

  int port = 0;
  Peer gw;
  std::shared_ptr<xb::EmptyObject> host;
  std::shared_ptr<sms> s;
  int ended = 0;
  // The name carries the fixture's fixed clock, 21 December 2026 17:29:05, so every run within a
  // test would write to this same name.
  const std::string logName = "smslog_20261221172905.txt";
};

}  // namespace

// Of the eight orders only 123, 126 and 127 qualify. The others each miss one condition: 124 has a
// +421 number, 125 a leading blank in the number, 128 is EXT without dat_prexs, 129 is already H,
// and 130 has X in doprvyd.
TEST_F(SmsJobs, FinishedOrdersAreNotifiedMarkedAndCharged) {
  orders({
      {C("123"), C("0905123456"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C("Sony"), N(20), C(""), C("123")},
      {C("124"), C("+421905123456"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(5), C(""), C("1")},
      {C("125"), C(" 0905123456"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(5), C(""), C("1")},
      {C("126"), C("0911 222 333"), C("K"), C(""), D(0, 0, 0), C("OP"), C("Radio"), C(""), N(30), C("Z"), C("5")},
      {C("127"), C("733000111"), C("K"), C("EXT"), D(2026, 12, 1), C("O"), C("PC"), C(""), N(0), C(""), C("")},
      {C("128"), C("733000222"), C("K"), C("EXT"), D(0, 0, 0), C("O"), C("PC"), C(""), N(0), C(""), C("")},
      {C("129"), C("733000333"), C("H"), C(""), D(0, 0, 0), C("O"), C("PC"), C(""), N(0), C(""), C("")},
      {C("130"), C("733000444"), C("K"), C(""), D(0, 0, 0), C("X"), C("PC"), C(""), N(0), C(""), C("")},
  });
  chargeItem();
  lineTable();
  put("sms.txt", "Zakazka {{ZAK}} ({{TYP}}), cena {{CENA}}");
  s->senddavka();

  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& l : lines(read("requests"))) sent.push_back(request(l));
  ASSERT_EQ(sent.size(), 3u);
  // The announced price includes the charge: 20 + 0.50 gives 20.50. Order 127 costs 0 and is
  // announced at 0.50, while 126, with Z in typopravy, is announced at 0.00 despite its 30.
  EXPECT_EQ(sent[0], (Sent{"0905123456", "Zakazka 123 (TV), cena 20.50"}));
  EXPECT_EQ(sent[1], (Sent{"0911222333", "Zakazka 126 (Radio), cena 0.00"}));
  EXPECT_EQ(sent[2], (Sent{"733000111", "Zakazka 127 (PC), cena 0.50"}));
  // Each entry starts with its line break and gets "...OK" only after a successful send, so an
  // entry without it marks a failure.
  EXPECT_EQ(read(logName),
            "\r\n123 --> 0905123456  ...OK\r\n126 --> 0911222333  ...OK\r\n127 --> 733000111  ...OK");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(host->get("nteplomercelkom").toDouble(), 3);
  EXPECT_EQ(host->get("nteplomer").toDouble(), 3);
  EXPECT_EQ(host->get("cpopis").str(), "127 --> 733000111");
  // The two prices of the SMS1 item are kept apart: p_cdi, 0.50, is added to the order's price,
  // and p_ci, 0.40, goes into the charge line.
  EXPECT_EQ(s->ngencena, 0.5);
  EXPECT_EQ(s->ngencbd, 0.4);
  EXPECT_EQ(s->cgendruh, "Oznam SMS správou");
  EXPECT_FALSE(xb::session().used("zakazka"));
  EXPECT_FALSE(xb::session().used("v_smszak"));
  EXPECT_FALSE(xb::session().used("o_polozky"));

  auto z = rowsOf("zakazka");
  ASSERT_EQ(z.size(), 8u);
  EXPECT_EQ(text(z[0], "stav"), "H");
  EXPECT_EQ(z[0].find("dat_hz")->julian(), xb::makeDate(2026, 12, 21));
  // Only the first character of priorita turns into 9: "123" becomes "923", and the "5" of order
  // 126 becomes "9".
  EXPECT_EQ(text(z[0], "priorita"), "923");
  EXPECT_EQ(text(z[0], "id_techozn"), "au");
  EXPECT_DOUBLE_EQ(z[0].find("koncena")->toDouble(), 20.5);
  EXPECT_EQ(text(z[3], "stav"), "H");
  EXPECT_EQ(text(z[3], "priorita"), "9");
  EXPECT_DOUBLE_EQ(z[3].find("koncena")->toDouble(), 30);  // warranty: announced at 0, not charged
  EXPECT_EQ(text(z[4], "stav"), "H");
  EXPECT_DOUBLE_EQ(z[4].find("koncena")->toDouble(), 0.5);
  // Orders 124, 125, 128 and 130 keep K and an empty date. Order 129 is not in the list because it
  // was H from the start.
  for (int i : {1, 2, 5, 7}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text(z[i], "stav"), "K");
    EXPECT_EQ(z[i].find("dat_hz")->julian(), 0);
  }

  auto p = rowsOf("o_polozky");
  // Three notices but two charge lines: order 126 is not charged.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(text(p[0], "zakazka"), "123");
  EXPECT_EQ(text(p[0], "id_obj"), "123");
  EXPECT_EQ(p[0].find("mnozstvo")->toDouble(), 1);
  EXPECT_TRUE(p[0].find("aut_gen")->asBool());
  EXPECT_EQ(text(p[0], "skl_cislo"), "SMS1");
  // The item's name is trimmed and followed by the day and minute of sending; the seconds appear
  // only in datumcas.
  EXPECT_EQ(text(p[0], "druh"), "Oznam SMS správou (21.12.,17:29)");
  EXPECT_DOUBLE_EQ(p[0].find("cena")->toDouble(), 0.4);
  EXPECT_EQ(p[0].find("datumcas")->dtMs(), xb::makeDatetime(2026, 12, 21, 17, 29, 5));
  EXPECT_EQ(text(p[0], "username"), "au");
  EXPECT_EQ(text(p[1], "zakazka"), "127");

  // The next run finds nothing: it returns and the run goes on.
  std::filesystem::remove(file(logName));
  s->senddavka();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(lines(read("requests")).size(), 3u);
  // With the clock fixed a new log would bear the old name, so the first one had to be removed for
  // this check to mean anything.
  EXPECT_FALSE(std::filesystem::exists(file(logName)));
  EXPECT_FALSE(xb::session().used("zakazka"));
}

TEST_F(SmsJobs, AFailedNoticeStopsTheWalkAndLeavesTheOrders) {
  orders({
      {C("200"), C("0905000001"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(10), C(""), C("1")},
      {C("201"), C("0905000002"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(10), C(""), C("1")},
      {C("202"), C("0905000003"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(10), C(""), C("1")},
  });
  // Answers go by connection number: the first gets 10, the second and later ones 11.
  put("mode", "seq 10 11");
  s->cpredloha = "Cena <CENA>";
  s->senddavka();
  // Order 202 is never tried, since the walk ends at the refusal of 201.
  EXPECT_EQ(lines(read("requests")).size(), 2u);
  EXPECT_EQ(read(logName), "\r\n200 --> 0905000001  ...OK\r\n201 --> 0905000002");
  auto z = rowsOf("zakazka");
  EXPECT_EQ(text(z[0], "stav"), "H");
  EXPECT_DOUBLE_EQ(z[0].find("koncena")->toDouble(), 10);  // no charge item configured
  EXPECT_EQ(text(z[1], "stav"), "K");
  EXPECT_EQ(text(z[2], "stav"), "K");
  EXPECT_EQ(ended, 0) << "a stopped walk leaves the run to the other firms";
  // The progress counts attempts, so the refused notice is included.
  EXPECT_EQ(host->get("nteplomer").toDouble(), 2);

  // The rest goes out at the next run, which then ends the program.
  xb::session().closeTables();
  // Needed because the sequence would go on answering 11 to each further connection.
  put("mode", "reply 10");
  s->senddavka();
  // Orders 201 and 202 add two requests to the earlier two; 200 is already H and is not notified
  // again.
  EXPECT_EQ(lines(read("requests")).size(), 4u);
  EXPECT_EQ(ended, 1);

  // In development mode the program goes on after the notices.
  xb::session().closeTables();
  orders({{C("203"), C("0905000004"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(10), C(""), C("1")}});
  xb::setDevelopmentMode(true);
  s->senddavka();
  // The fifth request proves that the notice did go out, so the unchanged `ended` below is due to
  // development mode and not to an empty run.
  EXPECT_EQ(lines(read("requests")).size(), 5u);
  EXPECT_EQ(ended, 1);
}

TEST_F(SmsJobs, QueueStampsSentRowsAndStopsAtTheFirstFailure) {
  orders({{C("123"), C("0905123456"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(20), C(""), C("123")}});
  chargeItem();
  lineTable();
  const int64_t earlier = xb::makeDatetime(2026, 12, 20, 8, 0, 0);
  // The four rows cover the cases in order: already sent, sent now and tied to order 123 through
  // ident VUZAK, refused by the gateway, and never reached.
  trav::testing::table(file("e_sms_temp.dbf"),
                       {field("id_riadok", 'I'), field("telefon", 'C', 20), field("message", 'C', 160),
                        field("sent", 'T'), field("ident", 'C', 10), field("zakazka", 'C', 10)},
                       {{Value::integer(1), C("0905 000 009"), C("uz poslana"), Value::datetime(earlier), C(""), C("")},
                        {Value::integer(2), C(" 0905111111 "), C("  Vasa zakazka je hotova  "), Value::datetime(0),
                         C("VUZAK"), C("123")},
                        {Value::integer(3), C("0905222222"), C("druha"), Value::datetime(0), C(""), C("")},
                        {Value::integer(4), C("+421905333333"), C("tretia"), Value::datetime(0), C(""), C("")}});
  put("mode", "seq 10 11");
  s->sendbatch();
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& l : lines(read("requests"))) sent.push_back(request(l));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Sent{"0905111111", "Vasa zakazka je hotova"}));
  EXPECT_EQ(sent[1].first, "0905222222");
  // Queue entries have nothing before the arrow, even for the row that names order 123.
  EXPECT_EQ(read(logName), "\r\n --> 0905111111  ...OK\r\n --> 0905222222");
  EXPECT_EQ(ended, 0);  // not TRAVSMS: the run goes on
  // Counts the rows waiting at the start, three of the four, although the walk stops at the second
  // of them.
  EXPECT_EQ(host->get("nteplomercelkom").toDouble(), 3);

  auto q = rowsOf("e_sms_temp");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].find("sent")->dtMs(), earlier);
  EXPECT_EQ(q[1].find("sent")->dtMs(), xb::makeDatetime(2026, 12, 21, 17, 29, 5));
  // A refused row keeps its empty stamp, which is what lets a later run pick it up again.
  EXPECT_EQ(q[2].find("sent")->dtMs(), 0);
  EXPECT_EQ(q[3].find("sent")->dtMs(), 0);
  auto z = rowsOf("zakazka");
  // The queued row's zakazka led to this order, which is marked just as by a direct notice.
  EXPECT_EQ(text(z[0], "stav"), "H");
  EXPECT_EQ(text(z[0], "priorita"), "923");
  EXPECT_DOUBLE_EQ(z[0].find("koncena")->toDouble(), 20);  // a queued notice is not charged
  EXPECT_TRUE(rowsOf("o_polozky").empty());

  // Under TRAVSMS the rest goes out (any number, no prefix check) and the run ends.
  xb::session().closeTables();
  xb::setProgramName("TRAVSMS");
  put("mode", "reply 10");
  s->sendbatch();
  EXPECT_EQ(ended, 1);
  q = rowsOf("e_sms_temp");
  for (const auto& r : q) EXPECT_NE(r.find("sent")->dtMs(), 0);
  // The +421 number that senddavka passes over is sent from the queue unchanged.
  EXPECT_EQ(request(lines(read("requests")).back()).first, "+421905333333");

  // Nothing waits any more: it returns without asking for the end.
  s->sendbatch();
  EXPECT_EQ(ended, 1);
}

// Rows inserted by programs that leave id_riadok 0: each row is sent once
// and stamped itself; a second run finds nothing to send.
TEST_F(SmsJobs, QueueRowsWithEqualKeysAreEachSentOnce) {
  trav::testing::table(file("e_sms_temp.dbf"),
                       {field("id_riadok", 'I'), field("telefon", 'C', 20), field("message", 'C', 160),
                        field("sent", 'T'), field("ident", 'C', 10), field("zakazka", 'C', 10)},
                       {{Value::integer(0), C("0905000001"), C("prva"), Value::datetime(0), C(""), C("")},
                        {Value::integer(0), C("0905000002"), C("druha"), Value::datetime(0), C(""), C("")},
                        {Value::integer(0), C("0905000003"), C("tretia"), Value::datetime(0), C(""), C("")}});
  s->sendbatch();
  // Reads the request log anew at each call, so the same check serves before and after the second
  // run.
  auto sentNumbers = [&] {
    std::vector<std::string> out;
    for (const auto& l : lines(read("requests"))) out.push_back(request(l).first);
    return out;
  };
  EXPECT_EQ(sentNumbers(), (std::vector<std::string>{"0905000001", "0905000002", "0905000003"}));
  // If rows were stamped by id_riadok, the shared key 0 could not tell them apart; here each has
  // its own stamp.
  for (const auto& r : rowsOf("e_sms_temp")) EXPECT_NE(r.find("sent")->dtMs(), 0);
  xb::session().closeTables();
  s->sendbatch();
  EXPECT_EQ(sentNumbers().size(), 3u) << "nothing is sent twice";
}

// Every stop of a job's walk is in the message log with the firm, the number
// and the code; a stopped job does not end the run.
TEST_F(SmsJobs, EveryStopIsLoggedWithFirmNumberAndCode) {
  auto app = std::make_shared<trav::startapp>();
  app->caktfirma = "FIRMA1";
  xb::vars().declarePublic("oapp").value = Value::object(app);
  // Under this name a completed queue ends the run, so `ended` staying 0 below is the effect of
  // the stop itself.
  xb::setProgramName("TRAVSMS");
  trav::testing::table(file("e_sms_temp.dbf"),
                       {field("id_riadok", 'I'), field("telefon", 'C', 20), field("message", 'C', 160),
                        field("sent", 'T'), field("ident", 'C', 10), field("zakazka", 'C', 10)},
                       {{Value::integer(1), C("0905111111"), C("a"), Value::datetime(0), C(""), C("")},
                        {Value::integer(2), C("12ab"), C("b"), Value::datetime(0), C(""), C("")}});
  put("mode", "seq 10 11");  // the gateway refuses the second number
  s->sendbatch();
  auto logs = shown("LOG");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("FIRMA1"), std::string::npos) << logs[0];
  // Looks only for the leading digits of "12ab", so it holds whether or not the letters are
  // logged.
  EXPECT_NE(logs[0].find("12"), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find("kód 1"), std::string::npos) << logs[0];
  EXPECT_EQ(ended, 0) << "a stopped job leaves the run to the other firms";

  // a dead gateway: the connection is refused
  xb::session().closeTables();
  // Earlier entries are cleared so that the count of one covers this run alone.
  presenter->shown.clear();
  // Nothing listens on this port, so the connection fails. The value stays set, and the senddavka
  // call further down stops for the same reason.
  s->c_ipport = std::to_string(xbtest::freePort());
  s->sendbatch();
  logs = shown("LOG");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("FIRMA1"), std::string::npos);
  EXPECT_NE(logs[0].find("kód 8"), std::string::npos) << logs[0];
  EXPECT_EQ(ended, 0);

  // the notices of finished orders stop the same way
  xb::session().closeTables();
  presenter->shown.clear();
  orders({{C("123"), C("0905123456"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(20), C(""), C("123")}});
  s->senddavka();
  logs = shown("LOG");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("0905123456"), std::string::npos) << logs[0];
  EXPECT_EQ(ended, 0);
}

TEST_F(SmsJobs, OneNoticeShowsItsOutcomeAndLeavesTheOrder) {
  orders({
      {C("123"), C("+421905123456"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C(""), N(20), C(""), C("1")},
      {C("124"), C("0905-123-456"), C("K"), C(""), D(0, 0, 0), C("O"), C("TV"), C("LG"), N(20), C("R"), C("1")},
  });
  // The test opens the table itself and positions it, because sendjedno works on the current
  // order.
  xb::UseOptions o;
  o.table = file("zakazka.dbf");
  o.exclusive = false;  // shared, as the program's tables are
  auto& z = xb::session().use(o);
  z.goTop();
  s->c_ipadresa = " 127.0.0.1 ";
  EXPECT_FALSE(s->sendjedno());
  EXPECT_EQ(s->c_ipadresa, "127.0.0.1");
  // The one message is the refusal: no "Odosielanie SMS..." comes before it, as the number is
  // checked before anything is sent.
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_EQ(presenter->shown[0].kind, "MESSAGEBOX");
  EXPECT_EQ(presenter->shown[0].text, "Telefónne číslo nie je správne, SMS sa neodošle...");
  EXPECT_EQ(presenter->shown[0].title, "Odosielanie SMS");
  EXPECT_EQ(presenter->shown[0].type, 48);
  EXPECT_FALSE(std::filesystem::exists(file("requests")));

  z.skip();
  put("sms.txt", "Oznam {{ZAK}} {{VYR}} {{CENA}}");
  // A leftover price that must not reach the text: order 124 has R in typopravy and is announced
  // at 0.00, not at 99 or its own 20.
  s->ncena = 99;
  // Each case sets the gateway's answer or a dead port, and gives the expected result and closing
  // message. With a dead port the mode is never read.
  struct Case {
    const char* mode;
    bool refusedPort;
    bool ok;
    const char* text;
  } cases[] = {{"reply 12", false, false, "SMS sa nepodarilo odoslať, chybný kód služby"},
               {"reply 11", false, false, "SMS sa nepodarilo odoslať..."},
               {"reply 10", true, false, "Chyba pripojenia ku GSM bráne, SMS nebola odoslaná..."},
               {"reply 10", false, true, "SMS bola odoslaná..."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    presenter->shown.clear();
    put("mode", c.mode);
    s->c_ipport = c.refusedPort ? std::to_string(xbtest::freePort()) : std::to_string(port);
    EXPECT_EQ(s->sendjedno(), c.ok);
    EXPECT_EQ(s->lretval, c.ok);
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->shown[0].kind, "WAIT");
    EXPECT_EQ(presenter->shown[0].text, "Odosielanie SMS...");
    EXPECT_EQ(presenter->shown[1].text, c.text);
    if (c.ok) {
      EXPECT_EQ(presenter->shown[1].kind, "WAIT");
      // Success shows briefly and goes away by itself, while each failure is a box to be
      // confirmed.
      EXPECT_EQ(presenter->shown[1].timeoutMs, 1000);
    } else {
      EXPECT_EQ(presenter->shown[1].kind, "MESSAGEBOX");
      EXPECT_EQ(presenter->shown[1].title, "Odosielanie SMS");
      EXPECT_EQ(presenter->shown[1].type, 48);
    }
  }
  auto sent = lines(read("requests"));
  // Four cases but three requests, because the one with the dead port never reaches the gateway.
  // The hyphens in the number are sent as they stand.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(request(sent.back()), (Sent{"0905-123-456", "Oznam 124 LG 0.00"}));
  xb::session().closeTables();
  auto rows = rowsOf("zakazka");
  // Unlike the batch jobs, a successful single notice leaves the order's state and date alone.
  EXPECT_EQ(text(rows[1], "stav"), "K");
  EXPECT_EQ(rows[1].find("dat_hz")->julian(), 0);
  EXPECT_EQ(ended, 0);
}
