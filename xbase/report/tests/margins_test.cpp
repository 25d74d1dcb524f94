// Bands are placed in the printable area of the page they go to: the PDF
// file's margin (a setting), or the printer's own area.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "report_support.h"
#include "xbase/net/tests/test_support.h"
#include "xbase/text/unique.h"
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
  Margins floor{2500, 2500, 2500, 2500};  // printConfig().printerFloor
};

TEST_F(ReportTest, GroupedListOnA4StaysInsideThePrintableArea) {
  const Margins quarter{2500, 2500, 2500, 2500}, wide{6000, 4000, 3000, 7000}, none{0, 0, 0, 0};
  const Margins narrow{1000, 2600, 500, 4000}, floorCut{2500, 2600, 2500, 4000};
  const Case cases[] = {
      {"printer telling no margin gets the floor", true, 0, wide, none, quarter},
      {"printer's narrower edges raised to the floor", true, 0, quarter, narrow, floorCut},
      {"printer floor changed by the setting", true, 0, quarter, none, wide, wide},
      {"printer floor turned off", true, 0, quarter, narrow, narrow, none},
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
    printConfig().printerFloor = c.floor;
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

// A print service of the test's own: a private configuration folder, a
// loopback port and one PDF queue whose driver description gives A4 an
// imageable area of its own. The report goes through libcups; the PDF the
// queue writes is read back with pdftotext. The service stops with the test.
class OwnPrintService {
 public:
  static constexpr const char* kDaemon = "/usr/sbin/cupsd";
  static constexpr const char* kBackend = "/usr/lib/cups/backend/cups-pdf";
  static constexpr const char* kDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

  // Empty when the service runs; else why it cannot.
  std::string start(const std::string& area) {
    for (const char* f : {kDaemon, kBackend, kDriver})
      if (!fs::exists(f)) return std::string(f) + " is not installed";
    // The PDF backend runs only under a service started as root.
    if (::geteuid() != 0) return "the PDF queue needs a print service started as root";
    port_ = xbtest::freePort();
    if (!port_) return "no free loopback port";
    fs::path r = root_.path();
    ::chmod(r.c_str(), 0755);  // the filters run as another user
    for (const char* d : {"spool", "state", "cache", "ppd", "log"}) fs::create_directories(r / d);
    fs::create_directories(r / "tmp");
    ::chmod((r / "tmp").c_str(), 01777);
    xbtest::writeFile(r / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                            "\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                            "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                                            "</Location>\n");
    std::string files;
    for (auto [key, sub] : {std::pair{"ServerRoot", ""}, {"RequestRoot", "spool"}, {"TempDir", "tmp"},
                            {"StateDir", "state"}, {"CacheDir", "cache"}, {"ErrorLog", "log/error_log"},
                            {"AccessLog", "log/access_log"}, {"PageLog", "log/page_log"}})
      files += std::string(key) + " " + (r / sub).string() + "\n";
    xbtest::writeFile(r / "cups-files.conf", files + "FileDevice No\n");
    std::string ppd = std::regex_replace(xbtest::readFile(kDriver),
                                         std::regex("\\*ImageableArea A4/A4: \"[^\"]*\""),
                                         "*ImageableArea A4/A4: \"" + area + "\"");
    xbtest::writeFile(r / "ppd" / (std::string(kQueue) + ".ppd"), ppd);
    // The queue turns the PDF into PostScript and back; the cairo renderer
    // keeps the text readable (as glyph names) for pdftotext.
    xbtest::writeFile(r / "printers.conf", "<DefaultPrinter " + std::string(kQueue) +
                                               ">\nInfo Test queue\nDeviceURI cups-pdf:/\nState Idle\n"
                                               "Accepting Yes\nShared No\nOption pdftops-renderer pdftocairo\n"
                                               "</DefaultPrinter>\n");
    if (!server_.start({kDaemon, "-f", "-c", (r / "cupsd.conf").string(), "-s", (r / "cups-files.conf").string()},
                       (r / "log" / "stderr").string(), port_, 20))
      return "the print service did not start: " + log();
    cupsSetServer(("127.0.0.1:" + std::to_string(port_)).c_str());
    // A user the system does not know: the queue writes into its folder for
    // anonymous jobs.
    cupsSetUser("xbtest-nobody");
    return {};
  }
  ~OwnPrintService() {
    server_.stop();
    cupsSetServer(nullptr);
    cupsSetUser(nullptr);
  }
  std::string log() const {
    std::error_code ec;
    std::string s;
    for (const char* f : {"log/stderr", "log/error_log"})
      if (fs::exists(root_.path() / f, ec)) s += xbtest::readFile(root_.path() / f);
    return s;
  }
  // Where the queue puts the files of anonymous jobs (its own setting).
  static fs::path outputFolder() {
    fs::path dir = "/var/spool/cups-pdf/ANONYMOUS";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    std::string line;
    while (std::getline(conf, line))
      if (line.rfind("AnonDirName ", 0) == 0) dir = line.substr(12);
    return dir;
  }

  static constexpr const char* kQueue = "xbtest";

 private:
  xbtest::TempDir root_{"xbcups"};
  xbtest::Server server_;
  int port_ = 0;
};

// Reports printed on the test's own print service.
class PrintQueueTest : public ReportTest {
 protected:
  // Prints the list report on the service's queue; the queue's PDF, copied
  // into the test's folder (kept as the test's artefact), or "" after a
  // failed expectation.
  std::string printOnQueue(OwnPrintService& service) {
    listReport(false).save(path("ZOZNAM.FRX"));
    movements();
    testing::setTitle("Zoznam pohybov");
    std::string title = "xbtest" + uniqueName();
    bool printed = printReport(path("ZOZNAM.FRX"), {.printer = OwnPrintService::kQueue, .title = title});
    EXPECT_TRUE(printed) << errors();
    if (!printed) return {};
    // The queue's PDF, as soon as it is complete.
    fs::path made;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (made.empty() && std::chrono::steady_clock::now() < end) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(OwnPrintService::outputFolder(), ec))
        if (e.path().filename().string().rfind(title, 0) == 0 && pdfPages(e.path().string()) > 0) made = e.path();
      if (made.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_FALSE(made.empty()) << service.log();
    if (made.empty()) return {};
    std::string pdf = path("queue.pdf");
    fs::copy_file(made, pdf);
    fs::remove(made);
    return pdf;
  }

  void expectTheList(const std::string& pdf, const Margins& area) {
    int pages = pdfPages(pdf);
    ASSERT_GE(pages, 2);
    std::string first = pdfText(pdf, 1);
    EXPECT_NE(first.find("Zoznam pohybov"), std::string::npos) << first;
    EXPECT_NE(first.find("Partner: 0001"), std::string::npos) << first;
    EXPECT_NE(first.find("Spolu za partnera 0001 (10 riadkov)"), std::string::npos) << first;
    EXPECT_NE(first.find("Strana 1 z " + std::to_string(pages)), std::string::npos) << first;
    expectInside(testing::pdfWords(pdf), area, pages);
  }
};

TEST_F(PrintQueueTest, PrintedOnARealQueueTheBandsKeepToItsPrintableArea) {
  // Left 40, bottom 60, right 45 and top 42 points of the 595 × 842 page.
  OwnPrintService service;
  std::string why = service.start("40 60 550 800");
  if (!why.empty()) GTEST_SKIP() << why;
  auto cups = std::make_shared<CupsPrintSystem>();
  printConfig().system = cups;
  auto queue = cups->printer(OwnPrintService::kQueue);
  ASSERT_TRUE(queue) << service.log();
  const double pt = kUnitsPerInch / 72;
  Margins expected{40 * pt, 42 * pt, 45 * pt, 60 * pt};
  auto area = cups->printableArea(fromPageSetup(PageSetup{}, queue->name));
  ASSERT_TRUE(area) << service.log();
  EXPECT_NEAR(area->left, expected.left, 0.5 * pt);
  EXPECT_NEAR(area->top, expected.top, 0.5 * pt);
  EXPECT_NEAR(area->right, expected.right, 0.5 * pt);
  EXPECT_NEAR(area->bottom, expected.bottom, 0.5 * pt);
  std::string pdf = printOnQueue(service);
  ASSERT_FALSE(pdf.empty());
  expectTheList(pdf, *area);
}

// A PDF queue tells the whole page as printable: the text still keeps a
// quarter inch from every edge.
TEST_F(PrintQueueTest, PrintedOnAQueueThatTellsNoMarginTheTextKeepsAQuarterInchFromTheEdges) {
  OwnPrintService service;
  std::string why = service.start("0 0 595 842");
  if (!why.empty()) GTEST_SKIP() << why;
  auto cups = std::make_shared<CupsPrintSystem>();
  printConfig().system = cups;
  auto queue = cups->printer(OwnPrintService::kQueue);
  ASSERT_TRUE(queue) << service.log();
  auto told = cups->printableArea(fromPageSetup(PageSetup{}, queue->name));
  ASSERT_TRUE(told) << service.log();
  EXPECT_LT(told->left + told->top + told->right + told->bottom, 1.0);
  std::string pdf = printOnQueue(service);
  ASSERT_FALSE(pdf.empty());
  const Margins quarter{2500, 2500, 2500, 2500};
  expectTheList(pdf, quarter);
  for (const Word& w : testing::pdfWords(pdf)) {
    SCOPED_TRACE("page " + std::to_string(w.page) + " word " + w.text);
    EXPECT_GE(std::min({w.xMin, w.yMin, w.pageWidth - w.xMax, w.pageHeight - w.yMax}), 18.0 - 0.5);
  }
}

}  // namespace
}  // namespace xb::report
