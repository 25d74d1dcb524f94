// The form's mail, SMS, web-upload and portal transfers: the mail queue of a
// DBF firm sent to an aiosmtpd server on loopback, the history rows of a SQL
// firm on a recording connection, the brewery step, the SMS configuration,
// the web-upload file and the portal cursor handed to the stand-ins.
#include <gtest/gtest.h>

#include "frame/startapp.h"
#include "transfer/mail_transfers.h"
#include "transfer/qvrmail.h"
#include "transfer/tests/mail_test_util.h"
#include "xbase/text/codepage.h"
#include "transfer/trav_kom.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/vars/memfile.h"

using namespace mailtest;
using xb::Value;

namespace {

// The order of the thirteen fields is a contract: queueRow fills them by position, and other code
// addresses them by index, with 0 the recipient, 3 the sender, 4 the host, 5 the subject and 6 the
// body. A field inserted in the middle shifts all of these.
std::vector<xb::FieldDef> queueFields() {
  return {xb::dbf::field("e_mail_to", 'C', 60),   xb::dbf::field("e_mail_cc", 'C', 60),
          xb::dbf::field("e_mail_bcc", 'C', 60),  xb::dbf::field("e_mail_from", 'C', 60),
          xb::dbf::field("e_mail_host", 'C', 30), xb::dbf::field("e_mail_head", 'C', 60),
          xb::dbf::field("e_mail_text", 'M'),     xb::dbf::field("e_mail_att1", 'M'),
          xb::dbf::field("e_mail_fatt1", 'C', 40), xb::dbf::field("e_mail_type", 'C', 10),
          xb::dbf::field("faktura", 'C', 12),     xb::dbf::field("partner", 'C', 8),
          xb::dbf::field("lsended", 'L')};
}

// Gives every row the same copy recipient, so a mail whose main recipient is refused still has
// somebody to go to. The blanks around the body and after the invoice and partner numbers are
// deliberate: the tests expect the mail and the history values without them.
std::vector<Value> queueRow(const std::string& to, const std::string& head, const std::string& att,
                            const std::string& fatt, bool lsended = false) {
  auto c = [](const std::string& s) { return Value::character(s); };
  return {c(to),       c("kopia@zakaznik.sk"), c(""),       c("predaj@firma.sk"), c(""),
          c(head),     c("  <html><body>Telo " + head + "</body></html>  "),   c(att),
          c(fatt),     c("FA"),                c("2026/0042 "), c("P001 "), Value::logical(lsended)};
}

// One executed statement with the parameters it was given, kept apart so that a test can tell a
// bound value from one written into the SQL text.
struct Sent {
  std::string sql;
  std::vector<xb::odbc::Param> params;
};

// Writes down what execute receives and answers with a default Outcome; no database stands behind
// it. prepare refuses, so code under test has to go through execute. The log belongs to the test
// body and is already gone when TearDown disconnects, so the other methods must leave it alone.
class RecordingConnection : public xb::odbc::Connection {
 public:
  explicit RecordingConnection(std::vector<Sent>* log) : log_(log) {}
  xb::odbc::Outcome execute(std::string_view sql, std::vector<xb::odbc::Param>& p) override {
    // Both are copied, because sql is only a view and the parameters belong to the caller.
    log_->push_back({std::string(sql), p});
    return {};
  }
  std::unique_ptr<xb::odbc::Statement> prepare(std::string_view, xb::odbc::Outcome& e) override {
    e = xb::odbc::Outcome::failure("no statements");
    return nullptr;
  }
  xb::odbc::Outcome tables(std::string_view, std::string_view) override { return {}; }
  xb::odbc::Outcome columns(std::string_view) override { return {}; }
  bool commit(xb::odbc::Outcome&) override { return true; }
  bool rollback(xb::odbc::Outcome&) override { return true; }
  bool setProperty(xb::odbc::Property, int64_t, xb::odbc::Outcome&) override { return true; }
  int64_t property(xb::odbc::Property) const override { return 0; }

