// The line grid of the stock document form: its columns from the column
// letters and the form's modes, their order, widths and row colours, the
// edit mode, and what the quantity and price cells do when confirmed.
#include <algorithm>
#include <cmath>
#include <map>

#include "documents/sklprvyd.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "stockui/polia.h"
#include "ui/model/keys.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr int kBlue = ui::rgb(0, 0, 255);

bool has(const std::string& s, char c) { return s.find(c) != std::string::npos; }
// The cells that find an item from what is typed: code, EAN, order number, name.
bool lookupCell(const std::string& n) {
  return n == "Colsklcis" || n == "Colean" || n == "Colobjcis" || n == "Coldruh";
}
void drop(std::string& s, char c) { s.erase(std::remove(s.begin(), s.end(), c), s.end()); }
double setNum(const char* n, double d) { return xb::setting<double>(n, d); }
// Tests the start of the e_firma setting. Only the setting is put in capitals, so the name passed
// in must be in capitals already.
bool installation(const char* name) { return xb::upper(nastavenieText("e_firma")).rfind(name, 0) == 0; }

// Skips a column the cursor does not have, so the cell checks can set optional columns without
// asking first.
void put(xb::Cursor& c, const char* f, double v) {
  if (c.fieldIndex(f) >= 0) c.replace(f, Value::number(v));
}

// Column positions, left to right.
enum Poradie {
  // These are sort keys and not grid positions; a missing column leaves no gap. The key column has
  // three possible places: before the quantity, right after it, or behind the VAT column.
  oPc = 1, oSklcis, oEan, oObjcis, oSkupina, oDruh, oDoptex, oLocation, oKlucVyd, oMnbal, oMnozstvo, oKlucPrij,
  oPozad, oMj, oPlncena, oSkncena, oPovcena, oPzl, oCena, oCenadph, oDatsp, oDan, oKlucPosl, oCelcena = 40,
  oCitlac
};

}  // namespace

// The pointer leads into stlpce and is good only until grid_zmeny replaces the list. Null means
// the column is not shown now.
const sklprvyd::stlpec* sklprvyd::stlpecNamed(const std::string& name) const {
  for (const stlpec& s : stlpce)
    if (xb::lower(s.name) == xb::lower(name)) return &s;
  return nullptr;
}

// Counts from 1 as the grid does, so 0 can mean "not shown"; the entry in stlpce is at the result
// minus 1.
int sklprvyd::gridColumn(const std::string& name) const {
  for (size_t i = 0; i < stlpce.size(); ++i)
    if (xb::lower(stlpce[i].name) == xb::lower(name)) return int(i) + 1;
  return 0;
}

