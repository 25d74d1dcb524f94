#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/login.h"
#include "frame/shutdown.h"
#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/os/sysinfo.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// The power layer of every test here: it records what it was asked and
// never reaches the machine.
class RecordingPower : public PowerLayer {
 public:
  bool allow = false;
  int asked = 0, powerOffs = 0, logOffs = 0;
  bool canPowerOff() override {
    ++asked;
    return allow;
  }
  bool powerOff() override {
    ++powerOffs;
    return true;
  }
  bool logOff() override {
    ++logOffs;
    return true;
  }
};

struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-shutdown"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<RecordingPower> power = std::make_shared<RecordingPower>();
  std::shared_ptr<startapp> app;
  explicit Env(bool withApp = true) {
    setPowerLayer(power);
    xb::os::setDefaultFolder(dir.str());
    xb::setStartFolder(dir.str());
    xb::setPresenter(shown);
    xb::setProgramName("SKLAD");
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 16), 9 * 3600000));
    xb::eventLoop().useVirtualTime(true);
    registerShutdownRoutines();
    if (withApp) app = createApp();
  }
  ~Env() { releaseApp(); }
};

// A form of the registry that lets itself be closed.
class ClosableForm : public xb::Object {
 public:
  int asked = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(ClosableForm, xb::Object, b) {
  b.method("queryunload", [](ClosableForm& f, std::vector<Value>&) {
    ++f.asked;
    return Value::logical(true);
  });
}

}  // namespace

TEST(Qvshutdown, MessageByLanguageThenTheForcedEndHalfASecondLater) {
  struct Case {
    const char* jazyk;
    const char* text;
    const char* title;
  };
  const Case cases[] = {
      {"EN", "Administrator invoked shutdown of your application...", "Qvaro - shutdown"},
      {"CZ", "Vaše aplikáce bude nucene ukončená správcem systému...", "Qvaro - ukončení aplikace"},
      {"  ", "Vaša aplikácia bude nútene ukončená správcom systému...", "Qvaro- ukončenie aplikácie"},
      {"DE", "Vaša aplikácia bude nútene ukončená správcom systému...", "Qvaro- ukončenie aplikácie"},
  };
  for (const auto& c : cases) {
    Env e;
    xb::vars().declarePublic("e_jazyk").value = Value::character(c.jazyk);
    auto& loop = xb::eventLoop();
    int64_t called = -1;
    loop.post([&] {
      called = loop.now();
      qvshutdown(Value::logical(true));
    });
    ASSERT_TRUE(loop.readEvents(60000)) << c.jazyk;
    EXPECT_GE(loop.now() - called, 500) << c.jazyk;
    EXPECT_LT(loop.now() - called, 600) << c.jazyk;
    EXPECT_TRUE(e.app->lshutdown);
    ASSERT_EQ(e.shown->shown.size(), 1u) << c.jazyk;
    const auto& m = e.shown->shown[0];
    EXPECT_EQ(m.kind, "MESSAGEBOX");
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(m.type, xb::mb::IconStop);
    EXPECT_EQ(m.timeoutMs, 7000);
    ASSERT_EQ(xb::vars().type("tmrshut"), 'O');
    EXPECT_EQ(xb::vars().get("tmrshut").obj()->className(), "tmrapl");
  }
}

TEST(Qvshutdown, WithoutArgumentNothingIsShownAndFormsCloseOnePerTick) {
  Env e;
  auto& loop = xb::eventLoop();
  auto first = std::make_shared<ClosableForm>(), second = std::make_shared<ClosableForm>();
  xb::forms().add(first);
  xb::forms().add(second);
  int64_t start = loop.now();
  // by name, as the year-end closing form runs it
  loop.post([] { xb::callRoutine("qvshutdown"); });
  ASSERT_TRUE(loop.readEvents(60000));
  // a tick closes the active form, the next the other, the third ends the loop
  EXPECT_GE(loop.now() - start, 1500);
  EXPECT_LT(loop.now() - start, 1600);
  EXPECT_EQ(second->asked, 1);
  EXPECT_EQ(first->asked, 1);
  EXPECT_EQ(xb::forms().count(), 0u);
  EXPECT_TRUE(e.shown->shown.empty());
  EXPECT_TRUE(e.app->lshutdown);
}

