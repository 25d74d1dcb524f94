// Helpers of the printing object's tests: a program folder that is the
// current folder with the report folder "ZOSTAVY" on the search path, the
// settings the object reads, a recording print system, a report list table
// written as a DBF with memos, report definitions made with the engine's
// builder, a host form, and recording doubles of the desktop hooks.
#pragma once

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "books/otlac.h"
#include "books/tests/books_test_support.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/report/definition.h"
#include "xbase/report/printing.h"
#include "xbase/report/tests/report_support.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/value/runtime.h"

namespace trav::otlactest {

using bookstest::C;
using bookstest::Cells;
using bookstest::Fields;
using bookstest::L;
using bookstest::N;
using xb::Value;
namespace fs = std::filesystem;
namespace rep = xb::report;

inline Fields listFields() {
  Fields f = {xb::dbf::field("reportname", 'C', 20)};
  for (int i = 1; i <= 6; ++i) f.push_back(xb::dbf::field("report" + std::to_string(i), 'C', 20));
  for (auto x : {xb::dbf::field("reporttype", 'C', 1), xb::dbf::field("text", 'C', 40),
                 xb::dbf::field("cielalias", 'C', 20), xb::dbf::field("typdat", 'N', 1),
                 xb::dbf::field("programfox", 'C', 40), xb::dbf::field("programsql", 'M', 10),
                 xb::dbf::field("zdrojalias", 'C', 20), xb::dbf::field("cislo", 'N', 4),
                 xb::dbf::field("prem1", 'M', 10), xb::dbf::field("prem2", 'M', 10), xb::dbf::field("prem3", 'M', 10),
                 xb::dbf::field("prem4", 'M', 10), xb::dbf::field("vertposun", 'L', 1),
                 xb::dbf::field("lnotwhere", 'L', 1)})
    f.push_back(x);
  return f;
}

// A form with run-time properties, made active.
inline std::shared_ptr<xb::Object> hostForm(const std::map<std::string, Value>& props) {
  auto f = std::make_shared<xb::Object>();
  for (const auto& [k, v] : props) f->addProperty(k, v);
  xb::forms().add(f);
  return f;
}

struct Recorded {
  struct Preview {
    std::string file, forClause, caption;
    bool listener = false;
    std::vector<std::string> rows;  // first field of every row of the selected cursor
  };
  std::vector<Preview> previews;
  std::vector<std::pair<std::string, std::vector<Value>>> forms;
  std::vector<std::string> designed;
  std::vector<std::string> rawPieces;
  bool rawFinished = false;
};

class RecordingRaw : public RawOutput {
 public:
  explicit RecordingRaw(Recorded& r) : r_(r) {}
  bool write(const std::string& b) override {
    r_.rawPieces.push_back(b);
    return true;
  }
  bool finish() override { return r_.rawFinished = true; }

 private:
  Recorded& r_;
};

// The first field of every row of the selected cursor, from its top.
inline std::vector<std::string> selectedRows() {
  std::vector<std::string> out;
  xb::Cursor* c = xb::session().current();
  if (!c) return out;
  c->goTop();
  while (!c->eof()) {
    out.push_back(xb::alltrim(c->get(0).isText() ? c->get(0).str() : xb::str(c->get(0).toDouble(), 10, 0)));
    c->skip();
  }
  c->goTop();
  return out;
}

struct Program : bookstest::Firm {
  std::shared_ptr<rep::RecordingPrintSystem> printers = std::make_shared<rep::RecordingPrintSystem>();
  Recorded rec;
  int dialogs = 0;
  xbtest::TempDir trash{"otlactrash"};