// Builds the whole column model anew in `next`, adjusts and sorts it, moves it into stlpce and
// only then writes it to the grid. Later steps rely on earlier ones, so their order matters.
void sklprvyd::grid_zmeny() {
  auto app = oapp();
  const bool rec = prvyd == "P" && !lobjed;  // a receipt (not a purchase order)
  const std::string home = nastavenieText("e_mena");
  const std::string mena = xb::alltrim(cmena);
  // Only the first two letters are compared, in capitals: with home EUR, "USD" is foreign and
  // "eur" is not. An empty currency counts as the home one.
  const bool foreign = !mena.empty() && xb::upper(mena.substr(0, 2)) != xb::upper(home.substr(0, 2));
  // The width factor for fonts above 8 is rounded up to tenths: size 9 gives 1.125 and so 1.2. The
  // small subtraction keeps an exact value, such as 1.5 for size 12, from being pushed up to the
  // next tenth.
  const double ff = Grid.FontSize > 8 ? std::ceil(Grid.FontSize / 8.0 * 10 - 1e-9) / 10 : 1;
  const int klako = int(setNum("s_klako", 0));

  // 1. The VAT letter follows its option.
  if (lpr_dan && !has(czobrpolia, 'D')) czobrpolia += "D";
  if (!lpr_dan) drop(czobrpolia, 'D');
  // 4. Offers show keys only with full variant keys.
  if (lponuka && setNum("s_ako", 1) < 4) drop(czobrpolia, 'K');
  const std::string& L = czobrpolia;
  const bool rz = L.find("rz") != std::string::npos;

  std::vector<stlpec> next;
  // The returned reference is good only until the next column is added, since push_back may move
  // the whole vector.
  auto col = [&](const char* name, const char* pole, std::string caption, int width, bool editable, int order,
                 bool scaled = true, const char* trieda = "") -> stlpec& {
    stlpec s;
    s.name = name, s.pole = pole, s.caption = std::move(caption), s.width = width, s.editable = editable;
    s.order = order, s.scaled = scaled, s.trieda = trieda;
    next.push_back(std::move(s));
    return next.back();
  };
  col("Colpc", "por_c", "P.č.", 30, false, oPc);
  if (has(L, 'S')) {
    // The code column shows the EAN only when there is no EAN column of its own; otherwise both
    // would be bound to jkpov.
    const bool ean = lpr_kod == "Kód EAN" && !has(L, 'J');
    // Code widths allow 7 pixels a character: 13 * 7 = 91 for an EAN, 42 for the default six
    // characters of a stock number.
    col("Colsklcis", ean ? "jkpov" : "sklcis", ean ? "Kód EAN" : "Skl. č.",
        ean ? 13 * 7 : 7 * int(app ? app->npmsklcis : 6), lpr_sklcis, oSklcis);
  }
  if (has(L, 'J')) col("Colean", "jkpov", "EAN", 91, true, oEan);
  if (has(L, 'O')) col("Colobjcis", "objcis", "Obj. č.", 7 * int(app ? app->npmobjcis : 20), true, oObjcis);
  col("Coldruh", "druh", "Druh", 200, lpr_druh, oDruh);
  col("Colmnozstvo", "mnozstvo", "Množstvo", 72, true, oMnozstvo);
  stlpec& cena = col("Colcena", "cena", "Cena", 72, true, oCena);
  (void)cena;
  col("Colmer_jed", "mer_jed", "M.j.", 35, lponuka, oMj, true, "cbomj");
  if (has(L, 'D')) col("Coldan", rz ? "rez1" : "dan", rz ? "Kód" : "DPH", 35, false, oDan);
  // 5. Columns of letters and members.
  if (lpr_dopltext)
    col("coldoptex", "dopl_text", "Dopl. názov", 120, lponuka, oDoptex);
  if (has(L, 'L') && !lobjed) col("collocation", "location", nastavenieText("s_txloc"), 120, false, oLocation);
  if (has(L, 'I')) col("colskupina", "skupina", "Skup.", 35, false, oSkupina, false);
  if (has(L, 'K')) {
    const int order = klako == 1 && nastavenieL("s_klaut") ? oKlucPosl : prvyd == "P" ? oKlucPrij : oKlucVyd;
    if (klako == 4 || klako == 5) {
      col("colkluc", "rez_text1", klako == 4 ? "Veľkosť" : "Farba", 90, true, order, false, "cntsize");
    } else {
      int w = 20;
      // The key column is sized from the width of the field in the line cursor, 4 pixels a
      // character; without the cursor or the field it counts on 20, which is 80 pixels.
      if (xb::Cursor* c = skv())
        for (const auto& f : c->fields())
          if (xb::lower(f.name) == "kluc") w = f.width;
      col("colkluc", "kluc", nastavenieText("s_krt"), 4 * w, true, order, true, "txtkluc");
    }
  }
  if (has(L, 'Y')) col("coldatsp", "dat_spot", "D. spotr.", 70, true, oDatsp, false);
  if (has(L, 'N')) {
    col("colplncena", "pl_cena", "Kalk. NC", 70, true, oPlncena, false);
    col("colskncena", "n_cena", "Skut. NC", 70, false, oSkncena, false).farba = kBlue;
  }
  // Both letters make a column of the same name, so only one may apply; Q goes before B.
  if (has(L, 'Q')) {
    col("colmnbal", "mnozmj2", ccapt2mj, 72, true, oMnbal, true, "txtmnbal");
  } else if (has(L, 'B')) {
    col("colmnbal", "pocbal", "Poč. balení", 72, true, oMnbal, true, "txtmnbal");
  }
  const bool P = has(L, 'P');
  if (P) {
    col("colpovcena", "stcena", "Cena", 72, true, oPovcena, true, "txtcena");
    col("colpzl", "p_zl", "zľ.%", 40, spzlavy >= 5, oPzl, false, "txtpzl");
  }
  if (lobjed && (installation("PELORN") || nastavenieL("o_lenpoz")) && xb::upper(Name) != "S_KARNAPCENY")
    col("colpozad", "pozadovane", "Požadované", 72, prvyd != "P", oPozad);
  if (nsumr > 0) col("colcelcena", "celkombdph", "Celkom", 80, false, oCelcena).farba = kBlue;
  if (lcicheck) col("colcitlac", "citlac", "O.", 20, true, oCitlac, false, "chkgrid");

  // Gives a pointer into `next`, or null. Adding a column or sorting makes such a pointer stale.
  auto named = [&](const char* n) -> stlpec* {
    for (stlpec& s : next)
      if (s.name == n) return &s;
    return nullptr;
  };
  // 6. The engine's automatic quantity; row colours.
  Skl->l_autmn1 = l_mn1;
  // Has to run before the columns are written below, because each of them takes
  // grdynamicbackcolor.
  vytvoroznzaznamov();
  // 7. Prices by direction and currency.
  stlpec* pc = named("Colcena");
  stlpec* lp = named("colpovcena");
  stlpec* sum = named("colcelcena");
  const bool sdph = npr_c == 2;
  if (rec) {
    if (lp) lp->caption = "Cena", lp->pole = sdph ? "stcenadph" : "stcena";
    if (foreign) {
      pc->caption = "N. cena " + mena, pc->pole = "n_cenadev";
    } else {
      pc->caption = "Nák. cena", pc->pole = "n_cena";
    }
  } else if (foreign) {
    pc->pole = sdph ? "cenadevd" : "n_cenadev";
    pc->caption = (P ? std::string("C.so zľ. ") : sdph ? std::string("s DPH ") : std::string("Pr. cena ")) + mena;
    if (lp) lp->caption = "Cena " + mena, lp->pole = "povncenad";
  } else {
    pc->caption = sdph ? (P ? "C. zľ. s DPH" : "Cena s DPH") : (P ? "C. zľ. bez DPH" : "Cena bez DPH");
    pc->pole = sdph ? "cenasdph" : "cena";
    if (lp) lp->caption = sdph ? "Cena s DPH" : "Cena bez DPH", lp->pole = sdph ? "stcenadph" : "stcena";
    if (has(L, 'H') && prvyd != "P") {
      // Shows the price of the other VAT kind beside the main one: when npr_c is 2 the main column
      // has cenasdph and this one cena.
      stlpec& o = col("colcenadph", sdph ? "cena" : "cenasdph",
                      sdph ? (P ? "C. zľ. bez DPH" : "Cena bez DPH") : (P ? "C. zľ. s DPH" : "Cena s DPH"), 72,
                      false, oCenadph);
      o.farba = kBlue;
      // The column just added may have moved the vector, so all three pointers are looked up
      // again.
      pc = named("Colcena"), lp = named("colpovcena"), sum = named("colcelcena");
    }
  }
  if (sum) {
    // The total column was added with a provisional source; here nsumr, the direction and the
    // currency choose the real one. A receipt in foreign currency shows the currency total
    // whatever nsumr says.
    const int m = int(nsumr);
    if (rec && foreign) {
      sum->caption = "Celkom " + mena, sum->pole = "celkomdev";
    } else if (m == 1) {
      if (lobjed) sum->caption = "Hmot.", sum->pole = "celkomhmot";
      else if (!rec && prvyd == "V" && sdph) sum->caption = "Celkom s DPH", sum->pole = "celkomsdph";
      else sum->caption = "Celkom", sum->pole = "celkombdph";
    } else if (m == 2) {
      if (lobjed) sum->caption = "Stav", sum->pole = "stav";
      else sum->caption = "PC bez DPH", sum->pole = "cena";
    } else if (m == 3) {
      sum->caption = "PC s DPH", sum->pole = "cenasdph";
    } else if (m == 4) {
      sum->caption = "Marža", sum->pole = "marza";
    } else {
      sum->caption = "Dohodnutá NC", sum->pole = "pl_cena";
      // Colours the agreed price only where one is set and differs from the real one: 10 against
      // 12 gives 255, while 0 or 12 against 12 gives 0.
      sum->farbavyraz = "IIF(pl_cena<>0 AND pl_cena<>n_cena,255,0)";
    }
  }
  // 8. Which columns may be typed into.
  if (!lpr_prcena && !rec) {
    pc->editable = false;
    if (lp) lp->editable = false;
  } else if (P) {
    if (lp) lp->editable = true;
    pc->editable = false;
  } else {
    pc->editable = lpr_prcena;
  }
  Skl->ldruhkluc = lpr_drkluc;
  // The key column's state for the current line.
  if (stlpec* k = named("colkluc"); k && xb::session().cursor("skv")) {
    xb::Cursor& c = *skv();
    if (!c.eof()) {
      const bool item = !poleT(c, "sklcis").empty();
      const bool lk = c.fieldIndex("lkluc") >= 0 && c.get("lkluc").asBool();
      const bool lv = c.fieldIndex("lvelk") >= 0 && c.get("lvelk").asBool();
      const bool lf = c.fieldIndex("lfarba") >= 0 && c.get("lfarba").asBool();
      const bool byKind = klako == 4 ? lv : klako == 5 ? lf : lk;
      // On a receipt, or with an item on the line, the line's own flag decides, chosen by s_klako:
      // lvelk for 4, lfarba for 5, else lkluc. An issue line still without an item opens on lkluc
      // or the s_klkl setting.
      k->editable = prvyd == "P" || item ? byKind : lk || nastavenieL("s_klkl");
      if (installation("PELORN")) k->editable = false;
    }
  }
  // 9. Order; the hook of forms built on this one.
  std::stable_sort(next.begin(), next.end(), [](const stlpec& a, const stlpec& b) { return a.order < b.order; });
  for (stlpec& s : next)
    if (s.scaled) s.width = int(s.width * ff);
  // A column keeps the cell class it was added with.
  for (stlpec& s : next)
    if (const stlpec* was = stlpecNamed(s.name)) {
      s.trieda = was->trieda;
      // The two name columns are stretched by grid_resize, so they keep their last width in case
      // it finds no room to share out.
      if (s.name == "Coldruh" || s.name == "coldoptex") s.width = was->width;
    }
  // The old names are taken before the model is replaced; the comparison below uses them to decide
  // whether the grid needs new columns.
  std::vector<std::string> before;
  for (const stlpec& s : stlpce) before.push_back(s.name);
  stlpce = std::move(next);
  // Runs on the finished, sorted model but before the width sum and the lock, so whatever the hook
  // changes in stlpce is counted and locked too.
  gridzmnewpolia();
  // 10. Fixed width; saving forbidden locks every column.
  ncelpolia = 0;
  // The two stretching columns are left out, because grid_resize gives them what the others leave
  // free.
  for (const stlpec& s : stlpce)
    if (s.name != "Coldruh" && s.name != "coldoptex") ncelpolia += s.width;
  // Comes after every rule that opens a column, the hook included, so that none can open one
  // again.
  if (l_zakazulozit)
    for (stlpec& s : stlpce) s.editable = false;

  // The grid shows the model: columns made anew only when the set changed.
  std::vector<std::string> now;
  for (const stlpec& s : stlpce) now.push_back(s.name);
  // The plain start-up columns give way to the model's.
  Grid.czoznampoli.clear(), Grid.czoznamheader.clear(), Grid.czoznamvelkosti.clear();
  Grid.DeleteMark = false;
  Grid.ScrollBars = 2;
  Grid.RecordSource = "skv";
  // The names are compared in order, so a mere change of order rebuilds too. Going through zero
  // columns drops the old cells and handlers along with their columns.
  if (now != before || Grid.ColumnCount() != int(stlpce.size())) {
    Grid.setColumnCount(0);
    Grid.setColumnCount(int(stlpce.size()));
    for (size_t i = 0; i < stlpce.size(); ++i) {
      ui::Column& k = *Grid.column(int(i) + 1);
      const std::string& t = stlpce[i].trieda;
      if (t == "txtcena") k.add<txtcena>("txtcena").lnumeric = true;
      else if (t == "txtmnbal") k.add<txtmnbal>("txtmnbal");
      else if (t == "txtkluc") k.add<txtkluc>("txtkluc");
      else if (t == "cbomj") k.add<cbomj>("cbomj");
      else if (t == "cntsize") k.add<cntsize>("cntsize");
      else if (t == "chkgrid") k.addControl<ui::chkcheckbox>("chkgrid");
    }
  }
  for (size_t i = 0; i < stlpce.size(); ++i) {
    const stlpec& s = stlpce[i];
    ui::Column& k = *Grid.column(int(i) + 1);
    if (k.ControlSource != "skv." + s.pole) k.ControlSource = "skv." + s.pole;
    k.header().Caption = s.caption;
    k.Width = s.width;
    k.ReadOnly = !s.editable;
    k.ForeColor = s.farba;
    k.text().ForeColor = s.farba;
    k.DynamicForeColor = s.farbavyraz;
    k.ColumnOrder = int(i) + 1;
    k.DynamicBackColor = grdynamicbackcolor;
    if (auto* m = dynamic_cast<txtmnbal*>(k.member("txtmnbal"))) m->copocita = s.pole == "mnozmj2" ? "Q" : "B";
    // A text cell of a class of its own checks through that cell.
    if (auto* cell = dynamic_cast<ui::TextBox*>(k.member(s.trieda.empty() ? "-" : s.trieda)))
      k.text().onValid = [cell](ui::Control& c) {
        auto& box = static_cast<ui::TextBox&>(c);
        cell->Value = box.Value;
        const bool ok = cell->Valid();
        box.Value = cell->Value;
        return ok;
      };
    // The handlers set from here on replace one set just above, so a lookup, quantity or price
    // cell is checked by the form's own methods.
    if (lookupCell(s.name))
      k.text().onValid = [this, name = s.name](ui::Control& c) { return vyhladaj_valid(c, name); };
    if (s.name == "Colmnozstvo") k.text().onValid = [this](ui::Control& c) { return mnozstvo_valid(c); };
    if (s.name == "Colcena") k.text().onValid = [this](ui::Control& c) { return cena_valid(c); };
  }
  for (const char* n : {"Colpc", "Colsklcis", "Coldruh", "Colobjcis"})
    if (const int at = gridColumn(n)) {
      const std::string name = n;
      Grid.column(at)->header().onClick = [this, name](ui::Control&) { triedenie(name); };
    }
  // Set only where there is none, so repeated calls and handlers given by others are respected.
  if (!Grid.onAfterRowColChange) Grid.onAfterRowColChange = [this](ui::Grid&, int) { riadokzmena(); };
  if (!Grid.onDblClick) Grid.onDblClick = [this](ui::Control&) { dvojklik(); };
  // 11.
  grid_resize();
  // pripojhladanie listens for this notice and hooks the name search to the current text box, so
  // it is sent after the columns are ready.
  Grid.notify("columns");
}

