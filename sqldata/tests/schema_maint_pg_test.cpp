// The PostgreSQL structure check against a real server that the test starts
// on 127.0.0.1 on a free port in a scratch folder and always stops.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sqldata/schema_maint.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/testing/testing.h"
#include "xbase/os/files.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// Wraps s for sh as one single-quoted word. An inner quote closes the word, adds an escaped quote
// and opens it again, so a'b becomes 'a'\''b'. Nesting works too: run below holds a quoted -o
// value and is quoted once more as a whole.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// initdb and pg_ctl in a folder of its own; the destructor stops the server
// and a watchdog stops it should the process die first.
class PgServer {
 public:
  // Brings the server up step by step. On false, why holds the reason, and the test skips with it
  // instead of failing.
  bool start(std::string& why) {
    std::string bin;
    std::error_code ec;
    // Passing ec keeps a missing folder from throwing: the loop then has no entries and bin stays
    // empty. With several installed versions the last one listed wins, and the listing order is
    // unspecified.
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
      if (fs::exists(e.path() / "bin" / "initdb")) bin = (e.path() / "bin").string();
    if (bin.empty()) return why = "no PostgreSQL server binaries", false;
    port_ = xbtest::freePort();
    if (!port_) return why = "no free port", false;
    fs::permissions(dir_.path, fs::perms::all, ec);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before initdb reads it. The password has to match Pwd in connect().
    std::ofstream(dir_.file("pw")) << "maint\n";
    // initdb and the PostgreSQL server refuse to run as root. Under root the commands therefore go
    // through su to the postgres user, who must own the folder and the password file first.
    if (geteuid() == 0) {
      passwd* pw = getpwnam("postgres");
      if (!pw) return why = "running as root without a postgres user", false;
      if (chown(dir_.path.c_str(), pw->pw_uid, pw->pw_gid) != 0 || chown(dir_.file("pw").c_str(), pw->pw_uid, pw->pw_gid) != 0)
        return why = "cannot hand the folder to postgres", false;
      prefix_ = "su postgres -s /bin/sh -c ";
    }
    data_ = dir_.file("data");
    ctl_ = bin + "/pg_ctl";
    // The C locale makes text sort by bytes whatever the machine's settings are, and timeout keeps
    // a hanging initdb from blocking the test run.
    std::string init = "timeout 120 " + bin + "/initdb -D " + data_ + " -U postgres --auth=scram-sha-256 --pwfile=" + dir_.file("pw") +
                       " -E UTF8 --locale=C >" + dir_.file("initdb.log") + " 2>&1";
    if (std::system((prefix_ + quote(init)).c_str()) != 0) return why = "initdb failed", false;
    // -w makes pg_ctl return only once the server is ready or 30 seconds have passed, so a
    // connection can follow at once. -k puts the Unix socket into the scratch folder, as the
    // default socket folder may not be writable.
    std::string run = "timeout 60 " + ctl_ + " -D " + data_ + " -l " + dir_.file("server.log") + " -w -t 30 -o " +
                      quote("-p " + std::to_string(port_) + " -k " + dir_.path.string() + " -c listen_addresses=127.0.0.1") +
                      " start >/dev/null 2>&1";
    if (std::system((prefix_ + quote(run)).c_str()) != 0) return why = "the server did not start", false;
    // Set only after a successful start; the destructor sends no stop without it.
    started_ = true;
    std::string stop = ctl_ + " -D " + data_ + " -m immediate stop";
    // The background shell polls this process once a second with kill -0, which sends no signal
    // and just tests that the pid exists. The stop runs when the process is gone or after 900
    // seconds, whichever comes first, so a test running longer would lose its server. If the
    // destructor has already stopped the server, this later stop fails unseen.
    std::string watch = "(timeout 900 sh -c 'while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done'; " + prefix_ +
                        quote(stop) + ") >/dev/null 2>&1 &";
    if (std::system(watch.c_str()) != 0) std::fprintf(stderr, "no watchdog for the PostgreSQL test server\n");
    return true;
  }
  // Immediate mode skips the clean shutdown, which costs nothing as the data is thrown away. -w
  // waits for the end, so the server is down before the member dir_ is destroyed.
  ~PgServer() {
    if (!started_) return;
    std::string stop = "timeout 30 " + ctl_ + " -D " + data_ + " -m immediate -w stop >/dev/null 2>&1";
    if (std::system((prefix_ + quote(stop)).c_str()) != 0) std::fprintf(stderr, "PostgreSQL test server did not stop\n");
  }
  std::string connect() const {
    return xb::odbc::connectString({{"Driver", "PostgreSQL Unicode"},
                                    {"Server", "127.0.0.1"},
                                    {"Port", std::to_string(port_)},
                                    {"Database", "postgres"},
                                    {"Uid", "postgres"},
                                    {"Pwd", "maint"}});
  }