 private:
  std::vector<Sent>* log_;
};

class MailTransfers : public MailFixture {
 protected:
  void SetUp() override {
    MailFixture::SetUp();
    app = trav::createApp();
    app->caktfirma = "F01";
    form = std::make_shared<trav::trav_kom>();
  }
  void TearDown() override {
    // The handle is positive only in a test that attached a connection; the tests of a DBF firm
    // have nothing to disconnect.
    if (app && app->sqlhndl > 0) xb::odbc::disconnect(int(app->sqlhndl));
  }
  // The queue's rows after the transfer: (to, deleted, lsended).
  std::vector<std::tuple<std::string, bool, bool>> queue() {
    std::vector<std::tuple<std::string, bool, bool>> out;
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = dir / "e_email_temp.dbf";
    o.alias = "_q";
    o.newArea = true;
    // With the option on, deleted rows would be passed over, and the deletion mark is just what
    // the tests ask about. The old value is put back below so that a later transfer runs under its
    // own setting.
    bool was = xb::session().options.deleted;
    xb::session().options.deleted = false;
    auto& c = xb::session().use(o);
    for (c.goTop(); !c.eof(); c.skip())
      out.emplace_back(xb::alltrim(c.get("e_mail_to").str()), c.deleted(), c.get("lsended").asBool());
    // The table must not stay open under this alias, since a test may rebuild or transfer the
    // queue again afterwards.
    xb::session().closeAlias("_q");
    xb::session().options.deleted = was;
    return out;
  }
  std::shared_ptr<trav::startapp> app;
  std::shared_ptr<trav::trav_kom> form;
};

// Four rows cover four outcomes: row 0 goes out with its attachment, row 1 has its main recipient
// refused, row 2 names an attachment without content, and row 3 is deleted before the run. The
// server therefore gets three mails: row 0, the copy of row 1 and row 2.
TEST_F(MailTransfers, QueueOfADbfFirmIsSentAndTheSentRowsLeave) {
  int port = xbtest::freePort();
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  setText("e_msport", std::to_string(port));
  setNumber("e_mtimeout", 5);
  makeTable(dir / "e_email_temp.dbf", queueFields(),
            {queueRow("jan@zakaznik.sk", "Faktura 1", "OBSAH PRILOHY", "fa1.pdf"),
             queueRow("refuse@zakaznik.sk", "Faktura 2", "", "", true),
             queueRow("eva@zakaznik.sk", "Faktura 3", "   ", "fa3.pdf"),
             queueRow("zmazany@zakaznik.sk", "Zmazany", "", "")},
            {3});
  form->lhistory = true;  // a DBF firm writes no history all the same
  form->transfer("sendemails");

  // the refused row's copy recipient takes it: a partial delivery, not "sent"
  json m1 = srv.mail(1), partial = srv.mail(2), m2 = srv.mail(3);
  // A fatal check, because the fields of a null message cannot be compared below. On failure it
  // prints the messages shown and the mail error log.
  ASSERT_FALSE(m1.is_null()) << allShown() << xbtest::readFile(dir / "smtpchilkaterr.log");
  ASSERT_FALSE(m2.is_null());
  EXPECT_EQ(srv.count(), 3);
  // Only the copy address is left of the two recipients of row 1, which is why the row may not
  // count as sent.
  EXPECT_EQ(partial["rcpt_tos"], json::array({"kopia@zakaznik.sk"}));
  EXPECT_EQ(m1["subject"], "Faktura 1");
  EXPECT_EQ(m1["html"], "<html><body>Telo Faktura 1</body></html>");
  // The main and copy recipients are joined in this order, and the empty blind copy field adds no
  // entry.
  EXPECT_EQ(m1["rcpt_tos"], json::array({"jan@zakaznik.sk", "kopia@zakaznik.sk"}));
  EXPECT_EQ(m1["mail_from"], "predaj@firma.sk");
  ASSERT_EQ(m1["attachments"].size(), 1u);
  EXPECT_EQ(m1["attachments"][0]["name"], "fa1.pdf");
  EXPECT_EQ(unhex(m1["attachments"][0]["hex"]), "OBSAH PRILOHY");
  EXPECT_EQ(m2["subject"], "Faktura 3");
  EXPECT_TRUE(m2["attachments"].empty());  // a file name without content is no attachment

  // Reads the table again from disk. All four rows are still there, since sending marks a row as
  // deleted and does not pack the table.
  auto q = queue();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_TRUE(std::get<1>(q[0]));
  // the refused mail stays, unmarked even though an earlier run had marked it
  EXPECT_EQ(std::get<0>(q[1]), "refuse@zakaznik.sk");
  EXPECT_FALSE(std::get<1>(q[1]));
  // The row was built with lsended true, so false here proves that the transfer cleared the mark
  // and did not merely leave it untouched.
  EXPECT_FALSE(std::get<2>(q[1]));
  EXPECT_TRUE(std::get<1>(q[2]));
  EXPECT_FALSE(xb::session().used("e_email_temp"));
  // The total counts the records of the table, including the one deleted beforehand: 4, although
  // only three rows were worked through.
  EXPECT_EQ(form->nteplomercelkom, 4);
  // The text stays at the last row handled. That is the third one, as the deleted fourth row is
  // skipped.
  EXPECT_EQ(form->cpopis, "eva@zakaznik.sk");
}

// A program that writes its HTML in UTF-8 into the Windows-1250 queue: the
// table holds the UTF-8 bytes, and the mail carries the letters they spell.
TEST_F(MailTransfers, Utf8HtmlBodyOfAQueueRowArrivesWithItsLetters) {
  int port = xbtest::freePort();
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  setText("e_msport", std::to_string(port));
  setNumber("e_mtimeout", 5);
  const std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                           "</head><body>Faktúra č. 5</body></html>";
  auto row = queueRow("jan@zakaznik.sk", "Faktura 5", "", "");
  // Each UTF-8 byte is turned into the Windows-1250 character with that code, so writing the row
  // to the 1250 table gives the original bytes back. For example ú is C3 BA, becomes the two
  // characters Ăş, and is stored as C3 BA again.
  row[6] = Value::memo(xb::toUtf8(html, 1250));  // its bytes, read as Windows-1250
  makeTable(dir / "e_email_temp.dbf", queueFields(), {row});
  std::string fpt;
  // Memo text lies in the table's .fpt file, not in the .dbf, and the extension is compared in
  // lower case because its spelling may differ.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (xb::lower(e.path().extension().string()) == ".fpt") fpt = xbtest::readFile(e.path());
  // Proves the starting point before anything is sent: without the raw bytes in the table, the
  // comparison of the mail would not test the conversion.
  ASSERT_NE(fpt.find("Fakt\xC3\xBAra \xC4\x8D. 5"), std::string::npos) << "the table holds the UTF-8 bytes";
  form->transfer("sendemails");
  json m = srv.mail(1);
  ASSERT_FALSE(m.is_null()) << allShown() << srv.log();
  EXPECT_EQ(m["html"], html);
  EXPECT_NE(m["html"].get<std::string>().find("Faktúra č. 5"), std::string::npos);
}

// Two servers share one port on different loopback addresses, so the count of each shows which
// host a mail went to. The setting names the second server and the first row names the first. The
// second row has no host of its own and still follows the first row, giving 2 and 0.
TEST_F(MailTransfers, RowHostsAreKeptFromRowToRow) {
  int port = xbtest::freePort();
  SmtpServer a, b;
  ASSERT_TRUE(a.start(dir.str(), "127.0.0.2", port)) << a.log();
  ASSERT_TRUE(b.start(dir.str(), "127.0.0.3", port)) << b.log();
  setText("e_smsmai", "127.0.0.3");
  setText("e_msport", std::to_string(port));
  setNumber("e_mtimeout", 5);
  auto r1 = queueRow("jan@zakaznik.sk", "1", "", "");
  // Index 4 is e_mail_host; the other row keeps it empty.
  r1[4] = Value::character("127.0.0.2");
  makeTable(dir / "e_email_temp.dbf", queueFields(), {r1, queueRow("eva@zakaznik.sk", "2", "", "")});
  // a host named by the row keeps the caller's port
  form->Qvrmail->set("smtpport", Value::character(std::to_string(port)));
  form->transfer("sendemails");
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(b.count(), 0);
  EXPECT_EQ(a.mail(2)["subject"], "2");
}

// Of the two mails only the fully delivered one earns a history row; the refused one reaches its
// copy recipient but is not recorded. The recipient starts with two blanks to show that values are
// trimmed on the left as well.
TEST_F(MailTransfers, SqlFirmKeepsAHistoryRowPerSentMailThroughParameters) {
  int port = xbtest::freePort();
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  setText("e_msport", std::to_string(port));
  setNumber("e_mtimeout", 5);
  makeTable(dir / "e_email_temp.dbf", queueFields(),
            {queueRow("  jan@zakaznik.sk", "1", "", ""), queueRow("refuse@zakaznik.sk", "2", "", "")});
  std::vector<Sent> sent;
  app->lsql = true;
  // The connection passes to the ODBC layer, which gives back the handle that the form finds
  // through app; TearDown disconnects it.
  app->sqlhndl = xb::odbc::attach(std::make_unique<RecordingConnection>(&sent));
  form->lhistory = true;
  form->transfer("sendemails");
  // The recording holds every statement the run executed, so the ones for the history table are
  // picked out by its name.
  std::vector<Sent> inserts;
  for (const auto& s : sent)
    if (s.sql.find("e_email_hist") != std::string::npos) inserts.push_back(s);
  ASSERT_EQ(inserts.size(), 1u);
  // The time comes from the database server and is part of the SQL text, so it is missing from the
  // parameters below.
  EXPECT_NE(inserts[0].sql.find("GETDATE()"), std::string::npos);
  std::vector<std::string> values;
  for (const auto& p : inserts[0].params) values.push_back(p.value.str());
  // The order is recipient, copy, partner, invoice, type and subject. The stored "P001 " and
  // "2026/0042 " arrive without their trailing blank.
  EXPECT_EQ(values, (std::vector<std::string>{"jan@zakaznik.sk", "kopia@zakaznik.sk", "P001", "2026/0042", "FA", "1"}));

  // without the history switch (another program) nothing is written
  sent.clear();
  // A fresh queue takes the place of the old one, so the refused row is not tried again.
  makeTable(dir / "e_email_temp.dbf", queueFields(), {queueRow("jan@zakaznik.sk", "3", "", "")});
  form->lhistory = false;
  form->transfer("sendemails");
  for (const auto& s : sent) EXPECT_EQ(s.sql.find("e_email_hist"), std::string::npos);
  // Two mails from the first run, counting the copy of the refused one, and one from the second:
  // the switch stops the history but not the sending.
  EXPECT_EQ(srv.count(), 3);
}

// No queue table is created here. The transfer has to answer false and name the missing table in a
// message instead of throwing.
TEST_F(MailTransfers, FirmWithoutTheQueueSendsNothingAndGoesOn) {
  Value r = form->transfer("sendemails");
  EXPECT_FALSE(r.asBool());
  bool logged = false;
  for (const auto& s : presenter->shown) logged = logged || s.text.find("e_email_temp") != std::string::npos;
  EXPECT_TRUE(logged) << allShown();
}

// The log lines of the stand-ins that do nothing in this build.
std::vector<std::string> notAvailable(const xb::TestPresenter& p) {
  std::vector<std::string> out;
  for (const auto& s : p.shown)
    if (s.kind == "LOG" && s.text.find(" nie je v tejto zostave programu k dispozícii.") != std::string::npos)
      out.push_back(s.text);
  return out;
}

// The step depends on two settings together. "PIVODIST s.r.o." with an empty e_prazreg does
// nothing, with "pivodist" it runs in spite of the different case and the longer firm name, and
// "INA FIRMA" with the same e_prazreg does nothing again.
TEST_F(MailTransfers, BreweryStepRunsOnlyInItsInstallation) {
  // A reference to the shared list, so later calls show up in it by themselves and clear() empties
  // it for the next step.
  auto& calls = trav::mailStandInCalls();
  setText("e_regfir", "PIVODIST s.r.o.");
  trav::before_mails(*form);
  EXPECT_TRUE(calls.empty());  // no installation named for the feed
  setText("e_prazreg", "pivodist");
  trav::before_mails(*form);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "exp_prazdroj.export_inv_pra");
  EXPECT_EQ(calls[1].name, "exp_prazdroj.export_obr_pra");
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_EQ(calls[0].args[0].str(), "11");
  EXPECT_TRUE(form->Exp_prazdroj->get("lbatch").asBool());
  // the export is not built yet and says so, once per call
  auto lines = notAvailable(*presenter);
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 tests for a prefix, so the firm's name at the end of the line is left
  // open.
  EXPECT_EQ(lines[0].rfind("Prenos Exp_prazdroj.export_inv_pra(\"11\") pre firmu ", 0), 0u) << lines[0];
  calls.clear();
  setText("e_regfir", "INA FIRMA");
  trav::before_mails(*form);
  EXPECT_TRUE(calls.empty());
}

