/*
 * Runs an editable list: a grid over a table or over lines unpacked from a memo, with buttons and
 * a popup menu that add, edit and delete rows. The source alias is opened first, then gridStart
 * copies the field lists to the grid and builds its columns. Clicks branch by mode into cell
 * editing, the three text boxes over the row buffer, or a separate form. The flags lpridaj and
 * lupravuje carry an inline edit from the click to the save. After a change the memo is written
 * back and the grid refreshed.
 */
#include "ui/model/browse.h"

#include <algorithm>
#include <filesystem>

#include "frame/opendbf.h"
#include "frame/routines.h"
#include "ui/model/form.h"
#include "ui/model/props.h"
#include "ui/model/registry.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// A property of the application object (nullopt without one).
std::optional<Value> appProperty(const std::string& name) {
  xb::Variable* v = xb::vars().find("oapp");
  // The variable must hold a live object; an array, another kind of value or a null object counts
  // as no application object.
  if (!v || v->isArray() || v->value.kind() != xb::Kind::Object || !v->value.obj()) return std::nullopt;
  if (!v->value.obj()->hasProperty(name)) return std::nullopt;
  return v->value.obj()->get(name);
}

// Names are compared without regard to case.
bool inList(const std::string& list, const std::string& name) {
  for (auto& i : trav::aretaz(list))
    if (xb::lower(i) == xb::lower(name)) return true;
  return false;
}

}  // namespace

// ---- grdpicture ----

grdpicture::grdpicture() : Image1(std::make_shared<Image>()) {
  Image1->Stretch = 2;
  Image1->Picture = "obrazok.bmp";
  // The image is also published as a property, so it can be reached by name; both hold the same
  // shared object.
  addProperty("Image1", Value::object(Image1));
}

// A name without an extension gets ".bmp": "foto" loads "foto.bmp", while "foto.jpg" is left
// alone. cpicture keeps the trimmed name without the added extension.
void grdpicture::setPicture(const std::string& name) {
  cpicture = xb::alltrim(name);
  if (cpicture.empty()) {
    Image1->Picture.clear();
    Image1->Visible = false;
  } else {
    Image1->Picture = std::filesystem::path(cpicture).has_extension() ? cpicture : cpicture + ".bmp";
    Image1->Visible = true;
  }
  // Announced last, when the image already matches the new name.
  notify("cpicture");
}

void grdpicture::Refresh() {
  ValueControl::Refresh();
  // A value that is not text is treated as an empty name, which hides the image.
  setPicture(Value.isText() ? Value.str() : std::string());
}

XB_DEFINE_CLASS(grdpicture, ValueControl, b) {
  b.prop(
      "cpicture", [](const grdpicture& g) { return Value::character(g.cpicture); },
      [](grdpicture& g, const Value& v) { g.setPicture(v.isText() ? v.str() : std::string()); });
}

// ---- the grid's start ----

bool browgrid::Init() {
  // The columns are built before the base class starts. A grid whose parent is not a browcontrol
  // skips this step.
  if (auto* owner = dynamic_cast<browcontrol*>(parent())) owner->gridStart();
  return ui::Grid::Init();
}

XB_DEFINE_CLASS(browgrid, grdgrid, b) {}

