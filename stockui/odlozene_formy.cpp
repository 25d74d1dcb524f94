/*
 * Two dialogs for the document forms: one picks, previews, appends or deletes a parked document,
 * the other edits the options of a document form. The picking dialog remembers the calling form,
 * shares that form's store when it has one, and fills its list from the `buffer` table; a list
 * position is turned back into a record number before the store acts on the current row. The
 * options dialog builds its controls from a semicolon list of property names held by the target
 * form, then copies the values back and has them saved. Both are made through factories registered
 * at the end, which take loosely typed arguments.
 */
#include "stockui/odlozene_formy.h"

#include <filesystem>
#include <map>

#include "ui/model/registry.h"
#include "ui/model/rwpropini.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Turns a field into list text by its type, and gives an empty string at end of file, for a
// missing field, for an empty date and for types not handled here, such as logical. Numbers get
// three decimals with the padding trimmed, so 2.5 shows as "2.500".
std::string cellText(const xb::Cursor& c, const char* f) {
  if (c.eof() || !c.hasField(f)) return {};
  Value v = c.get(f);
  if (v.isText()) return xb::alltrim(v.str());
  if (xb::typeLetter(v) == 'D') return v.isNull() || v.julian() == 0 ? std::string() : xb::dtoc(v.julian());
  if (v.isNumeric()) return xb::alltrim(xb::str(v.toDouble(), 12, 3));
  return {};
}

// The pointer keeps nothing alive: it is null when the form is gone, and otherwise good only while
// someone else owns the form.
ui::Form* formOf(const std::weak_ptr<ui::Form>& w) { return w.lock().get(); }

}  // namespace

// --- s_buffer -------------------------------------------------------------------

s_buffer::s_buffer(std::string kind, double priceLevel)
    : cp_v(xb::alltrim(kind)),
      ncenuroven(priceLevel),
      Lstbuffer(add<ui::ListBox>("Lstbuffer")),
      Lstpolozky(add<ui::ListBox>("Lstpolozky")),
      Cmdvyber(add<ui::cmdcommandbutton>("Cmdvyber")),
      Cmdpripoj(add<ui::cmdcommandbutton>("Cmdpripoj")),
      Cmdnahlad(add<ui::cmdcommandbutton>("Cmdnahlad")),
      Cmdzrus(add<ui::cmdcommandbutton>("Cmdzrus")),
      Cmdkoniec(add<ui::cmdcommandbutton>("Cmdkoniec")) {
  Caption = "Výber dokladu zo zásobníka";
  Width = 640, Height = 420;
  WindowType = 1;
  Lstbuffer.Left = 10, Lstbuffer.Top = 10, Lstbuffer.Width = 500, Lstbuffer.Height = 200;
  Lstbuffer.ColumnCount = 5;
  Lstpolozky.Left = 10, Lstpolozky.Top = 220, Lstpolozky.Width = 500, Lstpolozky.Height = 190;
  Lstpolozky.ColumnCount = 4;
  int top = 10;
  // Buttons are stacked from the top in this order; a step of 34 with a height of 28 leaves a gap
  // of 6, giving tops of 10, 44, 78, 112 and 146.
  const std::pair<ui::cmdcommandbutton*, const char*> buttons[] = {
      {&Cmdvyber, "Vybrať"}, {&Cmdpripoj, "Pripojiť"}, {&Cmdnahlad, "Náhľad"}, {&Cmdzrus, "Vymazať"}, {&Cmdkoniec, "Koniec"}};
  for (const auto& [b, caption] : buttons) {
    b->Caption = caption;
    b->Left = 520, b->Top = top, b->Width = 110, b->Height = 28;
    top += 34;
  }
  Cmdkoniec.Cancel = true;
  Cmdvyber.Default = true;
  Cmdvyber.onClick = [this](ui::Control&) { vyber(false); };
  Cmdpripoj.onClick = [this](ui::Control&) { vyber(true); };
  Cmdnahlad.onClick = [this](ui::Control&) { nahlad(); };
  Cmdzrus.onClick = [this](ui::Control&) { zrus(); };
  Cmdkoniec.onClick = [this](ui::Control&) { Release(); };
  Lstbuffer.onDblClick = [this](ui::Control&) { vyber(false); };
  // The preview belongs to the row it was read for, so moving to another document empties it.
  Lstbuffer.onInteractiveChange = [this](ui::Control&) { Lstpolozky.Clear(); };
  // The form active while this one is being constructed counts as the caller. It is held weakly,
  // so the dialog does not prolong its life.
  if (ui::Form* a = ui::Form::active()) caller_ = std::static_pointer_cast<ui::Form>(a->shared_from_this());
  if (auto c = caller_.lock(); c && c->hasProperty("Buffer", 'O'))
    store_ = std::dynamic_pointer_cast<sbuffer>(c->get("Buffer").obj());
  // Reached when there is no caller, or its `Buffer` is absent or is not an `sbuffer`. The dialog
  // then uses a store of its own, with the caller as host if there is one.
  if (!store_) {
    store_ = std::make_shared<sbuffer>();
    if (auto c = caller_.lock()) store_->setHost(c);
  }
}

