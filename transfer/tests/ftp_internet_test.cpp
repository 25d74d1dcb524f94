// ftp_internet against a real FTP server on 127.0.0.1 (see ftp_test_util.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "ftp_test_util.h"
#include "transfer/ftp_internet.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace xbtest;
using ftptest::ProgressForm;

namespace {

const char* kUser = "prenos";
const char* kPassword = "Tajne-Heslo-93";

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class FtpInternetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 5), 10 * 3600 * 1000));
    xb::setProgramName("XBTEST");
    presenter_ = std::make_shared<xb::TestPresenter>();
    xb::setPresenter(presenter_);
    registerFtpInternet();
    fs::create_directories(root() + "/ftp");
    fs::create_directories(local());
    port_ = freePort();
    ASSERT_TRUE(ftptest::startScript(server_, dir_, "ftpd", ftptest::kFtpServer,
                                     {std::to_string(port_), root(), kUser, kPassword}))
        << readFile(dir_.str("ftpd.log"));
    ftp_ = std::dynamic_pointer_cast<ftp_internet>(xb::createObject("ftp_internet"));
    ASSERT_TRUE(ftp_);
    ftp_->lcserver = "127.0.0.1";
    ftp_->nftpport = port_;
    ftp_->lcusername = kUser;
    ftp_->lcpassword = kPassword;
    ftp_->ntimeout = 5;
    form_ = std::make_shared<ProgressForm>();
    xb::forms().add(form_);
  }

  std::string root() const { return dir_.str("root"); }
  std::string local() const { return dir_.str("local"); }
  std::vector<xb::TestPresenter::Shown> boxes() const {
    std::vector<xb::TestPresenter::Shown> out;
    for (auto& s : presenter_->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s);
    return out;
  }

  xb::RuntimeScope scope_;
  TempDir dir_{"ftpint"};
  Server server_;
  int port_ = 0;
  std::shared_ptr<xb::TestPresenter> presenter_;
  std::shared_ptr<ftp_internet> ftp_;
  std::shared_ptr<ProgressForm> form_;
};

TEST(FtpInternetPlain, FullAddressJoinsBaseAndSubfolder) {
  xb::RuntimeScope scope;
  struct Case {
    const char *base, *sub, *want;
  } cases[] = {{"ftp/", "data/", "ftp/data"}, {"/ftp", "", "/ftp"}, {"", "data", "data"},
               {"", "", ""},                  {" ftp ", " in ", "ftp/in"}, {"/", "", ""}};
  ftp_internet f;
  for (auto& c : cases) {
    f.lcadresar = c.base;
    f.lcpodadresar = c.sub;
    f.ftp_fulladr();
    EXPECT_EQ(f.lcfulladr, c.want) << "'" << c.base << "' + '" << c.sub << "'";
  }
  // By name, as code from data reaches it.
  f.set("lcadresar", xb::Value::character("a"));
  f.set("lcpodadresar", xb::Value::character("b/"));
  f.call("ftp_fulladr");
  EXPECT_EQ(f.get("lcfulladr").str(), "a/b");
}