 private:
  xb::odbc::test::TempDir dir_;
  std::string data_, ctl_, prefix_;
  int port_ = 0;
  bool started_ = false;
};

// Progress object that records its calls. Each zobraz call is kept as text and whole percentage,
// for example "...DRUH_SKL|50"; int() cuts decimals off, so a passed 66.7 would show as 66.
class MaintTeplomer : public xb::Object {
 public:
  std::vector<std::string> seen;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(MaintTeplomer, xb::Object, b) {
  b.method("zobraz", [](MaintTeplomer& t, std::vector<Value>& a) {
    t.seen.push_back(a.at(0).str() + "|" + std::to_string(int(a.at(1).toDouble())));
    return Value::logical(true);
  });
}

// Rows of one query as text, "|" between cells.
std::vector<std::string> query(int h, const std::string& sql) {
  // A failed statement is recorded as a test failure and gives an empty list, so the test goes on
  // to its later checks. Text loses its trailing blanks and numbers lose their decimals: 1.5 would
  // read as "1".
  std::vector<std::string> out;
  if (xb::odbc::exec(h, sql, "q") < 0) {
    ADD_FAILURE() << sql << ": " << trav::sqltest::SqlEnv::lastError();
    return out;
  }
  const xb::odbc::ResultSet* c = xb::odbc::result("q");
  if (!c) return out;
  for (const auto& row : c->rows) {
    std::string r;
    for (size_t i = 0; i < row.size(); ++i) {
      const Value& v = row[i];
      r += (i ? "|" : "") + (v.isNull() ? std::string("NULL") : v.isText() ? xb::rtrim(v.str()) : std::to_string(int64_t(v.toDouble())));
    }
    out.push_back(r);
  }
  return out;
}

TEST(SchemaMaintPostgres, StructureCheckCreatesAddsAltersAndCaptions) {
  if (xb::odbc::test::drivers().postgres.empty()) GTEST_SKIP() << "odbc-postgresql is not installed";
  trav::sqltest::SqlEnv env;
  // Declared after env and so destroyed before it: the server stops while the test environment
  // still exists.
  PgServer server;
  std::string why;
  if (!server.start(why)) GTEST_SKIP() << "PostgreSQL server cannot run here: " << why;
  xb::os::setDefaultFolder(env.dir.str());
  xb::odbc::setDispLogin(3);
  int h = xb::odbc::stringConnect(server.connect());
  ASSERT_GT(h, 0) << trav::sqltest::SqlEnv::lastError();
  // druh_skl is there with a narrow key, a nullable price and no name
  ASSERT_GE(xb::odbc::exec(h, "CREATE TABLE druh_skl (skl_cislo char(4), druh varchar(20) NOT NULL DEFAULT '', cena numeric(10,2))"), 0);
  // A row must be present before the check, because adding NOT NULL columns and tightening cena to
  // NOT NULL is harder on a filled table than on an empty one.
  ASSERT_GE(xb::odbc::exec(h, "INSERT INTO druh_skl (skl_cislo, druh, cena) VALUES ('01', 'A', 1.5)"), 0);

  xb::dbf::TableDef def;
  // DBF field names hold at most ten characters, hence column_nam, column_siz and decimal_di.
  def.fields = {xb::dbf::field("table_name", 'C', 30), xb::dbf::field("column_nam", 'C', 30), xb::dbf::field("type_name", 'C', 20),
                xb::dbf::field("column_siz", 'N', 10), xb::dbf::field("buffer_len", 'N', 10), xb::dbf::field("decimal_di", 'N', 5),
                xb::dbf::field("nullable", 'N', 1), xb::dbf::field("caption_", 'C', 50)};
  {
    auto t = xb::dbf::Table::create(env.dir.str("master_mdf.dbf"), def);
    (void)t;
  }
  {
    xb::UseOptions u;
    u.table = env.dir.str("master_mdf.dbf");
    u.alias = "mm";
    u.newArea = true;
    xb::Cursor& m = xb::session().use(u);
    auto add = [&](const char* t, const char* c, const char* ty, int siz, int len, int dec, int nul, const char* cap) {
      m.append({{0, Value::character(t)}, {1, Value::character(c)}, {2, Value::character(ty)}, {3, Value::number(siz)},
                {4, Value::number(len)}, {5, Value::number(dec)}, {6, Value::number(nul)}, {7, Value::character(cap)}});
    };
    add("DRUH_SKL", "SKL_CISLO", "char", 6, 6, 0, 0, "Sklad");
    add("DRUH_SKL", "DRUH", "varchar", 20, 20, 0, 0, "");
    // The quotes in this caption must be escaped when the comment statement is built; the column
    // comment read back below shows whether they were.
    add("DRUH_SKL", "CENA", "numeric", 12, 14, 3, 0, "Cena za 'kus'");
    add("DRUH_SKL", "NAZOV", "varchar", 40, 40, 0, 1, "");
    add("DRUH_SKL", "ID_RIADOK", "int", 10, 4, 0, 0, "");
    add("PARTNER", "PARTNER", "char", 10, 10, 0, 0, "Partner");
    add("PARTNER", "POCET", "int", 10, 4, 0, 0, "");
    add("ZMAZANA", "A", "int", 10, 4, 0, 0, "");
    // Marks the row just appended. Were it counted, the structure steps would report 33, 67 and
    // 100 percent instead of 50 and 100.
    m.markDeleted(true);  // a deleted master row names no table
    xb::session().closeAlias("mm");
  }

  registerSchema();
  // registerSchema has to come first, as the object is created by its class name. The cast is
  // unchecked, so the name and the type must agree.
  auto p = std::static_pointer_cast<sql_prikaz_proc>(xb::createObject("sql_prikaz_proc"));
  p->sqlhndl = h;
  p->csqltype = "PG";
  auto tep = std::make_shared<MaintTeplomer>();
  // tep keeps a second reference, so the recorded calls can still be read after the check has
  // cleared p->teplomer.
  p->teplomer = Value::object(tep);
  ASSERT_TRUE(maint::skontroluj_postgres(*p));
  EXPECT_FALSE(p->teplomer.asBool());
  // Two tables give 1/2 = 50 and 2/2 = 100. The second pass counts filled captions: two in
  // DRUH_SKL and one in PARTNER, so 33, 67 and 100, already rounded when they arrive.
  EXPECT_EQ(tep->seen, (std::vector<std::string>{"Kontrola štruktúry tabulky DRUH_SKL|50", "Kontrola štruktúry tabulky PARTNER|100",
                                                 "Kontrola popisov stĺpcov tabulky DRUH_SKL|33",
                                                 "Kontrola popisov stĺpcov tabulky DRUH_SKL|67", "Kontrola popisov stĺpcov tabulky PARTNER|100"}));

  const std::string cols =
      "SELECT table_name, column_name, data_type, COALESCE(character_maximum_length, numeric_precision, 0), COALESCE(numeric_scale, 0),"
      " is_nullable FROM information_schema.columns WHERE table_schema = 'public' ORDER BY table_name, ordinal_position";
  // Both tables end with f_timestamp and id_riadok, although the master has no row for f_timestamp
  // and names ID_RIADOK only for DRUH_SKL. A master int becomes bigint, as with pocet, while
  // id_riadok is an integer.
  EXPECT_EQ(query(h, cols), (std::vector<std::string>{
                                "druh_skl|skl_cislo|character|6|0|NO", "druh_skl|druh|character varying|20|0|NO",
                                "druh_skl|cena|numeric|12|3|NO", "druh_skl|nazov|character varying|40|0|YES",
                                "druh_skl|f_timestamp|bigint|64|0|NO", "druh_skl|id_riadok|integer|32|0|NO",
                                "partner|partner|character|10|0|NO", "partner|pocet|bigint|64|0|NO",
                                "partner|f_timestamp|bigint|64|0|NO", "partner|id_riadok|integer|32|0|NO"}));
  // the old row kept its values; the new key column numbers it
  EXPECT_EQ(query(h, "SELECT skl_cislo, druh, cena::text, id_riadok FROM druh_skl"), (std::vector<std::string>{"01|A|1.500|1"}));
  // col_description takes the column's position: 3 is cena, 1 is partner.
  EXPECT_EQ(query(h, "SELECT col_description('druh_skl'::regclass, 3), col_description('partner'::regclass, 1)"),
            (std::vector<std::string>{"Cena za 'kus'|Partner"}));
  EXPECT_FALSE(xb::os::fileExists(env.dir.str("err.err"))) << xbtest::readFile(env.dir.str("err.err"));

  // a second check finds nothing to create, add or alter
  xb::odbc::disconnect(h);
  h = xb::odbc::stringConnect(server.connect());
  ASSERT_GT(h, 0);
  p->sqlhndl = h;
  // The first check cleared teplomer, so this one also shows that the check runs without a
  // progress object.
  EXPECT_TRUE(maint::skontroluj_postgres(*p));
  // Six columns of druh_skl and four of partner; a table made for the deleted master row would
  // raise the count.
  EXPECT_EQ(query(h, "SELECT count(*) FROM information_schema.columns WHERE table_schema = 'public'"), (std::vector<std::string>{"10"}));
  EXPECT_FALSE(xb::os::fileExists(env.dir.str("err.err")));
  xb::odbc::disconnect(h);
}

}  // namespace
