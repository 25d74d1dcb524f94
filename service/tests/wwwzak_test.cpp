// The repair-order state upload: the orders and items files as bytes from DBF
// tables on disk, the selection of closed orders, the three deliveries
// through a recording host and, for FTP, a loopback server reached through
// the network layer.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/opendbf.h"
#include "service/tests/service_test_support.h"
#include "service/wwwzak.h"
#include "xbase/net/file_session.h"
#include "xbase/net/tests/test_support.h"
#include "xbase/text/codepage.h"

using namespace trav;
using namespace trav::servicetest;
using xb::Value;

namespace {

Fields zakFields() {
  return {F("zakazka", 'C', 10), F("kod_www", 'C', 8),    F("druh", 'C', 15),     F("typ", 'C', 10),
          F("vyr_cislo", 'C', 10), F("firma", 'C', 20),   F("adresa", 'C', 20),   F("psc", 'C', 6),
          F("mesto", 'C', 15),   F("cena", 'N', 12, 3),   F("koncena", 'N', 12, 2), F("datum", 'D', 8),
          F("termin", 'D', 8),   F("vyrobca", 'C', 10),   F("id_technik", 'C', 5), F("stav", 'C', 1),
          F("popisoprav", 'M', 4), F("popis", 'C', 30),   F("typopravy", 'C', 1), F("vymkod", 'C', 6),
          F("dat_ukon", 'T', 8), F("ukoncenie", 'D', 8), F("intcgar", 'C', 4),   F("hz0", 'C', 3)};
}
Fields polFields() {
  return {F("id_obj", 'C', 10), F("skl_cislo", 'C', 6), F("druh", 'C', 12), F("mnozstvo", 'N', 10, 3), F("cena", 'N', 12, 2)};
}
Fields druhSklFields() { return {F("skl_cislo", 'C', 6), F("dopl_nazov", 'C', 10)}; }
Fields techFields() { return {F("id_technik", 'C', 5), F("technik", 'C', 20)}; }

std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + sep.size();
  }
}

// A host that records what sendwww asks of it.
struct RecordingHost : wwwzak_host {
  std::vector<std::string> calls;
  int retvalSets = 0;
  bool lastRetval = false;
  bool mailer = true, mailResult = true;
  std::string recipient = "servis@example.test";
  wwwzak_mail sent;
  bool connects = true;
  wwwzak_ftp ftp;
  std::vector<std::pair<std::string, std::string>> uploads;
  std::function<bool(const std::string&, const std::string&)> upload = [](auto&, auto&) { return true; };

  void retval(bool v) override {
    ++retvalSets;
    lastRetval = v;
    calls.push_back(std::string("retval=") + (v ? "T" : "F"));
  }
  bool canMail(std::string& why) override {
    if (!mailer) why = "nemá odosielateľa pošty (mail)";
    return mailer;
  }
  std::string cemail() override { return recipient; }
  bool sendmail(const wwwzak_mail& m) override {
    sent = m;
    calls.push_back("sendmail");
    return mailResult;
  }
  bool ftpconect(const wwwzak_ftp& f) override {
    ftp = f;
    calls.push_back("ftpconect");
    return connects;
  }
  bool ftpsendfile(const std::string& s, const std::string& t) override {
    uploads.emplace_back(s, t);
    calls.push_back("ftpsendfile");
    return upload(s, t);
  }
  bool ftpclose() override {
    calls.push_back("ftpclose");
    return true;
  }
  bool aktualizuj_zak() override {
    calls.push_back("ZAK");
    return false;
  }
};

struct WebFirm : Firm {
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<wwwzak> w;

