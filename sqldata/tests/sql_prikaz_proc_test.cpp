// sql_prikaz_proc against the SQL Server stand-in on PostgreSQL: the firm
// database's tables, user types, defaults, collations and captions are made
// by T-SQL fixtures and read back through the stand-in's catalogue; only the
// server's refusals on demand are faults. Every statement the alignment
// sends is checked as the server receives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "sqldata/sql_prikaz_proc.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/ui/events.h"
#include "xbase/value/date.h"

using namespace trav;
using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;

namespace {

// One column as the master table is to list it. The constructor lets a test leave out the trailing
// parts; `coll` has no argument there and stays empty unless it is assigned.
struct Col {
  Col(std::string t, std::string c, std::string ty, int s = 0, int l = 0, int d = 0, int n = 0, std::string cdef = {}, std::string cap = {})
      : table(std::move(t)), column(std::move(c)), type(std::move(ty)), size(s), len(l), dec(d), nullable(n), def(std::move(cdef)),
        caption(std::move(cap)) {}
  std::string table, column, type;
  int size = 0, len = 0, dec = 0, nullable = 0;
  std::string def, caption, coll;
};

// A connection that answers as the stand-in's, with the catalogue calls
// replaceable (a driver of another server, a failing catalogue).
class Wrap : public xb::odbc::Connection {
 public:
  explicit Wrap(std::unique_ptr<xb::odbc::Connection> inner) : inner_(std::move(inner)) {}
  // While one of these is empty the inner connection answers; once set, it replaces the whole
  // answer. `onTables` gets only the table types, not the name pattern. They may be changed
  // between two calls within one test.
  std::function<Outcome(std::string_view)> onTables, onColumns;
  Outcome execute(std::string_view sql, std::vector<Param>& p) override { return inner_->execute(sql, p); }
  std::unique_ptr<xb::odbc::Statement> prepare(std::string_view sql, Outcome& e) override { return inner_->prepare(sql, e); }
  Outcome tables(std::string_view pattern, std::string_view types) override {
    return onTables ? onTables(types) : inner_->tables(pattern, types);
  }
  Outcome columns(std::string_view table) override { return onColumns ? onColumns(table) : inner_->columns(table); }
  bool commit(Outcome& e) override { return inner_->commit(e); }
  bool rollback(Outcome& e) override { return inner_->rollback(e); }
  bool setProperty(xb::odbc::Property p, int64_t v, Outcome& e) override { return inner_->setProperty(p, v, e); }
  int64_t property(xb::odbc::Property p) const override { return inner_->property(p); }

 private:
  std::unique_ptr<xb::odbc::Connection> inner_;
};

// Each test gets its own server, folder and object `p`. Two connections are in play: the fixtures'
// one prepares and checks the database, and the wrapped one serves `p`. They are told apart by the
// server's connection number, which lets the checks look only at what the alignment itself sent.
class SchemaTest : public ::testing::Test {
 protected:
  sqltest::SqlEnv env{"TRAVKOM", true};
  std::shared_ptr<sql_prikaz_proc> p;
  // Not owned. The connection goes to the handle table in SetUp, so this pointer is good only
  // while that handle stays open.
  Wrap* wrap = nullptr;
  int fixtureConnection = 0;  // the stand-in's number of the fixtures' connection

  // A statement's refusal on demand (a driver error, a denied right): an
  // answer refuses it, nullopt lets it run.
  std::function<std::optional<Outcome>(const std::string&)> refuse;
  bool failTypes = false, failSchema = false;

  void SetUp() override {
    xb::os::setDefaultFolder(env.dir.str());
    // 6 * 3600 + 1 seconds after midnight is 06:00:01, the time the protocol test expects in each
    // entry.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 21), (6 * 3600 + 1) * 1000));
    xb::rt().set.century = true;
    xb::setDevelopmentMode(true);
    for (const char* g : {"drop constraint", "primary key clustered", "create type", "drop proc", "drop function", "create function",
                          " nsklcis", " npartner", " nstredisko", "alter database", "drop type"})
      env.server->knownGap(g);
    faults();
    // the firm's user types, as an aligned database has them
    setTypes({"nsklcis", "npartner", "nstredisko"});
    // The last statement so far came from setTypes, so its number is that of the fixtures'
    // connection. This has to be read before `p` sends anything, or the filter in mine() would
    // leave out the wrong side.
    fixtureConnection = env.server->sent().back().connection;
    env.app->lsql = true;
    env.app->sqldatabaza = "firma";
    // The raw pointer is taken before the move, because afterwards `w` is empty.
    auto w = std::make_unique<Wrap>(env.server->connect());
    wrap = w.get();
    env.app->sqlhndl = xb::odbc::attach(std::move(w));
    registerSchema();
    p = std::static_pointer_cast<sql_prikaz_proc>(xb::createObject("sql_prikaz_proc"));
    p->cpathmaster = env.dir.str();
  }

  // A fixture statement in T-SQL on the fixtures' own connection.
  void db(const std::string& sql) { env.run(sql); }

  // The user types of the database, as sys.types lists them.
  std::set<std::string> userTypes() {
    // Asks on the fixtures' connection without going through the object. A refused query gives an
    // empty set, the same as a database without user types.
    std::vector<Param> none;
    Outcome o = xb::odbc::connection(env.fixture)->execute("SELECT name FROM sys.types WHERE is_user_defined = 1", none);
    std::set<std::string> out;
    if (o.ok && !o.results.empty())
      for (const auto& r : o.results[0].rows) out.insert(xb::alltrim(r.at(0).str()));
    return out;
  }
  // Makes the database's user types `want` (each char(6)), dropping the others.
  void setTypes(const std::set<std::string>& want) {
    // The first fixture statement opens the connection, and userTypes() needs its handle.
    if (!env.fixture) db("SELECT 1");
    for (const auto& t : userTypes())
      if (!want.count(t)) db("DROP TYPE [dbo].[" + t + "]");
    // Read again after the drops, so only missing types are created. A wanted type that exists is
    // kept with whatever width it has; a test that needs another width first empties the list with
    // setTypes({}).
    auto have = userTypes();
    for (const auto& t : want)
      if (!have.count(t)) db("CREATE TYPE [dbo].[" + t + "] FROM char(6)");
  }

  // Registered once per test. The callbacks read `failTypes`, `failSchema` and `refuse` at the
  // time of each statement, so a test switches a fault on or off just by assigning them. They
  // belong to the server, so fixture statements pass through them too.
  void faults() {
    auto& s = *env.server;
    // a login that may not read the catalogue
    s.fault(R"(FROM sys\.types t JOIN sys\.schemas)", [this](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
      if (failTypes) return Outcome::failure("no permission", "42000", 229);
      return std::nullopt;
    });
    s.fault(R"(SELECT DISTINCT TABLE_SCHEMA FROM INFORMATION_SCHEMA\.TABLES)", [this](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
      if (failSchema) return Outcome::failure("no permission", "42000", 229);
      return std::nullopt;
    });
    // the server refusing a change (its text, a lost right, a lost link)
    s.fault(R"(^\s*(alter\s+table|create\s+type|drop\s+(proc|view|function)|update\s|exec\s|create\s+(proc|view|function)))",
            [this](const std::smatch& m, std::vector<Param>&) -> std::optional<Outcome> {
              if (!refuse) return std::nullopt;
              // The pattern matches only the beginning of a statement. Prefix, match and suffix
              // together give the full text, so a refusal can look for something further on, such
              // as " add [cena]".
              return refuse(std::string(m.prefix()) + std::string(m[0]) + std::string(m.suffix()));
            });
  }

