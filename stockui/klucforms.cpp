/*
 * Each dialog gathers its rows into a work cursor, shows that cursor in the shared grid and acts
 * on the current row, or on all rows, when OK is pressed. Rows come from the server on an SQL firm
 * and from the firm's tables otherwise, and both routes fill the same structures. Init must find
 * its source cursor or it returns false. The base form runs `potvrd` before it sets the result, so
 * a refused OK leaves the dialog open. Work cursors stay open after closing, which lets the caller
 * read the chosen row.
 */
#include "stockui/klucforms.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "stockui/choosers.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object_members.h"

namespace trav {

using xb::Value;

namespace {

// Anything that is not text, a number included, becomes an empty string, so text columns of a
// result need no separate test.
std::string text(const Value& v) { return v.isText() ? xb::alltrim(v.str()) : std::string(); }

// The rows of a statement on the firm's connection; nothing on a DBF firm or
// when the server refused it.
std::optional<xb::odbc::ResultSet> sqlRows(const std::string& sql, const std::vector<Value>& params) {
  auto app = oapp();
  // The connection handle must be positive as well. Callers treat an empty optional as no rows, so
  // a failed query shows up as a shorter or empty list and not as an error.
  if (!app || !app->lsql || app->sqlhndl <= 0) return std::nullopt;
  try {
    return stocklookup::query(int(app->sqlhndl), stocklookup::numberedMarkers(sql), params);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}

// Rows of a firm's table that `keep` accepts, walked in stored order.
template <class F>
void rows(const char* table, F&& keep) {
  xb::Cursor* t = otvorTabulku(table);
  if (!t) return;
  for (uint32_t r = 1; r <= t->reccount(); ++r) {
    t->go(r);
    if (!t->deleted()) keep(*t);
  }
}
double number(xb::Cursor& c, const char* f) { return c.fieldIndex(f) >= 0 ? c.get(f).toDouble() : 0; }

xb::Cursor& workCursor(const std::string& alias, const std::vector<xb::FieldDef>& fields) {
  auto& s = xb::session();
  // A cursor left from an earlier opening is closed first, so rows of the previous item cannot mix
  // with the new ones.
  if (s.used(alias)) s.closeAlias(alias);
  return s.createCursor(alias, fields);
}

}  // namespace

zoznamform::zoznamform()
    : Grid(add<ui::Grid>("Grid")), Cmdok(add<ui::CommandButton>("Cmdok")), Cmdzrus(add<ui::CommandButton>("Cmdzrus")) {
  Width = 460, Height = 320;
  WindowType = 1;
  // The constructor only lays out the window; derived classes fill the grid from their Init, once
  // their cursor exists.
  AutoCenter = true;
  Grid.Left = 8, Grid.Top = 8, Grid.Width = 444, Grid.Height = 260;
  Grid.RecordMark = Grid.DeleteMark = false;
  Cmdok.Caption = "OK", Cmdok.Left = 290, Cmdok.Top = 280, Cmdok.Width = 76;
  Cmdzrus.Caption = "Zrušiť", Cmdzrus.Left = 376, Cmdzrus.Top = 280, Cmdzrus.Width = 76;
  Cmdzrus.Cancel = true;
  // `potvrd` is virtual, so this one handler serves all the dialogs. The result is set before the
  // release, and only after the derived class has accepted.
  Cmdok.onClick = [this](ui::Control&) {
    if (!potvrd()) return;
    retval = Value::logical(true);
    Release();
  };
  Cmdzrus.onClick = [this](ui::Control&) {
    retval = Value::logical(false);
    Release();
  };
}

void zoznamform::ukaz(const std::string& alias, const std::vector<Stlpec>& stlpce) {
  // The cursor must be open by now. Grid columns count from 1 while the list counts from 0, hence
  // the `i + 1` below.
  Grid.RecordSource = alias;
  Grid.setColumnCount(int(stlpce.size()));
  for (size_t i = 0; i < stlpce.size(); ++i) {
    ui::Column& k = *Grid.column(int(i) + 1);
    k.ControlSource = stlpce[i].pole;
    k.header().Caption = stlpce[i].caption;
    k.Width = stlpce[i].width;
    k.ReadOnly = !stlpce[i].editable;
  }
}

// --- sizes and colours, or the allowed keys ------------------------------------------

s_kluce::s_kluce(const std::vector<Value>& a) {
  // The second argument is kept twice because its meaning depends on the first: upper-cased as the
  // "P" or "V" mode, and in its original case as a key to search for. Missing arguments become
  // empty strings.
  alias_ = a.size() > 0 ? text(a[0]) : std::string();
  mode_ = a.size() > 1 ? xb::upper(text(a[1])) : std::string();
  key_ = a.size() > 1 ? text(a[1]) : std::string();
  Caption = "Výber veľkosti / farby";
}

bool s_kluce::Init() {
  auto& s = xb::session();
  if (xb::lower(alias_) == "pp_kluc") {
    // The caller prepares `_kluce`; this branch only displays it and neither rebuilds nor empties
    // it.
    xb::Cursor* k = s.cursor("_kluce");
    if (!k) return false;
    Caption = "Výber kľúča";
    std::vector<Stlpec> cols{{"kluc", "Kľúč", 280}};
    if (k->fieldIndex("mnozstvo") >= 0) cols.push_back({"mnozstvo", "Množstvo", 100});
    ukaz("_kluce", cols);
    k->goTop();
    // The key is matched as a prefix: "AB" stops on "AB12". The search ends on the first undeleted
    // match, and when even the last record fails it returns to the top. An empty key skips the
    // search, as it would match every row.
    for (uint32_t r = 1; r <= k->reccount() && !key_.empty(); ++r) {
      k->go(r);
      if (!k->deleted() && xb::alltrim(poleText(*k, "kluc")).rfind(key_, 0) == 0) break;
      if (r == k->reccount()) k->goTop();
    }
    return ui::Form::Init();
  }
  // An empty name stands for `skv`; `potvrd` resolves it the same way, so both use the same line.
  xb::Cursor* line = s.cursor(alias_.empty() ? "skv" : alias_);
  if (!line || line->eof()) return false;
  const std::string item = xb::alltrim(poleText(*line, "sklcis"));
  struct Var {
    std::string kluc, ean, nazov;
    double idSize = 0, idColor = 0;
  };
  std::vector<Var> vars;
  // Names are collected by number first and joined to the variants later, which spares a lookup in
  // the tables for each variant.
  std::map<double, std::string> sizes, colours;
  if (sqlFirm()) {
    if (auto rs = sqlRows("select sizecolor, ean, popis, id_size, id_color from druh_skl_ean where skl_cislo = ?",
                          {Value::character(item)}))
      for (const auto& r : rs->rows)
        if (r.size() >= 5) vars.push_back({text(r[0]), text(r[1]), text(r[2]), r[3].toDouble(), r[4].toDouble()});
    if (auto rs = sqlRows("select id_size, nazov from druh_skl_size", {}))
      for (const auto& r : rs->rows)
        if (r.size() >= 2) sizes[r[0].toDouble()] = text(r[1]);
    if (auto rs = sqlRows("select id_color, nazov from s_velfar", {}))
      for (const auto& r : rs->rows)
        if (r.size() >= 2) colours[r[0].toDouble()] = text(r[1]);
  } else {
    xb::SelectGuard keep;
    rows("druh_skl_ean", [&](xb::Cursor& t) {
      // Both sides are trimmed because character fields of a DBF are padded with spaces.
      if (xb::alltrim(poleText(t, "skl_cislo")) != item) return;
      vars.push_back({xb::alltrim(poleText(t, "sizecolor")), xb::alltrim(poleText(t, "ean")),
                      xb::alltrim(poleText(t, "popis")), number(t, "id_size"), number(t, "id_color")});
    });
    rows("druh_skl_size", [&](xb::Cursor& t) { sizes[number(t, "id_size")] = xb::alltrim(poleText(t, "nazov")); });
    rows("s_velfar", [&](xb::Cursor& t) { colours[number(t, "id_color")] = xb::alltrim(poleText(t, "nazov")); });
  }
  // Stock per key for the issue mode.
  std::map<std::string, double> stock;
  const bool inStock = mode_ == "V";
  if (inStock) {
    const std::string wh = xb::alltrim(poleText(*line, "sklad"));
    if (sqlFirm()) {
      if (auto rs = sqlRows("select kluc, sum(mnozstvo) from s_stavkluc where skl_cislo = ? group by kluc",
                            {Value::character(item)}))
        for (const auto& r : rs->rows)
          if (r.size() >= 2) stock[text(r[0])] += r[1].toDouble();
    } else {
      xb::SelectGuard keep;
      rows("sklad", [&](xb::Cursor& t) {
        if (xb::alltrim(poleText(t, "skl_cislo")) != item) return;
        // The line's warehouse narrows the sum only when it is filled in and the table has such a
        // field. Several records of one key add up: 3 and 2 give 5.
        if (!wh.empty() && t.fieldIndex("sklad") >= 0 && xb::alltrim(poleText(t, "sklad")) != wh) return;
        stock[xb::alltrim(poleText(t, "kluc"))] += number(t, "mnozstvo");
      });
    }
  }
  xb::Cursor& c = workCursor("_velkosti", {xb::dbf::field("kluc", 'C', 30), xb::dbf::field("nazov", 'C', 60),
                                           xb::dbf::field("ean", 'C', 20), xb::dbf::field("stav", 'N', 12, 3)});
  for (const Var& v : vars) {
    // A size without a known name falls back to the variant's own description. A known colour
    // follows after a comma: size "XL" and colour "modrá" give "XL,modrá". A colour number of 0
    // adds nothing.
    std::string name = sizes.count(v.idSize) ? sizes[v.idSize] : v.nazov;
    if (v.idColor > 0 && colours.count(v.idColor)) name += "," + colours[v.idColor];
    const double st = stock.count(v.kluc) ? stock[v.kluc] : 0;
    // On an issue, variants with zero or negative stock are left out, and a key without any stock
    // record counts as 0. In the other mode stock is not loaded, so `stav` holds 0 and its column
    // is not shown.
    if (inStock && st <= 0) continue;
    xb::Row r;
    r.set("kluc", Value::character(v.kluc)).set("nazov", Value::character(name)).set("ean", Value::character(v.ean));
    r.set("stav", Value::number(st));
    c.appendRow(r);
  }
  c.goTop();
  std::vector<Stlpec> cols{{"kluc", "Kľúč", 100}, {"nazov", "Veľkosť / farba", 220}};
  if (inStock) cols.push_back({"stav", "Stav", 90});
  ukaz("_velkosti", cols);
  return ui::Form::Init();
}

bool s_kluce::potvrd() {
  auto& s = xb::session();
  // For the key list OK only confirms that a row is current; the caller takes the key from
  // `_kluce` itself.
  if (xb::lower(alias_) == "pp_kluc") {
    xb::Cursor* k = s.cursor("_kluce");
    return k && !k->eof();
  }
  xb::Cursor* c = s.cursor("_velkosti");
  xb::Cursor* line = s.cursor(alias_.empty() ? "skv" : alias_);
  if (!c || c->eof() || !line || line->eof()) return false;
  // Fields the line does not have are passed over, so the dialog also works on line cursors
  // without `rez_text1` or `jkpov`.
  auto put = [&](const char* f, const std::string& v) {
    if (line->fieldIndex(f) >= 0) line->replace(f, Value::character(v));
  };
  put("kluc", xb::alltrim(poleText(*c, "kluc")));
  put("rez_text1", xb::alltrim(poleText(*c, "nazov")));
  // A variant without an EAN keeps whatever code the line already has.
  if (const std::string ean = xb::alltrim(poleText(*c, "ean")); !ean.empty()) put("jkpov", ean);
  return true;
}

// --- serial keys of a received line ------------------------------------------------------

s_kluczad::s_kluczad() {
  Caption = "Zadanie kľúčov položky";
  // The calling form is remembered at construction, before this dialog is shown, since `potvrd`
  // later adds lines through it. The weak pointer does not keep that form alive.
  if (ui::Form* f = ui::Form::active()) host_ = f->weak_from_this();
}

bool s_kluczad::Init() {
  auto& s = xb::session();
  xb::Cursor* line = s.cursor("skv");
  if (!line || line->eof()) return false;
  // The entry field takes the width of the line's own `kluc`, so a key typed here fits when it is
  // copied back. 30 applies only when the line has no such field.
  int width = 30;
  for (const auto& f : line->fields())
    if (xb::lower(f.name) == "kluc") width = f.width;
  // Fractions are cut off and at least one row is offered: 2.7 gives 2 rows, 0.5 gives 1.
  const int n = std::clamp(int(std::floor(line->get("mnozstvo").toDouble())), 1, 999);
  xb::Cursor& c = workCursor("_kluczad", {xb::dbf::field("kluc", 'C', width)});
  const std::string had = xb::alltrim(poleText(*line, "kluc"));
  for (int i = 0; i < n; ++i) {
    xb::Row r;
    // A key already on the line is offered in the first row, so it need not be typed again.
    r.set("kluc", Value::character(i == 0 ? had : std::string()));
    c.appendRow(r);
  }
  c.goTop();
  Caption += " " + xb::alltrim(poleText(*line, "sklcis"));
  ukaz("_kluczad", {{"kluc", "Kľúč", 300, true}});
  return ui::Form::Init();
}

bool s_kluczad::potvrd() {
  auto& s = xb::session();
  xb::Cursor* c = s.cursor("_kluczad");
  xb::Cursor* line = s.cursor("skv");
  if (!c || !line || line->eof()) return false;
  std::vector<std::string> keys;
  // All keys are checked before the line is touched, so a refusal changes nothing in `skv`. The
  // cursor stays on the row that failed, whether empty or repeated. Keys are compared trimmed and
  // with regard to case: "a1" and "A1" are two keys.
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    const std::string k = xb::alltrim(poleText(*c, "kluc"));
    if (k.empty()) {
      xb::messageBox("Nie sú zadané všetky kľúče !", xb::mb::IconExclamation, Caption);
      return false;
    }
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) {
      xb::messageBox("Kľúč " + k + " je zadaný viackrát !", xb::mb::IconExclamation, Caption);
      return false;
    }
    keys.push_back(k);
  }
  // The first key stays on the line; every further one gets a line of one piece.
  xb::Row first = line->scatterRow();
  // `first` was copied before these writes and still holds the original values for the new lines.
  // Init adds at least one row, so `keys[0]` exists. A line of 3 pieces with keys A, B and C
  // becomes A with quantity 1, followed by new lines for B and C.
  line->replace("kluc", Value::character(keys[0]));
  line->replace("mnozstvo", Value::number(1));
  auto host = host_.lock();
  for (size_t i = 1; i < keys.size() && host; ++i) {
    host->call("pridajzaznam", {Value::logical(false)});
    // The cursor is fetched again after each call, and the copy goes to the row on which the host
    // left it, which has to be the new line.
    xb::Cursor* to = s.cursor("skv");
    if (!to || to->eof()) break;
    for (const auto& f : to->fields()) {
      const std::string n = xb::lower(f.name);
      // These two fields keep the values of the new line; copying them would repeat those of the
      // first one.
      if (n == "por_c" || n == "idr_skv") continue;
      if (const Value* v = first.find(n)) to->replace(n, *v);
    }
    // Key and quantity must follow the copy, which has just brought in the key and the full
    // quantity of the original line.
    to->replace("kluc", Value::character(keys[i]));
    to->replace("mnozstvo", Value::number(1));
  }
  // The engine's total is called once, after the last line is in place, and not for each added
  // line.
  if (auto skl = host ? xb::propertyObject(host, "Skl") : nullptr) skl->call("ksuma");
  return true;
}

