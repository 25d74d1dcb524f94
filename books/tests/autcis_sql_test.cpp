// The number series on a firm kept on SQL Server, against the stand-in: the
// search, the check and the reuse count are sent with bracketed names that
// the catalogue knows and the numbers as parameters; failures show their
// messages and never hand out a number that might be taken.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "books/autcis.h"
#include "books/tests/books_test_support.h"
#include "xbase/dbf/table.h"
#include "sqldata/tests/sqldata_test_util.h"

using namespace trav;
using namespace trav::bookstest;
using SqlEnv = trav::sqltest::SqlEnvPg;

namespace {

struct SqlFirm : SqlEnv {
  // A workstation of a firm another SqlFirm made: its folder and database.
  SqlFirm(const std::string& folder, const std::string& db) {
    // the same server as the firm's: a database of the same name on it
    server = std::make_unique<xb::odbc::testing::StandIn>(db, server->engine());
    server->knownGap("exec ");  // the parser reads no EXEC with positional arguments
    xb::os::setDefaultFolder(folder);
    xb::rt().clock.useSystem();
    xb::vars().declarePublic("e_rok").value = N(2026);
    connectFirm();
  }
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
  // The first `n` statements matching `pattern` fail as a dropped link
  // does (the driver's error on demand); later ones run.
  void failNext(const std::string& pattern, int n) {
    auto left = std::make_shared<int>(n);
    server->fault(pattern, [left](const std::smatch&, std::vector<xb::odbc::Param>&) -> std::optional<xb::odbc::Outcome> {
      if ((*left)-- > 0) return xb::odbc::Outcome::failure("simulated failure", "08S01");
      return std::nullopt;
    });
  }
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
  f.failNext(R"(select \[doklad\] from \[doklady\])", 1);
  auto a = f.invoices(false);
  a->cktore = "D";
  a->csdokcislo = "D41";
  a->autcis_();
  ASSERT_EQ(f.messages(), (std::vector<std::string>{"chyba pri najdimaxdok"}));
  EXPECT_EQ(a->csdokcislo, "D41");
  EXPECT_EQ(a->cndokcislo, "D42");

