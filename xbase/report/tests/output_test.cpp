// Outputs and bands beyond the list report: plain text on a character grid,
// raw printing, the preview hook, detail header and footer bands, group
// headers repeated on continued pages, and pictures from files and general
// fields.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <filesystem>

#include "report_support.h"
#include "xbase/report/layout.h"
#include "xbase/report/preview.h"
#include "xbase/report/render.h"
#include "xbase/report/text.h"
#include "xbase/text/codepage.h"

namespace xb::report {
namespace {

namespace fs = std::filesystem;
using testing::Builder;
using testing::count;
using testing::ReportTest;

// One cell of the 100 x 82 grid on A4 portrait, in units.
const double kCol = PageSetup{}.pageWidth() / 100, kRow = PageSetup{}.pageHeight() / 82;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
std::string amount(int row) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %.2f", row * 1.5);
  return buf;
}

Cursor& stock(int n) {
  Cursor& c = session().createCursor("sklad", parseFieldList("partner C(4), nazov C(20), mnozstvo N(8,2)"));
  for (int i = 1; i <= n; ++i)
    c.append({{0, Value::character(i <= n / 2 ? "0011" : "0012")},
              {1, Value::character("Čučoriedky " + std::to_string(i))},
              {2, Value::number(i * 1.5, 8, 2)}});
  c.goTop();
  return c;
}

// A text version laid out on the character grid: one line per band row.
Builder textReport() {
  Builder b;
  size_t ph = b.band(BandKind::PageHeader, 2 * kRow);
  size_t det = b.band(BandKind::Detail, kRow);
  size_t sum = b.band(BandKind::Summary, 2 * kRow);
  b.text(ph, 0, 0, 30 * kCol, kRow, "PREHĽAD SKLADU");
  b.field(ph, 0, 80 * kCol, 20 * kCol, kRow, "'Strana ' + ALLTRIM(STR(_PAGENO))").offset = 1;
  b.field(det, 0, 2 * kCol, 4 * kCol, kRow, "partner");
  b.field(det, 0, 8 * kCol, 12 * kCol, kRow, "nazov");  // cut at 12 cells
  b.field(det, 0, 30 * kCol, 10 * kCol, kRow, "mnozstvo", "99999.99").offset = 1;
  Element& total = b.field(sum, kRow, 30 * kCol, 10 * kCol, kRow, "mnozstvo", "99999.99");
  total.totaltype = int(Calc::Sum);
  total.offset = 1;
  b.field(sum, kRow, 45 * kCol, 8 * kCol, kRow, "'KONIEC' + CHR(7)");
  return b;
}

TEST_F(ReportTest, TextOutputLaysThePagesOnACharacterGrid) {
  textReport().save(path("D_SKLAD.FRX"));
  stock(4);
  ASSERT_TRUE(reportToText(path("D_SKLAD.FRX"), path("sklad.txt"))) << errors();
  std::string bytes = xbtest::readFile(path("sklad.txt"));
  // Code page 1250 in the file: č is 0xE8, Č 0xC8.
  EXPECT_NE(bytes.find("\xC8u\xE8oriedky"), std::string::npos);
  std::vector<std::string> l = lines(toUtf8(bytes, 1250));
  ASSERT_EQ(l.size(), 82u);
  // "Strana 1" right-aligned in cells 80 to 99.
  EXPECT_EQ(l[0], "PREHĽAD SKLADU" + std::string(78, ' ') + "Strana 1");
  EXPECT_EQ(l[1], "");
  // The name cut at its 12 cells, the amount ending in cell 39.
  EXPECT_EQ(l[2], "  0011  Čučoriedky 1" + std::string(16, ' ') + "1.50");
  EXPECT_EQ(l[5], "  0012  Čučoriedky 4" + std::string(16, ' ') + "6.00");
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(l[7], std::string(35, ' ') + "15.00" + std::string(5, ' ') + "KONIEC\a");
  for (size_t i = 8; i < l.size(); ++i) EXPECT_EQ(l[i], "") << i;
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n");
}

TEST_F(ReportTest, TextOutputPagesHoldTheirRowsAndAnEmptyRunWritesNothing) {
  textReport().save(path("D_SKLAD.FRX"));
  stock(200);
  ASSERT_TRUE(reportToText(path("D_SKLAD.FRX"), path("sklad.txt"), {}, {.codepage = 852})) << errors();
  std::string bytes = xbtest::readFile(path("sklad.txt"));
  EXPECT_NE(bytes.find("\xACu\x9Foriedky"), std::string::npos);  // Č and č in 852
  std::vector<std::string> l = lines(toUtf8(bytes, 852));
  // A header of two lines and 80 details a page: 200 rows on three pages,
  // the summary below the last 40.
  ASSERT_EQ(l.size(), 3u * 82);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(l[p * 82].substr(l[p * 82].size() - 8), "Strana " + std::to_string(p + 1));
    // Names are cut at 12 cells; the amount (1.5 a row) tells the row.
    EXPECT_TRUE(endsWith(l[p * 82 + 2], amount(p * 80 + 1))) << l[p * 82 + 2];
  }
  EXPECT_TRUE(endsWith(l[81], amount(80))) << l[81];
  EXPECT_TRUE(endsWith(l[2 * 82 + 41], amount(200))) << l[2 * 82 + 41];
  EXPECT_NE(l[2 * 82 + 43].find("KONIEC\a"), std::string::npos);
  // 1.5 * (1 + ... + 200)
  EXPECT_NE(l[2 * 82 + 43].find("30150.00"), std::string::npos);

