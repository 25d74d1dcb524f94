// Bands are placed in the printable area of the page they go to: the PDF
// file's margin (a setting), or the printer's own area.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "report_support.h"
#include "xbase/report/layout.h"
#include "xbase/report/printing.h"

namespace xb::report {
namespace {

namespace fs = std::filesystem;
using testing::Builder;
using testing::listReport;
using testing::movements;
using testing::points;
using testing::ReportTest;
using testing::Word;

// Every word of every page lies in the area; the page footer's line ("Strana
// n z m") is the lowest on its page and ends above the bottom margin, within
// the footer band that sits on it.
void expectInside(const std::vector<Word>& words, const Margins& m, int pages) {
  ASSERT_FALSE(words.empty());
  const double tol = 0.5;  // points: rounding of the text boxes
  for (const Word& w : words) {
    SCOPED_TRACE("page " + std::to_string(w.page) + " word " + w.text);
    EXPECT_GE(w.xMin, points(m.left) - tol);
    EXPECT_GE(w.yMin, points(m.top) - tol);
    EXPECT_LE(w.xMax, w.pageWidth - points(m.right) + tol);
    EXPECT_LE(w.yMax, w.pageHeight - points(m.bottom) + tol);
  }
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    double lowest = 0, footer = -1, height = 0;
    for (const Word& w : words) {
      if (w.page != p) continue;
      lowest = std::max(lowest, w.yMax);
      height = w.pageHeight;
      if (w.text == "Strana") footer = w.yMax;
    }
    ASSERT_GT(footer, 0) << "no page footer";
    EXPECT_DOUBLE_EQ(footer, lowest);
    double bottom = height - points(m.bottom);
    EXPECT_LE(footer, bottom + tol);
    EXPECT_GT(footer, bottom - points(2000));  // the footer band is 2000 units high
  }
  // The title starts at the top of the area (its field is 500 units down).
  auto first = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.page == 1; });
  EXPECT_NEAR(first->yMin, points(m.top + 500), 3);
}

struct Case {
  const char* name;
  bool print;          // printed on a printer that tells its area (else a PDF file)
  int orientation;
  Margins setting;     // printConfig().fileMargins
  Margins printer;     // the printer's area, portrait
  Margins expected;    // the area on the page
};

TEST_F(ReportTest, GroupedListOnA4StaysInsideThePrintableArea) {
  const Margins quarter{2500, 2500, 2500, 2500}, wide{6000, 4000, 3000, 7000};
  const Case cases[] = {
      {"file, default margin", false, 0, quarter, {}, quarter},
      {"file, margin changed by the setting", false, 0, wide, {}, wide},
      {"printer's own area", true, 0, quarter, wide, wide},
      {"printer's area turned to landscape", true, 1, quarter, wide, wide.turned()},
  };
  Builder b = listReport(false);
  movements();
  testing::setTitle("Zoznam pohybov");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder def = b;
    def.d.header.expr = "ORIENTATION=" + std::to_string(c.orientation) + "\r\nPAPERSIZE=9\r\n";
    def.save(path("ZOZNAM.FRX"));
    printConfig().fileMargins = c.setting;
    std::string pdf = path("zoznam.pdf");
    if (c.print) {
      auto rec = std::make_shared<RecordingPrintSystem>();
      rec->installed = {{.name = "Laser", .paperSize = 9}};
      rec->defaultName = "Laser";
      rec->areas = {{"Laser", c.printer}};
      rec->keepDir = dir_.str();
      printConfig().system = rec;
      ASSERT_TRUE(printReport(path("ZOZNAM.FRX"))) << errors();
      ASSERT_EQ(rec->jobs.size(), 1u);
      fs::rename(rec->jobs[0].file, pdf);
    } else {
      ASSERT_TRUE(reportToFile(path("ZOZNAM.FRX"), pdf)) << errors();
    }
    std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find(c.orientation ? "842 x 595 pts" : "595 x 842 pts"), std::string::npos) << info;
    int pages = pdfPages(pdf);
    ASSERT_GE(pages, 2);  // 200 rows do not fit on one page
    expectInside(testing::pdfWords(pdf), c.expected, pages);
  }
}

// Lines and boxes keep to the area as text does; an area that leaves no room
// is no area, and negative edges read as none.
TEST_F(ReportTest, LaidOutItemsKeepToTheAreaAndImpossibleAreasAreRefused) {
  Builder b = listReport(false);
  Cursor& c = movements();
  testing::setTitle("Zoznam");
  b.save(path("ZOZNAM.FRX"));
  Definition d = read(path("ZOZNAM.FRX"));
  const Margins m{4000, 3000, 2500, 6000};
  Document doc = layout(d, c, {.margins = m});
  ASSERT_GE(doc.pages.size(), 2u);
  bool line = false;
  for (const Page& p : doc.pages) {
    for (const Drawn& it : p.items) {
      line = line || it.kind == Drawn::Kind::Line;
      EXPECT_GE(it.x, m.left - 0.5);
      EXPECT_GE(it.y, m.top - 0.5);
      EXPECT_LE(it.x + it.w, doc.width - m.right + 0.5);
      EXPECT_LE(it.y + it.h, doc.height - m.bottom + 0.5) << it.text;
    }
  }
  EXPECT_TRUE(line);
  EXPECT_EQ(doc.margins.left, m.left);
  EXPECT_EQ(doc.margins.bottom, m.bottom);

  struct Bad {
    Margins given, usable;
  } bad[] = {
      {{-100, 2000, 1e9, 2000}, {0, 2000, 0, 2000}},        // left and right leave no room
      {{1000, 60000, 1000, 60000}, {1000, 0, 1000, 0}},     // top and bottom leave no room
      {{-5, -5, 700, 800}, {0, 0, 700, 800}},
  };
  for (const Bad& x : bad) {
    Margins u = printableArea(x.given, doc.width, doc.height);
    EXPECT_EQ(u.left, x.usable.left);
    EXPECT_EQ(u.top, x.usable.top);
    EXPECT_EQ(u.right, x.usable.right);
    EXPECT_EQ(u.bottom, x.usable.bottom);
  }
}

}  // namespace
}  // namespace xb::report