// Can run more than once for the same editor: from the grid's Init, again from browcontrol::Init
// when there is no check column, and after a server table is reopened. Changes here have to bear
// repetition.
void browcontrol::gridStart() {
  FormSession in(form());
  browgrid& g = Grid;
  if (auto f = appProperty("cwinfont"); f && f->isText() && !xb::alltrim(f->str()).empty())
    g.cfont = xb::alltrim(f->str()) + ",8,N";
  g.czoznampoli = cpolia;
  g.czoznamheader = chlavpolia;
  g.czoznamvelkosti = csirpolia;
  g.RecordSource = xb::alltrim(cdaba);
  g.czoznoznpoli = grdoznpolia;
  g.cpolecheck = cpolecheck;
  if (lcicheck) {
    if (xb::alltrim(cpolecheck).empty()) cpolecheck = "citlac";
    xb::Cursor* c = source();
    // The check field goes to the front of all three lists together, since their entries
    // correspond by position: "nazov,cena" becomes "citlac,nazov,cena", with "O." and "75" leading
    // the headers and widths. A field already listed, or one that is not logical, is not added.
    if (!inList(cpolia, cpolecheck) && c && c->fieldType(cpolecheck) == 'L') {
      cpolia = cpolecheck + (xb::alltrim(cpolia).empty() ? "" : "," + cpolia);
      g.czoznampoli = cpolia;
      g.czoznamheader = "O." + (xb::alltrim(chlavpolia).empty() ? std::string() : "," + chlavpolia);
      g.czoznamvelkosti = "75" + (xb::alltrim(csirpolia).empty() ? std::string() : "," + csirpolia);
      // The extended lists are kept in the editor too, so a repeated run finds the field present
      // and does not add it a second time.
      chlavpolia = g.czoznamheader;
      csirpolia = g.czoznamvelkosti;
      g.AllowCellSelection = true;
    }
  }
  if (xb::alltrim(g.czoznampoli).empty() || g.RecordSource.empty()) return;
  g.vytvorpolia();
  if (lciobrazky) {
    int n = g.ColumnCount() + 1;
    g.setColumnCount(n);
    Column* k = g.column(n);
    // The property under the column's old name has to go before the rename, because afterwards
    // that name is no longer at hand. The column is then published again as "colobr".
    g.removeProperty(k->Name);
    k->Name = "colobr";
    g.addProperty("colobr", Value::object(k->shared_from_this()));
    k->ControlSource = "obr";
    k->header().Caption = "?";
    k->Width = 18;
    k->addControl<grdpicture>("ctgrobr");
  }
  g.nastavfont();
  g.zmenfarbustlpca();
  // The whole grid is read-only except a first column named "colcitlac", whose check box must
  // accept clicks.
  for (int i = 1; i <= g.ColumnCount(); ++i) {
    Column* k = g.column(i);
    k->ReadOnly = true;
    if (i == 1 && xb::lower(k->Name) == "colcitlac") {
      k->ReadOnly = false;
      // The member test keeps a second check box from being added to a column that already has
      // one.
      if (!k->member("Check1")) k->addControl<CheckBox>("Check1");
    }
  }
  g.Refresh();
}

// ---- browcontrol ----

browcontrol::browcontrol()
    : Cmdpridat(add<cmdcommandbutton>("Cmdpridat")),
      Cmduprav(add<cmdcommandbutton>("Cmduprav")),
      Cmdvymaz(add<cmdcommandbutton>("Cmdvymaz")),
      Memoeng(std::make_shared<memoengine>()),
      Grid(add<browgrid>("Grid")),
      Cmduloz(add<cmdcommandbutton>("Cmduloz")),
      Txtzad1(add<txttextbox>("Txtzad1")),
      Txtzad2(add<txttextbox>("Txtzad2")),
      Txtzad3(add<txttextbox>("Txtzad3")) {
  Width = 400, Height = 220;
  addProperty("Memoeng", Value::object(Memoeng));
  Cmdpridat.Caption = "Pridať", Cmdpridat.Picture = "new.bmp";
  Cmduprav.Caption = "Upraviť", Cmduprav.Picture = "wzedit.bmp";
  Cmdvymaz.Caption = "Odobrať", Cmdvymaz.Picture = "wzdelete.bmp";
  Cmduloz.Caption = "Uložiť";
  // The buttons start hidden; Init shows them according to the editor's settings, which are not
  // yet known here.
  for (CommandButton* b : {&Cmdpridat, &Cmduprav, &Cmdvymaz, &Cmduloz}) b->Visible = false;
  Cmduloz.Enabled = false;
  for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Visible = false;
  Grid.AllowCellSelection = false;
  Grid.RecordMark = false;
  Grid.DeleteMark = false;
  Cmdpridat.onClick = [this](Control&) { pridatClick(); };
  Cmduprav.onClick = [this](Control&) { upravClick(); };
  Cmdvymaz.onClick = [this](Control&) { vymazClick(); };
  Cmduloz.onClick = [this](Control&) { ulozClick(); };
  Grid.onPravetlacidlo = [this](grdgrid&) { shmenuitem(); };
  Grid.onDblClick = [this](Control&) {
    // On an empty table a double click does nothing.
    if (xb::Cursor* c = source(); c && c->reccount() > 0) upravClick();
  };
  Grid.onAfterRowColChange = [this](ui::Grid&, int) {
    FormSession in(form());
    xb::Cursor* c = source();
    if (!c) return;
    // A changed key already calls zmenahodnoty inside setVhodnota, and the call below follows as
    // well. A handler therefore has to tolerate two calls for one row change; with an unchanged
    // key it gets one.
    if (!xb::alltrim(cpolekey).empty()) setVhodnota(keyValue(*c));
    if (ljednoform) {
      loadRowBuffer(*c);
      for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Refresh();
    }
    zmenahodnoty();
  };
}

