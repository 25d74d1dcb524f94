// Open bills and cashiers on a DBF firm on disk: the grid of bill buttons by
// panel width, the colours of open and closed bills, tables placed on the
// floor plan, cashier mode with its id list, choosing an id without a
// button, the compaction of `s_otvu` skipped while another process holds the
// table and done once that process is killed, and the customer field.
#include <gtest/gtest.h>

#include "frame/startapp.h"
#include "stockui/otvucty.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/testing/child_holding.h"
#include "xbase/testing/firm_folder.h"

namespace {

using namespace trav;
using namespace xbtest;
using xb::dbf::field;
using xb::Value;

// The touch host: records what the panel tells it.
class Host : public ui::Form {
 public:
  std::vector<std::string> bills, cashiers;
  XB_OBJECT_CLASS();
};
// The panel reports to its host by calling these methods by name. Each records its first argument,
// or an empty string when called without one, so a test can check which of the two was called,
// with what id and how often.
XB_DEFINE_CLASS(Host, ui::Form, b) {
  b.method("ucet_vyber", [](Host& h, std::vector<Value>& a) {
    h.bills.push_back(a.empty() ? "" : a[0].str());
    return Value::logical(true);
  });
  b.method("user_vyber", [](Host& h, std::vector<Value>& a) {
    h.cashiers.push_back(a.empty() ? "" : a[0].str());
    return Value::logical(true);
  });
}

const Fields kOtvu = {field("id_miesto", 'C', 10), field("stol", 'C', 10), field("miestnost", 'C', 20),
                      field("cena", 'N', 12, 2), field("pozn", 'M')};
const Fields kMiesta = {field("id_miesto", 'C', 10), field("stol", 'C', 10), field("miestnost", 'C', 20),
                        field("cena", 'N', 12, 2), field("parent", 'C', 10), field("sur_x", 'N', 5),
                        field("sur_y", 'N', 5)};

// A firm folder with the application object published as `oapp`. The user name "CD" matters in
// cashier mode, where the button with that id must come up active.
struct Bills : FirmFolder {
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  Bills() : FirmFolder("bills") {
    start();
    registerOtvUcty();
    app->cusername = "CD";
    xb::vars().declarePublic("oapp").value = Value::object(app);
  }
  void bills(int n, double cena = 0) {
    std::vector<Cells> rows;
    // Ids run AB001, AB002 and so on. Only the second bill receives the amount, so it is the open
    // one and the others, at 0, are closed.
    for (int i = 1; i <= n; ++i)
      rows.push_back({{"id_miesto", C("AB00" + std::to_string(i))}, {"stol", C("S" + std::to_string(i))},
                      {"miestnost", C("Sála")}, {"cena", N(i == 2 ? cena : 0)}});
    makeTable(path("s_otvu.dbf"), kOtvu, rows);
  }
  // A host holding a panel of the width, shown (the panel's Init builds it).
  std::shared_ptr<Host> host(int width, const std::function<void(touch_ucetkey&)>& before = {}) {
    auto h = std::make_shared<Host>();
    auto& p = h->add<touch_ucetkey>("ucetkey");
    p.Width = width;
    // The buttons are built while the form is shown, so the mode, the user list or the height must
    // be set here, after the panel exists but before `Show`.
    if (before) before(p);
    EXPECT_TRUE(h->Show());
    return h;
  }
};

touch_ucetkey& panel(Host& h) { return *h.member<touch_ucetkey>("ucetkey"); }

TEST(OpenBills, ColumnsFollowThePanelWidthAndClosedBillsHideTheirAmount) {
  Bills f;
  f.bills(5, 12.5);
  struct Case {
    int width, columns, margin;
  };
  // One unit of width decides the layout: 339 gives two columns with a margin of 20, 340 gives
  // three with a margin of 8. Button 5 then sits at top 128, left 20 in the first case and at top
  // 68, left 116 in the second.
  for (const Case& k : {Case{339, 2, 20}, Case{340, 3, 8}}) {
    auto h = f.host(k.width, [](touch_ucetkey& p) { p.s_otvu = 2; });
    touch_ucetkey& p = panel(*h);
    ASSERT_EQ(p.npocet, 5);
    for (int i = 1; i <= 5; ++i) {
      cmd_ucetkey* b = p.button(i);
      ASSERT_TRUE(b) << i;
      const int r = (i - 1) / k.columns, c = (i - 1) % k.columns;
      EXPECT_EQ(b->Top, 8 + 60 * r) << k.width << " " << i;
      EXPECT_EQ(b->Left, k.margin + 108 * c) << k.width << " " << i;
    }
    // Buttons are numbered from 1, and a number past the last one yields null.
    EXPECT_FALSE(p.button(6));
    // Five bills need three rows in two columns, height 180, and two rows in three columns, height
    // 120.
    EXPECT_EQ(p.Height, 60 * ((5 - 1) / k.columns + 1));
    cmd_ucetkey& closed = *p.button(1);
    EXPECT_FALSE(closed.isopen);
    EXPECT_EQ(closed.BackColor, ui::rgb(235, 218, 218));
    EXPECT_EQ(closed.Lblmeno.ForeColor, ui::rgb(0, 0, 0));
    EXPECT_FALSE(closed.Lblcena.Visible);
    cmd_ucetkey& open = *p.button(2);
    EXPECT_TRUE(open.isopen);
    EXPECT_EQ(open.BackColor, ui::rgb(170, 98, 98));
    EXPECT_EQ(open.Lblmeno.ForeColor, ui::rgb(255, 255, 255));
    // The amount is padded on the left to ten characters, so the spaces are part of the expected
    // caption.
    EXPECT_EQ(open.Lblcena.Caption, "     12.50");
    EXPECT_EQ(open.Lblstol.Caption, "S2");
    EXPECT_EQ(open.Lblmeno.Caption, "Sála");
    h->Release();
  }
}

TEST(OpenBills, ATouchMakesItsButtonActiveAndAnUnknownIdDeactivatesAll) {
  Bills f;
  f.bills(3, 7);
  auto h = f.host(340, [](touch_ucetkey& p) { p.s_otvu = 2; });
  touch_ucetkey& p = panel(*h);
  p.button(2)->Lblstol.Click();  // a touch on a label counts as one on its button
  EXPECT_EQ(h->bills, std::vector<std::string>{"AB002"});
  EXPECT_EQ(p.cmdactive, "cmd_ucetkey2");
  EXPECT_EQ(p.activestol, "S2");
  EXPECT_TRUE(p.button(2)->isactiv);
  EXPECT_EQ(p.button(2)->BorderWidth, 4);
  EXPECT_EQ(p.button(2)->Lblcena.ForeColor, ui::rgb(255, 255, 0));
  // The host is told even about an id that has no button. No button matches, so the one that was
  // active loses its mark as well.
  p.ucet_zmen("XX999");
  EXPECT_EQ(h->bills.back(), "XX999");
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(p.button(i)->isactiv) << i;
  // Disabled: grey and inactive; enabled again: inactive in its own colours.
  p.ucet_zmen("AB002");
  p.Enabled_assign(false);
  EXPECT_FALSE(p.button(2)->isactiv);
  EXPECT_EQ(p.button(2)->Lblmeno.ForeColor, ui::rgb(192, 192, 192));
  // Enabling brings back the colours but not the active mark: the border is 0, not the 4 of an
  // active button, until a bill is chosen again.
  p.Enabled_assign(true);
  EXPECT_EQ(p.button(2)->Lblmeno.ForeColor, ui::rgb(255, 255, 255));
  EXPECT_EQ(p.button(2)->BorderWidth, 0);
  h->Release();
}

TEST(OpenBills, TablesOfTheFloorPlanTakeTheirPlaceAndRoomsOnlyShowRooms) {
  Bills f;
  makeTable(f.path("s_miesta.dbf"), kMiesta,
            {{{"id_miesto", C("R1")}, {"miestnost", C("Sála")}, {"parent", C("0_")}},
             {{"id_miesto", C("T1")}, {"stol", C("1")}, {"parent", C("R1")}, {"sur_y", N(35)}},
             {{"id_miesto", C("T2")}, {"stol", C("2")}, {"parent", C("R1")}, {"cena", N(3)}}});
  auto h = f.host(340);  // mode 4 by default
  touch_ucetkey& p = panel(*h);
  // R1 is the parent of both tables and gets no button itself. T1 has only `sur_y` set, and that
  // is enough to place it at top 35, left 0. T2 has neither coordinate and takes the second place
  // of the normal grid, top 8, left 116.
  ASSERT_EQ(p.npocet, 2);
  EXPECT_EQ(p.button(1)->id_ucet, "T1");
  EXPECT_EQ(p.button(1)->Top, 35);
  EXPECT_EQ(p.button(1)->Left, 0);
  EXPECT_EQ(p.button(2)->Top, 8);
  EXPECT_EQ(p.button(2)->Left, 8 + 108);
  h->Release();
  // The table is closed before a new one is written under the same name. With no tables below
  // them, the rooms themselves become the buttons.
  xb::session().closeTables();
  makeTable(f.path("s_miesta.dbf"), kMiesta,
            {{{"id_miesto", C("R1")}, {"parent", C("0_")}}, {{"id_miesto", C("R2")}, {"parent", C("0_")}}});
  auto rooms = f.host(340);
  EXPECT_EQ(panel(*rooms).npocet, 2);
  EXPECT_EQ(panel(*rooms).button(2)->id_ucet, "R2");
  rooms->Release();
}

TEST(OpenBills, CashierModeShowsTheIdsOccurringInTheListAndTellsTheHost) {
  Bills f;
  {
    xb::SelectGuard keep;
    xb::Cursor& c = xb::session().createCursor("aplogin", {field("id_technik", 'C', 3), field("meno", 'C', 30)});
    for (const char* id : {"AB", "CD", "B", "EF", "GH", "IJ"}) {
      xb::Row r;
      r.set("id_technik", C(id)).set("meno", C(std::string("Pokladník ") + id));
      c.appendRow(r);
    }
  }
  auto h = f.host(340, [](touch_ucetkey& p) {
    p.lusers = true;
    // An id is shown when it occurs anywhere in this text. "B" therefore gets a button too, being
    // part of "AB", while EF, GH and IJ do not.
    p.caktusers = "AB,CD";
    p.Height = 400;
  });
  touch_ucetkey& p = panel(*h);
  ASSERT_EQ(p.npocet, 3);
  EXPECT_EQ(p.button(1)->id_ucet, "AB");
  EXPECT_EQ(p.button(2)->id_ucet, "CD");
  EXPECT_EQ(p.button(3)->id_ucet, "B");
  EXPECT_EQ(p.button(1)->Width, 200);  // one column
  EXPECT_FALSE(p.button(1)->Lblstol.Visible);
  EXPECT_EQ(p.button(1)->Lblmeno.Top, 12);
  // Cashier buttons count as open although they carry no amount.
  EXPECT_TRUE(p.button(1)->isopen);
  EXPECT_FALSE(p.button(1)->isactiv);
  EXPECT_TRUE(p.button(2)->isactiv);  // the logged-in cashier
  p.button(1)->Click();
  EXPECT_EQ(h->cashiers, std::vector<std::string>{"AB"});
  EXPECT_TRUE(h->bills.empty());
  h->Release();
  // Without a user list all six cashiers are shown.
  auto all = f.host(340, [](touch_ucetkey& p) {
    p.lusers = true;
    p.Height = 400;
  });
  touch_ucetkey& q = panel(*all);
  ASSERT_EQ(q.npocet, 6);
  EXPECT_EQ(q.button(2)->Left, 8 + 108);  // six cashiers: two columns
  EXPECT_EQ(q.button(3)->Top, 8 + 60);
  all->Release();
}

TEST(OpenBills, CompactionWaitsForTheOtherRegisterAndTheRowsStillShow) {
  Bills f;
  f.bills(3, 5);
  {
    auto t = xb::dbf::Table::open(f.path("s_otvu.dbf"), xb::dbf::OpenMode::Shared);
    // Record numbers start at 1, so this marks AB001 as deleted and leaves AB002 as the first
    // visible bill.
    t->setDeleted(1, true);
    t->close();
  }
  {
    // Another register has the table open.
    xbtest::ChildHolding other([&] {
      // Static, so the table stays open after the lambda returns and until the child is killed. A
      // local pointer would close it at once and nothing would hold the table.
      static std::unique_ptr<xb::dbf::Table> held;
      held = xb::dbf::Table::open(f.path("s_otvu.dbf"), xb::dbf::OpenMode::Shared);
      return held != nullptr;
    });
    ASSERT_TRUE(other.holding());
    auto h = f.host(340, [](touch_ucetkey& p) { p.s_otvu = 3; });
    EXPECT_EQ(panel(*h).npocet, 2);
    EXPECT_EQ(panel(*h).button(1)->id_ucet, "AB002");
    EXPECT_TRUE(f.boxes().empty());
    h->Release();
    // The parent's own use of the table ends here, before the file is read directly. All three
    // records must still be there, the deleted one included, although the panel showed only two.
    xb::session().closeTables();
    EXPECT_EQ(rowsOf(f.path("s_otvu.dbf"), true).size(), 3u);  // not compacted
    other.release();  // killed while it held the table
  }
  // The system closes a killed process's files, so the table is free again. Building the panel now
  // removes the deleted record for good, leaving 2 of 3.
  auto h = f.host(340, [](touch_ucetkey& p) { p.s_otvu = 3; });
  EXPECT_EQ(panel(*h).npocet, 2);
  h->Release();
  xb::session().closeTables();
  auto left = rowsOf(f.path("s_otvu.dbf"), true);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].s("id_miesto"), "AB002");
}

