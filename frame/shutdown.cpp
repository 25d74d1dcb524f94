/*
 * Switches the computer off or ends the running program. A power-off goes from exitwin through
 * shutdownStep, which asks the current PowerLayer for permission before it makes the request; the
 * systemd-logind layer turns both into program runs and judges their exit code and output. The end
 * of the program takes another path: qvshutdown starts a timer object whose ticks call koniec on
 * oapp. The power layer and the id of the signal poll live in the runtime's extension state, while
 * the timer object is held by the public variable tmrshut.
 */
#include "frame/shutdown.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/os/sysinfo.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

std::vector<std::string> logindCall(std::initializer_list<const char*> methodAndArgs) {
  std::vector<std::string> argv = {"busctl", "--system", "--timeout=5", "call", kLogind, kLogindPath, kLogindManager};
  for (const char* a : methodAndArgs) argv.emplace_back(a);
  return argv;
}

struct PowerState {
  std::shared_ptr<PowerLayer> layer;
};

struct WatchState {
  int timer = 0;
};

}  // namespace

// Standard output goes through a temporary file that is read back after the run and then deleted.
// If that file cannot be created, the result keeps started false and exitCode -1, which the logind
// layer reads as a refusal.
CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult out;
  std::string tmpl = xb::os::addBs(xb::os::tempFolder()) + "trav-cmd-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return out;
  ::close(fd);
  xb::os::RunOptions o;
  o.stdoutFile = tmpl;
  xb::os::RunResult r = xb::os::runProgram(argv, 10000, o);
  out.started = r.started;
  // A program that did not finish gets -1, so a test for exit code 0 fails.
  out.exitCode = r.finished ? r.exitCode : -1;
  if (auto f = std::fopen(tmpl.c_str(), "rb")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.output.size() < 65536) out.output.append(buf, n);
    std::fclose(f);
  }
  std::error_code ec;
  std::filesystem::remove(tmpl, ec);
  return out;
}

bool LogindPowerLayer::canPowerOff() {
  // The whole reply must match: the newline becomes a blank and is trimmed, leaving s "yes",
  // whereas s "challenge" fails.
  CommandResult r = run_(logindCall({"CanPowerOff"}));
  // busctl prints the reply as its signature and value: s "yes"
  return r.started && r.exitCode == 0 && xb::alltrim(xb::strtran(r.output, "\n", " ")) == "s \"yes\"";
}

bool LogindPowerLayer::powerOff() {
  CommandResult r = run_(logindCall({"PowerOff", "b", "false"}));
  return r.started && r.exitCode == 0;
}

bool LogindPowerLayer::logOff() {
  const char* session = std::getenv("XDG_SESSION_ID");
  if (!session || !*session) return false;
  CommandResult r = run_({"loginctl", "terminate-session", session});
  return r.started && r.exitCode == 0;
}

// The default layer is made at the first request, and again after setPowerLayer was given a null
// pointer. Use the reference at once; replacing the layer can destroy the object behind it.
PowerLayer& powerLayer() {
  auto& st = xb::rt().ext<PowerState>();
  if (!st.layer) st.layer = std::make_shared<LogindPowerLayer>();
  return *st.layer;
}

void setPowerLayer(std::shared_ptr<PowerLayer> layer) { xb::rt().ext<PowerState>().layer = std::move(layer); }

int SetProcPrivilege() { return powerLayer().canPowerOff() ? 1 : 0; }

int GetPlatform() { return 2; }

std::string LongToStr(uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((n >> (8 * i)) & 0xFF);
  return s;
}

uint32_t StrToLong(const std::string& s) {
  uint32_t n = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from spreading their sign into the higher
  // bits. The two bytes 02 01 give 2 + 256 = 258.
  for (size_t i = 0; i < 4 && i < s.size(); ++i) n |= uint32_t(static_cast<unsigned char>(s[i])) << (8 * i);
  return n;
}

