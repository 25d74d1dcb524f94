#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "xbase/testing/testing.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace xb;
namespace fs = std::filesystem;

namespace {

using xbtest::readFile;
using xbtest::TempDir;

void fixClock() { rt().clock.setFixed(datetimeFrom(julianFromYmd(2026, 12, 21), (8 * 3600 + 30 * 60 + 5) * 1000)); }

}  // namespace

TEST(Messages, UnattendedYesNoAnswersDefaultAndWritesOneLine) {
  TempDir dir("xbui");
  RuntimeScope scope;
  fixClock();
  setProgramName("TRAVKOM");
  setStartFolder(dir.str());
  std::ofstream(dir.path() / "travkom.log", std::ios::binary) << "run log line\r\n";
  ASSERT_TRUE(unattended());

  int answer = messageBox("Zmazať doklad?", mb::YesNo + mb::IconQuestion + mb::DefaultSecond, "Sklad");
  EXPECT_EQ(answer, mb::AnswerNo);
  EXPECT_EQ(readFile(dir.path() / "travkom-messages.log"),
            "2026-12-21 08:30:05 | MESSAGEBOX | Sklad | question | Zmazať doklad?\r\n");
  EXPECT_EQ(readFile(dir.path() / "travkom.log"), "run log line\r\n");
}

TEST(Messages, DefaultButtons) {
  struct Case {
    int type, answer;
  } cases[] = {
      {0, 1},          {0 + 256, 1},   {1, 1},         {1 + 256, 2},   {2, 3},   {2 + 256, 4},
      {2 + 512, 5},    {3 + 512, 2},   {3 + 256, 7},   {4 + 48, 6},    {5, 4},   {5 + 256, 2},
      {5 + 512 + 16, 4},  // no third button: the first
  };
  for (auto& c : cases) EXPECT_EQ(defaultAnswer(c.type), c.answer) << c.type;
  EXPECT_EQ(iconName(16 + 4), "stop");
  EXPECT_EQ(iconName(64), "information");
  EXPECT_EQ(iconName(4), "");
}

TEST(Messages, UnattendedModeAndProgramName) {
  RuntimeScope scope;
  EXPECT_EQ(programName(), "XB_UI_TESTS");  // this executable's own name
  EXPECT_FALSE(unattended());
  setBatch(true);
  EXPECT_TRUE(unattended());
  setBatch(false);
  for (auto [name, expect, on] : {std::tuple{"travsms.exe", "TRAVSMS", true}, {"TRAVZENK", "TRAVZENK", true},
                                  {"qvaro", "QVARO", false}, {"xtrav", "XTRAV", false}}) {
    setProgramName(name);
    EXPECT_EQ(programName(), expect);
    EXPECT_EQ(unattended(), on) << name;
  }
  setStartFolder("/srv/inst");
  setProgramName("TRAVMAIL");
  EXPECT_EQ(messageLogPath(), "/srv/inst/travmail-messages.log");
}

TEST(Messages, UnattendedWaitLogAndPrintGoToTheMessageLog) {
  TempDir dir("xbui");
  RuntimeScope scope;
  fixClock();
  setProgramName("TRAVSMS");
  setStartFolder(dir.str());
  EXPECT_EQ(waitWindow("Konfigurácia nebola zapísaná !"), 0);
  logMessage("chyba pri alter column\r\nfaktury");
  printMain("nenasiel som tabulku druh_skl");
  bell();
  EXPECT_EQ(messageBox("hotovo"), mb::AnswerOk);
  EXPECT_EQ(readFile(dir.path() / "travsms-messages.log"),
            "2026-12-21 08:30:05 | WAIT | TRAVSMS |  | Konfigurácia nebola zapísaná !\r\n"
            "2026-12-21 08:30:05 | LOG | TRAVSMS |  | chyba pri alter column / faktury\r\n"
            "2026-12-21 08:30:05 | PRINT | TRAVSMS |  | nenasiel som tabulku druh_skl\r\n"
            "2026-12-21 08:30:05 | MESSAGEBOX | TRAVSMS |  | hotovo\r\n");
  // A log that cannot be written never stops the run.
  setStartFolder((dir.path() / "missing").string());
  EXPECT_EQ(messageBox("x", mb::OkCancel + mb::DefaultSecond), mb::AnswerCancel);
}

