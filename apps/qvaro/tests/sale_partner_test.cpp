// QVARO on a fresh demo installation, offscreen, through the widgets with
// the test driver: the cashier's partner and movement choices on the sales
// form opened from the menu.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenuBar>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/qvaro/tests/qvaro_script.h"
#include "sales/sklpredaj.h"
#include "ui/model/form.h"
#include "ui/qt/main_window.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"

namespace fs = std::filesystem;

namespace {

using namespace qvarotest;
using ui::testing::keepImage;

// The cashier on the sales form opened from the menu: the partner typed into
// its box applies its invoice ban and its payment in cash and shows its name;
// an invoice sale with a line chosen over to a cash sale in the movement
// chooser takes the cash mode and its buttons. A picture after each step.
TEST(Qvaro, TheCashierChoosesThePartnerAndTheMovementOfASale) {
  xbtest::TempDir dir{"qvaro"};
  const fs::path program = dir.path() / "install";
  ASSERT_EQ(xbtest::run({TRAVKOM_DEMO_PATH, program.string()}), 0);

  Script s;
  std::vector<std::string> unexpected;
  // Every box but the end question is noted and answered "Nie", so that a
  // fault ends the run rather than hanging it.
  s.answer = [&unexpected](const QString& text) {
    if (text.toStdString() == "Chcete skutočne ukončiť prácu s programom ?") return QString();  // the driver's
    unexpected.push_back(text.toStdString());
    return QString("Nie");
  };
  ui::qt::MainWindow* main = nullptr;
  std::unique_ptr<ui::testing::Driver> desk;
  std::unique_ptr<ui::testing::Driver> sale;
  trav::sklpredaj* form = nullptr;
  ui::qt::FormView* view = nullptr;
  auto picture = [&](const char* step) { keepImage(main->grab().toImage(), std::string("sale-") + step); };
  auto enabledOnScreen = [&](const char* member) {
    QWidget* w = view->widgetOf(member);
    return w && w->isEnabled();
  };
  // The movement chosen as a cashier does at the register: Tab to the
  // chooser, the arrows to the kind.
  auto chooseKind = [&](const std::string& caption) {
    if (!sale->tabTo("Vobratu")) return false;
    int want = 0;
    for (int i = 1; i <= form->Vobratu.ListCount(); ++i)
      if (form->Vobratu.List(i, 1) == caption) want = i;
    if (!want) return false;
    for (int at = form->Vobratu.ListIndex(); at != want; at = form->Vobratu.ListIndex()) {
      sale->key(at < want ? "DNARROW" : "UPARROW");
      if (form->Vobratu.ListIndex() == at) return false;
    }
    sale->settle();
    return true;
  };
  auto shown = [&](const char* member) {
    auto* e = qobject_cast<QLineEdit*>(view->widgetOf(member));
    return e ? e->text().trimmed().toStdString() : std::string("(no box)");
  };

  s.steps.push_back({"the login form", login()});
  s.steps.push_back({"the main window with the menus", [&] {
                       main = ui::qt::MainWindow::current();
                       if (!main || !main->isVisible() || main->menuBar()->actions().isEmpty()) return false;
                       desk = std::make_unique<ui::testing::Driver>(ui::qt::testing::qtProgramSurface());
                       return true;
                     }});
  s.steps.push_back({"choose Predaj", [&] { return desk->menu("Sklad", "Predaj"); }});
  s.steps.push_back({"the sales form", [&] {
                       view = activeView("sklpredaj");
                       if (!view) return false;
                       form = dynamic_cast<trav::sklpredaj*>(ui::Form::active());
                       EXPECT_TRUE(form);
                       if (!form) return true;
                       // A wide screen: the pictures show the whole form.
                       main->resize(1400, 900);
                       sale = std::make_unique<ui::testing::Driver>(*form, ui::qt::testing::qtSurface(*view));
                       sale->settle();
                       EXPECT_EQ(form->pohyb(), "02");
                       picture("open");
                       return true;
                     }});
  // 1. An invoice sale; partner 0007 may not be invoiced and pays in cash.
  s.steps.push_back({"partner 0007", [&] {
                       if (!form) return true;
                       EXPECT_TRUE(chooseKind("Predaj na faktúru (dodací list)"));
                       EXPECT_EQ(form->pohyb(), "01");
                       EXPECT_TRUE(enabledOnScreen("Cmddoklad"));
                       picture("invoice");
                       sale->key("CTRL+K");
                       EXPECT_TRUE(sale->focused("Vyb_partner.txtprij"));
                       sale->type("0007");
                       EXPECT_TRUE(sale->leave());
                       sale->settle();
                       EXPECT_EQ(shown("Vyb_partner.txtpopis"), "Hotovostný zákazník");
                       EXPECT_TRUE(form->lzakazfa);
                       EXPECT_EQ(form->pohyb(), "02");
                       EXPECT_FALSE(enabledOnScreen("Cmddoklad"));
                       EXPECT_TRUE(form->Cmdhot.Visible);
                       picture("partner");
                       return true;
                     }});
  // 2. An invoice sale with a line chosen over to a cash sale.
  s.steps.push_back({"a line of an invoice sale", [&] {
                       if (!form) return true;
                       EXPECT_TRUE(chooseKind("Predaj na faktúru (dodací list)"));
                       EXPECT_TRUE(sale->typeCell("Grid", 1, "sklcis", "000001"));
                       EXPECT_TRUE(sale->typeCell("Grid", 1, "mnozstvo", "1"));
                       sale->settle();
                       EXPECT_EQ(form->pohyb(), "01");
                       EXPECT_TRUE(form->Skl->lcinieprazdny);
                       EXPECT_TRUE(enabledOnScreen("Cmddoklad"));
                       EXPECT_FALSE(enabledOnScreen("Cmdhot"));
                       picture("invoice-line");
                       return true;
                     }});
  s.steps.push_back({"the cash movement", [&] {
                       if (!form) return true;
                       EXPECT_TRUE(chooseKind("Predaj v hotovosti"));
                       sale->settle();
                       EXPECT_EQ(form->pohyb(), "02");
                       EXPECT_FALSE(enabledOnScreen("Cmddoklad"));
                       EXPECT_TRUE(enabledOnScreen("Cmdhot"));
                       EXPECT_FALSE(enabledOnScreen("Txtdatum"));
                       EXPECT_TRUE(sale->messages().empty()) << sale->lastMessage();
                       picture("cash");
                       sale.reset();
                       return true;
                     }});
  // The sale is left unposted: the form asks, the cashier says yes.
  s.steps.push_back({"close the sale", [&] {
                       desk->answerNext(xb::mb::AnswerYes);
                       return desk->menu("Program", "Koniec");
                     }});
  s.steps.push_back({"closed", [&] { return ui::Form::active() == nullptr; }});
  s.steps.push_back({"end the work", [&] {
                       desk->answerNext(xb::mb::AnswerYes);
                       return desk->menu("Program", "Koniec");
                     }});
  const int status = runQvaro(s, program, [&] {
    sale.reset();
    desk.reset();
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(s.timedOut) << "stopped at " << s.where();
  EXPECT_EQ(s.where(), "done");
  EXPECT_TRUE(form) << "no sales form opened";
  for (const auto& m : unexpected) ADD_FAILURE() << "message shown: " << m;
}

}  // namespace