// Shares the width left by the fixed columns. With Width 800, ncelpolia 400, 8 visible columns and
// no correction, 800 - 400 - 8 - 3 = 389 is free: all for the name, or 194 and 193 with the
// additional name shown.
void sklprvyd::grid_resize() {
  int visible = 0;
  for (int i = 1; i <= Grid.ColumnCount(); ++i) visible += Grid.column(i)->Visible;
  const int free = Grid.Width - int(ncelpolia) - visible - 3 - int(ngridkorekt);
  // When the fixed columns fill the grid already, the name columns keep the width they have.
  if (free <= 0) return;
  const int druh = gridColumn("Coldruh"), dopl = gridColumn("coldoptex");
  auto width = [&](int at, int w) {
    if (!at) return;
    stlpce[size_t(at - 1)].width = w;
    Grid.column(at)->Width = w;
  };
  if (dopl) {
    width(druh, free / 2);
    width(dopl, free / 2 - 1);
  } else {
    width(druh, free);
  }
}

// Builds one nested expression, with the second mark outside: IIF(mark2, colour2, IIF(mark3,
// colour3, background)). A line that meets both conditions therefore gets colour2. With neither
// mark in use the expression is empty.
void sklprvyd::vytvoroznzaznamov() {
  const bool akcia = loznzaznam2 && !xb::alltrim(_coznvyraz2).empty();
  const bool dohoda = loznzaznam3 && !xb::alltrim(_coznvyraz3).empty();
  std::string e;
  if (akcia || dohoda) {
    const std::string bg = std::to_string(Grid.BackColor);
    std::string inner = dohoda ? "IIF(" + _coznvyraz3 + "," + std::to_string(int(coznfarba3)) + "," + bg + ")" : bg;
    e = akcia ? "IIF(" + _coznvyraz2 + "," + std::to_string(int(coznfarba2)) + "," + inner + ")" : inner;
  }
  grdynamicbackcolor_assign(e);
}

