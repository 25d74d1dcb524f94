// The document form on a firm kept on SQL Server, against the stand-in:
// the reservation rows of an issue form's lines, the change history written
// inside the save's transaction, and the stock push to the shops whose
// warehouses hold the document's warehouse.
#include <gtest/gtest.h>

#include <chrono>

#include "documents/sklprvyd.h"
#include "documents/tests/documents_sql_support.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using xb::Value;

// Creates the reservation table along with the firm, because an issue form writes to it while it
// is being shown. Tables that a single test needs are created in that test.
struct SqlFirm : sqltest::SqlEnv {
  SqlFirm() {
    doctest::startSqlFirm(*this);
    run("CREATE TABLE _skvrez (id_skv varchar(40), datcas datetime, username varchar(20), idr_skv int)");
  }
  // Rows of a fixture query's first column.
  std::vector<std::string> column(const std::string& sql) { return doctest::column(*this, sql); }
  // Counts by fetching the rows, which is fine for the handful a test stores.
  size_t count(const std::string& table) { return column("SELECT * FROM " + table).size(); }
};

TEST(DocumentSql, AnIssueFormKeepsOneReservationRowPerLineAndDropsThemAtTheEnd) {
  SqlFirm f;
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ASSERT_TRUE(form->Show());
  // Showing the form already reserves its first, still empty line; the two lines added next bring
  // the count to three.
  EXPECT_EQ(f.count("_skvrez"), 1u);
  form->pridajzaznam(false);
  form->pridajzaznam(false);
  auto ids = f.column("SELECT idr_skv FROM _skvrez ORDER BY idr_skv");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[2], "3");
  EXPECT_EQ(f.column("SELECT DISTINCT id_skv FROM _skvrez"), std::vector<std::string>{form->id_skv});
  EXPECT_EQ(f.column("SELECT DISTINCT username FROM _skvrez"), std::vector<std::string>{"jana"});
  // The statements carry the values as parameters.
  auto ins = f.sentWith("insert into _skvrez");
  ASSERT_FALSE(ins.empty());
  EXPECT_EQ(ins[0].sql.find(form->id_skv), std::string::npos);
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").go(2);
  }
  form->zruszaznam();
  // The remaining rows keep their numbers; the gap left by 2 is not closed.
  EXPECT_EQ(f.column("SELECT idr_skv FROM _skvrez ORDER BY idr_skv"), (std::vector<std::string>{"1", "3"}));
  // Another form's rows stay.
  f.run("INSERT INTO _skvrez (id_skv, idr_skv) VALUES ('INY', 1)");
  // The foreign row also has line number 1, like a row of this form, so the cleanup has to match
  // on the form's id_skv; matching on the line number would delete it too.
  EXPECT_TRUE(form->Release());
  EXPECT_EQ(f.column("SELECT id_skv FROM _skvrez"), std::vector<std::string>{"INY"});

  // A form left at its defaults is no issue and reserves nothing, so the one row counted below is
  // still the foreign one.
  auto receipt = std::make_shared<sklprvyd>();
  ASSERT_TRUE(receipt->Show());
  receipt->pridajzaznam(false);
  EXPECT_EQ(f.count("_skvrez"), 1u);
  receipt->Release();
}

// An edited document: the values stored at the start and the header row as
// the save writes it.
struct Edit {
  std::shared_ptr<sklprvyd> form = std::make_shared<sklprvyd>();
  // The form is never shown, so the old values that a loader would store are set by hand. They
  // agree with the header row built below and with ncprcena, so an edit that changes nothing
  // yields no difference.
  Edit() {
    form->olddatum = Value::date(xb::julianFromYmd(2024, 2, 1));
    form->olddoklad = "P100";
    form->oldpartner = "0001";
    form->olddruhobr = "01";
    form->oldncprcena = 100;
    form->ncprcena = 100;
    auto& s = xb::session();
    // The cursor of the previous case may still be open in this session, and its alias has to be
    // free before it is created again.
    if (s.used("skl_dokl")) s.closeAlias("skl_dokl");
    auto& d = s.createCursor("skl_dokl", {xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("dod_list", 'C', 10),
                                          xb::dbf::field("datum", 'D', 8), xb::dbf::field("faktura", 'C', 16),
                                          xb::dbf::field("partner", 'C', 4), xb::dbf::field("druh_poh", 'C', 2)});
    xb::Row r;
    r.set("id_dl", Value::character("P100_k1")).set("dod_list", Value::character("P100"));
    r.set("datum", Value::date(xb::julianFromYmd(2024, 2, 1))).set("partner", Value::character("0001"));
    r.set("druh_poh", Value::character("01"));
    d.appendRow(r);
  }
  // Changes the header row as the save would have written it, while the old values in the form
  // stay, which creates the difference that the history reports.
  void change(const char* f, Value v) { xb::session().need("skl_dokl").replace(f, v); }
};

