/*
 * Fills the stock forms' drop-down lists from tables and turns the user's choices into rows of a
 * condition table. The three list choosers clear themselves, walk a table with `prejdi`, drop rows
 * by their flags and the login, and put a text and a code in two columns, the code being the bound
 * one. The condition controls find their row by code with `najdipodm`, then update, append or
 * switch it off, and quote codes with `uvodzovky` before these enter a filter expression. Cursors
 * belong to the session and are shared, so the walk restores the record pointer, while `najdipodm`
 * moves it on purpose for the write that follows.
 */
#include "stockui/choosers.h"

#include <algorithm>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "ui/model/filter.h"
#include "ui/model/form.h"
#include "ui/model/registry.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object_members.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

std::string poleText(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return {};
  Value v = c.get(f);
  return v.isText() ? v.str() : std::string();
}

bool poleL(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return false;
  Value v = c.get(f);
  // A null logical counts as false; a numeric column holding 1 reads the same as a logical true.
  if (v.kind() == xb::Kind::Logical) return !v.isNull() && v.asBool();
  return v.isNumeric() && v.toDouble() != 0;
}

xb::Cursor* otvorTabulku(const std::string& table) {
  xb::Cursor* c = xb::session().cursor(table);
  if (c) return c;
  // A failure to open is swallowed and leaves `c` null, so callers test the pointer instead of
  // catching anything.
  try {
    xb::SelectGuard keep;
    if (opendbf(Value::character(table))) c = xb::session().cursor(table);
  } catch (const std::exception&) {
  }
  return c;
}

namespace {

xb::Cursor* otvor(const char* table) { return otvorTabulku(table); }

// Without an application object the login is "", which `povolenyUzivatel` matches to no entry, so
// only rows with an empty user list remain visible.
std::string login() {
  auto app = oapp();
  return app ? xb::alltrim(app->cusername) : std::string();
}

// The rows of a table walked in its stored order (deleted rows left out);
// the record pointer is put back.
template <class F>
void prejdi(xb::Cursor& c, F&& f) {
  // Record 0 stands for "was at end of file", a place that `go` cannot be given as a record
  // number.
  const uint32_t at = c.eof() ? 0 : c.recno();
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    // The callback reads the row through the same cursor, and a `return` inside it skips just that
    // row, not the walk.
    if (!c.deleted()) f();
  }
  if (at) {
    c.go(at);
  } else {
    // End of file is reached again by stepping past the last record. An empty table is already
    // there after `goBottom`, so it is not skipped further.
    c.goBottom();
    if (!c.eof()) c.skip();
  }
}

// The bound value when it is empty takes `code`; the chooser shows it.
void prvyDoZdroja(ui::cbocombobox& cb, const std::string& code) {
  // The refresh comes before the test, so that a value already held by the source is seen and kept
  // instead of being replaced by the first code.
  if (!cb.ControlSource.empty()) cb.Refresh();
  if (xb::alltrim(cb.Value.isText() ? cb.Value.str() : std::string()).empty()) {
    cb.setValue(Value::character(code));
    if (!cb.ControlSource.empty()) cb.writeBack();
  }
}

}  // namespace

bool povolenyUzivatel(const std::string& users, const std::string& user) {
  const std::string u = xb::upper(xb::alltrim(user));
  std::string cur;
  // `any` tells a list without entries from one that merely lacks the user: " , " has only
  // separators and admits everyone, as "" does.
  bool any = false;
  auto flush = [&] {
    bool hit = !cur.empty() && xb::upper(cur) == u;
    cur.clear();
    return hit;
  };
  // The added comma closes the last entry, which would otherwise never be compared. With "jan,
  // eva" and user "EVA", "jan" fails and "eva" matches; "janko" would not match "jan", since whole
  // entries are compared.
  for (char ch : users + ",") {
    if (ch == ',' || ch == ';' || ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      if (!cur.empty()) any = true;
      if (flush()) return true;
    } else {
      cur += ch;
    }
  }
  return !any;
}

