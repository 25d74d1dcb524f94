// The administrator-message timer against a real message table written by the
// frame's sender, with the event loop's virtual time.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/shutdown.h"
#include "frame/startapp.h"
#include "ui/model/form.h"
#include "ui/model/tmrapl.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

using xb::Value;

namespace {

// Checks the message timer on a real message table in a temporary folder. Rows are queued through
// the application object, the timer is created, and readEvents moves the virtual clock so that
// ticks come at exact milliseconds without waiting. Env has to be built first, because it sets the
// folder, the public variables and the user list that the rest relies on. Outcomes are read from
// the timer's Interval and lshutdown, the rows left in the table, the forms released, and the
// boxes and log entries gathered by the presenter.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"ui-tmrapl"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<trav::startapp> app = std::make_shared<trav::startapp>();
  Env() {
    // The forced-end test expects the frame to put this class in tmrshut, so the class is
    // registered before anything can ask for it by name.
    ui::registerTmrapl();
    xb::setPresenter(shown);
    xb::setProgramName("QVARO");
    xb::os::setDefaultFolder(dir.str());
    xb::vars().declarePublic("e_cesta").value = Value::character(dir.str());
    xb::vars().declarePublic("oapp").value = Value::object(app);
    app->ctypapl = "S";
    app->idlogin = "_RUN000001";
    app->cuzivatel = "Správca";
    xb::eventLoop().useVirtualTime(true);
    listUsers({"Správca", "Účtovník"});
  }
  // The installation's user list: one row per name, `meno` first.
  void listUsers(const std::vector<std::string>& names) {
    // Array subscripts start at 1 while the vector's start at 0, hence r + 1. Ten columns are
    // filled with empty strings, then column 1 takes the name.
    auto a = std::make_shared<xb::Array>(names.size(), 10);
    for (size_t r = 0; r < names.size(); ++r) {
      for (size_t k = 1; k <= 10; ++k) a->at(r + 1, k) = Value::character("");
      a->at(r + 1, 1) = Value::character(names[r]);
    }
    xbtest::writeFile(dir / "uzivatel.mem", xb::encodeMem({xb::MemEntry{"uzivatel", Value(), a}}));
  }
  // Counts the rows still waiting for one login. Deleted and unreadable rows are passed over, so a
  // handled message no longer counts. The field is padded with blanks, so it is trimmed before the
  // comparison.
  int rowsFor(const std::string& id) {
    auto t = xb::dbf::Table::open(dir / "e_usermsg.dbf", xb::dbf::OpenMode::Shared);
    int n = 0;
    xb::dbf::Record rec;
    for (uint32_t r = 1; r <= t->recordCount(); ++r)
      if (t->tryRead(r, rec) && !rec.deleted() && xb::rtrim(t->get(r, "idlogin").str()) == id) ++n;
    return n;
  }
  // The caller keeps the pointer, so it can still ask released() after the timer has closed the
  // form.
  std::shared_ptr<ui::Form> openForm(const std::string& caption) {
    auto f = std::make_shared<ui::Form>();
    f->Caption = caption;
    f->Show();
    return f;
  }
};

}  // namespace

TEST(Tmrapl, ShowsAMessageOnceAndLeavesOtherProgramsRows) {
  Env e;
  std::vector<std::string> got;
  // Takes the place of the message window and joins its three arguments as text, sender and
  // receiver's login.
  xb::registerRoutine("e_message", [&](std::vector<Value>& a) {
    got.push_back(a[0].str() + "|" + a[1].str() + "|" + a[2].str());
    return Value::logical(true);
  });
  ASSERT_TRUE(e.app->sendmessage(0, "_RUN000001", "Zálohujte, prosím"));
  ASSERT_TRUE(e.app->sendmessage(0, "_INY000002", "pre iného"));
  auto t = ui::tmrapl::create();
  EXPECT_EQ(t->Interval, 5000);
  // 4999 ms stops just short of the first tick; the 2 ms that follow bring the clock to 5001, past
  // the 5000 limit.
  xb::eventLoop().readEvents(4999);
  EXPECT_TRUE(got.empty());  // not before five seconds
  xb::eventLoop().readEvents(2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "Zálohujte, prosím|Správca|_RUN000001");
  EXPECT_EQ(e.rowsFor("_RUN000001"), 0);
  EXPECT_EQ(e.rowsFor("_INY000002"), 1);
  EXPECT_EQ(t->Interval, 5000);
  // Long enough for four more ticks of 5000 ms, so a row handled twice would show up here.
  xb::eventLoop().readEvents(20000);
  EXPECT_EQ(got.size(), 1u);  // handled once
  t->Destroy();
}

TEST(Tmrapl, WarningClosesFormsEveryThreeMinutesThenTheApplication) {
  Env e;
  // The order of opening matters: the form opened last is the active one and is closed first.
  auto f1 = e.openForm("prvý");
  auto f2 = e.openForm("druhý");
  ASSERT_TRUE(e.app->sendmessage(1, "_RUN000001", "koniec"));
  auto t = ui::tmrapl::create();
  xb::eventLoop().readEvents(5001);
  ASSERT_FALSE(e.shown->shown.empty());
  auto& box = e.shown->shown.back();
  EXPECT_EQ(box.text, "Ukončite prácu s Vašou aplikáciou, inak bude po 3 minútach vynútene ukončená správcom...");
  EXPECT_EQ(box.title, "Ukončenie aplikácie");
  EXPECT_EQ(box.type, xb::mb::IconStop);
  EXPECT_EQ(box.timeoutMs, 20000);
  EXPECT_TRUE(t->lshutdown);
  EXPECT_EQ(t->Interval, 180000);
  // The warning tick came at 5000, so the next is due at 185000. This call reaches 184001 and the
  // following one 186001.
  xb::eventLoop().readEvents(179000);
  EXPECT_FALSE(f2->released());
  xb::eventLoop().readEvents(2000);
  EXPECT_TRUE(f2->released());  // the active form first
  EXPECT_FALSE(f1->released());
  xb::eventLoop().readEvents(180000);
  EXPECT_TRUE(f1->released());
  EXPECT_TRUE(xb::eventLoop().readEvents(180001));  // no form left: the loop ends
  t->Destroy();
}

