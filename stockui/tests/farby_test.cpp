// Colour swatches and the single-colour editor on a colour table on disk:
// an undefined row keeps the designed look, packed swatches, the two marking
// modes and the clicked colour's key, the saved colour written into the
// buffered row only, and undo.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "stockui/farby.h"
#include "ui/model/form.h"
#include "ui/model/smallctl.h"
#include "ui/testing/driver.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"

namespace {

using namespace trav;
using namespace xbtest;
using xb::dbf::field;
using xb::Value;

// Each test builds its own folder with a colour table of eight rows. Row 1 has an empty name and
// colour 0, so it plays the undefined colour; the table must be written before a control is shown.
struct Colours : FirmFolder {
  Colours() : FirmFolder("farby") {
    start();
    registerFarby();
    std::vector<Cells> rows;
    rows.push_back({{"id_color", N(1)}, {"nazov", C("")}, {"farba", N(0)}});
    // Name and colour both follow from the row number, so a test can tell which row a control
    // read: row 7 is "Farba 7" with colour 7000.
    for (int n = 2; n <= 8; ++n)
      rows.push_back({{"id_color", N(n)}, {"nazov", C("Farba " + std::to_string(n))}, {"farba", N(n * 1000)}});
    makeTable(path("s_velfar.dbf"), {field("id_color", 'N', 3), field("nazov", 'C', 30), field("farba", 'N', 10), field("obr", 'C', 40)},
              rows);
  }
};

// The control's properties are set in `before`, between adding it and Show, so they are in place
// when the form starts. The caller releases the returned form.
template <class T>
std::shared_ptr<ui::Form> host(const std::function<void(T&)>& before) {
  auto h = std::make_shared<ui::Form>();
  auto& c = h->add<T>("ctl");
  before(c);
  EXPECT_TRUE(h->Show());
  return h;
}

TEST(Colours, PackedSwatchesAndTheTwoMarkingModes) {
  Colours f;
  auto h = host<cntfarby>([](cntfarby& s) {
    s.lenvybrane = true;
    // Each digit names a swatch to show, so "27" leaves 2 and 7 visible and hides the other six.
    s.cfarby = "27";
  });
  auto& s = *h->member<cntfarby>("ctl");
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(s.swatch(n)->Visible, n == 2 || n == 7) << n;
  EXPECT_EQ(s.swatch(2)->Left, 4);
  // Packed means by rank among the visible ones: 7 is the second visible swatch, so it stands 24
  // to the right of the first, at 28.
  EXPECT_EQ(s.swatch(7)->Left, 28);
  EXPECT_EQ(s.swatch(7)->FillColor, 7000);
  s.swatch(7)->Click();
  EXPECT_EQ(s.cklucfarby, "0007");
  EXPECT_EQ(s.ctextfarby, "Farba 7");
  EXPECT_EQ(s.swatch(1)->FillColor, ui::rgb(255, 255, 255));  // row 1 is not defined
  h->Release();
  xb::session().closeTables();

  // With nrezim 2 the mark moves: clicking 3 takes it from 5, and a second click on 3 leaves it
  // there.
  auto two = host<cntfarby>([](cntfarby& x) { x.nrezim = 2; });
  auto& m = *two->member<cntfarby>("ctl");
  m.klik(5);
  m.klik(3);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(m.swatch(n)->BorderWidth, n == 3 ? 3 : 1) << n;
  m.klik(3);
  EXPECT_EQ(m.swatch(3)->BorderWidth, 3);
  EXPECT_EQ(m.cklucfarby, "");  // only with lenvybrane
  // The mode is switched on the live control. With nrezim 1 each swatch toggles by itself, so the
  // mark on 3 stays while 5 goes on and off again.
  m.nrezim = 1;
  m.klik(5);
  EXPECT_EQ(m.swatch(3)->BorderWidth, 3);
  EXPECT_EQ(m.swatch(5)->BorderWidth, 3);
  m.klik(5);
  EXPECT_EQ(m.swatch(5)->BorderWidth, 1);
  two->Release();
}

TEST(Colours, TheEditorWritesTheBufferedRowOnlyAndUndoShowsTheStoredColour) {
  Colours f;
  // The chooser is replaced by a function that answers at once. It is global, so the test sets it
  // back to nullptr at its end.
  ui::setColorChooser([](int) { return std::optional<int>(ui::rgb(1, 2, 3)); });
  {
    xb::SelectGuard keep;
    ASSERT_TRUE(opendbf(Value::character("s_velfar"), Value::number(5)));  // table buffering: nothing committed
  }
  auto unset = host<cntfarba>([](cntfarba& e) { e.nid_color = 1; });
  EXPECT_EQ(unset->member<cntfarba>("ctl")->Txtfarba.Value.str(), "neurčená");
  unset->Release();
  auto h = host<cntfarba>([](cntfarba& e) { e.nid_color = 4; });
  auto& e = *h->member<cntfarba>("ctl");
  EXPECT_EQ(e.Txtfarba.Value.str(), "Farba 4");
  EXPECT_EQ(e.Shfarba.FillColor, 4000);
  EXPECT_FALSE(e.Txtfarba.Enabled);
  EXPECT_FALSE(e.Cmdspat.Enabled);
  // One click does two things: it opens the fields for editing and asks for a colour, which the
  // swatch shows before anything is saved.
  e.Cmduprav.Click();
  EXPECT_TRUE(e.Txtfarba.Enabled);
  EXPECT_TRUE(e.Cmdspat.Enabled);
  EXPECT_EQ(e.Cmduprav.Picture, "save.bmp");
  EXPECT_EQ(e.Shfarba.FillColor, ui::rgb(1, 2, 3));
  e.Txtfarba.setValue(Value::character("Tyrkysová"));
  // Undo: the stored colour and name again.
  e.Cmdspat.Click();
  EXPECT_EQ(e.Shfarba.FillColor, 4000);
  EXPECT_EQ(e.Txtfarba.Value.str(), "Farba 4");
  EXPECT_EQ(e.Cmduprav.Picture, "wzedit.bmp");
  // Edit again, a cancelled dialog keeps the colour, then save.
  ui::setColorChooser([](int) { return std::optional<int>(); });
  // An empty optional is a cancelled dialog: editing has begun, but the swatch keeps 4000.
  e.Cmduprav.Click();
  EXPECT_EQ(e.Shfarba.FillColor, 4000);
  ui::setColorChooser([](int) { return std::optional<int>(ui::rgb(9, 9, 9)); });
  // While editing, a click on the swatch asks for a colour too; the next click on Cmduprav then
  // saves.
  e.Shfarba.Click();
  e.Txtfarba.setValue(Value::character("Tyrkysová"));
  e.Cmduprav.Click();
  xb::Cursor& t = xb::session().need("s_velfar");
  t.go(4);
  EXPECT_EQ(t.get("farba").toDouble(), ui::rgb(9, 9, 9));
  EXPECT_EQ(xb::alltrim(t.get("nazov").str()), "Tyrkysová");
  EXPECT_TRUE(t.hasPending());
  // Read from disk, past the cursor's buffer; index 3 is the row with id_color 4.
  auto stored = rowsOf(f.path("s_velfar.dbf"));
  EXPECT_EQ(stored[3].n("farba"), 4000);  // the file on disk unchanged
  EXPECT_EQ(stored[3].s("nazov"), "Farba 4");
  // Dropping the pending change first keeps the release from having anything left to write.
  t.tableRevert(true);
  h->Release();
  ui::setColorChooser(nullptr);
}

TEST(Colours, UndoOnAColourThatIsNotDefinedGivesTheDesignedLookAgain) {
  Colours f;
  ui::setColorChooser([](int) { return std::optional<int>(ui::rgb(200, 10, 10)); });
  {
    xb::SelectGuard keep;
    ASSERT_TRUE(opendbf(Value::character("s_velfar")));
  }
  auto h = host<cntfarba>([](cntfarba& e) { e.nid_color = 1; });
  auto& e = *h->member<cntfarba>("ctl");
  // The driver reaches controls by their path in the form, so the name is typed into the text box
  // and is still unsaved when undo is pressed.
  ui::testing::Driver d(*h);
  ASSERT_TRUE(d.press("ctl.Cmduprav"));
  EXPECT_EQ(e.Shfarba.FillColor, ui::rgb(200, 10, 10));
  ASSERT_TRUE(d.click("ctl.Txtfarba"));
  d.type("Červená");
  ASSERT_TRUE(d.press("ctl.Cmdspat"));
  EXPECT_EQ(e.Txtfarba.Value.str(), "neurčená");
  EXPECT_EQ(e.Shfarba.FillColor, ui::rgb(255, 255, 255));
  EXPECT_FALSE(e.Cmdspat.Enabled);
  EXPECT_FALSE(e.Txtfarba.Enabled);
  auto stored = rowsOf(f.path("s_velfar.dbf"));
  EXPECT_EQ(stored[0].s("nazov"), "");
  EXPECT_EQ(stored[0].n("farba"), 0);
  h->Release();
  ui::setColorChooser(nullptr);
}

}  // namespace
