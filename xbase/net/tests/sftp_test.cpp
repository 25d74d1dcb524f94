// SFTP against OpenSSH's sshd run in the foreground on 127.0.0.1 with a host
// key and a user key made for the test. The password login uses a local test
// account that the test makes once (the tests run as root).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <map>
#include <random>

#include "test_support.h"
#include "xbase/net/file_session.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::net;
using namespace xbtest;

namespace {

const char* kTestUser = "xbnettest";
const char* kTestPassword = "Sftp-heslo-3";

std::string randomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(g());
  return s;
}

// Makes the password account once; several test processes may race for it.
bool ensureTestUser() {
  int lock = ::open("/tmp/xbnet-testuser.lock", O_CREAT | O_RDWR, 0600);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  bool ok = run({"id", "-u", kTestUser}) == 0 ||
            run({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kTestUser}) == 0;
  if (ok) {
    TempDir tmp;
    std::string pw = tmp.str("pw");
    writeFile(pw, std::string(kTestUser) + ":" + kTestPassword + "\n");
    ok = run({"sh", "-c", "chpasswd < '" + pw + "'"}) == 0;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

class SftpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "sshd needs root here";
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(root());
    fs::permissions(root(), fs::perms::all);
    fs::create_directories("/run/sshd");
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.str("host_key")}), 0);
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.str("user_key")}), 0);
    fs::copy_file(dir_.str("user_key.pub"), dir_.str("authorized_keys"));
    port_ = freePort();
    std::ofstream cfg(dir_.str("sshd_config"));
    cfg << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_.str("host_key") << "\nPidFile "
        << dir_.str("sshd.pid") << "\nAuthorizedKeysFile " << dir_.str("authorized_keys")
        << "\nStrictModes no\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
           "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nMaxAuthTries 3\n"
           "Subsystem sftp internal-sftp\nForceCommand internal-sftp -d "
        << root() << "\nLogLevel VERBOSE\n";
    cfg.close();
    ASSERT_TRUE(server_.start({"/usr/sbin/sshd", "-D", "-e", "-f", dir_.str("sshd_config")}, dir_.str("sshd.log"), port_))
        << readFile(dir_.str("sshd.log"));
  }

  std::string root() const { return dir_.str("root"); }

  FileSessionOptions keyLogin() const {
    FileSessionOptions o;
    o.protocol = FileProtocol::Sftp;
    o.host = "127.0.0.1";
    o.port = port_;
    o.user = "root";
    o.privateKeyFile = dir_.str("user_key");
    o.publicKeyFile = dir_.str("user_key.pub");
    o.knownHostsFile = dir_.str("known_hosts");
    o.acceptUnknownHostKey = true;
    o.connectTimeoutMs = 5000;
    o.ioTimeoutMs = 10000;
    o.chunkSize = 32 * 1024;
    return o;
  }

  RuntimeScope scope_;
  TempDir dir_;
  int port_ = 0;
  Server server_;
};

