/*
 * Turns the accounting journal into an income statement, a balance sheet and a cash flow
 * statement, filling template tables row by row. vytvoruc condenses the journal into the work
 * table pden, loadPden caches it in pden_, and sumPden adds up the cached rows that match a
 * template row's account list. The medz_ methods then build subtotals in place, in full amounts or
 * in thousands. Results pass between the statements through c_vysl and the open aliases vysled and
 * rozvaha, so the income statement must run first, then the balance sheet, then the cash flow, and
 * the rounding last.
 */
#include "statements/vyp_vykazy.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <map>
#include <optional>
#include <tuple>

#include "frame/opendbf.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav::statements {

using xb::Value;

namespace {

constexpr int kStop = 16;
const char* const kNoWork = "Pomocné údaje neboli správne vytvorené,výpočet sa neuskutoční...";

// Blanks inside the text go too, not just at the ends: "50 1" becomes "501".
std::string strip(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// One open template in its processing order; every write goes straight to
// the table (the cursors are unbuffered).
struct Tab {
  // Borrowed from the session, not owned. May be null, and then rows stays empty.
  xb::Cursor* c = nullptr;
  // Record numbers rather than positions, so the list stays usable after the cursor moves or
  // changes its order.
  std::vector<uint32_t> rows;

  // Rows in table order, or in the cursor's current order with `inOrder`;
  // an order a report left on the alias is put back afterwards.
  explicit Tab(xb::Cursor* cur, bool inOrder = false) : c(cur) {
    if (!c) return;
    const std::string kept = c->order();
    if (!inOrder && !kept.empty()) c->setOrder("");
    c->goTop();
    while (!c->eof()) {
      rows.push_back(c->recno());
      c->skip(1);
    }
    if (!inOrder && !kept.empty()) c->setOrder(kept);
  }
  bool has(const char* f) const { return c->hasField(f); }
  // Record 0 stands for "no row" and an unknown field counts as empty, so results of row() and
  // after() can be passed on unchecked: reads give 0 or empty text and put does nothing. A real
  // access moves the shared cursor to that record.
  double n(uint32_t rec, const std::string& f) const {
    if (!rec || !c->hasField(f)) return 0;
    c->go(rec);
    Value v = c->get(f);
    return v.kind() == xb::Kind::Null ? 0 : v.toDouble();
  }
  std::string s(uint32_t rec, const std::string& f) const {
    if (!rec || !c->hasField(f)) return {};
    c->go(rec);
    return c->get(f).str();
  }
  std::string mark(uint32_t rec, const std::string& f) const { return xb::alltrim(s(rec, f)); }
  // True only for a logical field that holds true; a field of another type counts as false.
  bool flag(uint32_t rec, const std::string& f) const {
    if (!rec || !c->hasField(f)) return false;
    c->go(rec);
    Value v = c->get(f);
    return v.kind() == xb::Kind::Logical && v.asBool();
  }
  void put(uint32_t rec, const std::string& f, double v) const {
    if (!rec || !c->hasField(f)) return;
    c->go(rec);
    c->replace(f, Value::number(v));
  }
  long riadok(uint32_t rec) const { return std::lround(n(rec, "riadok")); }
  // The first row (in processing order) numbered r; 0 when none.
  uint32_t row(long r) const {
    for (uint32_t rec : rows)
      if (riadok(rec) == r) return rec;
    return 0;
  }
  // The row after `rec` in processing order; 0 when none.
  uint32_t after(uint32_t rec, int k = 1) const {
    if (!rec) return 0;
    auto it = std::find(rows.begin(), rows.end(), rec);
    // With rows {5, 7, 9}, after(7) is 9 and after(7, 2) is 0, because only two entries remain
    // counting 7 itself.
    if (it == rows.end() || rows.end() - it <= k) return 0;
    return *(it + k);
  }
  // Runs of consecutive `visible` rows with a non-empty `markCol` replace the
  // value of the visible row directly above them, walking up from the end.
  void groupSums(const std::string& markCol, const std::function<bool(uint32_t)>& visible,
                 const std::vector<std::string>& cols) const {
    // Example: a head with an empty mark followed by marked rows of 10 and 20 gets 30. A head with
    // no marked row directly below keeps its own value, and a run with no head above it is
    // dropped. Rows that are not visible neither add to a run nor end it.
    std::vector<double> sum(cols.size(), 0);
    bool inRun = false;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (!visible(*it)) continue;
      if (!mark(*it, markCol).empty()) {
        for (size_t i = 0; i < cols.size(); ++i) sum[i] += n(*it, cols[i]);
        inRun = true;
      } else if (inRun) {
        for (size_t i = 0; i < cols.size(); ++i) put(*it, cols[i], sum[i]);
        std::fill(sum.begin(), sum.end(), 0);
        inRun = false;
      }
    }
  }
};

xb::Cursor* aliasCursor(const std::string& alias) { return xb::session().cursor(alias); }

}  // namespace

bool Podmienka::matches(const std::string& value) const {
  // Accounts match by prefix: entry "501" accepts "501100" but not "511000", and only the first 9
  // characters of an entry count. The other kinds need the whole trimmed value to equal an entry.
  if (druh_ == Druh::Ucty) {
    for (const auto& e : entries_) {
      std::string p = xb::left(strip(e), 9);
      if (value.compare(0, p.size(), p) == 0 && value.size() >= p.size()) return true;
    }
    return false;
  }
  const std::string v = xb::alltrim(value);
  for (const auto& e : entries_)
    if (v == e) return true;
  return false;
}