bool shutdownStep(int mode) {
  if (mode != kLogOff && mode != kPowerOff) return false;
  // the NT family asks for the privilege first; without it nothing is requested
  if (GetPlatform() == 2 && SetProcPrivilege() == 0) return false;
  return mode == kPowerOff ? powerLayer().powerOff() : powerLayer().logOff();
}

void exitwin() { shutdownStep(kPowerOff); }

ShutdownMessage shutdownMessage(const std::string& e_jazyk) {
  std::string lang = xb::upper(xb::alltrim(e_jazyk));
  if (lang == "CZ") return {"Vaše aplikáce bude nucene ukončená správcem systému...", "Qvaro - ukončení aplikace"};
  if (lang == "EN") return {"Administrator invoked shutdown of your application...", "Qvaro - shutdown"};
  return {"Vaša aplikácia bude nútene ukončená správcom systému...", "Qvaro- ukončenie aplikácie"};
}

void qvshutdown(const Value&) {
  // Without a text value in e_jazyk the empty string is passed on, which selects the Slovak
  // message.
  std::string lang = xb::vars().type("e_jazyk") == 'C' ? xb::vars().get("e_jazyk").str() : std::string();
  ShutdownMessage m = shutdownMessage(lang);
  xb::messageBox(m.text, xb::mb::IconStop, m.title, 7000);
  qvshutdown();
}

void qvshutdown() {
  std::shared_ptr<xb::Object> timer;
  try {
    timer = xb::createObject("tmrapl");
  } catch (const xb::Error&) {
    // the stand-in serves when no timer class is registered
  }
  if (!timer) timer = std::make_shared<tmrapl>();
  // The public variable keeps the timer object alive after this function returns. The tick of
  // tmrapl holds only a weak reference, so without an owner the timer would remove itself.
  xb::vars().declarePublic("tmrshut").value = Value::object(timer);
  try {
    if (auto own = std::dynamic_pointer_cast<tmrapl>(timer))
      own->start(Value::character("shutdown"));
    else if (timer->hasMethod("start"))
      timer->call("start", {Value::character("shutdown")});
  } catch (const xb::Error&) {
    // a timer that cannot start leaves the program running, as a failed start would
  }
}

XB_DEFINE_CLASS(tmrapl, xb::Object, b) {
  b.readOnly("interval", &tmrapl::interval);
  b.method("start", [](tmrapl& t, std::vector<Value>& a) {
    t.start(a.empty() ? Value::character("shutdown") : a[0]);
    return Value::logical(true);
  });
}

void tmrapl::start(const Value&) {
  if (timer_) return;
  std::weak_ptr<xb::Object> self = weak_from_this();
  auto& loop = xb::eventLoop();
  // addTimer returns the id only after the closure is built, so both share an int that is filled
  // in afterwards and read at a later tick.
  auto id = std::make_shared<int>(0);
  *id = loop.addTimer(interval, [self, id] {
    if (self.expired()) {
      xb::eventLoop().removeTimer(*id);
      return;
    }
    if (auto app = oapp()) app->koniec(true, true);
  });
  timer_ = *id;
}

void watchShutdownSignals() {
  auto& w = xb::rt().ext<WatchState>();
  if (w.timer) return;
  w.timer = xb::eventLoop().addTimer(100, [] { xb::os::ShutdownHook::poll(); });
}

void unwatchShutdownSignals() {
  auto& w = xb::rt().ext<WatchState>();
  if (!w.timer) return;
  xb::eventLoop().removeTimer(w.timer);
  w.timer = 0;
}

void registerShutdownRoutines() {
  xb::registerRoutine("exitwin", [](std::vector<Value>&) {
    exitwin();
    return Value::logical(true);
  });
  xb::registerRoutine("qvshutdown", [](std::vector<Value>& a) {
    if (a.empty())
      qvshutdown();
    else
      qvshutdown(a[0]);
    return Value::logical(true);
  });
  if (!xb::classRegistered("tmrapl")) xb::registerClass<tmrapl>("tmrapl");
}

}  // namespace trav