  WebFirm() {
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2024, 3, 20), 10 * 3600000));
    xb::rt().set.century = true;  // as the communication run sets it
    setting("f_nazov", C("Servis s.r.o."));
    registerWwwzak();
    w = std::dynamic_pointer_cast<wwwzak>(xb::createObject("wwwzak"));
    w->host = host;
    w->csuborzak = "Zak.TXT";
    w->csuborpol = "pol.txt";
  }
  void twoOrders(const std::vector<Cells>& more = {}) {
    std::vector<Cells> z = {
        {{"zakazka", C("Z1")}, {"kod_www", C(" W1 ")}, {"cena", N(12345.678)}, {"koncena", N(150)},
         {"typopravy", C("Z")}, {"datum", D(2024, 3, 5)}, {"popisoprav", C("a\r\nb")}, {"popis", C("Čierna obrazovka")},
         {"id_technik", C("T9")}, {"stav", C("P")}, {"firma", C("Ján Novák")}},
        {{"zakazka", C("Z2")}, {"cena", N(12345678)}, {"koncena", N(150)}, {"typopravy", C("B")},
         {"id_technik", C("T1")}, {"stav", C("K")}, {"datum", D(2024, 3, 6)}, {"termin", D(2024, 3, 9)}}};
    z.insert(z.end(), more.begin(), more.end());
    for (auto& row : z)
      if (!row.count("popisoprav")) row["popisoprav"] = C("");
    makeRows(path("zakazka.dbf"), zakFields(), z);
    makeRows(path("v_technik.dbf"), techFields(), {{{"id_technik", C("T1")}, {"technik", C(" Peter ")}}});
    makeRows(path("o_polozky.dbf"), polFields(),
             {{{"id_obj", C("Z2")}, {"skl_cislo", C("100000")}, {"druh", C("Práca")}, {"mnozstvo", N(1.5)}, {"cena", N(20)}},
              {{"id_obj", C("Z1")}, {"skl_cislo", C("000123")}, {"druh", C("Kábel")}, {"mnozstvo", N(2)}, {"cena", N(3.5)}},
              {{"id_obj", C("Z2")}, {"skl_cislo", C("000124")}, {"druh", C("Skrutka")}, {"mnozstvo", N(10)}, {"cena", N(0.1)}},
              {{"id_obj", C("Z7")}, {"skl_cislo", C("000123")}, {"druh", C("Iná")}, {"mnozstvo", N(1)}, {"cena", N(1)}}});
    makeRows(path("druh_skl.dbf"), druhSklFields(),
             {{{"skl_cislo", C("100000")}, {"dopl_nazov", C("PRACA")}}, {{"skl_cislo", C("000123")}, {"dopl_nazov", C("3m")}}});
  }
  std::string file(const std::string& name) { return xb::toUtf8(xbtest::readFile(path(name)), 1250); }
  std::vector<std::string> messages(const std::string& kind = "MESSAGEBOX") {
    std::vector<std::string> out;
    for (const auto& s : shown->shown)
      if (s.kind == kind) out.push_back(s.text + "|" + s.title);
    return out;
  }
};

}  // namespace

TEST(Wwwzak, OrdersFileHasTheFieldsOfEachOrderInWindows1250) {
  WebFirm f;
  f.twoOrders();
  ASSERT_TRUE(f.w->sendwww());
  const std::string bytes = xbtest::readFile(f.path("Zak.TXT"));
  EXPECT_NE(bytes.find("\xC8ierna"), std::string::npos) << "Windows-1250 bytes";
  EXPECT_NE(bytes.substr(bytes.size() - 2), "\r\n") << "no line end after the last line";
  auto lines = split(f.file("Zak.TXT"), "\r\n");
  ASSERT_EQ(lines.size(), 2u);
  auto a = split(lines[0], "\t"), b = split(lines[1], "\t");
  ASSERT_EQ(a.size(), 24u);
  ASSERT_EQ(b.size(), 24u);
  EXPECT_EQ(a[0], "Z1");
  EXPECT_EQ(a[1], "W1");
  EXPECT_EQ(a[5], "Ján Novák");
  EXPECT_EQ(a[9], "12345.7");
  EXPECT_EQ(b[9], "*******");
  EXPECT_EQ(a[10], "   0.00") << "no final price for a repair of type Z";
  EXPECT_EQ(b[10], " 150.00");
  EXPECT_EQ(a[11], "05.03.2024");
  EXPECT_EQ(a[12], "  .  .    ");
  EXPECT_EQ(b[12], "09.03.2024");
  EXPECT_EQ(a[14], "") << "technician code without a row";
  EXPECT_EQ(b[14], "Peter");
  EXPECT_EQ(a[15], "P");
  EXPECT_EQ(a[16], "a  b");
  EXPECT_EQ(a[17], "Čierna obrazovka");
  EXPECT_EQ(a[19], "      ") << "as stored";
  EXPECT_EQ(a[21], "  .  .    ");
  EXPECT_EQ(a[23], "   ");
  EXPECT_FALSE(std::filesystem::exists(f.path("pol.txt"))) << "lpoloz is off by default";
  EXPECT_EQ(f.host->calls, std::vector<std::string>({"retval=T"})) << "delivery 1 leaves the files";
  EXPECT_FALSE(std::filesystem::exists(f.path("zak.txt.new")));
}

