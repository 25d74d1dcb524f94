/*
 * Runs a browsing window over one table: a grid, a view chooser, a tree, a list of conditions and
 * a row of buttons. Choosing a view, picking a tree node or ticking a condition changes the
 * condition table, and each path ends in one filter step that builds the expression, tries it on
 * the rows, applies it and counts the result. Column names and widths travel as two parallel comma
 * lists, read from the grid before they are stored or handed to another form and used to rebuild
 * it afterwards. Layout is recomputed in one place from the panel flags and splitter positions.
 * Actions that open other forms note the current record or buffering first and restore it after.
 */
#include "ui/model/vysled.h"

#include <algorithm>
#include <filesystem>

#include "frame/opendbf.h"
#include "ui/model/menu.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/data/view_cursor.h"
#include "xbase/expr/expr.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// Only the text is raised to upper case, so the prefix must be given in upper case.
bool startsWith(const std::string& s, const std::string& p) { return xb::upper(s).rfind(p, 0) == 0; }

// A column the table lacks reads as empty, so view tables with fewer fields work too.
std::string field(xb::Cursor& c, const std::string& name) {
  return c.hasField(name) ? xb::alltrim(c.get(name).str()) : std::string();
}

}  // namespace

// The members are created first and wired afterwards. The handlers capture this, which is sound
// because the form owns the members that hold them.
frm_vysled::frm_vysled()
    : Grdgrid(add<grdgrid>("Grdgrid")),
      Olecbo(add<itemcbocontrol>("Olecbo")),
      OleTree(add<treeviewcontrol>("OleTree")),
      Olefilter(add<lstpodmienka>("Olefilter")),
      Ofilter(add<ofilter>("Ofilter")),
      Rwprop(add<o_rwpropini>("Rwprop")),
      Cmddetail(add<cmdcommandbutton>("Cmddetail")),
      cmdtlac(add<cmdcommandbutton>("cmdtlac")),
      Cmdsuma(add<cmdcommandbutton>("Cmdsuma")),
      Cmdpoznamka(add<cmdcommandbutton>("Cmdpoznamka")),
      Cmdmoznosti(add<cmdcommandbutton>("Cmdmoznosti")),
      Cmdoznvsetko(add<cmdcommandbutton>("Cmdoznvsetko")),
      Cmdzrusvsetko(add<cmdcommandbutton>("Cmdzrusvsetko")),
      Chkfilter(add<CheckBox>("Chkfilter")),
      Chktreeview(add<CheckBox>("Chktreeview")),
      Olesbar(add<Label>("Olesbar")),
      Predel(add<Shape>("Predel")),
      predelv(add<Shape>("predelv")) {
  DataSession = 2;
  Width = 760, Height = 420;
  Caption = "Výsledky";
  OleTree.cpoleimage = "";
  Grdgrid.DeleteMark = false;
  // The condition list must read the same table the filter step writes to, so it takes the name
  // from the form.
  Olefilter.cdaba = cdabafilter;
  struct B {
    cmdcommandbutton& b;
    const char* caption;
  };
  for (auto [b, caption] : {B{Cmddetail, "Detail"}, B{cmdtlac, "Tlač"}, B{Cmdsuma, "Suma"},
                            B{Cmdpoznamka, "Poznámka"}, B{Cmdmoznosti, "Možnosti"}, B{Cmdoznvsetko, "Označ všetko"},
                            B{Cmdzrusvsetko, "Zruš všetko"}})
    b.Caption = caption, b.Height = kTopBand - 2, b.Width = 70;
  Cmdoznvsetko.Visible = Cmdzrusvsetko.Visible = false;
  Chkfilter.Caption = "Podmienky", Chktreeview.Caption = "Strom";
  Chkfilter.Height = Chktreeview.Height = kTopBand - 4;
  Chkfilter.Width = 92, Chktreeview.Width = 64;
  Chkfilter.onInteractiveChange = [this](Control&) {
    lcizobrazfilter = Chkfilter.checked();
    upravvelkost();
  };
  Chktreeview.onInteractiveChange = [this](Control&) {
    // The flag is set before the call because treeviewToggled reads it for both the layout and the
    // condition rows.
    lcizobrazoletree = Chktreeview.checked();
    treeviewToggled();
  };
  cmdtlac.onClick = [this](Control&) { do_tlac(); };
  Cmdmoznosti.onClick = [this](Control&) { do_moznosti(); };
  Cmddetail.onClick = [this](Control&) { do_detail(); };
  Cmdsuma.onClick = [this](Control&) { do_suma(); };
  Cmdpoznamka.onClick = [this](Control&) { do_poznamka(); };
  Olecbo.onZmenahodnoty = [this](itemcbocontrol&) { viewChosen(); };
  OleTree.onZmenahodnoty = [this](treeviewcontrol&) { treeChosen(); };
  // A condition ticked or unticked in the list applies the filter after the
  // list's own handling.
  auto listOwn = Olefilter.Olelist.onCheck;
  // The list's own handler was copied out before this assignment replaces it, and it runs first,
  // so the tick is already handled when the filter is built.
  Olefilter.Olelist.onCheck = [this, listOwn](int item, bool ticked) {
    if (listOwn) listOwn(item, ticked);
    activatefilter();
  };
  Olesbar.Height = kStatusHeight;
  Predel.Width = 3, predelv.Height = 3;
}

