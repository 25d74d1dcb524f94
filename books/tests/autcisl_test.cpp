#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "books/autcis.h"
#include "books/tests/books_test_support.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"

using namespace trav;
using namespace trav::bookstest;
namespace fs = std::filesystem;

namespace {

// A receipt series of the stock document form numbering by templates: the
// row "SKLAD" of dabacis, prefix "PR", target skl_dokl.dod_list.
struct Receipts : Firm {
  Receipts(Cells row = {}) {
    row["alias"] = C("SKLAD");
    row["dokautcis"] = L(true);
    if (!row.count("dokpred")) row["dokpred"] = C("PR");
    table("dabacis", dabacisFields(), {row});
    target("skl_dokl", "dod_list", 10, {});
  }
  std::shared_ptr<autcis> user(double casnuluj = 86400) {
    return series([&](autcis& o) {
      o.ckey = "SKLAD";
      o.cktore = "D";
      o.cdbfdoklad = "dod_list";
      o.cnacisdbf = "skl_dokl";
      o.ctypobratu = "IDSP";
      o.lhladajmax = true;
      o.casnuluj = casnuluj;
    });
  }
  void save(const std::string& number) {
    auto t = xb::dbf::Table::open(path("skl_dokl.dbf"), xb::dbf::OpenMode::Shared);
    xb::dbf::Record r = t->blank();
    r.set("dod_list", C(number));
    t->append(r);
  }
  std::vector<Reservation> rows() { return reservations(path("autcisl.dbf")); }
};

}  // namespace

TEST(Autcisl, CreatedWithItsColumnsAndPurgedByAge) {
  Receipts f;
  auto a = f.user();
  auto t = xb::dbf::Table::open(f.path("autcisl.dbf"), xb::dbf::OpenMode::Shared);
  std::vector<std::string> got;
  for (const auto& fd : t->fields()) got.push_back(xb::lower(fd.name) + ":" + fd.type + std::to_string(fd.width));
  EXPECT_EQ(got, (std::vector<std::string>{"doklad:C16", "ine:C16", "oth:C16", "typobratu:C6", "blok:L1",
                                           "primcislo:I4", "datcas:T8"}));
  t->close();

  // rows of an hour ago and of two days ago, reserved and freed
  xb::session().closeAlias("autcisl");
  const int64_t now = xb::rt().clock.now();
  auto put = [&](const std::string& n, bool blok, int64_t age) {
    auto w = xb::dbf::Table::open(f.path("autcisl.dbf"), xb::dbf::OpenMode::Shared);
    xb::dbf::Record r = w->blank();
    r.set("doklad", C(n));
    r.set("typobratu", C("IDSP"));
    r.set("blok", L(blok));
    r.set("primcislo", Value::integer(int64_t(w->recordCount() + 1)));
    r.set("datcas", Value::datetime(now - age));
    w->append(r);
  };
  put("PR1", true, 3600 * 1000LL);
  put("PR2", false, 3600 * 1000LL);
  put("PR3", true, 2 * 86400 * 1000LL);
  put("PR4", false, 2 * 86400 * 1000LL);
  f.user(0);  // never purges
  for (const auto& r : f.rows()) EXPECT_FALSE(r.deleted) << r.doklad;
  f.user(86400);
  std::vector<std::string> live;
  for (const auto& r : f.rows())
    if (!r.deleted) live.push_back(r.doklad);
  EXPECT_EQ(live, (std::vector<std::string>{"PR1", "PR2"}));
}