TEST(Wwwzak, AProgramWithoutTheCenturyWritesTwoDigitYears) {
  WebFirm f;
  xb::rt().set.century = false;
  f.twoOrders();
  ASSERT_TRUE(f.w->sendwww());
  auto lines = split(f.file("Zak.TXT"), "\r\n");
  ASSERT_EQ(lines.size(), 2u);
  auto a = split(lines[0], "\t"), b = split(lines[1], "\t");
  ASSERT_EQ(a.size(), 24u);
  EXPECT_EQ(a[11], "05.03.24");
  EXPECT_EQ(a[12], "  .  .  ");
  EXPECT_EQ(b[12], "09.03.24");
}

TEST(Wwwzak, ClosedOrdersOfTheLastDaysAndTheItemsOfTheOrders) {
  WebFirm f;
  f.twoOrders({{{"zakazka", C("Z3")}, {"stav", C("U")}, {"ukoncenie", D(2024, 2, 19)}},   // 30 days back
               {{"zakazka", C("Z4")}, {"stav", C("U")}, {"ukoncenie", D(2024, 2, 18)}},   // 31 days back
               {{"zakazka", C("Z5")}, {"stav", C("U")}},                                  // closed, no date
               {{"zakazka", C("Z6")}, {"stav", C("U")}, {"ukoncenie", D(2024, 3, 20)}}});  // today
  auto orders = [&] {
    std::vector<std::string> out;
    for (const auto& l : split(f.file("Zak.TXT"), "\r\n")) out.push_back(split(l, "\t")[0]);
    return out;
  };
  f.w->sendwww();
  EXPECT_EQ(orders(), std::vector<std::string>({"Z1", "Z2"}));
  f.w->cktore = "V";
  f.w->npocdni = 30;
  f.w->lpoloz = true;
  ASSERT_TRUE(f.w->sendwww());
  EXPECT_EQ(orders(), std::vector<std::string>({"Z1", "Z2", "Z3", "Z6"}));
  EXPECT_EQ(split(split(f.file("Zak.TXT"), "\r\n")[2], "\t")[21], "19.02.2024");
  auto items = split(f.file("pol.txt"), "\r\n");
  ASSERT_EQ(items.size(), 3u) << f.file("pol.txt");
  EXPECT_EQ(items[0], "Z1\t000123\tKábel \t3m        \t   2.000\t   3.50");
  EXPECT_EQ(items[1], "Z2\t100000\tPráca \t\t   1.500\t  20.00") << "card 100000 has no field 4";
  EXPECT_EQ(items[2], "Z2\t000124\tSkrutka \t\t  10.000\t   0.10") << "a card that is gone has an empty field 4";
  // no order selected: both files empty
  xb::session().closeAlias("zakazka");
  makeRows(f.path("zakazka.dbf"), zakFields(), {{{"zakazka", C("Z9")}, {"stav", C("U")}, {"popisoprav", C("")}}});
  ASSERT_TRUE(f.w->sendwww());
  EXPECT_EQ(xbtest::readFile(f.path("Zak.TXT")), "");
  EXPECT_EQ(xbtest::readFile(f.path("pol.txt")), "");
}