// Looked up by alias on each call, so a cursor closed and opened again in between is found anew.
xb::Cursor* frm_vysled::browsed() const { return calias.empty() ? nullptr : xb::session().cursor(calias); }

// Makes the browsed table current and notes its record in nzaznam, 0 at the end of the table, for
// the caller to return to after another form or routine has run.
xb::Cursor* frm_vysled::selectBrowsed() {
  xb::Cursor* c = browsed();
  if (!c) return nullptr;
  xb::session().select(calias);
  nzaznam = c->eof() ? 0 : int(c->recno());
  return c;
}

bool frm_vysled::Load() {
  // An empty alias is allowed and leaves the window without a table; a named table that cannot be
  // opened stops the start.
  if (!calias.empty() && !trav::opendbf(calias)) return false;
  // The section name must be settled before the kept properties are read under it.
  if (csekciaini.empty()) csekciaini = Name;
  Rwprop.nacitprop(csekciaini, "", czozprop);
  // A broken kept column list falls back to the defaults.
  if (grdpolia.empty() || xb::alltrim(grdpolia.substr(0, 3)).empty() || grdpolia[0] == ',')
    grdpolia = grddefapolia, grdvelkost = grddefavelkost;
  // The grid gets its source and columns only after the kept or default lists are decided.
  Grdgrid.RecordSource = calias;
  Grdgrid.czoznampoli = grdpolia, Grdgrid.czoznamvelkosti = grdvelkost;
  return true;
}

bool frm_vysled::Init() {
  FormSession in(this);
  if (!Form::Init()) return false;
  // An open condition table is kept with its rows; it is created only when none is there.
  if (!xb::session().used(cdabafilter)) createPompodm(cdabafilter);
  // The columns are spread before the layout too, and upravvelkost spreads them again once the
  // grid has its final width.
  proportion();
  if (npredelh > 0) Predel.Left = npredelh;
  else Predel.Left = kDefaultPanel;
  Chkfilter.Value = Value::number(lcizobrazfilter ? 1 : 0);
  Chktreeview.Value = Value::number(lcizobrazoletree ? 1 : 0);
  if (!itchodnota.empty()) {
    std::string v = itchodnota;
    // The chooser's keys end in "_".
    if (v.back() != '_') v += "_";
    // When this differs from the chooser's value it runs viewChosen, which loads the view's
    // conditions and filters the grid.
    Olecbo.setVhodnota(v);
  }
  // Buttons without a form, report base, routine or notes table behind them are switched off.
  Cmddetail.Enabled = !cmenoformdet.empty();
  cmdtlac.Enabled = !crepodaba.empty();
  Cmdsuma.Enabled = !cprgsuma.empty();
  Cmdpoznamka.Enabled = !cdbfpoznamky.empty();
  upravvelkost();
  return true;
}