void sklprvyd::riadokzmena() {
  stavokno();
  xb::Cursor* c = skv();
  if (!c || c->eof()) return;
  if (const int k = gridColumn("colkluc")) {
    const int klako = int(setNum("s_klako", 0));
    const bool item = !poleT(*c, "sklcis").empty();
    auto flag = [&](const char* f) { return c->fieldIndex(f) >= 0 && c->get(f).asBool(); };
    const bool byKind = klako == 4 ? flag("lvelk") : klako == 5 ? flag("lfarba") : flag("lkluc");
    bool ed = prvyd == "P" || item ? byKind : flag("lkluc") || nastavenieL("s_klkl");
    if (installation("PELORN") || l_zakazulozit) ed = false;
    // The model and the grid column are changed together, because methods such as mnozstvo_valid
    // read stlpce while enterdalej reads the column.
    stlpce[size_t(k - 1)].editable = ed;
    Grid.column(k)->ReadOnly = !ed;
  }
  if (prvyd != "P" && lzakazprc && !l_zakazulozit) {
    // Where issue prices are locked by lzakazprc, only lines marked PZMC in rez_text2 have their
    // price cells open.
    const bool zmc = poleT(*c, "rez_text2") == "PZMC";
    for (const char* n : {"Colcena", "colpovcena"})
      if (const int at = gridColumn(n)) {
        stlpce[size_t(at - 1)].editable = zmc;
        Grid.column(at)->ReadOnly = !zmc;
      }
  }
  Edtpozn.Caption = "Poznámka k položke " + poleT(*c, "druh");
  Edtpozn.Refresh();
}