std::optional<std::string> uvodzovky(const std::string& code) {
  // Either bracket alone rules out the [ ] pair, so a code with ', " and just ] already gives
  // nullopt.
  const bool all = code.find('\'') != std::string::npos && code.find('"') != std::string::npos &&
                   (code.find('[') != std::string::npos || code.find(']') != std::string::npos);
  if (all) return std::nullopt;
  return ui::textLiteral(code);
}

// --- warehouses ---------------------------------------------------------------

void vskladu::naplnlist() {
  Clear();
  RowSourceType = 0;
  ColumnCount = 2;
  BoundColumn = 2;
  xb::Cursor* c = otvor("sklady");
  struct W {
    std::string kod, nazov, users;
    double poradie;
    bool zak, vyr, konsig, nezap;
  };
  std::vector<W> all;
  if (c)
    prejdi(*c, [&] {
      // A table without `poradie` gives every row 0, and the stable sort then leaves the rows in
      // record order; ties are kept the same way.
      all.push_back({xb::alltrim(poleText(*c, "sklad")), xb::alltrim(poleText(*c, "nazov")), poleText(*c, "users"),
                     c->fieldIndex("poradie") >= 0 ? c->get("poradie").toDouble() : 0, poleL(*c, "lzakazkovy"),
                     poleL(*c, "lvyrobky"), poleL(*c, "konsig"), poleL(*c, "nezapobjed")});
    });
  std::stable_sort(all.begin(), all.end(), [](const W& a, const W& b) { return a.poradie < b.poradie; });
  const std::string servis = xb::setting<std::string>("e_servlogin", std::string());
  const std::string user = login();
  // The user lists are ignored for the login named in `e_servlogin`. The setting must be
  // non-empty, otherwise a blank login would equal a blank setting and see everything.
  const bool useri = lpovoluser && !(
      !xb::alltrim(servis).empty() && xb::upper(xb::alltrim(servis)) == xb::upper(user));
  // This tests the rows before filtering. When rows exist but the filters drop them all, the code
  // runs on to the `ListCount` test at the end.
  if (all.empty()) {
    AddItem("Sklady nie sú členené");
    AddListItem("   ", 1, 2);
    selectValue(Value::character("   "));
    Enabled = false;
    return;
  }
  int row = 0;
  // `row` must advance once per `AddItem`, because the code is written to column 2 of that row
  // number. It starts from 0 after `Clear`, so the first item is row 1.
  auto item = [&](const std::string& text, const std::string& value) {
    AddItem(text);
    AddListItem(value, ++row, 2);
  };
  if (!cprvyitem.empty() && !xxx_len) item(cprvyitem, "   ");
  // One filter: the one tested last wins.
  char filter = 0;
  // With `zak_len` and `konsig_len` both set, for example, the filter ends as 'K' and `zak_len`
  // has no effect.
  if (zak_len) filter = 'Z';
  if (vyr_len) filter = 'V';
  // The display flag is raised too, because the later `xxx_ukaz` test would drop the one row this
  // filter admits. It is a member, so it stays raised for later fills; `rrr_ukaz` works alike.
  if (xxx_len) filter = 'X', xxx_ukaz = true;
  if (rrr_len) filter = 'R', rrr_ukaz = true;
  if (konsig_len) filter = 'K';
  bool first = true;
  for (const W& w : all) {
    // XXX and RRR pass this filter without the `lzakazkovy` mark, but still need their own display
    // flags below.
    if (filter == 'Z' && !(w.zak || w.kod == "XXX" || w.kod == "RRR")) continue;
    if (filter == 'V' && !w.vyr) continue;
    if (filter == 'X' && w.kod != "XXX") continue;
    if (filter == 'R' && w.kod != "RRR") continue;
    if (filter == 'K' && !w.konsig) continue;
    if (!excludesklad.empty() && w.kod == xb::alltrim(excludesklad)) continue;
    if (w.kod == "XXX" && !xxx_ukaz) continue;
    if (w.kod == "RRR" && !rrr_ukaz) continue;
    if (w.konsig && !konsig_ukaz) continue;
    if (useri && !povolenyUzivatel(w.users, user)) continue;
    if (exclneobj && w.nezap) continue;
    item(w.kod + " " + w.nazov, w.kod);
    // Only the first row that survives the filters is offered as the default, and only when no
    // leading item is defined.
    if (first && cprvyitem.empty()) prvyDoZdroja(*this, w.kod);
    first = false;
  }
  if (!cposlitem.empty()) item(cposlitem, cposlhod);
  if (xxx_len) setValue(Value::character("XXX"));
  // A single choice is forced on the value and its source: if only "01" is left, the value becomes
  // "01" and the control is locked. An empty list gives "". The leading and closing items count
  // here, so this has to follow them.
  if (ListCount() < 2) {
    setValue(Value::character(ListCount() ? boundValue(1).str() : std::string()));
    if (!ControlSource.empty()) writeBack();
    Enabled = false;
  } else {
    Enabled = true;
  }
}