TEST(Messages, TestPresenterRecordsAndAnswersFromScript) {
  RuntimeScope scope;
  auto tp = std::make_shared<TestPresenter>();
  setPresenter(tp);
  tp->answers = {mb::AnswerYes, mb::AnswerTimeout};
  tp->keys = {13};
  EXPECT_EQ(messageBox("a", mb::YesNo), mb::AnswerYes);
  EXPECT_EQ(messageBox("b", mb::YesNo, "T", 1000), mb::AnswerTimeout);
  EXPECT_EQ(messageBox("c", mb::YesNoCancel + mb::DefaultThird), mb::AnswerCancel);  // script used up: default
  EXPECT_EQ(waitWindow("w", {true, 0}), 0);  // NOWAIT takes no key
  EXPECT_EQ(waitWindow("w2", {false, 2}), 13);
  logMessage("l");
  ASSERT_EQ(tp->shown.size(), 6u);
  EXPECT_EQ(tp->shown[1].title, "T");
  EXPECT_EQ(tp->shown[1].timeoutMs, 1000);
  EXPECT_TRUE(tp->shown[3].nowait);
  EXPECT_EQ(tp->shown[4].timeoutMs, 2000);
  EXPECT_EQ(tp->shown[5].kind, "LOG");
  tp->answers = {mb::AnswerRetry};
  EXPECT_THROW(messageBox("d", mb::YesNo), std::logic_error);
  tp->answers = {mb::AnswerTimeout};
  EXPECT_THROW(messageBox("e", mb::Ok), std::logic_error);  // no timeout given
}

TEST(Events, TimersTickBetweenEventsInVirtualTime) {
  RuntimeScope scope;
  fixClock();
  auto& loop = eventLoop();
  loop.useVirtualTime(true);
  std::vector<std::string> trace;
  int fast = 0;
  loop.addTimer(500, [&] {
    ++fast;
    trace.push_back("t500@" + std::to_string(fast));
    if (fast == 10) loop.clearEvents();
  });
  loop.addTimer(2000, [&] { trace.push_back("t2000"); });
  loop.post([&] { trace.push_back("e1"); });
  loop.post([&] { trace.push_back("e2"); });
  int64_t start = loop.now();
  EXPECT_TRUE(loop.readEvents());
  EXPECT_FALSE(loop.reading());
  EXPECT_EQ(loop.now() - start, 5000);
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0], "e1");
  EXPECT_EQ(trace[1], "e2");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "t2000"), 2);  // at 2000 and 4000
  EXPECT_EQ(fast, 10);
}

