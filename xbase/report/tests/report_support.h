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
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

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
    Element e;
    e.objtype = objtype::Band;
    e.objcode = int(k);
    e.height = height;
    e.expr = expr;
    e.pagebreak = newPage;
    d.elements.push_back(e);
    tops.push_back(next);
    next += height + kBandBar;
    return tops.size() - 1;
  }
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
    os::setDefaultFolder(dir_.str());
    presenter_ = std::make_shared<TestPresenter>();
    setPresenter(presenter_);
  }
  std::string path(const std::string& name) const { return dir_ / name; }

  std::string pdfText(const std::string& pdf, int page = 0) {
    std::vector<std::string> argv = {"pdftotext", "-layout"};
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {pdf, "-"});
    return xbtest::output(argv);
  }
  int pdfPages(const std::string& pdf) {
    std::string info = xbtest::output({"pdfinfo", pdf});
    auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }
  std::string pdfInfo(const std::string& pdf) { return xbtest::output({"pdfinfo", pdf}); }
  std::string errors() const {
    std::string s;
    for (const auto& m : presenter_->shown) s += m.text + "\n";
    return s;
  }

  RuntimeScope rs_;
  xbtest::TempDir dir_{"xbreport"};
  std::shared_ptr<TestPresenter> presenter_;
};

inline int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace xb::report::testing