// --- registers ----------------------------------------------------------------

void vkasy::naplnlist() {
  Clear();
  RowSourceType = 0;
  ColumnCount = 2;
  BoundColumn = 2;
  xb::Cursor* c = otvor("s_kasy");
  if (!c || c->reccount() == 0) {
    AddItem("Nie sú definované");
    AddListItem("   ", 1, 2);
    Enabled = false;
    return;
  }
  int row = 0;
  auto item = [&](const std::string& text, const std::string& value) {
    AddItem(text);
    AddListItem(value, ++row, 2);
  };
  if (!cprvyitem.empty()) item(cprvyitem, "   ");
  const std::string user = login();
  bool first = true;
  prejdi(*c, [&] {
    const std::string kod = xb::alltrim(poleText(*c, "kasa"));
    // `ecr_len` keeps registers without `tlfiskal`, `pos_len` those with it. When both are set
    // `ecr_len` wins, as the next test is then skipped. Rows with a blank code are dropped only
    // under one of these flags.
    if (ecr_len && (poleL(*c, "tlfiskal") || kod.empty())) return;
    if (pos_len && !ecr_len && (!poleL(*c, "tlfiskal") || kod.empty())) return;
    if (!excludekasa.empty() && kod == xb::alltrim(excludekasa)) return;
    if (lpovoluser && !povolenyUzivatel(poleText(*c, "users"), user)) return;
    item(kod + " " + xb::alltrim(poleText(*c, "nazov")), kod);
    if (first && cprvyitem.empty()) prvyDoZdroja(*this, kod);
    first = false;
  });
  if (!cposlitem.empty()) item(cposlitem, cposlhod);
  if (!ControlSource.empty()) Refresh();
}

// --- movement kinds -----------------------------------------------------------

void vobratu::naplnlist() { naplnlist(std::string()); }

