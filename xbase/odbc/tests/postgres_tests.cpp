// The ODBC layer against a real PostgreSQL server that the test starts on
// 127.0.0.1 on a free port in a temporary folder and always stops.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "xbase/odbc/odbc.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/testing/testing.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::odbc;
namespace fs = std::filesystem;

namespace {

std::string lastMessage() {
  auto a = aerror();
  return a ? a->at(1, 2).str() : "(no error)";
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A server of its own: initdb, pg_ctl start; stopped by the destructor.
class PostgresServer {
 public:
  static constexpr const char* kPassword = "p;w}d{x";

  bool start(std::string& why) {
    std::string bin;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
      if (fs::exists(e.path() / "bin" / "initdb")) bin = (e.path() / "bin").string();
    if (bin.empty()) return why = "no PostgreSQL server binaries", false;
    port_ = xbtest::freePort();
    if (!port_) return why = "no free port", false;
    fs::permissions(dir_.path, fs::perms::all, ec);
    std::ofstream(dir_.file("pw")) << kPassword << "\n";
    std::string prefix;
    if (geteuid() == 0) {
      // the server refuses to run as root
      passwd* pw = getpwnam("postgres");
      if (!pw) return why = "running as root and there is no postgres user", false;
      if (chown(dir_.path.c_str(), pw->pw_uid, pw->pw_gid) != 0 || chown(dir_.file("pw").c_str(), pw->pw_uid, pw->pw_gid) != 0)
        return why = "cannot hand the folder to postgres", false;
      prefix = "su postgres -s /bin/sh -c ";
    }
    data_ = dir_.file("data");
    ctl_ = bin + "/pg_ctl";
    std::string init = "timeout 120 " + bin + "/initdb -D " + data_ + " -U postgres --auth=scram-sha-256 --pwfile=" + dir_.file("pw") +
                       " -E UTF8 --locale=C >" + dir_.file("initdb.log") + " 2>&1";
    if (std::system((prefix + shellQuote(init)).c_str()) != 0) return why = "initdb failed (see its log)", false;
    std::string run = "timeout 60 " + ctl_ + " -D " + data_ + " -l " + dir_.file("server.log") + " -w -t 30 -o " +
                      shellQuote("-p " + std::to_string(port_) + " -k " + dir_.path.string() + " -c listen_addresses=127.0.0.1") +
                      " start >/dev/null 2>&1";
    prefix_ = prefix;
    if (std::system((prefix + shellQuote(run)).c_str()) != 0) return why = "the server did not start", false;
    started_ = true;
    // Should this process die without its destructors, a watchdog stops the server.
    std::string stop = ctl_ + " -D " + data_ + " -m immediate stop";
    std::string watch = "(timeout 900 sh -c 'while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done'; " + prefix +
                        shellQuote(stop) + ") >/dev/null 2>&1 &";
    if (std::system(watch.c_str()) != 0) std::fprintf(stderr, "no watchdog for the PostgreSQL test server\n");
    return true;
  }

  ~PostgresServer() {
    if (started_) {
      std::string stop = "timeout 30 " + ctl_ + " -D " + data_ + " -m immediate -w stop >/dev/null 2>&1";
      if (std::system((prefix_ + shellQuote(stop)).c_str()) != 0) std::fprintf(stderr, "PostgreSQL test server did not stop\n");
    }
  }

  std::string connect(const std::string& password) const {
    return connectString({{"Driver", "PostgreSQL Unicode"},
                          {"Server", "127.0.0.1"},
                          {"Port", std::to_string(port_)},
                          {"Database", "postgres"},
                          {"Uid", "postgres"},
                          {"Pwd", password}});
  }

 private:
  test::TempDir dir_;
  std::string data_, ctl_, prefix_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace

TEST(Postgres, LoginWithBracedPasswordCatalogueAndOutputParameter) {
  if (test::drivers().postgres.empty()) GTEST_SKIP() << "odbc-postgresql is not installed";
  RuntimeScope scope;
  PostgresServer server;
  std::string why;
  if (!server.start(why)) GTEST_SKIP() << "PostgreSQL server cannot run here: " << why;

  setDispLogin(3);
  EXPECT_EQ(stringConnect(server.connect("wrong")), -1);
  ASSERT_TRUE(aerror());
  EXPECT_EQ(aerror()->at(1, 1).toDouble(), 1526);
  EXPECT_NE(aerror()->at(1, 3).str().find("password"), std::string::npos) << aerror()->at(1, 3).str();

  // The server checks the password: only the exact value with ; } { logs in.
  int h = stringConnect(server.connect(PostgresServer::kPassword));
  ASSERT_GT(h, 0) << lastMessage();

  ASSERT_EQ(exec(h, "CREATE TABLE s_firma (id_riadok integer NOT NULL, nazov varchar(30), suma numeric(12,2) DEFAULT 0, kod char(5))"), 1)
      << lastMessage();
  ASSERT_EQ(columns(h, "s_firma", ColumnLayout::Native, "n"), 1) << lastMessage();
  const ResultSet* n = result("n");
  ASSERT_TRUE(n);
  ASSERT_EQ(n->rows.size(), 4u);
  auto at = [&](size_t r, const char* f) {
    int i = n->field(f);
    EXPECT_GE(i, 0) << f;
    return i < 0 ? Value::null() : n->rows[r][size_t(i)];
  };
  EXPECT_EQ(at(0, "column_name").str(), "id_riadok");
  EXPECT_EQ(at(0, "is_nullable").str(), "NO");
  EXPECT_EQ(at(1, "type_name").str(), "varchar");
  EXPECT_EQ(at(1, "column_size").toDouble(), 30);
  EXPECT_EQ(at(2, "type_name").str(), "numeric");
  EXPECT_EQ(at(2, "column_size").toDouble(), 12);
  EXPECT_EQ(at(2, "decimal_digits").toDouble(), 2);
  EXPECT_EQ(at(3, "type_name").str(), "bpchar");

  ASSERT_EQ(columns(h, "s_firma", ColumnLayout::Runtime, "f"), 1);
  const ResultSet* f = result("f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rows[2][1].str(), "N");
  EXPECT_EQ(f->rows[2][3].toDouble(), 2);
  EXPECT_EQ(f->rows[3][1].str(), "C");

  // the schema probe a check sends, with the name as a parameter
  vars().assign("lcTable", Value::character("s_firma"));
  ASSERT_EQ(exec(h, "SELECT column_name FROM information_schema.columns WHERE table_name = ?lcTable ORDER BY ordinal_position", "c"), 1)
      << lastMessage();
  ASSERT_EQ(result("c")->rows.size(), 4u);
  EXPECT_EQ(result("c")->rows[3][0].str(), "kod");

  // text through the UTF-16 path, longer than one chunk
  std::string longText;
  for (int i = 0; i < 6000; ++i) longText += "žš" + std::to_string(i % 10);
  vars().assign("lcLong", Value::memo(longText));
  ASSERT_EQ(exec(h, "CREATE TABLE t_long (body text); INSERT INTO t_long VALUES (?lcLong)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT body, length(body) AS n FROM t_long", "l"), 1) << lastMessage();
  EXPECT_EQ(result("l")->rows.at(0)[0].str(), longText);
  EXPECT_EQ(result("l")->rows.at(0)[1].toDouble(), 18000);

  // an output parameter written back by the driver
  ASSERT_EQ(exec(h, "CREATE FUNCTION add_one(integer) RETURNS integer AS 'SELECT $1 + 1' LANGUAGE SQL"), 1) << lastMessage();
  vars().assign("lnIn", Value::integer(41));
  vars().assign("lnOut", Value::integer(0));
  ASSERT_GE(exec(h, "{?@lnOut = call add_one(?lnIn)}"), 1) << lastMessage();
  EXPECT_EQ(vars().get("lnOut").toDouble(), 42);
  EXPECT_EQ(disconnect(h), 1);
}
