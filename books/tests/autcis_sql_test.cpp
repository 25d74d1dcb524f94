// The number series on a firm kept on SQL Server, against the stand-in: the
// search, the check and the reuse count are sent with bracketed names that
// the catalogue knows and the numbers as parameters; failures show their
// messages and never hand out a number that might be taken.
#include <gtest/gtest.h>

#include "books/autcis.h"
#include "books/tests/books_test_support.h"
#include "sqldata/tests/sqldata_test_util.h"

using namespace trav;
using namespace trav::bookstest;
using SqlEnv = trav::sqltest::SqlEnvPg;

namespace {

struct SqlFirm : SqlEnv {
  SqlFirm() {
    xb::os::setDefaultFolder(dir.str());
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000));
    xb::vars().declarePublic("e_rok").value = N(2026);
    connectFirm();
    // the template stays a local table of the firm folder
    makeTable(dir.str("typydokl.dbf"), typydoklFields(),
              {{{"typobratu", C("IDOD")}, {"dokautcis", L(true)}, {"dokpred", C("D")}, {"ineautcis", L(true)},
                {"inepred", C("F")}}});
    run("CREATE TABLE doklady (doklad char(10), faktura char(10), typobratu char(5), zakltyp char(1))");
    run("INSERT INTO doklady VALUES ('D5', 'F3', 'IDOD', '')");
    run("INSERT INTO doklady VALUES ('D9', 'F8', 'IDOD', 'P')");
    run("INSERT INTO doklady VALUES ('D7', 'F2', 'IDSV', '')");
  }
  std::shared_ptr<autcis> invoices(bool reserve) {
    auto a = std::make_shared<autcis>();
    a->cdbpredloha = "typydokl";
    a->cpolekey = "typobratu";
    a->ckey = "IDOD";
    a->ctypobratu = "IDOD";
    a->cnacisdbf = "doklady";
    a->cdbfine = "faktura";
    a->lhladajmax = true;
    a->lbloksiet = reserve;
    a->Init();
    return a;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s.text);
    return out;
  }
  // Answers the first `n` statements matching `pattern` with a failure.
  void failNext(const std::string& pattern, int n, std::function<xb::odbc::Outcome(std::vector<xb::odbc::Param>&)> pass) {
    auto left = std::make_shared<int>(n);
    server->script(pattern, [left, pass](const std::smatch&, std::vector<xb::odbc::Param>& p) {
      if ((*left)-- > 0) return xb::odbc::Outcome::failure("simulated failure", "08S01");
      return pass(p);
    });
  }
  // The count as the check asks it, through a connection of the test's own.
  xb::odbc::Outcome count(std::vector<xb::odbc::Param>& p, const std::string& column) {
    if (!own) own = server->connect();
    std::vector<xb::odbc::Param> q = p;
    return own->execute("SELECT COUNT(*) AS n FROM doklady WHERE LTRIM(" + column + ") = ?", q);
  }
  std::unique_ptr<xb::odbc::Connection> own;
};

}  // namespace

TEST(AutcisSql, SearchAndCheckSendNamesBracketedAndNumbersAsParameters) {
  SqlFirm f;
  auto a = f.invoices(false);
  EXPECT_TRUE(a->lsql);
  a->autcis_();
  EXPECT_EQ(a->cndokcislo, "D6");  // D9 has a zakltyp, D7 another type
  EXPECT_EQ(a->cninecislo, "F4");
  EXPECT_TRUE(f.messages().empty());

  auto search = f.sentWith("SELECT [doklad] FROM [doklady]");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_NE(search[0].sql.find("[typobratu] = ?"), std::string::npos) << search[0].sql;
  ASSERT_EQ(search[0].params.size(), 3u);
  EXPECT_EQ(search[0].params[0].value.asInt(), 1);
  EXPECT_EQ(search[0].params[1].value.str(), "D");
  EXPECT_EQ(search[0].params[2].value.str(), "IDOD");
  auto checks = f.sentWith("SELECT COUNT(*) AS pocet FROM [doklady] WHERE LTRIM([doklad]) = ?");
  ASSERT_EQ(checks.size(), 1u);
  ASSERT_EQ(checks[0].params.size(), 1u);
  EXPECT_EQ(checks[0].params[0].value.str(), "D6");
  for (const auto& s : f.server->sent()) EXPECT_EQ(s.sql.find("'D6'"), std::string::npos) << s.sql;

  // the invoice check on the second connection
  f.server->clearSent();
  EXPECT_TRUE(a->zisticiexist("F3"));
  EXPECT_FALSE(a->zisticiexist("F4"));
  EXPECT_FALSE(a->zisticiexist("x' OR '1'='1"));
  auto inv = f.sentWith("FROM [doklady] WHERE LTRIM([faktura]) = ?");
  ASSERT_EQ(inv.size(), 3u);
  EXPECT_EQ(inv[2].params.at(0).value.str(), "x' OR '1'='1");
}