  // master_mdf.dbf, master_proc.dbf and datazal.dbf in the test folder.
  void master(const std::vector<Col>& cols) {
    // Each call writes the file anew, so a test may call this again to replace the rows. The field
    // names end at ten characters, the DBF limit: column_name is `column_nam` and is_nullable is
    // `is_nullabl`.
    xb::dbf::TableDef d;
    d.fields = {xb::dbf::field("table_name", 'C', 50), xb::dbf::field("column_nam", 'C', 50), xb::dbf::field("type_name", 'C', 50),
                xb::dbf::field("column_siz", 'N', 10), xb::dbf::field("buffer_len", 'N', 10), xb::dbf::field("decimal_di", 'N', 5),
                xb::dbf::field("nullable", 'N', 5), xb::dbf::field("is_nullabl", 'C', 50), xb::dbf::field("column_def", 'C', 254),
                xb::dbf::field("table_typ", 'C', 5), xb::dbf::field("coll_name", 'C', 50), xb::dbf::field("caption_", 'C', 50)};
    auto t = xb::dbf::Table::create(env.dir.str("master_mdf.dbf"), d);
    for (const auto& c : cols) {
      auto r = t->blank();
      r.set("table_name", Value::character(c.table));
      r.set("column_nam", Value::character(c.column));
      r.set("type_name", Value::character(c.type));
      r.set("column_siz", Value::number(c.size));
      r.set("buffer_len", Value::number(c.len));
      r.set("decimal_di", Value::number(c.dec));
      r.set("nullable", Value::number(c.nullable));
      // Derived from the same number as `nullable`, so the two fields cannot disagree: 1 gives YES
      // and 0 gives NO.
      r.set("is_nullabl", Value::character(c.nullable ? "YES" : "NO"));
      r.set("column_def", Value::character(c.def));
      r.set("table_typ", Value::character("TABLE"));
      r.set("coll_name", Value::character(c.coll));
      r.set("caption_", Value::character(c.caption));
      t->append(r);
    }
    t->close();
  }
  struct Proc {
    Proc(std::string x, std::string n, std::string t, std::string c = {}) : xtype(std::move(x)), name(std::move(n)), telo(std::move(t)), caption(std::move(c)) {}
    std::string xtype, name, telo, caption;
  };
  void procs(const std::vector<Proc>& list) {
    xb::dbf::TableDef d;
    // `name_sql` holds 15 characters, which is why the harvest test cuts the server's names to 15
    // before it compares them.
    d.fields = {xb::dbf::field("xtype", 'C', 2), xb::dbf::field("name_sql", 'C', 15), xb::dbf::field("telo", 'M', 4),
                xb::dbf::field("telo_user", 'M', 4), xb::dbf::field("caption_", 'M', 4)};
    auto t = xb::dbf::Table::create(env.dir.str("master_proc.dbf"), d);
    for (const auto& pr : list) {
      auto r = t->blank();
      r.set("xtype", Value::character(pr.xtype));
      r.set("name_sql", Value::character(pr.name));
      r.set("telo", Value::memo(pr.telo));
      r.set("telo_user", Value::memo(""));
      r.set("caption_", Value::memo(pr.caption));
      t->append(r);
    }
    t->close();
  }
  // Writes the list of tables the alignment goes through outside full mode. A table needs both a
  // line here and master rows to be created or altered.
  void datazal(const std::vector<std::string>& aliases) {
    xb::dbf::TableDef d;
    d.fields = {xb::dbf::field("alias", 'C', 50), xb::dbf::field("trieda", 'C', 20)};
    auto t = xb::dbf::Table::create(env.dir.str("datazal.dbf"), d);
    for (const auto& a : aliases) {
      auto r = t->blank();
      r.set("alias", Value::character(a));
      r.set("trieda", Value::character("US"));
      t->append(r);
    }
    t->close();
  }

  // What the system sent, the fixtures' statements left out.
  std::vector<xb::odbc::testing::StandIn::Sent> mine() const {
    // Returned as copies, so a list taken earlier stays usable after clearSent().
    std::vector<xb::odbc::testing::StandIn::Sent> out;
    for (const auto& s : env.server->sent())
      if (s.connection != fixtureConnection) out.push_back(s);
    return out;
  }
  // Finds a part of a statement without regard to case, so one search covers both CREATE TABLE and
  // create table.
  std::vector<xb::odbc::testing::StandIn::Sent> sentWith(const std::string& part) const {
    std::vector<xb::odbc::testing::StandIn::Sent> out;
    for (const auto& s : mine())
      if (xb::lower(s.sql).find(xb::lower(part)) != std::string::npos) out.push_back(s);
    return out;
  }
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& s : mine()) out.push_back(s.sql);
    return out;
  }
  // Compares the full text, with case and spacing, so the doubled spaces in the expected clauses
  // matter.
  bool wasSent(const std::string& exact) const {
    auto s = sent();
    return std::find(s.begin(), s.end(), exact) != s.end();
  }
  size_t countWith(const std::string& part) const { return sentWith(part).size(); }
  // One answer of the database (rows joined by '|', columns by ',').
  std::string answer(const std::string& select) {
    // Reads the database itself, not the record of statements. Numbers are cut to whole ones, so
    // 30 and 30.5 both read "30". A failed statement, or one without a result set, gives
    // "refused".
    std::vector<Param> none;
    Outcome o = xb::odbc::connection(env.fixture)->execute(select, none);
    if (!o.ok || o.results.empty()) return "refused";
    std::string got;
    for (const auto& row : o.results[0].rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : ",") + xb::alltrim(v.isNumeric() ? std::to_string(int64_t(v.toDouble())) : v.str());
      got += (got.empty() ? "" : "|") + line;
    }
    return got;
  }
  std::string errFile() const { return xbtest::readFile(env.dir.str("err.err")); }
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& s : env.shownOf("MESSAGEBOX")) out.push_back(s.text);
    return out;
  }

  // An aligned DRUH_SKL: the live table and its master rows agree.
  void alignedDruhSkl(const std::string& keyType = "nsklcis") {
    // `keyType` can be a plain char, for tests that must drop the user type: SQL Server does not
    // drop a type while a column uses it.
    db("CREATE TABLE DRUH_SKL (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_TIMESTAMP timestamp NOT NULL, skl_cislo " + keyType +
       " NOT NULL, nazov varchar(30) COLLATE Slovak_CI_AS NOT NULL, cena numeric(12,3) NOT NULL, poznamka varchar(max) NOT NULL)");
    // The zero size of `poznamka` stands for varchar(max). That column is altered again on a run
    // over an otherwise matching table, so tests based on this fixture count one alter column
    // statement.
    master({{"DRUH_SKL", "skl_cislo", "nsklcis", 0, 0, 0, 0},
            {"DRUH_SKL", "nazov", "varchar", 30, 30, 0, 0},
            {"DRUH_SKL", "cena", "numeric", 12, 12, 3, 0},
            {"DRUH_SKL", "poznamka", "varchar", 0, 0, 0, 0}});
    datazal({"DRUH_SKL"});
  }
};

// ---- the protocol ----

TEST_F(SchemaTest, ProtocolWritesEightLinesPerErrorAndNeverASecret) {
  // Refuses every statement the fault pattern covers, whichever text is sent.
  refuse = [](const std::string&) {
    return Outcome::failure("[stand-in]Column names in each table must be unique.", "42S21", 2705);
  };
  p->run("alter table [DRUH_SKL] add [x] int");
  int h = int(p->sqlhndl);
  // Assigning the description is what writes the entry, so it has to come after the failed run(),
  // whose error supplies the other lines.
  p->set("popis_chyby", Value::character("chyba pri add column DRUH_SKL"));
  // The first line has the time and the description. Seven elements follow: 1526, the message with
  // its prefix, the message alone, the SQL state, the server's error number, the connection handle
  // and NULL. Each line ends with CR LF, which makes eight.
  const std::string first = "***21.12.2026 06:00:01  -  chyba pri add column DRUH_SKL\r\n1526\r\n"
                            "Connectivity error: [stand-in]Column names in each table must be unique.\r\n"
                            "[stand-in]Column names in each table must be unique.\r\n42S21\r\n2705\r\n" +
                            std::to_string(h) + "\r\nNULL\r\n";
  EXPECT_EQ(errFile(), first);

  // empty description, protocol off: nothing; century off: two-digit year;
  // no new error: the previous elements again
  p->set("popis_chyby", Value::character(""));
  p->tvor_protokol = false;
  p->set("popis_chyby", Value::character("ticho"));
  p->tvor_protokol = true;
  EXPECT_EQ(errFile(), first);
  xb::rt().set.century = false;
  p->set("popis_chyby", Value::character("znova"));
  std::string all = errFile();
  ASSERT_EQ(all.size() > first.size(), true);
  std::string second = all.substr(first.size());
  // 30 characters reach exactly to the end of the description: 3 stars, 8 for the short date, a
  // space, 8 for the time, 5 for the separator and 5 for "znova". A four-digit year would shift
  // the text by two.
  EXPECT_EQ(second.substr(0, 30), "***21.12.26 06:00:01  -  znova");
  // After the first line break the entries must be identical, since no statement has failed in
  // between and the earlier error is written again.
  EXPECT_EQ(second.substr(second.find("\r\n") + 2), first.substr(first.find("\r\n") + 2));

  // elements are cut at 250 characters; connect strings and passwords never
  // reach the file
  env.app->sqlpassword = "Tajne123";
  refuse = [](const std::string&) {
    // The 400 trailing characters push the message over the limit, and the connect string stands
    // at its front, where the cut alone would not remove it.
    return Outcome::failure("login failed for Driver={SQL Server};Server=srv;uid=sa;pwd=Tajne123; and " + std::string(400, 'x'),
                            "28000", 18456);
  };
  p->run("alter table [DRUH_SKL] add [y] int");
  p->set("popis_chyby", Value::character("pripojenie pwd=Tajne123"));
  std::string third = errFile().substr(all.size());
  EXPECT_EQ(third.find("Tajne123"), std::string::npos);
  EXPECT_EQ(third.find("Server=srv"), std::string::npos);
  size_t lines = 0, from = 0, longest = 0;
  // Steps from one line break to the next; `at - from` is the length of a line without its CR LF.
  // A longest line of exactly 250 shows that the text is cut, and not cut shorter than allowed.
  for (size_t at; (at = third.find("\r\n", from)) != std::string::npos; from = at + 2, ++lines) longest = std::max(longest, at - from);
  EXPECT_EQ(lines, 8u);
  EXPECT_EQ(longest, 250u);
}

