// END TRANSACTION on a full disk: the commit fails with error 56 and leaves
// the transaction open, so the program's CATCH ... ROLLBACK ends it (no
// 1592) and puts the rows back; a writer killed after the failed commit is
// rolled back by the next open; endTransaction(), for the system's callers
// that take a failed commit as undone, rolls it back itself. On a small tmpfs
// this test mounts (as root).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"
#include "xbase/cdx/check.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/transaction.h"
#include "xbase/testing/small_fs.h"
#include "xbase/value/error.h"

namespace xb {
namespace {

using testing::DataTest;

// Fills the file system holding `path` until a write finds no room.
void fill(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string chunk(64 * 1024, 'x');
  for (size_t n : {size_t(64 * 1024), size_t(4096), size_t(512), size_t(1)})
    while (::write(fd, chunk.data(), n) == ssize_t(n)) {
    }
  ::close(fd);
}

TEST_F(DataTest, EndTransactionOnAFullDiskRaises56AndLeavesTheTransactionToRollBack) {
  cdx::registerStructuralIndexes();
  const std::string dir = path("small");
  xbtest::SmallFileSystem small(dir, "512k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.why();
  enum class After { ProgramRollsBack, Killed, CallerTakesItAsUndone };
  for (After after : {After::ProgramRollsBack, After::Killed, After::CallerTakesItAsUndone}) {
    const bool killed = after == After::Killed;
    SCOPED_TRACE(killed ? "killed after the failed commit"
                        : after == After::ProgramRollsBack ? "rolled back by the program" : "endTransaction() rolls back");
    session().closeTables();
    std::filesystem::remove(path("small/filler"));
    makeNameIndexedTable("small/t", 20);
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 10;
      try {
        Cursor& c = session().use({.table = "small/t"});
        beginTransaction();
        c.go(3);
        c.replace("NAME", Value::character("changed"));
        c.append({{0, Value::number(21)}, {1, Value::character("added")}});
        c.flush();
        fill(path("small/filler"));
        try {
          if (after == After::CallerTakesItAsUndone) endTransaction();
          else endTransactionStatement();
          ::_exit(11);
        } catch (const Error& e) {
          if (e.number() != err::DiskFull) {
            std::fprintf(stderr, "commit: error %d: %s\n", e.number(), e.text().c_str());
            ::_exit(12);
          }
        }
        if (after == After::CallerTakesItAsUndone) {
          if (txnLevel() != 0) ::_exit(13);
        } else {
          if (txnLevel() != 1) ::_exit(13);
          if (killed) ::raise(SIGKILL);
          rollbackTransaction();  // the CATCH's ROLLBACK: no 1592
          if (txnLevel() != 0) ::_exit(14);
        }
        c.go(3);
        if (c.get("NAME").str() != "name3     " || c.reccount() != 20) ::_exit(15);
        session().closeTables();
        rc = 0;
      } catch (const Error& e) {
        std::fprintf(stderr, "child: error %d: %s\n", e.number(), e.text().c_str());
      }
      ::_exit(rc);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (killed) ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
    else ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << WEXITSTATUS(st);
    std::filesystem::remove(path("small/filler"));
    // The next open finds the rows as they were, and a sound index.
    Cursor& c = session().use({.table = "small/t"});
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_NE(e.path().extension(), ".xbj") << "a journal is left: " << e.path();
    EXPECT_EQ(c.reccount(), 20u);
    c.go(3);
    EXPECT_EQ(c.get("NAME").str(), "name3     ");
    auto* ix = cdx::StructuralIndex::of(*static_cast<DbfCursor&>(c).table());
    ASSERT_NE(ix, nullptr);
    cdx::CheckReport rep = ix->check();
    EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
    c.setOrder("NAME");
    EXPECT_FALSE(c.seek(Value::character("added")));
    EXPECT_TRUE(c.seek(Value::character("name3")));
    // With room again the same work commits.
    beginTransaction();
    c.go(3);
    c.replace("NAME", Value::character("changed"));
    endTransaction();
    EXPECT_EQ(txnLevel(), 0);
    session().closeTables();
  }
}

}  // namespace
}  // namespace xb
