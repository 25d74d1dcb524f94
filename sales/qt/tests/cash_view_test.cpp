// A cash sale from the window: the cash button prints the receipt on the
// dOzez register, logs it and posts the sale; the window then shows an
// empty sale with the next number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "sales/qt/sklpredaj_view.h"
#include "sales/tests/cash_support.h"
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

}  // namespace

TEST(CashSaleView, TheCashButtonPrintsLogsAndPostsTheSale) {
  CashFirm firm;
  firm.setting("r_typfm", C("FISPRO"));
  DeviceScript& s = deviceScript("fiskalpro");
  s.receipt = "15";
  s.paragon = "4031510001";
  s.uid = "O-UID-15";
  s.okp = "OKP-15";
  ui::qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<CashForm>();
  ui::qt::FormView* v = qt::openSklpredaj(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  sale(*form, "02", "", {{"Chlieb konzumný", 2, 1.25, 20}}, 3, 2.5, 0.5);
  form->ncprcena = 2.5;
  form->Cmdhot.Enabled = true;
  form->refreshBound();
  QApplication::processEvents();
  auto* hot = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdhot));
  ASSERT_NE(hot, nullptr);
  EXPECT_EQ(hot->text().toStdString(), "Hotovosť (F7)");
  keepPicture(v, "sale");
  QTest::mouseClick(hot, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->postings, 1);
  auto rows = firm.peniaze();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].s("fik"), "O-UID-15");
  ASSERT_EQ(form->keys.size(), 1u);
  EXPECT_EQ(form->keys[0], rows[0].s("id_dl"));
  EXPECT_FALSE(form->Cmdzarad.Enabled);
  EXPECT_EQ(form->pohyb(), "02");
  keepPicture(v, "posted");
  // The stock posting is stood in for here, so the lines it would have
  // emptied are still there: closing would ask about them.
  {
    ui::FormSession in(form.get());
    xb::Cursor& skv = form->session().need("skv");
    for (skv.goTop(); !skv.eof(); skv.skip()) skv.replace("sklcis", xb::Value::character(""));
  }
  form->Release();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
