// The open bills on screen (offscreen platform): a button per bill in its
// open or closed colours, a touch on a button or on one of its labels
// choosing that bill, buttons added and removed when the panel is rebuilt,
// and the frame's arrows moving the panel by a row inside the clipping frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "stockui/qt/otvucty_view.h"
#include "stockui/qt/tests/qt_firm.h"
#include "xbase/data/session.h"

namespace {

using namespace trav;
using ui::testing::keepPicture;
using xb::dbf::field;
using xbtest::C;
using xbtest::N;

// Two host forms carry the bill panel, one inside its frame with arrows and one on its own listing
// cashiers. Each host registers a method by name that records the identifier it is given, so the
// tests see a touch travel from the Qt widget through the panel to the form. The bill test also
// rewrites the table and rebuilds the panel twice, checking that the widgets follow the model. The
// cashier test repeats one scenario with a short and a long list, because the count decides the
// font and wrapping.
class BillHost : public ui::Form {
 public:
  BillHost() : ucty(add<touch_ucty>("ucty")) {
    Caption = "Účty";
    Width = 360, Height = 230;
    ucty.Left = 10, ucty.Top = 10, ucty.Height = 200;
    // The arrow is placed from the height set just above, 200 - 30 = 170, so the order of these
    // two lines matters.
    ucty.Cmddole.Top = ucty.Height - 30;
    ucty.ucetkey.s_otvu = 2;
  }
  touch_ucty& ucty;
  std::vector<std::string> chosen;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(BillHost, ui::Form, b) {
  b.method("ucet_vyber", [](BillHost& h, std::vector<xb::Value>& a) {
    h.chosen.push_back(a.empty() ? "" : a[0].str());
    return xb::Value::logical(true);
  });
}

// Writes the table of bills AB001 to ABn. Odd bills cost 0 and so take the closed colour, even
// ones cost 10.5 times their number and take the open one: bill 2 costs 21, bill 8 costs 84. To
// write the table again, the callers first close its alias.
void bills(const xbtest::FirmFolder& firm, int n) {
  std::vector<xbtest::Cells> rows;
  for (int i = 1; i <= n; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "AB%03d", i);
    rows.push_back({{"id_miesto", C(id)}, {"stol", C(std::to_string(i))}, {"miestnost", C("Sála")}, {"cena", N(i % 2 ? 0 : 10.5 * i)}});
  }
  xbtest::makeTable(firm.path("s_otvu.dbf"),
                    {field("id_miesto", 'C', 10), field("stol", 'C', 10), field("miestnost", 'C', 20), field("cena", 'N', 12, 2)}, rows);
}

TEST(QtBills, TouchedButtonsChooseTheirBillAndRebuiltButtonsComeAndGo) {
  trav::qttest::QtFirm qt("billsview");
  xbtest::FirmFolder& firm = qt.firm;
  bills(firm, 7);
  auto form = std::make_shared<BillHost>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  touch_ucetkey& panel = form->ucty.ucetkey;
  ASSERT_EQ(panel.npocet, 7);
  trav::qt::BillPanelView* bv = trav::qt::showBillFrame(*v, form->ucty);
  // Style sheets are searched for the colour as QColor::name writes it, so 170, 98, 98 is looked
  // for as #aa6262.
  const QString open = trav::qt::fromWindowsRgb(ui::rgb(170, 98, 98)).name();
  const QString closed = trav::qt::fromWindowsRgb(ui::rgb(235, 218, 218)).name();
  for (int i = 1; i <= 7; ++i) {
    ASSERT_NE(bv->button(i), nullptr) << i;
    EXPECT_TRUE(bv->button(i)->styleSheet().contains(i % 2 ? closed : open)) << i;
  }
  // Buttons stand three in a row, 108 apart across and 60 down, from an offset of 8. The fifth is
  // the middle one of the second row, at 116, 68.
  EXPECT_EQ(bv->button(5)->geometry(), QRect(8 + 108, 8 + 60, 100, 55));
  auto* down = qobject_cast<QAbstractButton*>(v->widgetOf(&form->ucty.Cmddole));
  ASSERT_NE(down, nullptr);
  EXPECT_FALSE(down->icon().isNull());
  keepPicture(v, "built");
  // A touch on a button's name chooses its bill; the button shows it active.
  QTest::mouseClick(v->widgetOf(&panel.button(2)->Lblmeno), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->chosen, std::vector<std::string>{"AB002"});
  EXPECT_EQ(panel.cmdactive, "cmd_ucetkey2");
  EXPECT_TRUE(bv->button(2)->styleSheet().contains("border: 4px")) << bv->button(2)->styleSheet().toStdString();
  // A touch beside the labels, on the button itself, chooses too.
  QTest::mouseClick(bv->button(4), Qt::LeftButton, {}, QPoint(98, 10));
  QApplication::processEvents();
  EXPECT_EQ(form->chosen.back(), "AB004");
  EXPECT_TRUE(bv->button(4)->styleSheet().contains("border: 4px"));
  EXPECT_TRUE(bv->button(2)->styleSheet().contains("border: 0px"));
  // Another register opened a ninth bill: the rebuild adds its button.
  xb::session().closeAlias("s_otvu");
  bills(firm, 9);
  // The rebuild changes the model's buttons from the newly written table; refreshBound and the
  // event pass then bring the widgets into line, so both must come before the view is checked.
  panel.ucet_tvor();
  form->refreshBound();
  QApplication::processEvents();
  ASSERT_EQ(panel.npocet, 9);
  ASSERT_NE(bv->button(9), nullptr);
  EXPECT_TRUE(bv->button(9)->isVisible());
  EXPECT_TRUE(bv->button(8)->styleSheet().contains(open));
  QTest::mouseClick(bv->button(9), Qt::LeftButton, {}, QPoint(98, 10));
  QApplication::processEvents();
  EXPECT_EQ(form->chosen.back(), "AB009");
  // Bills closed elsewhere: their buttons and widgets go.
  QWidget* panelWidget = v->widgetOf(&panel);
  ASSERT_NE(panelWidget, nullptr);
  xb::session().closeAlias("s_otvu");
  bills(firm, 3);
  panel.ucet_tvor();
  form->refreshBound();
  QApplication::processEvents();
  EXPECT_EQ(panel.npocet, 3);
  EXPECT_EQ(bv->button(4), nullptr);
  int shown = 0;
  // Only direct children are counted, so labels nested in a button do not add to the sum; each
  // visible widget adds 1.
  for (QWidget* w : panelWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) shown += w->isVisible();
  EXPECT_EQ(shown, 3);
  // The down arrow moves the panel up by a row inside the frame.
  const int top = panelWidget->y();
  QTest::mouseClick(down, Qt::LeftButton);
  QApplication::processEvents();
  // The step is the same 60 as the distance between rows of buttons. The position is relative to
  // the parent, which the next check shows to be the frame's widget.
  EXPECT_EQ(panelWidget->y(), top - 60);
  EXPECT_EQ(panelWidget->parentWidget(), v->widgetOf(&form->ucty));
  keepPicture(v);
  form->Release();
}

// The panel stands here without its frame. With lusers set, its buttons come from the aplogin
// cursor instead of the bill table, and a touch arrives at user_vyber.
class CashierHost : public ui::Form {
 public:
  CashierHost() : pokladnici(add<touch_ucetkey>("pokladnici")) {
    Caption = "Pokladníci";
    Width = 260, Height = 220;
    pokladnici.Left = 10, pokladnici.Top = 10, pokladnici.Width = 240, pokladnici.Height = 200;
    pokladnici.lusers = true;
  }
  touch_ucetkey& pokladnici;
  std::vector<std::string> chosen;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(CashierHost, ui::Form, b) {
  b.method("user_vyber", [](CashierHost& h, std::vector<xb::Value>& a) {
    h.chosen.push_back(a.empty() ? "" : a[0].str());
    return xb::Value::logical(true);
  });
}

TEST(QtBills, CashierNamesTakeTheirFontAndATouchSwitchesTheCashier) {
  struct Case {
    std::vector<std::string> ids;
    int points;
    bool wrapped;
  };
  for (const Case& k : {Case{{"AB", "CD"}, 10, false}, Case{{"AB", "CD", "EF", "GH", "IJ", "KL"}, 9, true}}) {
    // Each case gets a fresh runtime and application, destroyed at the end of the turn, so the
    // aplogin cursor can be created again under the same name. The form is released before that.
    trav::qttest::QtFirm qt("cashiersview");
    {
      xb::SelectGuard keep;
      xb::Cursor& c = xb::session().createCursor("aplogin", {field("id_technik", 'C', 3), field("meno", 'C', 30)});
      for (const auto& id : k.ids) {
        xb::Row r;
        r.set("id_technik", C(id)).set("meno", C("Pokladníčka s dlhým menom " + id));
        c.appendRow(r);
      }
    }
    auto form = std::make_shared<CashierHost>();
    ui::qt::FormView* v = ui::qt::openForm(form);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    touch_ucetkey& panel = form->pokladnici;
    ASSERT_EQ(panel.npocet, double(k.ids.size()));
    trav::qt::BillPanelView* bv = trav::qt::showBillPanel(*v, panel);
    auto* name = qobject_cast<QLabel*>(v->widgetOf(&panel.button(2)->Lblmeno));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->font().pointSize(), k.points) << k.ids.size();
    EXPECT_EQ(name->wordWrap(), k.wrapped) << k.ids.size();
    // One and a half line heights separates one line from two: with a font height of 14 the limit
    // is 21, which one line misses and two lines, 28, pass.
    if (k.wrapped) EXPECT_GT(name->height(), name->fontMetrics().height() * 3 / 2);  // two lines show
    EXPECT_FALSE(v->widgetOf(&panel.button(2)->Lblstol)->isVisible());
    EXPECT_TRUE(bv->button(2)->styleSheet().contains(trav::qt::fromWindowsRgb(ui::rgb(170, 98, 98)).name()));
    QTest::mouseClick(name, Qt::LeftButton);
    QApplication::processEvents();
    // The host receives the cashier's id_technik, not the long name shown on the button.
    EXPECT_EQ(form->chosen, std::vector<std::string>{"CD"});
    EXPECT_TRUE(bv->button(2)->styleSheet().contains("border: 4px"));
    // The count in the picture's name keeps the two cases apart.
    keepPicture(v, std::to_string(k.ids.size()));
    form->Release();
  }
}

}  // namespace
