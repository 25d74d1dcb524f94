// The mail and SMS transfers through the real program: travkom started as
// TRAVMAIL and TRAVSMS in a start folder of its own, its installation
// settings read from the files it reads at start-up, talking to an aiosmtpd
// server and a gateway stub on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "transfer/tests/mail_test_util.h"
#include "transfer/tests/sms_test_util.h"
#include "transfer/tests/travkom_test_util.h"
#include "xbase/os/process.h"
#include "xbase/os/sysinfo.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

namespace fs = std::filesystem;
using nlohmann::json;
using xb::Value;

namespace {

// The trailing slash matters: program names such as TRAVMAIL are appended to this string directly.
const std::string kBin = std::string(XB_BINARY_DIR) + "/apps/travkom/";

Value C(const std::string& s) { return Value::character(s); }

// One installation in scratch folders. Everything the program should find or leave goes under dir,
// its start folder. The peers' files, the captured output and TMPDIR go under tmp, so they do not
// mix with it. Members are destroyed in reverse order, so the runtime scope ends before either
// folder object does.
struct Program {
  xbtest::TempDir dir{"travmail-bin"};
  xbtest::TempDir tmp{"travmail-bintmp"};
  xb::RuntimeScope scope;  // for writing the tables

  // Only FIRMA1 is made here, and rows() looks for tables there. A test with another firm has to
  // create that folder before writing tables into it.
  Program() { fs::create_directories(dir.path() / "FIRMA1"); }

