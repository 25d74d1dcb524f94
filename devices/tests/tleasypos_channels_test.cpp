// The driver against a module behind a pseudo terminal (the serial-port
// library) and against the file service running as a process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "devices/tests/exchange_dir.h"
#include "devices/tleasypos.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

extern char** environ;

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// Steady-clock milliseconds: a test that replaces the driver's clock still needs a real one to
// bound elapsed time, and a change of the system time can't disturb it.
int64_t realNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A module on the far end of a pseudo terminal: collects the lines it gets
// (ESC ";" text CR) and answers the queries "IV;15" and "IV;40" unless silent.
struct PtyModule {
  // -1 means not opened, so the destructor closes just what openpty filled in. The slave end stays
  // open here for the module's whole life; on Linux the master would otherwise report a hang-up
  // while nobody has the slave open.
  int master = -1, slave = -1;
  std::string slaveName;
  std::atomic<bool> stop{false}, silent{false};
  std::mutex m;
  std::vector<std::string> lines;
  std::thread th;
  PtyModule() {
    char name[256];
    // On failure slaveName stays empty and no thread starts; the tests assert on the name before
    // they go on.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    slaveName = name;
    th = std::thread([this] { run(); });
  }
  ~PtyModule() {
    // The thread polls master, so it has to be stopped and joined before the descriptors are
    // closed; otherwise it could read from a number already reused elsewhere.
    stop = true;
    if (th.joinable()) th.join();
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  void run() {
    std::string cur;
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      // The 20 ms limit lets the loop look at stop again even when nothing arrives.
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      // A failed read gives -1 and the loop body is skipped. cur outlives the read, so a line
      // split over two reads is still joined.
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\r') {
          cur += buf[i];
          continue;
        }
        // A line without the ESC ; prefix is kept but marked: ESC ;IV;15 is stored as IV;15, a
        // bare IV;15 as !IV;15, which then matches neither query.
        std::string line = cur.rfind("\x1b;", 0) == 0 ? cur.substr(2) : "!" + cur;
        cur.clear();
        {
          std::lock_guard<std::mutex> g(m);
          lines.push_back(line);
        }
        // Silence comes after recording, so got() still shows what the driver sent.
        if (silent) continue;
        std::string a;
        if (line == "IV;15") a = "1\r";
        if (line == "IV;40") a = "0057\r";
        if (!a.empty()) (void)!::write(master, a.data(), a.size());
      }
    }
  }
  // Returns a copy made under the lock, since run() may append while the test looks at the lines.
  std::vector<std::string> got() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
};

// scope is declared first and so destroyed last, after the folder and the presenter. saved takes
// the waits before a test changes them, and the destructor puts them back because they are shared
// by the whole process.
struct Env {
  xb::RuntimeScope scope;
  std::unique_ptr<xbtest::TempDir> owned = devtest::exchangeSafeDir("devices-chan");
  xbtest::TempDir& dir = *owned;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  ExchangeWaits saved = exchangeWaits();
  Env() {
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    auto& v = xb::vars();
    v.declarePublic("r_kasa").value = Value::character("K1");
    v.declarePublic("s_hodph").value = Value::logical(true);
    v.declarePublic("dph1").value = Value::number(10);
    xb::createTableWithRows(dir / "s_kasy.dbf",
                            {xb::dbf::field("KASA", 'C', 5), xb::dbf::field("PRFM", 'C', 10),
                             xb::dbf::field("OREZ", 'L', 1)},
                            {{Value::character("K1"), Value::character("TM300"), Value::logical(true)}});
    // The blank name in the second row leaves no line on the receipt, and the negative quantity in
    // the third comes out as LV;2.00. The total is 1 × 100 - 2 × 1.5 = 97, the n_celkom the tests
    // set.
    auto& c = xb::session().createCursor("skv", {xb::dbf::field("druh", 'C', 20), xb::dbf::field("mnozstvo", 'N', 10, 3),
                                                 xb::dbf::field("cenasdph", 'N', 10, 2), xb::dbf::field("dan", 'N', 5, 2)});
    c.append({{0, Value::character("Chlieb")}, {1, Value::number(1)}, {2, Value::number(100)}, {3, Value::number(10)}});
    c.append({{0, Value::character("   ")}, {1, Value::number(1)}, {2, Value::number(5)}, {3, Value::number(10)}});
    c.append({{0, Value::character("Mlieko")}, {1, Value::number(-2)}, {2, Value::number(1.5)}, {3, Value::number(10)}});
  }
  ~Env() {
    exchangeWaits() = saved;
    setEposLibrary(nullptr);
  }
};

}  // namespace