TEST(Autcisl, AnOlderTableGetsItsColumnsOnlyWhenItCanBeHadAlone) {
  Receipts f;
  Fields old = {xb::dbf::field("doklad", 'C', 16), xb::dbf::field("ine", 'C', 16), xb::dbf::field("typobratu", 'C', 6),
                xb::dbf::field("blok", 'L', 1), xb::dbf::field("primcislo", 'I', 4)};
  f.table("autcisl", old, {{{"doklad", C("PR7")}, {"typobratu", C("IDSP")}, {"primcislo", Value::integer(1)}}});
  {
    // another user has the table open: it stays as it is, silently
    auto other = xb::dbf::Table::open(f.path("autcisl.dbf"), xb::dbf::OpenMode::Shared);
    f.user(0);
    EXPECT_EQ(xb::dbf::Table::open(f.path("autcisl.dbf"), xb::dbf::OpenMode::Shared)->fields().size(), 5u);
    EXPECT_TRUE(f.messages().empty());
    xb::session().closeAlias("autcisl");
  }
  f.user(0);
  auto t = xb::dbf::Table::open(f.path("autcisl.dbf"), xb::dbf::OpenMode::Shared);
  ASSERT_GE(t->fieldIndex("datcas"), 0);
  ASSERT_GE(t->fieldIndex("oth"), 0);
  EXPECT_EQ(t->fields()[size_t(t->fieldIndex("datcas"))].type, 'T');
  EXPECT_EQ(t->fields()[size_t(t->fieldIndex("oth"))].width, 10);
  EXPECT_EQ(xb::rtrim(t->read(1).field("doklad").str()), "PR7");
}

TEST(Autcisl, Reservations) {
  Receipts f;
  auto a = f.user();
  a->autcis_();
  EXPECT_EQ(a->cndokcislo, "PR1");
  EXPECT_EQ(a->aktprimcislo, 1);
  EXPECT_TRUE(a->lnotblok);

  // a second user of the key before the first saves: the next number
  auto b = f.user();
  b->autcis_();
  EXPECT_EQ(b->cndokcislo, "PR2");
  EXPECT_EQ(b->aktprimcislo, 2);

  // the first abandons: the next document gets its number
  a->zrusblok();
  auto c = f.user();
  c->autcis_();
  EXPECT_EQ(c->cndokcislo, "PR1");
  EXPECT_EQ(c->aktprimcislo, 1);
  EXPECT_FALSE(c->lnotblok);

  // a freed number saved meanwhile by another way is deleted and skipped
  c->zrusblok();
  f.save("PR1");
  auto d = f.user();
  d->autcis_();
  EXPECT_EQ(d->cndokcislo, "PR3");
  // its record, deleted, holds the new reservation
  auto rows = f.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].deleted);
  EXPECT_EQ(rows[0].doklad, "PR3");
  EXPECT_EQ(rows[0].prim, 3);

  // a number discarded with an argument never comes back; a new reservation
  // reuses its deleted record
  b->zrusblok(true);
  EXPECT_TRUE(f.rows()[1].deleted);
  auto e = f.user();
  e->autcis_();
  EXPECT_EQ(e->cndokcislo, "PR4");
  rows = f.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[1].deleted);
  EXPECT_EQ(rows[1].doklad, "PR4");
  EXPECT_EQ(rows[1].prim, 4);  // above every row made before, deleted ones too
  EXPECT_TRUE(rows[1].blok);
  EXPECT_EQ(rows[1].datcas, xb::rt().clock.now());

  // zrusblok without a row of its own leaves the table alone
  auto g = f.user();
  g->zrusblok();
  g->zapiscisla();
  EXPECT_EQ(f.rows().size(), 2u);
}

TEST(Autcisl, AFreedNumberKeepsTheFormatItWasMadeUnder) {
  Receipts f({{"dokpred", C("PRrr/")}});
  auto a = f.user();
  a->datum = Value::date(xb::julianFromYmd(2025, 12, 30));
  a->autcis_();
  EXPECT_EQ(a->cndokcislo, "PR25/1");
  a->zrusblok();
  auto b = f.user();
  b->autcis_();
  EXPECT_EQ(b->cndokcislo, "PR25/1");
  // after a date change the old number is discarded and never comes back
  b->zrusblok(true);
  b->autcis_();
  EXPECT_EQ(b->cndokcislo, "PR26/1");
}

