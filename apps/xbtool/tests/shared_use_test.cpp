// Several `xbtool run` processes on one shared table at once, driving it with
// the language as programs do: counters increased by record locks, by the
// automatic lock of REPLACE and by SQL UPDATE lose nothing, also when one
// writer is killed part-way; a reader that walked a tag sees the keys another
// process appended later; four processes running transactions around a shared
// counter all get their turn and every committed increment is counted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path dir;
  Folder() {
    std::string t = (fs::temp_directory_path() / "xbshared-XXXXXX").string();
    dir = mkdtemp(t.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Starts `xbtool run <script>` in the folder with ME=<me>, its output into <script>.out.
pid_t start(const Folder& f, const std::string& script, int me = 0) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ME", std::to_string(me).c_str(), 1);
    if (::chdir(f.dir.c_str()) != 0) ::_exit(126);
    std::string out = f.path(script + "." + std::to_string(me) + ".out");
    FILE* o = std::fopen(out.c_str(), "w");
    if (o) ::dup2(fileno(o), 1), ::dup2(fileno(o), 2);
    std::string p = f.path(script);
    ::execl(XBTOOL_PATH, "xbtool", "run", p.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int wait(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int run(const Folder& f, const std::string& script) { return wait(start(f, script)); }

int check(const Folder& f, const std::string& table) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* null = std::fopen("/dev/null", "w");
    if (null) ::dup2(fileno(null), 1);
    std::string p = f.path(table);
    ::execl(XBTOOL_PATH, "xbtool", "check", p.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return wait(pid);
}

double field(const Folder& f, const std::string& table, uint32_t recno, const char* name) {
  xb::RuntimeScope rs;
  auto t = xb::dbf::Table::open(f.path(table), xb::dbf::OpenMode::ReadOnly);
  return t->get(recno, name).toDouble();
}

// The numbers a script printed after `word` ("COMMITS 12" -> 12), one per line.
std::vector<double> printed(const std::string& out, const std::string& word) {
  std::vector<double> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string w;
    double d = 0;
    if (l >> w && w == word && l >> d) v.push_back(d);
  }
  return v;
}

const char* kMakeCounter =
    "CREATE TABLE cnt (id N(4), c N(10), a N(10), b N(10))\n"
    "INSERT INTO cnt VALUES (1, 0, 0, 0)\n"
    "USE\n";

// `n` increments of record 1's C (and of the process's own field) in one of the ways a program makes them.
std::string incrementer(const std::string& how, int n, const char* own = "a") {
  std::string loop;
  if (how == "rlock")
    loop = "  GO 1\n  IF RLOCK()\n    REPLACE c WITH c + 1, " + std::string(own) + " WITH " + own +
           " + 1\n    UNLOCK\n    i = i + 1\n  ENDIF\n";
  else if (how == "replace")
    loop = "  GO 1\n  REPLACE c WITH c + 1, " + std::string(own) + " WITH " + own + " + 1\n  i = i + 1\n";
  else if (how == "sql")  // through the work area
    loop = "  UPDATE cnt SET c = c + 1, " + std::string(own) + " = " + own + " + 1 WHERE id = 1\n  i = i + 1\n";
  else  // sqlfile: the statement opens the table itself
    loop = "  UPDATE cnt SET c = c + 1, " + std::string(own) + " = " + own + " + 1 WHERE id = 1\n  i = i + 1\n";
  std::string use = how == "sqlfile" ? "" : "USE cnt SHARED\n";
  return "SET EXCLUSIVE OFF\n" + use + "i = 0\nDO WHILE i < " + std::to_string(n) + "\n" + loop + "ENDDO\n";
}

TEST(SharedUse, TwoProcessesIncrementingOneFieldLoseNothing) {
  const int n = 300;
  const std::pair<const char*, const char*> cases[] = {
      {"rlock", "rlock"}, {"replace", "replace"}, {"rlock", "sql"}, {"replace", "sqlfile"}, {"sql", "sqlfile"}};
  for (const auto& [x, y] : cases) {
    SCOPED_TRACE(std::string(x) + " beside " + y);
    Folder f;
    f.write("make.xbs", kMakeCounter);
    ASSERT_EQ(run(f, "make.xbs"), 0);
    f.write("x.xbs", incrementer(x, n, "a"));
    f.write("y.xbs", incrementer(y, n, "b"));
    pid_t px = start(f, "x.xbs"), py = start(f, "y.xbs");
    EXPECT_EQ(wait(px), 0);
    EXPECT_EQ(wait(py), 0);
    EXPECT_EQ(f.read("x.xbs.0.out") + f.read("y.xbs.0.out"), "");
    EXPECT_EQ(field(f, "cnt.dbf", 1, "C"), 2 * n);
    EXPECT_EQ(field(f, "cnt.dbf", 1, "A"), n);
    EXPECT_EQ(field(f, "cnt.dbf", 1, "B"), n);
  }
}

// One incrementer is killed while it runs: the other finishes its own, and
// every increment that reached the file is in the counter (C = A + B).
TEST(SharedUse, AWriterKilledPartWayLosesNoIncrementOfTheOther) {
  for (const char* how : {"replace", "sql"}) {
    SCOPED_TRACE(how);
    Folder f;
    f.write("make.xbs", kMakeCounter);
    ASSERT_EQ(run(f, "make.xbs"), 0);
    f.write("x.xbs", incrementer(how, 1000000, "a"));
    f.write("y.xbs", incrementer("rlock", 300, "b"));
    pid_t px = start(f, "x.xbs"), py = start(f, "y.xbs");
    // Killed once its increments are going into the file.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (field(f, "cnt.dbf", 1, "A") < 20 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(px, SIGKILL);
    wait(px);
    EXPECT_EQ(wait(py), 0);
    EXPECT_EQ(check(f, "cnt.dbf"), 0);
    double a = field(f, "cnt.dbf", 1, "A"), b = field(f, "cnt.dbf", 1, "B"), c = field(f, "cnt.dbf", 1, "C");
    EXPECT_EQ(b, 300);
    EXPECT_GT(a, 0);
    EXPECT_EQ(c, a + b);
  }
}

// A reader walks a tag, then waits while another process appends 200 keys:
// each is found by SEEK within SET REFRESH's interval (or after a lock), and
// the next ordered SCAN shows every record.
TEST(SharedUse, AReaderThatWalkedATagFindsKeysAppendedLater) {
  struct Case {
    const char* refresh;
    const char* then;
  } cases[] = {{"0, 1", "t = SECONDS()\nDO WHILE SECONDS() - t < 1.2\nENDDO\n"},
               {"0, 0", "ok = FLOCK()\n"},
               {"0, 0", "GO 3\nok = RLOCK()\n"},
               {"0, -1", ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.refresh) + " / " + k.then);
    Folder f;
    f.write("make.xbs",
            "CREATE TABLE rd (k C(10), seq N(8))\n"
            "FOR i = 1 TO 50\n  INSERT INTO rd VALUES (\"A\" + PADL(TRANSFORM(i), 6, \"0\"), i)\nENDFOR\n"
            "INDEX ON k TAG k\nINDEX ON seq TAG seq\nUSE\n");
    ASSERT_EQ(run(f, "make.xbs"), 0);
    f.write("reader.xbs", std::string("SET EXCLUSIVE OFF\nSET REFRESH TO ") + k.refresh +
                              "\nUSE rd SHARED ORDER k\nn = 0\nSCAN\n  n = n + 1\nENDSCAN\n? \"FIRST\", n\n"
                              "= SEEK(\"B000001\")\n"
                              "= STRTOFILE(\"x\", \"scanned.flag\")\nt0 = SECONDS()\n"
                              "DO WHILE !FILE(\"appended.flag\") AND SECONDS() - t0 < 30\nENDDO\n" +
                              k.then +
                              "f = 0\nFOR i = 1 TO 200\n  IF SEEK(\"B\" + PADL(TRANSFORM(i), 6, \"0\"))\n    f = f + 1\n"
                              "  ENDIF\nENDFOR\n? \"FOUND\", f\nUNLOCK\nn = 0\nSCAN\n  n = n + 1\nENDSCAN\n"
                              "? \"SCAN\", n\n");
    f.write("writer.xbs",
            "SET EXCLUSIVE OFF\nUSE rd SHARED\nFOR i = 1 TO 200\n"
            "  INSERT INTO rd VALUES (\"B\" + PADL(TRANSFORM(i), 6, \"0\"), 1000 + i)\nENDFOR\n");
    pid_t reader = start(f, "reader.xbs");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(f.dir / "scanned.flag") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(f.dir / "scanned.flag"));
    EXPECT_EQ(run(f, "writer.xbs"), 0);
    f.write("appended.flag", "x");
    EXPECT_EQ(wait(reader), 0);
    std::string out = f.read("reader.xbs.0.out");
    EXPECT_EQ(printed(out, "FIRST"), std::vector<double>{50}) << out;
    EXPECT_EQ(printed(out, "FOUND"), std::vector<double>{200}) << out;
    EXPECT_EQ(printed(out, "SCAN"), std::vector<double>{250}) << out;
  }
}

// While one process appends, a reader keeps walking two tags and seeking:
// it never meets a page it cannot read (another writer's change in
// progress is read again under the index lock), its counts never go back,
// and its last walk, once the refresh interval has passed after the
// writer ended, shows every record (within the interval a walk may rightly
// use the pages it holds).
TEST(SharedUse, AReaderWalkingWhileAnotherAppendsNeverSeesDamage) {
  Folder f;
  f.write("make.xbs",
          "CREATE TABLE ap (k C(20), seq N(8), amt N(10, 2))\nINSERT INTO ap VALUES (\"seed\", 0, 0)\n"
          "INDEX ON k TAG k\nINDEX ON seq TAG seq\nINDEX ON amt TAG amt\nUSE\n");
  ASSERT_EQ(run(f, "make.xbs"), 0);
  const int n = 3000;
  f.write("writer.xbs", "SET EXCLUSIVE OFF\nUSE ap SHARED\nFOR i = 1 TO " + std::to_string(n) +
                            "\n  INSERT INTO ap VALUES (PADL(TRANSFORM(MOD(i * 7919, 3001)), 8, \"0\") + PADL(TRANSFORM(i), 6, \"0\"), i, MOD(i * 7919, 1000))\n"
                            "ENDFOR\n= STRTOFILE(\"x\", \"done.flag\")\n");
  f.write("reader.xbs",
          "SET EXCLUSIVE OFF\nSET REFRESH TO 0, 0.05\nUSE ap SHARED ORDER seq\nlast = FILE(\"done.flag\")\n"
          "DO WHILE .T.\n  TRY\n    SET ORDER TO seq\n    n = 0\n    SCAN\n      n = n + 1\n    ENDSCAN\n"
          "    SET ORDER TO amt\n    m = 0\n    SCAN\n      m = m + 1\n    ENDSCAN\n"
          "    SET ORDER TO k\n    GO BOTTOM\n    ? \"COUNT\", n\n    ? \"COUNT\", m\n  CATCH TO e\n"
          "    ? \"ERROR\", e.ErrorNo, e.Message\n  ENDTRY\n  IF last\n    EXIT\n  ENDIF\n"
          "  last = FILE(\"done.flag\")\n  IF last\n    t1 = SECONDS()\n    DO WHILE SECONDS() - t1 < 0.2\n    ENDDO\n  ENDIF\nENDDO\n");
  pid_t w = start(f, "writer.xbs"), r = start(f, "reader.xbs");
  EXPECT_EQ(wait(w), 0);
  EXPECT_EQ(wait(r), 0);
  std::string out = f.read("reader.xbs.0.out");
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 2000);
  std::vector<double> counts = printed(out, "COUNT");
  ASSERT_GE(counts.size(), 4u);
  for (size_t i = 2; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 2]) << i;
  EXPECT_EQ(counts[counts.size() - 1], n + 1);
  EXPECT_EQ(counts[counts.size() - 2], n + 1);
  EXPECT_EQ(check(f, "ap.dbf"), 0);
}