TEST(DocumentSql, TheChangeHistoryIsWrittenInsideTheSaveAndGoesWithItsRollback) {
  SqlFirm f;
  f.run("CREATE TABLE skl_dokl_hist (datum datetime, username varchar(20), kluc varchar(14), zmeny text)");
  const int h = int(f.app->sqlhndl);
  struct Case {
    const char* name;
    std::function<void(Edit&)> edit;
    bool commit;
    std::string zmeny;  // "" : no row
  };
  // Each change is one line of label, old value and new value, ended by CR LF. Amounts have two
  // decimals, so 120.5 is stored as 120.50, and dates are written day first, so 3 February 2024
  // becomes 03.02.2024.
  const std::vector<Case> cases = {
      {"price", [](Edit& e) { e.form->ncprcena = 120.5; }, true, "Cena bez DPH,100.00,120.50\r\n"},
      {"date and partner",
       [](Edit& e) {
         e.change("datum", Value::date(xb::julianFromYmd(2024, 2, 3)));
         e.change("partner", Value::character("0002"));
       },
       true, "Dátum,01.02.2024,03.02.2024\r\nPartner,0001,0002\r\n"},
      {"no change", [](Edit&) {}, true, ""},
      {"order form",
       [](Edit& e) {
         // The price does differ here, 100 against 150, so the missing row can only come from the
         // order form flag.
         e.form->lobjed = true;
         e.form->ncprcena = 150;
       },
       true, ""},
      {"rolled back", [](Edit& e) { e.form->ncprcena = 90; }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows committed by an earlier case would otherwise be counted in this one.
    f.run("DELETE FROM skl_dokl_hist");
    Edit e;
    c.edit(e);
    // From here the commit or rollback below decides whether the history row stays. The property
    // is set back to 1 before the table is read, so the next case starts from the same state.
    xb::odbc::setProp(h, "Transactions", 2);
    e.form->zapishistzmeny();
    if (c.commit) xb::odbc::commit(h);
    else xb::odbc::rollback(h);
    xb::odbc::setProp(h, "Transactions", 1);
    auto rows = f.column("SELECT zmeny FROM skl_dokl_hist");
    if (c.zmeny.empty()) {
      EXPECT_TRUE(rows.empty());
      continue;
    }
    ASSERT_EQ(rows.size(), 1u);
    auto raw = f.column("SELECT kluc FROM skl_dokl_hist");
    EXPECT_EQ(raw[0], "P100_k1");
    EXPECT_EQ(f.column("SELECT username FROM skl_dokl_hist")[0], "jana");
    // The text as stored, line ends included.
    std::string z;
    // If the query fails or returns no row, z stays empty and the comparison below fails instead
    // of reading through a null result.
    if (xb::odbc::exec(f.fixture, "SELECT zmeny FROM skl_dokl_hist", "_z") >= 0)
      if (const xb::odbc::ResultSet* rs = xb::odbc::result("_z"); rs && !rs->rows.empty()) z = rs->rows[0].at(0).str();
    EXPECT_EQ(z, c.zmeny);
  }
  // The statement went on the save's connection, the values as parameters.
  auto sent = f.sentWith("insert into skl_dokl_hist");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].sql.find("P100_k1"), std::string::npos);
}

