// Posting a booked cash sale from the window: the first stock posting fails
// and the sale stays on the screen; the second click posts it without a
// second booking and the form is ready for the next sale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

#include "sales/qt/sklpredaj_view.h"
#include "sales/tests/booking_support.h"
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

// The engine's save of the stock document: fails once, then saves.
class RetryEngine : public skladengine {
 public:
  int postings = 0;
  xb::Value zaradenie(Args&) override { return xb::Value::logical(++postings > 1); }
};

class RetryForm : public sklpredaj {
 public:
  std::shared_ptr<RetryEngine> engine = std::make_shared<RetryEngine>();
  RetryForm() {
    Skl = engine;
    Skl->lkontrolastavu = true;
  }
};

// Answers the next message box that the window shows with the button of
// that caption; its text goes into `text`.
void answerNextBox(const QString& button, std::string& text) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, button, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    timer->stop();
    timer->deleteLater();
    text = box->text().toStdString();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == button) b->click();
  });
  timer->start();
}

}  // namespace

TEST(SalesPostingView, FailedStockPostingKeepsTheSaleAndTheRetryBooksOnce) {
  BookingFirm firm;
  ui::qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<RetryForm>();
  ui::qt::FormView* v = qt::openSklpredaj(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  sale(*form, "02", "0315100010", {{"Chlieb konzumný", 1, 83.33, 20}}, 100, 83.33, 16.67);
  form->fa->partner = "0007";
  form->nprijate = 100;
  form->Cmdzarad.Enabled = true;
  form->refreshBound();
  QApplication::processEvents();
  auto* zarad = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdzarad));
  ASSERT_NE(zarad, nullptr);
  EXPECT_EQ(zarad->text().toStdString(), "Zaradiť");
  ASSERT_TRUE(zarad->isEnabled());
  // The document form reports the failed save.
  std::string failure;
  answerNextBox("OK", failure);
  QTest::mouseClick(zarad, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(failure, "Chyba pri zápise, položky neboli zapísané...");
  EXPECT_EQ(form->engine->postings, 1);
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
  EXPECT_TRUE(zarad->isEnabled());
  EXPECT_EQ(form->fa->partner, "0007");
  keepPicture(v, "failed");
  QTest::mouseClick(zarad, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->engine->postings, 2);
  EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
  EXPECT_FALSE(zarad->isEnabled());
  EXPECT_EQ(form->pohyb(), "02");
  EXPECT_EQ(form->c_newpokld, "150310001");
  keepPicture(v, "posted");
  // The posted lines left the form: it closes without a question.
  EXPECT_TRUE(form->Release());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