  // No row passes the FOR clause: an empty file (an older one is replaced).
  ASSERT_TRUE(reportToText(path("D_SKLAD.FRX"), path("sklad.txt"), {.forClause = "partner = '9999'"}));
  EXPECT_EQ(fs::file_size(path("sklad.txt")), 0u);
  // A failing run leaves the file as it was.
  ASSERT_TRUE(reportToText(path("D_SKLAD.FRX"), path("sklad.txt")));
  auto size = fs::file_size(path("sklad.txt"));
  EXPECT_FALSE(reportToText(path("D_SKLAD.FRX"), path("sklad.txt"), {.forClause = "nikde_taka(1)"}));
  EXPECT_EQ(fs::file_size(path("sklad.txt")), size);
  for (const auto& e : fs::directory_iterator(dir_.str())) EXPECT_NE(e.path().filename().string()[0], '~');
}

TEST_F(ReportTest, WrappedTextKeepsItsCellsAndAlignment) {
  Document doc;
  doc.width = 100 * kCol;
  doc.height = 82 * kRow;
  doc.records = 1;
  Page p;
  Drawn wrap{.kind = Drawn::Kind::Text, .x = 10 * kCol, .y = 3 * kRow, .w = 10 * kCol, .h = 3 * kRow,
             .text = "jeden dva tri štyri päť šesťsedemosem"};
  wrap.wrap = true;
  Drawn centre{.kind = Drawn::Kind::Text, .x = 0, .y = 0, .w = 10 * kCol, .h = kRow, .text = "stred"};
  centre.align = 2;
  Drawn off{.kind = Drawn::Kind::Text, .x = 97 * kCol, .y = 1 * kRow, .w = 10 * kCol, .h = kRow, .text = "okraj"};
  p.items = {wrap, centre, off};
  doc.pages.push_back(p);
  std::vector<std::string> l = lines(textPages(doc, {.columns = 100, .rows = 82}));
  ASSERT_EQ(l.size(), 82u);
  EXPECT_EQ(l[0], "  stred");
  EXPECT_EQ(l[1], std::string(97, ' ') + "okr");  // cut at the grid's edge
  EXPECT_EQ(l[3], std::string(10, ' ') + "jeden dva");
  EXPECT_EQ(l[4], std::string(10, ' ') + "tri štyri");
  EXPECT_EQ(l[5], std::string(10, ' ') + "päť");
  EXPECT_EQ(l[6], std::string(10, ' ') + "šesťsedemo");  // a long word breaks inside
  EXPECT_EQ(l[7], std::string(10, ' ') + "sem");
}