TEST(FtpInternetPlain, FileTimesAndByteValues) {
  xb::RuntimeScope scope;
  // 2024-03-05 14:07:09.5 as a FILETIME: seconds since 1601 times 10^7.
  int64_t days = xb::julianFromYmd(2024, 3, 5) - xb::julianFromYmd(1601, 1, 1);
  uint64_t ticks = (uint64_t(days) * 86400 + 14 * 3600 + 7 * 60 + 9) * 10000000u + 5000000u;
  std::string ft(8, '\0');
  for (int i = 0; i < 8; ++i) ft[size_t(i)] = char((ticks >> (8 * i)) & 0xff);
  xb::Value t = ftp_internet::parsefiletime(ft);
  EXPECT_EQ(t.dtMs(), xb::datetimeFrom(xb::julianFromYmd(2024, 3, 5), (14 * 3600 + 7 * 60 + 9) * 1000));

  EXPECT_EQ(ftp_internet::chartobin(std::string("\x01\x02", 2)), 513);
  EXPECT_EQ(ftp_internet::chartobin(std::string("\xff\xff\xff\xff", 4)), 4294967295.0);
  EXPECT_EQ(ftp_internet::chartobin(""), 0);
  EXPECT_EQ(ftp_internet::num2dword(-1), std::string("\xff\xff\xff\xff", 4));
  EXPECT_EQ(ftp_internet::num2dword(0x01020304), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(ftp_internet::num2word(258), std::string("\x02\x01", 2));
  EXPECT_EQ(ftp_internet::buf2dword(ftp_internet::num2dword(3000000000.0)), 3000000000.0);
}

TEST(FtpInternetPlain, DefaultsAndProgressMirroring) {
  xb::RuntimeScope scope;
  registerFtpInternet();
  auto f = xb::createObject("ftp_internet");
  EXPECT_EQ(f->get("nftpport").toDouble(), 21);
  EXPECT_TRUE(f->get("lpassive").asBool());
  EXPECT_EQ(f->get("ntimeout").toDouble(), 25);
  EXPECT_EQ(f->get("lcadresar").str(), "ftp");
  EXPECT_EQ(f->get("nftpworkbuffersize").toDouble(), 4096);
  EXPECT_TRUE(f->get("ldelsource").asBool());
  EXPECT_FALSE(f->get("ldelsourceftp").asBool());
  EXPECT_TRUE(f->get("lpermanent").asBool());
  EXPECT_EQ(f->get("nhttpport").toDouble(), 80);

  // Without an active form the hooks only store.
  f->set("ftpvelkost", xb::Value::number(10));
  EXPECT_EQ(f->get("ftpvelkost").toDouble(), 10);
  auto form = std::make_shared<ProgressForm>();
  xb::forms().add(form);
  f->set("ftpvelkost", xb::Value::number(1234));
  f->set("ftpprenesene", xb::Value::character("567"));
  EXPECT_EQ(f->get("ftpprenesene").str(), "567");
  EXPECT_EQ(form->nteplomercelkom, 1234);
  EXPECT_EQ(form->nteplomer, 567);
  // A form without the properties is left alone.
  auto other = std::make_shared<xb::EmptyObject>();
  xb::forms().add(other);
  f->set("ftpprenesene", xb::Value::character("9"));
  EXPECT_EQ(form->nteplomer, 567);
  EXPECT_FALSE(other->hasProperty("nteplomer"));
}

TEST_F(FtpInternetTest, ConnectChoosesPassiveModeProxyAndPort) {
  writeFile(root() + "/ftp/a.txt", "active mode data");
  // The server's address holds the fragment: passive mode goes off, and stays off.
  ftp_->lcbezpasiv = "127.0";
  ASSERT_TRUE(ftp_->ftpconect()) << ftp_->cerrormsg;
  EXPECT_FALSE(ftp_->lpassive);
  EXPECT_FALSE(ftp_->lastConnect().passive);
  EXPECT_NE(ftp_->hipsession, 0);
  EXPECT_NE(ftp_->hftpsession, 0);
  EXPECT_EQ(ftp_->ftpgetfileex("ftp/a.txt", local() + "/a.txt"), 0) << ftp_->cerrormsg;
  EXPECT_EQ(readFile(local() + "/a.txt"), "active mode data");
  EXPECT_TRUE(ftp_->ftpclose());
  EXPECT_EQ(ftp_->hftpsession, 0);
  EXPECT_FALSE(ftp_->ftpclose());
  ftp_->lcbezpasiv = "";
  ASSERT_TRUE(ftp_->ftpconect());
  EXPECT_FALSE(ftp_->lastConnect().passive);
  ftp_->ftpclose();

  // Proxy text and bypass list; the loopback server is reached directly.
  ftp_->lcproxy = " proxy1 ";
  ftp_->nproxyport = 8080;
  ASSERT_TRUE(ftp_->ftpconect()) << ftp_->cerrormsg;
  EXPECT_EQ(ftp_->lastConnect().accessType, 3);
  EXPECT_EQ(ftp_->lastConnect().proxyText, "ftp=ftp://proxy1:8080");
  EXPECT_EQ(ftp_->lastConnect().bypass, "<local>");
  EXPECT_FALSE(ftp_->lastConnect().proxyUsed);
  ftp_->ftpclose();
  ftp_->nproxyport = 0;
  ftp_->ftpconect();
  EXPECT_EQ(ftp_->lastConnect().proxyText, "ftp=ftp://proxy1");
  ftp_->ftpclose();

  // A server beyond the bypass list goes through the proxy: a dead proxy
  // refuses the connection instead of the name failing to resolve.
  int dead = freePort();
  ftp_->lcproxy = "127.0.0.1";
  ftp_->nproxyport = dead;
  ftp_->lcserver = "ftp.remote.invalid";
  EXPECT_FALSE(ftp_->ftpconect());
  EXPECT_TRUE(ftp_->lastConnect().proxyUsed);
  EXPECT_EQ(ftp_->nerror, ftperr::CannotConnect);
  ftp_->lcproxy = "";
  EXPECT_FALSE(ftp_->ftpconect());
  EXPECT_FALSE(ftp_->lastConnect().proxyUsed);
  EXPECT_EQ(ftp_->nerror, ftperr::NameNotResolved);

  // The next call without proxy connects directly again.
  ftp_->lcserver = "127.0.0.1";
  ASSERT_TRUE(ftp_->ftpconect());
  EXPECT_EQ(ftp_->lastConnect().accessType, 0);
  EXPECT_EQ(ftp_->lastConnect().proxyText, "");
  EXPECT_EQ(ftp_->lastConnect().bypass, "");
  ftp_->ftpclose();

  // Direct access always uses port 21, not the server's port.
  ftp_->nhttpconnecttype = 1;
  ftp_->ntimeout = 2;
  EXPECT_FALSE(ftp_->ftpconect());
  EXPECT_EQ(ftp_->lastConnect().port, 21);
  EXPECT_EQ(ftp_->hipsession, 0);
}

TEST_F(FtpInternetTest, SendDirUploadsPlainFilesInLowerCase) {
  std::string folder = dir_.str("out");
  std::string big = randomBytes(5000, 7);
  writeFile(folder + "/A.TXT", "prvy subor");
  writeFile(folder + "/b.dat", big);
  writeFile(folder + "/.hidden", "skryty");
  writeFile(folder + "/sub/x.txt", "v podadresari");
  ftp_->lcpodadresar = "in";
  ftp_->nftpworkbuffersize = 1024;

  EXPECT_TRUE(ftp_->senddir(folder));
  EXPECT_EQ(namesIn(root() + "/ftp/in"), (std::vector<std::string>{"a.txt", "b.dat"}));
  EXPECT_EQ(readFile(root() + "/ftp/in/a.txt"), "prvy subor");
  EXPECT_EQ(readFile(root() + "/ftp/in/b.dat"), big);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".hidden", "sub"}));
  EXPECT_EQ(fs::path(xb::os::defaultFolder()), fs::path(folder));
  EXPECT_FALSE(ftp_->connected());
  EXPECT_TRUE(boxes().empty());

  // The form followed each file: its size as the total, then the bytes so far.
  std::vector<double> totals, lastBefore;
  double last = -1;
  for (auto& [prop, v] : form_->seen) {
    if (prop == "nteplomercelkom") {
      if (last >= 0) lastBefore.push_back(last);
      totals.push_back(v);
      last = -1;
    } else {
      last = v;
    }
  }
  lastBefore.push_back(last);
  std::sort(totals.begin(), totals.end());
  EXPECT_EQ(totals, (std::vector<double>{10, 5000}));
  std::sort(lastBefore.begin(), lastBefore.end());
  EXPECT_EQ(lastBefore, (std::vector<double>{10, 5000}));
  size_t progressSteps = size_t(std::count_if(form_->seen.begin(), form_->seen.end(),
                                              [](auto& s) { return s.first == "nteplomer"; }));
  EXPECT_GE(progressSteps, 6u);  // 5000 bytes in chunks of 1024, and one for the small file

  // Into the existing folder again: the refused folder request leaves no error behind.
  writeFile(folder + "/A.TXT", "druhy raz");
  EXPECT_TRUE(ftp_->senddir(folder));
  EXPECT_EQ(readFile(root() + "/ftp/in/a.txt"), "druhy raz");
  EXPECT_EQ(ftp_->nerror, 0);

  // Both folder parts empty: the names go from the server's root.
  writeFile(folder + "/A.TXT", "znova");
  writeFile(folder + "/b.dat", "dva");
  ftp_->lcadresar = "";
  ftp_->lcpodadresar = "";
  EXPECT_TRUE(ftp_->senddir(folder));
  EXPECT_EQ(readFile(root() + "/a.txt"), "znova");
  EXPECT_EQ(readFile(root() + "/b.dat"), "dva");
  EXPECT_EQ(ftp_->lctarget.substr(0, 1), "/");

  // An empty folder still connects and creates the remote folder, but answers false.
  fs::create_directories(dir_.str("empty"));
  ftp_->lcadresar = "ftp";
  ftp_->lcpodadresar = "prazdny";
  EXPECT_FALSE(ftp_->senddir(dir_.str("empty")));
  EXPECT_TRUE(fs::is_directory(root() + "/ftp/prazdny"));
  EXPECT_TRUE(boxes().empty());

  // By name, a folder that is not text answers false at once.
  EXPECT_FALSE(ftp_->call("senddir", {xb::Value::number(1)}).asBool());
}

