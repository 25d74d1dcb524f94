// Several processes writing one shared table at once: no one's fields are
// lost, every appended row is there once and the index agrees with the rows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"

namespace xb {
namespace {

using testing::DataTest;

// Children started together: each waits on the gate until all are forked.
class Gate {
 public:
  Gate() {
    if (::pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
  }
  ~Gate() {
    for (int f : fd_)
      if (f >= 0) ::close(f);
  }
  void wait() {
    ::close(fd_[1]);
    fd_[1] = -1;
    char c;
    (void)!::read(fd_[0], &c, 1);
  }
  void open() {
    ::close(fd_[1]);
    fd_[1] = -1;
  }

 private:
  int fd_[2];
};

// Forks `body` (its return value is the exit status) after the gate opens.
template <class F>
pid_t spawn(Gate& g, F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    g.wait();
    int rc = 1;
    try {
      rc = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    ::_exit(rc);
  }
  return pid;
}

int waitAll(const std::vector<pid_t>& pids) {
  int bad = 0;
  for (pid_t p : pids) {
    int st = 0;
    ::waitpid(p, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++bad;
  }
  return bad;
}

// Two processes each add 1 to their own field of the same record 500 times,
// by REPLACE, by SCATTER/GATHER of the whole row, and through a row buffer
// updated with TABLEUPDATE(.T.): neither loses the other's increments.
TEST_F(DataTest, TwoProcessesIncrementTheirOwnFieldsOfOneRecord) {
  enum class How { Replace, Gather, Buffered };
  for (How how : {How::Replace, How::Gather, How::Buffered}) {
    SCOPED_TRACE(int(how));
    {
      dbf::TableDef def;
      def.fields = {dbf::field("ID", 'N', 6), dbf::field("A", 'N', 8), dbf::field("B", 'N', 8)};
      auto t = dbf::Table::create(path("s.dbf"), def);
      dbf::Record r = t->blank();
      r.set(0, Value::number(1));
      r.set(1, Value::number(0));
      r.set(2, Value::number(0));
      t->append(r);
      t->close();
    }
    Gate gate;
    std::vector<pid_t> kids;
    for (const char* field : {"A", "B"}) {
      kids.push_back(spawn(gate, [&, field] {
        RuntimeScope rs;
        os::setDefaultFolder(dir_.string());
        Cursor& c = session().use({.table = "s", .exclusive = false});
        if (how == How::Buffered) cursorSetProp("Buffering", Value::number(3));
        for (int i = 0; i < 500; ++i) {
          c.go(1);
          Value next = Value::number(c.get(field).toDouble() + 1);
          if (how == How::Replace) {
            c.replace(field, next);
          } else if (how == How::Gather) {
            Row row = c.scatterRow();
            row.set(field, next);
            c.gatherRow(row);
          } else {
            c.replace(field, next);
            if (!tableUpdate(0, true)) return 2;
          }
        }
        session().closeTables();
        return 0;
      }));
    }
    gate.open();
    EXPECT_EQ(waitAll(kids), 0);
    auto t = dbf::Table::open(path("s.dbf"), dbf::OpenMode::ReadOnly);
    EXPECT_EQ(t->get(1, "A").toDouble(), 500);
    EXPECT_EQ(t->get(1, "B").toDouble(), 500);
    EXPECT_EQ(t->get(1, "ID").toDouble(), 1);
  }
}

// Four processes append 2,000 rows each to a table with four tags while two
// others keep changing keys of rows already there: every row is there once,
// the index check passes and every tag holds each record once.
TEST_F(DataTest, AppendersAndKeyChangersShareOneIndexedTable) {
  cdx::registerStructuralIndexes();
  {
    dbf::TableDef def;
    def.fields = {dbf::field("W", 'N', 2), dbf::field("SEQ", 'N', 6), dbf::field("CODE", 'C', 10), dbf::field("AMT", 'N', 10, 2)};
    auto t = dbf::Table::create(path("m.dbf"), def);
    t->close();
    Cursor& x = session().use({.table = "m", .exclusive = true});
    indexOn(x, "W", "W");
    indexOn(x, "STR(W,2)+STR(SEQ,6)", "WSEQ");
    indexOn(x, "CODE", "CODE");
    indexOn(x, "AMT", "AMT");
    x.append({{0, Value::number(0)}, {1, Value::number(0)}, {2, Value::character("seed")}, {3, Value::number(0)}});
    session().closeTables();
  }
  const int kWriters = 4, kRows = 2000, kChanges = 400;
  Gate gate;
  std::vector<pid_t> kids;
  for (int w = 1; w <= kWriters; ++w)
    kids.push_back(spawn(gate, [&, w] {
      RuntimeScope rs;
      os::setDefaultFolder(dir_.string());
      cdx::registerStructuralIndexes();
      Cursor& c = session().use({.table = "m", .exclusive = false});
      for (int i = 1; i <= kRows; ++i)
        c.append({{0, Value::number(w)},
                  {1, Value::number(i)},
                  {2, Value::character("w" + std::to_string(w) + "_" + std::to_string(i))},
                  {3, Value::number(i * 0.5)}});
      session().closeTables();
      return 0;
    }));
  for (int u = 0; u < 2; ++u)
    kids.push_back(spawn(gate, [&, u] {
      RuntimeScope rs;
      os::setDefaultFolder(dir_.string());
      cdx::registerStructuralIndexes();
      Cursor& c = session().use({.table = "m", .exclusive = false});
      std::mt19937 rng(unsigned(u + 7));
      for (int i = 0; i < kChanges; ++i) {
        uint32_t n = c.reccount();
        c.go(1 + rng() % n);
        c.replace("CODE", Value::character("u" + std::to_string(u) + "_" + std::to_string(i)));
        c.replace("AMT", Value::number(double(rng() % 100000) / 100));
      }
      session().closeTables();
      return 0;
    }));
  gate.open();
  EXPECT_EQ(waitAll(kids), 0);

  auto t = dbf::Table::open(path("m.dbf"), dbf::OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), uint32_t(kWriters * kRows + 1));
  std::map<std::pair<int, int>, int> seen;
  for (uint32_t r = 2; r <= t->recordCount(); ++r) {
    dbf::Record rec = t->read(r);
    ++seen[{int(rec.field(0).toDouble()), int(rec.field(1).toDouble())}];
  }
  EXPECT_EQ(seen.size(), size_t(kWriters * kRows));
  for (const auto& [k, n] : seen) EXPECT_EQ(n, 1) << k.first << "/" << k.second;
  auto* ix = cdx::StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  cdx::CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
  for (const char* tag : {"W", "WSEQ", "CODE", "AMT"}) EXPECT_EQ(ix->index().tag(tag)->tree().count(), size_t(t->recordCount())) << tag;
}

}  // namespace
}  // namespace xb