TEST(Autcisl, ZapiscislaDeletesTheReservationAndWritesTheLastNumbers) {
  Firm f;
  f.table("typydokl", typydoklFields(),
          {{{"typobratu", C("IDOD")}, {"dokautcis", L(true)}, {"dokpred", C("D")}, {"ineautcis", L(true)},
            {"inepred", C("F")}}});
  f.table("doklady", {xb::dbf::field("doklad", 'C', 10), xb::dbf::field("faktura", 'C', 10)}, {});
  auto a = f.series([](autcis& o) {
    o.cdbpredloha = "typydokl";
    o.cpolekey = "typobratu";
    o.ckey = "IDOD";
    o.ctypobratu = "IDOD";
    o.cnacisdbf = "doklady";
    o.cdbfine = "faktura";
  });
  a->autcis_();
  EXPECT_EQ(a->cndokcislo, "D1");
  EXPECT_EQ(a->cninecislo, "F1");
  a->cndokcislo = "D77";  // typed by the user
  a->zapiscisla(C("whatever"));
  for (const auto& r : reservations(f.path("autcisl.dbf"))) EXPECT_TRUE(r.deleted);
  auto t = xb::dbf::Table::open(f.path("typydokl.dbf"), xb::dbf::OpenMode::Shared);
  EXPECT_EQ(xb::rtrim(t->read(1).field("dokpdoklad").str()), "D77");
  EXPECT_EQ(xb::rtrim(t->read(1).field("inepdoklad").str()), "F1");
  t->close();

  // a series numbered only in O just deletes its reservation
  f.table("sklady", skladyFields(),
          {{{"SKLAD", C("001")}, {"othautcis", L(true)}, {"othpred", C("T")}, {"PCPREVODKY", C("T4")}}});
  f.target("skl_dokl", "dod_list", 10, {});
  auto o = f.series([](autcis& x) {
    x.cdbpredloha = "SKLADY";
    x.cpolekey = "SKLAD";
    x.ckey = "001";
    x.cktore = "O";
    x.ctypobratu = "SR001";
    x.cdbfoth = "dod_list";
    x.poleothcislo = "PCPREVODKY";
    x.cnacisdbf = "skl_dokl";
  });
  o->autcis_();
  EXPECT_EQ(o->cnothcislo, "T5");
  EXPECT_EQ(o->cndokcislo, "");
  o->zapiscisla();
  size_t live = 0;
  for (const auto& r : reservations(f.path("autcisl.dbf"))) live += !r.deleted;
  EXPECT_EQ(live, 0u);
  auto s = xb::dbf::Table::open(f.path("sklady.dbf"), xb::dbf::OpenMode::Shared);
  EXPECT_EQ(xb::rtrim(s->read(1).field("PCPREVODKY").str()), "T4");
}

TEST(Autcisl, TheOlderStepStopsAtATakenFreedNumber) {
  Receipts f;
  auto a = f.user();
  a->autcis_();
  a->zrusblok();
  f.save("PR1");
  // the older step runs after the search, as autcis ran it
  auto b = f.user();
  b->lbloksiet = false;
  b->autcis_();
  EXPECT_FALSE(b->blokcis());
  EXPECT_TRUE(f.rows()[0].deleted);
  EXPECT_TRUE(b->blokcis());
  EXPECT_EQ(b->cndokcislo, "PR2");
  EXPECT_EQ(f.rows().size(), 1u);
  b->zrusblok();
  auto c = f.user();
  c->lbloksiet = false;
  c->autcis_();
  EXPECT_TRUE(c->blokcis());
  EXPECT_EQ(c->cndokcislo, "PR2");
  EXPECT_EQ(c->aktprimcislo, b->aktprimcislo);
  EXPECT_TRUE(f.rows()[0].blok);
}