// Four processes with MULTILOCKS ON run transactions for a few seconds, each
// appending, updating and deleting its own rows and adding 1 to a shared
// counter (GO 1, RLOCK(), GO 1, REPLACE): the counter equals the commits,
// every worker commits at least a fifth of a fair share, and every worker's
// rows are exactly what its committed transactions made.
TEST(SharedUse, FourTransactionWritersShareACounterFairly) {
  Folder f;
  f.write("make.xbs",
          "CREATE TABLE mix (w N(2), k N(8), v N(10))\nINSERT INTO mix VALUES (0, 0, 0)\n"
          "INDEX ON STR(w, 2) + STR(k, 8) TAG wk\nUSE\n");
  ASSERT_EQ(run(f, "make.xbs"), 0);
  f.write("worker.xbs",
          "SET EXCLUSIVE OFF\nSET MULTILOCKS ON\nme = INT(VAL(GETENV(\"ME\")))\nUSE mix SHARED ORDER wk\n"
          "commits = 0\nt0 = SECONDS()\nDO WHILE SECONDS() - t0 < 3\n  TRY\n    BEGIN TRANSACTION\n"
          "    APPEND BLANK\n    REPLACE w WITH me, k WITH commits + 1\n"
          "    IF SEEK(STR(me, 2) + STR(commits, 8))\n      REPLACE v WITH v + 1\n    ENDIF\n"
          "    IF SEEK(STR(me, 2) + STR(commits - 1, 8))\n      DELETE\n    ENDIF\n"
          "    GO 1\n    ok = RLOCK()\n    GO 1\n    REPLACE v WITH v + 1\n    END TRANSACTION\n"
          "    commits = commits + 1\n  CATCH TO e\n    ROLLBACK\n    ? \"ERROR\", e.ErrorNo, e.Message\n"
          "  ENDTRY\nENDDO\n? \"COMMITS\", commits\n");
  std::vector<pid_t> ws;
  for (int me = 1; me <= 4; ++me) ws.push_back(start(f, "worker.xbs", me));
  for (pid_t p : ws) EXPECT_EQ(wait(p), 0);
  std::map<int, double> commits;
  double total = 0;
  for (int me = 1; me <= 4; ++me) {
    std::string out = f.read("worker.xbs." + std::to_string(me) + ".out");
    std::vector<double> c = printed(out, "COMMITS");
    ASSERT_EQ(c.size(), 1u) << out;
    commits[me] = c[0];
    total += c[0];
  }
  EXPECT_EQ(field(f, "mix.dbf", 1, "V"), total);
  for (auto [me, c] : commits) EXPECT_GE(c, total / 4 / 5) << "worker " << me << " of " << total;
  // Worker w's rows: k = 1..C, once each; all but the last two deleted; v 1 up to C-1.
  xb::RuntimeScope rs;
  auto t = xb::dbf::Table::open(f.path("mix.dbf"), xb::dbf::OpenMode::ReadOnly);
  std::map<int, std::map<int, int>> seen;
  for (uint32_t r = 2; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    int w = int(rec.field("W").toDouble()), k = int(rec.field("K").toDouble());
    if (w == 0) {
      EXPECT_TRUE(rec.deleted()) << r;  // a rolled-back append another's record followed
      continue;
    }
    int c = int(commits[w]);
    EXPECT_EQ(++seen[w][k], 1) << "worker " << w << " row " << k;
    EXPECT_EQ(rec.deleted(), k <= c - 2) << "worker " << w << " row " << k;
    EXPECT_EQ(rec.field("V").toDouble(), k <= c - 1 ? 1 : 0) << "worker " << w << " row " << k;
  }
  for (auto [me, c] : commits) EXPECT_EQ(seen[me].size(), size_t(c)) << me;
  t->close();
  EXPECT_EQ(check(f, "mix.dbf"), 0);
}