bool frm_vysled::QueryUnload() {
  FormSession in(this);
  if (xb::Cursor* c = browsed(); c && c->buffering() != 3) c->setBuffering(3);
  // Widths and the splitter position live in the controls while the window is open, so they are
  // copied into the kept properties before those are saved.
  readColumns();
  npredelh = Predel.Left;
  if (lciautzapisini) Rwprop.zapisprop(csekciaini.empty() ? Name : csekciaini, "", czozprop);
  return true;
}

// Sorts the chosen key into a universal, deleted-records or ordinary view, sets up the tree to
// match, and then loads the conditions and filters. The order matters: aktpodm must be known
// before the defaults are loaded, the list is filled from them, and the filter comes last.
void frm_vysled::viewChosen() {
  FormSession in(this);
  OleTree.setVhodnota(Value::character(""));
  std::string v = Olecbo.vhodnota;
  std::string tag;
  for (auto& it : Olecbo.Oleimgcombo.items)
    if (it.key == v) tag = it.tag;
  bool del = startsWith(v, "DEL");
  // The universal view can be recognised by its key or by the item's tag. These views have no
  // tree, so its source is cleared as well, which makes treeviewToggled stop early.
  if (startsWith(v, "ALL") || startsWith(tag, "ALL") || del) {
    OleTree.Visible = false;
    OleTree.cdaba.clear(), OleTree.cpoletag.clear(), OleTree.cpoletext.clear();
    OleTree.Oletree.nodes.clear();
    OleTree.Oletree.notify("items");
    Chktreeview.Enabled = false;
    aktpodm = del ? "de" : defapodm;
  } else {
    Chktreeview.Enabled = true;
    xb::SelectGuard keep;
    // The key "ABC_" names the view "ABC".
    std::string view = v.size() && v.back() == '_' ? v.substr(0, v.size() - 1) : v;
    if (trav::opendbf(Olecbo.cdabaitem)) {
      xb::Cursor& c = xb::session().need(Olecbo.cdabaitem);
      for (c.goTop(); !c.eof(); c.skip(1)) {
        // A view name may occur for several main tables, so both the view and its main table must
        // match; the first such row is used.
        if (xb::upper(field(c, "zobrdbf")) != xb::upper(view) ||
            xb::upper(field(c, "kmendbf")) != xb::upper(xb::alltrim(Olecbo.cdaba)))
          continue;
        OleTree.cdaba = field(c, "zobrdbf");
        OleTree.cpoletag = field(c, "pole");
        OleTree.cpoletext = field(c, "poletext");
        // Without a tag column there is nothing to build a tree on, so the tree and its check box
        // are off for this view.
        if (OleTree.cpoletag.empty()) {
          OleTree.Visible = false;
          Chktreeview.Enabled = false;
        } else {
          OleTree.naplnobsah();
          OleTree.Visible = lcizobrazoletree;
          Chktreeview.Enabled = true;
        }
        aktpodm = field(c, "defapodm");
        break;
      }
    }
  }
  Ofilter.defapodmienka(aktpodm);
  Olefilter.naplnobsah();
  upravvelkost();
  // Deleted rows are let through only for the deleted-records view. The switch is set both in the
  // runtime and in the session, and before activatefilter, which walks and counts the rows.
  xb::rt().set.deleted = !del;
  xb::session().options.deleted = !del;
  Grdgrid.DeleteMark = del;
  activatefilter();
}

void frm_vysled::treeChosen() {
  FormSession in(this);
  // The tree's value may not be plain text, so its first text is taken; the chosen node then
  // becomes one condition among the others.
  std::string value = xb::alltrim(firstTextOf(OleTree.vhodnota));
  writeTreeCondition(cdabafilter, OleTree.cpoletag, value);
  activatefilter();
}