// Looks the cursor up anew on each call, since reopening a table replaces it. Null means that no
// alias is set or no such cursor is open, and callers test for it.
xb::Cursor* browcontrol::source() const {
  std::string a = xb::alltrim(cdaba);
  return a.empty() ? nullptr : xb::session().cursor(a);
}

// cpolekey is evaluated as an expression against the row, so it may be more than a field name. An
// evaluation error yields an empty text instead of stopping the row change.
Value browcontrol::keyValue(xb::Cursor& c) const {
  try {
    xb::DataScope scope(&c);
    return xb::expr::evaluate(xb::alltrim(cpolekey), scope);
  } catch (const xb::Error&) {
    return Value::character("");
  }
}

bool browcontrol::Init() {
  FormSession in(form());
  // For a memo source the lines are first laid out in a cursor, and cdaba is then pointed at it.
  // From here on the editor treats it like an ordinary table.
  if (lcijezdrojmemo && Memoeng->start()) {
    Memoeng->cretaz();
    cdaba = Memoeng->ccursor;
  }
  // The source opens before the grid starts, so that the grid sees its fields.
  if (!xb::alltrim(cdaba).empty() && !source()) {
    xb::SelectGuard keep;
    trav::opendbf(xb::Value::character(xb::alltrim(cdaba)));
  }
  if (!Container::Init()) return false;
  // An editor without a source is valid, but the rest of the setup is skipped and started_ stays
  // false.
  if (xb::alltrim(cdaba).empty()) return true;
  if (lukazcommand) {
    if (!lpicturecmd)
      for (CommandButton* b : {&Cmdpridat, &Cmduprav, &Cmdvymaz}) b->Picture.clear();
    Cmduprav.Visible = true;
    Cmdpridat.Visible = lukazpridat;
    Cmdvymaz.Visible = lukazvymaz;
  }
  upravvelkost();
  if (!lcicheck) gridStart();
  xb::Cursor* c = source();
  if (c) c->goTop();
  Grid.vytvorvyrazdynbackcolor();
  Grid.vytvorvyrazdynforecolor();
  naplnobsah();
  // A logical field serves directly as the bold condition. For any other field, say "stav", the
  // condition becomes ALLTRIM(stav)=='A'.
  if (!xb::alltrim(cpolebold).empty())
    Grid.DynamicFontBold = c && c->fieldType(cpolebold) == 'L' ? cpolebold : "ALLTRIM(" + cpolebold + ")=='A'";
  Grid.zmenfarbustlpca();
  if (ldirectedit && !xb::alltrim(cmodipolia).empty()) directEdit();
  if (c) {
    c->goTop();
    if (!xb::alltrim(cpolekey).empty()) setVhodnota(keyValue(*c));
  }
  if (ljednoform) {
    Cmduloz.Visible = true;
    // Setting the key above has loaded the first row into the buffer; clearing it afterwards makes
    // the text boxes start blank.
    if (c) clearRowBuffer(*c);
    zavriupravy();
  }
  // Set last, so that a Refresh during the setup does not unpack the memo again.
  started_ = true;
  return true;
}