void sklprvyd::triedenie(const std::string& stlpec) {
  static const std::pair<const char*, const char*> tags[] = {
      {"Colpc", ""}, {"Colsklcis", "skl_cislo"}, {"Coldruh", "druh"}, {"Colobjcis", "objcis"}};
  // Null means a column that has no sort order, while the empty tag of Colpc is a valid choice and
  // returns to the order without an index.
  const char* tag = nullptr;
  for (const auto& [n, t] : tags)
    if (stlpec == n) tag = t;
  if (!tag || !gridColumn(stlpec)) return;
  ui::FormSession in(this);
  xb::Cursor* c = skv();
  if (!c) return;
  // The record is remembered so that the user stays on the same line after the order changes; 0
  // stands for no current line.
  const uint32_t at = c->eof() ? 0 : c->recno();
  c->setOrder(tag);
  if (at) c->go(at);
  ctriedenie = *tag ? stlpec : std::string();
  Grid.Refresh();
  Grid.notify("columns");
}

// True means the key was dealt with, even if nothing was picked; false means the active column has
// no picker.
bool sklprvyd::f2vyber() {
  const int at = Grid.ActiveColumn();
  if (at < 1 || at > int(stlpce.size())) return false;
  const stlpec& s = stlpce[size_t(at - 1)];
  const bool name = s.name == "Coldruh";
  if (!lookupCell(s.name)) return false;
  if (name ? lkbdr : lfullscreen) return true;  // the quick picker takes the focus
  ui::FormSession in(this);
  // While this is on, vyhladaj_valid leaves the name, order number and EAN cells alone, so that
  // opening the picker does not start a second lookup.
  lvyberasa = true;
  std::vector<Value> none;
  Value got;
  if (name) got = Skl->vdruh(none);
  else if (s.name == "Colobjcis") got = Skl->vobjcis(none);
  else if (s.pole == "jkpov") got = Skl->vean(none);
  else got = Skl->vsklcis(none);
  const std::string no = got.isText() ? xb::alltrim(got.str()) : std::string();
  if (!no.empty()) {
    std::vector<Value> a{Value::character(no)};
    Skl->zapisskv(a);
    showTotal();
    Grid.Refresh();
    refreshBound();
  }
  lvyberasa = false;
  return true;
}