TEST(Qvshutdown, WithoutTheApplicationObjectTheTimerDoesNothing) {
  Env e(/*withApp=*/false);
  auto& loop = xb::eventLoop();
  loop.post([] { qvshutdown(); });
  EXPECT_FALSE(loop.readEvents(2000));  // ran to the limit: nothing ended it
  EXPECT_EQ(xb::vars().type("tmrshut"), 'O');
  // once the timer object is released its timer goes too
  xb::vars().release("tmrshut");
  EXPECT_FALSE(loop.readEvents(2000));
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(Exitwin, PowerOffRequestedOnlyWhenTheLoginManagerAllowsIt) {
  Env e;
  // refused: nothing is requested and the program runs on
  e.power->allow = false;
  auto& loop = xb::eventLoop();
  bool after = false;
  loop.post([] { xb::callRoutine("exitwin"); });
  loop.post([&] { after = true; });
  EXPECT_FALSE(loop.readEvents(1000));
  EXPECT_TRUE(after);
  EXPECT_EQ(e.power->asked, 1);
  EXPECT_EQ(e.power->powerOffs, 0);
  EXPECT_TRUE(oapp());
  EXPECT_TRUE(e.shown->shown.empty());  // exitwin reports nothing
  // allowed: one request
  e.power->allow = true;
  exitwin();
  EXPECT_EQ(e.power->asked, 2);
  EXPECT_EQ(e.power->powerOffs, 1);
  EXPECT_EQ(e.power->logOffs, 0);
  // the shutdown step's other modes
  EXPECT_TRUE(shutdownStep(kLogOff));
  EXPECT_EQ(e.power->logOffs, 1);
  EXPECT_FALSE(shutdownStep(5));
  EXPECT_EQ(e.power->asked, 3);
  EXPECT_EQ(SetProcPrivilege(), 1);
  e.power->allow = false;
  EXPECT_EQ(SetProcPrivilege(), 0);
  EXPECT_FALSE(shutdownStep(kLogOff));
  EXPECT_EQ(e.power->logOffs, 1);
  EXPECT_EQ(GetPlatform(), 2);
}

TEST(Exitwin, LittleEndianTexts) {
  EXPECT_EQ(LongToStr(0x01020304u), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(LongToStr(148), std::string("\x94\0\0\0", 4));
  EXPECT_EQ(LongToStr(0), std::string(4, '\0'));
  EXPECT_EQ(StrToLong(std::string("\x04\x03\x02\x01", 4)), 0x01020304u);
  EXPECT_EQ(StrToLong(std::string("\xff\xff\xff\xff", 4)), 0xFFFFFFFFu);  // unsigned
  EXPECT_EQ(StrToLong(std::string("\x02\0\0\0\x09", 5)), 2u);              // the first four bytes
  EXPECT_EQ(StrToLong("\x01"), 1u);
  for (uint32_t n : {0u, 1u, 255u, 256u, 65535u, 16777216u, 4294967295u}) EXPECT_EQ(StrToLong(LongToStr(n)), n);
}

TEST(Exitwin, LoginManagerLayerAsksWithArgumentVectors) {
  std::vector<std::vector<std::string>> seen;
  CommandResult answer;
  LogindPowerLayer layer([&](const std::vector<std::string>& argv) {
    seen.push_back(argv);
    return answer;
  });
  const std::vector<std::string> can = {"busctl", "--system", "--timeout=5", "call", "org.freedesktop.login1",
                                        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "CanPowerOff"};
  struct Case {
    bool started;
    int exitCode;
    const char* output;
    bool allowed;
  };
  const Case cases[] = {
      {true, 0, "s \"yes\"\n", true},      {true, 0, "s \"challenge\"\n", false}, {true, 0, "s \"no\"\n", false},
      {true, 0, "s \"na\"\n", false},      {true, 1, "s \"yes\"\n", false},       {false, -1, "", false},
      {true, 0, "s \"yes\" extra\n", false},
  };
  for (const auto& c : cases) {
    seen.clear();
    answer = {c.started, c.exitCode, c.output};
    EXPECT_EQ(layer.canPowerOff(), c.allowed) << c.output;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], can);
  }
  seen.clear();
  answer = {true, 0, ""};
  EXPECT_TRUE(layer.powerOff());
  std::vector<std::string> off = can;
  off.back() = "PowerOff";
  off.push_back("b");
  off.push_back("false");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], off);
  answer = {true, 1, ""};
  EXPECT_FALSE(layer.powerOff());

  // the session's end names the session the program runs in
  const char* old = std::getenv("XDG_SESSION_ID");
  std::string saved = old ? old : "";
  seen.clear();
  answer = {true, 0, ""};
  ::setenv("XDG_SESSION_ID", "c7", 1);
  EXPECT_TRUE(layer.logOff());
  ::unsetenv("XDG_SESSION_ID");
  EXPECT_FALSE(layer.logOff());
  if (old) ::setenv("XDG_SESSION_ID", saved.c_str(), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"loginctl", "terminate-session", "c7"}));
}