// ---- column clauses ----

TEST_F(SchemaTest, ColumnClauses) {
  // `repair` chooses the text for altering a column, which carries no DEFAULT; without it the text
  // is for adding one. Numeric takes size and decimals, so 12 and 3 give (12,3). A varchar of size
  // 0 becomes MAX, and nchar with size 40 and length 80 is expected as (10). Character types name
  // the collation, while a user type such as nsklcis does not.
  struct Case {
    Col col;
    bool repair;
    std::string clause;
  } cases[] = {
      {{"T", "c", "numeric", 12, 14, 3, 0}, false, "  numeric (12,3) not null  DEFAULT (0)"},
      {{"T", "c", "numeric", 12, 14, 3, 1}, true, "  numeric (12,3) null "},
      {{"T", "c", "varchar", 30, 30, 0, 0}, false, "  varchar (30) collate Slovak_CI_AS not null  DEFAULT ('')"},
      {{"T", "c", "varchar", 0, 0, 0, 0}, true, "  varchar (MAX) collate Slovak_CI_AS not null "},
      {{"T", "c", "char", 6, 6, 0, 1}, false, "  char (6) collate Slovak_CI_AS null  DEFAULT ('')"},
      {{"T", "c", "nchar", 40, 80, 0, 0}, false, "  nchar (10) collate Slovak_CI_AS not null  DEFAULT ('')"},
      {{"T", "c", "ntext", 0, 0, 0, 1}, false, "  ntext collate Slovak_CI_AS null  DEFAULT ('')"},
      {{"T", "c", "bit", 1, 1, 0, 0}, false, "  bit not null  DEFAULT (0)"},
      {{"T", "c", "int", 10, 4, 0, 0}, true, "  int not null "},
      {{"T", "c", "varbinary", 0, 0, 0, 1}, false, "  varbinary(max) "},
      {{"T", "c", "nsklcis", 6, 6, 0, 0}, false, "  nsklcis not null  DEFAULT ('')"},
      {{"T", "c", "nsklcis", 6, 6, 0, 0}, true, "  nsklcis not null "},
      {{"T", "c", "datetime", 23, 16, 3, 1}, false, "  datetime null "},
  };
  for (const auto& c : cases) {
    sql_prikaz_proc::MasterColumn m;
    m.column_nam = c.col.column;
    m.type_name = c.col.type;
    m.column_siz = c.col.size;
    m.buffer_len = c.col.len;
    m.decimal_di = c.col.dec;
    m.nullable = c.col.nullable;
    // tvor_text works on the column at `position` in `expected`, so a list of one with position 0
    // makes `m` the current column.
    p->expected = {m};
    p->position = 0;
    // The clause is appended to the text already in `statement`, and the X in front of each result
    // shows that nothing there is lost.
    p->statement = "X";
    EXPECT_EQ(p->tvor_text(c.repair), "X" + c.clause) << c.col.type;
  }
}

// ---- the alignment ----

TEST_F(SchemaTest, MissingColumnIsAddedWithItsClause) {
  db("CREATE TABLE DRUH_SKL (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_TIMESTAMP timestamp NOT NULL, nazov varchar(30) COLLATE Slovak_CI_AS NOT NULL)");
  // the new column's master row as the catalogue answers it once added
  master({{"DRUH_SKL", "nazov", "varchar", 30, 30, 0, 0}, {"DRUH_SKL", "cena", "numeric", 12, 12, 3, 0, "((0))"}});
  datazal({"DRUH_SKL"});
  ASSERT_TRUE(p->skontroluj_mdf());
  EXPECT_TRUE(wasSent("alter table [DRUH_SKL] add [cena]  numeric (12,3) not null  DEFAULT (0)"));
  // The added column must not be altered in the same run, and `nazov` already agrees with the
  // master. The statements are printed on failure to show which one was sent.
  EXPECT_EQ(countWith("alter column"), 0u) << testing::PrintToString(sent());
  EXPECT_EQ(countWith("CREATE TABLE"), 0u);
  // the key columns were there
  EXPECT_EQ(countWith("F_TIMESTAMP timestamp"), 0u);
  EXPECT_EQ(countWith("identity"), 0u);
  EXPECT_EQ(p->akt_databaza, "dbo");
  EXPECT_FALSE(std::filesystem::exists(env.dir.str("err.err")));
  // `_druc` is not set to "J" here, and the step is not entered; SecondRunOnAnAlignedDatabase sets
  // it and expects the step.
  EXPECT_EQ(std::find(p->stub_calls.begin(), p->stub_calls.end(), "jednoduche_oprava"), p->stub_calls.end());
  // the column is there, with its default
  EXPECT_EQ(answer("SELECT d.definition FROM sys.default_constraints d JOIN sys.columns c ON c.default_object_id = d.object_id "
                   "WHERE d.parent_object_id = OBJECT_ID(N'[dbo].[DRUH_SKL]') AND c.name = N'cena'"),
            "((0))");

  // a refused addition is logged with the table's name
  db("ALTER TABLE DRUH_SKL DROP COLUMN cena");
  // The first part left no protocol, so what is read below can come only from the refused
  // addition.
  std::filesystem::remove(env.dir.str("err.err"));
  refuse = [](const std::string& s) -> std::optional<Outcome> {
    if (s.find(" add [cena]") != std::string::npos) return Outcome::failure("refused", "42000", 1);
    return std::nullopt;
  };
  // A refused column does not end the alignment: the result stays true, and the failure shows only
  // in the protocol.
  ASSERT_TRUE(p->skontroluj_mdf());
  EXPECT_NE(errFile().find("  -  chyba pri add column DRUH_SKL\r\n"), std::string::npos);
}

TEST_F(SchemaTest, NamesFromTheMasterNeverChangeAStatement) {
  db("CREATE TABLE DRUH_SKL (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_TIMESTAMP timestamp NOT NULL)");
  master({{"DRUH_SKL", "zly]; drop table x --", "int", 10, 4, 0, 0}, {"DRUH_SKL", "typ", "int; drop table x", 10, 4, 0, 0}});
  datazal({"DRUH_SKL"});
  ASSERT_TRUE(p->skontroluj_mdf());
  // Within a bracketed name a closing bracket is doubled, so the text after it stays part of the
  // column's name instead of starting a new statement.
  EXPECT_TRUE(wasSent("alter table [DRUH_SKL] add [zly]]; drop table x --]  int not null  DEFAULT (0)"));
  // A type name cannot be quoted as the column name is. The type with a semicolon in it is
  // therefore not sent at all, and the column is logged as a failed addition.
  EXPECT_EQ(countWith("add [typ]"), 0u);
  EXPECT_NE(errFile().find("  -  chyba pri add column DRUH_SKL\r\n1526\r\n"), std::string::npos);
}