TEST(OpenBills, TheFrameNarrowsThePanelOnceAndScrollsByARow) {
  Bills f;
  f.bills(4);
  auto h = std::make_shared<Host>();
  auto& frame = h->add<touch_ucty>("touch_ucty1");
  frame.ucetkey.s_otvu = 2;
  ASSERT_TRUE(h->Show());
  EXPECT_EQ(frame.ucetkey.button(2)->Left, 8 + 108);
  // At 290 the panel falls to two columns with a margin of 20: button 2 moves from left 116 to
  // 128, and button 3 starts the second row at top 68.
  frame.Width_assign(290);
  EXPECT_EQ(frame.ucetkey.Width, 290);
  EXPECT_EQ(frame.ucetkey.nrady, 2);
  EXPECT_EQ(frame.ucetkey.button(2)->Left, 20 + 108);
  EXPECT_EQ(frame.ucetkey.button(3)->Top, 8 + 60);
  const int top = frame.ucetkey.Top;
  frame.Cmddole.Click();
  EXPECT_EQ(frame.ucetkey.Top, top - 60);
  // One step down and two up make -60 + 120, so the panel ends 60 below its starting top.
  frame.Cmdhore.Click();
  frame.Cmdhore.Click();
  EXPECT_EQ(frame.ucetkey.Top, top + 60);
  h->Release();
}

TEST(OpenBills, TheCustomerFieldKeepsTheRoomCaptionAndClears) {
  // Never read again; it is here for the start-up work its constructor does.
  Bills f;
  touch_partner t;
  EXPECT_EQ(t.Lbllabel1.Caption, "Zákazník");
  t.set("crezim", C("ROOM"));
  EXPECT_EQ(t.Lbllabel1.Caption, "Č. izby");
  // Only "ROOM" changes the caption. Another mode set afterwards leaves it as it is and does not
  // bring back the first text.
  t.set("crezim", C("PAR"));
  EXPECT_EQ(t.Lbllabel1.Caption, "Č. izby");
  t.partner = "0042";
  t.Cmdclear.Click();
  EXPECT_EQ(t.partner, "");
}

}  // namespace