TEST(Tmrapl, StatusThreeAndOtherStatusesAndServiceLetters) {
  Env e;
  ASSERT_TRUE(e.app->sendmessage(3, "_RUN000001", "hneď"));
  auto t = ui::tmrapl::create();
  xb::eventLoop().readEvents(5001);
  EXPECT_EQ(e.shown->shown.back().text, "Vaša aplikácia bude okamžite vynútene ukončená správcom...");
  EXPECT_EQ(e.shown->shown.back().timeoutMs, 10000);
  EXPECT_EQ(t->Interval, 15000);
  // The first timer is ended before the next is created, as both would tick on the same event
  // loop.
  t->Destroy();

  // An unknown status shows nothing and leaves the timer stopped.
  ASSERT_TRUE(e.app->sendmessage(7, "_RUN000001", "?"));
  // The presenter keeps earlier boxes, so silence is proved by an unchanged count and not by an
  // empty list.
  size_t before = e.shown->shown.size();
  auto t2 = ui::tmrapl::create();
  xb::eventLoop().readEvents(5001);
  EXPECT_EQ(e.shown->shown.size(), before);
  EXPECT_EQ(t2->Interval, 0);
  EXPECT_EQ(e.rowsFor("_RUN000001"), 0);
  t2->Destroy();

  // A service application never takes messages; its minimised window shows the user.
  e.app->ctypapl = "V";
  e.app->ccaption = "Servis";
  ASSERT_TRUE(e.app->sendmessage(0, "_RUN000001", "nezobrazí sa"));
  auto t3 = ui::tmrapl::create();
  ui::mainWindow().minimized = true;
  // The row for this login is left in the table by the tick, which only switches the caption: the
  // user's name while minimised, ccaption again after the next tick.
  xb::eventLoop().readEvents(5001);
  EXPECT_EQ(ui::mainWindow().caption, "Správca");
  ui::mainWindow().minimized = false;
  xb::eventLoop().readEvents(5000);
  EXPECT_EQ(ui::mainWindow().caption, "Servis");
  EXPECT_EQ(e.rowsFor("_RUN000001"), 1);
  t3->Destroy();
}

TEST(Tmrapl, TheFramesForcedEndCreatesItByNameAndClosesFromHalfASecond) {
  Env e;
  auto f = e.openForm("jediný");
  trav::qvshutdown();
  auto timer = std::dynamic_pointer_cast<ui::tmrapl>(xb::vars().get("tmrshut").obj());
  ASSERT_NE(timer, nullptr);  // this class, not the frame's stand-in
  EXPECT_TRUE(timer->lshutdown);
  // 499 ms is still too early; 2 ms more make 501 and pass the half second.
  xb::eventLoop().readEvents(499);
  EXPECT_FALSE(f->released());
  xb::eventLoop().readEvents(2);
  EXPECT_TRUE(f->released());
  EXPECT_TRUE(xb::eventLoop().readEvents(600));  // then the application, without a question
  for (auto& m : e.shown->shown) EXPECT_EQ(m.text.find("Chcete"), std::string::npos) << m.text;
  timer->Destroy();
}

TEST(Tmrapl, AnEndOrderedByNobodyOfTheInstallationIsDroppedAndLogged) {
  Env e;
  // Changed after Env wrote the user list, so the sender stored with the messages is not in it.
  e.app->cuzivatel = "Cudzí";
  ASSERT_TRUE(e.app->sendmessage(1, "_RUN000001", "koniec"));
  ASSERT_TRUE(e.app->sendmessage(3, "_RUN000001", "hneď koniec"));
  auto f = e.openForm("Doklady");
  auto t = ui::tmrapl::create();
  xb::eventLoop().readEvents(5001);
  // One tick handles one row: of the two orders one is left after the first tick and none after
  // the second.
  EXPECT_EQ(e.rowsFor("_RUN000001"), 1);
  EXPECT_FALSE(t->lshutdown);
  EXPECT_EQ(t->Interval, 5000);
  xb::eventLoop().readEvents(5000);
  EXPECT_EQ(e.rowsFor("_RUN000001"), 0);
  // More than twice the three-minute step, so a shutdown that had started would have closed the
  // form by now.
  xb::eventLoop().readEvents(400000);
  EXPECT_FALSE(f->released());
  int boxes = 0, logged = 0;
  for (auto& s : e.shown->shown) {
    boxes += s.kind == "MESSAGEBOX";
    logged += s.kind == "LOG" && s.text.find("Cudzí") != std::string::npos;
  }
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(logged, 2);

  // From a listed user the end comes, and it is logged with the sender.
  e.app->cuzivatel = "Účtovník";
  ASSERT_TRUE(e.app->sendmessage(3, "_RUN000001", "koniec"));
  xb::eventLoop().readEvents(5001);
  EXPECT_TRUE(t->lshutdown);
  // Status 3 sets an interval of 15000 ms, so 15001 ms is enough for the closing tick.
  xb::eventLoop().readEvents(15001);
  EXPECT_TRUE(f->released());
  bool endLogged = false;
  for (auto& s : e.shown->shown) endLogged |= s.kind == "LOG" && s.text.find("odoslal Účtovník") != std::string::npos;
  EXPECT_TRUE(endLogged);
}