// --- the lookup cells ------------------------------------------------------------------

bool sklprvyd::vyhladaj_valid(ui::Control& cell, const std::string& stlpec) {
  auto& box = static_cast<ui::ValueControl&>(cell);
  xb::Cursor* c = skv();
  const int at = gridColumn(stlpec);
  if (!c || c->eof() || !at) return true;
  // Leaving the cell with an arrow up or down only changes the row and starts no lookup.
  const int key = ui::keyboard().lastKey();
  if (key == ui::key::Up || key == ui::key::Down) return true;
  const std::string pole = stlpce[size_t(at - 1)].pole;
  if (!c->hasField(pole)) return true;
  const bool code = stlpec == "Colsklcis", eanCell = stlpec == "Colean";
  const bool ean = eanCell || (code && pole == "jkpov");  // the code cell may show the EAN
  const bool objcis = stlpec == "Colobjcis", name = stlpec == "Coldruh";
  if ((name || objcis || eanCell) && lvyberasa) return true;
  if ((objcis || eanCell) && lfullscreen) return true;
  // The engine reads the line, so the typed value stands there first; the
  // grid writes the box's value after this, so the box takes what the
  // lookup left in the field.
  const uint32_t line = c->recno();
  c->replace(pole, box.Value);
  auto app = oapp();
  const std::string appl = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  bool run = true;
  if (ean) run = !poleT(*c, "jkpov").empty();
  else if (name) run = lpr_drkluc;
  else if (objcis) run = appl != "T" && ((appl != "P" && !lponuka) || lpr_drkluc);
  // only an item that changed
  const std::string item = poleT(*c, "sklcis");
  if (objcis && installation("TORVEK")) run = run && poleT(*c, "objcis") != poleT(*c, "pov_objcis");
  else run = run && (item.empty() || item != poleT(*c, "pov_sklcis"));
  if (!run) return true;
  {
    std::vector<Value> none;
    if (ean) Skl->kean(none);
    else if (name) Skl->kdruh(none);
    else if (objcis) Skl->kobjcis(none);
    else Skl->ksklcis(none);
  }
  // The cursor is fetched again and not reused, as the engine has worked on the lines in between.
  c = skv();
  if (!c) return true;
  if (line <= c->reccount()) c->go(line);
  box.Value = c->get(pole);
  showTotal();
  stavokno();  // the card buttons follow the line's item
  Grid.Refresh();
  refreshBound();
  return true;
}

bool sklprvyd::dvojklik() {
  const int at = Grid.ActiveColumn();
  if (at < 1 || at > int(stlpce.size())) return false;
  if (!lookupCell(stlpce[size_t(at - 1)].name)) return false;
  ui::cmdcommandbutton& karta = tlacidlo("Cmdkarta");
  if (!karta.Enabled) return false;
  Grid.cancelCellEdit();  // the click opens the card, not the cell
  karta.Click();
  return true;
}

// Moves from the active cell to the next one that can be typed into. False means the typed value
// was refused, and the focus then stays; with no open cell further right it stays as well.
bool sklprvyd::enterdalej() {
  ui::FormSession in(this);
  if (!Grid.commitCellEdit()) return false;
  xb::Cursor* c = skv();
  const int row = Grid.ActiveRow();
  if (!c || c->eof() || row < 1) return true;
  // A line that holds an item took its EAN, order number and name from the
  // card: Enter goes past those cells (to the quantity after the code).
  const bool item = !poleT(*c, "sklcis").empty();
  for (int i = Grid.ActiveColumn() + 1; i <= Grid.ColumnCount(); ++i) {
    ui::Column& k = *Grid.column(i);
    const std::string& n = stlpce[size_t(i - 1)].name;
    if (k.ReadOnly || !k.Visible || (item && n != "Colsklcis" && lookupCell(n))) continue;
    Grid.ActivateCell(row, i);
    break;
  }
  return true;
}

// --- the quantity and price cells ------------------------------------------------------