XB_DEFINE_CLASS(vyp_vykazy, xb::Object, b) {
  b.prop("typuct", &vyp_vykazy::typuct)
      .prop("c_vysl", &vyp_vykazy::c_vysl)
      .prop("c_nvysl", &vyp_vykazy::c_nvysl)
      .prop("nteplomer", &vyp_vykazy::nteplomer)
      .prop("cpopis", &vyp_vykazy::cpopis);
  // Callers by name may leave the argument out, which means 0, empty text or false. The returned
  // true says only that the call was made, not that the calculation succeeded.
  b.method("nteplomer_assign", [](vyp_vykazy& o, std::vector<Value>& a) {
    o.nteplomer_assign(a.empty() ? 0 : a[0].toDouble());
    return Value::logical(true);
  });
  b.method("cpopis_assign", [](vyp_vykazy& o, std::vector<Value>& a) {
    o.cpopis_assign(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
  b.method("vyp_komplet", [](vyp_vykazy& o, std::vector<Value>& a) {
    o.vyp_komplet(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
}

void registerStatementClasses() { xb::registerClass<vyp_vykazy>("vyp_vykazy"); }

vyp_vykazy::vyp_vykazy() { Init(); }

void vyp_vykazy::Init() {
  // Only the first character of a scalar text variable p_uct is used. The letter picks the
  // template tables and the fixed row numbers used below, so it must never stay empty; "N" is the
  // fallback.
  const xb::Variable* v = xb::vars().find("p_uct");
  if (v && !v->isArray() && v->value.isText()) typuct = xb::left(xb::alltrim(v->value.str()), 1);
  if (typuct.empty()) typuct = "N";
}

std::vector<std::string> vyp_vykazy::nahrria(const std::string& vyraz) {
  std::vector<std::string> out;
  size_t start = 0;
  // Splits at commas and trims only the last piece: "501 ,52 " gives "501 " and "52". Empty input
  // gives one empty entry, so the list is never empty.
  for (;;) {
    size_t c = vyraz.find(',', start);
    if (c == std::string::npos) {
      out.push_back(xb::alltrim(vyraz.substr(start)));
      break;
    }
    out.push_back(vyraz.substr(start, c - start));
    start = c + 1;
  }
  return out;
}

Podmienka vyp_vykazy::nahrada(const std::string& vyraz, const std::string& zevys) {
  // A blank list must become an empty condition here, since nahrria would return one empty entry
  // for it; sumPden answers an empty condition with 0.
  if (xb::alltrim(vyraz).empty()) return {};
  // V and S ask for exact matching against row marks of a statement; any other value means account
  // prefixes.
  const std::string z = xb::upper(xb::alltrim(zevys));
  Podmienka::Druh d = z == "V" ? Podmienka::Druh::Vysledovka
                      : z == "S" ? Podmienka::Druh::Suvaha
                                 : Podmienka::Druh::Ucty;
  return Podmienka(d, nahrria(vyraz));
}

double vyp_vykazy::natis(double x) {
  // Works in whole hundredths to keep binary fractions from tipping a half. Halves go away from
  // zero: 1500.00 is 150000, plus 50000 makes 200000, giving 2; 1499.99 gives 1 and -1500.00 gives
  // -2.
  const long long c = std::llround(x * 100);
  const long long a = (std::llabs(c) + 50000) / 100000;
  return double(c < 0 ? -a : a);
}
double vyp_vykazy::natis_trunc(double x) {
  // Cuts towards zero instead of rounding: 1999.99 gives 1 and -1999.99 gives -1.
  const long long c = std::llround(x * 100);
  const long long a = std::llabs(c) / 100000;
  return double(c < 0 ? -a : a);
}
double vyp_vykazy::kluc(double x) {
  // Distance of the part below one thousand from 500, ignoring the sign: 12499 leaves 499 and
  // gives 1, while 12010 leaves 10 and gives 490. The smaller the key, the less a shift by one
  // thousand distorts the row.
  const long long c = std::llabs(std::llround(x * 100));
  return std::fabs(500.0 - double(c % 100000) / 100.0);
}

// ---- work table ----

bool vyp_vykazy::vytvoruc(bool) {
  nteplomer_assign(10);
  auto& s = xb::session();
  const int selected = s.selected();
  try {
    if (s.used("pden")) s.closeAlias("pden");
    // The journal is closed after reading only if it was opened here, so a caller's open journal
    // stays open.
    const bool wasOpen = s.used("dennik");
    if (!wasOpen && !opendbf("dennik")) return false;
    xb::Cursor& j = s.need("dennik");
    const int wu = std::max(1, j.fieldWidth("ucet"));
    const int ws = std::max(1, j.hasField("stredisko") ? j.fieldWidth("stredisko") : 1);
    // A missing variable, or one that holds no date, counts as day 0.
    auto dateOf = [](const char* name) {
      const xb::Variable* d = xb::vars().find(name);
      return d && !d->isArray() && d->value.isDateKind() ? d->value.julian() : 0;
    };
    const int32_t zac = dateOf("zac_ob"), kon = dateOf("kon_ob");
    using Key = std::pair<std::string, std::string>;
    struct Sum {
      std::string kind;
      double md = 0, dal = 0;
    };
    std::map<Key, Sum> period, opening;
    // The maps sort by key, so these lists keep the order in which each account and centre pair
    // first appears in the journal.
    std::vector<Key> periodOrder, openingOrder;
    j.goTop();
    while (!j.eof()) {
      const std::string ucet = j.get("ucet").str();
      const std::string strd = j.hasField("stredisko") ? j.get("stredisko").str() : std::string();
      const std::string kind = xb::alltrim(j.get("zakltyp").str());
      const Value dv = j.get("datum");
      const int32_t dat = dv.isDateKind() ? dv.julian() : 0;
      const double md = j.get("ma_dat").toDouble(), dl = j.get("dal").toDouble();
      const Key k{ucet, strd};
      if (kind != "Z" && kind != "P" && dat <= kon) {
        auto [it, fresh] = period.try_emplace(k);
        if (fresh) periodOrder.push_back(k);
        it->second.kind = kind;
        it->second.md += md;
        it->second.dal += dl;
      }
      // Rows of kind P belong to the opening balances whatever their date, and the test above
      // keeps them out of the period sums.
      if (kind == "P" || dat < zac) {
        auto [it, fresh] = opening.try_emplace(k);
        if (fresh) openingOrder.push_back(k);
        it->second.md += md;
        it->second.dal += dl;
      }
      j.skip(1);
    }
    if (!wasOpen) s.closeAlias("dennik");
    using xb::dbf::field;
    const std::vector<xb::FieldDef> fields = {field("ucet", 'C', wu), field("zakltyp", 'C', 1),
                                              field("stredisko", 'C', ws), field("ma_dat", 'N', 16, 2),
                                              field("dal", 'N', 16, 2)};
    // Opening rows are all written with kind P. That letter is the one thing that tells them apart
    // once both sets share pden, and loadPden relies on it.
    auto rowsOf = [](const std::map<Key, Sum>& m, const std::vector<Key>& order, const char* forcedKind) {
      std::vector<std::vector<Value>> rows;
      for (const auto& k : order) {
        const Sum& v = m.at(k);
        rows.push_back({Value::character(k.first), Value::character(forcedKind ? forcedKind : v.kind),
                        Value::character(k.second), Value::number(v.md), Value::number(v.dal)});
      }
      return rows;
    };
    const std::string folder = xb::os::addBs(xb::os::defaultFolder());
    xb::createTableWithRows(folder + "pden.dbf", fields, rowsOf(period, periodOrder, nullptr));
    nteplomer_assign(30);
    xb::createTableWithRows(folder + "pstav.dbf", fields, rowsOf(opening, openingOrder, "P"));
    nteplomer_assign(50);
    xb::UseOptions o;
    o.table = folder + "pden.dbf";
    o.alias = "pden";
    o.newArea = true;
    o.exclusive = false;
    xb::Cursor& p = s.use(o);
    {
      // The opening rows go through a temporary table and are appended to pden field for field,
      // which works because both tables are created from the same field list. It has to be closed
      // before its file is deleted.
      xb::UseOptions ps;
      ps.table = folder + "pstav.dbf";
      ps.alias = "pstav";
      ps.newArea = true;
      ps.exclusive = true;
      xb::Cursor& st = s.use(ps);
      st.goTop();
      while (!st.eof()) {
        p.appendRow(st.scatterRow());
        st.skip(1);
      }
      s.closeAlias("pstav");
    }
    xb::os::deleteFiles(folder + "pstav.dbf");
    s.select(selected);
    return loadPden();
  } catch (const xb::Error&) {
    // A half-built pden must not stay open: vyp_komplet takes an open pden as proof that this step
    // succeeded.
    if (s.used("pden")) s.closeAlias("pden");
    if (s.used("pstav")) s.closeAlias("pstav");
    try {
      s.select(selected);
    } catch (const xb::Error&) {
    }
    return false;
  }
}

bool vyp_vykazy::loadPden() {
  pden_.clear();
  xb::Cursor* p = aliasCursor("pden");
  if (!p) return false;
  // The caller's position is put back after the scan, unless it was past the last record.
  const uint32_t keep = p->recno();
  p->goTop();
  while (!p->eof()) {
    pden_.push_back({p->get("ucet").str(), xb::alltrim(p->get("zakltyp").str()) == "P", p->get("ma_dat").toDouble(),
                     p->get("dal").toDouble()});
    p->skip(1);
  }
  if (keep && keep <= p->reccount()) p->go(keep);
  return true;
}

// side: 1 debit − credit, -1 credit − debit, 2 debit only, 3 credit only.
double vyp_vykazy::sumPden(const Podmienka& p, int side, bool openingOnly, bool all) {
  if (p.empty()) return 0;
  double s = 0;
  for (const auto& r : pden_) {
    // openingOnly wins over all; with both false only period rows count. Take an opening debit of
    // 100 and period figures of 40 debit and 10 credit: side 1 gives 100 for openingOnly, 30 for
    // neither and 130 for all. A row counts once even if several entries match it.
    if (openingOnly ? !r.opening : (!all && r.opening)) continue;
    if (!p.matches(r.ucet)) continue;
    switch (side) {
      case 1: s += r.ma_dat - r.dal; break;
      case -1: s += r.dal - r.ma_dat; break;
      case 2: s += r.ma_dat; break;
      default: s += r.dal;
    }
  }
  return s;
}

xb::Cursor* vyp_vykazy::openTemplate(const std::string& alias, const std::string& table, bool exclusive) {
  auto& s = xb::session();
  // An alias that is already open is returned as it is, so table and exclusive matter only on the
  // first opening. The selected work area is left unchanged either way.
  if (xb::Cursor* c = s.cursor(alias)) return c;
  const int selected = s.selected();
  xb::UseOptions o;
  o.table = table;
  o.alias = alias;
  o.newArea = true;
  o.exclusive = exclusive;
  xb::Cursor& c = s.use(o);
  c.setBuffering(1);
  s.select(selected);
  return &c;
}

// ---- income statement ----

bool vyp_vykazy::vyp_vysled() {
  try {
    if (pden_.empty()) loadPden();
    const std::string t = xb::lower(typuct);
    Tab v(openTemplate("vysled", t + "_vysled", false));
    for (uint32_t r : v.rows) {
      v.put(r, "ks", 0);
      v.put(r, "ks_tis", 0);
      if (typuct == "T") v.put(r, "ks_nd_tis", 0);
    }
    for (uint32_t r : v.rows) {
      // Costs are taken as debit minus credit and the rest as credit minus debit, so both normally
      // come out positive and the subtotals can subtract costs explicitly.
      const bool cost = v.mark(r, "nakl") == "N";
      v.put(r, "ks", sumPden(nahrada(v.s(r, "ucty")), cost ? 1 : -1, false, false));
      if (typuct == "T") v.put(r, "ks_ndan", sumPden(nahrada(v.s(r, "ucty_ndan")), cost ? 1 : -1, false, false));
    }
    medz_vysled(false);
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.what(), kStop, "Výpočet výkazov");
    return false;
  }
}

void vyp_vykazy::nmevysl(bool cizaok) {
  xb::Cursor* cur = aliasCursor("vysled");
  if (!cur) return;
  Tab v(cur);
  const std::string M = cizaok ? "ks_tis" : "ks";
  const std::string S = cizaok ? "ks_nd_tis" : "ks_ndan";
  // Row formulas: each sees the values current when it is reached.
  for (uint32_t r : v.rows) {
    const std::string f = v.s(r, "riadky");
    if (xb::alltrim(f).empty()) continue;
    double m = 0, sv = 0;
    // An entry is a row number whose sign says whether to add or subtract: "3,-4" with 100 in row
    // 3 and 30 in row 4 gives 70. A number with no matching row adds nothing.
    for (const auto& e : nahrria(f)) {
      const double k = xb::val(e);
      const uint32_t src = v.row(std::lround(std::fabs(k)));
      if (!src) continue;
      const double sign = k > 0 ? 1 : -1;
      m += sign * v.n(src, M);
      sv += sign * v.n(src, S);
    }
    v.put(r, M, m);
    v.put(r, S, sv);
  }
}

void vyp_vykazy::medz_vysled(bool cizaok) {
  xb::Cursor* cur = aliasCursor("vysled");
  if (!cur) return;
  Tab v(cur);
  // The same formulas serve full amounts and thousands; cizaok only switches the columns, so
  // rounded subtotals are built from rounded rows.
  const std::string M = cizaok ? "ks_tis" : "ks";
  const std::string S = cizaok ? "ks_nd_tis" : "ks_ndan";
  auto val = [&](long r) { return v.n(v.row(r), M); };
  auto set = [&](long r, double x) { v.put(v.row(r), M, x); };
  // Adds the rows numbered a to b whose nakl equals k; rows with another mark are left out.
  auto sumKind = [&](long a, long b, const char* k) {
    double s = 0;
    for (uint32_t r : v.rows) {
      long n = v.riadok(r);
      if (n >= a && n <= b && v.mark(r, "nakl") == k) s += v.n(r, M);
    }
    return s;
  };
  if (typuct == "N" || typuct == "P" || typuct == "T") {
    std::vector<std::string> cols{M};
    if (typuct == "T") cols.push_back(S);
    v.groupSums("ozn_2", [](uint32_t) { return true; }, cols);
  }
  if (typuct == "N" || typuct == "P") {
    // These assignments are order-dependent: row 11 needs the new row 3, and the next subtotal
    // needs the new row 11.
    const bool n = typuct == "N";
    set(3, val(1) - val(2));
    set(11, val(3) + val(4) - val(8));
    const long r1 = n ? 29 : 23, r2 = n ? 47 : 32, r3 = n ? 52 : 37, r4 = n ? 58 : 43;
    if (n)
      set(29, sumKind(12, 28, "V") - sumKind(12, 28, "N") + val(11));
    else
      set(23, sumKind(12, 21, "V") - sumKind(12, 21, "N") + val(11));
    if (n)
      set(47, sumKind(30, 46, "V") - sumKind(30, 46, "N"));
    else
      set(32, sumKind(24, 31, "V") - sumKind(24, 31, "N"));
    // The deduction is found by position, as the row right after r2, not by number. With 100 in
    // r1, 20 in r2 and 30 here, r3 becomes 90.
    const double t = v.n(v.after(v.row(r2)), M);
    if (n) set(51, t);
    set(r3, val(r1) + val(r2) - t);
    // The three rows below r3 are also taken by position, the first minus the other two, so moving
    // or inserting template rows here changes the result.
    const uint32_t a = v.row(r3);
    set(r4, v.n(v.after(a, 1), M) - v.n(v.after(a, 2), M) - v.n(v.after(a, 3), M));
    // The row below r4 is deducted and the one below that receives the result: 90 in r3, 8 in r4
    // and 10 deducted give 88.
    const uint32_t wrow = v.after(v.row(r4));
    const uint32_t res = v.after(wrow);
    const double result = val(r3) + val(r4) - v.n(wrow, M);
    v.put(res, M, result);
    // A pass in thousands overwrites this with the rounded figure, so the balance sheet has to
    // read c_vysl before zaokruhlenie runs.
    c_vysl = result;
    // The control row: every other row but 99, never its own earlier value.
    if (!v.rows.empty()) {
      const uint32_t last = v.rows.back();
      double s = 0;
      for (uint32_t r : v.rows)
        if (r != last && v.riadok(r) != 99) s += v.n(r, M);
      v.put(last, M, s);
    }
  }
  if (typuct == "T" || typuct == "R") {
    nmevysl(cizaok);

    double rev = 0, cost = 0, srev = 0, scost = 0;
    for (uint32_t r : v.rows) {
      bool isRev, isCost;
      if (typuct == "R") {
        isRev = v.mark(r, "vys") == "+";
        isCost = v.mark(r, "vys") == "-";
      } else {
        // In layout T rows with ozn_2 are already contained in the head above them, so only heads
        // count; otherwise those amounts would enter twice.
        const bool head = v.mark(r, "ozn_2").empty();
        isRev = head && v.mark(r, "nakl") == "V";
        isCost = head && v.mark(r, "nakl") == "N";
      }
      if (isRev) rev += v.n(r, M), srev += v.n(r, S);
      if (isCost) cost += v.n(r, M), scost += v.n(r, S);
    }
    const uint32_t res = v.row(typuct == "T" ? 135 : 45);
    v.put(res, M, rev - cost);
    v.put(res, S, srev - scost);
    c_vysl = rev - cost;
    c_nvysl = srev - scost;
    if (typuct == "T") {
      const uint32_t ctl = v.row(994);
      double sm = 0, ss = 0;
      // The control row skips itself, because this method runs again during rounding and would
      // otherwise add its own earlier total.
      for (uint32_t r : v.rows)
        if (v.riadok(r) != 994) sm += v.n(r, M), ss += v.n(r, S);
      v.put(ctl, M, sm);
      v.put(ctl, S, ss);
      // The result row keeps the two columns apart, but the figure handed to the balance sheet is
      // their sum.
      c_vysl += c_nvysl;
    }
  }
}

// ---- balance sheet ----

namespace {
// The balance template in its processing order: layout R by `poradie`.
Tab balanceTab(xb::Cursor* c, bool layoutR) {
  if (!layoutR || !c) return Tab(c);
  // Without a poradie tag the rows fall back to table order instead of failing on an unknown
  // order.
  const std::vector<std::string> tags = c->orderNames();
  bool hasTag = false;
  for (const auto& t : tags)
    if (xb::lower(t) == "poradie") hasTag = true;
  if (!hasTag) return Tab(c);
  const std::string kept = c->order();
  // The order is needed only while Tab collects the record numbers, so the previous one is
  // restored before the cursor is used elsewhere.
  c->setOrder("poradie");
  Tab t(c, true);
  c->setOrder(kept);
  return t;
}
}  // namespace

bool vyp_vykazy::vyp_suvahy() {
  try {
    if (pden_.empty()) loadPden();
    const bool R = typuct == "R";
    xb::Cursor* c = openTemplate("rozvaha", xb::lower(typuct) + "_rozv", R);
    // Layout R was opened for exclusive use because its index tag is built here. The order is then
    // cleared, and balanceTab switches it on only for its own scan.
    if (R) {
      xb::indexOn(*c, "poradie", "poradie");
      c->setOrder("");
    }
    Tab b = balanceTab(c, R);
    for (uint32_t r : b.rows) {
      b.put(r, "ks_br_tis", 0);
      b.put(r, "ks_kor_tis", 0);
      b.put(r, "ps_tis", 0);
    }
    for (uint32_t r : b.rows) {
      const Podmienka u = nahrada(b.s(r, "ucty"));
      double ps = 0, br = 0, pk = 0, kk = 0;
      if (!u.empty()) {
        // Assets are debit minus credit, all other rows credit minus debit. Opening rows alone
        // give ps; opening and period rows together give ks_br.
        const int side = b.mark(r, "aktiva") == "A" ? 1 : -1;
        ps = sumPden(u, side, true, false);
        br = sumPden(u, side, false, true);
        if (side == 1) {
          // Corrections are also debit minus credit, so a credit balance comes out negative and is
          // later added: 1000 gross with a correction of -300 nets to 700.
          const Podmienka k = nahrada(b.s(r, "korekcia"));
          pk = sumPden(k, 1, true, false);
          kk = sumPden(k, 1, false, true);
        }
      }
      b.put(r, "ps", ps);
      b.put(r, "ks_br", br);
      b.put(r, "ps_kor", pk);
      b.put(r, "ks_kor", kk);
    }
    const long resRow = typuct == "N" ? 78 : typuct == "P" ? 71 : typuct == "T" ? 67 : 96;
    const uint32_t res = b.row(resRow);
    // The result comes from the income statement, not from accounts. It must be in place before
    // medz_suvahy so that the subtotals above it include it.
    b.put(res, "ks_br", c_vysl);
    if (R) b.put(res, "ks_br_tis", natis_trunc(b.n(res, "ks_br")) );
    medz_suvahy(false);
    // Netting follows the subtotals and must happen once per calculation, since it folds ps_kor
    // into ps; a second pass would apply the correction twice.
    for (uint32_t r : b.rows) {
      b.put(r, "ps", b.n(r, "ps") + b.n(r, "ps_kor"));
      b.put(r, "ks", b.n(r, "ks_br") + b.n(r, "ks_kor"));
      b.put(r, "ks_tis", b.n(r, "ks_br_tis") + b.n(r, "ks_kor_tis"));
    }
    c->setOrder("");
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.what(), kStop, "Výpočet výkazov");
    return false;
  }
}

void vyp_vykazy::medz_suvahy(bool cizaok) {
  xb::Cursor* c = aliasCursor("rozvaha");
  if (!c) return;
  const bool R = typuct == "R";
  Tab b = balanceTab(c, R);
  const std::vector<std::string> cols = cizaok ? std::vector<std::string>{"ks_br_tis", "ks_kor_tis", "ps_tis"}
                                               : std::vector<std::string>{"ps", "ks_br", "ks_kor", "ps_kor"};
  // The deepest level goes first, because each later call reads heads the previous one has just
  // filled. The visibility tests hide rows already contained in such a head.
  b.groupSums("ozn_3", [](uint32_t) { return true; }, cols);
  b.groupSums("ozn_2", [&](uint32_t r) { return b.mark(r, "ozn_3").empty(); }, cols);
  b.groupSums("ozn_1", [&](uint32_t r) { return b.mark(r, "ozn_2").empty(); }, cols);
  if (R) {
    const std::vector<std::string> tc = cizaok ? std::vector<std::string>{"ks_br_tis", "ks_kor_tis", "ps_tis"}
                                               : std::vector<std::string>{"ps", "ks_br", "ks_kor"};
    // Layout R gets its two totals from fixed row pairs, which the grouping above must have filled
    // already, and then leaves without the control rows of the other layouts.
    for (const auto& col : tc) {
      b.put(b.row(72), col, b.n(b.row(1), col) + b.n(b.row(37), col));
      b.put(b.row(127), col, b.n(b.row(73), col) + b.n(b.row(102), col));
    }
    return;
  }
  for (const char* side : {"A", "P"}) {
    uint32_t ctl = 0;
    // Each side has its own control row numbered 999, told apart by aktiva. It is left out of its
    // own sum, so repeated passes give the same total.
    for (uint32_t r : b.rows)
      if (b.riadok(r) == 999 && b.mark(r, "aktiva") == side) {
        ctl = r;
        break;
      }
    if (!ctl) continue;
    std::vector<std::string> tc;
    if (std::string(side) == "A")
      tc = cizaok ? std::vector<std::string>{"ks_br_tis", "ks_kor_tis", "ps_tis"}
                  : std::vector<std::string>{"ps", "ks_br", "ks_kor", "ps_kor"};
    else
      tc = cizaok ? std::vector<std::string>{"ps_tis", "ks_br_tis"} : std::vector<std::string>{"ps", "ks_br"};
    for (const auto& col : tc) {
      double s = 0;
      for (uint32_t r : b.rows)
        if (r != ctl && b.mark(r, "aktiva") == side) s += b.n(r, col);
      b.put(ctl, col, s);
    }
  }
}

// ---- cash flow ----

bool vyp_vykazy::vyp_cashflow() {
  try {
    if (pden_.empty()) loadPden();
    Tab cf(openTemplate("cashflow", "cashflow", false));
    xb::Cursor* vc = aliasCursor("vysled");
    xb::Cursor* bc = aliasCursor("rozvaha");
    // Either statement may not be open; rows that draw on it then come out as 0.
    std::optional<Tab> v, b;
    if (vc) v.emplace(vc);
    if (bc) b.emplace(bc);
    for (uint32_t r : cf.rows) {
      const std::string code = xb::alltrim(cf.s(r, "odkial"));
      const std::string list = cf.s(r, "ucty");
      double x = 0;
      if (!xb::alltrim(list).empty() && !code.empty()) {
        const char first = char(std::toupper((unsigned char)code[0]));
        if (first == 'U') {
          const char second = code.size() > 1 ? char(std::toupper((unsigned char)code[1])) : ' ';
          // After U, the letter M takes debits only, D credits only, and anything else debit minus
          // credit.
          const int side = second == 'M' ? 2 : second == 'D' ? 3 : 1;
          const Podmienka p = nahrada(list, "U");
          // All rows minus opening rows leaves the movement of the period: 140 in total with 100
          // at opening gives 40.
          x = sumPden(p, side, false, true) - sumPden(p, side, true, false);
        } else if (first == 'V' && v) {
          // Marks are compared whole here, so entry "1" does not pick up a row marked "11".
          const Podmienka p = nahrada(list, "V");
          for (uint32_t q : v->rows)
            if (p.matches(v->s(q, "ozn_1"))) x += v->n(q, "ks");
        } else if (first == 'S' && b && code.size() > 1) {
          const Podmienka p = nahrada(list, "S");
          const std::string side(1, code[1]);
          const char last = code.back();
          // A trailing p takes the opening balance, k the net closing balance, and any other
          // ending closing minus opening. ps is already net here, because vyp_suvahy has folded
          // the correction in, so both sides of the difference compare like with like.
          for (uint32_t q : b->rows) {
            if (b->mark(q, "aktiva") != side || !p.matches(b->s(q, "ozn"))) continue;
            if (last == 'p')
              x += b->n(q, "ps");
            else if (last == 'k')
              x += b->n(q, "ks_br") + b->n(q, "ks_kor");
            else
              x += b->n(q, "ks_br") + b->n(q, "ks_kor") - b->n(q, "ps");
          }
        }
      }
      cf.put(r, "ks", x);
    }
    // A trailing minus reverses the sign. This has to precede the subtotals, which simply add the
    // rows up.
    for (uint32_t r : cf.rows) {
      const std::string code = xb::alltrim(cf.s(r, "odkial"));
      if (!code.empty() && code.back() == '-') cf.put(r, "ks", -cf.n(r, "ks"));
    }
    auto find = [&](const std::string& o1, const std::string& o2, const std::string& o3, bool anyO3) -> uint32_t {
      for (uint32_t r : cf.rows)
        if (cf.mark(r, "ozn_1") == o1 && cf.mark(r, "ozn_2") == o2 && (anyO3 || cf.mark(r, "ozn_3") == o3)) return r;
      return 0;
    };
    // The B row is taken out of the A row before grouping, so that the A subtotal already reflects
    // the deduction.
    const uint32_t a21 = find("A", "2", "1", false), b21 = find("B", "2", "1", false);
    cf.put(a21, "ks", cf.n(a21, "ks") - cf.n(b21, "ks"));
    cf.groupSums("ozn_3", [](uint32_t) { return true; }, {"ks"});
    cf.groupSums("ozn_2", [&](uint32_t r) { return cf.mark(r, "ozn_3").empty() && cf.mark(r, "ozn_1") != "Z"; },
                 {"ks"});
    uint32_t z = 0, rr = 0;
    for (uint32_t r : cf.rows) {
      if (!z && cf.mark(r, "ozn_1") == "Z") z = r;
      if (!rr && cf.mark(r, "ozn_1") == "R") rr = r;
    }
    const uint32_t aHead = find("A", "", "", true);
    // Z rows were hidden from the grouping, so their first row is added to the A head separately,
    // after its subtotal is written.
    if (z) cf.put(aHead, "ks", cf.n(aHead, "ks") + cf.n(z, "ks"));
    if (rr) {
      auto it = std::find(cf.rows.begin(), cf.rows.end(), rr);
      if (it != cf.rows.begin()) {
        const uint32_t above = *(it - 1);
        // The row above R is a balancing figure: R less the first two rows and the B and C heads.
        // With R at 500 and the others at 200, 120, 80 and 40 it becomes 60.
        const uint32_t first = cf.rows.size() > 0 ? cf.rows[0] : 0, second = cf.rows.size() > 1 ? cf.rows[1] : 0;
        cf.put(above, "ks",
               cf.n(rr, "ks") - cf.n(first, "ks") - cf.n(second, "ks") - cf.n(find("B", "", "", true), "ks") -
                   cf.n(find("C", "", "", true), "ks"));
      }
    }
    return true;
  } catch (const xb::Error& e) {
    xb::messageBox(e.what(), kStop, "Výpočet výkazov");
    return false;
  }
}

// ---- rounding to thousands ----

void vyp_vykazy::prib_vysled(double rozdiel) {
  xb::Cursor* c = aliasCursor("vysled");
  if (!c || rozdiel == 0) return;
  Tab v(c);
  std::vector<std::pair<double, uint32_t>> cand;
  // Rows flagged mv and rows with a zero amount are never adjusted.
  for (uint32_t r : v.rows)
    if (!v.flag(r, "mv") && v.n(r, "ks") != 0) cand.push_back({kluc(v.n(r, "ks")), r});
  // The stable sort keeps template order among equal keys, so the same data always adjusts the
  // same rows.
  std::stable_sort(cand.begin(), cand.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // A row moves by at most one thousand per call; if there are fewer candidates than thousands to
  // place, the rest of the difference remains.
  const size_t k = std::min(cand.size(), size_t(std::llabs(std::llround(rozdiel))));
  for (size_t i = 0; i < k; ++i) {
    const uint32_t r = v.row(v.riadok(cand[i].second));
    const bool cost = v.mark(r, "nakl") == "N";
    // Costs lower the result, so they move against the difference: for a difference of 2, a cost
    // among the chosen rows loses 1 and any other row gains 1.
    const double step = (rozdiel > 0) == cost ? -1 : 1;
    v.put(r, "ks_tis", v.n(r, "ks_tis") + step);
  }
}

void vyp_vykazy::prib_suvahy(double rozdiel, const std::string& premm, const std::string& ciakt) {
  xb::Cursor* c = aliasCursor("rozvaha");
  if (!c || rozdiel == 0) return;
  Tab b = balanceTab(c, typuct == "R");
  // Candidates are judged by the full amount in premm, while the change goes to its thousands
  // column, such as ps to ps_tis.
  const std::string target = premm + "_tis";
  std::vector<std::pair<double, uint32_t>> cand;
  for (uint32_t r : b.rows)
    if (!b.flag(r, "mv") && b.n(r, premm) != 0 && b.mark(r, "aktiva") == ciakt) cand.push_back({kluc(b.n(r, premm)), r});
  std::stable_sort(cand.begin(), cand.end(), [](auto& a, auto& b2) { return a.first < b2.first; });
  const size_t k = std::min(cand.size(), size_t(std::llabs(std::llround(rozdiel))));
  for (size_t i = 0; i < k; ++i) {
    const uint32_t r = b.row(b.riadok(cand[i].second));
    b.put(r, target, b.n(r, target) + (rozdiel > 0 ? 1 : -1));
  }
}

void vyp_vykazy::zaokruhlenie() {
  try {
    xb::WaitOptions wo;
    wo.nowait = true;
    xb::waitWindow("Zaokrúhlenie na tis. Sk...", wo);
    if (xb::Cursor* c = aliasCursor("vysled")) {
      Tab v(c);
      for (uint32_t r : v.rows) v.put(r, "ks_tis", natis(v.n(r, "ks")));
      uint32_t anchor = 0;
      // Rows marked *** are cut instead of rounded, and the first of them is the target the
      // rounded subtotals must meet.
      for (uint32_t r : v.rows)
        if (v.mark(r, "ozn_1") == "***") {
          v.put(r, "ks_tis", natis_trunc(v.n(r, "ks")));
          if (!anchor) anchor = r;
        }
      medz_vysled(true);
      if (typuct != "T" && anchor) {
        // Example: 12999 in the anchor is cut to 12, but the rounded rows add up to 13, so d is
        // -1. One row is shifted and the subtotals are rebuilt to carry the change upwards.
        const double d = natis_trunc(v.n(anchor, "ks")) - v.n(anchor, "ks_tis");
        if (d != 0) {
          prib_vysled(d);
          medz_vysled(true);
        }
      }
    }
    if (xb::Cursor* c = aliasCursor("rozvaha")) {
      Tab b = balanceTab(c, typuct == "R");
      for (uint32_t r : b.rows) {
        b.put(r, "ks_kor_tis", natis(b.n(r, "ks_kor")));
        b.put(r, "ks_br_tis", natis(b.n(r, "ks_br")));
        b.put(r, "ps_tis", natis(b.n(r, "ps")));
      }
      // The A.V row is cut like the *** rows of the income statement, and this must precede the
      // subtotals that read it.
      for (uint32_t r : b.rows)
        if (b.mark(r, "ozn") == "A.V") b.put(r, "ks_br_tis", natis_trunc(b.n(r, "ks_br")));
      medz_suvahy(true);
      const uint32_t a = b.row(1), p = b.row(typuct == "N" ? 61 : 54);
      struct Step {
        uint32_t row;
        const char* col;
        const char* side;
        double d;
      };
      std::vector<Step> steps = {{a, "ps", "A", 0}, {a, "ks_br", "A", 0}, {a, "ks_kor", "A", 0},
                                 {p, "ps", "P", 0}, {p, "ks_br", "P", 0}};
      // Differences are measured for all five column and side pairs before any row is changed. A
      // missing total row leaves its difference at 0 and is skipped.
      for (auto& s : steps)
        if (s.row) s.d = natis(b.n(s.row, s.col)) - b.n(s.row, std::string(s.col) + "_tis");
      // Each step changes only its own column and side, so the steps do not disturb one another
      // and one rebuild of the subtotals afterwards is enough.
      for (const auto& s : steps)
        if (s.d != 0) prib_suvahy(s.d, s.col, s.side);
      medz_suvahy(true);
    }
    xb::waitClear();
  } catch (const xb::Error& e) {
    // The wait window is cleared on this path as well, otherwise it would stay up behind the
    // message.
    xb::waitClear();
    xb::messageBox(e.what(), kStop, "Výpočet výkazov");
  }
}

// ---- the whole run ----

void vyp_vykazy::vyp_komplet(bool cilenvysl) {
  auto& s = xb::session();
  try {
    // A leftover pden would make the check below succeed with old data, and a filled pden_ would
    // stop the statements from loading the new rows.
    if (s.used("pden")) s.closeAlias("pden");
  } catch (const xb::Error&) {
  }
  pden_.clear();
  vytvoruc();
  if (!s.used("pden")) {
    xb::messageBox(kNoWork, kStop, "Výpočet výkazov");
    return;
  }
  // The statements report their own errors and the run carries on, so a later one may work with
  // whatever figures the earlier one left.
  cpopis_assign("Vysledovka");
  vyp_vysled();
  nteplomer_assign(cilenvysl ? 100 : 60);
  if (!cilenvysl) {
    cpopis_assign("Súvaha");
    vyp_suvahy();
    // The cash flow is calculated for layout N only and reads ks from the income statement and the
    // balances from the balance sheet, so it comes after both.
    if (typuct == "N") {
      nteplomer_assign(80);
      cpopis_assign("Cashflow");
      vyp_cashflow();
    }
    nteplomer_assign(100);
    cpopis_assign("OK");
  }
  // Rounding runs for the short variant too. It comes last because it starts from the finished
  // full amounts and leaves c_vysl in thousands.
  zaokruhlenie();
}

}  // namespace trav::statements
