/*
 * Fills a list of stock categories and turns the chosen one into a single condition row of a work
 * table, then lays out a three-field entry panel and registers the library's classes by name. Init
 * restores the tick and the choice from the work table, and vytvorvyraz writes them back whenever
 * the check box, the list or the whole container loses focus. Both find the row by cident, which
 * Init takes from the catalogue's current row, so a row written once is found again. Work on the
 * tables runs inside the form's data session.
 */
#include "ui/model/obrskup.h"

#include "frame/opendbf.h"
#include "ui/model/about.h"
#include "ui/model/browse.h"
#include "ui/model/filter.h"
#include "ui/model/form.h"
#include "ui/model/lists.h"
#include "ui/model/rwpropini.h"
#include "ui/model/smallctl.h"
#include "ui/model/tree.h"
#include "ui/model/viewchooser.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

namespace ui {

using xb::Value;

namespace {

// The row of the work table with the code (nullptr when none); the pointer
// stays on it.
xb::Cursor* rowOf(xb::Cursor& wt, const std::string& code) {
  // The search moves the pointer of the cursor it is given. On a hit the caller can replace or
  // delete the current record at once; on a miss the cursor is left at the end. Deleted rows are
  // passed over, so a condition that was switched off counts as absent.
  wt.goTop();
  while (!wt.eof()) {
    if (!wt.deleted() && xb::alltrim(wt.get("kod").str()) == code) return &wt;
    wt.skip(1);
  }
  return nullptr;
}

}  // namespace

// Each list row has two columns: the first holds the text shown, the second the code that becomes
// the Value through BoundColumn. The wording of the first entry comes from the owning vyb_obrskup,
// with a fixed text when the parent is of another class.
void cboobrskup::naplnlist() {
  auto* owner = dynamic_cast<vyb_obrskup*>(parent());
  std::string none = owner ? xb::alltrim(owner->ctextskup) : std::string("Neurčená");
  ColumnCount = 2;
  BoundColumn = 2;
  Clear();
  AddItem(none);
  // The entry for no category carries a blank as its code. vytvorvyraz trims it to an empty string
  // and so treats it as no condition, even with the box ticked.
  AddListItem(" ", 1, 2);
  xb::SelectGuard keep;
  if (trav::opendbf(Value::character("s_obrskup"))) {
    xb::Cursor& c = xb::session().need("s_obrskup");
    c.goTop();
    int row = 1;
    while (!c.eof()) {
      std::string code = c.get("obrskup").str();
      AddItem(code + " " + xb::alltrim(c.get("nazov").str()));
      // AddItem has just added the row and this call fills its second column, so the counter must
      // keep step with the rows. Row 1 is the entry for no category, hence the first category is
      // numbered 2.
      AddListItem(code, ++row, 2);
      c.skip(1);
    }
  }
  selectValue(Value::character(" "));
}

XB_DEFINE_CLASS(cboobrskup, cbocombobox, b) {}

vyb_obrskup::vyb_obrskup() : Chkciaktivny(add<chkcheckbox>("Chkciaktivny")), Cbosklad(add<cboobrskup>("Cbosklad")) {
  Width = 260, Height = 26;
  BackColor = rgb(240, 240, 240);
  Chkciaktivny.Caption = "Kategória";
  Chkciaktivny.Left = 0, Chkciaktivny.Top = 4, Chkciaktivny.Width = 80;
  Chkciaktivny.Value = Value::logical(false);
  Cbosklad.Left = 84, Cbosklad.Top = 0, Cbosklad.Width = 170;
  Cbosklad.Style = 2;
  Cbosklad.ToolTipText = "Vyberte sklad, ktorý chcete používať";
  // Ticking only switches the list on or off; the work table is not touched until focus is lost.
  Chkciaktivny.onInteractiveChange = [this](Control&) { syncEnabled(); };
  Chkciaktivny.onLostFocus = [this](Control&) { vytvorvyraz(); };
  Cbosklad.onLostFocus = [this](Control&) { vytvorvyraz(); };
}

void vyb_obrskup::syncEnabled() { Cbosklad.Enabled = Chkciaktivny.checked(); }

// Fails when the container's own start fails. With ntop or cname given the element takes its
// identity from the catalogue and then looks for its saved row; with neither given and
// lcizapispompod false, no table is read.
bool vyb_obrskup::Init() {
  if (!Container::Init()) return false;
  FormSession in(form());
  // The form may name another work table. This has to come before the cursor lookup below, which
  // goes by cdabafilter.
  if (Form* f = form(); f && f->hasProperty("cdabafilter", 'C')) cdabafilter = xb::alltrim(f->get("cdabafilter").str());
  if (ntop || cname) {
    lcizapispompod = true;
    if (ntop) Top = *ntop;
    Left = 12;
    if (cname) Name = *cname;
  }
  if (lcizapispompod) {
    auto& s = xb::session();
    if (xb::Cursor* cat = s.cursor("podmienky"); cat && !cat->eof()) {
      // Kept in lower case and trimmed, because the search below compares it with kod in that form
      // and vytvorvyraz stores it as the row's kod.
      cident = xb::lower(xb::alltrim(cat->get("kod").str()));
      cpodmpole = xb::alltrim(cat->get("pole").str());
      cpodmslk = xb::alltrim(cat->get("nazov").str());
    }
    if (xb::Cursor* wt = s.cursor(cdabafilter)) {
      xb::SelectGuard keep;
      wt->goTop();
      while (!wt->eof()) {
        if (!wt->deleted() && xb::lower(xb::alltrim(wt->get("kod").str())) == cident) {
          // Only a row whose pouzit is a logical true restores the tick and the choice. The search
          // ends at the first row with this code, used or not.
          Value in = wt->get("pouzit");
          if (in.kind() == xb::Kind::Logical && in.asBool()) {
            Chkciaktivny.Value = Value::logical(true);
            Cbosklad.selectValue(Value::character(xb::alltrim(wt->get("hodnota").str())));
          }
          break;
        }
        wt->skip(1);
      }
    }
  }
  // Runs after the saved row is read, so that the list is enabled to match the restored tick.
  syncEnabled();
  return true;
}

// Brings the work table in line with the controls. With the condition on, the row is updated, or
// appended when there is none; with it off, an existing row is deleted and a missing one is left
// missing. Repeated calls are harmless, since a later one finds the same row by cident. Nothing
// happens when the work table is not open.
void vyb_obrskup::vytvorvyraz() {
  FormSession in(form());
  auto& s = xb::session();
  xb::Cursor* wt = s.cursor(cdabafilter);
  if (!wt) return;
  xb::SelectGuard keep;
  Value v = Cbosklad.Value;
  std::string code = v.isText() ? xb::alltrim(v.str()) : std::string();
  // A tick without a category counts as off, so choosing the blank entry removes the row just as
  // unticking does.
  bool on = Chkciaktivny.checked() && !code.empty();
  xb::Cursor* row = rowOf(*wt, cident);
  if (!row) {
    if (!on) return;
    wt->appendBlank();
  } else if (!on) {
    wt->deleteCurrent();
    return;
  }
  // The readable text uses the list's first column, or the bare code when no list row is selected.
  // For code 12 shown as "12 Nápoje", podm_slk becomes "Kategória-12 Nápoje", while hodnota holds
  // just 12 and podm_fox compares obrskup with 12 as a text literal.
  std::string shown = Cbosklad.ListIndex() >= 1 ? xb::alltrim(Cbosklad.List(Cbosklad.ListIndex(), 1)) : code;
  wt->replace({{"pouzit", Value::logical(true)},
               {"pole", Value::character("obrskup")},
               {"nazovpola", Value::character("Kategória")},
               {"operator", Value::character("=")},
               {"hodnota", Value::character(code)},
               {"podm_fox", Value::memo("obrskup=" + textLiteral(code))},
               {"podm_slk", Value::character("Kategória-" + shown)},
               {"kod", Value::character(cident)},
               {"objekt", Value::character(Name)}});
}

void vyb_obrskup::LostFocus() {
  Container::LostFocus();
  vytvorvyraz();
}

XB_DEFINE_CLASS(vyb_obrskup, Container, b) {
  b.prop("cdabafilter", &vyb_obrskup::cdabafilter);
  b.prop("ctextskup", &vyb_obrskup::ctextskup);
  b.prop("lcizapispompod", &vyb_obrskup::lcizapispompod);
  b.prop("cident", &vyb_obrskup::cident);
  b.prop("cpodmpole", &vyb_obrskup::cpodmpole);
  b.prop("cpodmslk", &vyb_obrskup::cpodmslk);
  // A call by name answers true whether a row was written, deleted or left alone.
  b.method("vytvorvyraz", [](vyb_obrskup& o, std::vector<Value>&) {
    o.vytvorvyraz();
    return Value::logical(true);
  });
}

zadtouch::zadtouch()
    : Txttextbox1(add<txttextbox>("Txttextbox1")),
      Lbllabel1(add<lbllabel>("Lbllabel1")),
      Txtnoedit1(add<txtnoedit>("Txtnoedit1")),
      Lbllabel2(add<lbllabel>("Lbllabel2")),
      Txttextbox2(add<txttextbox>("Txttextbox2")),
      Lbllabel3(add<lbllabel>("Lbllabel3")) {
  Width = 520, Height = 60;
  Lbllabel1.Caption = "Kód EAN / Skl. číslo";
  Lbllabel2.Caption = "Názov položky";
  Lbllabel3.Caption = "Množstvo";
  Txttextbox1.Value = Value::character("");
  Txtnoedit1.Value = Value::character("");
  // Nine characters with two decimals, the same width as the input mask below.
  Txttextbox2.Value = Value::number(0, 9, 2);
  Txttextbox2.InputMask = "999999.99";
  // Places each label above its box and moves right by the box width plus a gap of 8: the columns
  // start at 0, 168 and 426, and the last ends at 516, inside the width of 520. A wider box needs
  // a wider container.
  int x = 0;
  for (auto [lbl, box, w] : {std::tuple<Label*, TextBox*, int>{&Lbllabel1, &Txttextbox1, 160},
                             {&Lbllabel2, &Txtnoedit1, 250}, {&Lbllabel3, &Txttextbox2, 90}}) {
    lbl->Left = x, lbl->Top = 0, lbl->Width = w, lbl->AutoSize = false;
    box->Left = x, box->Top = 20, box->Width = w;
    x += w + 8;
  }
}

XB_DEFINE_CLASS(zadtouch, Container, b) {}

void registerLists() {
  // The first class registered below doubles as the mark that the whole set is present, so a
  // second call returns here.
  if (xb::classRegistered("listcontrol")) return;
  xb::registerClass<memoengine>("memoengine");
  xb::registerClass<listcontrol>("listcontrol");
  xb::registerClass<lstpodmienka>("lstpodmienka");
  xb::registerClass<browcontrol>("browcontrol");
  xb::registerClass<grdpicture>("grdpicture");
  xb::registerClass<ofilter>("ofilter");
  xb::registerClass<vyb_obrskup>("vyb_obrskup");
  xb::registerClass<zadtouch>("zadtouch");
  xb::registerClass<o_rwpropini>("o_rwpropini");
  xb::registerClass<treeviewcontrol>("treeviewcontrol");
  xb::registerClass<itemcbocontrol>("itemcbocontrol");
  xb::registerClass<shellexecute>("shellexecute");
  xb::registerClass<drive>("drive");
  xb::registerClass<grdfarozn>("grdfarozn");
  // The dialog replaces the frame's plain box of the same name.
  xb::registerClass<about>("about");
}

}  // namespace ui