void browcontrol::directEdit() {
  Grid.czoznmodipoli = cmodipolia;
  Grid.lcimodify = true;
  Grid.AllowCellSelection = true;
  Grid.zmenaeditacie();
}

// The argument is accepted but has no effect. A source that has been closed meanwhile is opened
// again before counting.
void browcontrol::naplnobsah(bool) {
  FormSession in(form());
  xb::Cursor* c = source();
  if (!c && !xb::alltrim(cdaba).empty()) {
    xb::SelectGuard keep;
    trav::opendbf(xb::Value::character(xb::alltrim(cdaba)));
    c = source();
  }
  if (!c) return;
  // Counting can move the record pointer, so the position is noted first; 0 stands for end of
  // file.
  uint32_t kept = c->eof() ? 0 : c->recno();
  int count = int(xb::countRows(*c, {xb::CommandScope::All}));
  returnTo(*c, kept);
  bool horizontal = Grid.ScrollBars == 1 || Grid.ScrollBars == 3;
  // Value 1 is the horizontal bar, 2 the vertical and 3 both. With a limit of 5, a sixth row
  // brings the vertical bar and keeps an existing horizontal one; a limit of 0 shows the vertical
  // bar whatever the count.
  if (count > nmaxbezscrollbaru || nmaxbezscrollbaru == 0) Grid.ScrollBars = horizontal ? 3 : 2;
  else if (Grid.ScrollBars != 1) Grid.ScrollBars = 0;
  lpovoluprav = count > 0;
  Cmduprav.Enabled = lpovoluprav;
  Cmdvymaz.Enabled = lpovoluprav;
  Grid.Refresh();
}

// Sizes are taken from Cmdpridat and applied to the whole row of buttons. With a width of 400,
// buttons 80 wide and placed on the right, the grid gets 308 and the buttons start at 314, leaving
// 6 on either side.
void browcontrol::upravvelkost() {
  int bw = Cmdpridat.Width, bh = Cmdpridat.Height;
  Grid.Left = 0, Grid.Top = 0;
  bool right = lukazcommand && lcommandvpravo;
  Grid.Width = right ? Width - bw - 12 : Width;
  Grid.Height = lukazcommand && !lcommandvpravo ? Height - bh - 8 : Height;
  int i = 0;
  for (CommandButton* b : {&Cmdpridat, &Cmduprav, &Cmdvymaz, &Cmduloz}) {
    if (right) b->Left = Width - bw - 6, b->Top = i * (bh + 4);
    else b->Left = i * (bw + 4), b->Top = Height - bh - 4;
    // Counts hidden buttons too, so a button keeps its place whichever others are shown.
    ++i;
  }
}

void browcontrol::setVhodnota(const Value& v) {
  // An equal value of the same type changes nothing and calls no hook. valued_ lets the very first
  // value through even when it equals the initial one.
  if (valued_ && xb::exactlyEquals(v, vhodnota) && xb::typeLetter(v) == xb::typeLetter(vhodnota)) return;
  valued_ = true;
  vhodnota = v;
  if (ljednoform) {
    // A new key value abandons an inline add or edit in progress: the flags drop, the boxes are
    // locked and the buffer is loaded from the current row. The value itself does not move the
    // record pointer.
    lupravuje = lpridaj = false;
    Cmduloz.Enabled = false;
    if (xb::Cursor* c = source()) loadRowBuffer(*c);
    for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Refresh(), t->Enabled = false;
  }
  lpovoluprav = true;
  Cmduprav.Enabled = true;
  Cmdvymaz.Enabled = true;
  zmenahodnoty();
}