namespace {

// A reserving process: `count` reservations of one key, each number written
// to its own line of `out` as soon as it is had. Exits 0 when all went well.
[[noreturn]] void reserveInChild(const std::string& dir, const std::string& out, int count, int pauseMs) {
  int rc = 0;
  // A killed child leaves its scratch folder inside the shared one, which the parent removes.
  ::setenv("TMPDIR", dir.c_str(), 1);
  {
    Firm f;  // a fresh runtime over the shared folder
    xb::os::setDefaultFolder(dir);
    xb::rt().clock.useSystem();
    std::ofstream o(out, std::ios::app);
    auto a = std::make_shared<autcis>();
    a->cdbpredloha = "";
    a->dokautcis = true;
    a->dokpred = "R";
    a->cnacisdbf = "skl_dokl";
    a->cdbfdoklad = "dod_list";
    a->ctypobratu = "IDSP";
    a->cktore = "D";
    a->casnuluj = 0;
    a->Init();
    for (int i = 0; i < count; ++i) {
      a->autcis_();
      if (a->cndokcislo.empty()) rc = 2;
      o << a->aktprimcislo << " " << a->cndokcislo << "\n" << std::flush;
      if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    if (!f.messages().empty()) rc = 3;
  }
  ::_exit(rc);
}

std::vector<std::pair<int64_t, std::string>> readLines(const std::string& path) {
  std::vector<std::pair<int64_t, std::string>> out;
  std::ifstream in(path);
  int64_t p;
  std::string n;
  while (in >> p >> n) out.emplace_back(p, n);
  return out;
}

// Waits for every reserving process, each to exit 0. Bounded: a process still
// running 120 s after `start` is killed and fails the test with `late`.
void waitForReservers(const std::vector<pid_t>& kids, std::chrono::steady_clock::time_point start,
                      const char* late) {
  for (pid_t p : kids) {
    int status = 0;
    while (::waitpid(p, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
        ::kill(p, SIGKILL);
        ::waitpid(p, &status, 0);
        ADD_FAILURE() << late;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace

TEST(Autcisl, EightProcessesNeverShareARowOrANumber) {
  Receipts f;
  f.user(0);  // the table made once before the race
  xb::session().closeTables();
  const int kProcs = 8, kEach = 50;
  std::vector<pid_t> kids;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kProcs; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) reserveInChild(f.dir.str(), f.path("out" + std::to_string(i)), kEach, 0);
    kids.push_back(pid);
  }
  waitForReservers(kids, start, "a reserving process did not finish in time");
  std::set<int64_t> prims;
  std::set<std::string> numbers;
  size_t total = 0;
  for (int i = 0; i < kProcs; ++i)
    for (const auto& [p, n] : readLines(f.path("out" + std::to_string(i)))) {
      ++total;
      EXPECT_TRUE(prims.insert(p).second) << "primcislo " << p << " twice";
      EXPECT_TRUE(numbers.insert(n).second) << n << " twice";
    }
  EXPECT_EQ(total, size_t(kProcs * kEach));
  // every number came out once: R1 ... R400
  for (int k = 1; k <= kProcs * kEach; ++k) EXPECT_TRUE(numbers.count("R" + std::to_string(k))) << k;
  EXPECT_EQ(f.rows().size(), size_t(kProcs * kEach));
}

TEST(Autcisl, AProcessKilledMidwayLosesAndDuplicatesNothing) {
  Receipts f;
  f.user(0);
  xb::session().closeTables();
  const int kProcs = 4, kEach = 40;
  std::vector<pid_t> kids;
  pid_t victim = ::fork();
  if (victim == 0) reserveInChild(f.dir.str(), f.path("victim"), 100000, 0);
  for (int i = 0; i < kProcs; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) reserveInChild(f.dir.str(), f.path("out" + std::to_string(i)), kEach, 1);
    kids.push_back(pid);
  }
  // kill the victim while it is reserving, whatever lock it holds
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (readLines(f.path("victim")).size() < 15 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(victim, SIGKILL);
  int vs = 0;
  ::waitpid(victim, &vs, 0);
  auto start = std::chrono::steady_clock::now();
  waitForReservers(kids, start, "a reserving process stopped after the kill");
  std::set<std::string> handed;
  size_t survivors = 0;
  for (int i = 0; i < kProcs; ++i)
    for (const auto& [p, n] : readLines(f.path("out" + std::to_string(i)))) {
      ++survivors;
      EXPECT_TRUE(handed.insert(n).second) << n << " twice";
    }
  EXPECT_EQ(survivors, size_t(kProcs * kEach));
  for (const auto& [p, n] : readLines(f.path("victim"))) EXPECT_TRUE(handed.insert(n).second) << n << " twice";
  // the table holds each number once, R1 ... Rn without a gap, every one handed out
  std::set<std::string> stored;
  std::set<int64_t> prims;
  for (const auto& r : f.rows()) {
    ASSERT_FALSE(r.deleted);
    EXPECT_TRUE(stored.insert(r.doklad).second) << r.doklad;
    EXPECT_TRUE(prims.insert(r.prim).second) << r.prim;
  }
  for (size_t k = 1; k <= stored.size(); ++k) EXPECT_TRUE(stored.count("R" + std::to_string(k))) << k;
  for (const auto& n : handed) EXPECT_TRUE(stored.count(n)) << n;
  // at most the one number the victim had not written down yet
  EXPECT_LE(stored.size() - handed.size(), 1u);
}
