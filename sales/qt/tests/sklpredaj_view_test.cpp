// The sales form's window under the offscreen platform: the buttons as the
// model sets them, a click reaching the model, and a picture of each mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "sales/qt/sklpredaj_view.h"
#include "sales/tests/sales_test_support.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"

using namespace trav;
using namespace trav::salestest;
using ui::testing::keepPicture;

namespace {

int gArgc = 1;
char gArg0[] = "sales_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// Gives null when the control has no widget or its widget is not a push button, so a test that
// uses the result without a check relies on the control being one.
QPushButton* button(ui::qt::FormView* v, const ui::Control& c) { return qobject_cast<QPushButton*>(v->widgetOf(&c)); }

}  // namespace

// Runs the same form with r_seky on and off. In both runs the cash button is shown but disabled;
// only the card button's visibility follows the setting, and only the run with cards goes on to
// click.
TEST(SalesView, CashAndCardButtonsAndAClickReachingTheModel) {
  for (bool cards : {true, false}) {
    SCOPED_TRACE(cards);
    SalesFirm firm;
    // The setting has to be written before the form is built, because the constructor copies
    // r_seky into Cmdsek.Visible.
    firm.setting("r_seky", L(cards));
    ui::qt::Application app(gArgc, gArgv);
    auto form = std::make_shared<sklpredaj>();
    int clicks = 0;
    // This replaces the handler that the constructor installed, so the click is only counted and
    // cmdsek_click does not run.
    form->Cmdsek.onClick = [&](ui::Control&) { ++clicks; };
    ui::qt::FormView* v = qt::openSklpredaj(form);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    QPushButton* hot = button(v, form->Cmdhot);
    QPushButton* sek = button(v, form->Cmdsek);
    ASSERT_TRUE(hot && sek);
    EXPECT_EQ(hot->text().toStdString(), "Hotovosť (F7)");
    EXPECT_TRUE(hot->isVisible());
    EXPECT_FALSE(hot->isEnabled());
    EXPECT_EQ(sek->text().toStdString(), "Karta     (^F6) ");
    EXPECT_EQ(sek->isVisible(), cards);
    EXPECT_FALSE(sek->isEnabled());
    keepPicture(v, cards ? "cards" : "cash-only");
    if (cards) {
      // The movement code enables the card button; the click goes to the model.
      form->Cmdsek.Enabled = true;
      // Enabled was changed on the model alone; the refresh and the event run come before the
      // widget is checked and clicked, since a disabled button would ignore the mouse.
      form->refreshBound();
      QApplication::processEvents();
      ASSERT_TRUE(sek->isEnabled());
      QTest::mouseClick(sek, Qt::LeftButton);
      EXPECT_EQ(clicks, 1);
    }
    form->Release();
    // The window goes once the loop has run its deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(SalesView, ModesAsTheWindowShowsThem) {
  struct Case {
    const char* mode;
    bool seky;
    const char* caption;
    bool cashVisible, cardVisible, invoiceVisible, chooserEnabled;
  };
  // Only the H rows show the cash button and leave the movement chooser enabled. Within H the
  // invoice button is the counterpart of the card button: with cards it is hidden, without them it
  // is shown.
  const Case cases[] = {{"D", true, "Vystavenie dobropisu", false, true, true, false},
                        {"F", true, "Predaj zo skladu", false, true, true, false},
                        {"H", true, "Predaj zo skladu", true, true, false, true},
                        {"H", false, "Predaj zo skladu", true, false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.seky ? " cards" : ""));
    SalesFirm firm;
    firm.setting("r_seky", L(c.seky));
    ui::qt::Application app(gArgc, gArgv);
    // The mode travels as the first constructor argument, which the form keeps and hands to
    // InitPredaj in Init.
    auto form = std::make_shared<sklpredaj>(C(c.mode));
    ui::qt::FormView* v = qt::openSklpredaj(form);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    EXPECT_EQ(v->windowTitle().toStdString(), c.caption);
    EXPECT_EQ(button(v, form->Cmdhot)->isVisible(), c.cashVisible);
    EXPECT_EQ(button(v, form->Cmdsek)->isVisible(), c.cardVisible);
    EXPECT_EQ(button(v, form->Cmddoklad)->isVisible(), c.invoiceVisible);
    EXPECT_EQ(v->widgetOf(&form->Vobratu)->isEnabled(), c.chooserEnabled);
    keepPicture(v, std::string(c.mode) + (c.seky ? "-cards" : "-cash"));
    form->Release();
    // The window goes once the loop has run its deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

int main(int argc, char** argv) {
  // A platform chosen in the environment wins. The default must be in place before the first
  // application object is built, which happens inside the tests.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
