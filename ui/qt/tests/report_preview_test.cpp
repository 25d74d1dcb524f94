// The report preview window under the offscreen platform: a three-page
// report is laid out by the engine, shown, paged through by buttons and keys,
// zoomed, printed through a recording print service and closed. A page of
// the window is kept as a PNG in <build>/ui-artifacts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "ui/qt/application.h"
#include "ui/qt/report_preview.h"
#include "xbase/report/render.h"
#include "xbase/report/tests/report_support.h"

namespace fs = std::filesystem;
using namespace xb;
using namespace xb::report;

namespace {

int gArgc = 1;
char gArg0[] = "ui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

fs::path previewArtifacts() {
  fs::path p = fs::path(XB_BINARY_DIR) / "ui-artifacts";
  fs::create_directories(p);
  return p;
}

// Three partners of four rows, each partner on a page of its own, and the
// page number with the page count in the footer.
class PreviewTest : public report::testing::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    rec_ = std::make_shared<RecordingPrintSystem>();
    rec_->installed = {{.name = "Kancelaria"}, {.name = "Sklad", .model = "Etiketovač"}};
    rec_->defaultName = "Kancelaria";
    fs::create_directories(dir_ / "jobs");
    rec_->keepDir = dir_ / "jobs";
    printConfig().system = rec_;

    report::testing::Builder b;
    size_t ph = b.band(BandKind::PageHeader, 2500);
    size_t gh = b.band(BandKind::GroupHeader, 2500, "partner", true);
    size_t det = b.band(BandKind::Detail, 2000);
    size_t gf = b.band(BandKind::GroupFooter, 2000);
    size_t pf = b.band(BandKind::PageFooter, 2000);
    b.text(ph, 200, 0, 40000, 2100, "Prehľad pohybov – Žilina").fontsize = 14;
    b.line(ph, 2400, 0, 75000);
    b.field(gh, 300, 0, 30000, 1800, "'Partner: ' + partner");
    b.field(det, 100, 1000, 30000, 1700, "nazov");
    b.field(det, 100, 45000, 15000, 1700, "suma", "99999.99").offset = 1;
    Element& sum = b.field(gf, 100, 45000, 15000, 1700, "suma", "99999.99");
    sum.totaltype = int(Calc::Sum);
    sum.resettotal = reset::GroupBase + 1;
    sum.offset = 1;
    b.field(pf, 100, 0, 40000, 1700, "'Strana ' + ALLTRIM(STR(_PAGENO)) + ' z ' + ALLTRIM(STR(_PAGETOTAL))");
    b.save(path("PREHLAD.FRX"));
    Cursor& c = session().createCursor("pohyby", parseFieldList("partner C(4), nazov C(30), suma N(10,2)"));
    for (int i = 1; i <= 12; ++i)
      c.append({{0, Value::character("000" + std::to_string((i - 1) / 4 + 1))},
                {1, Value::character("Položka č. " + std::to_string(i))},
                {2, Value::number(i * 10, 10, 2)}});
    c.goTop();
  }

  static void click(ui::qt::ReportPreview& w, const char* name) {
    QAction* a = w.action(name);
    ASSERT_NE(a, nullptr) << name;
    QWidget* button = w.toolBar()->widgetForAction(a);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Share of pixels that differ between the page as the window shows it and
  // the engine's own rendering of page `page` at the window's scale.
  static double differs(ui::qt::ReportPreview& w, size_t page) {
    QImage shown = w.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage want = renderPage(w.document(), page, w.pixelsPerUnit() * kUnitsPerInch);
    int bad = 0, all = 0;
    for (int y = 0; y < want.height(); ++y) {
      for (int x = 0; x < want.width(); ++x) {
        ++all;
        QColor a = shown.pixelColor(x + 12, y + 12), b = want.pixelColor(x, y);
        if (std::abs(a.lightness() - b.lightness()) > 60) ++bad;
      }
    }
    return all ? double(bad) / all : 1;
  }

  std::shared_ptr<RecordingPrintSystem> rec_;
};