// The table must be open before the list is filled; when the store cannot open it, loading fails
// and the list stays untouched.
bool s_buffer::Load() {
  ui::FormSession in(formOf(caller_));
  if (!store_->buffer_otvor()) return false;
  naplnzoznam();
  return true;
}

bool s_buffer::Init() {
  if (!ui::Form::Init()) return false;
  // Optional hook, run once the base initialisation has succeeded.
  if (pohlad) pohlad(*this);
  return true;
}

const std::vector<std::string>& s_buffer::hlavickyDokladov() {
  static const std::vector<std::string> h = {"Dátum", "Partner", "Názov", "Objednávka", "Poznámka"};
  return h;
}
const std::vector<std::string>& s_buffer::hlavickyPoloziek() {
  static const std::vector<std::string> h = {"Skl. číslo", "Názov", "Množstvo", "Cena"};
  return h;
}

// Rebuilds the list and `rows_` together: entry i-1 of `rows_` is the record number shown at list
// position i. With four records of the wanted kind and the second deleted, `rows_` is {1, 3, 4},
// so position 2 means record 3. A blank `cp_v` lists documents of every kind.
void s_buffer::naplnzoznam() {
  ui::FormSession in(formOf(caller_));
  Lstbuffer.Clear();
  Lstpolozky.Clear();
  rows_.clear();
  xb::Cursor* b = xb::session().cursor("buffer");
  if (!b) return;
  for (uint32_t r = 1; r <= b->reccount(); ++r) {
    b->go(r);
    if (b->deleted() || (!cp_v.empty() && cellText(*b, "p_v") != cp_v)) continue;
    rows_.push_back(r);
    // Taken after the push, so it equals the 1-based position of the item added next, which the
    // column calls below rely on.
    const int row = int(rows_.size());
    Lstbuffer.AddItem(cellText(*b, "datum"));
    Lstbuffer.AddListItem(cellText(*b, "partner"), row, 2);
    Lstbuffer.AddListItem(cellText(*b, "nazov"), row, 3);
    Lstbuffer.AddListItem(cellText(*b, "obj_orig"), row, 4);
    Lstbuffer.AddListItem(cellText(*b, "poznamka"), row, 5);
  }
  if (!rows_.empty()) Lstbuffer.setListIndex(1);
}

// The chosen row current in `buffer`; false when none is chosen.
bool s_buffer::naRiadku() {
  const int i = Lstbuffer.ListIndex();
  xb::Cursor* b = xb::session().cursor("buffer");
  // List positions start at 1, so anything lower means no choice; the upper bound guards the
  // lookup in `rows_`.
  if (!b || i < 1 || i > int(rows_.size())) return false;
  b->go(rows_[size_t(i - 1)]);
  // The row may have been deleted after the list was filled, so the mark is checked again at the
  // time of use.
  return !b->deleted();
}

// Hands the chosen row to the store, which replaces the document's lines or, with `append`, adds
// to them. If the store returns false the dialog stays open and neither the result nor `buffobjed`
// is changed.
bool s_buffer::vyber(bool append) {
  ui::FormSession in(formOf(caller_));
  if (!naRiadku()) return false;
  sbuffer& s = *store_;
  s.p_v_orig = cp_v;
  s.ncenuroven = ncenuroven;
  // The store may be shared with the caller, and with this flag on the same call would confirm a
  // deletion instead of taking the document back.
  s.llenvymaz = false;
  if (!s.buffer_vyber(append)) return false;
  vysledok_ = xb::alltrim(s.c_partner);
  xb::vars().declarePublic("buffobjed").value = Value::character(xb::alltrim(s.obj_orig));
  Release();
  return true;
}

bool s_buffer::nahlad() {
  ui::FormSession in(formOf(caller_));
  // Cleared before the checks, so a failed preview leaves an empty list rather than the lines of
  // another document.
  Lstpolozky.Clear();
  if (!naRiadku() || !store_->buffer_citaj()) return false;
  auto& ses = xb::session();
  xb::Cursor* p = ses.cursor("bufpreh");
  int row = 0;
  for (p->goTop(); p && !p->eof(); p->skip()) {
    if (p->deleted()) continue;
    // Counts the lines shown, not the records read, so the columns stay on their own item when
    // deleted lines are skipped.
    ++row;
    Lstpolozky.AddItem(cellText(*p, "sklcis"));
    Lstpolozky.AddListItem(cellText(*p, "druh"), row, 2);
    Lstpolozky.AddListItem(cellText(*p, "mnozstvo"), row, 3);
    Lstpolozky.AddListItem(cellText(*p, "cena"), row, 4);
  }
  ses.closeAlias("bufpreh");
  return true;
}