void frm_vysled::treeviewToggled() {
  upravvelkost();
  // Without a tree source there are no tree conditions to update; the layout above has already
  // been refreshed.
  if (OleTree.cdaba.empty()) return;
  FormSession in(this);
  xb::SelectGuard keep;
  if (xb::Cursor* wt = xb::session().cursor(cdabafilter)) {
    // Rows written by the tree are flagged to match the tree check box, and the list is refilled
    // afterwards so that it reads the new flags.
    for (wt->goTop(); !wt->eof(); wt->skip(1))
      if (wt->get("tree").asBool()) wt->replace("neukazovat", Value::logical(lcizobrazoletree));
  }
  Olefilter.naplnobsah();
}

// The column list itself is the state: a leading citlac column means marking is on. The test is
// case-sensitive and relies on the lower-case names readColumns writes.
bool frm_vysled::marked() const { return grdpolia.rfind("citlac,", 0) == 0; }

// Builds the filter from the conditions, tries it when it changed, and falls back to the previous
// one if it fails. Then it adds or removes the marking column and finally applies the filter and
// counts the rows. After a failure it returns before the columns or the count are touched.
void frm_vysled::activatefilter() {
  FormSession in(this);
  // Copied before vytvorvyraz runs, so that a changed expression can be told from an unchanged one
  // and a bad one undone.
  std::string before = pfilterbrow, oldFox = pfilter, oldSql = pfiltersql;
  Ofilter.vytvorvyraz();
  xb::Cursor* c = browsed();
  // Only one logical expression over the table's fields filters the grid:
  // it must compile, be logical and hold for every row it is tried on.
  if (c && pfilterbrow != before) {
    // The old filter and record are kept because the trial below works on the live cursor.
    std::string kept = c->filter(), why;
    uint32_t rec = c->eof() ? 0 : c->recno();
    try {
      // The conditions come from the catalogue and the work table: data.
      xb::expr::CompileOptions data;
      data.origin = xb::expr::Origin::Data;
      // An empty expression means no filter and needs no checks.
      if (!pfilterbrow.empty()) {
        xb::expr::Expr::compile(pfilterbrow, data);
        xb::DataScope scope(c);
        if (xb::expr::typeOf(pfilterbrow, scope, data) != "L")
          throw xb::Error(107, "Výraz nie je logický: " + pfilterbrow);
      }
      c->setFilter(pfilterbrow, xb::expr::Origin::Data);
      // The empty loop makes the filter run on the rows, so an expression that compiles but fails
      // on some row is caught here and not while the grid is drawing.
      for (c->goTop(); !c->eof(); c->skip(1)) {
      }
    } catch (const xb::Error& e) {
      why = e.what();
    }
    if (!why.empty()) {
      c->setFilter(kept);
      returnTo(*c, rec);
      // All three texts go back together. The next call then compares with the last expression
      // that worked and does not take the rejected one for current.
      pfilterbrow = before, pfilter = oldFox, pfiltersql = oldSql;
      xb::messageBox("Chybná podmienka filtra.\n" + why, 16, Caption);
      return;
    }
  }
  // The text is raised to upper case first, so the name is found however the condition spells it.
  bool citlac = xb::upper(pfilter).find("CITLAC") != std::string::npos;
  if (citlac && !marked()) {
    grdpolia = "citlac," + grdpolia;
    grdvelkost = "10," + grdvelkost;
    rebuildColumns();
    // Buffering is 1 while the marking column is shown and goes back to 3 when it leaves.
    if (c) c->setBuffering(1);
    Cmdoznvsetko.Visible = Cmdzrusvsetko.Visible = true;
  }
  // Marking ends when the column is still there but the filter no longer mentions it.
  bool leaving = !citlac && marked();
  if (leaving) {
    // The prefix "citlac," is seven characters long, so "citlac,kod" becomes "kod".
    grdpolia = grdpolia.substr(7);
    grdvelkost = grdvelkost.size() >= 3 ? grdvelkost.substr(3) : std::string();
    rebuildColumns();
    if (c) c->setBuffering(3);
    Cmdoznvsetko.Visible = Cmdzrusvsetko.Visible = false;
  }
  if (citlac || leaving) {
    // Both entering and leaving marking, and every later filter run while it lasts, set these
    // flags to false.
    for (const char* flag : {"ltlbnew", "ltlbedit", "ltlbdel"}) setPublicVar(flag, Value::logical(false));
  }
  if (c) {
    uint32_t rec = c->eof() ? 0 : c->recno();
    // Applied even when the expression is unchanged, because rows may have been edited or the
    // deleted switch turned since the last run.
    c->setFilter(pfilterbrow, xb::expr::Origin::Data);
    int n = 0;
    // Counting by walking gives the number of rows that pass the filter; the record noted before
    // it is then restored.
    for (c->goTop(); !c->eof(); c->skip(1)) ++n;
    count_ = n;
    returnTo(*c, rec);
    Olesbar.Caption = "Zobrazených záznamov : " + xb::padl(std::to_string(n), 8);
    Grdgrid.Refresh();
  }
}