TEST(EposSerial, ReceiptAndQueriesOverAPseudoTerminal) {
  Env e;
  PtyModule mod;
  ASSERT_FALSE(mod.slaveName.empty());
  auto lib = std::make_shared<SerialEposLibrary>();
  ASSERT_TRUE(lib->open(mod.slaveName)) << lib->error();
  setEposLibrary(lib);
  xb::vars().declarePublic("r_share").value = Value::logical(false);
  auto d = std::make_shared<tleasypos>();
  d->Init();
  ASSERT_TRUE(d->ldirect);
  d->n_celkom = 97;
  ASSERT_TRUE(d->tldoklad());
  EXPECT_EQ(d->c_doklad, 57);
  // The module reads on its own thread: wait (bounded) for the header's cut.
  auto lines = mod.got();
  // At most 200 × 10 ms = 2 s; if the cut never comes, the checks below fail instead of the test
  // hanging.
  for (int i = 0; i < 200 && (lines.empty() || lines.back() != "B;105"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = mod.got();
  }
  std::vector<std::string> want = {"U1;Hotovost", "U9;", "S;0", "L;1.00;100.00;D;Chlieb", "LV;2.00;1.50;D;Mlieko",
                                   "K;97.00;0.00;0.00", "IV;15", "IV;40", "B;13"};
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), want);
  EXPECT_EQ(lines.back(), "B;105");  // the next receipt's header ends with the cut
  EXPECT_TRUE(e.shown->shown.empty());
}

TEST(EposSerial, SilentModuleEndsInBoundedTime) {
  Env e;
  PtyModule mod;
  ASSERT_FALSE(mod.slaveName.empty());
  mod.silent = true;
  auto lib = std::make_shared<SerialEposLibrary>();
  ASSERT_TRUE(lib->open(mod.slaveName)) << lib->error();
  lib->readWaitMs = 20;
  setEposLibrary(lib);
  // The clock runs a second for every look at it, so the 10 s limit comes soon.
  int64_t fake = 0;
  // With 1000 ms added per look, about ten looks use up the limit. The real time spent is bounded
  // separately through realNow().
  exchangeWaits().nowMs = [&] { return fake += 1000; };
  xb::vars().declarePublic("r_share").value = Value::logical(false);
  auto d = std::make_shared<tleasypos>();
  d->Init();
  auto t0 = realNow();
  EXPECT_FALSE(d->tldoklad());
  EXPECT_EQ(d->ctextchyby, "(neodpovedá)");
  EXPECT_LT(realNow() - t0, 5000);
  EXPECT_EQ(d->c_doklad, 0);
}

TEST(EposFileService, EndToEndWithTheServiceProcess) {
  Env e;
  fs::path folder = e.dir.path() / "fm-exchange";
  fs::create_directories(folder);
  auto& v = xb::vars();
  v.declarePublic("r_share").value = Value::logical(true);
  v.declarePublic("r_port").value = Value::character(folder.string());
  v.declarePublic("r_fmpoll").value = Value::number(2);
  // Real time; a "key" ends each 2-second wait at once.
  exchangeWaits().keyPressed = [] { return true; };
  std::string exe = XB_FAKE_EPOS_SERVICE;
  // One answer per command: a2 for the receipt, a3 for the next header. The strings are named
  // variables because argv needs writable, null-ended buffers that live until the spawn.
  std::string a0 = exe, a1 = folder.string(), a2 = "OK IV;40=0012 IV;15=1", a3 = "OK";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  auto d = std::make_shared<tleasypos>();
  d->Init();
  d->n_celkom = 97;
  bool ok = d->tldoklad();
  int status = 0;
  // Reaping comes before the assertions, so a failed receipt leaves no zombie behind, and the
  // TAKEN files are looked at after the service has ended.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ok) << d->couttext;
  EXPECT_EQ(d->c_doklad, 12);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(folder / "TAKEN1.DAT", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // Through the folder the queries travel with the receipt, IV;40 before IV;15; over the serial
  // line they come the other way round.
  EXPECT_EQ(s.str(),
            "U1;Hotovost\r\nU9;\r\nS;0\r\nL;1.00;100.00;D;Chlieb\r\nLV;2.00;1.50;D;Mlieko\r\nK;97.00;0.00;0.00\r\n"
            "IV;40\r\nIV;15\r\n");
  EXPECT_TRUE(fs::exists(folder / "TAKEN2.DAT"));  // the header of the next receipt
  EXPECT_FALSE(fs::exists(folder / "IN.DAT"));
  EXPECT_FALSE(fs::exists(folder / "OUT.DAT"));
}