bool s_buffer::zrus() {
  ui::FormSession in(formOf(caller_));
  if (!naRiadku()) return false;
  sbuffer& s = *store_;
  xb::Cursor& b = xb::session().need("buffer");
  // Read while the chosen row is still current, because the name is needed after the row has been
  // deleted.
  const std::string name = cellText(b, "subor");
  s.llenvymaz = true;
  const bool confirmed = s.buffer_vyber(false);
  // Reset whatever the answer was, so that a later call on the same store is not taken for a
  // deletion.
  s.llenvymaz = false;
  if (!confirmed) return false;
  // The store only confirms a deletion: the row and its line file go here.
  if (naRiadku()) {
    // The row goes before its files: a stop between the two leaves a file that no row names, not a
    // row naming a missing file.
    b.deleteCurrent();
    b.flush();
  }
  // With an empty name the path below would be the folder itself.
  if (!name.empty()) {
    const std::string folder = xb::alltrim(s.c_adrbuffer);
    const std::string path = xb::os::resolve(folder.empty() ? name : xb::os::addBs(folder) + name);
    // Failures to remove a file, or a file that does not exist, are not reported; the method still
    // returns true.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // The memo file that may accompany the line table under the same base name.
    std::filesystem::remove(xb::os::forceExt(path, "FPT"), ec);
  }
  naplnzoznam();
  return true;
}

// --- s_prvydini ---------------------------------------------------------------------

namespace {

// The captions of the options the document forms keep.
const std::map<std::string, std::string>& captions() {
  // Keys are lower case because `Load` lowers a name before looking it up; a name without an entry
  // is shown as its own caption.
  static const std::map<std::string, std::string> m = {
      {"lclassic", "Tlačidlá vpravo od položiek"},
      {"lpr_druh", "Prechádzať stĺpec Názov"},
      {"lpr_prcena", "Prechádzať stĺpec Cena"},
      {"lpr_sklcis", "Prechádzať stĺpec Skladové číslo"},
      {"lpr_kod", "Kód položky"},
      {"lpr_drkluc", "Prechádzať stĺpec Kľúč"},
      {"lpr_dopltext", "Prechádzať stĺpec Doplnkový text"},
      {"l_mn1", "Množstvo 1 pri novej položke"},
      {"loznzaznam2", "Označiť akciové ceny"},
      {"loznzaznam3", "Označiť dohodnuté ceny"},
      {"lzamok", "Zamknúť doklad"},
      {"npr_c", "Ceny (1 bez DPH, 2 s DPH)"},
      {"lpr_dan", "Prechádzať stĺpec DPH"},
      {"lgroznrec", "Farebne označiť aktívny záznam"},
      {"nsumr", "Sumárny riadok"},
      {"l_nr", "Nový riadok po zadaní položky"},
      {"lbal", "Stĺpec balení"},
      {"l_mn0ean", "Množstvo 0 po načítaní EAN"},
      {"coznfarba1", "Farba aktívneho záznamu"},
      {"coznfarba2", "Farba akciovej ceny"},
      {"coznfarba3", "Farba dohodnutej ceny"},
      {"lblokcmd", "Blokovať tlačidlá"},
  };
  return m;
}

}  // namespace

s_prvydini::s_prvydini(std::string formName)
    : cmenoform(std::move(formName)),
      Cmdok(add<ui::cmdcommandbutton>("Cmdok")),
      Cmdcancel(add<ui::cmdcommandbutton>("Cmdcancel")) {
  Caption = "Možnosti dokladu";
  Width = 560, Height = 420;
  WindowType = 1;
  Cmdok.Caption = "Uložiť";
  Cmdcancel.Caption = "Zrušiť";
  Cmdcancel.Cancel = true;
  // Values reach the target form here alone; the cancel button closes the dialog without calling
  // `uloz`.
  Cmdok.onClick = [this](ui::Control&) {
    uloz();
    Release();
  };
  Cmdcancel.onClick = [this](ui::Control&) { Release(); };
  // The target is the form held in the variable `_aktform`, not the active form that the other
  // dialog asks for.
  if (xb::vars().type("_aktform") == 'O')
    target_ = std::dynamic_pointer_cast<ui::Form>(xb::vars().get("_aktform").obj());
}