void frm_vysled::do_detail() {
  if (cmenoformdet.empty()) return;
  FormSession in(this);
  xb::SelectGuard keep;
  xb::Cursor* c = selectBrowsed();
  if (!c) return;
  // A view and a plain table need different handling, so the kind of cursor decides the path.
  if (auto* view = dynamic_cast<xb::ViewCursor*>(c)) {
    // A local view is a copy: the detail form gets the key and works on the
    // table; the view is queried again afterwards.
    cklhodnota = c->eof() || !c->hasField(ckluc) ? std::string() : xb::alltrim(firstTextOf(c->get(ckluc)));
    doForm(cmenoformdet, {Value::character("U"), Value::character(cklhodnota)});
    try {
      // A failed requery is reported and the window stays open.
      view->requery();
    } catch (const xb::Error& e) {
      xb::messageBox(e.text(), 16, Caption);
    }
    returnTo(*c, uint32_t(nzaznam));
  } else {
    int was = c->buffering();
    // Buffering of 1 is raised to 3 while the detail form is open, and whatever was set before is
    // put back afterwards.
    if (was == 1) c->setBuffering(3);
    doForm(cmenoformdet, {Value::character("U")});
    if (c->buffering() != was) c->setBuffering(was);
  }
  Grdgrid.Refresh();
  setFocus(&Grdgrid);
}

void frm_vysled::do_suma() {
  if (xb::alltrim(cprgsuma).empty()) return;
  FormSession in(this);
  xb::SelectGuard keep;
  xb::Cursor* c = selectBrowsed();
  if (!c) return;
  // The command names a form or a routine of the suite; no program text runs.
  const std::string command = xb::alltrim(cprgsuma);
  try {
    // The first eight characters decide, in any letter case: "do form x" goes to the form command,
    // other text to the menu actions.
    if (xb::upper(command).rfind("DO FORM ", 0) == 0) runFormCommand(command);
    else Menus::runActionText(command);
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, Caption);
  }
  // The routine may have closed or reopened the table, so the record is restored only when the
  // alias still leads to the same cursor.
  if (browsed() == c) returnTo(*c, uint32_t(nzaznam));
  Grdgrid.Refresh();
}

void frm_vysled::do_polia() {
  // Columns the user has moved or resized exist only in the grid, so they are read back before the
  // form gets this window. It is passed through shared_from_this, so the window must be owned by a
  // shared pointer.
  readColumns();
  doForm(cmenoformpolia, {Value::object(shared_from_this())});
  FormSession in(this);
  rebuildColumns();
}

