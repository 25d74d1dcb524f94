// The feed connectors against servers started by the test: DXR over FTP with
// explicit TLS, WFK over SFTP (sshd with a password account and a checked
// host key), HRV by an HTTPS multipart POST, and the QHM file.
#include <sys/file.h>

#include "webapi_test_support.h"
#include "xbase/text/codepage.h"

using namespace trav;
using namespace trav::webtest;
namespace fs = std::filesystem;

namespace {

const char* kFtpUser = "dxr";
const char* kFtpPassword = "Ftp-Heslo-7";

// Taken from the source root, because the current folder of the code under test is the temporary
// firm folder.
std::string ftpServers() { return std::string(XB_SOURCE_DIR) + "/xbase/net/tests/net_servers.py"; }

}  // namespace

// Runs the connector twice against one server: first with the server's certificate trusted, then
// with the trust withdrawn and all else unchanged, so the second result can only come from the
// certificate.
TEST(WebshopDxr, StockFeedGoesOverExplicitTls) {
  Firm f;
  xbtest::TempDir srv("dxrftp");
  ASSERT_TRUE(xbtest::makeCertificate(srv.path()));
  fs::create_directories(srv.path() / "root");
  const int port = xbtest::freePort();
  xbtest::Server server;
  ASSERT_TRUE(server.start({xbtest::kPython, ftpServers(), "ftp", std::to_string(port), srv.str("root"), kFtpUser,
                            kFtpPassword, srv.str("cert.pem"), srv.str("key.pem")},
                           srv.str("ftp.log")));
  f.setting("e_webcafile", C(srv.str("cert.pem")));
  f.shops({{{"id_shop", C("D"), }, {"type_shop", C("DXR")}, {"ftp_server", C("127.0.0.1:" + std::to_string(port))},
            {"ftp_user", C(kFtpUser)}, {"ftp_heslo", C(kFtpPassword)}}});
  // A1 has 2 in the first store and 1 in the second, which gives the `partQuantity` of 3 checked
  // below. A2 has no stock at all and must still be in the feed, with both stores listed.
  f.cards({{{"skl_cislo", C("A1")}, {"wskupina", C("W")}, {"stav01", N(2)}, {"stav02", N(1)}},
           {{"skl_cislo", C("A2")}, {"wskupina", C("W")}}});
  EXPECT_TRUE(s_webshop_dxr()) << xbtest::readFile(srv.str("ftp.log"));
  const std::string sent = xbtest::readFile(srv.path() / "root" / "stavy.json");
  // The copy on the server must match the local file byte for byte, so the transfer may not alter
  // line ends or encoding.
  EXPECT_EQ(sent, f.file("TEMP/FTPOUT/stavy.json"));
  auto b = nlohmann::json::parse(sent);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]["partQuantity"], 3);
  EXPECT_EQ(b[1]["stocks"][0]["stock"], "01");
  EXPECT_EQ(b[1]["stocks"][1]["stock"], "02");
  // The control connection was secured before the login.
  EXPECT_NE(xbtest::readFile(srv.str("ftp.log")).find("USER 'dxr' logged in"), std::string::npos);

  // An untrusted certificate is a failed connection.
  f.setting("e_webcafile", C(""));
  // The first run's upload is removed, so that the check after the second run cannot be met by the
  // old file.
  fs::remove(srv.path() / "root" / "stavy.json");
  EXPECT_FALSE(s_webshop_dxr());
  EXPECT_FALSE(fs::exists(srv.path() / "root" / "stavy.json"));
  bool printed = false;
  // The failed connection is reported through a PRINT, not through a message box as in the SFTP
  // and HTTPS tests.
  for (const auto& s : f.shown->shown) printed = printed || s.kind == "PRINT";
  EXPECT_TRUE(printed);
  // The password may turn up neither in the firm folder's files, DBF tables aside, nor in anything
  // shown to the user.
  EXPECT_EQ(f.allFiles().find(kFtpPassword), std::string::npos);
}