TEST(Events, LoopEndsWhenNothingCanHappenOrAtItsLimit) {
  RuntimeScope scope;
  auto& loop = eventLoop();
  int ran = 0;
  loop.post([&] { ++ran; });
  EXPECT_FALSE(loop.readEvents());  // the event ran, then nothing was left to wait for
  EXPECT_EQ(ran, 1);
  loop.useVirtualTime(true);
  auto id = loop.addTimer(300, [&] { ++ran; });
  EXPECT_FALSE(loop.readEvents(1000));
  EXPECT_EQ(ran, 1 + 3);
  loop.setTimerEnabled(id, false);
  EXPECT_FALSE(loop.readEvents());
  loop.removeTimer(id);
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(Events, RealShortIntervals) {
  RuntimeScope scope;  // system clock
  auto& loop = eventLoop();
  int ticks = 0;
  EventLoop::TimerId id = 0;
  id = loop.addTimer(5, [&] {
    if (++ticks == 3) {
      loop.removeTimer(id);  // a tick may remove its own timer
      loop.post([&] { loop.clearEvents(); });
    }
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.readEvents(5000));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(ticks, 3);
  EXPECT_GE(ms, 10);
  EXPECT_LT(ms, 4000);
}

namespace {
class testform : public Object {
 public:
  std::string name;
  bool allowClose = true;
  int destroyed = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(testform, Object, b) {
  b.prop("name", &testform::name)
      .method("queryunload", [](testform& f, std::vector<Value>&) { return Value::logical(f.allowClose); })
      .method("destroy", [](testform& f, std::vector<Value>&) {
        ++f.destroyed;
        return Value::logical(true);
      });
}
}  // namespace

TEST(Events, OpenFormsActiveFormAndRelease) {
  RuntimeScope scope;
  auto& reg = forms();
  EXPECT_FALSE(reg.active());
  EXPECT_FALSE(reg.activeHasMember("retval"));
  auto a = std::make_shared<testform>();
  auto b = std::make_shared<testform>();
  reg.add(a);
  reg.add(b);
  EXPECT_EQ(reg.active(), b);
  b->addProperty("retval", Value::logical(false));
  EXPECT_TRUE(reg.activeHasMember("RETVAL"));
  EXPECT_TRUE(reg.activate(a.get()));
  EXPECT_FALSE(reg.activeHasMember("retval"));
  a->allowClose = false;
  EXPECT_FALSE(reg.release(a.get()));
  EXPECT_TRUE(reg.isOpen(a.get()));
  EXPECT_EQ(a->destroyed, 0);
  EXPECT_TRUE(reg.release(b.get()));
  EXPECT_EQ(b->destroyed, 1);
  EXPECT_EQ(reg.count(), 1u);
  EXPECT_EQ(reg.releaseAll(), 0u);
  a->allowClose = true;
  EXPECT_EQ(reg.releaseAll(), 1u);
  EXPECT_FALSE(reg.active());
}

TEST(Events, ClipboardAndDevelopmentMode) {
  RuntimeScope scope;
  EXPECT_EQ(clipboard(), "");
  setClipboard("ľščť");
  EXPECT_EQ(clipboard(), "ľščť");
  EXPECT_FALSE(developmentMode());
  vars().declarePublic(kDevelopmentModeSetting);
  vars().assign(kDevelopmentModeSetting, Value::logical(true));
  EXPECT_TRUE(developmentMode());
  setDevelopmentMode(false);
  EXPECT_FALSE(developmentMode());
}

TEST(Messages, ButtonsWithCaptionsAndWaitClear) {
  // Recorded and answered by caption.
  {
    RuntimeScope scope;
    auto tp = std::make_shared<TestPresenter>();
    setPresenter(tp);
    const std::vector<std::string> three = {"Nie", "Kontrola", "Ano"};
    tp->pressed = {"Kontrola", "", "Zrus"};
    EXPECT_EQ(choose("Prepísať?", three, 2, mb::IconQuestion, "Firma"), 1);
    EXPECT_EQ(choose("Čakať?", three, 0, 0, "", 500), -1);  // "" : the timeout
    EXPECT_THROW(choose("x", three), std::logic_error);     // no such button
    EXPECT_EQ(choose("Znova?", three, 2), 2);               // script used up: the preselected
    ASSERT_EQ(tp->shown.size(), 3u);
    EXPECT_EQ(tp->shown[0].kind, "CHOICE");
    EXPECT_EQ(tp->shown[0].captions, three);
    EXPECT_EQ(tp->shown[0].caption, "Kontrola");
    EXPECT_EQ(tp->shown[0].title, "Firma");
    EXPECT_EQ(tp->shown[0].type, mb::IconQuestion);
    EXPECT_EQ(tp->shown[1].caption, "");
    EXPECT_EQ(tp->shown[2].caption, "Ano");
    // A NOWAIT text shows until WAIT CLEAR; a waiting one is gone by itself.
    waitWindow("Kopírujem...", {true, 0});
    EXPECT_EQ(tp->waiting, "Kopírujem...");
    waitClear();
    EXPECT_EQ(tp->waiting, "");
    EXPECT_EQ(tp->shown.back().kind, "WAIT CLEAR");
    waitWindow("Hotovo", {false, 1});
    EXPECT_EQ(tp->waiting, "");
  }
  // Unattended: the preselected button, the captions in the message log.
  TempDir dir("xbui");
  RuntimeScope scope;
  fixClock();
  setProgramName("TRAVKOM");
  setStartFolder(dir.str());
  EXPECT_EQ(choose("Firma existuje", {"Nie", "Kontrola", "Ano"}, 1, mb::IconExclamation, "Inštalácia"), 1);
  waitClear();
  EXPECT_EQ(choose("bez tlačidiel", {}), 0);
  EXPECT_EQ(choose("mimo", {"A", "B"}, 7), 0);  // a preselection past the buttons: the first
  EXPECT_EQ(readFile(dir.path() / "travkom-messages.log"),
            "2026-12-21 08:30:05 | MESSAGEBOX | Inštalácia | exclamation | Firma existuje [Nie / Kontrola / Ano] -> Kontrola\r\n"
            "2026-12-21 08:30:05 | MESSAGEBOX | TRAVKOM |  | bez tlačidiel [OK] -> OK\r\n"
            "2026-12-21 08:30:05 | MESSAGEBOX | TRAVKOM |  | mimo [A / B] -> A\r\n");
}