TEST_F(ReportTest, RawPrintingSendsTheBytesUnchanged) {
  auto rec = std::make_shared<RecordingPrintSystem>();
  rec->installed = {{.name = "Ihlickova"}, {.name = "Laser"}};
  rec->defaultName = "Laser";
  printConfig().system = rec;
  std::string bytes = std::string("riadok\r\n\xE8\a", 10) + "\f";
  ASSERT_TRUE(printRaw(bytes, {.printer = "Ihlickova", .title = "Doklad"})) << errors();
  ASSERT_EQ(rec->jobs.size(), 1u);
  EXPECT_TRUE(rec->jobs[0].isRaw);
  EXPECT_EQ(rec->jobs[0].raw, bytes);
  EXPECT_EQ(rec->jobs[0].printer.name, "Ihlickova");
  EXPECT_EQ(rec->jobs[0].title, "Doklad");
  rec->installed.clear();
  rec->defaultName.clear();
  EXPECT_FALSE(printRaw(bytes));
  EXPECT_NE(errors().find("No printer is set up."), std::string::npos);
  // The local print service refuses a printer it does not have.
  CupsPrintSystem cups;
  if (!cups.printer("nikde")) {
    std::string error;
    EXPECT_FALSE(cups.submitRaw({.name = "nikde"}, bytes, "x", error));
    EXPECT_NE(error.find("nikde"), std::string::npos);
  }
}

TEST_F(ReportTest, PreviewGoesToTheInstalledWindowOrFailsClearly) {
  Builder b;
  size_t det = b.band(BandKind::Detail, 2000);
  b.field(det, 0, 0, 30000, 1700, "nazov");
  b.save(path("NAHLAD.FRX"));
  stock(6);
  // No window: a clear message and false.
  EXPECT_FALSE(showPreview(path("NAHLAD.FRX")));
  EXPECT_NE(errors().find("chýba okno náhľadu"), std::string::npos) << errors();
  // A window gets the pages, the options and the print options.
  std::string shown;
  PreviewOptions got;
  RunOptions printWith;
  previewConfig().window = [&](const Document& d, const PreviewOptions& how, const RunOptions& print) {
    shown = d.pageText(0);
    got = how;
    printWith = print;
    return true;
  };
  ASSERT_TRUE(showPreview(path("NAHLAD.FRX"), {.forClause = "partner = '0012'", .printer = "Sklad"},
                          {.caption = "Náhľad [sklad]", .zoomLevel = 7, .allowPrint = false}));
  EXPECT_EQ(count(shown, "Čučoriedky"), 3);
  EXPECT_EQ(got.zoomLevel, 7);
  EXPECT_FALSE(got.allowPrint);
  EXPECT_EQ(printWith.printer, "Sklad");
  EXPECT_EQ(printWith.title, "Náhľad [sklad]");
  // A definition that fails never reaches the window.
  shown.clear();
  EXPECT_FALSE(showPreview(path("NAHLAD.FRX"), {.forClause = "nikde_taka(1)"}));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(zoomPercent(5), 100);
  EXPECT_EQ(zoomPercent(1), 10);
  EXPECT_EQ(zoomPercent(9), 500);
  EXPECT_EQ(zoomPercent(10), 0);
  EXPECT_EQ(zoomPercent(42), 100);
}

// Partners 0011 and 0012 with their rows, a detail header and footer.
Builder detailBands(bool withGroup) {
  Builder b;
  size_t gh = 0, gf = 0;
  if (withGroup) gh = b.band(BandKind::GroupHeader, 2000, "partner");
  size_t dh = b.band(BandKind::DetailHeader, 2000);
  size_t det = b.band(BandKind::Detail, 1800);
  size_t df = b.band(BandKind::DetailFooter, 2000);
  if (withGroup) gf = b.band(BandKind::GroupFooter, 2000);
  if (withGroup) {
    b.field(gh, 100, 0, 30000, 1700, "'Partner ' + partner");
    b.field(gf, 100, 0, 30000, 1700, "'Súčet partnera ' + partner");
  }
  b.text(dh, 100, 1000, 30000, 1700, "Názov položky / množstvo");
  b.field(det, 100, 1000, 30000, 1600, "nazov");
  b.field(df, 100, 1000, 40000, 1700, "'Posledná položka: ' + nazov");
  return b;
}

