/*
 * Turns a report definition and a cursor into pages of positioned items. compile() prepares the
 * expressions, then run() collects the record numbers of the wanted rows and walks them, updating
 * totals and opening and closing groups. A band is rendered relative to its own top and only then
 * committed to the page, so one that does not fit can be dropped and rendered again after a break.
 * Cursor position, page position and totals are shared state, which makes the order of steps in
 * run() matter. Text measuring goes through callbacks that must be installed first.
 */
#include "xbase/report/layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/expr/expr.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace xb::report {

// ---------------------------------------------------------------- text metrics

namespace {

constexpr int kNoRenderer = 1999;  // "Function is not implemented."

// Built on first use, so metrics can be installed even from another file's static initialiser.
TextMetrics& installed() {
  static TextMetrics m;
  return m;
}

// Both callbacks must be set; one alone counts as no renderer.
const TextMetrics& metrics() {
  const TextMetrics& m = installed();
  if (!m.width || !m.height) throw Error(kNoRenderer, "Report text cannot be measured: no renderer is linked.");
  return m;
}

}  // namespace

void setTextMetrics(TextMetrics m) { installed() = std::move(m); }

double textWidth(const FontSpec& f, const std::string& text) { return metrics().width(f, text); }

double textHeight(const FontSpec& f, const std::string& text, double width, bool wrap) {
  return metrics().height(f, text, width, wrap);
}

// The two pairs of edges are judged separately. With a width of 85000, left 50000 and right 40000
// add up to 90000, so both become 0, while top and bottom stay if they fit the height.
Margins printableArea(const Margins& m, double width, double height) {
  auto edge = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  Margins r{edge(m.left), edge(m.top), edge(m.right), edge(m.bottom)};
  // An area that leaves no room on the page is no area: the whole page serves.
  if (r.left + r.right >= width) r.left = r.right = 0;
  if (r.top + r.bottom >= height) r.top = r.bottom = 0;
  return r;
}

std::string Document::pageText(size_t page) const {
  std::string out;
  // A page index past the end gives an empty text, not an error.
  if (page >= pages.size()) return out;
  for (const Drawn& d : pages[page].items) {
    if (d.kind != Drawn::Kind::Text) continue;
    if (!out.empty()) out += '\n';
    out += d.text;
  }
  return out;
}

// ---------------------------------------------------------------- the run

