// The touch keys and the bill panel on screen (offscreen platform): a click
// on the pad's "5" widget types into the host's active field without taking
// its focus, and the bill buttons show their open and closed colours.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "stockui/display.h"
#include "stockui/qt/touch_view.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/testing/firm_folder.h"

namespace {

using namespace trav;
using ui::testing::keepPicture;

// The host form puts a quantity field, a touch pad and a bill panel side by side over a small
// table of two bills. The test names the active field through a form property, clicks the pad's
// widget and follows the digit into the field's model value and then into its Qt line edit. The
// bill buttons are checked in the same window for their number and the open colour. The firm
// folder is started before the application and the form are made.
int gArgc = 1;
char gArg0[] = "stockui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

class TouchHost : public ui::Form {
 public:
  TouchHost()
      : txtmnozstvo(add<ui::txttextbox>("txtmnozstvo")), pad(add<touch_numkey>("touch_numkey1")),
        bills(add<touch_ucetkey>("ucetkey")) {
    Caption = "Predaj";
    Width = 700, Height = 420;
    txtmnozstvo.Name = "txtmnozstvo";
    txtmnozstvo.Left = 10, txtmnozstvo.Top = 10;
    pad.Left = 10, pad.Top = 50;
    bills.Left = 350, bills.Top = 50, bills.Width = 340;
    bills.s_otvu = 2;
  }
  ui::txttextbox& txtmnozstvo;
  touch_numkey& pad;
  touch_ucetkey& bills;
  xb::Value caktfield = xb::Value::character("");
  bool lnulujmnoz = false;
  XB_OBJECT_CLASS();
};
// Both members are registered under their text names, so code that knows the host only as a form
// can reach them; the pad changes lnulujmnoz this way.
XB_DEFINE_CLASS(TouchHost, ui::Form, b) {
  b.prop("caktfield", &TouchHost::caktfield).prop("lnulujmnoz", &TouchHost::lnulujmnoz);
}

TEST(QtTouch, ClickingThePadsFiveTypesIntoTheActiveFieldAndBillsShowTheirColours) {
  xbtest::FirmFolder firm("touchview");
  firm.start();
  ui::qt::Application app(gArgc, gArgv);
  registerStockUi();
  xbtest::makeTable(firm.path("s_otvu.dbf"),
                    {xb::dbf::field("id_miesto", 'C', 10), xb::dbf::field("stol", 'C', 10),
                     xb::dbf::field("miestnost", 'C', 20), xb::dbf::field("cena", 'N', 12, 2)},
                    {{{"id_miesto", xbtest::C("AB001")}, {"stol", xbtest::C("1")}, {"cena", xbtest::N(0)}},
                     {{"id_miesto", xbtest::C("AB002")}, {"stol", xbtest::C("2")}, {"cena", xbtest::N(18.4)}}});
  auto form = std::make_shared<TouchHost>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  EXPECT_GE(trav::qt::showTouchKeys(*v, form->pad), 20);
  ASSERT_EQ(form->bills.npocet, 2);
  EXPECT_EQ(trav::qt::showBillButtons(*v, form->bills), 2);
  form->caktfield = xb::Value::object(form->txtmnozstvo.shared_from_this());
  // The field starts with "1" and lnulujmnoz is set, so the key must replace the content: the
  // result is "5" and not "15", and the flag is cleared by that key.
  form->txtmnozstvo.setValue(xb::Value::character("1"));
  form->lnulujmnoz = true;
  form->refreshBound();
  auto* five = qobject_cast<QAbstractButton*>(v->widgetOf(form->pad.key(5)));
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->text(), QString("5"));
  // A button that took the focus on a click would pull it away from the field being typed into.
  EXPECT_EQ(five->focusPolicy(), Qt::NoFocus);
  QTest::mouseClick(five, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->txtmnozstvo.Value.str(), "5");
  EXPECT_FALSE(form->lnulujmnoz);
  auto* field = qobject_cast<QLineEdit*>(v->widgetOf(&form->txtmnozstvo));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text().trimmed(), QString("5"));
  QWidget* open = v->widgetOf(form->bills.button(2));
  ASSERT_NE(open, nullptr);
  // Bill 2 has an amount of 18.4, so its button takes the open colour.
  EXPECT_TRUE(open->styleSheet().contains(trav::qt::fromWindowsRgb(ui::rgb(170, 98, 98)).name()));
  // Red differs from blue in this colour, so a conversion that swapped them would give 218, 218,
  // 235 and fail.
  EXPECT_EQ(trav::qt::fromWindowsRgb(ui::rgb(235, 218, 218)), QColor(235, 218, 218));
  keepPicture(v);
  form->Release();
}

}  // namespace