TEST_F(ReportTest, DetailHeaderAndFooterFrameEachRunOfDetails) {
  detailBands(true).save(path("DETAIL.FRX"));
  stock(6);
  ASSERT_TRUE(reportToFile(path("DETAIL.FRX"), path("detail.pdf"))) << errors();
  EXPECT_EQ(pdfPages(path("detail.pdf")), 1);
  std::string t = pdfText(path("detail.pdf"));
  EXPECT_EQ(count(t, "Názov položky / množstvo"), 2) << t;
  EXPECT_EQ(count(t, "Posledná položka: "), 2);
  // Group header, detail header, the rows, detail footer, group footer.
  std::vector<std::string> order = {"Partner 0011", "Názov položky", "Čučoriedky 1", "Čučoriedky 3",
                                    "Posledná položka: Čučoriedky 3", "Súčet partnera 0011", "Partner 0012",
                                    "Názov položky", "Čučoriedky 4", "Čučoriedky 6",
                                    "Posledná položka: Čučoriedky 6", "Súčet partnera 0012"};
  size_t at = 0;
  for (const std::string& s : order) {
    size_t next = t.find(s, at);
    ASSERT_NE(next, std::string::npos) << s << "\n" << t;
    at = next + s.size();
  }

  // Without groups: once before the first row and once after the last.
  detailBands(false).save(path("DETAIL2.FRX"));
  ASSERT_TRUE(reportToFile(path("DETAIL2.FRX"), path("detail2.pdf"))) << errors();
  std::string t2 = pdfText(path("detail2.pdf"));
  EXPECT_EQ(count(t2, "Názov položky / množstvo"), 1);
  EXPECT_EQ(count(t2, "Posledná položka: "), 1);
  EXPECT_LT(t2.find("Názov položky"), t2.find("Čučoriedky 1"));
  EXPECT_LT(t2.find("Čučoriedky 6"), t2.find("Posledná položka: Čučoriedky 6"));
}

Builder longGroups(bool reprint) {
  Builder b;
  size_t ph = b.band(BandKind::PageHeader, 2000);
  size_t gh = b.band(BandKind::GroupHeader, 2000, "partner");
  size_t det = b.band(BandKind::Detail, 1500);
  size_t gf = b.band(BandKind::GroupFooter, 2000);
  b.text(ph, 100, 0, 30000, 1700, "Hlavička strany");
  b.field(gh, 100, 0, 30000, 1700, "'Partner ' + partner");
  b.field(det, 100, 1000, 30000, 1400, "nazov");
  b.field(gf, 100, 0, 30000, 1700, "'Koniec partnera ' + partner");
  for (Element& e : b.d.elements)
    if (e.objtype == objtype::Band && e.objcode == int(BandKind::GroupHeader)) e.norepeat = reprint;
  return b;
}

TEST_F(ReportTest, GroupHeaderIsRepeatedOnEachPageItGoesOnTo) {
  longGroups(true).save(path("SKUPINY.FRX"));
  Definition d = read(path("SKUPINY.FRX"));
  ASSERT_TRUE(d.groupHeaders().at(0)->reprintHeader);
  stock(200);  // 100 rows per partner, about 74 rows a page
  ASSERT_TRUE(reportToFile(path("SKUPINY.FRX"), path("skupiny.pdf"))) << errors();
  int pages = pdfPages(path("skupiny.pdf"));
  ASSERT_GE(pages, 3);
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE(p);
    std::string t = pdfText(path("skupiny.pdf"), p);
    // The partner of the page's first row has its header at the top, once.
    size_t first = t.find("Čučoriedky ");
    ASSERT_NE(first, std::string::npos);
    int row = std::atoi(t.c_str() + first + std::string("Čučoriedky ").size());
    std::string partner = row <= 100 ? "0011" : "0012";
    size_t head = t.find("Partner " + partner);
    ASSERT_NE(head, std::string::npos) << t;
    EXPECT_LT(t.find("Hlavička strany"), head);
    EXPECT_LT(head, first);
    EXPECT_EQ(count(t, "Partner " + partner), 1);
  }
  EXPECT_EQ(count(pdfText(path("skupiny.pdf")), "Koniec partnera"), 2);

  // Without the flag the header stands only where its group begins.
  longGroups(false).save(path("SKUPINY2.FRX"));
  ASSERT_TRUE(reportToFile(path("SKUPINY2.FRX"), path("skupiny2.pdf"))) << errors();
  EXPECT_EQ(count(pdfText(path("skupiny2.pdf")), "Partner 00"), 2);
}