namespace {

std::string upper(std::string s) {
  // toupper() is undefined for negative values, which a plain char above 127 can be; hence the
  // cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A picture or label text is stored in quotes.
std::string unquote(const std::string& s) {
  std::string t = trim(s);
  // The size check keeps a lone quote from matching itself. 'Total' loses its quotes, while
  // "Total' stays as it is because the two ends differ.
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
    return t.substr(1, t.size() - 2);
  return t;
}

// Running value of a calculation.
struct Accum {
  int64_t n = 0;
  double sum = 0, sumsq = 0;
  std::optional<Value> low, high;
  void clear() { *this = Accum(); }
  // Nulls are skipped before the count, so Count and Average see only rows with a value. A value
  // that is not numeric is counted but adds nothing to the sums.
  void add(const Value& v, Calc c) {
    if (v.isNull()) return;
    ++n;
    if (v.isNumeric()) {
      double d = v.toDouble();
      sum += d;
      sumsq += d * d;
    }
    if (c == Calc::Lowest || c == Calc::Highest) {
      if (!low || compare(v, *low, true) < 0) low = v;
      if (!high || compare(v, *high, true) > 0) high = v;
    }
  }
  Value result(Calc c) const {
    switch (c) {
      case Calc::Count: return Value::number(double(n));
      case Calc::Sum: return Value::number(sum);
      case Calc::Average: return Value::number(n ? sum / double(n) : 0);
      case Calc::Lowest: return low ? *low : Value::number(0);
      case Calc::Highest: return high ? *high : Value::number(0);
      case Calc::Variance:
      case Calc::StdDev: {
        // Mean of the squares less the square of the mean: 2 and 4 give 20 / 2 - 3 * 3 = 1.
        // Rounding can push equal values slightly below zero, which would make the square root
        // NaN, so the result is held at 0.
        double var = n ? sumsq / double(n) - (sum / double(n)) * (sum / double(n)) : 0;
        if (var < 0) var = 0;
        return Value::number(c == Calc::StdDev ? std::sqrt(var) : var);
      }
      default: return Value::number(0);
    }
  }
};

int resetOf(int r) { return r <= 0 ? reset::Report : r; }

// Compiled form and running state of one element. `e` points into the definition, which must
// outlive the run.
struct Item {
  const Element* e = nullptr;
  std::optional<expr::Expr> value;     // fields: the expression; pictures: none
  std::optional<expr::Expr> when;      // print when
  std::string picture;
  std::string label;                   // text labels
  Calc calc = Calc::None;
  int reset = reset::Report;
  Accum acc;
  std::string lastText;
  bool printed = false;
  // Starts at -1, which matches no page number.
  int lastPage = -1;
};

struct Var {
  const Element* e = nullptr;
  std::string name;
  std::optional<expr::Expr> value, initial;
  Calc calc = Calc::None;
  int reset = reset::Report;
  Accum acc;
};

// A band rendered but not yet on a page. The Item pointers refer to the run's items_, so that
// vector must not be resized once rendering has begun.
struct BandOut {
  double height = 0;
  std::vector<Drawn> items;
  std::vector<std::pair<Item*, std::string>> printed;  // norepeat state to commit
};

// One pass over the report: compile() first, then run() once, since run() moves the finished
// document out. The definition, cursor and options are held by reference and must outlive the
// object.
class Run {
 public:
  Run(const Definition& d, Cursor& c, const LayoutOptions& o, int pageTotal)
      : d_(d), cur_(c), opt_(o), scope_(&c), pageTotal_(pageTotal) {}

  // Meaningful only after compile(), which looks for the name in the expression texts.
  bool mentionsPageTotal() const { return pageTotalSeen_; }

  void compile() {
    // items_ runs parallel to the definition's elements, because bands name their objects by
    // element index.
    items_.resize(d_.elements.size());
    for (size_t i = 0; i < d_.elements.size(); ++i) {
      const Element& e = d_.elements[i];
      Item& it = items_[i];
      it.e = &e;
      if (e.objtype == objtype::Field) {
        it.value = compileData(e.expr, e);
        it.picture = unquote(e.picture);
        // Out-of-range totals are pulled to the nearest valid value: 12 becomes 7, -1 becomes 0.
        it.calc = Calc(std::clamp(e.totaltype, 0, 7));
        it.reset = resetOf(e.resettotal);
      } else if (e.objtype == objtype::Text) {
        it.label = unquote(e.expr);
      } else if (e.objtype == objtype::Picture) {
        // 0 a file named in the definition; 1 a general field, 2 an
        // expression: its bytes are the image, or its text names the file.
        std::string file = unquote(e.picture).empty() ? unquote(e.name) : unquote(e.picture);
        if (e.offset == 1 || e.offset == 2) {
          // The name is taken unquoted of nothing, as an expression; only when it is blank does
          // the picture's file text serve as the source.
          std::string source = trim(e.name).empty() ? file : trim(e.name);
          if (!source.empty()) it.value = compileData(source, e);
        } else {
          it.label = file;
        }
      }
      if (!trim(e.supexpr).empty() && e.objtype != objtype::Header && e.objtype != objtype::Band)
        it.when = compileData(e.supexpr, e);
    }
    for (const Band& b : d_.bands) {
      // groups_ must stay in step with the group header bands, as run() uses one index for both. A
      // group without an expression gets a constant key and so holds all the rows.
      if (b.kind == BandKind::GroupHeader) groups_.push_back(compileData(b.expr.empty() ? "''" : b.expr, d_.header));
    }
    for (size_t vi : d_.variables) {
      const Element& e = d_.elements[vi];
      Var v;
      v.e = &e;
      v.name = trim(e.name);
      if (!validVarName(v.name))
        throw Error(2091, "Report definition " + d_.path + " is damaged: the variable in row " +
                              std::to_string(e.recno) + " has no valid name.");
      v.value = compileData(e.expr.empty() ? "0" : e.expr, e);
      v.initial = compileData(trim(e.tag).empty() ? (Calc(e.totaltype) == Calc::None ? "''" : "0") : e.tag, e);
      v.calc = Calc(std::clamp(e.totaltype, 0, 7));
      v.reset = resetOf(e.resetrpt);
      vars_.push_back(std::move(v));
    }
    std::string f = trim(opt_.forClause);
    // The blank is part of the test: "for x > 1" becomes "x > 1", but a name such as FORMAT is
    // left whole.
    if (upper(f.substr(0, 4)) == "FOR ") f = trim(f.substr(4));
    if (!f.empty()) for_ = compileData(f, d_.header);
  }

  Document run() {
    Frame frame;  // the report variables are private to the run
    VarStore& vs = vars();
    vs.declarePrivate("_PAGENO", Value::number(0));
    vs.declarePrivate("_PAGETOTAL", Value::number(pageTotal_));
    // All variables exist before any expression is evaluated, so expressions may refer to
    // variables declared further on.
    for (Var& v : vars_) vs.declarePrivate(v.name, Value::number(0));

    doc_.setup = d_.page;
    doc_.width = d_.page.pageWidth();
    doc_.height = d_.page.pageHeight();
    doc_.margins = printableArea(opt_.margins, doc_.width, doc_.height);

    // The caller's record pointer comes back also when an expression fails.
    struct Restore {
      Cursor& c;
      uint32_t recno;
      bool eof;
      // Also runs while an exception unwinds, where a second one would end the program; that is
      // why errors of the cursor are swallowed here.
      ~Restore() {
        try {
          if (!eof && recno > 0) {
            c.go(recno);
          } else if (eof) {
            // The end is reached again by stepping past the last record; an empty cursor is there
            // already after goBottom().
            c.goBottom();
            if (!c.eof()) c.skip(1);
          }
        } catch (...) {
        }
      }
    } restore{cur_, cur_.recno(), cur_.eof()};
    // Record numbers are gathered before anything is drawn, so the loop below can look ahead and
    // knows which row is the last.
    std::vector<uint32_t> rows;
    if (opt_.wholeCursor) cur_.goTop();
    while (!cur_.eof()) {
      if (!for_ || test(*for_, d_.header)) rows.push_back(cur_.recno());
      cur_.skip(1);
    }

    for (Var& v : vars_) resetVar(v);
    const Band* title = d_.band(BandKind::Title);
    const Band* summary = d_.band(BandKind::Summary);
    const Band* detail = d_.band(BandKind::Detail);
    const Band* detailHead = d_.band(BandKind::DetailHeader);
    const Band* detailFoot = d_.band(BandKind::DetailFooter);
    std::vector<const Band*> heads = d_.groupHeaders();
    heads_ = heads;
    open_.assign(heads.size(), false);
    doc_.records = rows.size();

    // The title and the first page header are drawn before the row loop and need the first record
    // to be current.
    if (!rows.empty()) cur_.go(rows.front());
    // A title with its own page gets a complete page with header and footers; otherwise it is
    // drawn above the page header of page one.
    if (title && title->newPage) {
      startPage(false);
      place(*title, 0, true);
      finishPage();
      startPage(true);
    } else {
      startPage(true, title);
    }

    std::vector<Value> keys(heads.size()), next(heads.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      cur_.go(rows[i]);
      // Index of the outermost group that begins with this row. The first row opens them all (0);
      // with no change it equals heads.size() and the header loop does nothing.
      size_t changed = 0;
      if (i > 0) {
        changed = heads.size();
        for (size_t g = 0; g < heads.size(); ++g) {
          if (next[g].kind() != keys[g].kind() || compare(next[g], keys[g], true) != 0) {
            changed = g;
            break;
          }
        }
      }
      // The keys of later rows were already worked out by the look-ahead of the previous round.
      for (size_t g = 0; g < heads.size(); ++g) keys[g] = i > 0 ? next[g] : eval(groups_[g], d_.header);
      for (size_t g = changed; g < heads.size(); ++g) {
        const Band& h = *heads[g];
        // The empty-page test avoids a blank page when an outer group has just broken. Group g is
        // not open yet, so startPage() repeats only the headers of groups that are.
        if (h.newPage && !pageEmpty()) {
          finishPage();
          if (h.resetPage) pageNo_ = 0;
          startPage(false);
        }
        groupChangedAt_ = int(g) + 1;
        place(h, 0, false);
        // Set after placing: if place() itself breaks the page, startPage() must not print this
        // header as a repeat as well.
        open_[g] = true;
      }
      groupChangedAt_ = 0;
      // The detail header opens each run of details: at the start and
      // after every group change.
      if (detailHead && (i == 0 || changed < heads.size())) place(*detailHead, 0, false);
      // Variables come before field totals and the detail band, because those expressions may read
      // them. They are updated in definition order, so a later variable sees the new value of an
      // earlier one.
      for (Var& v : vars_) updateVar(v);
      for (Item& it : items_)
        if (it.calc != Calc::None && it.value) it.acc.add(eval(*it.value, *it.e), it.calc);
      place(*detail, 0, false, true);
      lastPlaced_ = rows[i];

      // Which groups end with this row: compare with the next row's keys.
      size_t ending = 0;
      if (i + 1 < rows.size()) {
        cur_.go(rows[i + 1]);
        ending = heads.size();
        for (size_t g = 0; g < heads.size(); ++g) {
          next[g] = eval(groups_[g], d_.header);
          if (ending == heads.size() &&
              (next[g].kind() != keys[g].kind() || compare(next[g], keys[g], true) != 0))
            ending = g;
        }
        // Footers and totals of the ending groups belong to the current row, so the cursor returns
        // before they are drawn.
        cur_.go(rows[i]);
      }
      if (detailFoot && (i + 1 == rows.size() || ending < heads.size())) {
        flushRow();
        place(*detailFoot, 0, false);
      }
      // Closes from the innermost group outwards. With three groups and ending = 1, group index 2
      // closes first, then 1, and 0 stays open.
      for (size_t g = heads.size(); g-- > ending;) {
        flushRow();
        if (const Band* f = d_.groupFooter(int(g) + 1)) place(*f, 0, false);
        open_[g] = false;
        // The reset follows the footer, which still has to show the group's totals.
        resetFrom(reset::GroupBase + int(g) + 1);
      }
    }
    flushRow();
    if (summary) {
      if (summary->newPage) {
        finishPage();
        startPage(false);
      }
      place(*summary, 0, true);
    }
    finishPage();

    return std::move(doc_);
  }

 private:
  expr::Expr compileData(const std::string& text, const Element& e) {
    // A plain text search: the name inside a string literal also counts, which costs no more than
    // a second pass.
    if (upper(text).find("_PAGETOTAL") != std::string::npos) pageTotalSeen_ = true;
    try {
      return expr::Expr::compile(text, {.origin = expr::Origin::Data});
    } catch (const Error& ex) {
      throw located(ex, e, text);
    }
  }
  // The error number is kept, so handlers that test it still work; only the text gains the report,
  // row and expression.
  Error located(const Error& ex, const Element& e, const std::string& text) const {
    return Error(ex.number(), ex.text() + " (report " + d_.path + ", row " + std::to_string(e.recno) + ": " +
                                  trim(text) + ")");
  }
  Value eval(const expr::Expr& x, const Element& e) {
    try {
      return x.eval(scope_);
    } catch (const Error& ex) {
      throw located(ex, e, x.text());
    }
  }
  bool test(const expr::Expr& x, const Element& e) {
    try {
      return x.test(scope_);
    } catch (const Error& ex) {
      throw located(ex, e, x.text());
    }
  }

  // A picture's file: as the program finds files (the default folder, the
  // search path), else beside the definition; "" when there is none.
  std::string pictureFile(const std::string& name) const {
    if (name.empty()) return {};
    try {
      if (auto f = os::findFile(name)) return *f;
    } catch (const Error&) {
      return {};
    }
    std::error_code ec;
    std::filesystem::path beside = std::filesystem::path(d_.path).parent_path() / name;
    // The error_code form reports a failure as "not a file" instead of throwing.
    if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
    return {};
  }

  void resetVar(Var& v) {
    v.acc.clear();
    vars().assign(v.name, eval(*v.initial, *v.e));
  }
  void updateVar(Var& v) {
    Value x = eval(*v.value, *v.e);
    if (v.calc == Calc::None) {
      vars().assign(v.name, x);
      return;
    }
    v.acc.add(x, v.calc);
    vars().assign(v.name, v.acc.result(v.calc));
  }
  // Calculations that start again at `level` (a group: that group and the
  // inner ones).
  void resetFrom(int level) {
    auto hit = [&](int r) {
      if (level >= reset::GroupBase) return r >= level;
      return r == level;
    };
    for (Var& v : vars_)
      if (hit(v.reset)) resetVar(v);
    for (Item& it : items_)
      if (it.calc != Calc::None && hit(it.reset)) it.acc.clear();
  }

  // The printable area's edges on the page: every band lies between them.
  double leftEdge() const { return doc_.margins.left + d_.leftMargin; }
  double topEdge() const { return doc_.margins.top; }
  double bottomEdge() const { return doc_.height - doc_.margins.bottom; }
  // Lowest position for body bands. Both footers are taken off, so the column footer can be drawn
  // exactly here with the page footer beneath it.
  double limit() const {
    double h = bottomEdge();
    if (const Band* f = d_.band(BandKind::PageFooter)) h -= f->height;
    if (const Band* f = d_.band(BandKind::ColumnFooter)) h -= f->height;
    return h;
  }
  // With a left edge of 5000, a column width of 25000 and a spacing of 1000, column 2 starts at
  // 5000 + 2 * 26000 = 57000.
  double columnX(int c) const {
    double printable = doc_.width - doc_.margins.left - doc_.margins.right;
    double w = d_.columnWidth > 0 ? d_.columnWidth : printable - d_.leftMargin;
    return leftEdge() + c * (w + d_.columnSpacing);
  }
  // The column test matters: the top of a second column also has y_ at bodyTop_, yet the page is
  // already in use.
  bool pageEmpty() const { return y_ <= bodyTop_ + 0.5 && col_ == 0; }

  void startPage(bool first, const Band* title = nullptr) {
    ++pageNo_;
    // Assigned before any band is drawn, so headers show the new number.
    vars().assign("_PAGENO", Value::number(pageNo_));
    doc_.pages.push_back(Page{pageNo_, {}});
    y_ = topEdge();
    col_ = 0;
    rowHeight_ = 0;
    newPage_ = true;
    if (first && title) draw(*title, leftEdge(), true);
    if (const Band* ph = d_.band(BandKind::PageHeader)) draw(*ph, leftEdge(), true);
    if (const Band* ch = d_.band(BandKind::ColumnHeader)) {
      for (int c = 0; c < d_.columns; ++c) drawAt(*ch, columnX(c), y_);
      // The headers stand side by side, so the position moves down once, not once per column.
      y_ += ch->height;
    }
    bodyTop_ = y_;
    // Groups that go on from the last page show their header again when
    // they ask for it (outermost first).
    if (!first) {
      for (size_t g = 0; g < heads_.size() && g < open_.size(); ++g) {
        if (!open_[g] || !heads_[g]->reprintHeader) continue;
        BandOut o = render(*heads_[g], leftEdge());
        commit(o, y_);
        y_ += o.height;
      }
      // Repeated headers count as part of the page's top: a page holding nothing else is still
      // empty, and further columns start below them.
      bodyTop_ = y_;
    }
  }

  // Completes the page but opens no new one; a caller that goes on must call startPage().
  void finishPage() {
    flushRow();
    // The footers show the page's own last record, also when the break came
    // with the next record's band.
    uint32_t here = cur_.recno();
    bool back = lastPlaced_ > 0 && !cur_.eof() && here != lastPlaced_;
    if (back) cur_.go(lastPlaced_);
    if (const Band* cf = d_.band(BandKind::ColumnFooter)) {
      for (int c = 0; c < d_.columns; ++c) drawAt(*cf, columnX(c), limit());
    }
    if (const Band* pf = d_.band(BandKind::PageFooter)) drawAt(*pf, leftEdge(), bottomEdge() - pf->height);
    // Comes after the footers, which print the page totals, and while the page's last record is
    // still current.
    resetFrom(reset::Page);
    resetFrom(reset::Column);
    if (back) cur_.go(here);
  }

  // Ends a partly filled row of side-by-side details by moving below its tallest cell. Does
  // nothing when no row is begun, so it can be called freely.
  void flushRow() {
    if (d_.across && col_ > 0) {
      y_ += rowHeight_;
      col_ = 0;
      rowHeight_ = 0;
    }
  }

  // Draws a band at the current position, full width.
  void draw(const Band& b, double x, bool) {
    BandOut o = render(b, x);
    commit(o, y_);
    y_ += o.height;
  }
  // Leaves y_ alone, which is why footers and column headers can go to fixed places.
  void drawAt(const Band& b, double x, double y) {
    BandOut o = render(b, x);
    commit(o, y);
  }

  // Places a body band (group header/footer, detail, title, summary), moving
  // to a new column or page when it does not fit.
  void place(const Band& b, double, bool fullWidth, bool isDetail = false) {
    bool multi = d_.columns > 1 && !fullWidth;
    if (multi && d_.across && isDetail) {
      BandOut o = render(b, columnX(col_));
      // Only the first cell of a row may break the page, so a row is not split between two pages.
      // The half unit absorbs rounding.
      if (col_ == 0 && y_ + o.height > limit() + 0.5 && !pageEmpty()) {
        finishPage();
        startPage(false);
        o = render(b, columnX(col_));
      }
      commit(o, y_);
      rowHeight_ = std::max(rowHeight_, o.height);
      if (++col_ >= d_.columns) flushRow();
      newPage_ = false;
      return;
    }
    if (multi && d_.across) flushRow();
    int column = multi ? col_ : 0;
    BandOut o = render(b, multi ? columnX(column) : leftEdge());
    // A band too tall for any page would break forever; on an empty page it is placed regardless
    // and runs over.
    if (y_ + o.height > limit() + 0.5 && !pageEmpty()) {
      if (multi && !d_.across && col_ + 1 < d_.columns) {
        ++col_;
        y_ = bodyTop_;
      } else {
        finishPage();
        startPage(false);
      }
      // Rendered anew because the break changes the page number, the page totals and perhaps the
      // column, and with them texts and positions.
      o = render(b, multi ? columnX(col_) : leftEdge());
    }
    commit(o, y_);
    y_ += o.height;
    newPage_ = false;
  }

  // Turns band positions into page positions and moves the items out, so a BandOut can be
  // committed only once. Suppression state is recorded here, not in render(), so a discarded
  // rendering leaves no trace in it.
  void commit(BandOut& o, double y) {
    Page& p = doc_.pages.back();
    for (Drawn& d : o.items) {
      d.y += y;
      p.items.push_back(std::move(d));
    }
    for (auto& [it, text] : o.printed) {
      it->lastText = text;
      it->printed = true;
      it->lastPage = pageNo_;
    }
  }

  static Color color(int r, int g, int b, Color def) {
    // One negative part makes the whole colour unset: -1, 0, 0 gives the default, while 300, 0, 0
    // gives 255, 0, 0.
    if (r < 0 || g < 0 || b < 0) return def;
    return {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
  }

  FontSpec font(const Element& e) const {
    FontSpec f;
    if (!e.fontface.empty()) f.face = e.fontface;
    if (e.fontsize > 0) f.size = e.fontsize;
    f.style = e.fontstyle;
    return f;
  }

  std::string display(const Item& it, const Value& v) const {
    if (v.isNull()) return ".NULL.";
    std::string s = transform(v, it.picture);
    // With a picture the blanks belong to the format and are kept.
    if (it.picture.empty()) s = trim(s);
    return s;
  }

  // Evaluates the objects of a band; positions relative to the band's top.
  BandOut render(const Band& b, double x0) {
    BandOut o;
    o.height = b.height;
    struct Placed {
      size_t drawn;
      double top, growth;
      const Element* e;
    };
    std::vector<Placed> placed;
    for (size_t idx : b.items) {
      Item& it = items_[idx];
      const Element& e = *it.e;
      if (it.when && !test(*it.when, e)) continue;
      Drawn d;
      d.x = x0 + e.hpos;
      // Elements carry design positions: vpos 12500 in a band whose designTop is 10000 lies 2500
      // below the band's top.
      d.y = e.vpos - b.designTop;
      d.w = e.width;
      d.h = e.height;
      d.pen = color(e.penred, e.pengreen, e.penblue, {0, 0, 0});
      d.fill = color(e.fillred, e.fillgreen, e.fillblue, {255, 255, 255});
      d.penWidth = e.pensize;
      d.penPattern = e.penpat;
      d.fillPattern = e.fillpat;
      d.font = font(e);
      double growth = 0;
      switch (e.objtype) {
        case objtype::Text:
        case objtype::Field: {
          d.kind = Drawn::Kind::Text;
          d.align = std::clamp(e.offset, 0, 2);
          d.opaque = e.mode == 0;
          if (e.objtype == objtype::Text) {
            d.text = it.label;
          } else {
            // A calculated field shows its total so far, not the current row's value.
            Value v = it.calc != Calc::None ? it.acc.result(it.calc) : eval(*it.value, e);
            d.text = display(it, v);
            if (e.norepeat) {
              bool again = it.printed && it.lastText == d.text;
              // A repeated value is printed again on a new page if the element asks for it.
              if (again && e.suprpcol > 0 && it.lastPage != pageNo_) again = false;
              if (again && e.supgroup > 0 && groupChangedAt_ > 0 && groupChangedAt_ <= e.supgroup) again = false;
              if (again) continue;
            }
            if (e.norepeat) o.printed.emplace_back(&it, d.text);
          }
          if (e.stretch) {
            d.wrap = true;
            double need = textHeight(d.font, d.text, d.w, true);
            if (need > d.h) {
              // A field 1500 high whose text needs 4500 grows by 3000; text that fits never
              // shrinks it.
              growth = need - d.h;
              d.h = need;
            }
          }
          break;
        }
        case objtype::Line: d.kind = Drawn::Kind::Line; break;
        case objtype::Box:
          d.kind = Drawn::Kind::Box;
          // The offset scales the largest possible radius: a 4000 by 2000 box gets 1000 at 99 and
          // square corners at 0.
          d.radius = std::min(d.w, d.h) / 2.0 * std::clamp(e.offset, 0, 99) / 99.0;
          break;
        case objtype::Picture: {
          d.kind = Drawn::Kind::Picture;
          d.scale = std::clamp(e.general, 0, 2);
          if (it.value) {
            Value v = eval(*it.value, e);
            if (v.kind() == Kind::Binary) d.data = v.str();
            else if (v.isText()) d.text = pictureFile(trim(v.str()));
          } else {
            d.text = pictureFile(it.label);
          }
          if (d.text.empty() && d.data.empty()) continue;
          break;
        }
        default: continue;
      }
      // The size before the push is the index the item is about to get.
      placed.push_back({o.items.size(), d.y, growth, &e});
      o.items.push_back(std::move(d));
    }
    // Objects below a stretched one float down with it when they float.
    double most = 0;
    // Growth is not added up: two objects growing by 1000 and 3000 make the band 3000 higher.
    for (const Placed& p : placed) most = std::max(most, p.growth);
    if (most > 0) {
      for (const Placed& p : placed) {
        if (p.growth > 0 || !(p.e->floats || p.e->bottom)) continue;
        double shift = 0;
        // A floating object moves by the largest growth among stretched objects that start above
        // it; bottom-bound ones follow the band's full growth.
        for (const Placed& q : placed)
          if (q.growth > 0 && q.top < p.top) shift = std::max(shift, q.growth);
        if (p.e->bottom) shift = most;
        o.items[p.drawn].y += shift;
      }
      o.height += most;
    }
    return o;
  }

  const Definition& d_;
  Cursor& cur_;
  const LayoutOptions& opt_;
  DataScope scope_;
  int pageTotal_;
  bool pageTotalSeen_ = false;
  std::vector<Item> items_;
  std::vector<Var> vars_;
  std::vector<expr::Expr> groups_;
  std::optional<expr::Expr> for_;
  Document doc_;
  // The printed number, which a group can restart; it is not an index into doc_.pages.
  int pageNo_ = 0;
  double y_ = 0, bodyTop_ = 0, rowHeight_ = 0;
  int col_ = 0;
  bool newPage_ = true;
  // One-based group whose header is being placed, 0 at other times.
  int groupChangedAt_ = 0;
  // Record number of the last detail placed, 0 before the first; finishPage() returns to it for
  // the footers.
  uint32_t lastPlaced_ = 0;
  std::vector<const Band*> heads_;  // group headers, outermost first
  std::vector<bool> open_;          // which groups have begun and not yet ended
};

}  // namespace

Document layout(const Definition& def, Cursor& cursor, const LayoutOptions& options) {
  // Fails before the cursor moves when nothing can measure text.
  metrics();
  Run first(def, cursor, options, 0);
  first.compile();
  Document doc = first.run();
  if (!first.mentionsPageTotal()) return doc;
  // A fresh Run starts with empty totals and page state, and the first has put the cursor back, so
  // both cover the same rows. The total is the count of pages, even where numbering restarts.
  Run second(def, cursor, options, int(doc.pages.size()));
  second.compile();
  return second.run();
}

}  // namespace xb::report