// Four processes run transactions on a table with the tag STR(id, 10), their
// keys interleaved in the same leaves (id = 4n + me); every third transaction
// appends five rows and rolls back, which cuts the table under the others.
// After each commit a worker SEEKs the key it committed and one it committed
// before, at the default SET REFRESH: none may miss and no read may find the
// table damaged. XB_SEEK_RUN="<seconds> <runs>" runs it longer (60 5).
TEST(SharedUse, AWorkerFindsEveryKeyItCommitted) {
  int seconds = 3, runs = 1;
  if (const char* e = std::getenv("XB_SEEK_RUN")) std::sscanf(e, "%d %d", &seconds, &runs);
  for (int round = 1; round <= runs; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    Folder f;
    f.write("make.xbs", "CREATE TABLE ids (id N(10), v N(10))\nINDEX ON STR(id, 10) TAG id\nUSE\n");
    ASSERT_EQ(run(f, "make.xbs"), 0);
    f.write("worker.xbs",
            "SET EXCLUSIVE OFF\nSET MULTILOCKS ON\nme = INT(VAL(GETENV(\"ME\")))\n"
            "secs = VAL(GETENV(\"SECS\"))\nUSE ids SHARED ORDER id\n"
            "n = 0\ntries = 0\nmisses = 0\nt0 = SECONDS()\nDO WHILE SECONDS() - t0 < secs\n"
            "  tries = tries + 1\n  TRY\n    BEGIN TRANSACTION\n    IF MOD(tries, 3) = 0\n"
            "      FOR j = 1 TO 5\n        APPEND BLANK\n        REPLACE id WITH 4 * (n + 1000000 + j) + me\n      ENDFOR\n"
            "      ROLLBACK\n    ELSE\n      APPEND BLANK\n      REPLACE id WITH 4 * n + me, v WITH tries\n"
            "      END TRANSACTION\n      n = n + 1\n"
            "      IF !SEEK(STR(4 * (n - 1) + me, 10))\n        misses = misses + 1\n"
            "        ? \"MISS\", 4 * (n - 1) + me\n      ENDIF\n"
            "      k = 4 * INT(RAND() * n) + me\n      IF !SEEK(STR(k, 10))\n        misses = misses + 1\n"
            "        ? \"MISS\", k\n      ENDIF\n    ENDIF\n"
            "  CATCH TO e\n    ? \"ERROR\", e.ErrorNo, e.Message\n    IF TXNLEVEL() > 0\n      ROLLBACK\n    ENDIF\n"
            "  ENDTRY\nENDDO\n? \"COMMITS\", n\n? \"MISSES\", misses\n");
    ::setenv("SECS", std::to_string(seconds).c_str(), 1);
    std::vector<pid_t> ws;
    for (int me = 1; me <= 4; ++me) ws.push_back(start(f, "worker.xbs", me));
    for (pid_t p : ws) EXPECT_EQ(wait(p), 0);
    ::unsetenv("SECS");
    double total = 0;
    for (int me = 1; me <= 4; ++me) {
      std::string out = f.read("worker.xbs." + std::to_string(me) + ".out");
      std::vector<double> c = printed(out, "COMMITS"), m = printed(out, "MISSES");
      ASSERT_EQ(c.size(), 1u) << out;
      ASSERT_EQ(m.size(), 1u) << out;
      total += c[0];
      EXPECT_EQ(m[0], 0) << "worker " << me << ":\n" << out.substr(0, 2000);
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << "worker " << me << ":\n" << out.substr(0, 2000);
    }
    std::printf("run %d: %d s, %.0f commits\n", round, seconds, total);
    xb::RuntimeScope rs;
    auto t = xb::dbf::Table::open(f.path("ids.dbf"), xb::dbf::OpenMode::ReadOnly);
    uint32_t live = 0;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) live += !t->read(r).deleted();
    EXPECT_EQ(live, uint32_t(total));
    t->close();
    EXPECT_EQ(check(f, "ids.dbf"), 0);
  }
}

}  // namespace