  Program() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_DATA_HOME", trash.str().c_str(), 1);
    fs::create_directories(path("ZOSTAVY"));
    xb::os::setSearchPath(path("ZOSTAVY"));
    auto pub = [](const char* n, Value v) { xb::vars().declarePublic(n).value = v; };
    pub("cdabaini", C("QVAROINI"));
    pub("e_cesta", C(dir.str()));
    pub("e_region", C("SK"));
    pub("e_jazyk", C("SK"));
    pub("e_mena", C("EUR"));
    pub("e_prdefa", C(" "));
    pub("pfilter", C(""));
    xb::vars().declarePublic("rvar");
    app->cdirhwprofil = path("hwprofily/PC1");
    xb::rt().set.date = xb::DateFormat::German;
    xb::rt().set.century = true;
    printers->installed = {{.name = "Kancelaria"}, {.name = "Sklad"}};
    printers->defaultName = "Kancelaria";
    printers->keepDir = path("jobs");
    fs::create_directories(path("jobs"));
    rep::printConfig().system = printers;
    rep::printConfig().printDialog = [this](rep::PrinterSettings&) {
      ++dialogs;
      return true;
    };
    auto& h = otlacHooks();
    h.preview = [this](const std::string& f, const std::string& fc, const std::string& cap, bool l) {
      rec.previews.push_back({f, fc, cap, l, selectedRows()});
    };
    h.openForm = [this](const std::string& f, const std::vector<Value>& a) { rec.forms.push_back({f, a}); };
    h.designer = [this](const std::string& f) { rec.designed.push_back(f); };
    h.rawOutput = [this](const std::string&) { return std::make_unique<RecordingRaw>(rec); };
  }

  // The report list QVARREPO (or `name`) with `rows`.
  void reportList(const std::vector<Cells>& rows, const std::string& name = "QVARREPO") {
    Fields f = listFields();
    std::vector<std::vector<Value>> out;
    for (const auto& cells : rows) {
      Cells c = cells;
      for (const auto& fd : f)
        if (fd.type == 'M') {
          bool given = false;
          for (auto& [k, v] : c)
            if (xb::lower(k) == xb::lower(fd.name)) {
              v = Value::memo(v.str());
              given = true;
            }
          if (!given) c[fd.name] = Value::memo("");
        }
      out.push_back(bookstest::rowOf(f, c));
    }
    xb::createTableWithRows(path(name + ".dbf"), f, out);
  }
  // A report with a title label, a field of `expr` and a text label in the
  // detail band; `orientation` in its header.
  std::string report(const std::string& file, const std::string& expr = "nazov", const std::string& label = "Zoznam",
                     const std::string& headerExpr = "ORIENTATION=1\r\nPAPERSIZE=9\r\n") {
    rep::testing::Builder b(xb::upper(xb::os::justExt(file)) == "LBX");
    b.d.header.expr = headerExpr;
    size_t ph = b.band(rep::BandKind::PageHeader, 3000);
    size_t det = b.band(rep::BandKind::Detail, 2000);
    b.text(ph, 200, 500, 8000, 1500, label);
    b.field(det, 200, 500, 20000, 1500, expr);
    b.save(file);
    return file;
  }
  std::string zostava(const std::string& name) { return path("ZOSTAVY/" + name); }

  std::vector<std::string> messages(const char* kind = "MESSAGEBOX") const {
    std::vector<std::string> out;
    for (const auto& s : shown->shown)
      if (s.kind == kind) out.push_back(s.text);
    return out;
  }
  const xb::TestPresenter::Shown* lastBox() const {
    for (auto it = shown->shown.rbegin(); it != shown->shown.rend(); ++it)
      if (it->kind == "MESSAGEBOX") return &*it;
    return nullptr;
  }
  std::string jobText(size_t i) {
    return xbtest::output({"pdftotext", "-layout", printers->jobs.at(i).file, "-"});
  }
  std::shared_ptr<otlac> printing() {
    auto o = std::make_shared<otlac>();
    o->Init();
    return o;
  }
  bool open(const std::string& alias) { return xb::session().used(alias); }
};

// Runs of blanks as one blank (pdftotext lays columns out with several).
inline std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

// The source table of the data kinds: `sklad` with numbered rows.
inline void stockTable(Program& p, const std::vector<std::pair<std::string, double>>& rows) {
  std::vector<Cells> cells;
  for (const auto& [n, q] : rows) cells.push_back({{"nazov", C(n)}, {"mnozstvo", N(q)}});
  p.table("sklad", {xb::dbf::field("nazov", 'C', 20), xb::dbf::field("mnozstvo", 'N', 6)}, cells);
  xb::UseOptions o;
  o.table = p.path("sklad.dbf");
  o.alias = "sklad";
  o.newArea = true;
  o.exclusive = false;
  xb::session().use(o);
}

}  // namespace trav::otlactest