bool sklprvyd::mnozstvo_valid(ui::Control& cell) {
  auto& box = static_cast<ui::ValueControl&>(cell);
  xb::Cursor* c = skv();
  if (!c || c->eof()) return true;
  const double q = box.Value.toDouble();
  auto app = oapp();
  const std::string appl = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  if (appl != "T" && appl != "P" && !lponuka && poleT(*c, "sklcis").empty() && q != 0) {
    xb::messageBox("Nemáte vyplnenú položku !!!", xb::mb::IconStop, "Kontrola skladového čísla");
    // The quantity goes back to zero and the cell is accepted, so the user can leave it to fill in
    // the item.
    box.Value = Value::number(0);
    return true;
  }
  if (c->fieldIndex("lblok") >= 0 && c->get("lblok").asBool() && q == 0 && rightsLevel() < 9) {
    xb::messageBox("Položka je blokovaná a nie je možné ju zrušiť...", xb::mb::IconExclamation, "Zmena množstva...");
    return false;
  }
  // Every unit that begins with "ks" counts, in either case: 1.5 is refused and 2 passes.
  if (l_ks_cele && xb::lower(poleT(*c, "mer_jed")).rfind("ks", 0) == 0 && q != std::floor(q)) {
    xb::messageBox("Na položku je zakázané vydávať zlomkové množstvo !", xb::mb::IconStop, "Kontrola množstva");
    return false;
  }
  // kmnozstvo takes no arguments from here, so the quantity must be on the line before it is
  // called.
  put(*c, "mnozstvo", q);
  if (!poleT(*c, "sklcis").empty()) {
    std::vector<Value> none;
    Value ok = Skl->kmnozstvo(none);
    if (ok.kind() == xb::Kind::Logical && !ok.asBool()) return false;
  }
  // The engine may have corrected the quantity; everything below works with the value on the line
  // and not with the typed one.
  const double got = poleN(*c, "mnozstvo");
  box.Value = Value::number(got);
  {
    const double bal = xb::val(poleT(*c, "balenie"));
    // Counts whole packs: 25 pieces in packs of 10 give 2. Without a usable pack size it is 1.
    put(*c, "pocbal", bal > 0 ? std::floor(got / bal) : 1);
  }
  const double k2 = poleN(*c, "koefmj2");
  // With a factor of 0.5 a quantity of 25 gives 12.5 in the second unit; a zero factor means there
  // is none, and the quantity is copied.
  put(*c, "mnozmj2", k2 != 0 ? got * k2 : got);
  put(*c, "celkomhmot", got * poleN(*c, "vaha"));
  // Cleared before the attaching steps and read after them: if it is on by then, the total and the
  // grid are not refreshed here.
  lblokdisplay = false;
  if (prvyd == "V" && poleT(*c, "pripoj") == "kalk") kalkpripoj("P");
  // the packaging of this line alone; the bulk attach would add the whole
  // document's again
  if (prvyd == "V" && setNum("s_obak", 0) == 1 && !poleT(*c, "pripoj").empty() && poleT(*c, "pripoj") != "kalk") {
    const uint32_t line = c->recno();
    obalpripoj(poleT(*c, "pripoj"), got);
    c->go(line);
  }
  if (prvyd == "P" || lobjed) {
    put(*c, "celkombdph", got * poleN(*c, "n_cena"));
    put(*c, "celkomdev", got * poleN(*c, "n_cenadev"));
  } else if (lponuka) {
    put(*c, "celkombdph", got * poleN(*c, "cena"));
  }
  if (!lblokdisplay) {
    showTotal();
    Grid.Refresh();  // the lines the quantity added
  }
  if (prvyd == "V" && got != 0) {
    const int pc = gridColumn("Colcena");
    const bool priceEditable = pc && stlpce[size_t(pc - 1)].editable;
    // The queued keys only move the focus: to the new line's price, or on.
    if (l_nr) {
      // Adding a line moves the cursor, so the record is kept and restored; the queued keys then
      // move on from the line just confirmed.
      const uint32_t at = c->recno();
      pridajzaznam(false);
      c->go(at);
      if (priceEditable) ui::keyboard().type("{DNARROW}{ENTER}");
    }
    if (!priceEditable && !gridColumn("colpovcena")) ui::keyboard().type("{DNARROW}");
  }
  return true;
}