namespace {

const char* kSftpUser = "xbnettest";
const char* kSftpPassword = "Sftp-heslo-3";

// The password account that the network layer's tests use too.
bool ensureSftpUser() {
  // The account belongs to the whole machine, so test processes running side by side take turns
  // through this lock file. The lock is held until the password is set.
  int lock = ::open("/tmp/xbnet-testuser.lock", O_CREAT | O_RDWR, 0600);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  // `id` succeeds when the account is already there, and then `useradd` is not run at all.
  bool ok = xbtest::run({"id", "-u", kSftpUser}) == 0 ||
            xbtest::run({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kSftpUser}) == 0;
  if (ok) {
    xbtest::TempDir tmp;
    // `chpasswd` reads lines of the form name:password from its input. The password is set on
    // every call, so an account left by an earlier run gets the expected one too.
    xbtest::writeFile(tmp.str("pw"), std::string(kSftpUser) + ":" + kSftpPassword + "\n");
    ok = xbtest::run({"sh", "-c", "chpasswd < '" + tmp.str("pw") + "'"}) == 0;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

}  // namespace

TEST(WebshopWfk, FeedGoesBySftpAndTheOutgoingFolderIsEmptied) {
  // Creating the account, setting its password and making /run/sshd need root as well, so without
  // it the test is skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "sshd needs root here";
  ASSERT_TRUE(ensureSftpUser());
  Firm f;
  // Remote listings are dated against the clock: the real one here.
  xb::rt().clock.useSystem();
  xbtest::TempDir srv("wfksftp");
  // The SFTP session runs as the test account, which does not own these folders. It needs search
  // permission here to reach `root`, and write permission in `root` to store the files.
  fs::permissions(srv.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path root = srv.path() / "root";
  fs::create_directories(root);
  fs::permissions(root, fs::perms::all);
  fs::create_directories("/run/sshd");
  ASSERT_EQ(xbtest::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", srv.str("host_key")}), 0);
  const int port = xbtest::freePort();
  {
    // The block closes the stream, so the whole configuration is on disk before sshd reads it.
    // `internal-sftp -d` starts each session in `root`, which is where uploads under a plain name
    // arrive.
    std::ofstream cfg(srv.str("sshd_config"));
    cfg << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << srv.str("host_key") << "\nPidFile "
        << srv.str("sshd.pid") << "\nStrictModes no\nUsePAM no\nPasswordAuthentication yes\n"
        << "KbdInteractiveAuthentication no\nPubkeyAuthentication no\nMaxAuthTries 3\n"
        << "Subsystem sftp internal-sftp\nForceCommand internal-sftp -d " << root.string() << "\n";
  }
  xbtest::Server server;
  ASSERT_TRUE(server.start({"/usr/sbin/sshd", "-D", "-e", "-f", srv.str("sshd_config")}, srv.str("sshd.log"), port));
  std::string pub = xbtest::readFile(srv.str("host_key.pub"));
  // The public key line reads type, key, comment. Cutting at the last space drops the comment and
  // leaves the two parts that known_hosts needs after the host, written as [host]:port because the
  // port is not the standard one.
  pub = pub.substr(0, pub.rfind(' '));
  xbtest::writeFile(srv.str("known_hosts"), "[127.0.0.1]:" + std::to_string(port) + " " + pub + "\n");
  f.setting("e_sftpknownhosts", C(srv.str("known_hosts")));
  auto shop = [&](const std::string& pw) {
    // The connector may have left the shop table open from the previous run, so it is closed
    // before it is written again with another password.
    closeTable("s_esh_shops");
    f.shops({{{"id_shop", C("W")}, {"type_shop", C("WFK")}, {"ftp_server", C("127.0.0.1:" + std::to_string(port))},
              {"ftp_user", C(kSftpUser)}, {"ftp_heslo", C(pw)}}});
  };
  shop(kSftpPassword);
  // A1's stock of -1 goes out as 0.00. A2 has 1 in `p_ci` and 9.999 in `p_ciii`, and its price
  // goes out as 10.00, taken from the latter and rounded. A3 has no `dopl_nazov`, which supplies
  // the sku, and is left out.
  f.cards({{{"skl_cislo", C("A1")}, {"dopl_nazov", C("SKU-1")}, {"p_ci", N(12.5)}, {"stav01", N(-1)}},
           {{"skl_cislo", C("A2")}, {"dopl_nazov", C("SKU-2")}, {"p_ci", N(1)}, {"p_ciii", N(9.999)}, {"stav01", N(3)}},
           {{"skl_cislo", C("A3")}, {"p_ci", N(5)}}});
  // Files already waiting in the outgoing folder are handled along with the feed: other.txt
  // reaches the server and is deleted here, while keep.tmp must remain in the folder.
  xbtest::writeFile(f.path("TEMP/FTPOUT/keep.tmp"), "k");
  xbtest::writeFile(f.path("TEMP/FTPOUT/other.txt"), "o");
  EXPECT_TRUE(s_webshop_wfk()) << xbtest::readFile(srv.str("sshd.log"));
  const std::string feed =
      "[\r\n{\"sku\":\"SKU-1\",\"price\":\"12.50\",\"stock\":\"0.00\"},\r\n"
      "{\"sku\":\"SKU-2\",\"price\":\"10.00\",\"stock\":\"3.00\"}\r\n]";
  EXPECT_EQ(xbtest::readFile(root / "feed-updateProductsBaseData.json"), feed);
  EXPECT_EQ(f.file("feed-updateProductsBaseData.json"), feed);
  EXPECT_EQ(xbtest::readFile(root / "other.txt"), "o");
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(f.path("TEMP/FTPOUT"))) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"keep.tmp"});
  EXPECT_TRUE(f.boxes().empty());

  // Only files missing there, of another size or newer here go again: a
  // remote copy of the same size written after the local one stays.
  xbtest::writeFile(root / "keep.tmp", "X");
  // "old" has three bytes and so differs in size from the new feed, which must replace it. The "X"
  // above has one byte, like the local "k", and is newer, so it must survive.
  xbtest::writeFile(root / "feed-updateProductsBaseData.json", "old");
  EXPECT_TRUE(s_webshop_wfk());
  EXPECT_EQ(xbtest::readFile(root / "keep.tmp"), "X");
  EXPECT_EQ(xbtest::readFile(root / "feed-updateProductsBaseData.json"), feed);

  shop("wrong-password");
  EXPECT_FALSE(s_webshop_wfk());
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Problém s autentifikáciou na SFTP !");
  // A failed login must not empty the outgoing folder, or the feed would be lost without having
  // been sent.
  EXPECT_TRUE(fs::exists(f.path("TEMP/FTPOUT/feed-updateProductsBaseData.json")));

  shop(kSftpPassword);
  // With no entry for the host key the connection is refused although the password is right again,
  // and the message is the one for connecting, not the one for logging in.
  xbtest::writeFile(srv.str("known_hosts"), "");
  EXPECT_FALSE(s_webshop_wfk());
  ASSERT_EQ(f.boxes().size(), 2u);
  EXPECT_EQ(f.boxes()[1].text, "Problém s pripojením na SFTP !");
  EXPECT_EQ(f.allFiles().find(kSftpPassword), std::string::npos);
}

TEST(WebshopHorvi, CsvInTwoCodePagesPostedAsMultipart) {
  Firm f;
  Peer peer(f);
  ASSERT_TRUE(peer.started);
  using xb::dbf::field;
  // The quotes in the group name check the escaping: they must come out with a backslash before
  // each, as must the one in the card's name.
  makeTable(f.path("skl_skup.dbf"), {field("skupina", 'C', 6), field("text", 'C', 30)}, {{{"skupina", C("D")}, {"text", C("Disky \"R\"")}}});
  makeTable(f.path("partner.dbf"), {field("partner", 'C', 4), field("nazov", 'C', 40)}, {{{"partner", C("0001")}, {"nazov", C("Dodávateľ")}}});
  f.shops({{{"id_shop", C("H")}, {"type_shop", C("HRV")}, {"ftp_server", C("127.0.0.1:" + std::to_string(peer.port))}}});
  // A1 has a group and a supplier whose names are looked up in the two tables above. A2 has
  // neither and must still get its line.
  f.cards({{{"skl_cislo", C("A1")}, {"druh", C("Disk 17\" čierny")}, {"skupina", C("D")}, {"p_cdi", N(12.5)}, {"stav", N(3)},
            {"pos_dod", C("0001")}, {"mer_jed", C("ks")}},
           {{"skl_cislo", C("A2")}, {"druh", C("Matica")}}});
  EXPECT_TRUE(s_webshop_horvi());
  const std::string csv = f.file("_horvishop.csv");
  // `rfind` with position 0 matches only at the very start, so this checks that the file begins
  // with the header.
  EXPECT_EQ(csv.rfind("skl_cislo,druh,dopl_nazov,skupina,nazskup,p_cdi,stav,id_dod,nazdod,", 0), 0u);
  EXPECT_NE(csv.find("\r\n\"A1\",\"Disk 17\\\" čierny\",\"\",\"D\",\"Disky \\\"R\\\"\",12.50,3.000,\"0001\",\"Dodávateľ\","),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\r\n\"A2\",\"Matica\""), std::string::npos);
  EXPECT_NE(csv.substr(0, 3), "\xEF\xBB\xBF");
  // The second file must be the same text converted to code page 1250, not a feed composed
  // separately.
  EXPECT_EQ(f.file("_horvishopw1250.CSV"), xb::fromUtf8(csv, 1250));
  auto req = peer.requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["path"], "/api");
  ASSERT_EQ(req[0]["parts"].size(), 1u);
  EXPECT_EQ(req[0]["parts"][0]["name"], "_horvishop.csv");
  EXPECT_EQ(req[0]["parts"][0]["filename"], "_horvishop.csv");
  EXPECT_EQ(req[0]["parts"][0]["data"], csv);

  // The document's cards only.
  xb::session().createCursor("skv", {field("sklcis", 'C', 10)}).append({{0, C("A2")}});
  // With this answer the call must return false and put the status into its message.
  peer.route(R"({"*": {"status": 500, "body": "no"}})");
  EXPECT_FALSE(s_webshop_horvi("SKV"));
  EXPECT_EQ(f.file("_horvishop.csv").find("A1"), std::string::npos);
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Problém s odoslaním súboru...       500");
  EXPECT_EQ(f.boxes()[0].title, "Export HORVI");

  // STA sends the full feed an earlier run left, and writes none.
  peer.route(R"({"*": {"status": 200, "body": "ok"}})");
  // This is the feed of the SKV run just before, which overwrote the first one and does not
  // contain A1.
  const std::string left = f.file("_horvishop.csv");
  closeTable("druh_skl");
  // The card table now holds only A9, so a newly made feed would differ from `left`. Equal data
  // shows that the old file was sent.
  f.cards({{{"skl_cislo", C("A9")}, {"stav", N(1)}}});
  EXPECT_TRUE(s_webshop_horvi("STA"));
  req = peer.requests();
  // The first feed, the one answered with 500 and this one: a request counts whatever its answer
  // was.
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[2]["parts"][0]["data"], left);
  EXPECT_EQ(f.file("_horvishop.csv"), left);
  // Without an earlier feed there is nothing to send.
  fs::remove(f.path("_horvishop.csv"));
  EXPECT_FALSE(s_webshop_horvi("STA"));
  EXPECT_EQ(peer.requests().size(), 3u);
  EXPECT_FALSE(f.exists("_horvishop.csv"));

  // No answer at all.
  closeTable("s_esh_shops");
  // Nobody listens on the free port, so there is no status to report and the message ends without
  // a number.
  f.shops({{{"id_shop", C("H")}, {"type_shop", C("HRV")}, {"ftp_server", C("127.0.0.1:" + std::to_string(xbtest::freePort()))}}});
  EXPECT_FALSE(s_webshop_horvi());
  // Only the 500 answer and this call have shown a box, so the STA run without a file returned
  // false silently.
  ASSERT_EQ(f.boxes().size(), 2u);
  EXPECT_EQ(f.boxes()[1].text, "Problém s odoslaním súboru...");
}