void browcontrol::shmenuitem() {
  Popup& p = menus().definePopup(kMenu, true);
  // Bars are numbered from 1 through this counter. It still holds the last number used when
  // shdoplnitem runs, so added entries can continue from it.
  npocbar = 0;
  auto entry = [&](const std::string& caption, bool enabled, std::function<void()> fn) {
    MenuItem& m = p.defineBar(++npocbar, caption);
    m.enabled = enabled;
    if (fn) p.onSelection(npocbar, std::move(fn));
  };
  if (lcizmenypol) {
    entry("Upraviť   ", lpovoluprav, [this] { upravClick(); });
    // "\-" is the FoxPro notation for a separator line; it has no action, hence the null function.
    entry("\\-", true, nullptr);
    if (lukazpridat) entry("Pridať   ", true, [this] { pridatClick(); });
    if (lukazvymaz) entry("Odobrať   ", lpovoluprav, [this] { vymazClick(); });
  }
  if (lcidefault && !xb::alltrim(cpolebold).empty()) entry("Nastaviť ako predvoľbu", true, [this] { nastavdefault(); });
  // The hook comes before activation so that its entries appear in the menu.
  shdoplnitem(p);
  menus().activatePopup(kMenu);
}

void browcontrol::pridatClick() {
  FormSession in(form());
  if (ldirectedit) {
    directEdit();
    if (xb::Cursor* c = source()) c->appendBlank();
    naplnobsah();
    return;
  }
  if (ljednoform) {
    // No row is appended yet: the boxes work on a blank buffer, and the record is created in
    // pridaj once the user saves.
    if (xb::Cursor* c = source()) clearRowBuffer(*c);
    Cmduloz.Enabled = true;
    lpridaj = true;
    for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Enabled = true, t->Refresh();
    Txtzad1.SetFocus();
    return;
  }
  pridaj();
}

void browcontrol::upravClick() {
  FormSession in(form());
  if (ldirectedit) {
    directEdit();
    return;
  }
  if (ljednoform) {
    if (xb::Cursor* c = source()) loadRowBuffer(*c);
    Cmduloz.Enabled = true;
    for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Enabled = true, t->Refresh();
    // The save button chooses by lpridaj alone; with that flag off it runs uprava.
    lupravuje = true;
    Txtzad1.SetFocus();
    return;
  }
  uprava();
}

void browcontrol::vymazClick() { vymaz(); }

void browcontrol::ulozClick() {
  // A box still being edited holds text that has not reached the row buffer. It is pushed there
  // before pridaj or uprava stores the buffer in the table.
  for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3})
    if (t->editing()) t->commitEdit(), t->writeBack();
  if (lpridaj) pridaj();
  else uprava();
  zavriupravy();
}

bool browcontrol::commit(xb::Cursor& c) {
  // Mode 1 means no buffering, as in Visual FoxPro, so there are no pending rows to send.
  if (c.buffering() <= 1) return true;
  if (c.tableUpdate(1, false)) return true;
  const xb::Error* e = c.lastUpdateError();
  xb::messageBox(e ? e->text() : std::string("Zmeny sa nepodarilo uložiť."), xb::mb::IconStop, "Chyba");
  return false;
}

// Does nothing unless the source is a memo that has been started, so the editing methods call it
// unconditionally.
void browcontrol::writeMemo() {
  if (lcijezdrojmemo && Memoeng->started()) {
    xb::SelectGuard keep;
    Memoeng->cursor_to_prem();
  }
}