// Takes the typed price, checks it, and derives the line's other prices from it. Which price was
// typed follows from the field the price column is bound to at the moment.
bool sklprvyd::cena_valid(ui::Control& cell) {
  auto& box = static_cast<ui::ValueControl&>(cell);
  xb::Cursor* c = skv();
  if (!c || c->eof()) return true;
  const double v = box.Value.toDouble();
  if (!cenaNezaporna(v)) return false;
  const int at = gridColumn("Colcena");
  const std::string pole = at ? stlpce[size_t(at - 1)].pole : std::string("cena");
  const double dan = poleN(*c, "dan");
  if (prvyd == "V" && nastavenieL("s_vrab")) {
    const double posnc = poleN(*c, "posncena"), up = 1 + setNum("s_vrabp", 0) / 100;
    const bool sd = pole == "cenasdph";
    // The minimum is the purchase price plus the s_vrabp per cent, in the same VAT kind as the
    // typed price: 10 with 5 % gives 10.5, and with 20 % VAT 12.6.
    const double floor = sd ? posnc * up * (1 + dan / 100) : posnc * up;
    const double list = sd ? poleN(*c, "stcenadph") : poleN(*c, "stcena");
    const double bez = sd ? v / (1 + dan / 100) : v;
    put(*c, "marza", emarza(posnc, bez, true));
    // The discount is measured from the list price: 18 against 20 gives 10 %. A zero list price
    // gives 0 and avoids the division.
    if (nastavenieL("s_zlvyp")) put(*c, "p_zl", list != 0 ? (list - v) / list * 100 : 0);
    // A price left equal to the list price is not held against the minimum.
    if (v != list && !cenaNadMinimom(v, floor)) return false;
  }
  put(*c, pole.c_str(), v);
  if (prvyd == "P" && !lobjed && poleN(*c, "cena") != 0 && poleN(*c, "n_cena") != 0)
    put(*c, "marza", emarza(poleN(*c, "n_cena"), poleN(*c, "cena")));
  const std::string home = xb::upper(nastavenieText("e_mena"));
  const bool eur = home == "EUR";
  const bool p2 = nastavenieL("s_pc2dm");
  // A missing rate counts as 1, so the divisions below are always possible.
  const double k = nkurz != 0 ? nkurz : 1;
  const int dn = int(n_pmpc), dd = int(n_pmcd);
  const int bezPlaces = p2 && !eur ? 2 : dn;
  if (pole == "cenasdph") {
    put(*c, "cena", zaokr(v / (1 + dan / 100), bezPlaces));
  } else if (pole == "cenadevd") {
    // The currency price without VAT is rounded first, and the home price is then derived from the
    // rounded value: 12 with 20 % VAT is 10, and at a rate of 1.25 the home price is 8.
    const double dev = zaokr(v / (1 + dan / 100), bezPlaces);
    put(*c, "n_cenadev", dev);
    put(*c, "cena", dev / k);
    put(*c, "cenasdph", v / k);
  } else if (pole == "n_cenadev") {
    if (prvyd == "P") {
      // The rate is read in two ways: with EUR as home currency it is foreign units per euro, so
      // 125 at 1.25 gives 100; otherwise the price is multiplied by it.
      put(*c, "n_cena", eur ? v / k : v * k);
    } else {
      put(*c, "cenadevd", zaokr(v * (1 + dan / 100), eur ? (p2 ? 2 : 3) : 1));
      put(*c, "cena", eur ? v / k : v * k);
    }
  } else {
    put(*c, "cenasdph", zaokr(poleN(*c, "cena") * (1 + dan / 100), eur ? (p2 ? 2 : dd) : 1));
  }
  if (prvyd == "P") {
    const double q = poleN(*c, "mnozstvo");
    put(*c, "celkombdph", q * poleN(*c, "n_cena"));
    put(*c, "celkomdev", q * poleN(*c, "n_cenadev"));
    // The check compares home prices, so for a price typed in currency it gets the n_cena computed
    // above.
    if (q < 0) zapornyprijem(pole == "n_cenadev" ? poleN(*c, "n_cena") : v);
  } else if (lponuka) {
    put(*c, "celkombdph", poleN(*c, "mnozstvo") * poleN(*c, "cena"));
  }
  showTotal();
  return true;
}

// Warns when goods are returned at a price at which not enough was received. It only shows a
// message and gives no answer to the caller, so the line stays as typed.
void sklprvyd::zapornyprijem(double cena) {
  xb::Cursor* c = skv();
  if (!c || c->eof()) return;
  const std::string sklcis = poleT(*c, "sklcis");
  // Turned positive to compare with the received sums: a line of -5 asks for at least 5 received
  // at that price.
  const double q = -poleN(*c, "mnozstvo");
  const std::string mj = poleT(*c, "mer_jed");
  std::map<double, double> sums;
  try {
    if (sql()) {
      auto rs = sqlExec("select nak_cena, sum(mnozstvo) as mnozstvo from spohyby where skl_cislo = ? and "
                        "pr_vyd = 'P' and druh_poh <> '09' group by nak_cena order by nak_cena",
                        {Value::character(sklcis)});
      if (!rs) return;
      for (const auto& row : rs->rows) sums[row.at(0).toDouble()] += row.at(1).toDouble();
    } else {
      xb::SelectGuard keep;
      const std::string alias = "_zpr" + xb::uniqueName();
      xb::Cursor* p = &xb::session().use({.table = "sklad!spohyby", .newArea = true, .alias = alias, .noUpdate = true});
      // Closes the private alias on every way out of the block, including an exception in the
      // loop.
      struct Close {
        std::string a;
        ~Close() { xb::session().closeAlias(a); }
      } close{alias};
      for (uint32_t r = 1; r <= p->reccount(); ++r) {
        p->go(r);
        // Going by record number also lands on deleted records, so they have to be passed over
        // here.
        if (p->deleted()) continue;
        if (xb::alltrim(poleText(*p, "skl_cislo")) != sklcis || xb::alltrim(poleText(*p, "pr_vyd")) != "P" ||
            xb::alltrim(poleText(*p, "druh_poh")) == "09")
          continue;
        // Prices are rounded to 4 places before serving as keys, so that tiny differences do not
        // split one price into several sums.
        sums[zaokr(p->get("nak_cena").toDouble(), 4)] += p->get("mnozstvo").toDouble();
      }
    }
  } catch (const std::exception&) {
    return;  // the check only informs
  }
  for (const auto& [price, sum] : sums)
    if (std::fabs(price - cena) < 0.00005 && sum >= q) return;
  std::string text =
      "Prijímate zápornú položku v cene, ktorá nebola prijatá a nedá sa korektne spárovať - viď sumarizácia "
      "príjmov podľa nákupných cien :\r\n";
  for (const auto& [price, sum] : sums) text += "\r\n" + xb::str(price, 12, 4) + " - " + xb::str(sum, 10, 3) + " " + mj;
  xb::messageBox(text, xb::mb::IconStop, "Záporný príjem");
}

}  // namespace trav