// The direction in `prvyd` picks one of three rule sets: "P", "VP", or anything else, treated as
// issues. A row must then also pass the common tests on `pouz` and on codes 02 and 08.
void vobratu::naplnlist(const std::string& ucet) {
  Clear();
  RowSourceType = 0;
  ColumnCount = 2;
  BoundColumn = 2;
  // The setting can only switch `lbuffer` on; a flag already set by the host is left alone. It
  // matters solely in the "VP" rules.
  if (xb::upper(xb::alltrim(xb::setting<std::string>("r_typfm", std::string()))) == "BUFFER") lbuffer = true;
  // Accounts are compared by their first three characters: "132100" gives "132", which admits a
  // row whose account starts with 132. An empty account lifts the limit.
  const std::string a3 = xb::alltrim(ucet).substr(0, 3);
  xb::Cursor* c = otvor("skl_kfg");
  int row = 0;
  auto item = [&](const std::string& text, const std::string& code) {
    AddItem(text);
    AddListItem(code, ++row, 2);
  };
  if (c) {
    prejdi(*c, [&] {
      const std::string code = xb::alltrim(poleText(*c, "c_poh"));
      const std::string pv = xb::alltrim(poleText(*c, "pr_vyd"));
      const bool predaj = poleL(*c, "predaj");
      // A table without the `pouz` column treats all its kinds as in use.
      const bool pouz = c->fieldIndex("pouz") < 0 || poleL(*c, "pouz");
      // The code is compared as a number, so "9" and "09" are both left out.
      const bool nine = xb::val(code) == 9;
      bool in = false;
      if (prvyd == "P") {
        in = pv == "P" && pouz && !nine && (a3.empty() || xb::alltrim(poleText(*c, "ucet")).rfind(a3, 0) == 0) &&
             (code != "07" || lajprevod);
        // With `lajprevod`, code 07 is let in even when its account does not match; the `pouz`
        // test below still applies to it. Without the flag the rule above excludes 07.
        if (lajprevod && pv == "P" && code == "07") in = true;
      } else if (prvyd == "VP") {
        if (lbuffer) in = code == "02";
        else if (lzaruka) in = code == "20";
        else if (lreklam) in = code == "19";
        else if (luzavzak) in = pv == "V" && (poleL(*c, "zakuzav") || predaj) && !nine;
        else in = pv == "V" && predaj;
      } else {
        in = pv == "V" && ((pouz && !nine &&
                            (a3.empty() || xb::alltrim(poleText(*c, "suv_ucet")).rfind(a3, 0) == 0)) ||
                           predaj);
      }
      if (!in) return;
      // Sale kinds may have entered above without being in use; they stay only when `lajtrzby`
      // asks for them.
      if (!pouz && !(lajtrzby && predaj)) return;
      // This runs after the rule sets, so with `lajhot` off even the 02 chosen through `lbuffer`
      // is dropped.
      if (!lajhot && (code == "02" || code == "08")) return;
      item(xb::alltrim(poleText(*c, "pohyb")), code);
    });
  }
  // Code 91 does not come from the table, so it is added even when `skl_kfg` could not be opened.
  if (prvyd == "VP" && xb::setting<bool>("s_dafa", false)) item("Zberná faktúra", "91");
  // The earlier value is lost here and nothing is written back, so a caller that wants a stored
  // code must set it after the fill, as `vyb_druhobr::Init` does.
  setValue(Value::character(ListCount() > 0 ? boundValue(1).str() : std::string()));
}

// --- conditions -----------------------------------------------------------------

namespace {

const char* const kNoCondition = "Kód obsahuje všetky oddeľovače textu (' \" [ ]), podmienka sa nezapíše.";

// The row of the condition table with that code; nullptr when none (the
// table's pointer is left on it).
bool najdipodm(xb::Cursor& t, const std::string& kod) {
  // Codes are compared trimmed and without regard to case. After a miss the pointer rests on the
  // last record tried, so callers must append a row before writing fields.
  for (uint32_t r = 1; r <= t.reccount(); ++r) {
    t.go(r);
    if (!t.deleted() && xb::lower(xb::alltrim(poleText(t, "kod"))) == xb::lower(xb::alltrim(kod))) return true;
  }
  return false;
}

// Writes to the current row, so the caller has to position or append first. Columns the table
// lacks are passed over.
void zapis(xb::Cursor& t, const std::vector<std::pair<const char*, Value>>& v) {
  for (const auto& [f, x] : v)
    if (t.fieldIndex(f) >= 0) t.replace(f, x);
}

// Looks only among cursors already in the session and, unlike `otvor`, does not try to open the
// table; the writers return false on nullptr.
xb::Cursor* podmienky(const std::string& alias) { return xb::session().cursor(xb::alltrim(alias)); }

}  // namespace