TEST(WebshopQh, StockXmlLeavesOutUnusedCards) {
  Firm f;
  // Traced to the file: `stav1` 2.345 is rounded to 2.35, `p_cdi` 10 becomes cena 10.00, `p_cdii`
  // 9 becomes cenaakc 9.00 and `p_edi` 400 becomes cena_cz 400.00. The "<" in `objcis` must be
  // escaped, or the XML would be malformed.
  f.cards({{{"skl_cislo", C("A1")}, {"wskupina", C("W")}, {"objcis", C("a<b")}, {"stav1", N(2.345)}, {"p_cdi", N(10)},
            {"p_cdii", N(9)}, {"p_edi", N(400)}},
           {{"skl_cislo", C("A2")}, {"wskupina", C("W")}, {"nepouzivat", L(true)}},
           {{"skl_cislo", C("A3")}}});
  EXPECT_TRUE(s_webshop_qh());
  const std::string x = f.file("TEMP/FTPOUT/stavy.xml");
  EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<stavy>\r\n<polozka>\r\n<id>A1</id>\r\n"
                    "<order_id>a&lt;b</order_id>\r\n<ean></ean>\r\n<stav>2.35</stav>\r\n<cena>10.00</cena>\r\n"
                    "<cenaakc>9.00</cenaakc>\r\n<cena_cz>400.00</cena_cz>\r\n",
                    0),
            0u)
      << x;
  EXPECT_NE(x.find("<cena_de>10.00</cena_de>"), std::string::npos);
  // A2 is marked `nepouzivat`. A3 has nothing but its number, without even a `wskupina`, and is
  // left out too.
  EXPECT_EQ(x.find("A2"), std::string::npos);
  EXPECT_EQ(x.find("A3"), std::string::npos);
  // The date comes from the Firm's fixed clock, written as day, month and year.
  EXPECT_EQ(f.file("poszmenaceny.txt"), "25.01.2024");
}
