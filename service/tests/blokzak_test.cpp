/*
 * Checks which open orders of a technician blokzak leaves unblocked and which it blocks. Each test
 * fills a firm with blokFirm, runs the blocking methods and compares blocked(), which reads the
 * flags back from the stored table and not from the session's cursor. zablokuj_all sets the
 * starting state, and the odblokuj calls then change it. The last test runs the same work in two
 * child processes over one table file.
 */
#include "service/blokzak.h"

#include <sys/wait.h>
#include <unistd.h>

#include "frame/opendbf.h"
#include "service/tests/service_test_support.h"

namespace trav {
namespace {

using namespace servicetest;

// Technician 01 has five open orders A..E with priorities 5,1,3,2,4 (so the
// order by priority is B, D, C, E, A); other orders keep their flags.
void blokFirm(Firm& f) {
  std::vector<Cells> zak = {
      {{"zakazka", C("A")}, {"id_technik", C("01")}, {"stav", C("P")}, {"priorita", C("05")}},
      {{"zakazka", C("B")}, {"id_technik", C("01")}, {"stav", C("R")}, {"priorita", C("01")}},
      {{"zakazka", C("C")}, {"id_technik", C("01")}, {"stav", C("P")}, {"priorita", C("03")}},
      {{"zakazka", C("D")}, {"id_technik", C("01")}, {"stav", C("P")}, {"priorita", C("02")}},
      {{"zakazka", C("E")}, {"id_technik", C("01")}, {"stav", C("P")}, {"priorita", C("04")}},
      {{"zakazka", C("O1")}, {"id_technik", C("01")}, {"stav", C("P")}, {"typopravy", C("O")}, {"priorita", C("00")}},
      {{"zakazka", C("K1")}, {"id_technik", C("01")}, {"stav", C("K")}, {"blok", L(true)}, {"priorita", C("00")}},
      {{"zakazka", C("H1")}, {"id_technik", C("01")}, {"stav", C("H")}, {"priorita", C("00")}},
      {{"zakazka", C("U1")}, {"id_technik", C("01")}, {"stav", C("U")}, {"blok", L(true)}, {"priorita", C("00")}},
      {{"zakazka", C("X1")}, {"id_technik", C("99")}, {"stav", C("P")}, {"priorita", C("00")}},
  };
  f.tables(zak, {}, {}, {}, {{{"id_technik", C("01")}}, {{"id_technik", C("02")}}});
  xb::UseOptions o;
  o.table = f.path("zakazka.dbf");
  o.exclusive = true;
  xb::indexOn(xb::session().use(o), "priorita", "priorita");
  // The exclusive open serves only the indexing. Closing here lets later code open the file again,
  // from two processes at once in the last test.
  xb::session().closeTables();
  f.setting("v_ablok", L(true));
  // Two open orders per technician stay unblocked. With the priorities above those are B and D.
  f.setting("v_pnblok", N(2));
}

// Puts a space after each blocked key, so the expected strings end in a space too. No blocked
// order gives an empty string.
std::string blocked(const Firm& f) {
  std::string out;
  for (auto& [k, row] : stored(f.path("zakazka.dbf"), "zakazka"))
    if (row["blok"].asBool()) out += k + " ";
  return out;
}

TEST(Blokzak, FirstOrdersByPriorityStayUnblockedAndFinishingOneUnblocksTheNext) {
  Firm f;
  blokFirm(f);
  blokzak b;
  b.zablokuj_all();
  // B and D unblocked; O1, H1 keep false, K1, U1 keep true; X1's technician is unknown
  EXPECT_EQ(blocked(f), "A C E K1 U1 X1 ");
  xb::Cursor& zk = xb::session().need("zakazka");
  EXPECT_EQ(zk.filter(), "");
  // B is finished; the form stands on order E with a filter and no order
  ASSERT_TRUE(zk.locate("zakazka = 'B'"));
  // In state K order B no longer counts as open, so D and C become the first two and the next
  // odblokuj has to free C.
  zk.replace("stav", C("K"));
  ASSERT_TRUE(zk.tableUpdate(1, false));
  zk.setFilter("stav = 'P'");
  zk.setOrder("");
  ASSERT_TRUE(zk.locate("zakazka = 'E'"));
  const uint32_t rowE = zk.recno();
  b.odblokuj();  // the technician of the current order
  EXPECT_EQ(blocked(f), "A E K1 U1 X1 ");
  // odblokuj works through the same cursor the form stands on, so it has to put back the filter,
  // the order and the record.
  EXPECT_EQ(zk.filter(), "stav = 'P'");
  EXPECT_EQ(zk.order(), "");
  EXPECT_EQ(zk.recno(), rowE);
  b.odblokuj_all();
  // Unlike odblokuj, this also clears the flags of K1, U1 and X1, which are not open orders of a
  // known technician.
  EXPECT_EQ(blocked(f), "");
}

TEST(Blokzak, WithoutAutomaticBlockingEveryOpenOrderStaysBlocked) {
  Firm f;
  blokFirm(f);
  f.setting("v_ablok", L(false));
  blokzak b;
  b.zablokuj_all();
  EXPECT_EQ(blocked(f), "A B C D E K1 U1 X1 ");
  // With v_ablok off, even naming the technician frees nothing.
  b.odblokuj(C("01"));
  EXPECT_EQ(blocked(f), "A B C D E K1 U1 X1 ");
}

TEST(Blokzak, TwoProcessesBlockingAtOnceLeaveOneConsistentOutcome) {
  Firm f;
  blokFirm(f);
  std::vector<pid_t> kids;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 1;
      {
        // The child starts its own session state and repeats the settings before it touches the
        // shared files.
        f.restart();
        f.setting("v_ablok", L(true));
        f.setting("v_pnblok", N(2));
        blokzak b;
        for (int i = 0; i < 5; ++i) b.zablokuj_all();
        rc = 0;
      }
      ::_exit(rc);
    }
    kids.push_back(pid);
  }
  // Both children must have ended before the flags are read, or the result could be a state
  // between two passes.
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(blocked(f), "A C E K1 U1 X1 ");
}

}  // namespace
}  // namespace trav
