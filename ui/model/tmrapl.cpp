#include "ui/model/tmrapl.h"

#include <fstream>
#include <sstream>

#include "frame/instalaciafirmy.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/vars/memfile.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {
constexpr int kPoll = 5000, kFirstShutdownTick = 500, kWarnedEnd = 180000, kPromptEnd = 15000;
const char* kTitle = "Ukončenie aplikácie";
const char* kWarnText = "Ukončite prácu s Vašou aplikáciou, inak bude po 3 minútach vynútene ukončená správcom...";
const char* kNowText = "Vaša aplikácia bude okamžite vynútene ukončená správcom...";
}  // namespace

MainWindowState& mainWindow() { return xb::rt().ext<MainWindowState>(); }

tmrapl::tmrapl() { Interval = kPoll; }

std::shared_ptr<tmrapl> tmrapl::create(bool shutdownMode) {
  auto t = std::make_shared<tmrapl>();
  t->Name = "tmrapl";
  if (shutdownMode) {
    t->lshutdown = true;
    t->Interval = kFirstShutdownTick;
  }
  t->Init();
  return t;
}

void tmrapl::start(const Value&) {
  lshutdown = true;
  if (!Enabled) Enabled = true;
  Init();  // a timer made by name starts here; a running one keeps its tick
  setInterval(kFirstShutdownTick);
}

void tmrapl::shutdown() {
  if (auto app = trav::oapp()) app->koniec(true, true);
}

void tmrapl::Tick() {
  if (lshutdown) {
    // Every further tick closes one more form until the application ends.
    shutdown();
    return;
  }
  auto app = trav::oapp();
  if (!app) {
    // The application is gone: an executable ends its loop, else the timer stops.
    auto& v = xb::vars();
    if (v.type("lciexe") == 'L' && v.get("lciexe").asBool()) xb::eventLoop().clearEvents();
    setInterval(0);
    return;
  }
  std::string letter = xb::upper(xb::alltrim(app->ctypapl));
  if (letter == "V" || letter == "P" || letter == "T") {
    mainWindow().caption = mainWindow().minimized ? app->cuzivatel : app->ccaption;
    return;
  }
  zistispravu();
}

namespace {

// Whether `name` is the `meno` of a user of the installation's user list.
bool listedUser(const std::string& name) {
  std::string who = xb::alltrim(name);
  if (who.empty()) return false;
  std::string path = xb::os::resolve(trav::o_instalaciafirmy::programFolder() + "uzivatel.mem");
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  try {
    for (const auto& e : xb::decodeMem(bytes.str(), path)) {
      if (e.name != "uzivatel" || !e.array) continue;
      const xb::Array& a = *e.array;
      size_t rows = a.twoDimensional() ? a.rows() : (a.size() ? 1 : 0);
      for (size_t r = 1; r <= rows; ++r) {
        const Value& meno = a.twoDimensional() ? a.at(r, 1) : a.at(1);
        if (meno.isText() && xb::alltrim(meno.str()) == who) return true;
      }
    }
  } catch (const xb::Error&) {
  }
  return false;
}

}  // namespace

void tmrapl::zistispravu() {
  auto app = trav::oapp();
  if (!app) return;
  std::string me = xb::rtrim(app->idlogin);
  if (xb::alltrim(me).empty()) return;  // a program without a login id takes no message
  xb::SelectGuard keep;
  try {
    if (!trav::opendbf(Value::character("e_usermsg"), Value::number(1))) return;
  } catch (const xb::Error&) {
    return;
  }
  xb::Cursor* c = xb::session().cursor("e_usermsg");
  if (!c) return;
  std::string text, user, id;
  int status = -1;
  try {
    for (c->goTop(); !c->eof(); c->skip(1)) {
      if (c->deleted()) continue;
      if (xb::rtrim(c->get("idlogin").str()) != me) continue;
      Value st = c->get("nstatus");
      status = st.isNumeric() ? int(st.toDouble()) : -1;
      text = xb::alltrim(c->get("csprava").str());
      user = xb::alltrim(c->get("uzivatel").str());
      id = xb::alltrim(c->get("idlogin").str());
      break;
    }
  } catch (const xb::Error&) {
    return;
  }
  if (c->eof()) return;
  // Stopped while the message is handled, so ticks do not pile up.
  setInterval(0);
  uint32_t row = c->recno();
  // Only a user of the installation may close a running program.
  if (status == 1 || status == 3) {
    if (listedUser(user)) {
      xb::logMessage("Vynútené ukončenie aplikácie " + id + " (stav " + std::to_string(status) + "), odoslal " + user);
    } else {
      xb::logMessage("Správa na ukončenie aplikácie " + id + " od neznámeho odosielateľa \"" + user +
                     "\" bola zmazaná.");
      status = -2;
      setInterval(kPoll);
    }
  }
  switch (status) {
    case 0:
      try {
        if (xb::routineRegistered("e_message"))
          xb::callRoutine("e_message", {Value::character(text), Value::character(user), Value::character(id)});
        else
          xb::messageBox(text, xb::mb::IconInformation, user);
      } catch (const xb::Error& e) {
        xb::messageBox(e.text(), xb::mb::IconStop);
      }
      setInterval(kPoll);
      break;
    case 1:
      xb::messageBox(kWarnText, xb::mb::IconStop, kTitle, 20000);
      lshutdown = true;
      setInterval(kWarnedEnd);
      break;
    case 3:
      xb::messageBox(kNowText, xb::mb::IconStop, kTitle, 10000);
      lshutdown = true;
      setInterval(kPromptEnd);
      break;
    case -2:
      break;  // refused: polling goes on
    default:
      break;  // nothing shown; the timer stays stopped
  }
  // Each message is handled once.
  try {
    xb::Cursor* again = xb::session().cursor("e_usermsg");
    if (again) {
      if (again->recno() != row || again->eof()) again->go(row);
      again->deleteCurrent();
      again->flush();
    }
  } catch (const xb::Error&) {
    // A row another program holds stays; it is handled again next time.
  }
}

XB_DEFINE_CLASS(tmrapl, Timer, b) {
  b.prop("lshutdown", &tmrapl::lshutdown);
  b.method("start", [](tmrapl& t, std::vector<Value>& a) {
    t.start(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("zistispravu", [](tmrapl& t, std::vector<Value>&) {
    t.zistispravu();
    return Value::logical(true);
  });
  b.method("shutdown", [](tmrapl& t, std::vector<Value>&) {
    t.shutdown();
    return Value::logical(true);
  });
}

void registerTmrapl() {
  if (xb::classRegistered("tmrapl")) return;
  xb::registerClass("tmrapl", [] { return std::static_pointer_cast<xb::Object>(tmrapl::create(false)); });
}

}  // namespace ui