// A brewery feed that queues one mail, as the real one does in batch mode.
class FeedDouble : public xb::Object {
 public:
  // Folder of the queue table; the test must set it before the transfer runs, as the methods build
  // the path from it.
  std::string dir;
  std::vector<std::string> calls;
  XB_OBJECT_CLASS();
};

}  // namespace

// Both exports share one body. It notes the call and appends a mail to the queue whose subject is
// the method's own name, which lets the test recognise the two mails on the server.
XB_DEFINE_CLASS(FeedDouble, xb::Object, b) {
  for (const char* name : {"export_inv_pra", "export_obr_pra"}) {
    // The lambda outlives the loop, so it captures its own copy of the name.
    std::string n = name;
    b.method(n, [n](FeedDouble& o, std::vector<Value>& a) {
      o.calls.push_back(n + "(" + a[0].str() + ")");
      xb::SelectGuard keep;
      xb::UseOptions u;
      u.table = o.dir + "/e_email_temp.dbf";
      // A separate alias in a new work area keeps this opening apart from the transfer's own use
      // of the table.
      u.alias = "_feed";
      u.newArea = true;
      auto& c = xb::session().use(u);
      // The numbers are positions in queueFields: recipient, sender, subject and body. The
      // remaining fields stay blank, so the mail has one recipient and uses the host from the
      // settings.
      c.append({{0, Value::character("pivovar@brewery.sk")},
                {3, Value::character("predaj@firma.sk")},
                {5, Value::character(n)},
                {6, Value::character("<p>" + n + "</p>")}});
      xb::session().closeAlias("_feed");
      return Value::logical(true);
    });
  }
}