// Records what the form asks of the shop clients.
class Client : public xb::Object {
 public:
  std::string type_eshop, cregion;
  // Points at the log of the form that created the client and does not own it, so the form has to
  // outlive the client.
  std::vector<std::string>* log = nullptr;
  std::string kind;
  XB_OBJECT_CLASS();
};
// The form receives the client as a plain xb::Object, so it can reach these properties and methods
// only by the names registered here. Both calls answer true, as a successful transfer would.
XB_DEFINE_CLASS(Client, xb::Object, b) {
  b.prop("type_eshop", &Client::type_eshop).prop("cregion", &Client::cregion);
  b.method("api_jsoncomm", [](Client& c, std::vector<Value>& a) {
    c.log->push_back("json " + c.type_eshop + " " + a.at(0).str());
    return Value::logical(true);
  });
  b.method("api_xmlcomm", [](Client& c, std::vector<Value>& a) {
    c.log->push_back("xml " + c.cregion + " " + a.at(0).str());
    return Value::logical(true);
  });
}

// Replaces the two places where the form would reach outside, creating a client and starting a
// connector, with log entries. Clients write to the same log, so it shows the order of all the
// steps.
class PushForm : public sklprvyd {
 public:
  std::vector<std::string> log;
  std::shared_ptr<xb::Object> novyklient(const std::string& trieda) override {
    auto c = std::make_shared<Client>();
    c->log = &log;
    c->kind = trieda;
    log.push_back("new " + trieda);
    return c;
  }
  // None of the expected logs holds a "run" entry, so a connector started by the push would make
  // the comparison fail.
  void spustikonektor(const std::string& trieda, const std::string& kod) override {
    log.push_back("run " + trieda + " " + kod);
  }
};

TEST(DocumentSql, TheStockPushReachesOnlyTheShopsOfTheDocumentsWarehouse) {
  SqlFirm f;
  f.run("CREATE TABLE s_esh_shops (type_shop varchar(3), sklady varchar(40), eshsta int)");
  // The four shops cover the selection: one with both warehouses, one with 001 only, one with an
  // empty list that must get nothing, and one for 002 that is switched off by eshsta 0.
  f.run("INSERT INTO s_esh_shops VALUES ('WQV', '001,002', 1)");
  f.run("INSERT INTO s_esh_shops VALUES ('SPB', '001', 1)");
  f.run("INSERT INTO s_esh_shops VALUES ('HRV', '', 1)");
  f.run("INSERT INTO s_esh_shops VALUES ('SPC', '002', 0)");
  // The push waits on the event loop. In virtual time the loop's clock jumps ahead, so the test
  // can require at least 2000 ms there and still less than 1000 ms of real time.
  xb::eventLoop().useVirtualTime(true);
  struct Case {
    const char* sklad;
    bool on;
    std::vector<std::string> log;
  };
  // Warehouse 002 reaches WQV alone, since SPC is switched off; 001 reaches WQV and SPB. With
  // leshopstav off even the query for the shops must not be sent.
  const std::vector<Case> cases = {
      {"002", true, {"new qvaro_webapi", "json WQV STA"}},
      {"001", true, {"new qvaro_webapi", "json WQV STA", "new pneub2b_webapi", "xml SK STA"}},
      {"002", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sklad) + (c.on ? " on" : " off"));
    auto form = std::make_shared<PushForm>();
    form->nsqlhndl = f.app->sqlhndl2;
    form->leshopstav = c.on;
    form->fa->sklad = c.sklad;
    f.server->clearSent();
    const int64_t loopFrom = xb::eventLoop().now();
    const auto wallFrom = std::chrono::steady_clock::now();
    form->eshopwritestate();
    const auto wall = std::chrono::steady_clock::now() - wallFrom;
    EXPECT_EQ(form->log, c.log);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count(), 1000);
    if (c.on) {
      EXPECT_GE(xb::eventLoop().now() - loopFrom, 2000);
      auto q = f.sentWith("from s_esh_shops");
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0].sql.find(c.sklad), std::string::npos);  // the warehouse goes as a parameter
    } else {
      EXPECT_TRUE(f.sentWith("s_esh_shops").empty());
    }
  }
  // The second shop of the tyre portal takes the Czech region.
  f.run("UPDATE s_esh_shops SET eshsta = 1 WHERE type_shop = 'SPC'");
  auto form = std::make_shared<PushForm>();
  form->nsqlhndl = f.app->sqlhndl2;
  form->leshopstav = true;
  form->fa->sklad = "002";
  form->eshopwritestate();
  EXPECT_EQ(form->log, (std::vector<std::string>{"new qvaro_webapi", "json WQV STA", "new pneub2b_webapi", "xml CZ STA"}));
}

}  // namespace