void vyb_zoznam::nastav(const char* table, const char* code, const char* stem, const char* chooser,
                        const char* prompt, const char* field) {
  cdaba = table, ckod = code, cstem = stem, cvybrform = chooser, ctextvyberu = prompt, cpodmpole = field;
  cnazovpola = stem;
  Chkciaktivny.Caption = stem;
  cmdvyber_.Caption = "Upraviť zoznam";
  // The input is hidden because it carries state, not typed text: ".T.", ".F." or the count of
  // ticked rows. `vytvorvyraz` needs it non-empty.
  txtprij.Visible = txtpopis.Visible = false;
  lotvorreadonly = true;
  cmdvyber_.onClick = [this](ui::Control&) { upravzoznam(); };
  Chkciaktivny.onInteractiveChange = [this](ui::Control&) {
    txtprij.setValue(Value::character(zaskrtnute() ? ".T." : ".F."));
  };
}

// Sets the hidden input itself, since the handler that otherwise does so is hooked to interactive
// changes.
void vyb_zoznam::zaskrtni(bool on) {
  Chkciaktivny.setValue(Value::number(on ? 1 : 0));
  txtprij.setValue(Value::character(on ? ".T." : ".F."));
}

void vyb_zoznam::upravzoznam() {
  // The host's opener when it has one, else the form registered by name.
  if (ui::formOpener())
    vyber();
  else
    ui::doForm(cvybrform, {Value::character(cdaba), Value::character(ctextvyberu), Value::character("")});
  // The ticks are counted after the chooser call: 3 ticked rows of 12 give "(3/12)", used both in
  // the caption and as the stored condition value. A table that cannot be opened gives "(0/0)".
  xb::Cursor* c = otvor(cdaba.c_str());
  int ticked = 0, all = 0;
  if (c)
    prejdi(*c, [&] {
      ++all;
      ticked += poleL(*c, "citlac");
    });
  const std::string count = "(" + std::to_string(ticked) + "/" + std::to_string(all) + ")";
  Chkciaktivny.Caption = cstem + " " + count;
  txtprij.setValue(Value::character(count));
  // The result is dropped; the call is made for the members that an override fills, such as
  // `cskupskup`.
  vyrazfox();
}

// Builds an `INLIST` over the sorted ticked codes: 02 and 01 become INLIST(skupina,'01','02'). One
// code that cannot be quoted cancels the whole expression, and since the members are cleared
// first, they stay empty then.
std::optional<std::string> vyb_zozskup::vyrazfox() {
  cvyrazfox.clear();
  cskupskup.clear();
  xb::Cursor* c = otvor("skl_skup");
  std::vector<std::string> codes;
  if (c)
    prejdi(*c, [&] {
      if (poleL(*c, "citlac")) codes.push_back(xb::alltrim(poleText(*c, "skupina")));
    });
  std::sort(codes.begin(), codes.end());
  // An empty string still counts as a result, unlike nullopt, so `vytvorvyraz` does not take it
  // for a quoting failure.
  if (codes.empty()) return std::string();
  std::string list;
  for (const std::string& k : codes) {
    auto q = uvodzovky(k);
    if (!q) return std::nullopt;
    list += (list.empty() ? "" : ",") + *q;
  }
  cskupskup = list;
  cvyrazfox = "INLIST(skupina," + list + ")";
  return cvyrazfox;
}

// Keeps one row per `ckod`: `najdipodm` leaves the pointer on the existing row, which is
// overwritten, and a new one is appended only on a miss.
bool vyb_zoznam::vytvorvyraz() {
  auto fox = vyrazfox();
  xb::Cursor* t = podmienky(cdabafilter);
  if (!t) return false;
  const std::string input = xb::alltrim(txtprij.Value.isText() ? txtprij.Value.str() : std::string());
  const bool found = najdipodm(*t, ckod);
  const bool on = zaskrtnute() && !input.empty();
  // The warning is limited to a ticked condition, so an unticked box with unquotable codes stays
  // quiet.
  if (on && !fox) xb::messageBox(kNoCondition, xb::mb::IconExclamation, cstem);
  if (!on || !fox) {
    // Switching off keeps the row and clears `pouzit`; `vyb_druhobr` marks its row deleted
    // instead.
    if (found) t->replace("pouzit", Value::logical(false));
    return false;
  }
  if (!found) t->appendRow(xb::Row());
  zapis(*t, {{"pouzit", Value::logical(true)}, {"pole", Value::character(cpodmpole)},
             {"objekt", Value::character(Name)}, {"kod", Value::character(ckod)},
             {"hodnota", Value::character(input)}, {"operator", Value::character("=")},
             {"nazovpola", Value::character(cnazovpola)}, {"podm_slk", Value::character(Chkciaktivny.Caption)},
             {"podm_fox", Value::character(*fox)}});
  return true;
}