TEST(AutcisSql, NamesFromTemplatesAreCheckedAgainstTheCatalogue) {
  SqlFirm f;
  makeTable(f.dir.str("typydokl.dbf"), typydoklFields(),
            {{{"typobratu", C("IDOD")}, {"dokautcis", L(true)}, {"dokpred", C("D")},
              {"dokprem", C("x]DROP")}}});
  auto a = f.invoices(false);
  a->cktore = "D";
  a->csdokcislo = "D40";
  a->autcis_();
  // the name is not a column of doklady: the search fails and nothing odd is sent
  EXPECT_EQ(f.messages(), (std::vector<std::string>{"chyba pri najdimaxdok", "chyba pri vytvoreni SQl prikazu"}));
  EXPECT_EQ(a->cndokcislo, "D41");
  for (const auto& s : f.server->sent()) EXPECT_EQ(xb::upper(s.sql).find("DROP"), std::string::npos) << s.sql;
  EXPECT_TRUE(f.tableExists("doklady"));
}

TEST(AutcisSql, FailedSearchAndCheckKeepTheirNumbers) {
  SqlFirm f;
  f.failNext(R"(select \[doklad\] from \[doklady\])", 1, [&f](std::vector<xb::odbc::Param>& p) {
    if (!f.own) f.own = f.server->connect();
    std::vector<xb::odbc::Param> q = p;
    return f.own->execute(
        "SELECT doklad FROM doklady WHERE SUBSTRING(LTRIM(doklad), 1, ?) = ? AND typobratu = ? "
        "AND (zakltyp = '' OR zakltyp IS NULL)",
        q);
  });
  auto a = f.invoices(false);
  a->cktore = "D";
  a->csdokcislo = "D41";
  a->autcis_();
  ASSERT_EQ(f.messages(), (std::vector<std::string>{"chyba pri najdimaxdok"}));
  EXPECT_EQ(a->csdokcislo, "D41");
  EXPECT_EQ(a->cndokcislo, "D42");

  f.shown->shown.clear();
  f.failNext(R"(count\(\*\) as pocet from \[doklady\])", 1,
             [&f](std::vector<xb::odbc::Param>& p) { return f.count(p, "doklad"); });
  a->autcis_();
  ASSERT_EQ(f.messages(), (std::vector<std::string>{"chyba pri vytvoreni SQl prikazu"}));
  EXPECT_EQ(a->cndokcislo, "D6");
}

TEST(AutcisSql, AFailedReuseCountHandsNothingOut) {
  SqlFirm f;
  auto a = f.invoices(true);
  a->autcis_();
  ASSERT_EQ(a->cndokcislo, "D6");
  ASSERT_EQ(a->cninecislo, "F4");
  a->zrusblok();

  // the count of the freed D6 fails: not handed out, not deleted, a new
  // number that is not D6 either
  f.failNext(R"(count\(\*\) as pocet from \[doklady\] where ltrim\(\[doklad\]\))", 1,
             [&f](std::vector<xb::odbc::Param>& p) { return f.count(p, "doklad"); });
  auto b = f.invoices(true);
  b->autcis_();
  // D7 is a document of another type: the number after it
  EXPECT_EQ(b->cndokcislo, "D8");
  EXPECT_EQ(b->cninecislo, "F5");
  EXPECT_TRUE(b->lnotblok);
  auto rows = reservations(f.dir.str("autcisl.dbf"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].deleted);
  EXPECT_FALSE(rows[0].blok);
  EXPECT_EQ(rows[0].doklad, "D6");

  // with the server answering again the freed number goes to the next document
  auto c = f.invoices(true);
  c->autcis_();
  EXPECT_EQ(c->cndokcislo, "D6");
  EXPECT_EQ(c->cninecislo, "F4");
  EXPECT_TRUE(f.messages().empty());
}

TEST(AutcisSql, ReservationsInTheFirmDatabasesTable) {
  SqlFirm f;
  f.run("CREATE TABLE autcisl (doklad char(16), ine char(16), oth char(16), typobratu char(6), blok bit, "
        "primcislo int, datcas datetime, id_riadok int IDENTITY(1,1) PRIMARY KEY)");
  auto a = f.invoices(true);
  a->autcis_();
  EXPECT_EQ(a->cndokcislo, "D6");
  auto b = f.invoices(true);
  b->autcis_();
  EXPECT_EQ(b->cndokcislo, "D8");  // D7 is a document of another type
  a->zrusblok();
  auto c = f.invoices(true);
  c->autcis_();
  EXPECT_EQ(c->cndokcislo, "D6");
  int h = f.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT doklad, blok, primcislo FROM autcisl ORDER BY primcislo", "q"), 1);
  const xb::odbc::ResultSet* rs = xb::odbc::result("q");
  ASSERT_NE(rs, nullptr);
  ASSERT_EQ(rs->rows.size(), 2u);
  EXPECT_EQ(xb::rtrim(rs->rows[0][0].str()), "D6");
  EXPECT_EQ(xb::rtrim(rs->rows[1][0].str()), "D8");
  // another workstation's reservation, written on the server meanwhile, counts
  f.run("INSERT INTO autcisl (doklad, ine, oth, typobratu, blok, primcislo) VALUES ('D20', 'F20', '', 'IDOD', 1, 10)");
  auto d = f.invoices(true);
  d->autcis_();
  EXPECT_EQ(d->cndokcislo, "D21");
  EXPECT_EQ(d->aktprimcislo, 11);
  EXPECT_TRUE(f.messages().empty());
}