std::string png(QColor c, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return std::string(bytes.constData(), size_t(bytes.size()));
}

TEST_F(ReportTest, PicturesFromFilesFieldsAndExpressions) {
  ensureGui();
  xbtest::writeFile(path("logo.png"), png(Qt::red, 40, 40));
  xbtest::writeFile(path("pruh.png"), png(Qt::green, 80, 20));
  Builder b;
  size_t det = b.band(BandKind::Detail, 12000);
  auto picture = [&](double x, int source, const std::string& what, int scale) -> Element& {
    Element& e = b.text(det, 500, x, 10000, 10000, "");
    e.objtype = objtype::Picture;
    e.expr.clear();
    e.offset = source;
    e.general = scale;
    if (source == 0) e.picture = "\"" + what + "\"";
    else e.name = what;
    return e;
  };
  picture(0, 0, "logo.png", 2);        // a file, stretched over the frame
  picture(15000, 1, "obrazok", 2);     // a general field
  picture(30000, 2, "subor", 1);       // an expression naming a file, keeping its shape
  b.field(det, 11000, 0, 30000, 900, "kod");
  b.save(path("OBRAZKY.FRX"));
  Cursor& c = session().createCursor("obrazky", parseFieldList("kod C(4), obrazok G, subor C(20)"));
  // The second row's field holds the image inside a wrapper of other bytes.
  c.append({{0, Value::character("A")}, {1, Value::binary(png(Qt::blue, 30, 30), 'G')}, {2, Value::character("pruh.png")}});
  c.append({{0, Value::character("B")},
            {1, Value::binary(std::string(48, '\x01') + "OLE" + png(Qt::blue, 30, 30), 'G')},
            {2, Value::character("")}});
  c.goTop();
  Definition d = read(path("OBRAZKY.FRX"));
  Document doc = layout(d, c);
  ASSERT_EQ(doc.pages.size(), 1u);
  QImage img = renderPage(doc, 0, 100);
  auto at = [&](double ux, double uy) { return img.pixelColor(int(ux / 100.0), int(uy / 100.0)); };
  const double row2 = 12000;  // the second detail band, one band height below
  // Row 1: red stretched over the whole frame, blue from the field, green
  // strip kept 4:1 at the frame's top, white below it.
  EXPECT_EQ(at(9500, 10000), QColor(Qt::red));
  EXPECT_EQ(at(500, 1000), QColor(Qt::red));
  EXPECT_EQ(at(20000, 5500), QColor(Qt::blue));
  EXPECT_EQ(at(35000, 1500), QColor(Qt::green));
  EXPECT_EQ(at(35000, 6000), QColor(Qt::white));
  // Row 2: the wrapped image is found; no file named, nothing drawn.
  EXPECT_EQ(at(20000, row2 + 5500), QColor(Qt::blue));
  EXPECT_EQ(at(35000, row2 + 1500), QColor(Qt::white));

  // The PDF carries the pictures as images.
  ASSERT_TRUE(reportToFile(path("OBRAZKY.FRX"), path("obrazky.pdf"), {.alias = "obrazky"})) << errors();
  std::string list = xbtest::output({"pdfimages", "-list", path("obrazky.pdf")});
  EXPECT_GE(count(list, "\n   1 "), 5) << list;
  std::string t = pdfText(path("obrazky.pdf"));
  EXPECT_NE(t.find("A"), std::string::npos);
}

}  // namespace
}  // namespace xb::report
