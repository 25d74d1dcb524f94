/*
 * Checks the ways zalohy moves a backup over a network: tables copied to a SQL server, a mailed
 * archive and an FTP download. The SQL tests connect through a connector that SqlEnv installs,
 * which records the connection strings, while the server keeps the statements for sentLike to
 * search. SqlHost replaces the export and import hooks with counted ones, so a test can see
 * whether a hook ran and choose its result. The mail and FTP tests hang their client objects on
 * the host object that zalohy reaches through ohost.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "sqldata/connector.h"
#include "transfer/ftp_internet.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/value/date.h"

using namespace baktest;
using trav::zalohy;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

// Owns the server and routes new connections to it. The connector captures this object, so a
// connection may be opened only while the environment is alive.
struct SqlEnv : Env {
  std::unique_ptr<xb::odbc::testing::StandIn> server;
  std::vector<std::string> connects;
  int h = 0;
  SqlEnv() {
    server = std::make_unique<xb::odbc::testing::StandIn>(dir.str("centrum.db"), xb::odbc::testing::StandIn::Engine::Postgres);
    trav::setSqlConnector([this](const std::string& cs) {
      connects.push_back(cs);
      h = xb::odbc::attach(server->connect());
      return h;
    });
    // The currency column of the table meny sends this type name on purpose, so the server is told
    // in advance to expect it.
    server->knownGap("CURRENCY");
  }
  // Compares only the start of a statement, without case, and returns the texts as sent and in
  // order. Since it searches everything since the last clearSent, a test clears first when an
  // earlier statement could match.
  std::vector<std::string> sentLike(const std::string& start) {
    std::vector<std::string> out;
    for (const auto& s : server->sent())
      if (xb::upper(s.sql).rfind(xb::upper(start), 0) == 0) out.push_back(s.sql);
    return out;
  }
};

struct SqlHost : zalohy {
  int hooks = 0;
  bool packList = false;  // the communication form's list switches packing on
  // Sets lcipak after the base call, so nothing the base call does with the flag can undo it.
  bool vytvorzoznamdbf() override {
    bool ok = zalohy::vytvorzoznamdbf();
    if (packList) lcipak = true;
    return ok;
  }
  std::function<bool()> exp;
  // Without exp the hook simply succeeds. With it, the test decides both what the hook does and
  // what it reports.
  bool sql_tmpexp() override {
    ++hooks;
    return exp ? exp() : true;
  }
  bool sql_tmpimp() override {
    ++hooks;
    return true;
  }
};

Value day(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

}  // namespace

TEST(SqlTransport, CopiesATableWithTheTypeMapAndNullDates) {
  SqlEnv e;
  // The three dates surround the lower limit: an empty date, the last day of 1899 and the first
  // day of 1900. The numbers in n rise from row to row, which lets the later query return the rows
  // in this order.
  table(e.firm + "/t.dbf",
        {xb::dbf::field("c", 'C', 20), xb::dbf::field("n", 'N', 10, 2), xb::dbf::field("l", 'L', 1),
         xb::dbf::field("d", 'D', 8), xb::dbf::field("m", 'M', 4), xb::dbf::field("f", 'F', 8)},
        {{C("prázdny"), N(1.5), L(true), Value::date(0), Value::memo("a"), N(2)},
         {C("1899"), N(2), L(false), day(1899, 12, 31), Value::memo("b"), N(3)},
         {C("1900"), N(3), L(true), day(1900, 1, 1), Value::memo("c"), N(4)}});
  auto z = std::make_shared<SqlHost>();
  z->Init();
  z->sql_server = "srv";
  z->sql_data = "centrum";
  ASSERT_TRUE(z->sql_pripoj());
  // Drops what connecting has sent, so the next check can require that an empty source name sends
  // nothing at all.
  e.server->clearSent();
  EXPECT_FALSE(z->sql_tmpsql("", "t"));
  EXPECT_TRUE(e.server->sent().empty());
  ASSERT_TRUE(z->sql_tmpsql("t", "t", true));
  // with the collation the server reports
  auto creates = e.sentLike("CREATE TABLE");
  ASSERT_FALSE(creates.empty());
  // Width and decimals are carried over for C and N only; the other types go without them. The
  // collation follows the CHAR column and is left off the memo, although that is text as well.
  EXPECT_EQ(creates[0], "CREATE TABLE [t] ([c] CHAR (20) COLLATE Slovak_CI_AS,[n] NUMERIC (10,2),[l] BIT,[d] DATETIME,[m] NTEXT,[f] FLOAT)");
  std::vector<Param> none;
  Outcome got = xb::odbc::connection(int(z->sql_handle))->execute("SELECT c, d, n, l FROM t ORDER BY n", none);
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.results.at(0).rows.size(), 3u);
  // Column 1 is the date. The empty date and the one in 1899 arrive as NULL, and the first day of
  // 1900 is the earliest of the three to keep its value.
  EXPECT_TRUE(got.results[0].rows[0][1].isNull());
  EXPECT_TRUE(got.results[0].rows[1][1].isNull());
  EXPECT_FALSE(got.results[0].rows[2][1].isNull());
  EXPECT_EQ(got.results[0].rows[0][2].toDouble(), 1.5);
  EXPECT_TRUE(got.results[0].rows[2][3].asBool());
  // currency and double are no server types: the server refuses the table
  table(e.firm + "/meny.dbf", {xb::dbf::field("y", 'Y', 8), xb::dbf::field("b", 'B', 8)}, {{Value::currency(10000), N(2)}});
  e.server->clearSent();
  // A refused CREATE TABLE ends the copy: the result is false and no INSERT may follow.
  EXPECT_FALSE(z->sql_tmpsql("meny", "meny", true));
  ASSERT_FALSE(e.sentLike("CREATE TABLE").empty());
  EXPECT_EQ(e.sentLike("CREATE TABLE")[0], "CREATE TABLE [meny] ([y] CURRENCY,[b] DOUBLE)");
  EXPECT_TRUE(e.sentLike("INSERT").empty());
  // an empty table: created, nothing inserted
  table(e.firm + "/prazdna.dbf", {xb::dbf::field("c", 'C', 5)}, {});
  e.server->clearSent();
  EXPECT_TRUE(z->sql_tmpsql("prazdna", "prazdna", true));
  EXPECT_TRUE(e.sentLike("INSERT").empty());
  // the server's collation goes into the statement; one that is not a
  // plain name (no server reports such, so the statement text is built
  // from one directly) is never spliced
  e.server->clearSent();
  EXPECT_TRUE(z->sql_tmpsql("prazdna", "prazdna2", true));
  ASSERT_FALSE(e.sentLike("CREATE TABLE").empty());
  EXPECT_EQ(e.sentLike("CREATE TABLE")[0], "CREATE TABLE [prazdna2] ([c] CHAR (5) COLLATE Slovak_CI_AS)");
  EXPECT_EQ(zalohy::createTableText("prazdna2", {xb::dbf::field("c", 'C', 5)}, "Latin1; DROP TABLE t"), "CREATE TABLE [prazdna2] ([c] CHAR (5))");
  // names are bracketed
  e.server->clearSent();
  EXPECT_TRUE(z->sql_tmpsql("prazdna", "zlé]meno", true));
  // A closing bracket inside a name is doubled, since a single one would end the quoted name after
  // "zlé" and leave the rest as statement text.
  EXPECT_EQ(e.sentLike("CREATE TABLE")[0], "CREATE TABLE [zlé]]meno] ([c] CHAR (5) COLLATE Slovak_CI_AS)");
  trav::sqlDisconnect(z->sql_handle);
}

// Only columns present in both tables are copied. Tables a and b share id_riadok, f_timestamp and
// stav, but the first two are left out in either case of letters, so stav alone remains.
TEST(SqlTransport, InsertSelectOverSharedColumns) {
  SqlEnv e;
  auto z = std::make_shared<SqlHost>();
  z->sql_server = "srv";
  z->sql_data = "centrum";
  ASSERT_TRUE(z->sql_pripoj());
  std::vector<Param> none;
  auto* c = xb::odbc::connection(int(z->sql_handle));
  ASSERT_TRUE(c->execute("CREATE TABLE a (id_riadok INTEGER, f_timestamp BINARY (8), zakazka NTEXT, stav NTEXT)", none).ok);
  ASSERT_TRUE(c->execute("CREATE TABLE b (ID_RIADOK INTEGER, F_TIMESTAMP BINARY (8), stav NTEXT, iny NTEXT)", none).ok);
  ASSERT_TRUE(c->execute("CREATE TABLE x (id_riadok INTEGER, f_timestamp BINARY (8))", none).ok);
  ASSERT_TRUE(c->execute("INSERT INTO a VALUES (1, NULL, 'Z1', 'R')", none).ok);
  e.server->clearSent();
  // Table x has just the two excluded columns. With no column left to copy, the call returns false
  // before any INSERT is sent.
  EXPECT_FALSE(z->sql_tvor_prikaz("x", "b"));
  EXPECT_TRUE(e.sentLike("INSERT").empty());
  EXPECT_TRUE(z->sql_tvor_prikaz("a", "b"));
  EXPECT_EQ(e.sentLike("INSERT"), std::vector<std::string>{"INSERT INTO [b] ([stav]) select [stav] from [a]"});
  trav::sqlDisconnect(z->sql_handle);
}

// Values from the settings are put in braces so that a semicolon inside them does not start a new
// part, and a closing brace in a value is doubled. The database name is not in the string; it is
// selected after connecting, which is why that step can fail separately.
TEST(SqlTransport, ConnectionStringAndFailedDatabase) {
  SqlEnv e;
  auto z = std::make_shared<SqlHost>();
  z->sql_server = "srv;x";
  z->sql_user = "sa";
  z->sql_password = "ta}jne;heslo";
  z->sql_data = "centrum";
  ASSERT_TRUE(z->sql_pripoj());
  ASSERT_EQ(e.connects.size(), 1u);
  EXPECT_EQ(e.connects[0], "Driver={SQL Server};Server={srv;x};uid={sa};pwd={ta}}jne;heslo}");
  // Reads the password back out of the finished string, which proves that the quoting loses
  // nothing.
  EXPECT_EQ(xb::odbc::connectAttribute(e.connects[0], "pwd"), "ta}jne;heslo");
  trav::sqlDisconnect(z->sql_handle);
  // the driver is a setting
  xb::vars().declarePublic(trav::kBackupSqlDriverSetting).value = C("ODBC Driver 17 for SQL Server");
  // A trusted connection takes the place of user and password: the string has no uid or pwd part
  // although both are still set on the object.
  z->sql_truscon = true;
  ASSERT_TRUE(z->sql_pripoj());
  EXPECT_EQ(e.connects[1], "Driver={ODBC Driver 17 for SQL Server};Server={srv;x};Trusted_Connection=Yes");
  trav::sqlDisconnect(z->sql_handle);

  // a database that cannot be selected is a failed connection: no hook runs
  z->sql_data = "nie_je";
  z->sql_truscon = false;
  EXPECT_FALSE(z->zapisnasql());
  EXPECT_EQ(z->hooks, 0);
  // A connection that opened but could not select its database must not leave a usable handle
  // behind.
  EXPECT_LT(z->sql_handle, 1);
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].text, "Nepodarilo sa pripojiť na SQL server...");
  EXPECT_EQ(e.shown->shown[0].title, "Pripojenie k SQL");
  // The password has to stay out of both the message boxes and the message log, also when
  // connecting fails.
  for (const auto& s : e.shown->shown) EXPECT_EQ(s.text.find("heslo"), std::string::npos);
  std::string log = xbtest::readFile(xb::messageLogPath());
  EXPECT_EQ(log.find("heslo"), std::string::npos);
  z->sql_data = "centrum";
  // The same object works again once the database name is right, so the failed attempt leaves no
  // lasting state. The count of 1 belongs to this run alone.
  EXPECT_TRUE(z->zapisnasql());
  EXPECT_EQ(z->hooks, 1);
}

TEST(SqlTransport, ExportGoesThroughTheHookAndItsResult) {
  SqlEnv e;
  Cat k{"ZAKAZKA"};
  k.exportFlag = true;
  e.catalogue({k});
  table(e.firm + "/zakazka.dbf", {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("export", 'L', 1)},
        {{C("Z1"), L(false)}});
  auto z = std::make_shared<SqlHost>();
  z->lexport = true;
  z->ctypapl = "S";
  z->Init();
  z->lsql = true;
  z->sql_server = "srv";
  z->sql_data = "centrum";
  z->packList = true;
  // a failing hook is a failed export: nothing is marked
  bool hookResult = false;
  // The comma expression stores the real result of the copy and then returns false. The copy
  // itself succeeds, so only the hook's answer can be what makes the export fail.
  z->exp = [&] { return hookResult = z->sql_tmpsql(z->cadrzdroj + "\\ZAKAZKA.DBF", "exp_zakazka", true), false; };
  EXPECT_FALSE(z->zalohadat());
  EXPECT_TRUE(hookResult);
  // The row stays unmarked, because a row marked as exported must have reached its target.
  EXPECT_EQ(rowsOf(e.firm + "/zakazka.dbf", {"export"}), (std::vector<std::vector<std::string>>{{".F."}}));
  z->exp = [&] { return z->sql_tmpsql(z->cadrzdroj + "\\ZAKAZKA.DBF", "exp_zakazka", true); };
  ASSERT_TRUE(z->zalohadat());
  // One call for each zalohadat, the failed and the successful one.
  EXPECT_EQ(z->hooks, 2);
  EXPECT_EQ(rowsOf(e.firm + "/zakazka.dbf", {"export"}), (std::vector<std::vector<std::string>>{{".T."}}));

}

// With e_expmail off the call stops before it touches the mail object, so the recipient stays
// empty. With it on, the recipient is filled in before the sending fails.
TEST(MailTransport, OffMailsNothing) {
  Env e;
  auto host = std::make_shared<xb::EmptyObject>();
  auto mail = std::make_shared<xb::EmptyObject>();
  for (const char* p : {"cmessage", "csubject", "crecipient", "cusername", "cattachment"}) mail->addProperty(p, C(""));
  host->addProperty("mail", Value::object(mail));
  auto z = std::make_shared<zalohy>();
  z->Init();
  z->ohost = host;
  z->cadrzapak = e.firm;
  z->cmailadress = "centrum@example.org";
  xb::vars().declarePublic("e_expmail").value = L(false);
  EXPECT_FALSE(z->vytvormail());
  EXPECT_EQ(mail->get("crecipient").str(), "");
  xb::vars().declarePublic("e_expmail").value = L(true);
  // the property bag has no sendmail: the call fails and nothing is reported as sent
  EXPECT_FALSE(z->vytvormail());
  EXPECT_EQ(mail->get("crecipient").str(), "centrum@example.org");
}

TEST(FtpTransport, TravkomShowsNoDownloadBox) {
  Env e;
  auto host = std::make_shared<xb::EmptyObject>();
  auto ftp = std::make_shared<trav::ftp_internet>();
  ftp->lcserver = "127.0.0.1";
  // A port without a listener makes the connection fail, and the short timeout bounds the wait.
  ftp->nftpport = xbtest::freePort();  // nobody listens
  ftp->ntimeout = 2;
  host->addProperty("ftp", Value::object(ftp));
  auto z = std::make_shared<zalohy>();
  z->Init();
  z->ohost = host;
  EXPECT_FALSE(z->vyberzftp());
  for (const auto& s : e.shown->shown) EXPECT_NE(s.kind, "MESSAGEBOX");
  // The failure is the same as before; only the program name differs, and under this one the user
  // gets a message box.
  xb::setProgramName("TRAVSMS");
  EXPECT_FALSE(z->vyberzftp());
  ASSERT_FALSE(e.shown->shown.empty());
  EXPECT_EQ(e.shown->shown.back().title, "Download súborov");
  EXPECT_EQ(e.shown->shown.back().text, "Prenos zo serveru bol prerušený...");
  // without an FTP client on the host
  z->ohost = nullptr;
  // Without a host both directions return false instead of reaching through the null pointer.
  EXPECT_FALSE(z->vyberzftp());
  EXPECT_FALSE(z->zapisnaftp());
}