vyb_eshskup::vyb_eshskup() : Lbltextfull(add<ui::lbllabel>("Lbltextfull")) {
  cdaba = "skl_skup", cvybrform = "s_skskup", cklindex = "skupina", ckluc = "skupina", cpomhodnota = "text";
  cparamdrag = "txtskup";
  lvalidkluc = true;
  Lblpopis.Caption = "Skupina";
  txtprij.ToolTipText = "Zadajte alebo vyberte číslo skladovej skupiny";
  // The label stays hidden until `graphicchange` runs with `lfulltext` set.
  Lbltextfull.Visible = false;
  Lbltextfull.Caption = "";
}

void vyb_eshskup::graphicchange() {
  if (!lfulltext) return;
  txtprij.Visible = false;
  txtpopis.Visible = false;
  Lbltextfull.Visible = true;
  Lbltextfull.Left = txtprij.Left, Lbltextfull.Top = txtprij.Top;
  // The label takes the rest of the container: width 300 with the input at 120 gives 180, while a
  // remainder of 30 is raised to 50.
  Lbltextfull.Width = std::max(Width - txtprij.Left, 50);
  BackColor = ui::rgb(192, 192, 192);
  Lblpopis.Left = 0;
}

// Looks up each growing prefix of the typed code with its own query and joins the names. It does
// nothing unless `lfulltext` is set.
void vyb_eshskup::validhod_dopln() {
  if (!lfulltext) return;
  auto app = oapp();
  if (!app || !app->lsql || app->sqlhndl2 <= 0) return;  // the path lives on the server only
  const std::string code = typedKey();
  const bool en = xb::upper(xb::alltrim(xb::setting<std::string>("e_jazyk", std::string()))) == "EN";
  // The step must be at least 1 or the loop would not advance; 0.5 truncates to 0 and is raised to
  // 1.
  const size_t step = std::max<size_t>(1, size_t(nstepfull > 0 ? nstepfull : 1));
  std::string path;
  // Prefix lengths start at 1 and grow by the step: "ABCD" with step 2 looks up "A" and "ABC", so
  // the full code is reached only when the lengths fall on it.
  for (size_t n = 1; n <= code.size(); n += step) {
    std::optional<xb::odbc::ResultSet> rs;
    try {
      rs = stocklookup::query(int(app->sqlhndl2),
                              stocklookup::numberedMarkers("select text, text_en from skl_skup where skupina = ?"),
                              {Value::character(code.substr(0, n))});
    } catch (const std::exception&) {
      rs.reset();
    }
    // The first missing prefix or failed query ends the path, and the names gathered so far are
    // still shown.
    if (!rs || rs->rows.empty()) break;
    const auto& row = rs->rows[0];
    const size_t i = en ? 1 : 0;
    const std::string name = i < row.size() && row[i].isText() ? xb::alltrim(row[i].str()) : std::string();
    path += (path.empty() ? "" : " -> ") + name;
  }
  // With no name found, the description and label keep what they had.
  if (path.empty()) return;
  txtpopis.setValue(Value::character(path));
  Lbltextfull.Caption = path;
}

vyb_location::vyb_location() {
  cdaba = "s_location", cvybrform = "h_miest", cklindex = "location", ckluc = "location", cpomhodnota = "note";
  cparamdrag = "txtucet";
  lvalidkluc = true;
  Chkciaktivny.Caption = "Miestnosť";
  txtprij.ToolTipText = "Zadajte alebo vyberte číslo účtu";
}

