// A rebuild killed part-way: the next start puts every table, its index and
// the container back as they were, and a rebuild then completes.
#include "index_fixture.h"

using namespace indextest;

namespace {

std::vector<std::string> snapshot(Firm& f) {
  std::vector<std::string> out;
  for (const char* n : {"partner", "doklady", "sklad"}) {
    out.push_back(xbtest::readFile(f.table(n)));
    out.push_back(xbtest::readFile(f.data + "/" + n + ".cdx"));
  }
  for (const char* e : {".dbc", ".dct", ".dcx"}) out.push_back(xbtest::readFile(f.data + "/sklad" + std::string(e)));
  return out;
}

}  // namespace

TEST(IndexCrash, AKilledRebuildIsUndoneAndTheNextOneCompletes) {
  Firm f;
  auto o = f.make();
  ASSERT_TRUE(o->vytvorzoznamindexov());
  // Record 2 is P001. The rebuild packs it away, so an undone rebuild has to bring the deleted
  // record back too.
  f.deleteRecord("partner", 2);
  xb::dbc::databases().closeAll();
  xb::dbc::databases().open(f.dbc);
  auto before = snapshot(f);
  // Killed after the packs (no tag left), in the middle, and at the last row.
  for (double stopAt : {1.0, 4.0, 6.0}) {
    SCOPED_TRACE(stopAt);
    pid_t pid = ::fork();
    if (pid == 0) {
      // Set in the child alone, so the parent's host stays without a hook. _exit runs no
      // destructors, which leaves the files as a kill would.
      f.host->onStep = [stopAt](double n) {
        if (n == stopAt) ::_exit(9);
      };
      o->Init();
      o->preindexuj();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A child that never reached the chosen step would exit with 0 and fail here.
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_TRUE(fs::exists(f.data + "/_preindex"));
    // The child changed the files behind the parent's open container, so it is reopened from disk
    // before recovery.
    xb::dbc::databases().closeAll();
    xb::dbc::databases().open(f.dbc);
    auto again = f.make();
    EXPECT_TRUE(again->recoverInterrupted());
    EXPECT_FALSE(fs::exists(f.data + "/_preindex"));
    auto now = snapshot(f);
    ASSERT_EQ(now.size(), before.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == before[i]) << "file " << i << " differs";
    EXPECT_EQ(f.db().listObjects("RELATION").size(), 1u);
  }
  auto last = f.make();
  last->vysledky.clear();
  ASSERT_TRUE(last->preindexuj());
  for (const auto& l : last->vysledky) EXPECT_TRUE(l.ends_with("OK")) << l;
  EXPECT_EQ(f.column("partner", "partner"), (std::vector<std::string>{"P003", "P002", "P004"}));
  EXPECT_TRUE(f.seeks("partner", "PARTNER", Value::character("P004")));
  // D2 and D3 share partner P001 and keep their record order; D1 with P003 follows.
  EXPECT_EQ(f.walk("doklady", "PARTNER", "doklad"), (std::vector<std::string>{"D2", "D3", "D1"}));
  EXPECT_EQ(f.db().listObjects("RELATION").size(), 1u);
}