TEST_F(FtpInternetTest, SendDirFailuresShowTheirMessagesAndKeepFiles) {
  std::string folder = dir_.str("out");
  writeFile(folder + "/a.txt", "jeden");
  writeFile(folder + "/b.txt", "dva");

  // Unreachable server.
  ftp_->nftpport = freePort();
  EXPECT_FALSE(ftp_->senddir(folder));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Na FTP server 127.0.0.1 sa nepodarilo pripojiť...");
  EXPECT_EQ(boxes()[0].title, "Pripojenie na FTP");
  EXPECT_EQ(xb::messageIcon(boxes()[0].type), 48);
  EXPECT_EQ(ftp_->nerror, ftperr::CannotConnect);

  // A refused upload ends the walk; nothing is deleted.
  presenter_->shown.clear();
  ftp_->nftpport = port_;
  fs::create_directories(root() + "/locked");
  ftp_->lcadresar = "locked";
  EXPECT_FALSE(ftp_->senddir(folder));
  auto shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  const std::string head = "Chyba pri zápise súboru na locked/";
  const std::string tail = "\nPrenos údajov bol prerušený...";
  EXPECT_EQ(shown[0].text.substr(0, head.size()), head) << shown[0].text;
  EXPECT_EQ(shown[0].text.substr(shown[0].text.size() - tail.size()), tail);
  EXPECT_EQ(shown[0].title, "Zápis na ftp SERVER");
  EXPECT_EQ(xb::messageIcon(shown[0].type), 32);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(namesIn(root() + "/locked").empty());
  EXPECT_FALSE(ftp_->ftp_ok);
}