void vyb_location::validhodn(bool neukazuj) {
  const std::string key = typedKey();
  // A key of one or two characters is accepted without the base lookup: "22" is labelled as a
  // group and sets `retval`, while "221" goes on to the base check.
  if (lpovolskupiny && xb::alltrim(key).size() < 3) {
    if (xb::alltrim(key).empty()) {
      if (!neukazuj) xb::waitWindow("Účet musí byť zadaný...", {.nowait = true});
      return;
    }
    txtpopis.setValue(Value::character("Účtovná skupina '" + xb::alltrim(key) + "'"));
    retval = true;
    return;
  }
  ui::vybhodfilter::validhodn(neukazuj);
  // The type is read after the base validation, from the current row of `osnova`. If that cursor
  // is not open or is at its end, `ctypuctu` keeps its earlier value.
  if (xb::Cursor* o = xb::session().cursor("osnova"); o && !o->eof()) ctypuctu = poleText(*o, "druh");
}

vyb_druhobr::vyb_druhobr(int top, std::string name)
    : Chkciaktivny(add<ui::chkcheckbox>("Chkciaktivny")), Vobratu(add<vobratu>("Vobratu")) {
  Top = top, Left = 12;
  if (!name.empty()) Name = std::move(name);
  Chkciaktivny.Caption = "Druh obratu";
  // "V" is matched by no named case in `vobratu::naplnlist`, so the list follows its final,
  // general issue rules.
  Vobratu.prvyd = "V";
  Vobratu.Left = 120;
  Chkciaktivny.onInteractiveChange = [this](ui::Control&) { Vobratu.Enabled = Chkciaktivny.checked(); };
}

bool vyb_druhobr::Init() {
  // A non-empty `cdabafilter` on the host form replaces the default condition table; it must be
  // settled before the condition is looked up below.
  Value host = xb::propertyValue(form(), "cdabafilter");
  if (host.isText() && !xb::alltrim(host.str()).empty()) cdabafilter = xb::alltrim(host.str());
  if (xb::Cursor* p = xb::session().cursor("podmienky"); p && !p->eof()) {
    kod = xb::lower(xb::alltrim(poleText(*p, "kod")));
    pole = xb::alltrim(poleText(*p, "pole"));
    nazovpola = xb::alltrim(poleText(*p, "nazovpola"));
  }
  const bool ok = ui::Container::Init();
  // The fill sets the value to the first code, so the stored one is restored only afterwards.
  Vobratu.naplnlist();
  bool on = false;
  // The empty `kod` is ruled out first, because it would match a condition row whose code is
  // blank.
  if (xb::Cursor* t = podmienky(cdabafilter); t && !kod.empty() && najdipodm(*t, kod) && poleL(*t, "pouzit")) {
    on = true;
    Vobratu.setValue(Value::character(xb::alltrim(poleText(*t, "hodnota"))));
  }
  Chkciaktivny.setValue(Value::number(on ? 1 : 0));
  Vobratu.Enabled = on;
  return ok;
}

void vyb_druhobr::zaskrtni(bool on) {
  Chkciaktivny.setValue(Value::number(on ? 1 : 0));
  Vobratu.Enabled = on;
}

// Writes the condition for the chosen kind, for code 02 as DRUH_POH='02'. It can run repeatedly,
// since an existing live row is found by `kod` and reused.
bool vyb_druhobr::vytvorvyraz() {
  xb::Cursor* t = podmienky(cdabafilter);
  if (!t) return false;
  const std::string druh = Vobratu.Value.isText() ? xb::alltrim(Vobratu.Value.str()) : std::string();
  const bool found = najdipodm(*t, kod);
  const auto q = uvodzovky(druh);
  const bool on = Chkciaktivny.checked() && !druh.empty();
  if (on && !q) xb::messageBox(kNoCondition, xb::mb::IconExclamation, "Druh obratu");
  if (!on || !q) {
    // `najdipodm` passes over deleted rows, so ticking the box again later appends a new row.
    if (found) t->markDeleted(true);
    return false;
  }
  if (!found) t->appendRow(xb::Row());
  zapis(*t, {{"pouzit", Value::logical(true)}, {"pole", Value::character("DRUH_POH")},
             {"objekt", Value::character(Name)}, {"kod", Value::character(kod)},
             {"hodnota", Value::character(druh)}, {"operator", Value::character("=")},
             {"nazovpola", Value::character("Druh obratu")}, {"podm_fox", Value::character("DRUH_POH=" + *q)},
             {"podm_slk", Value::character("Druh obratu  " + druh)}});
  return true;
}

