// The mail transfer inside the communication run: TRAVMAIL walks its "_eml"
// row over a DBF firm, sends the firm's queue to an aiosmtpd server on
// loopback and writes one line to its run log.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/startapp.h"
#include "transfer/mail_transfers.h"
#include "transfer/qvrmail.h"
#include "transfer/tests/mail_test_util.h"
#include "transfer/tests/travkom_test_util.h"
#include "transfer/trav_kom.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"

using namespace mailtest;
using xb::Value;

namespace {

// The run list holds an "_eml" and an "_sms" row for the same firm. Under the program name
// TRAVMAIL only the first may be worked through, which the single mail and the single log line
// prove.
TEST(MailTransfersWalk, TravmailSendsTheQueueOfItsRowsFirm) {
  xbtest::TempDir dir{"travmail-run"};
  xbtest::TempDir tmp{"travmail-tmp"};
  // Copied into a string, because the pointer from getenv need not survive the setenv below. An
  // unset variable and an empty one are treated alike.
  std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", tmp.str().c_str(), 1);
  {
    // The inner block ends the runtime before TMPDIR is put back and the temporary folders are
    // removed.
    xb::RuntimeScope scope;
    auto shown = std::make_shared<xb::TestPresenter>();
    std::filesystem::create_directories(dir.path() / "FIRMA1");
    xb::os::setDefaultFolder(dir.str());
    xb::setStartFolder(dir.str());
    xb::setPresenter(shown);
    xb::setProgramName("TRAVMAIL");
    xb::rt().clock.setFixed(xb::makeDatetime(2026, 12, 21, 6, 0, 1));
    travtest::registerFirmList();
    travtest::registerSqlEngineDouble();
    // Clears earlier registrations, so it must come before registerMail; the call at the end keeps
    // this test's transfers from reaching others.
    trav::trav_kom::resetTransfers();
    trav::createApp();
    trav::registerMail();

    int port = xbtest::freePort();
    SmtpServer srv;
    ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
    xb::vars().declarePublic("e_smsmai").value = Value::character("127.0.0.1");
    xb::vars().declarePublic("e_msport").value = Value::character(std::to_string(port));
    xb::vars().declarePublic("e_mtimeout").value = Value::number(5);

    travtest::writeFirmList(dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    travtest::writeTravKom(dir.str(), {{"_eml", "FIRMA1"}, {"_sms", "FIRMA1"}});
    auto c = [](const std::string& s) { return Value::character(s); };
    // The queue has only five columns, so the transfer must also cope without the copy, host,
    // attachment and history fields.
    makeTable((dir.path() / "FIRMA1" / "e_email_temp.dbf").string(),
              {xb::dbf::field("e_mail_to", 'C', 60), xb::dbf::field("e_mail_from", 'C', 60),
               xb::dbf::field("e_mail_head", 'C', 60), xb::dbf::field("e_mail_text", 'M'),
               xb::dbf::field("lsended", 'L')},
              {{c("jan@zakaznik.sk"), c("predaj@firma.sk"), c("Faktura"), c("<p>Telo</p>"), Value::logical(false)}});

    auto form = std::make_shared<trav::trav_kom>();
    form->Load();
    xb::forms().add(form);
    // Init carries out the whole run, so the mail and the log can be checked as soon as the form
    // is released.
    EXPECT_TRUE(form->Init());
    xb::forms().release(form.get());

    json got = srv.mail(1);
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(got["subject"], "Faktura");
    EXPECT_EQ(got["html"], "<p>Telo</p>");
    EXPECT_EQ(srv.count(), 1);
    std::string log = xbtest::readFile(dir / "travmail.log");
    // One line break means one row logged; the check after it shows that it was the "_eml" row.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("_eml"), std::string::npos) << log;

    // the sent row left the firm's queue
    xb::UseOptions o;
    o.table = (dir.path() / "FIRMA1" / "e_email_temp.dbf").string();
    o.alias = "_q";
    o.newArea = true;
    // Deleted rows have to be visible, or goTop would pass over the sent row and find the end of
    // the table. Nothing is restored, as the runtime ends with this block.
    xb::session().options.deleted = false;
    xb::rt().set.deleted = false;
    auto& q = xb::session().use(o);
    q.goTop();
    ASSERT_FALSE(q.eof());
    EXPECT_TRUE(q.deleted());
    xb::session().closeAlias("_q");
    trav::trav_kom::resetTransfers();
    trav::releaseApp();
  }
  if (savedTmp.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
}

}  // namespace