TEST_F(SftpTest, TreeUploadIsListedBackAndFolderOperationsWork) {
  fs::path local = dir_.path() / "feed";
  fs::create_directories(local / "b" / "c");
  const std::string feed = R"([{"sku":"A1","price":10.5,"stock":3}])";
  writeFile((local / "feed-updateProductsBaseData.json").string(), feed);
  std::string bin = randomBytes(1 << 20, 5);
  writeFile((local / "b" / "obrazok.bin").string(), bin);
  writeFile((local / "b" / "c" / "hlboko.txt").string(), "tri úrovne");
  fs::create_directories(local / "prazdny");

  FileSession s(keyLogin());
  Status st = s.connect();
  ASSERT_TRUE(st) << st.text << "\n" << readFile(dir_.str("sshd.log"));
  EXPECT_EQ(s.folder(), root());  // the server's start folder
  uint64_t moved = 0;
  st = s.uploadTree(local.string(), "out", [&](uint64_t done, uint64_t) {
    moved = done;
    return true;
  });
  ASSERT_TRUE(st) << st.text;
  EXPECT_EQ(readFile(root() + "/out/feed-updateProductsBaseData.json"), feed);
  EXPECT_EQ(moved, feed.size() + bin.size() + std::string("tri úrovne").size());  // over the whole tree
  EXPECT_TRUE(readFile(root() + "/out/b/obrazok.bin") == bin);
  EXPECT_EQ(readFile(root() + "/out/b/c/hlboko.txt"), "tri úrovne");
  EXPECT_TRUE(fs::is_directory(root() + "/out/prazdny"));

  std::vector<RemoteEntry> list;
  ASSERT_TRUE(s.list("out", list));
  std::map<std::string, RemoteEntry> by;
  for (auto& e : list) by[e.name] = e;
  ASSERT_TRUE(by.count("feed-updateProductsBaseData.json"));
  EXPECT_EQ(by["feed-updateProductsBaseData.json"].size, feed.size());
  EXPECT_TRUE(by["b"].isFolder());
  EXPECT_TRUE(by["prazdny"].isFolder());
  ASSERT_TRUE(s.changeFolder("out/b"));
  ASSERT_TRUE(s.list("", list));
  by.clear();
  for (auto& e : list) by[e.name] = e;
  EXPECT_EQ(by["obrazok.bin"].size, uint64_t(1 << 20));
  EXPECT_TRUE(by["c"].isFolder());
  EXPECT_NE(by["obrazok.bin"].modified, 0);

  ASSERT_TRUE(s.getFile("obrazok.bin", dir_.str("spat.bin")));
  EXPECT_TRUE(readFile(dir_.str("spat.bin")) == bin);
  ASSERT_TRUE(s.rename("obrazok.bin", "/" + root().substr(1) + "/out/premenovany.bin"));
  EXPECT_TRUE(fs::exists(root() + "/out/premenovany.bin"));
  ASSERT_TRUE(s.remove("../premenovany.bin"));
  EXPECT_FALSE(fs::exists(root() + "/out/premenovany.bin"));
  EXPECT_EQ(s.remove("../premenovany.bin").fault, Fault::Refused);
  ASSERT_TRUE(s.makeFolder("nový priečinok"));
  EXPECT_TRUE(fs::is_directory(root() + "/out/b/nový priečinok"));
  ASSERT_TRUE(s.removeFolder("nový priečinok"));
  EXPECT_FALSE(fs::exists(root() + "/out/b/nový priečinok"));
  EXPECT_EQ(s.get("chyba.txt", [](const char*, size_t) { return true; }).fault, Fault::NotFound);
}

TEST_F(SftpTest, HostKeyIsCheckedAgainstKnownHosts) {
  FileSessionOptions o = keyLogin();
  o.acceptUnknownHostKey = false;
  {
    FileSession s(o);
    Status st = s.connect();
    EXPECT_EQ(st.fault, Fault::HostKey) << st.text;
    EXPECT_EQ(readFile(o.knownHostsFile), "");
  }
  {
    o.acceptUnknownHostKey = true;  // accepted once, and recorded
    FileSession s(o);
    Status st = s.connect();
    ASSERT_TRUE(st) << st.text;
    EXPECT_NE(readFile(o.knownHostsFile).find("ssh-ed25519"), std::string::npos);
  }
  {
    o.acceptUnknownHostKey = false;  // now known
    FileSession s(o);
    Status st = s.connect();
    EXPECT_TRUE(st) << st.text;
  }
  {
    // A different key for the same address is refused even when unknown keys would be taken.
    std::string recorded = readFile(o.knownHostsFile);
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.str("other_key")}), 0);
    std::string other = readFile(dir_.str("other_key.pub"));
    std::string hostPart = recorded.substr(0, recorded.find(' '));
    writeFile(o.knownHostsFile, hostPart + " " + other.substr(0, other.rfind(' ')) + "\n");
    o.acceptUnknownHostKey = true;
    FileSession s(o);
    Status st = s.connect();
    EXPECT_EQ(st.fault, Fault::HostKey) << st.text;
  }
}

TEST_F(SftpTest, PasswordLogin) {
  ASSERT_TRUE(ensureTestUser());
  FileSessionOptions o = keyLogin();
  o.user = kTestUser;
  o.password = kTestPassword;
  o.privateKeyFile.clear();
  o.publicKeyFile.clear();
  FileSession s(o);
  Status st = s.connect();
  ASSERT_TRUE(st) << st.text << "\n" << readFile(dir_.str("sshd.log"));
  writeFile(dir_.str("stavy.json"), "[]");
  ASSERT_TRUE(s.putFile(dir_.str("stavy.json"), "stavy.json"));
  EXPECT_EQ(readFile(root() + "/stavy.json"), "[]");

  o.password = "Zle-heslo-1";
  FileSession bad(o);
  auto t0 = std::chrono::steady_clock::now();
  st = bad.connect();
  EXPECT_EQ(st.fault, Fault::Login) << st.text;
  EXPECT_LT(secondsSince(t0), 10.0);
  EXPECT_EQ(st.text.find("Zle-heslo-1"), std::string::npos);
}

}  // namespace