TEST_F(SchemaTest, NarrowerColumnIsReworkedWiderAndNakCenaStay) {
  db("CREATE TABLE DRUH_SKL (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_TIMESTAMP timestamp NOT NULL, nazov varchar(20) COLLATE Slovak_CI_AS NOT NULL,"
     " popis varchar(60) COLLATE Slovak_CI_AS NOT NULL, NAK_CENA1 int NOT NULL, mnozstvo numeric(10,2) NOT NULL)");
  // The default has a name with a suffix, like those the server generates. The drop has to use
  // this live name, while the default added afterwards gets the fixed name without the suffix.
  db("ALTER TABLE DRUH_SKL ADD CONSTRAINT DF__DRUH_SKL__nazov__1A2B DEFAULT ('') FOR nazov");
  // The master spells the table in lower case and the list in upper case; the rows must still be
  // found. `nazov` grows from 20 to 30 and `mnozstvo` from (10,2) to (12,3). `popis` has 60
  // against 40 and is not narrowed, and `NAK_CENA1` stays int although the master says numeric.
  master({{"druh_skl", "nazov", "varchar", 30, 30, 0, 0},
          {"druh_skl", "popis", "varchar", 40, 40, 0, 0},
          {"druh_skl", "NAK_CENA1", "numeric", 12, 14, 3, 0},
          {"druh_skl", "mnozstvo", "numeric", 12, 14, 3, 0}});
  datazal({"DRUH_SKL"});
  ASSERT_TRUE(p->skontroluj_mdf());
  auto s = sent();
  // Gives the position of a statement, or s.size() when it was not sent. As `add` is below the
  // size and the other two come before it, the comparisons also prove that all three were sent.
  auto at = [&](const std::string& x) { return std::find(s.begin(), s.end(), x) - s.begin(); };
  long drop = at("alter table [DRUH_SKL] drop constraint [DF__DRUH_SKL__nazov__1A2B]");
  long alter = at("alter table [DRUH_SKL] alter column [nazov]  varchar (30) collate Slovak_CI_AS not null");
  long add = at("alter table [DRUH_SKL] add constraint [DF__DRUH_SKL__nazov] default ('') for [nazov]");
  ASSERT_LT(add, long(s.size()));
  // SQL Server refuses to change the type of a column that a default constraint depends on, so the
  // constraint goes first and returns after the change.
  EXPECT_LT(drop, alter);
  EXPECT_LT(alter, add);
  EXPECT_TRUE(wasSent("alter table [DRUH_SKL] alter column [mnozstvo]  numeric (12,3) not null"));
  EXPECT_EQ(countWith("alter column [popis]"), 0u);
  EXPECT_EQ(countWith("alter column [NAK_CENA1]"), 0u);
  // the wider column and its renamed default
  EXPECT_EQ(answer("SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'DRUH_SKL' AND COLUMN_NAME = N'nazov'"),
            "30");
  EXPECT_EQ(answer("SELECT d.name FROM sys.default_constraints d JOIN sys.columns c ON c.default_object_id = d.object_id "
                   "WHERE d.parent_object_id = OBJECT_ID(N'[dbo].[DRUH_SKL]') AND c.name = N'nazov'"),
            "DF__DRUH_SKL__nazov");
}

TEST_F(SchemaTest, NullsAreFilledWhenTheColumnBecomesNotNull) {
  db("CREATE TABLE DRUH_SKL (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_TIMESTAMP timestamp NOT NULL, nazov varchar(20) COLLATE Slovak_CI_AS, pocet int)");
  // One row has NULL in both columns and one has real values, so the test can tell filling the
  // gaps from overwriting everything.
  db("INSERT INTO DRUH_SKL (nazov, pocet) VALUES (NULL, NULL), (N'a', 1)");
  master({{"DRUH_SKL", "nazov", "varchar", 30, 30, 0, 0}, {"DRUH_SKL", "pocet", "int", 10, 4, 0, 0}});
  datazal({"DRUH_SKL"});
  // the NULLs make the server refuse the first alteration of each column
  ASSERT_TRUE(p->skontroluj_mdf());
  EXPECT_TRUE(wasSent("update [DRUH_SKL] set [nazov] = '' where [nazov] is null"));
  EXPECT_TRUE(wasSent("update [DRUH_SKL] set [pocet] = 0 where [pocet] is null"));
  auto s = sent();
  // The statement is sent twice: the server refuses the first because of the NULL, the update
  // fills it with 0, and the second goes through.
  EXPECT_EQ(std::count(s.begin(), s.end(), "alter table [DRUH_SKL] alter column [pocet]  int not null"), 2);
  // Just the row that held the NULLs now has '' and 0; the row ('a', 1) keeps its values, so the
  // count is 1.
  EXPECT_EQ(answer("SELECT COUNT(*) FROM DRUH_SKL WHERE nazov = N'' AND pocet = 0"), "1");
  EXPECT_EQ(answer("SELECT IS_NULLABLE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'DRUH_SKL' AND COLUMN_NAME IN (N'nazov', N'pocet')"),
            "NO|NO");
  // the repeated alteration went through: no "null" box (the maintenance
  // steps may show their development-mode notices over this bare catalogue)
  auto first = boxes();
  EXPECT_EQ(std::count(first.begin(), first.end(), "null"), 0);
  EXPECT_FALSE(std::filesystem::exists(env.dir.str("err.err")));

  // a refused repeat shows "null" and logs the table
  env.server->clearSent();
  // Refuses each alter column, the repeated ones too, and lets the other statements run, so
  // filling the NULLs can no longer help.
  refuse = [&](const std::string& s) -> std::optional<Outcome> {
    if (s.find("alter column") == std::string::npos) return std::nullopt;
    return Outcome::failure("Cannot insert the value NULL into column", "23000", 515);
  };
  ASSERT_TRUE(p->skontroluj_mdf());
  auto shownBoxes = boxes();
  // The boxes are not cleared between the runs, but the first run showed no "null", so both come
  // from this one.
  EXPECT_EQ(std::count(shownBoxes.begin(), shownBoxes.end(), "null"), 2);
  EXPECT_NE(errFile().find("  -  chyba pri alter column DRUH_SKL\r\n1526\r\n"), std::string::npos);
}

TEST_F(SchemaTest, MissingTableIsCreatedWithKeyColumns) {
  master({{"SKL_POH", "doklad", "varchar", 10, 10, 0, 0}, {"SKL_POH", "suma", "numeric", 12, 14, 2, 0}, {"SKL_POH", "dat", "datetime", 23, 16, 3, 1}});
  // BEZ_MASTRA is on the list without a master row, which gives the alignment nothing to build it
  // from.
  datazal({"SKL_POH", "BEZ_MASTRA"});
  ASSERT_TRUE(p->skontroluj_mdf());
  // The text for a new table differs from that for an added column: varchar names no collation,
  // and the numeric default has as many decimals as the column, so (12,2) gets 0.00 where an
  // addition would write 0.
  EXPECT_TRUE(wasSent("CREATE TABLE [SKL_POH] ( [doklad] varchar (10) not null  DEFAULT (''), [suma] numeric (12,2) not null  DEFAULT (0.00),"
                      " [dat] datetime null  )"));
  EXPECT_TRUE(env.tableExists("SKL_POH"));
  // The master rows do not hold the two key columns, so they are added by statements of their own
  // once the table exists.
  EXPECT_TRUE(wasSent("alter table [SKL_POH] add F_TIMESTAMP timestamp not null"));
  EXPECT_TRUE(wasSent("alter table [SKL_POH] add ID_RIADOK int identity (1, 1) not null constraint [PK__SKL_POH__id_riadok] primary key clustered"));
  // a table without master rows is left alone
  EXPECT_EQ(countWith("BEZ_MASTRA"), 0u);
}

TEST_F(SchemaTest, StrayTimestampIsDroppedFirst) {
  // SQL Server allows one timestamp column in a table, so `verzia` has to go before F_TIMESTAMP
  // can be added.
  db("CREATE TABLE DRUH_SKL (verzia timestamp NOT NULL, nazov varchar(30) COLLATE Slovak_CI_AS NOT NULL)");
  master({{"DRUH_SKL", "nazov", "varchar", 30, 30, 0, 0}});
  datazal({"DRUH_SKL"});
  ASSERT_TRUE(p->skontroluj_mdf());
  auto s = sent();
  auto drop = std::find(s.begin(), s.end(), "alter table [DRUH_SKL] drop column [verzia]");
  auto add = std::find(s.begin(), s.end(), "alter table [DRUH_SKL] add F_TIMESTAMP timestamp not null");
  ASSERT_NE(drop, s.end());
  EXPECT_LT(drop, add);

  // a stray timestamp the server will not drop
  db("DROP TABLE DRUH_SKL");
  db("CREATE TABLE DRUH_SKL (verzia timestamp NOT NULL, nazov varchar(30) COLLATE Slovak_CI_AS NOT NULL)");
  refuse = [](const std::string& s) -> std::optional<Outcome> {
    if (s.find("drop column") != std::string::npos) return Outcome::failure("refused", "42000", 4922);
    return std::nullopt;
  };
  env.server->clearSent();
  // With the stray column still in place the alignment goes on and returns true. It writes two
  // entries, one for the failed drop and one for the key columns, and does not try to add
  // F_TIMESTAMP.
  ASSERT_TRUE(p->skontroluj_mdf());
  EXPECT_NE(errFile().find("  -  NEVYMAZAL SOM BLBY TIMESTAMP DRUH_SKL\r\n"), std::string::npos);
  EXPECT_NE(errFile().find("  -  chyba pri zisteni id_riadok, f_timestamp tabulky - DRUH_SKL\r\n"), std::string::npos);
  EXPECT_EQ(countWith("F_TIMESTAMP timestamp"), 0u);
}