TEST(Wwwzak, MissingNamesAndTheRefreshBeforeDelivery) {
  WebFirm f;
  f.twoOrders();
  f.w->csuborzak = "  ";
  EXPECT_FALSE(f.w->sendwww());
  EXPECT_EQ(f.messages(), std::vector<std::string>({"Nemáte vyplnené meno exportného súboru...|Export"}));
  EXPECT_TRUE(f.host->calls.empty());
  EXPECT_FALSE(std::filesystem::exists(f.path("Zak.TXT")));

  f.w->csuborzak = "C:\\iny\\Zak.TXT";  // the folder part gives way to cadresar
  f.w->lpoloz = true;
  f.w->csuborpol = "";
  f.w->lqvrs = true;
  f.w->nexpsub = 2;
  ASSERT_TRUE(f.w->sendwww());
  EXPECT_TRUE(std::filesystem::exists(f.path("Zak.TXT")));
  EXPECT_EQ(f.host->calls, std::vector<std::string>({"ZAK", "sendmail", "retval=T"}))
      << "the refresh first, its result changes nothing";
  EXPECT_EQ(f.host->sent.csubject, "Aktualizácia zákaziek");
  EXPECT_EQ(f.host->sent.cmessage, "Aktualizácia stavu zákaziek k 20.03.2024, firma Servis s.r.o.");
  EXPECT_EQ(f.host->sent.crecipient, "servis@example.test");
  EXPECT_EQ(f.host->sent.cattachment, f.path("Zak.TXT")) << "no items file without its name";
  bool told = false;
  for (const auto& s : f.shown->shown) told |= s.text.find("súbor položiek sa nezapíše") != std::string::npos;
  EXPECT_TRUE(told);

  // a failed mail and a host without a mail sender say so in the result
  f.host->calls.clear();
  f.w->lqvrs = false;
  f.host->mailResult = false;
  EXPECT_TRUE(f.w->sendwww());
  EXPECT_EQ(f.host->calls, std::vector<std::string>({"sendmail", "retval=F"}));
  f.host->calls.clear();
  f.host->mailer = false;
  EXPECT_TRUE(f.w->sendwww());
  EXPECT_EQ(f.host->calls, std::vector<std::string>({"retval=F"}));
  EXPECT_TRUE(std::filesystem::exists(f.path("Zak.TXT")));
}

TEST(Wwwzak, RefusedFtpConnectionStopsBeforeUploadAndProgram) {
  WebFirm f;
  f.twoOrders();
  const std::string marker = f.path("ran.txt");
  xbtest::writeFile(f.path("after.sh"), "#!/bin/sh\necho x > '" + marker + "'\nexit 3\n");
  std::filesystem::permissions(f.path("after.sh"), std::filesystem::perms::owner_all);
  f.w->cprgafter = f.path("after.sh");
  f.w->nexpsub = 3;
  f.w->cserver = "ftp.example.test";
  f.w->cheslo = "tajne;heslo";
  f.host->connects = false;
  EXPECT_FALSE(f.w->sendwww());
  EXPECT_EQ(f.messages(), std::vector<std::string>({"Na server ftp.example.test sa nepodarilo pripojiť...|Pripojenie na FTP"}));
  EXPECT_EQ(f.host->ftp.nftpport, 0) << "an empty port is the default";
  EXPECT_EQ(f.host->ftp.lcpassword, "tajne;heslo");
  EXPECT_TRUE(f.host->uploads.empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
  // a failing upload: the message, false, no program
  f.host->connects = true;
  f.host->upload = [](auto&, auto&) { return false; };
  EXPECT_FALSE(f.w->sendwww());
  EXPECT_EQ(f.messages().back(), "Prenos na server nebol úspešný...|Download súborov");
  EXPECT_FALSE(std::filesystem::exists(marker));
  // delivery 0 runs the program directly and logs its exit status
  f.w->nexpsub = 0;
  f.host->calls.clear();
  EXPECT_TRUE(f.w->sendwww());
  EXPECT_TRUE(f.host->calls.empty()) << "retval untouched";
  EXPECT_TRUE(std::filesystem::exists(marker));
  bool logged = false;
  for (const auto& s : f.shown->shown) {
    logged |= s.text.find("after.sh") != std::string::npos && s.text.find("kódom 3") != std::string::npos;
    EXPECT_EQ(s.text.find("tajne"), std::string::npos);
  }
  EXPECT_TRUE(logged);
}

namespace {

const char* kFtpd = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
port, root, user, pwd = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
a = DummyAuthorizer()
a.add_user(user, pwd, root, perm='elradfmw')
h = FTPHandler
h.authorizer = a
s = FTPServer(('127.0.0.1', port), h)
print('ready', flush=True)
s.serve_forever(timeout=0.5)
)PY";

// The FTP client of a host over the network layer; deletes each local file
// after its upload, as the communication form's client does.
struct NetFtpHost : RecordingHost {
  int port = 0;
  std::unique_ptr<xb::net::FileSession> s;
  bool ftpconect(const wwwzak_ftp& f) override {
    RecordingHost::ftpconect(f);
    xb::net::FileSessionOptions o;
    o.host = f.lcserver;
    o.port = f.nftpport ? f.nftpport : port;
    o.user = f.lcusername;
    o.password = f.lcpassword;
    o.connectTimeoutMs = o.ioTimeoutMs = 5000;
    s = std::make_unique<xb::net::FileSession>(o);
    return bool(s->connect());
  }
  bool ftpsendfile(const std::string& src, const std::string& dst) override {
    RecordingHost::ftpsendfile(src, dst);
    if (!s->putFile(src, dst)) return false;
    std::filesystem::remove(src);
    return true;
  }
  bool ftpclose() override {
    RecordingHost::ftpclose();
    s.reset();
    return true;
  }
};

}  // namespace