  f.shown->shown.clear();
  f.failNext(R"(count\(\*\) as pocet from \[doklady\])", 1);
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
  f.failNext(R"(count\(\*\) as pocet from \[doklady\] where ltrim\(\[doklad\]\))", 1);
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

namespace {

const char* const kServerAutcisl =
    "CREATE TABLE autcisl (doklad char(16), ine char(16), oth char(16), typobratu char(6), blok bit, "
    "primcislo int, datcas datetime, id_riadok int IDENTITY(1,1) PRIMARY KEY)";

// A workstation of the firm in a process of its own: its own runtime and
// connections to the same server database, `count` reservations of the
// invoice series, each "primcislo D-number I-number" written to `out` as soon
// as it is had. Exits 0 when every reservation gave numbers and no message.
[[noreturn]] void workstation(const std::string& folder, const std::string& db, const std::string& out, int count) {
  int rc = 0;
  try {
    SqlFirm f(folder, db);
    std::ofstream o(out);
    auto a = f.invoices(true);
    for (int i = 0; i < count; ++i) {
      a->autcis_();
      if (a->cndokcislo.empty() || a->cninecislo.empty()) rc = 2;
      o << a->aktprimcislo << " " << a->cndokcislo << " " << a->cninecislo << "\n" << std::flush;
    }
    if (!f.messages().empty()) {
      rc = 3;
      for (const auto& m : f.messages()) std::cerr << "workstation " << out << ": " << m << "\n";
    }
  } catch (...) {
    rc = 4;
  }
  ::_exit(rc);
}

// The reservations a workstation wrote down: primcislo, D and I number.
struct Had {
  int64_t prim;
  std::string d, i;
};
std::vector<Had> readOut(const std::string& path) {
  std::vector<Had> out;
  std::ifstream in(path);
  Had h;
  while (in >> h.prim >> h.d >> h.i) out.push_back(h);
  return out;
}

}  // namespace

// A workstation killed while it reserves, whatever it holds: the others go
// on, no number or row is handed out twice, and the server's table holds
// every number that was handed out.
TEST(AutcisSql, AWorkstationKilledMidwayLosesAndDuplicatesNothing) {
  SqlFirm f;
  f.run(kServerAutcisl);
  pid_t victim = ::fork();
  ASSERT_GE(victim, 0);
  if (victim == 0) workstation(f.dir.str(), f.dir.str("firma.db"), f.dir.str("victim"), 100000);
  std::vector<pid_t> kids;
  for (int i = 0; i < 3; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) workstation(f.dir.str(), f.dir.str("firma.db"), f.dir.str("out" + std::to_string(i)), 15);
    kids.push_back(pid);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (readOut(f.dir.str("victim")).size() < 10 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(victim, SIGKILL);
  int vs = 0;
  ::waitpid(victim, &vs, 0);
  for (pid_t p : kids) {
    int status = 0;
    ::waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<std::string> handed;
  std::set<int64_t> prims;
  size_t survivors = 0;
  for (const char* name : {"out0", "out1", "out2", "victim"})
    for (const Had& h : readOut(f.dir.str(name))) {
      survivors += name[0] == 'o';
      EXPECT_TRUE(handed.insert(h.d).second) << h.d << " twice";
      EXPECT_TRUE(prims.insert(h.prim).second) << h.prim << " twice";
    }
  EXPECT_EQ(survivors, 45u);
  int h = f.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT doklad, primcislo FROM autcisl", "q"), 1);
  std::set<std::string> stored;
  for (const auto& row : xb::odbc::result("q")->rows) EXPECT_TRUE(stored.insert(xb::rtrim(row[0].str())).second) << row[0].str();
  for (const auto& n : handed) EXPECT_TRUE(stored.count(n)) << n << " was handed out but is not reserved";
  EXPECT_LE(stored.size() - handed.size(), 1u) << "at most the one the victim had not written down";
}

TEST(AutcisSql, WorkstationsReservingAtOnceNeverShareANumberOrARow) {
  SqlFirm f;
  f.run(kServerAutcisl);
  const int kProcs = 6, kEach = 25;
  std::vector<pid_t> kids;
  for (int i = 0; i < kProcs; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) workstation(f.dir.str(), f.dir.str("firma.db"), f.dir.str("out" + std::to_string(i)), kEach);
    kids.push_back(pid);
  }
  const auto start = std::chrono::steady_clock::now();
  for (pid_t p : kids) {
    int status = 0;
    while (::waitpid(p, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
        ::kill(p, SIGKILL);
        ::waitpid(p, &status, 0);
        ADD_FAILURE() << "a workstation did not finish in time";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<int64_t> prims;
  std::set<std::string> d, i;
  size_t total = 0;
  for (int k = 0; k < kProcs; ++k) {
    std::ifstream in(f.dir.str("out" + std::to_string(k)));
    int64_t p;
    std::string dn, in_;
    while (in >> p >> dn >> in_) {
      ++total;
      EXPECT_TRUE(prims.insert(p).second) << "primcislo " << p << " twice";
      EXPECT_TRUE(d.insert(dn).second) << dn << " twice";
      EXPECT_TRUE(i.insert(in_).second) << in_ << " twice";
    }
  }
  EXPECT_EQ(total, size_t(kProcs * kEach));
  // none lost: D6 ... and F4 ... without a gap (D7, D9 and F8 are taken in the target)
  std::set<std::string> wantD, wantI;
  for (int n = 6; wantD.size() < size_t(kProcs * kEach); ++n)
    if (n != 7 && n != 9) wantD.insert("D" + std::to_string(n));
  for (int n = 4; wantI.size() < size_t(kProcs * kEach); ++n)
    if (n != 8) wantI.insert("F" + std::to_string(n));
  EXPECT_EQ(d, wantD);
  EXPECT_EQ(i, wantI);
  // the server's table holds each reservation once
  int h = f.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT COUNT(*) AS n, COUNT(DISTINCT doklad) AS d, COUNT(DISTINCT primcislo) AS p FROM autcisl", "q"), 1);
  const xb::odbc::ResultSet* rs = xb::odbc::result("q");
  ASSERT_NE(rs, nullptr);
  for (const auto& v : rs->rows.at(0)) EXPECT_EQ(int64_t(v.toDouble()), kProcs * kEach);
}

TEST(AutcisSql, AReservationThatCannotGetTheTableReservesNothing) {
  SqlFirm f;
  f.run(kServerAutcisl);
  auto a = f.invoices(true);
  a->autcis_();
  ASSERT_EQ(a->cndokcislo, "D6");
  EXPECT_FALSE(f.sentWith("FROM [autcisl] WITH (UPDLOCK, HOLDLOCK)").empty());
  // another workstation holds the table in a transaction of its own
  int other = f.open();
  ASSERT_EQ(xb::odbc::setProp(other, "Transactions", 2), 1);
  ASSERT_GE(xb::odbc::exec(other, "UPDATE autcisl SET blok = 1 WHERE primcislo = 1"), 0);
  const auto start = std::chrono::steady_clock::now();
  auto b = f.invoices(true);
  b->autcis_();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(b->cndokcislo, "");
  EXPECT_EQ(b->cninecislo, "");
  EXPECT_GE(waited, std::chrono::seconds(19));
  EXPECT_LT(waited, std::chrono::seconds(60));
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_EQ(f.messages()[0].rfind("Číslo dokladu sa nepodarilo rezervovať: ", 0), 0u) << f.messages()[0];
  // the table's rows could not be read (the plain read waits for the other
  // workstation's change, as the server's does): no local file of that name
  // took the reservation in the server table's place
  if (std::filesystem::exists(f.dir.str("autcisl.dbf")))
    EXPECT_EQ(xb::dbf::Table::open(f.dir.str("autcisl.dbf"))->recordCount(), 0u) << "a reservation no other workstation sees";
  ASSERT_EQ(xb::odbc::rollback(other), 1);
  xb::odbc::setProp(other, "Transactions", 1);
  ASSERT_GE(xb::odbc::exec(other, "SELECT COUNT(*) AS n FROM autcisl", "q"), 1);
  EXPECT_EQ(int64_t(xb::odbc::result("q")->rows.at(0).at(0).toDouble()), 1) << "nothing was reserved";
  // with the table free again the next workstation gets the next number
  auto c = f.invoices(true);
  c->autcis_();
  EXPECT_EQ(c->cndokcislo, "D8");
}