void frm_vysled::do_poznamka() {
  const std::string table = xb::alltrim(cdbfpoznamky);
  if (table.empty()) return;
  FormSession in(this);
  xb::Cursor* c = browsed();
  if (!c || c->eof() || !c->hasField(ckluc)) return;
  const std::string key = xb::alltrim(firstTextOf(c->get(ckluc)));
  xb::SelectGuard keep;
  if (!trav::opendbf(Value::character(table))) return;
  // The table setting may carry a path and extension, while the cursor goes by the bare name:
  // "data/notes.dbf" is looked for as "notes".
  xb::Cursor& notes = xb::session().need(std::filesystem::path(table).stem().string());
  // Leaves the cursor on the matching row when it returns true, and both the read and the write
  // below depend on that position.
  auto find = [&] {
    for (notes.goTop(); !notes.eof(); notes.skip(1))
      if (!notes.deleted() && xb::alltrim(notes.get("kluc").str()) == key) return true;
    return false;
  };
  const std::string text = find() ? xb::rtrim(notes.get("poznamka").str()) : std::string();
  // The dialog hands the saved text back in a variable of ours.
  constexpr const char* kVar = "vysled_poznamka_";
  // Starts with the present text, so a dialog that hands nothing back leaves edited equal to text
  // and nothing is written.
  xb::vars().declarePublic(kVar).value = Value::character(text);
  auto r = doForm("frmedit", {Value::character(text), Value::character("Poznámka  " + key), Value::logical(true),
                              Value::character(kVar)});
  const std::string edited = xb::vars().get(kVar).str();
  // Released before any return, so the public variable does not outlive the dialog's result.
  xb::vars().release(kVar);
  // Only a result of 1 with a changed text goes on to the write.
  if (!r || !r->isNumeric() || r->toDouble() != 1 || edited == text) return;
  try {
    // Found again: another user may have written the note meanwhile.
    if (find()) {
      notes.replace("poznamka", Value::memo(edited));
    } else {
      notes.appendBlank();
      notes.replace({{"kluc", Value::character(key)}, {"poznamka", Value::memo(edited)}});
    }
    notes.flush();
  } catch (const xb::Error& e) {
    xb::messageBox("Poznámku sa nepodarilo zapísať: " + e.text(), 16, Caption);
  }
}

void frm_vysled::pridaj() {
  if (!cmenoformdet.empty()) doForm(cmenoformdet, {Value::character("N")});
}

void frm_vysled::do_filter() {
  // The form edits the conditions for aktpodm, so the list is refilled and the filter applied once
  // it closes.
  doForm(cmenoformfilter, {Value::character(aktpodm)});
  FormSession in(this);
  Olefilter.naplnobsah();
  activatefilter();
}

void frm_vysled::do_tlac() {
  // The filter is brought up to date first, so that the report form opens on the current
  // conditions.
  activatefilter();
  doForm("e_reposa", {Value::character(creports), Value::character(crepodaba)});
}

void frm_vysled::do_moznosti() {
  // Column lists and splitter position are copied into the properties first, since the form is
  // given this window and can read them there.
  readColumns();
  npredelh = Predel.Left;
  doForm(cmenoformini, {Value::object(shared_from_this())});
  Grdgrid.GridLines = ngridlines;
  Grdgrid.RecordMark = grdrecordmark;
  Grdgrid.notify("columns");
}

// Builds both lists in grid order, one entry per column, so the n-th width belongs to the n-th
// field. A source "tab.KOD" of width 60 gives "kod" and "60".
void frm_vysled::readColumns() {
  std::string f, w;
  for (int i = 1; i <= Grdgrid.ColumnCount(); ++i) {
    Column* col = Grdgrid.column(i);
    std::string src = xb::alltrim(col->ControlSource);
    if (size_t dot = src.find('.'); dot != std::string::npos) src = src.substr(dot + 1);
    f += (i > 1 ? "," : "") + xb::lower(src);
    w += (i > 1 ? "," : "") + std::to_string(col->Width);
  }
  grdpolia = f, grdvelkost = w;
}

void frm_vysled::rebuildColumns() {
  Grdgrid.czoznampoli = grdpolia;
  Grdgrid.czoznamvelkosti = grdvelkost;
  // Old headers belong to the old columns and would no longer line up with the new list.
  Grdgrid.czoznamheader.clear();
  if (!xb::alltrim(grdpolia).empty()) Grdgrid.vytvorpolia();
  proportion();
}