TEST(Wwwzak, FtpUploadToALoopbackServerLeavesNoLocalFile) {
  WebFirm f;
  f.twoOrders();
  xbtest::TempDir root("wwwftp");
  std::filesystem::create_directories(root.str("web/data"));
  xbtest::Server server;
  const int port = xbtest::freePort();
  xbtest::writeFile(f.path("ftpd.py"), kFtpd);
  ASSERT_TRUE(server.start({xbtest::kPython, f.path("ftpd.py"), std::to_string(port), root.str(), "web", "h;s"},
                           f.path("ftpd.log"), port))
      << xbtest::readFile(f.path("ftpd.log"));
  auto host = std::make_shared<NetFtpHost>();
  host->port = port;
  f.w->host = host;
  f.w->nexpsub = 3;
  f.w->lpoloz = true;
  f.w->cserver = "127.0.0.1";
  f.w->cuser = " web ";
  f.w->cheslo = "h;s";
  f.w->cadrftp = "web/data";
  f.w->cport = std::to_string(port);
  ASSERT_TRUE(f.w->sendwww()) << xbtest::readFile(f.path("ftpd.log"));
  EXPECT_TRUE(host->lastRetval);
  ASSERT_EQ(host->uploads.size(), 2u);
  EXPECT_EQ(host->uploads[0].second, "web/data/zak.txt");
  EXPECT_EQ(host->uploads[1].second, "web/data/pol.txt");
  const std::string up = xb::toUtf8(xbtest::readFile(root.str("web/data/zak.txt")), 1250);
  EXPECT_EQ(split(split(up, "\r\n")[0], "\t")[0], "Z1");
  EXPECT_FALSE(std::filesystem::exists(f.path("Zak.TXT")));
  EXPECT_FALSE(std::filesystem::exists(f.path("pol.txt")));
}

TEST(Wwwzak, AFileThatCannotBeWrittenLeavesThePreviousOne) {
  WebFirm f;
  f.twoOrders();
  xbtest::writeFile(f.path("Zak.TXT"), "previous");
  std::filesystem::create_directory(f.path("Zak.TXT.new"));  // the file beside cannot be made
  EXPECT_FALSE(f.w->sendwww());
  EXPECT_EQ(xbtest::readFile(f.path("Zak.TXT")), "previous");
  EXPECT_TRUE(f.host->calls.empty()) << "no delivery of a file not written";
}

TEST(Wwwzak, FormHostReachesItsMembersByName) {
  WebFirm f;
  f.twoOrders();
  auto form = std::make_shared<xb::EmptyObject>();
  form->addProperty("retval", L(true));
  auto s = std::make_shared<xb::EmptyObject>();
  s->addProperty("lnotep", L(false));
  form->addProperty("s_sqlproc", Value::object(s));
  f.w->call("sethost", {Value::object(form)});
  f.w->nexpsub = 2;
  f.w->lqvrs = true;
  EXPECT_TRUE(f.w->sendwww());
  EXPECT_FALSE(form->get("retval").asBool()) << "no mail sender: the delivery failed";
  EXPECT_TRUE(std::filesystem::exists(f.path("Zak.TXT")));
  bool why = false, zak = false;
  for (const auto& m : f.shown->shown) {
    why |= m.text.find("nemá odosielateľa pošty") != std::string::npos;
    zak |= m.text.find("aktualizuj_eshop") != std::string::npos;
  }
  EXPECT_TRUE(why);
  EXPECT_FALSE(zak) << "a member without the dispatcher is not called";
  f.w->nexpsub = 1;
  EXPECT_TRUE(f.w->sendwww());
  EXPECT_TRUE(form->get("retval").asBool());
  form.reset();  // the form is held weakly
  f.w->nexpsub = 3;
  EXPECT_FALSE(f.w->sendwww());
}