TEST_F(SchemaTest, SecondRunOnAnAlignedDatabase) {
  alignedDruhSkl();
  // A caption entry of a view holds the column name, a comma and the quoted caption. From
  // nazov,'Názov' comes the extended property that is checked further down.
  procs({{"P", "read_stamp", "CREATE PROCEDURE dbo.read_stamp AS SELECT 1", ""},
         {"V", "v_druhy", "CREATE VIEW dbo.v_druhy AS SELECT nazov FROM dbo.DRUH_SKL", "nazov,'Názov'"},
         {"FN", "f_x", "CREATE FUNCTION dbo.f_x() RETURNS int AS BEGIN RETURN 1 END", ""}});
  // Turns on the step `jednoduche_oprava`, which the test of the missing column expects to be left
  // out.
  p->_druc = "J";
  ASSERT_TRUE(p->skontroluj_mdf());
  EXPECT_NE(std::find(p->stub_calls.begin(), p->stub_calls.end(), "jednoduche_oprava"), p->stub_calls.end());
  EXPECT_EQ(countWith("CREATE TABLE"), 0u);
  EXPECT_EQ(countWith(" add ["), 0u);
  EXPECT_EQ(countWith("F_TIMESTAMP timestamp"), 0u);
  // only the varchar(max) column is reworked
  EXPECT_EQ(countWith("alter column"), 1u);
  EXPECT_TRUE(wasSent("alter table [DRUH_SKL] alter column [poznamka]  varchar (MAX) collate Slovak_CI_AS not null"));
  // The three objects exist only in the master, yet a drop is sent for each before it is made.
  // Those drops must leave no protocol, as the check for err.err below shows.
  for (const char* x : {"drop proc [read_stamp]", "drop view [v_druhy]", "drop function [f_x]", "CREATE PROCEDURE dbo.read_stamp AS SELECT 1",
                        "CREATE FUNCTION dbo.f_x() RETURNS int AS BEGIN RETURN 1 END"})
    EXPECT_TRUE(wasSent(x)) << x;
  // defaults of every NOT NULL column; the one the rework added already is refused silently
  for (const char* c : {"skl_cislo] default ('')", "nazov] default ('')", "cena] default (0)", "poznamka] default ('')"})
    EXPECT_GE(countWith(c), 1u) << c;
  // Sent once when the rework puts the default back and once when the defaults of all NOT NULL
  // columns are added.
  EXPECT_EQ(countWith("poznamka] default ('')"), 2u);
  // SQL Server gives a numeric default back in two pairs of parentheses and a text default in one,
  // so cena reads ((0)) and nazov reads ('').
  EXPECT_EQ(answer("SELECT c.name, d.definition FROM sys.default_constraints d JOIN sys.columns c ON c.default_object_id = d.object_id "
                   "WHERE d.parent_object_id = OBJECT_ID(N'[dbo].[DRUH_SKL]') ORDER BY c.column_id"),
            "skl_cislo,('')|nazov,('')|cena,((0))|poznamka,('')");
  // the procedure and the function are kept as written, the view is made
  EXPECT_EQ(answer("SELECT name, RTRIM(xtype) FROM sysobjects WHERE name IN (N'read_stamp', N'v_druhy', N'f_x') ORDER BY name"),
            "f_x,FN|read_stamp,P|v_druhy,V");
  EXPECT_EQ(countWith("__ID_RIADOK"), 0u);
  EXPECT_FALSE(std::filesystem::exists(env.dir.str("err.err")));
  // the view's caption at view level
  EXPECT_TRUE(wasSent("EXEC sp_addextendedproperty N'MS_Description', N'Názov', N'user', N'DBO', N'view', N'v_druhy', N'column', N'nazov'"));
  EXPECT_EQ(answer("SELECT objname, value FROM fn_listextendedproperty(N'MS_Description', N'user', N'dbo', N'view', N'v_druhy', N'column', "
                   "default)"),
            "nazov,Názov");
  // The application filter has to come before the other recorded steps, so it is checked by
  // position and the rest only by presence.
  EXPECT_EQ(p->stub_calls.front(), "filter_aplikacii()");
  for (const char* c : {"zrus_idx", "vytvor_idx", "sql_druhy_stav"})
    EXPECT_NE(std::find(p->stub_calls.begin(), p->stub_calls.end(), c), p->stub_calls.end()) << c;
}

TEST_F(SchemaTest, RegionCollationAndSchema) {
  alignedDruhSkl();
  // The region picks the collation: CZ gives Czech, and both SK and HU give Slovak. The database
  // is switched only when its own collation differs. With an empty database name nothing is read
  // or switched, although the Czech default is still chosen.
  struct Case {
    std::string region, dbName, dbColl, collation;
    bool switched, read;
  } cases[] = {
      {"CZ", "firma", "Slovak_CI_AS", "Czech_CI_AS", true, true},
      {"HU", "firma", "Slovak_CI_AS", "Slovak_CI_AS", false, true},
      {"SK", "firma", "Czech_CI_AS", "Slovak_CI_AS", true, true},
      {"CZ", "", "Slovak_CI_AS", "Czech_CI_AS", false, false},
  };
  for (const auto& c : cases) {
    xb::vars().declarePublic("e_region").value = Value::character(c.region);
    env.app->sqldatabaza = c.dbName;
    // Set again for each case, because the one before may have switched the database: the first
    // leaves it Czech, while the second has to start from Slovak.
    db("ALTER DATABASE [firma] COLLATE " + c.dbColl);
    // A new object for each case, made after the region is set, so no collation or recorded step
    // is carried over from the previous one.
    auto q = std::static_pointer_cast<sql_prikaz_proc>(xb::createObject("sql_prikaz_proc"));
    q->cpathmaster = env.dir.str();
    env.server->clearSent();
    ASSERT_TRUE(q->skontroluj_mdf());
    EXPECT_EQ(q->default_collation, c.collation) << c.region;
    bool switched = std::find(q->stub_calls.begin(), q->stub_calls.end(), "zapis_collate_mdf(" + c.collation + ")") != q->stub_calls.end();
    EXPECT_EQ(switched, c.switched) << c.region << c.dbName;
    auto reads = sentWith("DATABASEPROPERTYEX");
    EXPECT_EQ(!reads.empty(), c.read);
    if (!reads.empty()) {
      // The database name travels as a bound parameter and is not written into the query text.
      EXPECT_EQ(reads[0].params.at(0).value.str(), c.dbName);
    }
    // Checks the database itself: after a switch it has the chosen collation, otherwise the one
    // the case set up.
    EXPECT_EQ(answer("SELECT CONVERT(varchar(128), DATABASEPROPERTYEX(N'firma', 'Collation'))"), c.switched ? c.collation : c.dbColl)
        << c.region;
  }
}

TEST_F(SchemaTest, OtherSchemaGetsProceduresAndCaptionsAtItsLevel) {
  alignedDruhSkl();
  // the database's tables are in a schema of its own
  db("DROP TABLE DRUH_SKL");
  // With the dbo table gone, the only user table is in qv, so the question for the schema has that
  // one answer.
  db("CREATE SCHEMA qv");
  db("CREATE TABLE qv.DRUH_SKL (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_TIMESTAMP timestamp NOT NULL, "
     "nazov varchar(30) COLLATE Slovak_CI_AS NOT NULL)");
  // The apostrophes in the caption have to be doubled in the statement and single again when read
  // back. CHYBA_T has a caption in the master but no table in the database.
  master({{"DRUH_SKL", "nazov", "varchar", 30, 30, 0, 0, "", "Názov 'skladu'"}, {"CHYBA_T", "x", "int", 10, 4, 0, 0, "", "Popis"}});
  procs({{"V", "v_druhy", "CREATE VIEW dbo.v_druhy AS SELECT nazov FROM dbo.DRUH_SKL", ""}});
  ASSERT_TRUE(p->skontroluj_mdf());
  EXPECT_EQ(p->akt_databaza, "qv");
  // The master text is written for dbo. Both the view's own name and the table it reads from must
  // be moved to qv, or the view would look for a table that is not there.
  EXPECT_TRUE(wasSent("CREATE VIEW qv.v_druhy AS SELECT nazov FROM qv.DRUH_SKL"));
  // sp_addextendedproperty fails when the property exists already, so the old caption is dropped
  // before the new one is added. The schema name is in upper case in these calls, while the query
  // that reads captions binds it as qv.
  EXPECT_TRUE(wasSent("EXEC sp_dropextendedproperty N'MS_Description', N'user', N'QV', N'table', N'DRUH_SKL', N'column', N'nazov'"));
  EXPECT_TRUE(wasSent(
      "EXEC sp_addextendedproperty N'MS_Description', N'Názov ''skladu''', N'user', N'QV', N'table', N'DRUH_SKL', N'column', N'nazov'"));
  // no caption for a table the database does not have
  EXPECT_EQ(countWith("N'CHYBA_T'"), 0u);
  // the live captions are read at the same level
  auto reads = sentWith("fn_listextendedproperty");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].params.at(0).value.str(), "qv");
  EXPECT_EQ(answer("SELECT objname, value FROM fn_listextendedproperty(N'MS_Description', N'schema', N'qv', N'table', N'DRUH_SKL', N'column', "
                   "default)"),
            "nazov,Názov 'skladu'");
}