void browcontrol::pridaj() {
  FormSession in(form());
  xb::Cursor* c = source();
  if (!c) return;
  if (ljednoform) {
    c->appendBlank();
    // The hook runs with the new row current but before the buffer is stored, so values it puts in
    // the buffer still reach the record.
    ulozbefore();
    storeRowBuffer(*c);
    auto lsql = appProperty("lsql");
    bool server = lsql && lsql->kind() == xb::Kind::Logical && lsql->asBool();
    // commit stands first in the condition because it has to run for other tables too; only the
    // reopening depends on buffering and the server flag.
    if (commit(*c) && c->buffering() > 1 && server) {
      // A server table: read again so the new row carries its server values.
      uint32_t at = c->recno();
      // The alias and record number are copied out before the close, after which the old cursor
      // pointer must not be used; it is fetched again below.
      std::string alias = c->alias();
      xb::SelectGuard keep;
      xb::session().closeAlias(alias);
      trav::opendbf(Value::character(alias));
      gridStart();
      if (xb::Cursor* again = source()) {
        try {
          // The record number may not exist in the freshly read table; the first row is the
          // fallback.
          again->go(at);
        } catch (const xb::Error&) {
          again->goTop();
        }
      }
      c = source();
      if (!c) return;
    }
  } else {
    std::optional<Value> r = isDoForm(cprgpridaj)
                                 ? runFormCommand(cprgpridaj)
                                 : doForm(xb::alltrim(cprgpridaj),
                                          {Value::character(xb::alltrim(cdaba)), Value::logical(true), Value::logical(true)});
    // A form that does not report success ends the add here, with no refresh and no change flag.
    if (!resultTrue(r)) return;
    lbolazmena = true;
  }
  if (lcidefault) {
    uint32_t at = c->eof() ? 0 : c->recno();
    // A row that is the only one in the table becomes the default by itself. nastavdefault works
    // on the current row, so the pointer goes there first and returns afterwards.
    if (xb::countRows(*c, {xb::CommandScope::All}) == 1) {
      c->goTop();
      nastavdefault();
    }
    returnTo(*c, at);
  }
  writeMemo();
  naplnobsah();
  Grid.SetFocus();
}

void browcontrol::uprava() {
  FormSession in(form());
  xb::Cursor* c = source();
  if (!c) return;
  if (ljednoform) {
    ulozbefore();
    // At end of file there is no row to receive the buffer.
    if (!c->eof()) storeRowBuffer(*c);
    commit(*c);
  } else if (!xb::alltrim(cprguprav).empty()) {
    if (isDoForm(cprguprav)) runFormCommand(cprguprav);
    else doForm(xb::alltrim(cprguprav), {Value::character(xb::alltrim(cdaba))});
    lbolazmena = true;
  }
  writeMemo();
  Grid.Refresh();
}

void browcontrol::vymaz() {
  // The hook can veto the deletion by returning false, before anything is touched.
  if (!vymazbefore()) return;
  FormSession in(form());
  xb::Cursor* c = source();
  if (!c || c->eof()) return;
  uint32_t at = c->recno();
  c->deleteCurrent();
  lbolazmena = true;
  try {
    // Deleting record 5 moves to record 4; for record 1, or when the move fails, the first row is
    // taken.
    if (at > 1) c->go(at - 1);
    else c->goTop();
  } catch (const xb::Error&) {
    c->goTop();
  }
  writeMemo();
  naplnobsah();
  Grid.SetFocus();
}

void browcontrol::nastavdefault() {
  FormSession in(form());
  xb::Cursor* c = source();
  // When no row could be marked, the memo and the grid are left as they are.
  if (!c || !markDefaultRow(*c, cpolebold)) return;
  writeMemo();
  Grid.Refresh();
}

void browcontrol::zavriupravy() {
  Cmduloz.Enabled = false;
  for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Refresh(), t->Enabled = false;
  lupravuje = false;
  lpridaj = false;
}

void browcontrol::pridajitem() {
  // With a command set, the list is refilled only if it reports success; with none, it is simply
  // refilled.
  if (!xb::alltrim(cprgpridaj).empty() && !resultTrue(runFormCommand(cprgpridaj))) return;
  naplnobsah();
}

void browcontrol::Refresh() {
  // For a started memo source the lines are unpacked again before the redraw, so the grid follows
  // the memo's present content.
  if (started_ && lcijezdrojmemo && Memoeng->started()) {
    FormSession in(form());
    Memoeng->cretaz();
    naplnobsah();
  }
  Container::Refresh();
}