// Builds one control for each listed name that the target really has as a property, and fails when
// the target is gone or has no `czozprop`. Logical values get a check box, others a label with a
// text box.
bool s_prvydini::Load() {
  auto f = target_.lock();
  if (!f || !f->hasProperty("czozprop")) return false;
  int n = 0;
  for (const std::string& raw : xb::alines(f->get("czozprop").str(), 5, {";"})) {
    const std::string name = xb::lower(xb::alltrim(raw));
    // Names with "_" first are captions the file never keeps.
    if (name.empty() || name[0] == '_' || !f->hasProperty(name)) continue;
    const Value v = f->get(name);
    auto it = captions().find(name);
    const std::string caption = it == captions().end() ? name : it->second;
    // Two columns, filled row by row: the option with n = 3 lands at left 280, top 36. Skipped
    // names do not advance n, so they leave no gaps.
    const int left = 10 + (n % 2) * 270, top = 10 + (n / 2) * 26;
    ui::ValueControl* c = nullptr;
    if (v.kind() == xb::Kind::Logical) {
      auto& chk = add<ui::chkcheckbox>("Chk" + name);
      chk.Caption = caption;
      c = &chk;
    } else {
      auto& lbl = add<ui::lbllabel>("Lbl" + name);
      lbl.Caption = caption;
      lbl.Left = left, lbl.Top = top + 3, lbl.Width = 180;
      auto& txt = add<ui::txttextbox>("Txt" + name);
      // Whole numbers (levels, colours) as whole numbers.
      if (v.isNumeric()) txt.InputMask = "99999999";
      c = &txt;
    }
    c->setValue(v);
    // A text box sits to the right of its 180 wide label, while a check box carries its own
    // caption and takes the full width.
    if (c->Caption.empty() || dynamic_cast<ui::txttextbox*>(c)) {
      c->Left = left + 185, c->Top = top, c->Width = 70;
    } else {
      c->Left = left, c->Top = top, c->Width = 260;
    }
    volby.push_back({name, c});
    ++n;
  }
  // The row count is rounded up: 5 options take 3 rows, so bottom is 98 and the height stays 420.
  // The form starts to grow at 27 options, where 14 rows need 434. The buttons are placed
  // afterwards because they hang from the final height.
  const int bottom = 20 + ((n + 1) / 2) * 26;
  Height = std::max(Height, bottom + 50);
  Cmdok.Left = Width - 240, Cmdok.Top = Height - 40, Cmdok.Width = 110;
  Cmdcancel.Left = Width - 120, Cmdcancel.Top = Height - 40, Cmdcancel.Width = 110;
  return true;
}

// Copies the controls back into the target form, then asks its `rwini` member to save them. Does
// nothing when the target has been closed meanwhile.
void s_prvydini::uloz() {
  auto f = target_.lock();
  if (!f) return;
  for (const Volba& v : volby) {
    Value now = v.control->Value;
    // The property's present type, not the control's, decides how the entry is converted.
    const Value was = f->get(v.name);
    // A number typed as text counts as the number.
    if (was.isNumeric() && now.isText()) now = Value::number(xb::val(now.str()));
    // A text property is never overwritten with a value of another type; it keeps what it had.
    if (was.isText() && !now.isText()) continue;
    f->set(v.name, now);
  }
  // The call passes the section and the property names, not the values, so the form must be
  // updated first. Without an `rwini` member the changes live in the form alone.
  if (auto* ini = f->member<ui::o_rwpropini>("rwini"))
    ini->zapisprop(xb::alltrim(f->get("csekciaini").str()), "", f->get("czozprop").str());
}

XB_DEFINE_CLASS(s_buffer, ui::Form, b) {
  b.prop("cp_v", &s_buffer::cp_v).prop("ncenuroven", &s_buffer::ncenuroven);
}
XB_DEFINE_CLASS(s_prvydini, ui::Form, b) { b.prop("cmenoform", &s_prvydini::cmenoform); }

// Registers the parked documents and then both dialogs by name. Missing or wrongly typed arguments
// fall back to defaults: an empty kind, which lists all documents, price level 1, and an empty
// form name.
void registerParkedForms() {
  registerParkedDocuments();
  ui::registerForm("s_buffer", [](const std::vector<Value>& a) -> std::shared_ptr<ui::Form> {
    return std::make_shared<s_buffer>(a.size() > 0 && a[0].isText() ? a[0].str() : std::string(),
                                      a.size() > 1 && a[1].isNumeric() ? a[1].toDouble() : 1);
  });
  ui::registerForm("s_prvydini", [](const std::vector<Value>& a) -> std::shared_ptr<ui::Form> {
    return std::make_shared<s_prvydini>(a.size() > 0 && a[0].isText() ? a[0].str() : std::string());
  });
}

}  // namespace trav