TEST_F(SchemaTest, FailuresThatEndTheAlignment) {
  // `skl_cislo` is a plain char(6) here, because the loop drops each user type in turn and a
  // column of type nsklcis would prevent that.
  alignedDruhSkl("char(6)");  // each user type may be missing
  struct Case {
    std::string what, box;
  } cases[] = {{"nsklcis", "Chyba pri UDT nsklcis..."}, {"npartner", "Chyba pri UDT npartner..."}, {"nstredisko", "Chyba pri UDT nstredisko..."}};
  for (const auto& c : cases) {
    std::set<std::string> types{"nsklcis", "npartner", "nstredisko"};
    types.erase(c.what);
    // The fixtures' CREATE TYPE passes through the same fault. Without this reset the second case
    // could not bring back nsklcis, which the first case's refusal still blocks.
    refuse = {};
    setTypes(types);
    refuse = [&](const std::string& s) -> std::optional<Outcome> {
      // Position 0 means the statement starts with this text, so only the type of this case is
      // refused.
      if (s.find("CREATE TYPE [dbo].[" + c.what + "]") == 0) return Outcome::failure("refused", "42000", 15);
      return std::nullopt;
    };
    env.shown->shown.clear();
    env.server->clearSent();
    EXPECT_FALSE(p->skontroluj_mdf());
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), c.box);
    // The types are settled before any table is probed, so a failure here leaves the tables
    // untouched.
    EXPECT_EQ(countWith("select top 0"), 0u);
  }
  refuse = {};
  setTypes({"nsklcis", "npartner", "nstredisko"});
  failSchema = true;
  env.shown->shown.clear();
  EXPECT_FALSE(p->skontroluj_mdf());
  // Compares the whole list: this failure shows a single box and no other before it.
  EXPECT_EQ(boxes(), std::vector<std::string>{"chyba pri zistovani nastavenej databazy ..."});
  failSchema = false;
  env.server->clearSent();
  // The tables' catalogue is read only after the structure pass, so this failure makes the run
  // return false although the tables have been worked on.
  wrap->onTables = [](std::string_view) { return Outcome::failure("catalogue refused", "HY000", 0); };
  EXPECT_FALSE(p->skontroluj_mdf());
  EXPECT_GE(countWith("select top 0"), 1u);  // the tables were aligned before
}

TEST_F(SchemaTest, FullModeAlignsEveryMasterTableWithoutUserTypes) {
  // The rows of A_T are split by one of B_T on purpose. They must still end up in one CREATE TABLE
  // with both x and z. No list file is written, since in full mode the tables come from the
  // master.
  master({{"A_T", "x", "int", 10, 4, 0, 0}, {"B_T", "y", "int", 10, 4, 0, 0}, {"A_T", "z", "bit", 1, 1, 0, 0}});
  p->lci_full = true;
  ASSERT_TRUE(p->skontroluj_mdf()) << p->popis_chyby << errFile();
  // Not even the lookup of the user types is sent in this mode.
  EXPECT_EQ(countWith("sys.types"), 0u);
  EXPECT_TRUE(wasSent("select top 0 * from [A_T]"));
  EXPECT_TRUE(wasSent("select top 0 * from [B_T]"));
  EXPECT_TRUE(wasSent("CREATE TABLE [A_T] ( [x] int not null  DEFAULT (0), [z] bit not null  DEFAULT (0) )"));
  EXPECT_TRUE(p->stub_calls.empty() || std::find(p->stub_calls.begin(), p->stub_calls.end(), "filter_aplikacii()") == p->stub_calls.end());
  EXPECT_EQ(std::find(p->stub_calls.begin(), p->stub_calls.end(), "sql_druhy_stav"), p->stub_calls.end());
}

TEST_F(SchemaTest, MasterFilesThroughTheDefinitionsOpener) {
  xb::setDevelopmentMode(false);
  alignedDruhSkl();
  // Development mode reads the master from this folder. With the mode off the path is not used, so
  // a folder that does not exist must do no harm.
  p->cpathmaster = "Q:\\NIKDE";  // not read outside development mode
  ASSERT_TRUE(p->skontroluj_mdf());
  EXPECT_TRUE(xb::session().used("master_mdf"));
  EXPECT_TRUE(wasSent("alter table [DRUH_SKL] alter column [poznamka]  varchar (MAX) collate Slovak_CI_AS not null"));
  EXPECT_EQ(p->masterFile("mdf"), "master_mdf.dbf");
  p->cpathmaster = "D:\\VKORD\\DBQVTABINI";
  // The folder decides the beginning of the file name: for this one it is mastdo_, for the one
  // before it master_.
  EXPECT_EQ(p->masterFile("proc"), "mastdo_proc.dbf");
}

// ---- key-field user types ----

TEST_F(SchemaTest, KeyTypes) {
  // Where the width of a new type comes from. An existing key column wins: char(8) gives char(8)
  // although the caller passes 6. Without the key table the passed 6 is used. A table that lacks
  // the key column is an error with a message, and no type is created.
  struct Case {
    std::string name;
    bool present, keyTable;
    int keyLen;  // 0: the key column is missing
    bool ok;
    std::string created, box;
  } cases[] = {
      {"type present", true, true, 8, true, "", ""},
      {"from the key table", false, true, 8, true, "CREATE TYPE [dbo].[nsklcis] FROM char(8)", ""},
      {"new database", false, false, 0, true, "CREATE TYPE [dbo].[nsklcis] FROM char(6)", ""},
      {"key column missing", false, true, 0, false, "", "Chyba pri vytvoreni nsklcis "},
  };
  for (const auto& c : cases) {
    db("DROP TABLE IF EXISTS DRUH_SKL");
    // A length of 0 still makes the table, but with another column, which sets "key column
    // missing" apart from "new database".
    if (c.keyTable) db(c.keyLen ? "CREATE TABLE DRUH_SKL (skl_cislo char(" + std::to_string(c.keyLen) + "))" : "CREATE TABLE DRUH_SKL (nazov char(8))");
    setTypes(c.present ? std::set<std::string>{"nsklcis"} : std::set<std::string>{});
    env.server->clearSent();
    env.shown->shown.clear();
    EXPECT_EQ(p->ut_nsklcis(6), c.ok) << c.name;
    EXPECT_EQ(countWith("CREATE TYPE"), c.created.empty() ? 0u : 1u) << c.name;
    if (!c.created.empty()) {
      EXPECT_TRUE(wasSent(c.created)) << c.name;
    }
    if (c.present) {
      // When the type is there, the lookup is the only statement sent.
      EXPECT_EQ(mine().size(), 1u);
    }
    EXPECT_EQ(userTypes().count("nsklcis"), c.ok ? 1u : 0u) << c.name;
    EXPECT_EQ(boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.name;
  }
  // the type is looked for in dbo by a bound name
  auto q = sentWith("sys.types");
  ASSERT_FALSE(q.empty());
  EXPECT_NE(q[0].sql.find("s.name = N'dbo'"), std::string::npos);
  EXPECT_EQ(q[0].params.at(0).value.str(), "nsklcis");

  // A lookup the server refuses must not be taken for a missing type: the call fails with its own
  // short message.
  failTypes = true;
  env.shown->shown.clear();
  EXPECT_FALSE(p->ut_npartner(4));
  EXPECT_EQ(boxes(), std::vector<std::string>{"Chyba "});
  failTypes = false;
  // nstredisko on a new database carries its own creation message
  setTypes({});
  db("DROP TABLE IF EXISTS stredis");
  // Set after the fixtures have dropped the types and the table, because it refuses every changing
  // statement, theirs included.
  refuse = [](const std::string&) { return Outcome::failure("refused", "42000", 15); };
  env.shown->shown.clear();
  EXPECT_FALSE(p->ut_nstredisko(3));
  EXPECT_EQ(boxes(), std::vector<std::string>{"Chyba pri vytvoreni nstredis "});
}

// ---- live columns of PostgreSQL ----

TEST_F(SchemaTest, PostgresLiveColumns) {
  // From here `p` treats the server as PostgreSQL: it translates the type names of the column list
  // and puts names in double quotes.
  p->csqltype = "PG";
  p->table = "druh_skl";
  // Answers with the field names a PostgreSQL driver uses, precision, length, scale and radix,
  // which differ from those of the SQL Server list in the harvest test.
  wrap->onColumns = [](std::string_view) {
    Outcome o;
    ResultSet rs;
    for (const char* n : {"table_name", "column_name", "type_name", "precision", "length", "scale", "radix", "nullable"})
      rs.fields.push_back(xb::dbf::field(n, std::string(n) == "nullable" || std::string(n) == "precision" || std::string(n) == "length" ||
                                                    std::string(n) == "scale" || std::string(n) == "radix"
                                                ? 'I'
                                                : 'V',
                                            std::string(n) == "table_name" || std::string(n) == "column_name" || std::string(n) == "type_name" ? 128 : 4));
    auto row = [](const char* c, const char* t, int prec, int len, int scale, int nullable) {
      return std::vector<Value>{Value::character("druh_skl"), Value::character(c), Value::character(t), Value::integer(prec),
                                Value::integer(len),          Value::integer(scale), Value::integer(10), Value::integer(nullable)};
    };
    // bpchar has to become char and time datetime. The int8 of 19 digits and 8 bytes is listed as
    // int with 10 and 4, and bit goes from 8 to 1. Numeric keeps 12, 14 and 3.
    rs.rows = {row("skl_cislo", "bpchar", 6, 6, 0, 0), row("cas", "time", 8, 8, 0, 1), row("pocet", "int8", 19, 8, 0, 0),
               row("aktivny", "bit", 8, 8, 0, 1), row("cena", "numeric", 12, 14, 3, 0)};
    o.results.push_back(std::move(rs));
    return o;
  };
  ASSERT_TRUE(p->stav_sql());
  ASSERT_EQ(p->live.size(), 5u);
  struct Want {
    std::string name, type, nullable;
    // The names are expected in upper case and nullability as YES or NO, though the catalogue
    // answers with lower-case names and 0 or 1.
    int size, len;
  } want[] = {{"SKL_CISLO", "char", "NO", 6, 6}, {"CAS", "datetime", "YES", 8, 8}, {"POCET", "int", "NO", 10, 4},
              {"AKTIVNY", "bit", "YES", 1, 1}, {"CENA", "numeric", "NO", 12, 14}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p->live[i].column_name, want[i].name);
    EXPECT_EQ(p->live[i].type_name, want[i].type);
    EXPECT_EQ(p->live[i].is_nullable, want[i].nullable);
    EXPECT_EQ(p->live[i].column_size, want[i].size) << want[i].name;
    EXPECT_EQ(p->live[i].buffer_length, want[i].len) << want[i].name;
    EXPECT_EQ(p->live[i].caption_, "");
  }
  EXPECT_EQ(p->live[4].decimal_digits, 3);
  EXPECT_EQ(p->live[4].num_prec_r, 10);
  // the probe of PostgreSQL
  EXPECT_EQ(p->ident("druh_skl"), "\"druh_skl\"");
  // a catalogue that cannot be read is logged
  wrap->onColumns = [](std::string_view) { return Outcome::failure("gone", "08S01", 0); };
  // The failed catalogue call makes stav_sql return false, and the entry in the protocol tells it
  // from a table that has no columns.
  EXPECT_FALSE(p->stav_sql());
  EXPECT_NE(errFile().find("  -  chyba pri stav_sql \r\n"), std::string::npos);
}