// Scales the columns so that together they fill the grid. Widths of 100 and 300 in a grid of 630
// have a total of 400 and a room of 600, so they become 150 and 450. Division rounds down.
void frm_vysled::proportion() {
  if (!lautprepvelkpoli || Grdgrid.ColumnCount() == 0) return;
  int total = 0;
  for (int i = 1; i <= Grdgrid.ColumnCount(); ++i) total += std::max(1, Grdgrid.column(i)->Width);
  // Room is at least one unit per column, so a very narrow grid still gives a positive value.
  int room = std::max(Grdgrid.ColumnCount(), Grdgrid.Width - 30);
  for (int i = 1; i <= Grdgrid.ColumnCount(); ++i) {
    Column* col = Grdgrid.column(i);
    col->Width = std::max(1, std::max(1, col->Width) * room / total);
  }
  Grdgrid.notify("columns");
}

// Places every control from the window size, the splitter positions and the two panel flags. It
// can be called at any time; after a change to one of those it must be called for the change to
// show.
void frm_vysled::upravvelkost() {
  int left = Predel.Left > 0 ? Predel.Left : kDefaultPanel;
  bool tree = lcizobrazoletree && OleTree.Visible, list = lcizobrazfilter;
  int bottom = Height - kStatusHeight;
  Olecbo.Left = 0, Olecbo.Top = 0, Olecbo.Width = left, Olecbo.Height = kTopBand;
  int x = left + 2;
  for (Control* b : std::initializer_list<Control*>{&Chktreeview, &Chkfilter, &Cmddetail, &cmdtlac, &Cmdsuma,
                                                   &Cmdpoznamka, &Cmdmoznosti, &Cmdoznvsetko, &Cmdzrusvsetko}) {
    // Hidden buttons take no space, so the visible ones close up; each starts two units after the
    // one before.
    if (!b->Visible) continue;
    b->Left = x, b->Top = 1;
    x += b->Width + 2;
  }
  Olesbar.Left = 0, Olesbar.Top = bottom, Olesbar.Width = Width;
  // The horizontal splitter: at npredelv with both, at the top with only the
  // list, at the bottom with only the tree.
  int split = tree && list ? npredelv : list ? kTopBand : bottom - predelv.Height;
  predelv.Left = 0, predelv.Top = split, predelv.Width = left - 1;
  predelv.Visible = tree && list;
  OleTree.Left = 0, OleTree.Top = kTopBand, OleTree.Width = left - 1;
  // The height is held at 0 when the split lies above the top band.
  OleTree.Height = std::max(0, split - kTopBand);
  OleTree.Enabled = tree;
  if (!lcizobrazoletree) OleTree.Visible = false;
  Olefilter.Left = 0, Olefilter.Top = split + predelv.Height, Olefilter.Width = left - 1;
  Olefilter.Height = std::max(0, bottom - Olefilter.Top);
  Olefilter.Visible = Olefilter.Enabled = list;
  Olefilter.upravvelkost();
  OleTree.upravvelkost();
  bool panel = tree || list;
  Predel.Visible = panel;
  Predel.Enabled = tree;
  Predel.Top = kTopBand, Predel.Height = bottom - kTopBand;
  // With the splitter at 200 and 3 wide the grid starts at 204, and in a window 760 wide it gets
  // 556. Without a panel it starts at 0.
  Grdgrid.Left = panel ? left + Predel.Width + 1 : 0;
  Grdgrid.Top = kTopBand;
  Grdgrid.Width = std::max(10, Width - Grdgrid.Left);
  Grdgrid.Height = std::max(10, bottom - kTopBand);
  // Comes last because it needs the grid's new width.
  proportion();
}

// The vertical splitter moves only while the tree is shown, as the layout enables it only then.
// The offset keeps the grab point: pressed at 205 on a splitter at 200 gives 5, so a drop at 305
// puts it at 300.
void frm_vysled::dragStart(Shape& splitter, int x) {
  if (&splitter == &Predel && !Predel.Enabled) return;
  dragging_ = &splitter;
  xoffset = x - splitter.Left, yoffset = 0;
}

void frm_vysled::drop(int x, int y) {
  // A drop without a drag that was started is ignored.
  if (!dragging_) return;
  if (dragging_ == &predelv) {
    npredelv = y;
  } else {
    // At least 1, because upravvelkost takes 0 or less as no position and uses the default.
    Predel.Left = std::max(1, x - xoffset);
    npredelh = Predel.Left;
  }
  dragging_ = nullptr;
  upravvelkost();
}