namespace {

// The queue starts empty, so both mails can only come from the feed. Were the queue read before
// the brewery step, the server would get nothing in this run.
TEST_F(MailTransfers, BreweryFeedIsQueuedBeforeTheQueueIsReadAndGoesInTheSameRun) {
  int port = xbtest::freePort();
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  setText("e_msport", std::to_string(port));
  setNumber("e_mtimeout", 5);
  setText("e_regfir", "PIVODIST s.r.o.");
  setText("e_prazreg", "PIVODIST");
  // The table must exist although it has no rows, because the feed opens it and appends to it.
  makeTable(dir / "e_email_temp.dbf", queueFields(), {});
  auto feed = std::make_shared<FeedDouble>();
  feed->dir = dir.str();
  form->Exp_prazdroj = feed;
  form->transfer("sendemails");
  EXPECT_EQ(feed->calls, (std::vector<std::string>{"export_inv_pra(11)", "export_obr_pra(11)"}));
  ASSERT_EQ(srv.count(), 2);
  EXPECT_EQ(srv.mail(1)["subject"], "export_inv_pra");
  EXPECT_EQ(srv.mail(2)["subject"], "export_obr_pra");
  for (const auto& r : queue()) EXPECT_TRUE(std::get<1>(r));
}

// ---- SMS ----

class SmsDouble : public xb::Object {
 public:
  // The channel is preset because a later step checks that an empty e_smstyp leaves it as it is.
  std::string ctypgsm = "GSMBRANA", c_ipadresa, c_ipport, c_email;
  double n_oneskor = 0;
  std::vector<std::string> calls;
  XB_OBJECT_CLASS();
};

}  // namespace