TEST_F(PreviewTest, PagesThroughZoomsPrintsAndCloses) {
  ui::qt::Application app(gArgc, gArgv);
  auto doc = previewReport(path("PREHLAD.FRX"));
  ASSERT_TRUE(doc) << errors();
  ASSERT_EQ(doc->pages.size(), 3u);

  ui::qt::ReportPreview w(*doc, {.caption = "Náhľad [prehľad pohybov]"}, {.printer = "Sklad", .title = "Prehľad"});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), QString("Náhľad [prehľad pohybov]"));
  EXPECT_EQ(w.page(), 0);
  EXPECT_EQ(w.pageLabel(), QString("Strana 1 z 3"));
  EXPECT_EQ(w.findChild<QLabel*>("pageLabel")->text(), QString("Strana 1 z 3"));
  EXPECT_FALSE(w.action("previous")->isEnabled());
  EXPECT_LT(differs(w, 0), 0.01);

  // Buttons and keys move between the pages and stop at the ends.
  click(w, "next");
  EXPECT_EQ(w.page(), 1);
  EXPECT_EQ(w.findChild<QLabel*>("pageLabel")->text(), QString("Strana 2 z 3"));
  // The window shows the second page, not the first.
  double second = differs(w, 1), first = differs(w, 0);
  EXPECT_LT(second, 0.01);
  EXPECT_GT(first, 0);
  EXPECT_LT(second * 5, first);
  QTest::keyClick(w.canvas(), Qt::Key_PageDown);
  EXPECT_EQ(w.page(), 2);
  EXPECT_FALSE(w.action("next")->isEnabled());
  QTest::keyClick(w.canvas(), Qt::Key_PageDown);
  EXPECT_EQ(w.page(), 2);
  QTest::keyClick(w.canvas(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(w.page(), 0);
  click(w, "last");
  EXPECT_EQ(w.page(), 2);
  QTest::keyClick(w.canvas(), Qt::Key_PageUp);
  EXPECT_EQ(w.page(), 1);
  EXPECT_NE(doc->pageText(1).find("Strana 2 z 3"), std::string::npos);

  // Zoom: 100 % is the page's real size on the screen, + steps to 150 %.
  int at100 = w.canvas()->width();
  EXPECT_NEAR(w.pixelsPerUnit() * doc->width, w.logicalDpiX() * doc->width / kUnitsPerInch, 1);
  QTest::keyClick(w.canvas(), Qt::Key_Plus);
  EXPECT_EQ(w.zoomLevel(), 6);
  EXPECT_EQ(w.findChild<QComboBox*>("zoom")->currentText(), QString("150 %"));
  EXPECT_NEAR(double(w.canvas()->width() - 24) / (at100 - 24), 1.5, 0.02);
  EXPECT_LT(differs(w, 1), 0.01);
  click(w, "zoomOut");
  click(w, "zoomOut");
  EXPECT_EQ(w.zoomLevel(), 4);
  // The whole page fits the window.
  QComboBox* zoom = w.findChild<QComboBox*>("zoom");
  zoom->setCurrentIndex(zoom->count() - 1);
  emit zoom->activated(zoom->count() - 1);
  EXPECT_EQ(w.zoomLevel(), 10);
  auto* scroll = w.findChild<QScrollArea*>();
  EXPECT_LE(w.canvas()->height(), scroll->maximumViewportSize().height());
  EXPECT_LE(w.canvas()->width(), scroll->maximumViewportSize().width());
  w.setZoomLevel(5);
  EXPECT_EQ(w.canvas()->width(), at100);

  // A PNG of the page the window shows, for review.
  fs::path png = previewArtifacts() / "report_preview_page2.png";
  ASSERT_TRUE(w.grab().save(QString::fromStdString(png.string()), "PNG"));
  EXPECT_GT(fs::file_size(png), 2000u);

  // Print from the preview: every page, on the printer the caller named.
  click(w, "print");
  ASSERT_EQ(rec_->jobs.size(), 1u) << errors();
  EXPECT_EQ(rec_->jobs[0].printer.name, "Sklad");
  EXPECT_EQ(rec_->jobs[0].title, "Prehľad");
  EXPECT_EQ(pdfPages(rec_->jobs[0].file), 3);
  EXPECT_NE(pdfText(rec_->jobs[0].file, 2).find("Partner: 0002"), std::string::npos);
  EXPECT_EQ(w.printsDone(), 1);
  EXPECT_EQ(w.page(), 1);  // printing leaves the page shown

  // Escape closes the window.
  QTest::keyClick(w.canvas(), Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(PreviewTest, EnginePreviewOpensTheWindowModallyWithoutPrinting) {
  ui::qt::Application app(gArgc, gArgv);
  ui::qt::installReportPreview();
  struct Heard : Listener {
    std::vector<OutputKind> kinds;
    void started(OutputKind k, const std::string&) override { kinds.push_back(k); }
  } heard;
  bool seen = false;
  QTimer::singleShot(20, [&] {
    ui::qt::ReportPreview* w = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* p = dynamic_cast<ui::qt::ReportPreview*>(t); p && p->isVisible()) w = p;
    if (!w) return;
    seen = true;
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(w->pageCount(), 3);
    EXPECT_EQ(w->zoomLevel(), 3);
    EXPECT_EQ(w->windowTitle(), QString("Náhľad [prehľad]"));
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(w->size(), QSize(700, 500));
    // Printing is not offered, and refused when asked.
    EXPECT_FALSE(w->action("print")->isVisible());
    EXPECT_FALSE(w->print());
    QTest::keyClick(w->canvas(), Qt::Key_PageDown);
    EXPECT_EQ(w->page(), 1);
    click(*w, "close");
  });
  // Rows of the second partner only: one page.
  bool ok = showPreview(path("PREHLAD.FRX"), {.listener = &heard},
                        {.caption = "Náhľad [prehľad]", .zoomLevel = 3, .allowPrint = false,
                         .top = 0, .left = 0, .width = 700, .height = 500});
  EXPECT_TRUE(ok) << errors();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(rec_->jobs.empty());
  ASSERT_FALSE(heard.kinds.empty());
  EXPECT_EQ(heard.kinds[0], OutputKind::Preview);
  xb::report::previewConfig().window = nullptr;
}

}  // namespace