// ---- the progress display ----

class Teplomer : public xb::Object {
 public:
  std::vector<std::string> seen;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(Teplomer, xb::Object, b) {
  // The percentage is optional: a text alone is stored as it is, while a text with 50 is stored as
  // "text|50".
  b.method("zobraz", [](Teplomer& t, std::vector<Value>& a) {
    t.seen.push_back(a.at(0).str() + (a.size() > 1 ? "|" + std::to_string(int(a[1].toDouble())) : ""));
    return Value::logical(true);
  });
}

TEST_F(SchemaTest, ProgressThroughTheWindowOrAWaitText) {
  // No window is registered yet, so the text goes to a WAIT that does not stop the program.
  p->frm_teplomer("Kontrola SQL databázy ...");
  auto waits = env.shownOf("WAIT");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_TRUE(waits[0].nowait);
  auto t = std::make_shared<Teplomer>();
  // Once this public variable holds an object, the progress goes to its `zobraz` method.
  xb::vars().declarePublic("otep").value = Value::object(t);
  alignedDruhSkl();
  // Replaces the one-table list of the fixture. With two tables the first is reported at 1 of 2,
  // 50 percent, and the second at 100.
  datazal({"DRUH_SKL", "PARTNER"});
  master({{"DRUH_SKL", "nazov", "varchar", 30, 30, 0, 0}, {"PARTNER", "partner", "npartner", 4, 4, 0, 0}});
  ASSERT_TRUE(p->skontroluj_mdf());
  auto has = [&](const std::string& x) { return std::find(t->seen.begin(), t->seen.end(), x) != t->seen.end(); };
  EXPECT_TRUE(has("Kontrola SQL databázy ..."));
  EXPECT_TRUE(has("Kontrola štruktúry tabulky DRUH_SKL|50"));
  EXPECT_TRUE(has("Kontrola štruktúry tabulky PARTNER|100"));
}

// ---- the master harvest ----

TEST_F(SchemaTest, HarvestWritesTheMasterTables) {
  // the reference database as the SQL Server driver lists it
  struct RefCol {
    std::string name, type;
    int size, len, dec, nullable;
  };
  // Holds what the harvest must leave out beside what it must keep. The key columns are skipped in
  // either case of their names, as are stav001 and STAV002 with digits after stav; stavxxx,
  // stavrrr and stavobj stay. Of the tables, dtproperties and skl_POH_tmp must not appear.
  std::map<std::string, std::vector<RefCol>> ref = {
      {"DRUH_SKL",
       {{"ID_RIADOK", "int identity", 10, 4, 0, 0}, {"F_TIMESTAMP", "timestamp", 8, 8, 0, 0}, {"skl_cislo", "nsklcis", 6, 6, 0, 0},
        {"stav", "numeric", 12, 14, 3, 0}, {"stav001", "numeric", 12, 14, 3, 0}, {"stavxxx", "numeric", 12, 14, 3, 0},
        {"stavrrr", "numeric", 12, 14, 3, 0}, {"stavobj", "numeric", 12, 14, 3, 0}, {"STAV002", "numeric", 12, 14, 3, 0},
        {"nazov", "varchar", 30, 30, 0, 0}}},
      {"PARTNER", {{"partner", "npartner", 4, 4, 0, 0}, {"nazov", "varchar", 40, 40, 0, 1}, {"id_riadok", "int identity", 10, 4, 0, 0}}},
      {"dtproperties", {{"id", "int", 10, 4, 0, 0}}},
      {"skl_POH_tmp", {{"x", "int", 10, 4, 0, 0}}},
  };
  // Captures `ref` by reference, as the next callback does, so neither may be called once this
  // test has ended.
  wrap->onTables = [&](std::string_view) {
    Outcome o;
    ResultSet rs;
    for (const char* n : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}) rs.fields.push_back(xb::dbf::field(n, 'V', 128));
    for (const auto& [t, cols] : ref)
      rs.rows.push_back({Value::character("vzor"), Value::character("dbo"), Value::character(t), Value::character("TABLE"), Value::null()});
    o.results.push_back(std::move(rs));
    return o;
  };
  wrap->onColumns = [&](std::string_view table) {
    Outcome o;
    ResultSet rs;
    for (const char* n : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME"}) rs.fields.push_back(xb::dbf::field(n, 'V', 128));
    rs.fields.push_back(xb::dbf::field("DATA_TYPE", 'I', 4));
    rs.fields.push_back(xb::dbf::field("TYPE_NAME", 'V', 128));
    for (const char* n : {"COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE"}) rs.fields.push_back(xb::dbf::field(n, 'I', 4));
    rs.fields.push_back(xb::dbf::field("REMARKS", 'V', 254));
    rs.fields.push_back(xb::dbf::field("COLUMN_DEF", 'V', 254));
    for (const char* n : {"SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION"}) rs.fields.push_back(xb::dbf::field(n, 'I', 4));
    rs.fields.push_back(xb::dbf::field("IS_NULLABLE", 'V', 254));
    rs.fields.push_back(xb::dbf::field("SS_DATA_TYPE", 'I', 4));
    int pos = 0;
    // at() throws for a table that is not in `ref`, so asking for the columns of an unknown name
    // fails the test instead of giving an empty list.
    for (const auto& c : ref.at(std::string(table)))
      rs.rows.push_back({Value::character("vzor"), Value::character("dbo"), Value::character(std::string(table)), Value::character(c.name),
                         Value::integer(2), Value::character(c.type), Value::integer(c.size), Value::integer(c.len), Value::integer(c.dec),
                         Value::integer(10), Value::integer(c.nullable), Value::null(),
                         c.type == "numeric" ? Value::character("((0))") : Value::null(), Value::integer(2), Value::null(),
                         Value::integer(c.len), Value::integer(++pos), Value::character(c.nullable ? "YES" : "NO"), Value::integer(0)});
    o.results.push_back(std::move(rs));
    return o;
  };
  // the keys, collations and captions of the reference database's tables
  db("CREATE TABLE DRUH_SKL (skl_cislo nsklcis NOT NULL CONSTRAINT UQ_skl UNIQUE, nazov varchar(30) COLLATE Slovak_CI_AS NOT NULL)");
  // The columns come from the replaced catalogue calls. These real tables supply what the harvest
  // asks in queries of its own: keys, indexes, collations and captions. The Czech collation on one
  // column shows that the collation is read per column.
  db("CREATE TABLE PARTNER (partner npartner NOT NULL, nazov varchar(40) COLLATE Czech_CI_AS NULL)");
  db("CREATE INDEX ix_naz ON PARTNER (nazov)");
  db("EXEC sp_addextendedproperty N'MS_Description', N'Názov karty', N'schema', N'dbo', N'table', N'DRUH_SKL', N'column', N'nazov'");
  db("EXEC sp_addextendedproperty N'MS_Description', N'Kód', N'schema', N'dbo', N'table', N'PARTNER', N'column', N'partner'");
  // A row from an earlier master. It is absent from the expected output below, so the harvest must
  // replace the rows and not add to them.
  master({{"STARY", "x", "int"}});
  procs({{"P", "read_stamp", "CREATE PROCEDURE dbo.read_stamp AS SELECT 1"}});
  const std::string procBefore = xbtest::readFile(env.dir.str("master_proc.dbf"));

  ASSERT_TRUE(p->citaj_mdf());
  // every procedure, view and function the reference database lists is
  // harvested with the server's text (a firm's database comes with the
  // firm's own), read_stamp into the master's row of that name
  EXPECT_NE(xbtest::readFile(env.dir.str("master_proc.dbf")), procBefore);
  // The expected list is read over a connection of its own, independent of what the harvest
  // fetched.
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT RTRIM(xtype), name FROM sysobjects WHERE xtype IN ('P', 'V', 'FN') AND category = 0", "objs"), 0)
      << sqltest::SqlEnv::lastError();
  std::vector<std::string> listed;
  for (const auto& r : xb::odbc::result("objs")->rows)
    listed.push_back(xb::alltrim(r.at(0).str()) + "|" + xb::left(xb::alltrim(r.at(1).str()), 15) + "|text");
  // Both lists are sorted, since the order of the server's answer is not fixed.
  std::sort(listed.begin(), listed.end());
  std::string harvested = xbtest::runPython(R"(
import sys, dbfread
rows = [r['XTYPE'].strip() + '|' + r['NAME_SQL'].strip() + '|' + ('text' if (r['TELO'] or '').strip() else 'none')
        for r in dbfread.DBF(sys.argv[1], encoding='cp1250')]
print('\n'.join(sorted(rows)))
)",
                                            nullptr, {env.dir.str("master_proc.dbf")});
  std::string expected;
  for (const auto& l : listed) expected += l + "\n";
  EXPECT_EQ(harvested, expected);
  EXPECT_NE(std::find(p->stub_calls.begin(), p->stub_calls.end(), "zisti_proc_sql"), p->stub_calls.end());
  EXPECT_NE(sentWith("i.status IN (4098, 2101250, 2, 0)").size(), 0u);