// The properties are bound to the members, so what the form assigns by name can be read directly
// by the test. The two methods only note their name and report success.
XB_DEFINE_CLASS(SmsDouble, xb::Object, b) {
  b.prop("ctypgsm", &SmsDouble::ctypgsm)
      .prop("c_ipadresa", &SmsDouble::c_ipadresa)
      .prop("c_ipport", &SmsDouble::c_ipport)
      .prop("c_email", &SmsDouble::c_email)
      .prop("n_oneskor", &SmsDouble::n_oneskor);
  b.method("senddavka", [](SmsDouble& o, std::vector<Value>&) {
    o.calls.push_back("senddavka");
    return Value::logical(true);
  });
  b.method("sendbatch", [](SmsDouble& o, std::vector<Value>&) {
    o.calls.push_back("sendbatch");
    return Value::logical(true);
  });
}

namespace {

// One object serves all steps, so its properties carry over from step to step while the list of
// calls is cleared where a step checks it.
TEST_F(MailTransfers, SmsConfigurationFromTheFileAndTheSettings) {
  auto z = std::make_shared<SmsDouble>();
  form->Smszak = z;
  // no v_gsm.mem: the box, and the transfer goes on with the settings
  setText("e_smstyp", "GSMBRANA");
  // The argument "BATCH" chooses sendbatch; the call without an argument further down chooses
  // senddavka.
  EXPECT_TRUE(form->transfer("sendgsm", {Value::character("BATCH")}).asBool());
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Nenašiel sa konfiguračný súbor pre odosielanie SMS");
  EXPECT_EQ(b[0].title, "Export SMS");
  EXPECT_EQ(z->calls, std::vector<std::string>{"sendbatch"});

  xb::saveMemEntries(dir / "v_gsm.mem", {{"v_gsmip", Value::character("10.0.0.9"), nullptr},
                                         {"v_gsmpo", Value::character("5000"), nullptr},
                                         {"v_gsmon", Value::number(7), nullptr}});
  z->calls.clear();
  form->transfer("sendgsm");
  EXPECT_EQ(z->c_ipadresa, "10.0.0.9");
  EXPECT_EQ(z->c_ipport, "5000");
  // The delay from the file is taken unchanged: 7 stays 7.
  EXPECT_EQ(z->n_oneskor, 7);
  EXPECT_EQ(z->calls, std::vector<std::string>{"senddavka"});

  setText("e_smsip", "127.0.0.5");
  setText("e_smspor", "6000");
  setNumber("v_smst", 2);
  setText("e_smsmai", "sms@brana.sk");
  // v_gsm.mem is still in place, so the new address and port show that filled settings win over
  // the file.
  form->transfer("sendgsm", {Value::number(1)});  // not a text: "ZAK"
  EXPECT_EQ(z->c_ipadresa, "127.0.0.5");
  EXPECT_EQ(z->c_ipport, "6000");
  // The delay from the settings is multiplied by 60, unlike the one from the file: 2 becomes 120.
  EXPECT_EQ(z->n_oneskor, 120);
  EXPECT_EQ(z->c_email, "sms@brana.sk");

  // an empty setting (the definition's default) leaves the object's channel
  z->calls.clear();
  setText("e_smstyp", "");
  EXPECT_TRUE(form->transfer("sendgsm", {Value::character("BATCH")}).asBool());
  EXPECT_EQ(z->ctypgsm, "GSMBRANA");
  // without any channel nothing is sent
  z->calls.clear();
  z->ctypgsm = "";
  EXPECT_FALSE(form->transfer("sendgsm", {Value::character("BATCH")}).asBool());
  EXPECT_TRUE(z->calls.empty());
}

// ---- web upload ----

TEST_F(MailTransfers, WebUploadFileReachesTheObject) {
  auto& calls = trav::mailStandInCalls();
  // Without its file this transfer shows the box and stops, whereas the SMS transfer goes on with
  // the settings.
  form->transfer("sendwww");
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Nenašiel sa konfiguračný súbor pre odosielanie opráv");
  EXPECT_EQ(b[0].title, "Export www");
  EXPECT_TRUE(calls.empty());

  auto c = [](const char* s) { return Value::character(s); };
  xb::saveMemEntries(dir / "v_wwwzak.mem", {{"v_wwdir", c("web"), nullptr},
                                            {"v_wwszak", c("zak.txt"), nullptr},
                                            {"v_wwspol", c("pol.txt"), nullptr},
                                            {"v_wwlpol", Value::logical(true), nullptr},
                                            {"v_wwspos", Value::number(3), nullptr},
                                            {"v_wwftpd", c("/in"), nullptr},
                                            {"v_wwserv", c("ftp.firma.sk"), nullptr},
                                            {"v_wwuser", c("web"), nullptr},
                                            {"v_wwpass", c("tajne"), nullptr},
                                            {"v_wwprg", c("po.exe"), nullptr},
                                            {"v_wwprox", c("proxy:8080"), nullptr},
                                            {"v_wwport", Value::number(21), nullptr},  // wrong type: left out
                                            {"v_wwperm", Value::logical(true), nullptr},
                                            {"v_wwqvrs", c("T"), nullptr}});          // wrong type: left out
  form->transfer("sendwww");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "wwwzak.sendwww");
  // nothing was sent, and the message log says why
  auto lines = notAvailable(*presenter);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Prenos Wwwzak.sendwww() pre firmu ", 0), 0u) << lines[0];
  // The reference is used after the second run too, which relies on the form keeping the same
  // object.
  xb::Object& w = *form->Wwwzak;
  EXPECT_EQ(w.get("cadresar").str(), "web");
  EXPECT_EQ(w.get("csuborpol").str(), "pol.txt");
  EXPECT_TRUE(w.get("lpoloz").asBool());
  EXPECT_EQ(w.get("nexpsub").toDouble(), 3);
  EXPECT_EQ(w.get("cheslo").str(), "tajne");
  EXPECT_EQ(w.get("cproxy").str(), "proxy:8080");
  // The number 21 was not accepted for a text property, so the port stays empty; in the same way
  // the text "T" leaves lqvrs false.
  EXPECT_EQ(w.get("cport").str(), "");
  EXPECT_TRUE(w.get("lperm").asBool());
  EXPECT_FALSE(w.get("lqvrs").asBool());
  // The file has neither v_wwktor nor v_wwpocd, so "A" and 0 are the defaults; the second file
  // replaces them with "V" and 14.
  EXPECT_EQ(w.get("cktore").str(), "A");
  EXPECT_EQ(w.get("npocdni").toDouble(), 0);
  // The object gets the password, but the recorded details of the call must not contain it.
  for (const auto& line : calls[0].detail) EXPECT_EQ(line.find("tajne"), std::string::npos);