// --- issued purchase orders -------------------------------------------------------------

s_objvyb::s_objvyb(const std::vector<Value>&) { Caption = "Vystavené objednávky"; }

bool s_objvyb::Init() {
  // `id_obj` is carried in the cursor but not shown, so the caller can read it from the chosen
  // row. This dialog has no `potvrd` of its own: OK accepts even an empty list, and the caller has
  // to check that a row is current.
  xb::Cursor& c = workCursor("o_zozvyst", {xb::dbf::field("obj_cislo", 'C', 20), xb::dbf::field("partner", 'C', 10),
                                           xb::dbf::field("id_obj", 'C', 20)});
  auto add = [&](const std::string& no, const std::string& partner, const std::string& id) {
    xb::Row r;
    r.set("obj_cislo", Value::character(no)).set("partner", Value::character(partner)).set("id_obj", Value::character(id));
    c.appendRow(r);
  };
  if (sqlFirm()) {
    // Only the server route sorts by order number; the table route below lists orders as they are
    // stored.
    if (auto rs = sqlRows("select obj_cislo, partner, id_obj from o_dokl where pr_vyd = ? order by obj_cislo",
                          {Value::character("P")}))
      for (const auto& r : rs->rows)
        if (r.size() >= 3) add(text(r[0]), text(r[1]), text(r[2]));
  } else {
    xb::SelectGuard keep;
    rows("o_dokl", [&](xb::Cursor& t) {
      if (xb::alltrim(poleText(t, "pr_vyd")) != "P") return;
      add(xb::alltrim(poleText(t, "obj_cislo")), xb::alltrim(poleText(t, "partner")), xb::alltrim(poleText(t, "id_obj")));
    });
  }
  c.goTop();
  ukaz("o_zozvyst", {{"obj_cislo", "Objednávka", 140}, {"partner", "Partner", 100}});
  return ui::Form::Init();
}

XB_DEFINE_CLASS(zoznamform, ui::Form, b) {}
XB_DEFINE_CLASS(s_kluce, zoznamform, b) {}
XB_DEFINE_CLASS(s_kluczad, zoznamform, b) {}
XB_DEFINE_CLASS(s_objvyb, zoznamform, b) {}

void registerKeyForms() {
  // Each name is tested separately, so a dialog replaced elsewhere beforehand does not prevent the
  // others from being registered. The factory builds a new form from the call's arguments;
  // `s_kluczad` ignores them and works from `skv`.
  if (!ui::formRegistered("s_kluce"))
    ui::registerForm("s_kluce", [](const std::vector<Value>& a) { return std::make_shared<s_kluce>(a); });
  if (!ui::formRegistered("s_kluczad"))
    ui::registerForm("s_kluczad", [](const std::vector<Value>&) { return std::make_shared<s_kluczad>(); });
  if (!ui::formRegistered("s_objvyb"))
    ui::registerForm("s_objvyb", [](const std::vector<Value>& a) { return std::make_shared<s_objvyb>(a); });
}

}  // namespace trav