  // read back by an independent reader
  std::string out = xbtest::runPython(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1250')
print(','.join(f.name.lower() + ':' + f.type + str(f.length) for f in t.fields))
for r in t:
    print('|'.join(str(r[k]).strip() for k in ('TABLE_NAME', 'COLUMN_NAM', 'TYPE_NAME', 'COLUMN_SIZ', 'IS_NULLABL', 'TABLE_TYP', 'COLL_NAME', 'CAPTION_')))
i = dbfread.DBF(sys.argv[2], encoding='cp1250')
for r in i:
    print('idx|' + '|'.join(str(r[k]).strip() for k in ('NAME_TABLE', 'NAME_INDEX', 'NAME_COLUM', 'KEYCNT', 'STATUS')))
)",
                                     nullptr, {env.dir.str("master_mdf.dbf"), env.dir.str("master_idx.dbf")});
  // The header is part of the check: the harvest writes integer fields of 4 bytes where the
  // fixture's file had N fields, so the file has been built anew.
  EXPECT_EQ(out,
            "table_name:C50,column_nam:C50,data_type:I4,type_name:C50,column_siz:I4,buffer_len:I4,decimal_di:I4,num_prec_r:I4,"
            "nullable:I4,column_def:C254,sql_data_t:I4,sql_dateti:I4,char_octet:I4,ordinal_po:I4,is_nullabl:C50,ss_data_ty:I4,"
            "table_typ:C5,coll_name:C50,caption_:C50\n"
            "DRUH_SKL|skl_cislo|nsklcis|6|NO|TABLE|Slovak_CI_AS|\n"
            "DRUH_SKL|stav|numeric|12|NO|TABLE||\n"
            "DRUH_SKL|stavxxx|numeric|12|NO|TABLE||\n"
            "DRUH_SKL|stavrrr|numeric|12|NO|TABLE||\n"
            "DRUH_SKL|stavobj|numeric|12|NO|TABLE||\n"
            "DRUH_SKL|nazov|varchar|30|NO|TABLE|Slovak_CI_AS|Názov karty\n"
            "PARTNER|partner|npartner|4|NO|TABLE|Slovak_CI_AS|Kód\n"
            "PARTNER|nazov|varchar|40|YES|TABLE|Czech_CI_AS|\n"
            "idx|DRUH_SKL|UQ_skl|skl_cislo|1|4098\n"
            "idx|PARTNER|ix_naz|nazov|1|0\n");

  // a table whose columns cannot be read ends the harvest; the files stay
  const std::string mdfBefore = xbtest::readFile(env.dir.str("master_mdf.dbf"));
  wrap->onColumns = [](std::string_view) { return Outcome::failure("gone", "08S01", 0); };
  // The read fails at the first table. The byte comparison below shows that the harvest does not
  // touch the old master until it has the columns.
  EXPECT_FALSE(p->citaj_mdf());
  EXPECT_EQ(xbtest::readFile(env.dir.str("master_mdf.dbf")), mdfBefore);
  EXPECT_NE(errFile().find(xb::fromUtf8("  -  chyba pri načítani stĺpcov DRUH_SKL\r\n", 1250)), std::string::npos);  // the file is in 1250
}

// ---- widths of the firm being installed ----

class Instal : public xb::Object {
 public:
  double npocmiestskl = 8;
  std::string npocmiestpart = "x";  // not a number: the width stays 6
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(Instal, xb::Object, b) { b.prop("npocmiestskl", &Instal::npocmiestskl).prop("npocmiestpart", &Instal::npocmiestpart); }
// Stands in for the upgrade form. It has to answer to the name e_konstu, and its `o_instal` leads
// to the widths.
class EKonstu : public xb::Object {
 public:
  std::shared_ptr<xb::Object> o_instal = std::make_shared<Instal>();
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(EKonstu, xb::Object, b) {
  b.prop("o_instal", &EKonstu::o_instal).prop("name", [](const EKonstu&) { return Value::character("e_konstu"); });
}

TEST_F(SchemaTest, KeyWidthsOfTheUpgradeFormOrTheFirm) {
  alignedDruhSkl();
  // This goes before the types, because `skl_cislo` uses nsklcis. With the table gone there is
  // also no key column to take the width from, so the settings decide.
  db("DROP TABLE DRUH_SKL");
  setTypes({});
  // Three different widths, so a mix-up between the types would show.
  env.app->npmsklcis = 7;
  env.app->npmpartner = 5;
  env.app->npmstrd = 4;
  ASSERT_TRUE(p->skontroluj_mdf());
  for (const char* x : {"CREATE TYPE [dbo].[nsklcis] FROM char(7)", "CREATE TYPE [dbo].[npartner] FROM char(5)",
                        "CREATE TYPE [dbo].[nstredisko] FROM char(4)"})
    EXPECT_TRUE(wasSent(x)) << x;
  EXPECT_EQ(answer("SELECT name, max_length FROM sys.types WHERE is_user_defined = 1 ORDER BY name"), "npartner,5|nsklcis,7|nstredisko,4");
  // The first run created the table again with the user type in it, so it has to be dropped once
  // more before the types.
  db("DROP TABLE DRUH_SKL");
  setTypes({});
  env.server->clearSent();
  // With the form open its widths take the place of the firm's 7, 5 and 4. The 8 is used as given,
  // the text "x" falls back to 6, and nstredisko, for which the form has no value, also gets 6.
  xb::forms().add(std::make_shared<EKonstu>());
  ASSERT_TRUE(p->skontroluj_mdf());
  for (const char* x : {"CREATE TYPE [dbo].[nsklcis] FROM char(8)", "CREATE TYPE [dbo].[npartner] FROM char(6)",
                        "CREATE TYPE [dbo].[nstredisko] FROM char(6)"})
    EXPECT_TRUE(wasSent(x)) << x;
}

}  // namespace