TEST(Exitwin, CommandsRunWithoutAShell) {
  xb::RuntimeScope scope;
  CommandResult r = runCommand({"printf", "%s|", "a;b", "$(echo x) *"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "a;b|$(echo x) *|");
  r = runCommand({"trav-no-such-program-here"});
  EXPECT_FALSE(r.started);
  r = runCommand({"false"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 1);
}

// The child half of the signal test below: a program logged in and waiting in
// its event loop. It runs only when the parent starts it.
TEST(ShutdownChild, EndsItsLoopOnSigterm) {
  const char* dir = std::getenv("TRAV_SHUTDOWN_CHILD");
  if (!dir) GTEST_SKIP() << "started by Qvshutdown.SigtermToAProgramInItsLoop";
  xb::RuntimeScope scope;
  auto power = std::make_shared<RecordingPower>();
  setPowerLayer(power);
  std::string folder = dir;
  xb::os::setDefaultFolder(folder);
  xb::setStartFolder(folder);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xb::setProgramName("QVARO");
  auto app = createApp();
  xb::registerRoutine("e_login", [](std::vector<Value>&) {
    xb::vars().assign("koniec", Value::logical(true));
    xb::eventLoop().post([] { xb::eventLoop().clearEvents(); });
    return Value::logical(true);
  });
  ASSERT_TRUE(app->login());
  auto& loop = xb::eventLoop();
  loop.post([&] { xbtest::writeFile(folder + "/ready", "ready"); });
  bool ended = loop.readEvents(20000);
  xbtest::writeFile(folder + "/result", std::string(ended ? "ended" : "limit") + (app->lshutdown ? " forced" : "") +
                                            " signal " + std::to_string(xb::os::ShutdownHook::lastSignal()));
  releaseApp();
}

TEST(Qvshutdown, SigtermToAProgramInItsLoop) {
  xbtest::TempDir dir("frame-sigterm");
  xb::RuntimeScope scope;
  xb::os::ChildProcess child;
  xb::os::RunOptions o;
  o.extraEnv = {"TRAV_SHUTDOWN_CHILD=" + dir.str()};
  o.stdoutFile = dir / "child.out";
  ASSERT_TRUE(child.start({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=ShutdownChild.*"}, o))
      << child.error();
  auto t0 = std::chrono::steady_clock::now();
  while (!fs::exists(dir / "ready") && child.running() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(dir / "ready")) << xbtest::readFile(dir / "child.out");
  auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(child.id(), SIGTERM), 0);
  ASSERT_TRUE(child.wait(15000)) << "the child did not end";
  auto took = std::chrono::steady_clock::now() - signalled;
  EXPECT_EQ(child.result().exitCode, 0) << xbtest::readFile(dir / "child.out");
  EXPECT_EQ(xbtest::readFile(dir / "result"), "ended forced signal " + std::to_string(SIGTERM));
  // the timer's half second, and not the loop's limit
  EXPECT_GE(took, std::chrono::milliseconds(450));
  EXPECT_LT(took, std::chrono::seconds(10));
}