  xb::saveMemEntries(dir / "v_wwwzak.mem",
                     {{"v_wwktor", c("V"), nullptr}, {"v_wwpocd", Value::number(14), nullptr}});
  form->transfer("sendwww");
  EXPECT_EQ(w.get("cktore").str(), "V");
  EXPECT_EQ(w.get("npocdni").toDouble(), 14);
}

// ---- portal hand-over ----

TEST_F(MailTransfers, PortalGetsTheGuarantorsOpenOrdersInOrder) {
  auto& calls = trav::mailStandInCalls();
  // Links a terminal number to a guarantor: 3 leads to SAMS, 4 to INY, and 9 used below has no
  // row.
  makeTable(dir / "v_terminal.dbf", {xb::dbf::field("id_prenos", 'N', 5), xb::dbf::field("id_garant", 'C', 6)},
            {{Value::number(3), Value::character("SAMS")}, {Value::number(4), Value::character("INY")}});
  auto c = [](const char* s) { return Value::character(s); };
  // For SAMS only Z0001 and Z0003 qualify: Z0002 drops out by its state U and Z0004 by its empty
  // intcgar. The rows are stored out of order, so the sorted result must come from the transfer.
  makeTable(dir / "zakazka.dbf",
            {xb::dbf::field("zakazka", 'C', 8), xb::dbf::field("id_garant", 'C', 6), xb::dbf::field("stav", 'C', 1),
             xb::dbf::field("intcgar", 'C', 10)},
            {{c("Z0003"), c("SAMS"), c("R"), c("G3")},
             {c("Z0001"), c("SAMS"), c("P"), c("G1")},
             {c("Z0002"), c("SAMS"), c("U"), c("G2")},
             {c("Z0004"), c("SAMS"), c("R"), c("")},
             {c("Z0005"), c("INY"), c("R"), c("G5")},
             {c("Z0006"), c(""), c("R"), c("G6")}});
  // Plays the part of the communication run, whose current row the transfer reads from "_autkom".
  // The cursor has to stay open during the transfer, so an old one is closed at the start of the
  // next run.
  auto run = [&](double term) {
    xb::SelectGuard keep;
    auto& s = xb::session();
    if (s.used("_autkom")) s.closeAlias("_autkom");
    s.select(s.freeArea());
    auto& a = s.createCursor("_autkom", {xb::dbf::field("id_term", 'N', 5)});
    a.append({{0, Value::number(term)}});
    form->transfer("sendsamsxml");
  };
  run(3);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(notAvailable(*presenter).size(), 1u);
  EXPECT_EQ(notAvailable(*presenter)[0].rfind("Prenos expdirsam3() pre firmu ", 0), 0u);
  // Each line begins with the order number; the two columns after it come out as six blanks each.
  EXPECT_EQ(calls[0].detail, (std::vector<std::string>{"Z0001|      |      ", "Z0003|      |      "}));
  EXPECT_EQ(xb::alltrim(form->id_garant), "SAMS");
  // The transfer must close the tables it opened as well as its own cursor; the second run opens
  // them anew.
  EXPECT_FALSE(xb::session().used("v_terminal"));
  EXPECT_FALSE(xb::session().used("zakazka"));
  EXPECT_FALSE(xb::session().used("_zakeacem"));

  run(9);  // no link: the orders without a guarantor
  ASSERT_EQ(calls.size(), 2u);
  // The guarantor is blank for terminal 9, and Z0006 is the order whose guarantor is blank too.
  EXPECT_EQ(calls[1].detail, (std::vector<std::string>{"Z0006|      |      "}));
}

}  // namespace
