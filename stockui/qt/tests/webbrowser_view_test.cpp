// The HTML description on screen (offscreen platform): a page with a script
// and a remote image shows its text while the image is refused and the
// script's text is never run; "blank" empties the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "stockui/display.h"
#include "stockui/qt/webbrowser_view.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/testing/firm_folder.h"

namespace {

using namespace trav;
using ui::testing::keepPicture;

int gArgc = 1;
char gArg0[] = "stockui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

class Host : public ui::Form {
 public:
  Host() : Popis(add<webbrowser>("Popis")) {
    Caption = "Popis";
    Width = 420, Height = 320;
    Popis.Left = 10, Popis.Top = 10;
  }
  webbrowser& Popis;
};

TEST(QtWebBrowser, ShowsTheTextWithoutRunningScriptsOrFetchingRemoteContent) {
  xbtest::FirmFolder firm("webview");
  firm.start();
  ui::qt::Application app(gArgc, gArgv);
  registerStockUi();
  auto form = std::make_shared<Host>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  // The browser goes in only after the form is open and exposed, because it is built inside the
  // widget the view holds for the container's browser member.
  trav::qt::OwnFileBrowser* b = trav::qt::showWebBrowser(*v, form->Popis);
  ASSERT_NE(b, nullptr);
  // The path is copied out now, as the model that holds it is gone by the time the last check
  // looks for the file.
  const std::string file = form->Popis.tcurl;
  form->Popis.cpopis_assign(xb::Value::character(
      "<html><head><script>document.title='zmenene';</script></head><body><h2>Popis tovaru</h2>"
      "<p>Fľaša 0,5 l</p><img src=\"http://127.0.0.1:9/x.png\"></body></html>"));
  QApplication::processEvents();
  EXPECT_TRUE(b->toPlainText().contains("Popis tovaru"));
  EXPECT_TRUE(b->toPlainText().contains(QString::fromUtf8("Fľaša 0,5 l")));
  // The script would set the title to "zmenene", so neither the visible text nor the document
  // title may carry that word.
  EXPECT_FALSE(b->toPlainText().contains("zmenene"));
  EXPECT_NE(b->documentTitle(), QString("zmenene"));
  // The address in the list shows that the image was really asked for and turned away, not merely
  // left out of the page.
  EXPECT_TRUE(b->refused.contains("http://127.0.0.1:9/x.png"));
  keepPicture(v);
  // A Value without content stands for no description, and the view must then show no text.
  form->Popis.cpopis_assign(xb::Value());
  QApplication::processEvents();
  EXPECT_TRUE(b->toPlainText().trimmed().isEmpty());
  // The form is released and the test's own pointer dropped before events run; only after that is
  // the file expected to be gone.
  form->Release();
  form.reset();
  QApplication::processEvents();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

}  // namespace