TEST_F(FtpInternetTest, UnattendedRunsLogTheBoxesWithoutThePassword) {
  std::string log = dir_.str("travkom-messages.log");
  xb::setPresenter(std::make_shared<xb::UnattendedPresenter>(log));
  xb::setProgramName("TRAVKOM");
  std::string folder = dir_.str("out");
  writeFile(folder + "/a.txt", "jeden");

  ftp_->lcpassword = "Zle-Heslo-55";  // refused login
  EXPECT_FALSE(ftp_->senddir(folder));
  EXPECT_EQ(ftp_->cerrormsg.find("Zle-Heslo-55"), std::string::npos) << ftp_->cerrormsg;
  EXPECT_EQ(ftp_->cerrormsg.find("PASS"), std::string::npos);
  EXPECT_FALSE(ftp_->cerrormsg.empty());
  EXPECT_NE(ftp_->nerror, 0);
  EXPECT_EQ(ftp_->getsystemerrormsg(ftp_->nerror), ftp_->cerrormsg);

  ftp_->lcpassword = kPassword;
  fs::create_directories(root() + "/locked");
  ftp_->lcadresar = "locked";
  EXPECT_FALSE(ftp_->senddir(folder));

  std::string text = readFile(log);
  EXPECT_NE(text.find("Na FTP server 127.0.0.1 sa nepodarilo pripojiť..."), std::string::npos) << text;
  EXPECT_NE(text.find("Pripojenie na FTP"), std::string::npos);
  EXPECT_NE(text.find("Chyba pri zápise súboru na locked/a.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("Prenos údajov bol prerušený..."), std::string::npos);
  EXPECT_EQ(text.find("Zle-Heslo-55"), std::string::npos);
  EXPECT_EQ(text.find(kPassword), std::string::npos);
}

TEST_F(FtpInternetTest, SendDirOnDialUpTellsToDisconnectAndHangsUpAfterAFailedConnect) {
  std::string folder = dir_.str("out");
  writeFile(folder + "/a.txt", "jeden");
  ftp_->lpermanent = false;
  EXPECT_TRUE(ftp_->senddir(folder));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Prenos súborov bol ukončený.\nNezabudnite sa odpojiť z Internetu.");
  EXPECT_EQ(boxes()[0].title, "Download súborov");
  EXPECT_EQ(xb::messageIcon(boxes()[0].type), 64);
  EXPECT_TRUE(dialupLine().requests.empty());  // no automatic dial-up asked for

  ftp_->lautodial = true;
  ftp_->nftpport = freePort();
  writeFile(folder + "/a.txt", "jeden");
  EXPECT_FALSE(ftp_->senddir(folder));
  // Dial-up is asked for before connecting and hung up after.
  EXPECT_EQ(dialupLine().requests, (std::vector<std::string>{"dial", "hangup"}));
}

TEST_F(FtpInternetTest, ListingHasFourColumnsWithTheFolderBit) {
  fs::create_directories(root() + "/ftp/list/podadr");
  writeFile(root() + "/ftp/list/a.txt", "12345");
  writeFile(root() + "/ftp/list/b.dat", "xy");
  // 2025-11-30 22:15:40 UTC; the server lists UTC and the client does not convert.
  time_t t = 1764540940;
  timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, (root() + "/ftp/list/a.txt").c_str(), ts, 0);
  ASSERT_TRUE(ftp_->ftpconect());
  xb::Array rows;
  ASSERT_EQ(ftp_->aftpdir(rows, "ftp/list"), 3);
  EXPECT_EQ(rows.cols(), 4u);
  EXPECT_EQ(rows.at(1, 1).str(), "a.txt");
  EXPECT_EQ(rows.at(1, 2).toDouble(), 5);
  EXPECT_EQ(int(rows.at(1, 3).toDouble()) & 16, 0);
  EXPECT_EQ(rows.at(1, 4).dtMs(), xb::datetimeFrom(xb::julianFromYmd(2025, 11, 30), (22 * 3600 + 15 * 60 + 40) * 1000));
  EXPECT_EQ(rows.at(3, 1).str(), "podadr");
  EXPECT_EQ(int(rows.at(3, 3).toDouble()) & 16, 16);

  xb::Array some;
  EXPECT_EQ(ftp_->aftpdir(some, "ftp/list/*.txt"), 1);
  EXPECT_EQ(some.at(1, 1).str(), "a.txt");

  // By name the rows go to an array variable.
  EXPECT_EQ(ftp_->call("aftpdir", {xb::Value::character("aSubory"), xb::Value::character("ftp/list")}).toDouble(), 3);
  EXPECT_EQ(xb::vars().array("aSubory").at(2, 1).str(), "b.dat");

  // An empty folder answers 0 without an error; a missing one with a number.
  fs::create_directories(root() + "/ftp/nic");
  xb::Array none;
  EXPECT_EQ(ftp_->aftpdir(none, "ftp/nic"), 0);
  EXPECT_EQ(ftp_->nerror, 0);
  EXPECT_EQ(ftp_->aftpdir(none, "ftp/chyba"), 0);
  EXPECT_NE(ftp_->nerror, 0);
}

TEST_F(FtpInternetTest, GetFileFindsTheEntryIgnoringCaseAndDeletesItOnTheServer) {
  writeFile(root() + "/ftp/data.txt", randomBytes(9000, 3));
  std::string content = readFile(root() + "/ftp/data.txt");
  writeFile(root() + "/ftp/big.txt", "listed larger than it is");
  ftp_->ldelsourceftp = true;
  ftp_->nftpworkbuffersize = 2048;
  ASSERT_TRUE(ftp_->ftpconect());

  ftp_->lcsource = "DATA.TXT";
  ftp_->lctarget = local() + "/prijate.txt";
  EXPECT_TRUE(ftp_->ftpgetfile());
  EXPECT_TRUE(ftp_->ftp_ok);
  EXPECT_EQ(readFile(local() + "/prijate.txt"), content);
  EXPECT_FALSE(fs::exists(root() + "/ftp/data.txt"));
  EXPECT_EQ(ftp_->ftpvelkost, 9000);
  EXPECT_EQ(ftp_->ftpprenesene, "9000");
  EXPECT_EQ(form_->nteplomer, 9000);
  EXPECT_EQ(form_->nteplomercelkom, 9000);

  // Short of the listed size: true, but not done, and nothing deleted.
  ftp_->lcsource = "BIG.TXT";
  ftp_->lctarget = local() + "/big.txt";
  EXPECT_TRUE(ftp_->ftpgetfile());
  EXPECT_FALSE(ftp_->ftp_ok);
  EXPECT_TRUE(fs::exists(root() + "/ftp/big.txt"));

  // Broken off during the transfer: true, not done, the older local file whole.
  writeFile(root() + "/ftp/cut.bin", randomBytes(200000, 9));
  writeFile(local() + "/cut.bin", "stara verzia");
  ftp_->lcsource = "cut.bin";
  ftp_->lctarget = local() + "/cut.bin";
  EXPECT_TRUE(ftp_->ftpgetfile());
  EXPECT_FALSE(ftp_->ftp_ok);
  EXPECT_EQ(readFile(local() + "/cut.bin"), "stara verzia");
  EXPECT_TRUE(fs::exists(root() + "/ftp/cut.bin"));
  EXPECT_EQ(namesIn(local()), (std::vector<std::string>{"big.txt", "cut.bin", "prijate.txt"}));

  // No match: true, not done.
  ftp_->lcsource = "INE.TXT";
  EXPECT_TRUE(ftp_->ftpgetfile());
  EXPECT_FALSE(ftp_->ftp_ok);

  // The size of a matching entry.
  ftp_->lcsource = "big.txt";
  EXPECT_TRUE(ftp_->ftpgetfilesize());
  EXPECT_EQ(ftp_->ftpvelkost, int64_t(std::string("listed larger than it is").size()) + 1000);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FtpInternetTest, GetFileSizeReportsEmptyAndUnreadableFolders) {
  fs::create_directories(root() + "/ftp/prazdny");
  ASSERT_TRUE(ftp_->ftpconect());
  ftp_->lcpodadresar = "prazdny";
  EXPECT_FALSE(ftp_->ftpgetfilesize());
  ftp_->lcpodadresar = "neexistuje";
  EXPECT_FALSE(ftp_->ftpgetfilesize());
  auto shown = boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Zdrojový adresár je prázdny, žiadne údaje nebudú prenesené...");
  EXPECT_EQ(shown[0].title, "FTP prenos");
  EXPECT_EQ(xb::messageIcon(shown[0].type), 64);
  EXPECT_EQ(shown[1].text, "Chyba pri čítaní adresára, údaje nebudú prenesené...");
  EXPECT_EQ(shown[1].title, "FTP Directory Error");
  EXPECT_EQ(xb::messageIcon(shown[1].type), 48);
}

TEST_F(FtpInternetTest, GetDirComparesSizesAndStopsAtASubfolder) {
  fs::create_directories(root() + "/ftp/out");
  writeFile(root() + "/ftp/out/one.txt", randomBytes(6000, 1));
  writeFile(root() + "/ftp/out/small.txt", "listed one byte smaller");
  writeFile(root() + "/ftp/out/two.txt", "dva");
  ftp_->lcpodadresar = "out";
  ftp_->lctargetdir = local();
  ftp_->ldelsourceftp = true;
  EXPECT_TRUE(ftp_->ftpgetdir());
  EXPECT_TRUE(ftp_->connected());  // left open for the caller
  EXPECT_EQ(namesIn(local()), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(readFile(local() + "/one.txt").size(), 6000u);
  EXPECT_EQ(namesIn(root() + "/ftp/out"), (std::vector<std::string>{"small.txt"}));
  ftp_->ftpclose();

  // A subfolder ends the walk; the files before it are there.
  fs::create_directories(root() + "/ftp/sub/zz");
  writeFile(root() + "/ftp/sub/a.txt", "a");
  ftp_->lcpodadresar = "sub";
  ftp_->lctargetdir = dir_.str("local2");
  fs::create_directories(ftp_->lctargetdir);
  EXPECT_FALSE(ftp_->ftpgetdir());
  EXPECT_NE(ftp_->nerror, 0);
  EXPECT_EQ(namesIn(dir_.str("local2")), (std::vector<std::string>{"a.txt"}));
  ftp_->ftpclose();

  // Without ldelsourceftp both copies stay.
  ftp_->ldelsourceftp = false;
  ftp_->lcpodadresar = "out";
  ftp_->lctargetdir = dir_.str("local3");
  fs::create_directories(ftp_->lctargetdir);
  EXPECT_TRUE(ftp_->ftpgetdir());
  EXPECT_EQ(namesIn(dir_.str("local3")), (std::vector<std::string>{"small.txt"}));
  EXPECT_TRUE(fs::exists(root() + "/ftp/out/small.txt"));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FtpInternetTest, GetDirWritesNothingOutsideTheTargetFolder) {
  // The server lists "../evil.txt" in folder evil, which it would serve from the parent.
  fs::create_directories(root() + "/ftp/evil");
  writeFile(root() + "/ftp/evil.txt", "mimo");
  writeFile(root() + "/ftp/evil/ok.txt", "v poriadku");
  std::string target = dir_.str("get/evil");
  fs::create_directories(target);
  ftp_->lcpodadresar = "evil";
  ftp_->lctargetdir = target;
  ftp_->ldelsourceftp = true;
  EXPECT_TRUE(ftp_->ftpgetdir());
  EXPECT_EQ(namesIn(target), (std::vector<std::string>{"ok.txt"}));
  EXPECT_EQ(namesIn(dir_.str("get")), (std::vector<std::string>{"evil"}));
  EXPECT_TRUE(fs::exists(root() + "/ftp/evil.txt"));
  bool logged = false;
  for (auto& s : presenter_->shown) logged |= s.kind == "LOG" && s.text.find("../evil.txt") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(FtpInternetTest, GetDirMessagesDependOnTheProgram) {
  fs::create_directories(root() + "/ftp/prazdny");
  ftp_->lcpodadresar = "prazdny";
  ftp_->lctargetdir = local();
  xb::setProgramName("TRAVKOM");
  EXPECT_FALSE(ftp_->ftpgetdir());
  ftp_->nftpport = freePort();
  EXPECT_FALSE(ftp_->ftpgetdir());
  EXPECT_TRUE(boxes().empty());

  xb::setProgramName("TRAVSMS");  // a TRAV program: no connect message, but the listing message
  ftp_->nftpport = port_;
  EXPECT_FALSE(ftp_->ftpgetdir());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Zdrojový adresár je prázdny, žiadne údaje nebudú prenesené...");

  xb::setProgramName("SKLAD");
  ftp_->nftpport = freePort();
  EXPECT_FALSE(ftp_->ftpgetdir());
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[1].text, "Na FTP server 127.0.0.1 sa nepodarilo pripojiť...");
}

TEST_F(FtpInternetTest, UploadAndDownloadFailures) {
  ASSERT_TRUE(ftp_->ftpconect());
  // A missing upload source.
  ftp_->lcsource = local() + "/chyba.txt";
  ftp_->lctarget = "ftp/chyba.txt";
  EXPECT_FALSE(ftp_->ftpsendfileex());
  EXPECT_EQ(ftp_->cerrormsg, "Source file doesn't exist or is in use...");
  EXPECT_EQ(ftp_->nerror, 1);
  EXPECT_FALSE(fs::exists(root() + "/ftp/chyba.txt"));

  // Cancelled during an upload: false, the local file kept.
  std::string data = randomBytes(20000, 5);
  writeFile(local() + "/velky.bin", data);
  ftp_->nftpworkbuffersize = 1024;
  ftp_->lcsource = local() + "/velky.bin";
  ftp_->lctarget = "ftp/velky.bin";
  form_->onProgress = [&] { ftp_->lcanceldownload = true; };
  EXPECT_FALSE(ftp_->ftpsendfile());
  EXPECT_EQ(ftp_->cerrormsg, "Download canceled by user");
  EXPECT_FALSE(ftp_->ftp_ok);
  EXPECT_EQ(readFile(local() + "/velky.bin"), data);

  // Cancelled during a download: no local file; an older one stays whole.
  ftp_->lcanceldownload = false;
  form_->onProgress = nullptr;
  writeFile(root() + "/ftp/dole.bin", data);
  form_->onProgress = [&] { ftp_->lcanceldownload = true; };
  ftp_->ftpvelkost = 20000;
  EXPECT_EQ(ftp_->ftpgetfileex("ftp/dole.bin", local() + "/dole.bin"), 0);
  EXPECT_FALSE(fs::exists(local() + "/dole.bin"));
  EXPECT_FALSE(ftp_->ftp_ok);
  writeFile(local() + "/dole.bin", "stara verzia");
  EXPECT_EQ(ftp_->ftpgetfileex("ftp/dole.bin", local() + "/dole.bin"), 0);
  EXPECT_EQ(readFile(local() + "/dole.bin"), "stara verzia");
  ftp_->lcanceldownload = false;
  form_->onProgress = nullptr;
  EXPECT_EQ(namesIn(local()), (std::vector<std::string>{"dole.bin", "velky.bin"}));  // no temporary left

  // A target that cannot be created: the number of the file system, the text.
  int r = ftp_->ftpgetfileex("ftp/dole.bin", local() + "/chyba/nie/je/x.bin");
  EXPECT_NE(r, 0);
  EXPECT_EQ(ftp_->cerrormsg, "Output file couldn't be created.");
  // A remote file that does not exist: the number, the local side untouched.
  EXPECT_EQ(ftp_->ftpgetfileex("ftp/nie.bin", local() + "/nie.bin"), ftperr::ExtendedError);
  EXPECT_FALSE(fs::exists(local() + "/nie.bin"));

  // Deletes.
  EXPECT_EQ(ftp_->ftpdeletefile(""), -1);
  EXPECT_FALSE(ftp_->call("ftpdeletefile", {xb::Value::character("")}).asBool());
  EXPECT_EQ(ftp_->ftpdeletefile("ftp/nie.bin"), ftperr::ExtendedError);
  EXPECT_EQ(ftp_->call("ftpdeletefile", {xb::Value::character("ftp/nie.bin")}).toDouble(), ftperr::ExtendedError);
  EXPECT_TRUE(ftp_->call("ftpdeletefile", {xb::Value::character("ftp/dole.bin")}).asBool());
  EXPECT_FALSE(fs::exists(root() + "/ftp/dole.bin"));

  // One-call upload and folder creation.
  EXPECT_TRUE(ftp_->call("ftpputfile", {xb::Value::character(local() + "/velky.bin"),
                                        xb::Value::character("ftp/kopia.bin")}).asBool());
  EXPECT_EQ(readFile(root() + "/ftp/kopia.bin"), data);
  EXPECT_NE(ftp_->ftpputfile(local() + "/nie.bin", "ftp/x.bin"), 0);
  EXPECT_TRUE(ftp_->ftpcreatedirectory("ftp/novy"));
  EXPECT_TRUE(fs::is_directory(root() + "/ftp/novy"));
  EXPECT_FALSE(ftp_->ftpcreatedirectory("ftp/novy"));
  ftp_->ftpclose();

  // Without a connection the operations fail with a number.
  EXPECT_EQ(ftp_->ftpgetfileex("ftp/kopia.bin", local() + "/k.bin"), ftperr::InvalidHandle);
  EXPECT_FALSE(ftp_->ftpsendfile());
}

}  // namespace