XB_DEFINE_CLASS(vyb_zoznam, ui::vybhodfilter, b) {}
XB_DEFINE_CLASS(vyb_zozskl, vyb_zoznam, b) {}
XB_DEFINE_CLASS(vyb_zozskup, vyb_zoznam, b) { b.prop("cskupskup", &vyb_zozskup::cskupskup); }
XB_DEFINE_CLASS(vyb_eshskup, ui::vybhodfilter, b) {
  b.prop("lfulltext", &vyb_eshskup::lfulltext).prop("nstepfull", &vyb_eshskup::nstepfull);
}
XB_DEFINE_CLASS(vyb_location, ui::vybhodfilter, b) {
  b.prop("lpovolskupiny", &vyb_location::lpovolskupiny).prop("ctypuctu", &vyb_location::ctypuctu);
}
XB_DEFINE_CLASS(vyb_druhobr, ui::Container, b) {
  // Lets the method be called by name with its result as a logical; arguments passed to it are
  // ignored.
  b.method("vytvorvyraz", [](vyb_druhobr& v, std::vector<Value>&) { return Value::logical(v.vytvorvyraz()); });
}

// The filter flags are read only inside `naplnlist`, so a change made through these properties
// shows after the next fill.
XB_DEFINE_CLASS(vskladu, ui::cbocombobox, b) {
  b.prop("cprvyitem", &vskladu::cprvyitem)
      .prop("cposlitem", &vskladu::cposlitem)
      .prop("cposlhod", &vskladu::cposlhod)
      .prop("excludesklad", &vskladu::excludesklad)
      .prop("sklad_nazov", &vskladu::sklad_nazov)
      .prop("lpovoluser", &vskladu::lpovoluser)
      .prop("zak_len", &vskladu::zak_len)
      .prop("vyr_len", &vskladu::vyr_len)
      .prop("xxx_len", &vskladu::xxx_len)
      .prop("rrr_len", &vskladu::rrr_len)
      .prop("konsig_len", &vskladu::konsig_len)
      .prop("xxx_ukaz", &vskladu::xxx_ukaz)
      .prop("rrr_ukaz", &vskladu::rrr_ukaz)
      .prop("konsig_ukaz", &vskladu::konsig_ukaz)
      .prop("exclneobj", &vskladu::exclneobj)
      .prop("lnostav", &vskladu::lnostav);
}
XB_DEFINE_CLASS(vkasy, ui::cbocombobox, b) {
  b.prop("cprvyitem", &vkasy::cprvyitem)
      .prop("cposlitem", &vkasy::cposlitem)
      .prop("cposlhod", &vkasy::cposlhod)
      .prop("excludekasa", &vkasy::excludekasa)
      .prop("kasa_nazov", &vkasy::kasa_nazov)
      .prop("lpovoluser", &vkasy::lpovoluser)
      .prop("pos_len", &vkasy::pos_len)
      .prop("ecr_len", &vkasy::ecr_len);
}
XB_DEFINE_CLASS(vobratu, ui::cbocombobox, b) {
  b.prop("prvyd", &vobratu::prvyd)
      .prop("lajtrzby", &vobratu::lajtrzby)
      .prop("lajhot", &vobratu::lajhot)
      .prop("lbuffer", &vobratu::lbuffer)
      .prop("lzaruka", &vobratu::lzaruka)
      .prop("lreklam", &vobratu::lreklam)
      .prop("luzavzak", &vobratu::luzavzak)
      .prop("lajprevod", &vobratu::lajprevod);
}

}  // namespace trav