// Text, whole-number and logical members are published from three tables of name and member
// pointer, one for each type. A member that scripts or the kept settings should reach by name
// needs an entry in the table of its type.
XB_DEFINE_CLASS(frm_vysled, Form, b) {
  for (auto [n, f] : std::initializer_list<std::pair<const char*, std::string frm_vysled::*>>{
           {"calias", &frm_vysled::calias}, {"ckluc", &frm_vysled::ckluc},
           {"cklhodnota", &frm_vysled::cklhodnota}, {"cmenoformdet", &frm_vysled::cmenoformdet},
           {"cprgsuma", &frm_vysled::cprgsuma}, {"creports", &frm_vysled::creports},
           {"crepodaba", &frm_vysled::crepodaba}, {"cdbfpoznamky", &frm_vysled::cdbfpoznamky},
           {"cmenoformfilter", &frm_vysled::cmenoformfilter}, {"cmenoformini", &frm_vysled::cmenoformini},
           {"cmenoformpolia", &frm_vysled::cmenoformpolia},
           {"defapodm", &frm_vysled::defapodm}, {"aktpodm", &frm_vysled::aktpodm},
           {"cdabafilter", &frm_vysled::cdabafilter}, {"pfilter", &frm_vysled::pfilter},
           {"pfilterbrow", &frm_vysled::pfilterbrow}, {"pfiltersql", &frm_vysled::pfiltersql},
           {"itchodnota", &frm_vysled::itchodnota}, {"grdpolia", &frm_vysled::grdpolia},
           {"grdvelkost", &frm_vysled::grdvelkost}, {"grddefapolia", &frm_vysled::grddefapolia},
           {"grddefavelkost", &frm_vysled::grddefavelkost}, {"csekciaini", &frm_vysled::csekciaini},
           {"czozprop", &frm_vysled::czozprop}})
    b.prop(n, f);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, int frm_vysled::*>>{
           {"nzaznam", &frm_vysled::nzaznam}, {"ngridlines", &frm_vysled::ngridlines},
           {"npredelh", &frm_vysled::npredelh}, {"npredelv", &frm_vysled::npredelv},
           {"xoffset", &frm_vysled::xoffset}, {"yoffset", &frm_vysled::yoffset}})
    b.prop(n, f);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, bool frm_vysled::*>>{
           {"lautprepvelkpoli", &frm_vysled::lautprepvelkpoli}, {"grdrecordmark", &frm_vysled::grdrecordmark},
           {"lcizobrazoletree", &frm_vysled::lcizobrazoletree}, {"lcizobrazfilter", &frm_vysled::lcizobrazfilter},
           {"lciautzapisini", &frm_vysled::lciautzapisini}})
    b.prop(n, f);
  // The published methods answer true whatever the action did, so a caller cannot tell from the
  // result whether it succeeded.
  b.method("activatefilter", [](frm_vysled& f, std::vector<Value>&) {
    f.activatefilter();
    return Value::logical(true);
  });
  b.method("do_filter", [](frm_vysled& f, std::vector<Value>&) {
    f.do_filter();
    return Value::logical(true);
  });
  b.method("do_detail", [](frm_vysled& f, std::vector<Value>&) {
    f.do_detail();
    return Value::logical(true);
  });
  b.method("uprava", [](frm_vysled& f, std::vector<Value>&) {
    f.uprava();
    return Value::logical(true);
  });
  b.method("do_suma", [](frm_vysled& f, std::vector<Value>&) {
    f.do_suma();
    return Value::logical(true);
  });
  b.method("do_polia", [](frm_vysled& f, std::vector<Value>&) {
    f.do_polia();
    return Value::logical(true);
  });
  b.method("do_poznamka", [](frm_vysled& f, std::vector<Value>&) {
    f.do_poznamka();
    return Value::logical(true);
  });
  b.method("pridaj", [](frm_vysled& f, std::vector<Value>&) {
    f.pridaj();
    return Value::logical(true);
  });
}

}  // namespace ui