void browcontrol::Destroy() {
  // The memo engine is closed while the container's controls still exist.
  Memoeng->close();
  Container::Destroy();
}

XB_DEFINE_CLASS(browcontrol, Container, b) {
  b.prop("cdaba", &browcontrol::cdaba);
  b.prop("cpolia", &browcontrol::cpolia);
  b.prop("chlavpolia", &browcontrol::chlavpolia);
  b.prop(
      "csirpolia", [](const browcontrol& c) { return Value::character(c.csirpolia); },
      [](browcontrol& c, const Value& v) {
        // A single width may arrive as a number: 75 is padded to ten characters by str and trimmed
        // back to "75". A value neither numeric nor text gives an empty list.
        c.csirpolia = v.isNumeric() ? xb::alltrim(xb::str(v.toDouble(), 10, 0)) : v.isText() ? v.str() : "";
      });
  b.prop("grdoznpolia", &browcontrol::grdoznpolia);
  b.prop("cpolekey", &browcontrol::cpolekey);
  b.prop("cpolecheck", &browcontrol::cpolecheck);
  b.prop("cpolebold", &browcontrol::cpolebold);
  b.prop("cprgpridaj", &browcontrol::cprgpridaj);
  b.prop("cprguprav", &browcontrol::cprguprav);
  b.prop("cmodipolia", &browcontrol::cmodipolia);
  b.prop("ldirectedit", &browcontrol::ldirectedit);
  b.prop("lukazpridat", &browcontrol::lukazpridat);
  b.prop("lukazvymaz", &browcontrol::lukazvymaz);
  b.prop("lcizmenypol", &browcontrol::lcizmenypol);
  b.prop("nmaxbezscrollbaru", &browcontrol::nmaxbezscrollbaru);
  b.prop("lcommandvpravo", &browcontrol::lcommandvpravo);
  b.prop("lukazcommand", &browcontrol::lukazcommand);
  b.prop("lpicturecmd", &browcontrol::lpicturecmd);
  b.prop("lcicheck", &browcontrol::lcicheck);
  b.prop("lciobrazky", &browcontrol::lciobrazky);
  b.prop("lcidefault", &browcontrol::lcidefault);
  b.prop("ljednoform", &browcontrol::ljednoform);
  b.prop("lcijezdrojmemo", &browcontrol::lcijezdrojmemo);
  // Writing goes through setVhodnota, so an outside assignment also resets inline editing and
  // calls the change hook.
  b.prop(
      "vhodnota", [](const browcontrol& c) { return c.vhodnota; },
      [](browcontrol& c, const Value& v) { c.setVhodnota(v); });
  b.readOnly("lpovoluprav", &browcontrol::lpovoluprav);
  b.readOnly("lupravuje", &browcontrol::lupravuje);
  b.readOnly("lpridaj", &browcontrol::lpridaj);
  b.prop("lbolazmena", &browcontrol::lbolazmena);
  b.prop("npocbar", &browcontrol::npocbar);
  // Adapts a void method to the class table, where a method must return a value; it reports true
  // regardless of the outcome. The stored lambda copies fn, because this helper's locals are gone
  // when it is called.
  auto plain = [&b](const char* name, void (browcontrol::*fn)()) {
    b.method(name, [fn](browcontrol& c, std::vector<Value>&) {
      (c.*fn)();
      return Value::logical(true);
    });
  };
  plain("upravvelkost", &browcontrol::upravvelkost);
  plain("shmenuitem", &browcontrol::shmenuitem);
  plain("pridaj", &browcontrol::pridaj);
  plain("uprava", &browcontrol::uprava);
  plain("vymaz", &browcontrol::vymaz);
  plain("nastavdefault", &browcontrol::nastavdefault);
  plain("zavriupravy", &browcontrol::zavriupravy);
  plain("pridajitem", &browcontrol::pridajitem);
  b.method("naplnobsah", [](browcontrol& c, std::vector<Value>& a) {
    c.naplnobsah(!a.empty());
    return Value::logical(true);
  });
}

}  // namespace ui