  // The definition table of the installation settings and the settings file
  // of the start folder; `machine` goes to the machine's own settings file.
  void settings(const std::vector<std::pair<std::string, std::string>>& defs, const std::string& ini,
                const std::string& machine = {}) {
    // Has to run before run(), because the child reads these files when it starts.
    fs::create_directories(dir.path() / "DBQVTABINI");
    std::vector<std::vector<Value>> rows;
    // Each definition becomes a row with an empty default, for example e_msport, C and an empty
    // defahodn. A value the test relies on therefore has to come from one of the two ini files.
    for (const auto& [name, typ] : defs) rows.push_back({C(name), C(typ), C("")});
    mailtest::makeTable((dir.path() / "DBQVTABINI" / "qvaroini.dbf").string(),
                        {xb::dbf::field("premenna", 'C', 30), xb::dbf::field("typ", 'C', 1),
                         xb::dbf::field("defahodn", 'C', 60)},
                        rows);
    // Written even when ini is empty, so the SMS tests start with an existing file that sets
    // nothing.
    xbtest::writeFile(dir / "qvaroini.ini", ini);
    if (!machine.empty()) {
      // The folder bears the name of the computer running the test, so it is asked for at run time
      // and not fixed in the test.
      fs::path m = dir.path() / "hwprofily" / xb::os::computerName();
      fs::create_directories(m);
      xbtest::writeFile((m / "qvaroini.ini").string(), machine);
    }
  }
  // Blocks until the child ends or 60 seconds pass, so the files it wrote can be read afterwards.
  // Start and finish are checked with EXPECT, so a failure is recorded and the caller still gets
  // to its own checks and their log output.
  int run(const std::string& exe) {
    xb::os::RunOptions o;
    o.folder = dir.str();
    o.extraEnv = {"TMPDIR=" + tmp.str()};
    o.stdoutFile = tmp / "stdout.txt";
    o.stderrFile = tmp / "stderr.txt";
    auto r = xb::os::runProgram({exe}, 60000, o);
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_TRUE(r.finished) << exe;
    return r.exitCode;
  }
  // A missing file reads as empty text, which lets failure messages quote a log that was never
  // written. A caller cannot tell a missing file from an empty one.
  std::string file(const std::string& name) const {
    return fs::exists(dir.path() / name) ? xbtest::readFile(dir.path() / name) : std::string();
  }
  // Counts line ends, not lines: "a\nb" gives 1, and a missing file gives 0.
  size_t lineCount(const std::string& name) const {
    std::string t = file(name);
    return size_t(std::count(t.begin(), t.end(), '\n'));
  }
  // (deleted, fields) of every row of a firm table.
  std::vector<std::pair<bool, xb::Row>> rows(const std::string& table) {
    xb::SelectGuard keep;
    // With SET DELETED on, the loop would skip rows marked deleted. The mail test needs them,
    // because a delivered mail is recognised by that mark.
    xb::rt().set.deleted = false;
    xb::session().options.deleted = false;
    xb::UseOptions o;
    o.table = (dir.path() / "FIRMA1" / (table + ".dbf")).string();
    o.alias = "_chk";
    // The table gets a work area of its own and is closed again by its alias, so the next call can
    // use _chk again.
    o.newArea = true;
    auto& c = xb::session().use(o);
    std::vector<std::pair<bool, xb::Row>> out;
    for (c.goTop(); !c.eof(); c.skip()) out.emplace_back(c.deleted(), c.scatterRow());
    xb::session().closeAlias("_chk");
    return out;
  }
};

// Character fields are padded with blanks to their width, 60 for e_mail_to, so they need trimming
// before a comparison. The field must exist in the row, since the result of find is used
// unchecked.
std::string trimmed(const xb::Row& r, const char* f) { return xb::alltrim(r.find(f)->str()); }

// Three mails are queued and the server answers 550 to the second, whose recipient begins with
// "refuse". The run still has to end with 0, deliver the mails on either side and mark just those
// two rows deleted.
TEST(MailProgram, TravmailDeliversTheQueueAndKeepsTheRefusedRow) {
  Program p;
  int port = xbtest::freePort();
  mailtest::SmtpServer srv;
  ASSERT_TRUE(srv.start(p.tmp.str(), "127.0.0.1", port)) << srv.log();
  // The port is picked at run time, so the ini text is put together here. It is quoted because
  // e_msport is defined as type C, while e_mtimeout is N and stands bare.
  p.settings({{"e_smsmai", "C"}, {"e_msport", "C"}, {"e_mtimeout", "N"}, {"e_macc", "C"}},
             "e_smsmai = '127.0.0.1'\r\ne_msport = '" + std::to_string(port) +
                 "'\r\ne_mtimeout = 5.0000\r\ne_macc = 'odosielatel@firma.sk'\r\n");
  travtest::writeFirmList(p.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
  travtest::writeTravKom(p.dir.str(), {{"_eml", "FIRMA1"}});
  mailtest::makeTable(
      (p.dir.path() / "FIRMA1" / "e_email_temp.dbf").string(),
      {xb::dbf::field("e_mail_to", 'C', 60), xb::dbf::field("e_mail_from", 'C', 60),
       xb::dbf::field("e_mail_head", 'C', 60), xb::dbf::field("e_mail_text", 'M'), xb::dbf::field("e_mail_att1", 'M'),
       xb::dbf::field("e_mail_fatt1", 'C', 40), xb::dbf::field("lsended", 'L')},
      {{C("jan@zakaznik.sk"), C("predaj@firma.sk"), C("Faktura 1"), C("<html><body><p>Prva</p></body></html>"),
        C("%PDF-1 prva"), C("fa1.pdf"), Value::logical(false)},
       {C("refuse@zakaznik.sk"), C("predaj@firma.sk"), C("Faktura 2"), C("<p>Druha</p>"), C("druha"),
        C("fa2.pdf"), Value::logical(false)},
       {C("eva@zakaznik.sk"), C("predaj@firma.sk"), C("Faktura 3"), C("<p>Tretia</p>"), C(""), C("fa3.pdf"),
        Value::logical(false)}});

  EXPECT_EQ(p.run(kBin + "TRAVMAIL"), 0) << p.file("travmail-messages.log");

  // The server numbers a mail when its data arrives, so the refused one takes no number and mail 2
  // is "Faktura 3". Each call waits up to 3 seconds for its file and gives null otherwise, hence
  // the two ASSERTs before any field is read.
  json m1 = srv.mail(1), m2 = srv.mail(2);
  ASSERT_FALSE(m1.is_null()) << p.file("travmail-messages.log") << srv.log();
  ASSERT_FALSE(m2.is_null()) << p.file("travmail-messages.log");
  // Rules out a third stored mail, which the two lookups above would not notice.
  EXPECT_EQ(srv.count(), 2);
  EXPECT_EQ(m1["subject"], "Faktura 1");
  EXPECT_EQ(m1["rcpt_tos"], json::array({"jan@zakaznik.sk"}));
  EXPECT_NE(m1["html"].get<std::string>().find("<p>Prva</p>"), std::string::npos) << m1["html"];
  ASSERT_EQ(m1["attachments"].size(), 1u);
  EXPECT_EQ(m1["attachments"][0]["name"], "fa1.pdf");
  EXPECT_EQ(mailtest::unhex(m1["attachments"][0]["hex"]), "%PDF-1 prva");
  EXPECT_EQ(m2["subject"], "Faktura 3");
  EXPECT_EQ(m2["rcpt_tos"], json::array({"eva@zakaznik.sk"}));
  EXPECT_EQ(m2["html"], "<p>Tretia</p>");
  // a file name without content sends no attachment
  EXPECT_TRUE(m2["attachments"].empty()) << m2["attachments"];

  // Read after the child has ended. In each pair, first is the deleted mark and second holds the
  // fields.
  auto q = p.rows("e_email_temp");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_TRUE(q[0].first);
  EXPECT_FALSE(q[1].first);
  EXPECT_FALSE(q[1].second.find("lsended")->asBool());
  EXPECT_EQ(trimmed(q[1].second, "e_mail_to"), "refuse@zakaznik.sk");
  EXPECT_TRUE(q[2].first);
  // One line for the single _eml entry, although three mails were queued.
  EXPECT_EQ(p.lineCount("travmail.log"), 1u) << p.file("travmail.log");
  EXPECT_NE(p.file("travmail.log").find("_eml"), std::string::npos);
}

// The SMS queue with one row through the gateway stub, its address in the
// machine's settings; `gsmMem` also writes v_gsm.mem naming a dead port,
// which the settings win over.
struct SmsRun {
  // The gateway is declared after p and so destroyed before the folders that hold its files.
  Program p;
  int port = xbtest::freePort();
  smstest::Peer gw;

  // Returns void because ASSERT_TRUE needs that. A failed ASSERT leaves this function but not the
  // test that called it.
  void start(bool gsmMem) {
    ASSERT_TRUE(gw.start(p.tmp.str(), "gateway", std::to_string(port)));
    xbtest::writeFile(p.tmp / "mode", "reply 10");
    std::string machine = "e_smstyp = 'GSMBRANA'\r\ne_smstout = 5.0000\r\n";
    machine += "e_smsip = '127.0.0.1'\r\ne_smspor = '" + std::to_string(port) + "'\r\n";
    // The start folder's ini stays empty, so type, address, port and timeout all come from the
    // machine's file.
    p.settings({{"e_smstyp", "C"}, {"e_smsip", "C"}, {"e_smspor", "C"}, {"e_smstout", "N"}}, "", machine);
    // The stub already listens on its port, so the free port written here is a different one. A
    // request that still reaches the stub shows that the settings were used.
    if (gsmMem)
      xb::saveMemEntries((p.dir.path() / "v_gsm.mem").string(),
                         {{"v_gsmip", C("127.0.0.1"), nullptr},
                          {"v_gsmpo", C(std::to_string(xbtest::freePort())), nullptr}});
    travtest::writeFirmList(p.dir.str(), {{"FIRMA1", "Firma jedna", 1}});
    travtest::writeTravKom(p.dir.str(), {{"_smb", "FIRMA1"}});
    mailtest::makeTable((p.dir.path() / "FIRMA1" / "e_sms_temp.dbf").string(),
                        {xb::dbf::field("id_riadok", 'I'), xb::dbf::field("telefon", 'C', 20),
                         xb::dbf::field("message", 'C', 160), xb::dbf::field("sent", 'T'),
                         xb::dbf::field("ident", 'C', 10), xb::dbf::field("zakazka", 'C', 10)},
                        {{Value::integer(1), C("0905222222"), C("Vase auto je pripravene"), Value::datetime(0), C(""),
                          C("")}});
    // without the firm's gateway file its stop message makes the run a failed one
    EXPECT_EQ(p.run(kBin + "TRAVSMS"), gsmMem ? 0 : 2);
  }
  // Turns the stub's file, one hex line per request, into "number|text". After three leading bytes
  // come two fields, each ended by a NUL. For 0905222222 the first NUL is at 13, so the number is
  // the 10 bytes from 3 and the text starts at 14.
  std::vector<std::string> requests() const {
    std::string all = fs::exists(p.tmp / "requests") ? xbtest::readFile(p.tmp / "requests") : std::string();
    std::vector<std::string> out;
    // A last line without its line end is left out, so a half-written request is not decoded.
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string b = mailtest::unhex(all.substr(at, nl - at));
      size_t nul = b.find('\0', 3);
      size_t end = b.find('\0', nul + 1);
      out.push_back(b.substr(3, nul - 3) + "|" + b.substr(nul + 1, end - nul - 1));
    }
    return out;
  }
  // Counts files whose name starts with smslog_ in the start folder and in FIRMA1. The iterator
  // does not descend, so a file in FIRMA1 is counted once.
  int smsLogs() const {
    int n = 0;
    for (const auto& folder : {p.dir.path(), p.dir.path() / "FIRMA1"})
      for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().rfind("smslog_", 0) == 0;
    return n;
  }
};

TEST(MailProgram, TravsmsSendsTheQueueWithOrWithoutTheGatewayFile) {
  for (bool gsmMem : {true, false}) {
    SCOPED_TRACE(gsmMem ? "v_gsm.mem" : "settings only");
    // A new SmsRun for each pass gives it its own folders, port and queue, so the counts below
    // start from zero.
    SmsRun r;
    r.start(gsmMem);
    std::string messages = r.p.file("travsms-messages.log");
    EXPECT_EQ(r.requests(), (std::vector<std::string>{"0905222222|Vase auto je pripravene"})) << messages;
    auto q = r.p.rows("e_sms_temp");
    ASSERT_EQ(q.size(), 1u);
    // The row was written with datetime 0, so any other value shows that the program stamped it as
    // sent.
    EXPECT_NE(q[0].second.find("sent")->dtMs(), 0) << messages;
    EXPECT_EQ(r.smsLogs(), 1);
    EXPECT_EQ(r.p.lineCount("travsms.log"), 1u) << r.p.file("travsms.log");
    EXPECT_NE(r.p.file("travsms.log").find("_smb"), std::string::npos);
    // The message about the missing gateway file has to appear in the pass without v_gsm.mem and
    // only there.
    const bool missing = messages.find("Nenašiel sa konfiguračný súbor pre odosielanie SMS") != std::string::npos;
    EXPECT_EQ(missing, !gsmMem) << messages;
  }
}

// Two firms, each with its own gateway file: the first firm's gateway is
// down. Its queue waits, the message log names the firm and the number, and
// the second firm's queue is still sent in the same run.
TEST(MailProgram, TravsmsServesTheNextFirmWhenAGatewayIsDown) {
  Program p;
  fs::create_directories(p.dir.path() / "FIRMA2");
  int port = xbtest::freePort();
  smstest::Peer gw;
  ASSERT_TRUE(gw.start(p.tmp.str(), "gateway", std::to_string(port)));
  xbtest::writeFile(p.tmp / "mode", "reply 10");
  // No address or port is set here, unlike in SmsRun, so each firm's own v_gsm.mem decides where
  // its queue goes.
  p.settings({{"e_smstyp", "C"}, {"e_smstout", "N"}}, "", "e_smstyp = 'GSMBRANA'\r\ne_smstout = 5.0000\r\n");
  auto gateway = [&](const std::string& firm, int at) {
    xb::saveMemEntries((p.dir.path() / firm / "v_gsm.mem").string(),
                       {{"v_gsmip", C("127.0.0.1"), nullptr}, {"v_gsmpo", C(std::to_string(at)), nullptr}});
  };
  gateway("FIRMA1", xbtest::freePort());  // nobody listens there
  gateway("FIRMA2", port);
  travtest::writeFirmList(p.dir.str(), {{"FIRMA1", "Firma jedna", 1}, {"FIRMA2", "Firma dva", 1}});
  // The firm with the dead gateway is listed first, so its failure comes before the firm that has
  // to be served.
  travtest::writeTravKom(p.dir.str(), {{"_smb", "FIRMA1"}, {"_smb", "FIRMA2"}});
  for (const auto& [firm, number] : {std::pair{"FIRMA1", "0905111111"}, std::pair{"FIRMA2", "0905222222"}})
    mailtest::makeTable((p.dir.path() / firm / "e_sms_temp.dbf").string(),
                        {xb::dbf::field("id_riadok", 'I'), xb::dbf::field("telefon", 'C', 20),
                         xb::dbf::field("message", 'C', 160), xb::dbf::field("sent", 'T'),
                         xb::dbf::field("ident", 'C', 10), xb::dbf::field("zakazka", 'C', 10)},
                        {{Value::integer(0), C(number), C(std::string("Sprava pre ") + firm), Value::datetime(0), C(""),
                          C("")}});
  // One failed firm is enough for exit code 2, even though the other queue was sent.
  EXPECT_EQ(p.run(kBin + "TRAVSMS"), 2);
  std::string messages = p.file("travsms-messages.log");
  std::string all = fs::exists(p.tmp / "requests") ? xbtest::readFile(p.tmp / "requests") : std::string();
  // Exactly one request reached the stub, and the next check shows it was the second firm's.
  // Decoding the whole text works because there is one line: unhex takes digits in pairs and drops
  // the single line end left over.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << messages;
  EXPECT_NE(mailtest::unhex(all).find("0905222222"), std::string::npos) << messages;
  size_t line = messages.find("SMS firmy FIRMA1 na číslo 0905111111");
  EXPECT_NE(line, std::string::npos) << messages;
  // The failed firm gets its line as well, one for each _smb entry.
  EXPECT_EQ(p.lineCount("travsms.log"), 2u) << p.file("travsms.log");
}

}  // namespace
