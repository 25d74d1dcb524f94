/*
 * Gives the report tests their shared tools: a builder that writes report definitions, a fixture
 * with its own runtime and scratch folder, readers for the finished PDF and a standard set of
 * data. A test usually builds a definition, saves it, fills a cursor, runs the report and then
 * searches the text that the pdftotext and pdfinfo programs return, so both must be installed.
 * listReport() and movements() belong together: the report's expressions name the cursor's
 * columns, and its title field also needs setTitle() to have been called before the run.
 */
#pragma once

// Tests fill option structs with designated initializers, leaving the rest default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/report/definition.h"
#include "xbase/report/engine.h"
#include "xbase/testing/artefacts.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace xb::report::testing {

// Builds a definition band by band, objects placed relative to their band.
class Builder {
 public:
  explicit Builder(bool label = false) {
    d.label = label;
    d.header.objtype = objtype::Header;
    d.header.expr = "ORIENTATION=0\r\nPAPERSIZE=9\r\n";
    d.header.vpos = 1;
  }
  // Adds a band below the ones added before; returns its index.
  size_t band(BandKind k, double height, const std::string& expr = {}, bool newPage = false) {
    // The returned index is the handle that text, field and line take. Bands are stacked in call
    // order, so they have to be added from top to bottom.
    Element e;
    e.objtype = objtype::Band;
    e.objcode = int(k);
    e.height = height;
    e.expr = expr;
    e.pagebreak = newPage;
    d.elements.push_back(e);
    tops.push_back(next);
    // The next band starts below this one and its separator bar. With heights 3000, 3000 and 2500
    // the tops are 0, 3000 + kBandBar and 6000 + 2 * kBandBar.
    next += height + kBandBar;
    return tops.size() - 1;
  }
  // The text is stored as a quoted string expression without escaping, so t must not contain a
  // double quote. Finish with the returned reference before adding another element, as growth of
  // the list may move it.
  Element& text(size_t band, double y, double x, double w, double h, const std::string& t) {
    Element& e = object(objtype::Text, band, y, x, w, h);
    e.expr = "\"" + t + "\"";
    return e;
  }
  Element& field(size_t band, double y, double x, double w, double h, const std::string& ex,
                 const std::string& picture = {}) {
    Element& e = object(objtype::Field, band, y, x, w, h);
    e.expr = ex;
    if (!picture.empty()) e.picture = "\"" + picture + "\"";
    return e;
  }
  Element& line(size_t band, double y, double x, double w) {
    Element& e = object(objtype::Line, band, y, x, w, 100);
    e.penpat = 8;
    e.pensize = 1;
    return e;
  }
  // A report variable belongs to no band and has no position. Its initial value is stored in tag,
  // and resetAt says at which level the calculation starts again.
  Element& variable(const std::string& name, const std::string& value, Calc calc, int resetAt,
                    const std::string& initial = {}) {
    Element e;
    e.objtype = objtype::Variable;
    e.name = name;
    e.expr = value;
    e.tag = initial;
    e.totaltype = int(calc);
    e.resetrpt = resetAt;
    d.elements.push_back(e);
    return d.elements.back();
  }
  void save(const std::string& path) { write(path, d); }

  Definition d;

 private:
  Element& object(int type, size_t band, double y, double x, double w, double h) {
    Element e;
    e.objtype = type;
    // Callers give y from the top of their band, while the definition stores it from the top of
    // the whole design. For y = 200 in a band whose top is 3000 + kBandBar, vpos becomes 3200 +
    // kBandBar. An index that band() didn't return makes at() throw.
    e.vpos = tops.at(band) + y;
    e.hpos = x;
    e.width = w;
    e.height = h;
    e.fontface = "DejaVu Sans";
    e.fontsize = 9;
    e.penpat = 0;
    e.mode = 1;
    d.elements.push_back(e);
    return d.elements.back();
  }
  std::vector<double> tops;
  double next = 0;
};

// A fresh runtime whose default folder is a scratch folder, with a
// recording presenter; Qt draws offscreen.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Relative file names now resolve inside the scratch folder, so a test doesn't touch the
    // directory it was started from.
    os::setDefaultFolder(dir_.str());
    presenter_ = std::make_shared<TestPresenter>();
    setPresenter(presenter_);
  }
  // The test's newest PDF and a picture of its first page stay for review.
  void TearDown() override { xbtest::keepNewestPdf(dir_.path(), XB_BINARY_DIR); }
  std::string path(const std::string& name) const { return dir_ / name; }

  std::string pdfText(const std::string& pdf, int page = 0) {
    std::vector<std::string> argv = {"pdftotext", "-layout"};
    // Page 0 means the whole document; otherwise the same number is passed as first and last page.
    // The -layout option keeps columns side by side, which tests rely on when they look for a
    // label row.
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {pdf, "-"});
    return xbtest::output(argv);
  }
  int pdfPages(const std::string& pdf) {
    std::string info = xbtest::output({"pdfinfo", pdf});
    auto at = info.find("Pages:");
    // Skips the six characters of "Pages:"; atoi then passes over the padding. -1 stands for
    // output without that line, for example when the PDF could not be read.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }
  std::string pdfInfo(const std::string& pdf) { return xbtest::output({"pdfinfo", pdf}); }
  std::string errors() const {
    std::string s;
    for (const auto& m : presenter_->shown) s += m.text + "\n";
    return s;
  }

  // Declaration order counts: the runtime is constructed first and destroyed last, so it is there
  // for as long as the folder and the presenter reference are.
  RuntimeScope rs_;
  xbtest::TempDir dir_{"xbreport"};
  std::shared_ptr<TestPresenter> presenter_;
};

