/*
 * Runs whole reports from a saved definition to pages, PDF files and images, and checks what comes
 * out. Most tests build a definition with Builder or listReport(), save it, create the cursor and
 * then call either layout(), whose Document gives exact positions in definition units, or
 * reportToFile(), whose PDF is searched as text. Failure tests look at the presenter's messages
 * and at the folder as well, since a failed run has to explain itself and leave no output.
 * Expected sums and positions are worked out from the row numbers and band heights in the shared
 * helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "report_support.h"
#include "xbase/expr/functions.h"
#include "xbase/report/layout.h"
#include "xbase/report/render.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace xb::report {
namespace {

namespace fs = std::filesystem;
using testing::Builder;
using testing::count;
using testing::kPartners;
using testing::kPerPartner;
using testing::listReport;
using testing::movements;
using testing::partnerCode;
using testing::ReportTest;
using testing::setTitle;

// Matches the two decimals of the report's 999999.99 picture, so 1155 is searched for as
// "1155.00".
std::string money(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

TEST_F(ReportTest, ListReportGroupsSumsAndPageNumbersInThePdf) {
  // Passing true makes the group header start a new page, which ties page k to partner k and lets
  // the loop below check both with one number.
  Builder b = listReport(true);
  b.save(path("ZOZNAM.FRX"));
  ASSERT_TRUE(fs::exists(path("ZOZNAM.FRT")));
  movements();
  setTitle("Zoznam pohybov – Šaľa");
  std::string pdf = path("zoznam.pdf");
  ASSERT_TRUE(reportToFile(path("ZOZNAM.FRX"), pdf)) << errors();

  // Every partner starts a page, so there is one page per partner.
  ASSERT_EQ(pdfPages(pdf), kPartners);
  for (int k = 1; k <= kPartners; ++k) {
    std::string t = pdfText(pdf, k);
    SCOPED_TRACE("page " + std::to_string(k));
    EXPECT_NE(t.find("Účtovný denník – čiastky"), std::string::npos);
    EXPECT_EQ(count(t, "Partner: "), 1);
    EXPECT_NE(t.find("Partner: " + partnerCode(k)), std::string::npos);
    std::string sumLine = "Spolu za partnera " + partnerCode(k) + " (10 riadkov)";
    EXPECT_NE(t.find(sumLine), std::string::npos) << t;
    // The group sum: rows (k-1)*10+1 .. k*10.
    EXPECT_NE(t.find(money(100.0 * k - 45)), std::string::npos);
    EXPECT_NE(t.find("Strana " + std::to_string(k) + " z 20"), std::string::npos);
    // Comparing two conditions checks both directions at once: the text must be on the page named
    // and must be missing from the others. The same form is used for the title on page 1.
    EXPECT_EQ(t.find("Celkom") != std::string::npos, k == kPartners);
    EXPECT_EQ(t.find("Zoznam pohybov – Šaľa") != std::string::npos, k == 1);
  }
  // The grand total is 1 + 2 + ... + 200 = 200 * 201 / 2 = 20100.
  EXPECT_NE(pdfText(pdf, kPartners).find(money(20100)), std::string::npos);
  // Header before details before the sum line, in that order.
  std::string p3 = pdfText(pdf, 3);
  // Rows 21 to 30 belong to partner 3, as ten rows go to a partner, so these are the first and
  // last details of that page.
  EXPECT_LT(p3.find("Partner: 0003"), p3.find("Položka 21"));
  EXPECT_LT(p3.find("Položka 30"), p3.find("Spolu za partnera 0003"));

  // One page kept for review in the build folder.
  fs::path review = fs::path(XB_BINARY_DIR) / "report-review";
  fs::create_directories(review);
  EXPECT_EQ(xbtest::run({"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf,
                         (review / "list-report-page1").string()}),
            0);
  EXPECT_TRUE(fs::exists(review / "list-report-page1.png"));
}

TEST_F(ReportTest, ListReportFlowsOverPagesWithoutCuttingBands) {
  Builder b = listReport(false);
  b.save(path("TOK.FRX"));
  Cursor& c = movements();
  setTitle("Tok");
  Definition d = read(path("TOK.FRX"));
  // layout() is called directly because a Document keeps the place and size of each drawn item,
  // which the text of a PDF doesn't give.
  Document doc = layout(d, c);
  // 200 details of 2000, 20 headers and footers of 2500, title and summary:
  // more than four pages of body.
  ASSERT_GE(doc.pages.size(), 5u);
  // On page 1 the title stands above the page header, which stands above the first group.
  auto find = [&](size_t page, const std::string& t) -> const Drawn* {
    for (const Drawn& it : doc.pages[page].items)
      if (it.text == t) return &it;
    return nullptr;
  };
  const Drawn* title = find(0, "Tok");
  const Drawn* head = find(0, "Účtovný denník – čiastky");
  const Drawn* group = find(0, "Partner: 0001");
  ASSERT_TRUE(title && head && group);
  // The designer's separator bars are gone in the layout. The group header's field, at 300 in the
  // third band, lands at 3000 + 3000 + 300 = 6300 with no kBandBar added.
  EXPECT_NEAR(title->y, 500, 1);
  EXPECT_NEAR(head->y, 3000 + 500, 1);
  EXPECT_NEAR(group->y, 6000 + 300, 1);
  const Drawn* head2 = find(1, "Účtovný denník – čiastky");
  ASSERT_TRUE(head2);
  EXPECT_NEAR(head2->y, 500, 1);  // no title on later pages
  // The page footer is 2000 high and sits at the bottom of the page, so the bands above it have to
  // end at this line.
  double bodyEnd = doc.height - 2000;
  std::string all;
  for (size_t p = 0; p < doc.pages.size(); ++p) {
    for (const Drawn& it : doc.pages[p].items) {
      // Items that start at or below the line are taken as footer content. The rest must also end
      // above it, which fails if a band is cut by or runs into the footer.
      bool footer = it.y >= bodyEnd - 1;
      if (!footer) {
        EXPECT_LE(it.y + it.h, bodyEnd + 1) << "page " << p + 1 << ": " << it.text;
      }
    }
    std::string t = doc.pageText(p);
    EXPECT_NE(t.find("Strana " + std::to_string(p + 1) + " z " + std::to_string(doc.pages.size())), std::string::npos);
    all += t + "\n";
  }
  // The line end after the number keeps "Položka 1" from matching inside "Položka 10". Exactly one
  // match means that no row was lost or repeated at a page break.
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(count(all, "Položka " + std::to_string(i) + "\n"), 1) << i;
  for (int k = 1; k <= kPartners; ++k) {
    EXPECT_EQ(count(all, "Partner: " + partnerCode(k)), 1);
    EXPECT_NE(all.find(money(100.0 * k - 45)), std::string::npos);
  }
  EXPECT_LT(all.find("Spolu za partnera 0007"), all.find("Partner: 0008"));
  // The cursor stays where it was.
  EXPECT_EQ(c.recno(), 1u);
}

TEST_F(ReportTest, ForClauseLimitsRowsAndPrintWhenHidesAField) {
  Builder b = listReport(false);
  // A marker printed only for rows above 115.
  Element& mark = b.field(3, 200, 62000, 8000, 1700, "'VYSOKÁ'");
  // Print-when is evaluated row by row. It lets through rows 116 to 120 of the ten selected; row
  // 115 itself fails the strict comparison.
  mark.supexpr = "suma > 115";
  b.save(path("FILTER.FRX"));
  movements();
  setTitle("Filter");
  std::string pdf = path("filter.pdf");
  ASSERT_TRUE(reportToFile(path("FILTER.FRX"), pdf, {.forClause = "FOR partner = '0012'"})) << errors();
  ASSERT_EQ(pdfPages(pdf), 1);
  std::string t = pdfText(pdf);
  EXPECT_EQ(count(t, "Partner: "), 1);
  EXPECT_NE(t.find("Partner: 0012"), std::string::npos);
  for (int i = 1; i <= 200; ++i) {
    bool in = i >= 111 && i <= 120;
    // Here the space after the number does the separating, as the sum column follows the name on
    // the same line of the PDF.
    EXPECT_EQ(t.find("Položka " + std::to_string(i) + " ") != std::string::npos, in) << i;
  }
  EXPECT_EQ(count(t, "VYSOKÁ"), 5);  // rows 116..120
  EXPECT_NE(t.find(money(1155)), std::string::npos);  // 111 + ... + 120
  EXPECT_NE(t.find("Strana 1 z 1"), std::string::npos);
}

TEST_F(ReportTest, LabelSheetThreeByEightOnTwoPages) {
  Builder b(true);
  // For a label definition the header's position and size fields take on the meanings noted beside
  // them, so they have to be set before save().
  b.d.header.vpos = 3;        // columns
  b.d.header.width = 26000;   // label width
  b.d.header.height = 1000;   // space between columns
  b.d.header.hpos = 1500;     // left margin
  size_t det = b.band(BandKind::Detail, 13500);
  b.field(det, 1000, 500, 24000, 2000, "nazov");
  b.field(det, 3500, 500, 24000, 2000, "'PSČ ' + partner");
  b.save(path("STITKY.LBX"));
  ASSERT_TRUE(fs::exists(path("STITKY.LBT")));
  Cursor& c = session().createCursor("adresy", parseFieldList("partner C(4), nazov C(30)"));
  for (int i = 1; i <= 30; ++i)
    c.append({{0, Value::character(partnerCode(i))}, {1, Value::character("Štítok č. " + std::to_string(i))}});

  Definition d = read(path("STITKY.LBX"));
  EXPECT_TRUE(d.label);
  Document doc = layout(d, c);
  ASSERT_EQ(doc.pages.size(), 2u);
  for (int i = 1; i <= 30; ++i) {
    // Labels run across and then down, 3 columns by 8 rows, 24 to a page. Label 28 has n = 27:
    // page 1, column 0, row (27 % 24) / 3 = 1.
    int n = i - 1, page = n / 24, col = n % 3, row = (n % 24) / 3;
    bool found = false;
    for (const Drawn& it : doc.pages[page].items) {
      if (it.text != "Štítok č. " + std::to_string(i)) continue;
      found = true;
      // The column step is the label width plus the gap, 26000 + 1000 = 27000. Label 2 thus starts
      // at 1500 + 27000, and its field 500 further at 29000.
      EXPECT_NEAR(it.x, 1500 + col * 27000 + 500, 1) << i;
      EXPECT_NEAR(it.y, row * 13500 + 1000, 1) << i;
    }
    EXPECT_TRUE(found) << i;
  }
  std::string pdf = path("stitky.pdf");
  ASSERT_TRUE(reportToFile(path("STITKY.LBX"), pdf, {.alias = "adresy"})) << errors();
  ASSERT_EQ(pdfPages(pdf), 2);
  std::string p1 = pdfText(pdf, 1), p2 = pdfText(pdf, 2);
  auto has = [](const std::string& t, int i) {
    std::string w = "Štítok č. " + std::to_string(i);
    for (size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
      size_t end = at + w.size();
      // A match counts only when no digit follows, as "Štítok č. 2" is also the beginning of
      // labels 20 to 29.
      if (end == t.size() || !std::isdigit(static_cast<unsigned char>(t[end]))) return true;
    }
    return false;
  };
  for (int i = 1; i <= 30; ++i) {
    EXPECT_EQ(has(p1, i), i <= 24) << i;
    EXPECT_EQ(has(p2, i), i > 24) << i;
  }
  // The first row of page 1 holds labels 1, 2 and 3 side by side.
  std::string firstLine = p1.substr(0, p1.find('\n', p1.find("Štítok č. 1")));
  EXPECT_NE(firstLine.find("Štítok č. 3"), std::string::npos) << p1;
}

TEST_F(ReportTest, StretchingMemoGrowsTheBandAndFloatsWhatIsBelow) {
  Builder b;
  size_t det = b.band(BandKind::Detail, 4000);
  b.field(det, 200, 0, 8000, 1700, "partner");
  Element& memo = b.field(det, 200, 10000, 25000, 1700, "poznamka");
  // Set before the next field is added, because the reference may not survive the growth of the
  // element list.
  memo.stretch = true;
  Element& after = b.field(det, 2000, 10000, 25000, 1700, "'Koniec ' + partner");
  // Floating lets this field move down with the memo above it; a field fixed at 2000 would be
  // overprinted once the memo grows.
  after.floats = true;
  b.save(path("MEMO.FRX"));
  Cursor& c = session().createCursor("pozn", parseFieldList("partner C(4), poznamka M"));
  std::string longText;
  for (int i = 1; i <= 40; ++i) longText += "slovo" + std::to_string(i) + " ďalšie ";
  c.append({{0, Value::character("0001")}, {1, Value::memo(longText)}});
  c.append({{0, Value::character("0002")}, {1, Value::memo("krátka poznámka")}});

  Definition d = read(path("MEMO.FRX"));
  Document doc = layout(d, c);
  ASSERT_EQ(doc.pages.size(), 1u);
  const Drawn *m1 = nullptr, *end1 = nullptr, *p2 = nullptr, *end2 = nullptr;
  for (const Drawn& it : doc.pages[0].items) {
    // The built text ends in a space that the drawn item doesn't have, so the comparison leaves
    // out its last character.
    if (it.text == longText.substr(0, longText.size() - 1)) m1 = &it;
    if (it.text == "Koniec 0001") end1 = &it;
    if (it.text == "0002") p2 = &it;
    if (it.text == "Koniec 0002") end2 = &it;
  }
  ASSERT_TRUE(m1 && end1 && p2 && end2);
  EXPECT_GT(m1->h, 1700 * 3);                        // several lines
  EXPECT_GE(end1->y, m1->y + m1->h - 1);             // floated below the memo
  EXPECT_GE(p2->y, end1->y + end1->h - 1);           // the next row below the grown band
  // In the design the two fields start at 2000 and 200, hence the distance of 1800 when the memo
  // fits its single line.
  EXPECT_NEAR(end2->y - p2->y, 1800, 1);             // a short memo keeps the design
  std::string pdf = path("memo.pdf");
  ASSERT_TRUE(reportToFile(path("MEMO.FRX"), pdf, {.alias = "pozn"})) << errors();
  std::string t = pdfText(pdf);
  // Every word of the memo is printed, wrapped over lines.
  for (int i = 1; i <= 40; ++i) {
    std::string w = "slovo" + std::to_string(i);
    // The character after the word keeps "slovo1" from being satisfied by "slovo10"; a line end
    // counts as well, since wrapping may fall there.
    EXPECT_TRUE(t.find(w + " ") != std::string::npos || t.find(w + "\n") != std::string::npos) << w;
  }
}

TEST_F(ReportTest, UnregisteredFunctionReportsTheErrorAndWritesNoFile) {
  Builder b = listReport(false);
  b.field(3, 200, 62000, 8000, 1700, "nezname_fn(partner)");
  b.save(path("CHYBA.FRX"));
  movements();
  setTitle("Chyba");
  std::string pdf = path("chyba.pdf");
  std::vector<std::string> before;
  // Taken after the definition is saved, so that an extra file found later can come only from the
  // failed run, a temporary one included.
  for (const auto& e : fs::directory_iterator(dir_.path())) before.push_back(e.path().filename().string());

  struct Rec : Listener {
    std::vector<OutputKind> kinds;
    std::string status, error;
    bool ok = true;
    void started(OutputKind k, const std::string& s) override { kinds.push_back(k), status = s; }
    void finished(bool o, const std::string& e) override { ok = o, error = e; }
  } listener;
  // The report has valid bands and data, so the failure comes from evaluating the unknown function
  // during the run, after started() has been reported.
  EXPECT_FALSE(reportToFile(path("CHYBA.FRX"), pdf, {.listener = &listener}));
  EXPECT_FALSE(fs::exists(pdf));
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(dir_.path())) after.push_back(e.path().filename().string());
  EXPECT_EQ(after.size(), before.size());  // no half-written file beside either
  EXPECT_FALSE(listener.ok);
  ASSERT_EQ(listener.kinds.size(), 1u);
  EXPECT_EQ(listener.kinds[0], OutputKind::File);
  EXPECT_EQ(listener.status, "Generovanie zostavy...");
  EXPECT_NE(listener.error.find("nezname_fn"), std::string::npos) << listener.error;
  ASSERT_EQ(presenter_->shown.size(), 1u);
  EXPECT_EQ(presenter_->shown[0].title, "Tlač zostavy");
  EXPECT_NE(presenter_->shown[0].text.find("nezname_fn"), std::string::npos);
  EXPECT_NE(presenter_->shown[0].text.find("CHYBA.FRX"), std::string::npos);

  // An older output stays when a later run fails.
  xbtest::writeFile(pdf, "old");
  // The run ends in the same error, yet the file at the target path keeps its content: output
  // replaces an older file only when a run succeeds.
  EXPECT_FALSE(reportToFile(path("CHYBA.FRX"), pdf));
  EXPECT_EQ(xbtest::readFile(pdf), "old");
}

TEST_F(ReportTest, DefinitionExpressionsRunRestricted) {
  // A function that writes a file, registered by the program as unsafe.
  std::string victim = path("written.txt");
  // The last argument, false, registers the function as unsafe. It would really write the file if
  // called, so a missing file proves that it didn't run.
  expr::FunctionRegistry::current().add(
      "ZAPISSUBOR", 1, 1,
      [victim](expr::Args, expr::CallContext&) {
        xbtest::writeFile(victim, "x");
        return Value::logical(true);
      },
      false);
  // The three forms are a direct call, the same call hidden in a string given to EVALUATE, and a
  // method call on an object.
  for (const char* bad : {"ZAPISSUBOR('x')", "EVALUATE('ZAPISSUBOR(\"x\")')", "rvar.release()"}) {
    SCOPED_TRACE(bad);
    Builder b;
    size_t det = b.band(BandKind::Detail, 2000);
    b.field(det, 0, 0, 10000, 1700, bad);
    b.save(path("ZLY.FRX"));
    session().createCursor("t", parseFieldList("a C(4)")).append({{0, Value::character("a")}});
    // Gives rvar a real object, so that the third expression isn't refused merely because the
    // variable is missing.
    setTitle("x");
    EXPECT_FALSE(reportToFile(path("ZLY.FRX"), path("zly.pdf"), {.alias = "t"}));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_FALSE(fs::exists(path("zly.pdf")));
  }
  // Print-when and FOR clauses are held to the same rule.
  Builder b;
  size_t det = b.band(BandKind::Detail, 2000);
  b.field(det, 0, 0, 10000, 1700, "a").supexpr = "ZAPISSUBOR('x')";
  b.save(path("ZLY2.FRX"));
  EXPECT_FALSE(reportToFile(path("ZLY2.FRX"), path("zly.pdf"), {.alias = "t"}));
  Builder ok;
  // The inner band() call runs first, being an argument, so the field gets the index of a band
  // that already exists.
  ok.field(ok.band(BandKind::Detail, 2000), 0, 0, 10000, 1700, "a");
  ok.save(path("OK.FRX"));
  // The definition itself is harmless here, which leaves the FOR clause as the one place where the
  // function is named.
  EXPECT_FALSE(reportToFile(path("OK.FRX"), path("zly.pdf"), {.forClause = "ZAPISSUBOR('x')", .alias = "t"}));
  EXPECT_FALSE(fs::exists(victim));
}

TEST_F(ReportTest, DamagedDefinitionsGiveAClearError) {
  // A usable cursor is open for the cases below, so a failure comes from the definition and not
  // from missing data.
  session().createCursor("t", parseFieldList("a C(4)")).append({{0, Value::character("a")}});
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* message;
  };
  std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, "does not exist"},
      {"garbage", [](const std::string& p) { xbtest::writeFile(p, std::string(700, 'x')); }, "is damaged"},
      {"nodetail",
       [](const std::string& p) {
         Builder b;
         b.band(BandKind::PageHeader, 2000);
         b.save(p);
       },
       "has no detail band"},
      {"nomemo",
       [](const std::string& p) {
         Builder b;
         b.band(BandKind::Detail, 2000);
         b.save(p);
         // save() writes the table and its memo file; removing the second leaves a table whose
         // memo fields point to nothing.
         fs::remove(memoPathFor(p));
       },
       "memo file"},
      {"groups",
       [](const std::string& p) {
         Builder b;
         b.band(BandKind::GroupHeader, 2000, "a");
         b.band(BandKind::Detail, 2000);
         b.save(p);
       },
       "1 group headers but 0 group footers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path(std::string(c.name) + ".FRX");
    c.make(p);
    // Cleared for each case, so that the count of one below means a single message for this
    // failure and shown[0] is that message.
    presenter_->shown.clear();
    EXPECT_FALSE(reportToFile(p, path("out.pdf"), {.alias = "t"}));
    EXPECT_FALSE(fs::exists(path("out.pdf")));
    ASSERT_EQ(presenter_->shown.size(), 1u);
    EXPECT_NE(presenter_->shown[0].text.find(c.message), std::string::npos) << presenter_->shown[0].text;
  }
}

TEST_F(ReportTest, PreviewPagesRenderToImages) {
  Builder b = listReport(true);
  b.save(path("NAHLAD.FRX"));
  movements();
  setTitle("Náhľad");
  auto doc = previewReport(path("NAHLAD.FRX"));
  ASSERT_TRUE(doc) << errors();
  ASSERT_EQ(doc->pages.size(), 20u);
  QImage img = renderPage(*doc, 0, 50);
  ASSERT_FALSE(img.isNull());
  // An A4 page is 8.27 by 11.69 inches, so 50 dots per inch give about 413 by 584 pixels; the
  // tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(img.width(), 8.27 * 50, 2);
  EXPECT_NEAR(img.height(), 11.69 * 50, 2);
  // Something dark is drawn where the page header's line runs.
  int y = int(std::lround((3000 + 2000 + 2600 + 50) / kUnitsPerInch * 50));
  bool dark = false;
  // Looks two pixel rows above and below the expected place and stops at the first dark pixel,
  // since a thin line at this resolution may land on a neighbouring row.
  for (int x = 0; x < img.width() && !dark; ++x)
    for (int dy = -2; dy <= 2 && !dark; ++dy) dark = qGray(img.pixel(x, y + dy)) < 128;
  EXPECT_TRUE(dark);
  // Page indexes start at 0, so 20 is one past the last of the twenty pages and gives a null image
  // rather than a failure.
  EXPECT_TRUE(renderPage(*doc, 20).isNull());
}

}  // namespace
}  // namespace xb::report