// A word of a PDF page as pdftotext -bbox places it, in points from the
// page's top left.
struct Word {
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  double pageWidth = 0, pageHeight = 0;
  std::string text;
};

inline std::vector<Word> pdfWords(const std::string& pdf) {
  std::string html = xbtest::output({"pdftotext", "-bbox", pdf, "-"});
  std::vector<Word> out;
  int page = 0;
  double pw = 0, ph = 0;
  auto attr = [](const std::string& tag, const char* name) {
    // The key includes the equals sign and the opening quote, so atof starts right at the number.
    // A missing attribute gives 0.
    std::string key = std::string(name) + "=\"";
    auto at = tag.find(key);
    return at == std::string::npos ? 0.0 : std::atof(tag.c_str() + at + key.size());
  };
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    size_t close = html.find('>', at);
    if (close == std::string::npos) break;
    std::string tag = html.substr(at, close - at + 1);
    // Page size is remembered here and copied into the words that follow, since a word tag carries
    // just its own box. Pages count from 1.
    if (tag.rfind("<page ", 0) == 0) {
      ++page;
      pw = attr(tag, "width");
      ph = attr(tag, "height");
    } else if (tag.rfind("<word ", 0) == 0) {
      size_t end = html.find("</word>", close);
      // The text is copied as it stands in the markup, so an ampersand in the PDF stays an entity
      // here.
      out.push_back({page, attr(tag, "xMin"), attr(tag, "yMin"), attr(tag, "xMax"), attr(tag, "yMax"), pw, ph,
                     html.substr(close + 1, end - close - 1)});
    }
  }
  return out;
}

// Units of a definition (1/10000 inch) in PDF points.
inline double points(double units) { return units * 72.0 / kUnitsPerInch; }

inline constexpr int kPartners = 20, kPerPartner = 10;

inline std::string partnerCode(int k) {
  std::string s = std::to_string(k);
  // Pads to the width of the C(4) column, 7 giving "0007". k may have at most four digits, because
  // the unsigned subtraction would wrap below zero.
  return std::string(4 - s.size(), '0') + s;
}

// 200 rows: partners 0001..0020 with 10 rows each, suma = row number.
inline Cursor& movements() {
  Cursor& c = session().createCursor("pohyby", parseFieldList("partner C(4), nazov C(30), suma N(10,2), poznamka M"));
  for (int i = 1; i <= kPartners * kPerPartner; ++i) {
    // Integer division puts ten rows under a partner: rows 1 to 10 give 0001, and row 11 gives (11
    // - 1) / 10 + 1 = 2, so 0002.
    c.append({{0, Value::character(partnerCode((i - 1) / kPerPartner + 1))},
              {1, Value::character("Položka " + std::to_string(i))},
              {2, Value::number(i, 10, 2)},
              {3, Value::memo("")}});
  }
  c.goTop();
  return c;
}

// The list report: a group per partner with its sum and count, a grand
// total, and "Strana n z m" in the page footer.
inline Builder listReport(bool newPagePerGroup) {
  Builder b;
  // The order of these calls fixes the band indexes from 0 to 6. Tests that add a field to the
  // detail band pass 3 directly, so a band inserted before it would shift their fields.
  size_t title = b.band(BandKind::Title, 3000);
  size_t ph = b.band(BandKind::PageHeader, 3000);
  size_t gh = b.band(BandKind::GroupHeader, 2500, "partner", newPagePerGroup);
  size_t det = b.band(BandKind::Detail, 2000);
  size_t gf = b.band(BandKind::GroupFooter, 2500);
  size_t pf = b.band(BandKind::PageFooter, 2000);
  size_t sum = b.band(BandKind::Summary, 2500);
  b.field(title, 500, 0, 40000, 2000, "rvar.titul").fontsize = 14;
  b.text(ph, 500, 0, 30000, 1800, "Účtovný denník – čiastky");
  b.line(ph, 2600, 0, 75000);
  b.field(gh, 300, 0, 30000, 1800, "'Partner: ' + partner");
  b.field(det, 200, 1000, 8000, 1700, "partner");
  b.field(det, 200, 10000, 30000, 1700, "nazov");
  b.field(det, 200, 45000, 15000, 1700, "suma", "999999.99").offset = 1;
  b.field(gf, 300, 0, 30000, 1800, "'Spolu za partnera ' + partner + ' (' + ALLTRIM(STR(npocet)) + ' riadkov)'");
  Element& gs = b.field(gf, 300, 45000, 15000, 1800, "suma", "999999.99");
  gs.totaltype = int(Calc::Sum);
  // Restarts the sum at the first group level. The total in the summary band leaves resettotal at
  // its default and so runs over the whole report.
  gs.resettotal = reset::GroupBase + 1;
  gs.offset = 1;
  b.field(pf, 200, 0, 40000, 1700, "'Strana ' + ALLTRIM(STR(_PAGENO)) + ' z ' + ALLTRIM(STR(_PAGETOTAL))");
  b.text(sum, 300, 0, 20000, 1800, "Celkom");
  Element& gt = b.field(sum, 300, 45000, 15000, 1800, "suma", "999999.99");
  gt.totaltype = int(Calc::Sum);
  gt.offset = 1;
  // Counts the rows of the current group for the footer text "(10 riadkov)"; its reset level has
  // to match that of the group sum.
  b.variable("npocet", "partner", Calc::Count, reset::GroupBase + 1);
  return b;
}

inline void setTitle(const std::string& t) {
  auto o = std::make_shared<Object>();
  o->addProperty("titul", Value::character(t));
  vars().declarePublic("rvar");
  vars().assign("rvar", Value::object(o));
}


inline int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  // Steps past the whole match, so overlapping matches count once: "aa" occurs twice in "aaaa".
  // The needle must not be empty, or the search would stay in place.
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace xb::report::testing
