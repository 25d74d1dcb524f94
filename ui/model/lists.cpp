/*
 * Fills on-screen lists from table cursors and carries clicks, ticks and edits back into those
 * tables. A memo text can stand in for a table: memoengine unpacks its lines into a temporary
 * cursor, listcontrol shows that cursor like another source, and writeMemo packs the rows back
 * after a change. Control runs from ItemList's callbacks to listcontrol's handlers, which change
 * the cursor and then refill the list through naplnobsah. Single-form editing passes through
 * program variables named after the fields: they are loaded or blanked first, edited in the text
 * boxes, then stored into the row. lstpodmienka is a listcontrol over a table of filter
 * conditions, whose ticked rows it joins into one filter expression.
 */
#include "ui/model/lists.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "frame/login.h"
#include "frame/routines.h"
#include "ui/model/filter.h"
#include "ui/model/form.h"
#include "ui/model/props.h"
#include "ui/model/registry.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// Text that is not a number counts as 0, which start then raises to 1 for a field and naplnobsah
// takes as a column of no width.
int widthOf(const std::string& s) { return int(std::lround(xb::val(s))); }

// A null or a value of another kind counts as false, so callers may pass a field's value without
// checking its type first.
bool truthy(const Value& v) { return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool(); }

// Picture keys are file names without folder and extension: " img\new.bmp " gives "new".
std::string stem(const std::string& file) { return std::filesystem::path(xb::alltrim(file)).stem().string(); }

// The width a column caption needs in the list's font (Tahoma 8: about 7
// pixels a letter at most, and the header's margins).
int captionWidth(const std::string& caption) {
  // UTF-8 continuation bytes are not counted, so an accented letter counts once. "Vybraná
  // podmienka" has 18 bytes but 17 letters, which gives 17 * 7 + 16 = 135 pixels.
  int letters = 0;
  for (unsigned char ch : caption) letters += (ch & 0xC0) != 0x80;
  return letters * 7 + 16;
}

// Whether a file begins as a picture of a kind the views load (BMP, ICO,
// PNG, GIF, JPEG).
bool isPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[8] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  // A file that cannot be opened reads no bytes and ends here too. Four bytes are enough for the
  // longest signature tested below.
  if (in.gcount() < 4) return false;
  return (h[0] == 'B' && h[1] == 'M') || (h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0) ||
         (h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G') || (h[0] == 'G' && h[1] == 'I' && h[2] == 'F') ||
         (h[0] == 0xFF && h[1] == 0xD8);
}

// The field named in a memo source ("alias.field", "alias->field", "field").
std::pair<std::string, std::string> splitSource(const std::string& src) {
  // The arrow is looked for before the dot, so "a->b.c" gives alias "a" and field "b.c". A source
  // with neither has an empty alias, which sourceCursor takes as the selected work area.
  std::string s = xb::alltrim(src);
  if (size_t a = s.find("->"); a != std::string::npos) return {xb::alltrim(s.substr(0, a)), xb::alltrim(s.substr(a + 2))};
  if (size_t d = s.find('.'); d != std::string::npos) return {xb::alltrim(s.substr(0, d)), xb::alltrim(s.substr(d + 1))};
  return {"", s};
}

// Returns null when nothing is open under the alias; both memo directions test for that before
// they touch a field.
xb::Cursor* sourceCursor(const std::string& alias) {
  auto& s = xb::session();
  return alias.empty() ? s.current() : s.cursor(alias);
}


// A value as a detail column shows it: numbers in the field's own shape.
std::string detailText(const Value& v, int width, int decimals) {
  // Without a known width the number is shown with 10 places and 2 decimals. With the field's own
  // shape, 5 in a field of width 8 with 2 decimals becomes "5.00" after the padding is trimmed.
  if (v.isNumeric()) {
    if (width <= 0) width = 10, decimals = 2;
    return xb::alltrim(xb::str(v.toDouble(), width, std::max(0, decimals)));
  }
  if (v.kind() == xb::Kind::Logical) return v.asBool() ? "A" : "N";
  return firstTextOf(v);
}

}  // namespace

// Text for the list's first column and for row keys that are neither number nor text. Numbers are
// written without decimals, a date with time shows just its date, logicals show A or N, and a kind
// with no text form gives an empty string.
std::string firstTextOf(const Value& v) {
  switch (v.kind()) {
    case xb::Kind::Date: return xb::dtoc(v.julian());
    case xb::Kind::DateTime: return xb::dtoc(xb::ttod(v.dtMs()));
    case xb::Kind::Logical: return v.asBool() ? "A" : "N";
    default: return v.isNumeric() ? xb::alltrim(xb::str(v.toDouble(), 20, 0)) : v.isText() ? v.str() : std::string();
  }
}

// ---- memoengine ----

bool memoengine::sourceText(std::string& out) const {
  // False means the cursor or field was not found, and `out` is then untouched. A source standing
  // at its end is still found and gives empty text.
  auto [alias, field] = splitSource(cmenozdroj);
  xb::Cursor* c = sourceCursor(alias);
  if (!c || !c->hasField(field)) return false;
  Value v = c->eof() ? Value::character("") : c->get(field);
  out = v.isText() ? v.str() : std::string();
  return true;
}

// Names of the fields that go back into the memo. With ccurdatapolia blank, that is the whole of
// ccurmenapoli; otherwise the cursor may hold extra working fields that are not saved.
std::vector<std::string> memoengine::storedFields() const {
  return trav::aretaz(xb::alltrim(ccurdatapolia).empty() ? ccurmenapoli : ccurdatapolia);
}

// Creates the work cursor but loads no rows; cretaz does that and returns at once until this has
// succeeded. Without a text argument a memo source must be named, otherwise nothing is created and
// the result is false.
bool memoengine::start(const std::optional<std::string>& text) {
  if (text) cretazec = *text;
  else if (xb::alltrim(cmenozdroj).empty()) return false;
  if (xb::alltrim(ccurdatapolia).empty()) ccurdatapolia = ccurmenapoli;
  auto names = trav::aretaz(ccurmenapoli), widths = trav::aretaz(ccurvelkpoli);
  std::vector<xb::FieldDef> fields;
  for (size_t i = 0; i < names.size(); ++i) {
    // A field without a width of its own gets 30, and widths are held within 1 to 254. Names "a,b"
    // with widths "10" give fields of 10 and 30 characters.
    int w = i < widths.size() ? widthOf(widths[i]) : 30;
    fields.push_back(xb::dbf::field(names[i], 'C', std::clamp(w, 1, 254)));
  }
  if (fields.empty()) return false;
  auto& s = xb::session();
  // The unique name lets several controls keep their own work cursors in one session without
  // clashing.
  ccursor = "memo" + xb::lower(xb::uniqueName());
  // The caller's work area is noted before createCursor and selected again afterwards, provided
  // something is still open in it.
  int keep = s.selected();
  xb::Cursor& c = s.createCursor(ccursor, fields);
  c.setBuffering(3);
  if (s.used(keep)) s.select(keep);
  // This count caps how many values of a memo line cretaz loads, so working fields named after the
  // stored ones start out empty.
  ncurpocpoli = int(storedFields().size());
  // The session is remembered by its id because close may run while another session is current.
  session_ = s.id();
  started_ = true;
  return true;
}

// Rebuilds the work cursor from the text: one row for each line that is not empty, with values
// going to fields by position. Rows already in the cursor are replaced, so edits must have gone
// through cursor_to_prem first.
void memoengine::cretaz() {
  if (!started_) return;
  // The memo is read while the caller's work area is still selected, since a source without an
  // alias means that area. If it cannot be found, the text already in cretazec is used.
  if (!xb::alltrim(cmenozdroj).empty()) sourceText(cretazec);
  if (coddelovac.empty()) coddelovac = "\n";
  xb::SelectGuard keep;
  xb::Cursor& c = emptyWorkTable(ccursor);
  npocetriadkov = 0;
  size_t start = 0;
  while (start < cretazec.size()) {
    size_t lf = cretazec.find('\n', start);
    std::string line = cretazec.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    start = lf == std::string::npos ? cretazec.size() : lf + 1;
    // Lines that end in CR LF, as cursor_to_prem writes them, lose the CR here, so it does not end
    // up in the last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto items = trav::aretaz(line);
    xb::Row row;
    // Surplus values are dropped and missing ones leave their fields blank. With ncurpocpoli 2,
    // the line "a,b,c" fills two fields.
    for (size_t i = 0; i < items.size() && int(i) < ncurpocpoli && int(i) < c.fieldCount(); ++i)
      row.set(c.fields()[i].name, Value::character(items[i]));
    c.appendRow(row);
    ++npocetriadkov;
  }
  c.goTop();
}

// Packs the cursor's rows into cvyslretazec and, when a source is named, into its memo field. A
// value that cannot be stored stops the whole run before anything is written, so the earlier
// result and the memo stay as they were. On success the work cursor is left selected, which is why
// writeMemo wraps the call in a SelectGuard.
std::string memoengine::cursor_to_prem() {
  if (!started_) return cvyslretazec;
  auto& s = xb::session();
  xb::Cursor* c = s.cursor(ccursor);
  if (!c) return cvyslretazec;
  std::string sep = coddelovac.empty() ? "\n" : coddelovac;
  auto stored = storedFields();
  std::vector<std::string> lines;
  int rowNo = 0;
  c->goTop();
  while (!c->eof()) {
    ++rowNo;
    if (!c->deleted()) {
      std::string line;
      bool any = false;
      for (int i = 0; i < c->fieldCount(); ++i) {
        const std::string& name = c->fields()[i].name;
        // The first field is written even when it is not listed as stored: later values put their
        // comma in front, so the line relies on a first value being there.
        bool listed = i == 0 || std::any_of(stored.begin(), stored.end(), [&](const std::string& f) {
                        return xb::lower(f) == xb::lower(name);
                      });
        std::string v = xb::alltrim(c->get(i).str());
        // Values of unlisted fields count here too, so a row filled in just those fields still
        // gives a line. A wholly blank row gives none.
        if (!v.empty()) any = true;
        if (!listed) continue;
        // Comma and line end are the separators of the stored text. A value holding one would come
        // back from cretaz split over two fields or two rows.
        if (v.find_first_of(",\r\n") != std::string::npos) {
          xb::messageBox("Riadok " + std::to_string(rowNo) + " obsahuje v poli " + xb::lower(name) +
                             " čiarku alebo koniec riadku a nedá sa uložiť: " + v,
                         xb::mb::IconExclamation, "Upozornenie");
          return cvyslretazec;
        }
        // An empty value keeps its place between commas: "a", "" and "c" become "a,,c", so
        // positions still match the fields when the line is read back.
        line += (i == 0 ? "" : ",") + v;
      }
      if (any) lines.push_back(line);
    }
    c->skip(1);
  }
  // The two texts differ in form: `joined` has the chosen separator between lines, while the memo
  // ends its lines with CR LF, including the last.
  std::string joined, memo;
  for (size_t i = 0; i < lines.size(); ++i) {
    joined += (i ? sep : "") + lines[i];
    memo += lines[i] + "\r\n";
  }
  cvyslretazec = joined;
  if (!xb::alltrim(cmenozdroj).empty()) {
    auto [alias, field] = splitSource(cmenozdroj);
    // Writes to the row the source cursor stands on. With the source at its end there is no row to
    // take the text, and just cvyslretazec is updated.
    if (xb::Cursor* t = sourceCursor(alias); t && !t->eof()) t->replace(field, Value::memo(memo));
  }
  s.select(ccursor);
  return cvyslretazec;
}

void memoengine::close() {
  if (!started_) return;
  // The flag is cleared first, so a second close does nothing. The session may already be gone, in
  // which case find gives null and no cursor is left to close.
  started_ = false;
  if (xb::DataSession* s = xb::dataSessions().find(session_)) {
    try {
      s->closeAlias(ccursor);
    } catch (const xb::Error&) {
    }
  }
}

XB_DEFINE_CLASS(memoengine, xb::Object, b) {
  b.prop("cmenozdroj", &memoengine::cmenozdroj);
  b.prop("cretazec", &memoengine::cretazec);
  b.prop("coddelovac", &memoengine::coddelovac);
  b.prop("ccurmenapoli", &memoengine::ccurmenapoli);
  b.prop("ccurvelkpoli", &memoengine::ccurvelkpoli);
  b.prop("ccurdatapolia", &memoengine::ccurdatapolia);
  b.prop("ncurpocpoli", &memoengine::ncurpocpoli);
  b.prop("npocetriadkov", &memoengine::npocetriadkov);
  b.prop("ccursor", &memoengine::ccursor);
  b.prop("cvyslretazec", &memoengine::cvyslretazec);
  b.prop("ctypvystupu", &memoengine::ctypvystupu);
  b.method("cretaz", [](memoengine& m, std::vector<Value>&) {
    m.cretaz();
    return Value::logical(true);
  });
  b.method("cursor_to_prem", [](memoengine& m, std::vector<Value>&) { return Value::character(m.cursor_to_prem()); });
}

// ---- helpers shared by the list controls ----

Value blankOf(const xb::FieldDef& f) {
  // The blank must have the field's own type, because the row buffer variables are later stored
  // back into the table by storeRowBuffer.
  switch (f.type) {
    case 'N': case 'F': case 'B': case 'I': case 'Y': return Value::number(0, f.width, f.decimals);
    case 'L': return Value::logical(false);
    case 'D': return Value::date(0);
    case 'T': return Value::datetime(0);
    case 'M': return Value::memo("");
    default: return Value::character("");
  }
}

// The row buffer is a set of program variables named after the fields in lower case. Existing
// variables of those names are overwritten.
void clearRowBuffer(xb::Cursor& c) {
  for (auto& f : c.fields()) xb::vars().assign(xb::lower(f.name), blankOf(f));
}

// At the end of the table there is no row to copy, so the variables are blanked instead of keeping
// those of an earlier row.
void loadRowBuffer(xb::Cursor& c) {
  if (c.eof()) return clearRowBuffer(c);
  for (int i = 0; i < c.fieldCount(); ++i) xb::vars().assign(xb::lower(c.fields()[i].name), c.get(i));
}

// Fields without a variable are left out and keep their value in the table. The rest are handed
// over in one replace on the current row.
void storeRowBuffer(xb::Cursor& c) {
  std::vector<std::pair<std::string, Value>> values;
  for (auto& f : c.fields())
    if (xb::vars().exists(f.name)) values.emplace_back(f.name, xb::vars().get(f.name));
  c.replace(values);
}

// A recno of 0 stands for a cursor that was at its end, and goes to the top. The same happens when
// the remembered record can no longer be reached, so callers need not handle that error.
void returnTo(xb::Cursor& c, uint32_t recno) {
  try {
    if (recno) c.go(recno);
    else c.goTop();
  } catch (const xb::Error&) {
    c.goTop();
  }
}

// Makes the current row the one default row: the mark is first taken off the rows the cursor
// visits, then set on the row it stood on. From the end of the table, marks are cleared and none
// is set. A logical field gets true or false, another type "A" or "N".
bool markDefaultRow(xb::Cursor& c, const std::string& field) {
  std::string f = xb::alltrim(field);
  if (f.empty() || !c.hasField(f)) return false;
  bool logical = c.fieldType(f) == 'L';
  uint32_t current = c.eof() ? 0 : c.recno();
  for (c.goTop(); !c.eof(); c.skip(1)) c.replace(f, logical ? Value::logical(false) : Value::character("N"));
  if (current) {
    c.go(current);
    c.replace(f, logical ? Value::logical(true) : Value::character("A"));
  }
  return true;
}

// False means there is no active form or it has no such method; nothing has been run then.
bool callActiveForm(const std::string& name) {
  Form* f = Form::active();
  if (!f || !f->hasMethod(name)) return false;
  f->call(name);
  return true;
}

// ---- ItemList ----

int ItemList::indexOf(const std::string& key) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].key == key) return int(i) + 1;
  return 0;
}

// The owner's callback runs first, so the notification and the form refresh see the state it
// leaves behind, including a refilled list.
void ItemList::press(int item, int button) {
  if (onPress) onPress(item, button);
  notify("items");
  if (Form* f = form()) f->refreshBound();
}

void ItemList::dblClick(int item) {
  if (onItemDblClick) onItemDblClick(item);
  notify("items");
  if (Form* f = form()) f->refreshBound();
}

void ItemList::check(int item, bool ticked) {
  if (onCheck) onCheck(item, ticked);
  notify("items");
  if (Form* f = form()) f->refreshBound();
}

void ItemList::headerClick() {
  if (onHeaderClick) onHeaderClick();
  if (Form* f = form()) f->refreshBound();
}

XB_DEFINE_CLASS(ItemList, Control, b) {
  props::watched(b, "View", &ItemList::View);
  props::watched(b, "Checkboxes", &ItemList::Checkboxes);
  props::watched(b, "FullRowSelect", &ItemList::FullRowSelect);
  props::watched(b, "HideSelection", &ItemList::HideSelection);
  props::watched(b, "FontName", &ItemList::FontName);
}

// ---- listcontrol ----

listcontrol::listcontrol()
    : Olelist(add<ItemList>("Olelist")),
      Cmdpridat(add<cmdcommandbutton>("Cmdpridat")),
      Cmduprav(add<cmdcommandbutton>("Cmduprav")),
      Cmdvymaz(add<cmdcommandbutton>("Cmdvymaz")),
      Memoeng(std::make_shared<memoengine>()),
      Cmduloz(add<cmdcommandbutton>("Cmduloz")),
      Txtzad1(add<TextBox>("Txtzad1")),
      Txtzad2(add<TextBox>("Txtzad2")),
      Txtzad3(add<TextBox>("Txtzad3")) {
  // Size and captions are starting values. Buttons and text boxes begin hidden, and Init shows the
  // buttons that the settings ask for.
  Width = 300, Height = 200;
  addProperty("Memoeng", Value::object(Memoeng));
  Cmdpridat.Caption = "Pridať";
  Cmduprav.Caption = "Upraviť";
  Cmdvymaz.Caption = "Odobrať";
  Cmduloz.Caption = "Uložiť";
  for (CommandButton* b : {&Cmdpridat, &Cmduprav, &Cmdvymaz, &Cmduloz}) b->Visible = false;
  Cmduloz.Enabled = false;
  for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Visible = false, t->Enabled = false;
  Cmdpridat.onClick = [this](Control&) { pridatClick(); };
  Cmduprav.onClick = [this](Control&) { upravClick(); };
  Cmdvymaz.onClick = [this](Control&) { vymazClick(); };
  Cmduloz.onClick = [this](Control&) { ulozClick(); };
  Olelist.onPress = [this](int item, int button) { itemPressed(item, button); };
  Olelist.onItemDblClick = [this](int item) { itemDblClicked(item); };
  Olelist.onCheck = [this](int item, bool ticked) { itemChecked(item, ticked); };
  Olelist.onHeaderClick = [this] { headerClicked(); };
}

// Looked up by alias at each call instead of being kept, so a cursor that was closed or reopened
// meanwhile is not reached through an old pointer. Null when cdaba is blank or not open.
xb::Cursor* listcontrol::source() const {
  std::string a = xb::alltrim(cdaba);
  return a.empty() ? nullptr : xb::session().cursor(a);
}

bool listcontrol::conditionTable() const { return xb::lower(xb::alltrim(cdaba)) == "pompodm"; }

// Settings must be in place before this runs, since it applies them in order: the view, the
// source, the pictures, the buttons, the layout and then the rows. False comes back just when the
// base class refuses.
bool listcontrol::Init() {
  if (!Container::Init()) return false;
  FormSession in(form());
  // cpovtyp holds the digits of the permitted views. "3" alone switches to view 3 at once, while
  // "03" leaves the view as it is and lets the user choose from the menu.
  if (cpovtyp.find('3') != std::string::npos && cpovtyp.find_first_of("012") == std::string::npos) {
    Olelist.View = 3;
    Olelist.FullRowSelect = true;
  }
  Olelist.Checkboxes = lcicheck;
  Olelist.FontName = font;
  if (lpicturecmd) {
    if (Cmdpridat.Picture.empty()) Cmdpridat.Picture = "new.bmp";
    if (Cmduprav.Picture.empty()) Cmduprav.Picture = "wzedit.bmp";
    if (Cmdvymaz.Picture.empty()) Cmdvymaz.Picture = "wzdelete.bmp";
  }
  // From here on the control works on the memo's cursor as its table. If start fails, cdaba keeps
  // its value and is tried as an ordinary table below.
  if (lcijezdrojmemo && Memoeng->start()) {
    Memoeng->cretaz();
    cdaba = Memoeng->ccursor;
  }
  if (!xb::alltrim(cdaba).empty() && !source()) {
    if (auto f = xb::os::findFile(xb::alltrim(cdaba), "dbf")) {
      xb::SelectGuard keep;
      xb::UseOptions o;
      o.table = *f;
      o.alias = xb::alltrim(cdaba);
      o.newArea = true;
      // A table that cannot be opened is not an error for the form: source() stays null,
      // naplnobsah returns early and the list remains empty.
      try {
        xb::session().use(o);
      } catch (const xb::Error&) {
      }
    }
  }
  // The image lists, once the rows can be read.
  if (lciobrazky) naplnobrazky();
  if (lukazcommand) {
    Cmduprav.Visible = true;
    Cmdpridat.Visible = lukazpridat;
    Cmdvymaz.Visible = lukazvymaz;
  }
  if (ljednoform) {
    Cmduloz.Visible = true;
    if (xb::Cursor* c = source()) clearRowBuffer(*c);
  }
  upravvelkost();
  started_ = true;
  Form* f = form();
  // On a form named M_PRAC the rows are not loaded here; the list waits for a separate call of
  // naplnobsah.
  if (!f || xb::upper(f->Name) != "M_PRAC") naplnobsah();
  return true;
}

// The add button is left alone, so a first row can still be added while the list is empty.
void listcontrol::enableEdit(bool on) {
  lpovoluprav = on;
  Cmduprav.Enabled = on;
  Cmdvymaz.Enabled = on;
}

std::string listcontrol::keyOfRow(xb::Cursor& c) const {
  std::string k = xb::alltrim(cpolekey);
  Value v;
  if (k.empty() || xb::lower(k) == "recno()") {
    // The shown record number serves as key when no key expression is given; record 12 gets the
    // tag "12" and the item key "12_".
    v = Value::number(double(c.recnoShown()));
  } else {
    try {
      xb::DataScope scope(&c);
      v = xb::expr::evaluate(k, scope);
    } catch (const xb::Error&) {
      // A key expression that fails leaves this row with an empty tag and the key "_", and the
      // fill goes on. Rows sharing a key cannot be told apart by indexOf, which finds the first.
      v = Value::character("");
    }
  }
  if (v.isNumeric()) {
    std::string t = xb::alltrim(xb::str(v.toDouble(), 6, 0));
    return t;
  }
  return v.isText() ? v.str() : firstTextOf(v);
}

// Refills items from the source and keeps the selection on the record the cursor stood on. With
// `nezakazuj` false, changing and removing are switched off at the end; uprava passes true to keep
// them on for its refill.
void listcontrol::naplnobsah(bool nezakazuj) {
  FormSession in(form());
  auto captions = trav::aretaz(chlavpolia), widths = trav::aretaz(csirpolia);
  xb::Cursor* c = source();
  if (!c) return;
  xb::SelectGuard keep;
  // With an empty list there is no selection to keep, so the fill starts from the first record.
  // Otherwise the current record is remembered, with 0 for a cursor at its end.
  if (Olelist.items.empty()) c->goTop();
  uint32_t remembered = c->eof() ? 0 : c->recno();
  int count = int(xb::countRows(*c, {xb::CommandScope::All}));
  // Leaves 20 pixels for a vertical scroll bar once there are more rows than nmaxbezscrollbaru.
  int room = count > nmaxbezscrollbaru ? 20 : 0;
  int listWidth = Olelist.Width;
  // Columns are built when there are fewer than captions, and at least one is made. The last takes
  // the space left: a list 296 wide with other columns of 100 and 50 and a scroll bar gives it 296
  // - 150 - 20 - 5 = 121.
  if (Olelist.columns.size() < std::max<size_t>(1, captions.size())) {
    Olelist.columns.clear();
    for (size_t i = 0; i < std::max<size_t>(1, captions.size()); ++i) {
      ListColumn col;
      col.caption = i < captions.size() ? captions[i] : std::string();
      col.width = i < widths.size() ? widthOf(widths[i]) : 0;
      Olelist.columns.push_back(col);
    }
    int others = 0;
    for (size_t i = 0; i + 1 < Olelist.columns.size(); ++i) others += Olelist.columns[i].width;
    int rest = listWidth - others - room - 5;
    if (rest > 0) Olelist.columns.back().width = rest;
  } else if (Olelist.columns.size() == 1) {
    Olelist.columns[0].width = listWidth - room - 5;
  } else {
    int others = 0;
    for (size_t i = 0; i + 1 < Olelist.columns.size(); ++i) others += Olelist.columns[i].width;
    int rest = listWidth - others - room - 5;
    // On later fills the last column may shrink to make room but is not widened, so column widths
    // set since the first fill are otherwise kept.
    if (rest > 0 && Olelist.columns.back().width > rest) Olelist.columns.back().width = rest;
  }
  Olelist.items.clear();
  Olelist.selected = 0;
  if (count == 0) {
    enableEdit(false);
    Olelist.notify("items");
    return;
  }
  enableEdit(true);
  auto fieldsList = trav::aretaz(cpolia);
  // Rows flagged in neukazovat are left out, unless lzobrneukazovat asks for them or the table has
  // no logical field of that name.
  bool hidesRows = c->fieldType("neukazovat") == 'L' && !lzobrneukazovat;
  // Number columns are right-aligned.
  for (size_t i = 1; i < fieldsList.size() && i < Olelist.columns.size(); ++i) {
    char t = c->fieldType(fieldsList[i]);
    Olelist.columns[i].rightAligned = t == 'N' || t == 'F' || t == 'I' || t == 'Y' || t == 'B' || t == 'U';
  }
  c->goTop();
  while (!c->eof()) {
    if (hidesRows && truthy(c->get("neukazovat"))) {
      c->skip(1);
      continue;
    }
    ListItem it;
    if (!fieldsList.empty() && c->hasField(fieldsList[0])) it.text = xb::alltrim(firstTextOf(c->get(fieldsList[0])));
    it.tag = keyOfRow(*c);
    it.key = it.tag + "_";
    // Field i belongs to column i, field 0 being the item's own text. A field the table lacks adds
    // an empty text, because leaving it out would shift the later values one column to the left.
    for (size_t i = 1; i < fieldsList.size(); ++i) {
      const std::string& f = fieldsList[i];
      Value v = c->hasField(f) ? c->get(f) : Value::character("");
      it.details.push_back(detailText(v, c->hasField(f) ? c->fieldWidth(f) : 0, c->hasField(f) ? c->fieldDecimals(f) : 0));
    }
    if (!xb::alltrim(cpolebold).empty() && c->hasField(cpolebold)) {
      Value b = c->get(cpolebold);
      // A logical field marks the row by true, a character field by "A", matching the two forms
      // that markDefaultRow writes.
      it.bold = b.kind() == xb::Kind::Logical ? truthy(b) : xb::alltrim(b.str()) == "A";
    }
    if (lcicheck && !xb::alltrim(cpolecheck).empty() && c->hasField(cpolecheck)) it.checked = truthy(c->get(cpolecheck));
    if (lciobrazky) {
      auto icon = [&](const std::string& expr, const std::string& def, const std::map<std::string, std::string>& files) {
        std::string k = stem(iconFile(*c, expr, def));
        // The item gets a picture key just when naplnobrazky has loaded that file; otherwise it
        // has no picture. The pictures must therefore be loaded before the rows.
        return files.count(k) ? k : std::string();
      };
      it.icon = icon(cpoleicon, defaikona, Olelist.largeFiles);
      it.smallIcon = icon(cpolemicon, defamikona, Olelist.smallFiles);
    }
    Olelist.items.push_back(std::move(it));
    // Positions count from 1, so the size after the push is the new item's own number. If the
    // remembered record was hidden, nothing is selected.
    if (c->recno() == remembered) Olelist.selected = int(Olelist.items.size());
    c->skip(1);
  }
  returnTo(*c, remembered);
  if (!nezakazuj) enableEdit(false);
  Olelist.notify("items");
}

// The expression is evaluated against the cursor's current row. A failure, a result that is not
// text and an empty text lead to the default picture alike.
std::string listcontrol::iconFile(xb::Cursor& c, const std::string& expr, const std::string& def) const {
  std::string file;
  if (!xb::alltrim(expr).empty()) {
    try {
      xb::DataScope scope(&c);
      Value v = xb::expr::evaluate(expr, scope);
      if (v.isText()) file = xb::alltrim(v.str());
    } catch (const xb::Error&) {
    }
  }
  return file.empty() ? xb::alltrim(def) : file;
}

void listcontrol::naplnobrazky() {
  Olelist.largeImages.clear(), Olelist.smallImages.clear(), Olelist.largeFiles.clear(), Olelist.smallFiles.clear();
  // A picture joins its list under `key` once, when its file is a picture.
  auto add = [](std::vector<std::string>& to, std::map<std::string, std::string>& files, const std::string& file,
                const std::string& key) {
    // The first file with a given key wins: "new.bmp" and "new.ico" share the key "new", and the
    // second is not added. An unreadable picture does not take the key, so a later file may still
    // use it.
    if (key.empty() || files.count(key)) return;
    auto found = xb::os::findFile(xb::alltrim(file));
    if (!found || !isPicture(*found)) return;
    to.push_back(key);
    files.emplace(key, *found);
  };
  xb::Cursor* c = source();
  // Both picture expressions and an open table are needed for pictures by row. With one of them
  // missing, the two default pictures are the whole list.
  if (xb::alltrim(cpoleicon).empty() || xb::alltrim(cpolemicon).empty() || !c) {
    add(Olelist.largeImages, Olelist.largeFiles, defaikona, stem(defaikona));
    add(Olelist.smallImages, Olelist.smallFiles, defamikona, stem(defamikona));
  } else {
    FormSession in(form());
    xb::SelectGuard keep;
    uint32_t at = c->eof() ? 0 : c->recno();
    bool rows = false;
    for (c->goTop(); !c->eof(); c->skip(1)) {
      rows = true;
      std::string large = iconFile(*c, cpoleicon, defaikona), small = iconFile(*c, cpolemicon, defamikona);
      add(Olelist.largeImages, Olelist.largeFiles, large, stem(large));
      add(Olelist.smallImages, Olelist.smallFiles, small, stem(small));
    }
    // A table without rows: the default pictures under the key "x1".
    if (!rows) {
      add(Olelist.largeImages, Olelist.largeFiles, defaikona, "x1");
      add(Olelist.smallImages, Olelist.smallFiles, defamikona, "x1");
    }
    // The scan above moved the source through its rows, so its record is restored before others
    // use it.
    returnTo(*c, at);
  }
  Olelist.notify("items");
}

void listcontrol::upravvelkost() {
  int bw = Cmdpridat.Width, bh = Cmdpridat.Height;
  bool buttons = lukazcommand;
  Olelist.Left = 2;
  // Buttons at the right take their width plus 13 pixels from the list. Hidden buttons or buttons
  // below leave it the container's width less 4.
  Olelist.Width = !buttons || !lcommandvpravo ? Width - 4 : Width - (bw + 13);
  if (lcizobraztoolbar) {
    Olelist.Top = 25;
    Olelist.Height = Height - 24;
  } else {
    Olelist.Top = 1;
    Olelist.Height = buttons && !lcommandvpravo ? Height - bh - 9 : Height - 4;
    // The border is drawn just when the buttons stand in a row below the list; the toolbar layout
    // does not touch it.
    Olelist.Border = !(buttons && !lcommandvpravo) ? false : true;
  }
  int i = 0;
  // Hidden buttons keep their slot, so the others do not move up. In a row, buttons 60 wide start
  // at 2, 66, 130 and 194.
  for (CommandButton* b : {&Cmdpridat, &Cmduprav, &Cmdvymaz, &Cmduloz}) {
    if (lcommandvpravo) b->Left = Width - bw - 6, b->Top = Olelist.Top + i * (bh + 4);
    else b->Left = 2 + i * (bw + 4), b->Top = Height - bh - 4;
    ++i;
  }
}

// Moves the highlight without setting vhodnota or running zmenahodnoty. A position outside the
// list, such as one kept from before rows were removed, clears the selection.
void listcontrol::selectIndex(int i) {
  Olelist.selected = i >= 1 && i <= int(Olelist.items.size()) ? i : 0;
  Olelist.notify("items");
}

void listcontrol::setVhodnota(const std::string& v) {
  // Choosing the same value again does nothing, so zmenahodnoty runs once for a change.
  // chosenOnce_ lets the first choice through even when it equals the initial value.
  if (chosenOnce_ && v == vhodnota) return;
  chosenOnce_ = true;
  vhodnota = v;
  // An edit still open belongs to the former row, so its variables and boxes are cleared before
  // zmenahodnoty hears of the new value.
  if (ljednoform) zavriupravy();
  enableEdit(true);
  zmenahodnoty();
}

void listcontrol::itemPressed(int item, int button) {
  FormSession in(form());
  // Stored before setVhodnota so that zmenahodnoty can already read which button was pressed.
  nmousestlac = button;
  if (item >= 1 && item <= int(Olelist.items.size())) {
    const ListItem& it = Olelist.items[size_t(item - 1)];
    if (xb::lower(xb::alltrim(cpolekey)) == "recno()")
      if (xb::Cursor* c = source()) {
        try {
          // The tag is turned back into a record position before the value changes, so
          // zmenahodnoty finds the source on the pressed row. A record that cannot be reached
          // leaves the press itself valid.
          c->goShown(int64_t(xb::val(it.tag)));
        } catch (const xb::Error&) {
        }
      }
    Olelist.selected = item;
    // `it` refers into Olelist.items, which a refill would replace, so it is not used after this
    // call.
    setVhodnota(it.key);
    if (button == 2 && lcipravetlacitko) shmenuitem();
  } else if (button == 2) {
    shmenunoitem();
  }
}

void listcontrol::itemDblClicked(int) { upravClick(); }

void listcontrol::itemChecked(int item, bool ticked) {
  if (item < 1 || item > int(Olelist.items.size())) return;
  FormSession in(form());
  // The host's hook may refill the list: nothing of the item is held across
  // it; the item is found again by its key.
  const std::string key = Olelist.items[size_t(item - 1)].key, tag = Olelist.items[size_t(item - 1)].tag;
  setVhodnota(key);
  nmousestlac = 1;
  xb::Cursor* c = source();
  if (c && xb::lower(xb::alltrim(cpolekey)) == "recno()") {
    try {
      c->goShown(int64_t(xb::val(tag)));
    } catch (const xb::Error&) {
    }
  }
  // The refill may have moved or dropped the item. Without it there is nothing to tick, and the
  // table stays unchanged.
  item = Olelist.indexOf(key);
  if (item == 0) return;
  Olelist.selected = item;
  // Bold marks a compulsory condition here. Its tick is put back and the table is left alone, so
  // screen and data still agree.
  if (conditionTable() && Olelist.items[size_t(item - 1)].bold) {
    Olelist.items[size_t(item - 1)].checked = true;
    trav::qvmessagebox("Podmienka je povinná a nemôže byť zrušená...", xb::mb::IconExclamation, "Upozornenie");
    return;
  }
  // The tick goes to the item and straight into the current row; there is no separate save step
  // and no refill.
  Olelist.items[size_t(item - 1)].checked = ticked;
  if (c && !xb::alltrim(cpolecheck).empty() && c->hasField(cpolecheck) && !c->eof())
    c->replace(cpolecheck, Value::logical(ticked));
}

void listcontrol::shmenuitem() {
  Popup& p = menus().definePopup(kMenu, true);
  // Bars are numbered as they are added, so leaving entries out makes no gaps. npocbar holds the
  // last number used when shdoplnitem gets the popup to add its own.
  npocbar = 0;
  auto entry = [&](const std::string& caption, std::function<void()> fn) {
    p.defineBar(++npocbar, caption);
    p.onSelection(npocbar, std::move(fn));
  };
  if (lcizmenypol) {
    entry("Upraviť   ", [this] { upravClick(); });
    if (lukazpridat) entry("Pridať   ", [this] { pridatClick(); });
    if (lukazvymaz) entry("Odobrať   ", [this] { vymazClick(); });
  }
  if (lcidefault && !xb::alltrim(cpolebold).empty()) entry("Nastaviť ako predvoľbu", [this] { nastavdefault(); });
  shdoplnitem(p);
  menus().activatePopup(kMenu);
}

void listcontrol::shmenunoitem() {
  Popup& p = menus().definePopup(kMenu, true);
  static const char* captions[] = {"Veľké ikony", "Malé ikony", "Zoznam", "Detail"};
  // Shared with the handlers, which set it when a view is picked. It is read after activatePopup
  // returns, and nmousestlac goes back to 1 if no view was chosen.
  auto chosen = std::make_shared<bool>(false);
  for (int i = 0; i < 4; ++i) {
    MenuItem& m = p.defineBar(i + 1, captions[i]);
    // View numbers run from 0 and bars from 1. With cpovtyp "03" the first and fourth bars can be
    // chosen.
    m.enabled = cpovtyp.find(char('0' + i)) != std::string::npos;
    m.checked = Olelist.View == i;
    p.onSelection(i + 1, [this, i, chosen] {
      *chosen = true;
      Olelist.View = i;
      Olelist.notify("View");
    });
  }
  // Bars 1 to 4 are taken by the views, so additions made by shdoplnnoitem can go on from 5.
  npocbar = 4;
  shdoplnnoitem(p);
  menus().activatePopup(kMenu);
  if (!*chosen) nmousestlac = 1;
}

void listcontrol::pridatClick() {
  // In single-form mode a click just opens the boxes on blank variables. The row is appended later
  // by ulozClick, which tells an add from a change by lpridaj.
  if (ljednoform) {
    if (xb::Cursor* c = source()) clearRowBuffer(*c);
    Cmduloz.Enabled = true;
    lpridaj = true;
    for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Enabled = true, t->Refresh();
    Txtzad1.SetFocus();
    return;
  }
  pridaj();
}

void listcontrol::upravClick() {
  if (ljednoform) {
    // The current row is copied into the variables before the boxes are refreshed, so that they
    // show its values. The table changes when ulozClick runs uprava.
    if (xb::Cursor* c = source()) loadRowBuffer(*c);
    Cmduloz.Enabled = true;
    for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Enabled = true, t->Refresh();
    lupravuje = true;
    Txtzad1.SetFocus();
    return;
  }
  uprava();
}

void listcontrol::vymazClick() {
  // Unsaved input is dropped before the delete, even if vymazbefore then refuses it.
  zavriupravy();
  vymaz();
}

void listcontrol::ulozClick() {
  for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3})
    if (t->editing()) t->commitEdit(), t->writeBack();
  if (lpridaj) pridaj();
  else uprava();
  // Must come last: it resets lpridaj, which chose the branch above, and blanks the variables that
  // the branch stored.
  zavriupravy();
}

void listcontrol::writeMemo() {
  if (lcijezdrojmemo && Memoeng->started()) {
    xb::SelectGuard keep;
    Memoeng->cursor_to_prem();
  }
}

void listcontrol::pridaj() {
  FormSession in(form());
  xb::Cursor* c = source();
  if (ljednoform) {
    if (!c) return;
    // The new row becomes the current one, and storeRowBuffer then fills that row from the
    // variables.
    c->appendBlank();
    storeRowBuffer(*c);
  } else if (!xb::alltrim(cprgpridaj).empty()) {
    std::optional<Value> r = runFormCommand(cprgpridaj);
    // A command that names no form ends the add; so does a false result of
    // a DO FORM command (a form named alone is not asked for one).
    if (!r || (isDoForm(cprgpridaj) && !resultTrue(r))) return;
  }
  naplnobsah();
  // The added row is taken to be the last in the list, so the last item is highlighted.
  if (!Olelist.items.empty()) selectIndex(int(Olelist.items.size()));
  // The first item of a list that keeps a default becomes the default by itself.
  if (lcidefault && Olelist.items.size() == 1) nastavdefault();
  writeMemo();
}

void listcontrol::uprava() {
  FormSession in(form());
  xb::Cursor* c = source();
  if (ljednoform) {
    if (c && !c->eof()) storeRowBuffer(*c);
  } else if (!xb::alltrim(cprguprav).empty()) {
    runFormCommand(cprguprav);
  }
  // The position is saved because the refill resets the selection. Whatever the form command
  // returned, the list is filled again.
  int pos = Olelist.selected;
  naplnobsah(true);
  selectIndex(pos);
  if (lcidefault) nastavdefault();
  writeMemo();
}

void listcontrol::vymaz() {
  // vymazbefore is asked before anything is touched and can stop the delete.
  if (!vymazbefore()) return;
  FormSession in(form());
  xb::Cursor* c = source();
  if (!c || c->eof()) return;
  c->deleteCurrent();
  naplnobsah();
  // Runs after the delete so that the memo text is packed without the removed row.
  writeMemo();
}

void listcontrol::nastavdefault() {
  FormSession in(form());
  xb::Cursor* c = source();
  int pos = Olelist.selected;
  // Needs an open source and an existing cpolebold field; without them neither the list nor the
  // memo is touched.
  if (!c || !markDefaultRow(*c, cpolebold)) return;
  naplnobsah();
  writeMemo();
  selectIndex(pos);
}

void listcontrol::zavriupravy() {
  Cmduloz.Enabled = false;
  // The variables are blanked before the boxes refresh, so boxes bound to them do not show the
  // former row again.
  if (xb::Cursor* c = source()) clearRowBuffer(*c);
  for (TextBox* t : {&Txtzad1, &Txtzad2, &Txtzad3}) t->Refresh(), t->Enabled = false;
  lupravuje = false;
  lpridaj = false;
}

void listcontrol::pridajitem() {
  // Stricter than pridaj: a command of whatever form must give a true result before the list is
  // refilled. No item is selected and no memo is written here.
  if (!xb::alltrim(cprgpridaj).empty() && !resultTrue(runFormCommand(cprgpridaj))) return;
  naplnobsah();
}

void listcontrol::Refresh() {
  if (started_ && lcijezdrojmemo && Memoeng->started()) {
    FormSession in(form());
    // The memo source may now stand on another row, so its text is unpacked again before the list
    // is filled from the cursor.
    Memoeng->cretaz();
    naplnobsah();
  }
  Container::Refresh();
}

void listcontrol::Destroy() {
  // The work cursor is closed through the remembered session before the base class takes the
  // control down.
  Memoeng->close();
  Container::Destroy();
}

XB_DEFINE_CLASS(listcontrol, Container, b) {
  b.prop("cdaba", &listcontrol::cdaba);
  b.prop("cpolia", &listcontrol::cpolia);
  b.prop("chlavpolia", &listcontrol::chlavpolia);
  b.prop("csirpolia", &listcontrol::csirpolia);
  b.prop("cpolekey", &listcontrol::cpolekey);
  b.prop("cpolecheck", &listcontrol::cpolecheck);
  b.prop("cpolebold", &listcontrol::cpolebold);
  b.prop("cpolecolor", &listcontrol::cpolecolor);
  b.prop("cpoleicon", &listcontrol::cpoleicon);
  b.prop("cpolemicon", &listcontrol::cpolemicon);
  b.prop("defaikona", &listcontrol::defaikona);
  b.prop("defamikona", &listcontrol::defamikona);
  b.prop("cpovtyp", &listcontrol::cpovtyp);
  b.prop("cprgpridaj", &listcontrol::cprgpridaj);
  b.prop("cprguprav", &listcontrol::cprguprav);
  b.prop("lukazpridat", &listcontrol::lukazpridat);
  b.prop("lukazvymaz", &listcontrol::lukazvymaz);
  b.prop("lcizmenypol", &listcontrol::lcizmenypol);
  b.prop("lcipravetlacitko", &listcontrol::lcipravetlacitko);
  b.prop("nmaxbezscrollbaru", &listcontrol::nmaxbezscrollbaru);
  b.prop("lcommandvpravo", &listcontrol::lcommandvpravo);
  b.prop("lcizobraztoolbar", &listcontrol::lcizobraztoolbar);
  b.prop("font", &listcontrol::font);
  b.prop("lukazcommand", &listcontrol::lukazcommand);
  b.prop("lciobrazky", &listcontrol::lciobrazky);
  b.prop("lcicheck", &listcontrol::lcicheck);
  b.prop("lcidefault", &listcontrol::lcidefault);
  b.prop("ljednoform", &listcontrol::ljednoform);
  b.prop("lcijezdrojmemo", &listcontrol::lcijezdrojmemo);
  b.prop("lpicturecmd", &listcontrol::lpicturecmd);
  b.prop("lzobrneukazovat", &listcontrol::lzobrneukazovat);
  // Assignment goes through setVhodnota, so a program that sets the value triggers the same steps
  // as a click. A value that is not text is taken as empty.
  b.prop(
      "vhodnota", [](const listcontrol& l) { return Value::character(l.vhodnota); },
      [](listcontrol& l, const Value& v) { l.setVhodnota(v.isText() ? v.str() : std::string()); });
  b.prop("nmousestlac", &listcontrol::nmousestlac);
  b.prop("npocbar", &listcontrol::npocbar);
  b.readOnly("lpovoluprav", &listcontrol::lpovoluprav);
  b.readOnly("lupravuje", &listcontrol::lupravuje);
  b.readOnly("lpridaj", &listcontrol::lpridaj);
  b.method("naplnobrazky", [](listcontrol& l, std::vector<Value>&) {
    l.naplnobrazky();
    return Value::logical(true);
  });
  b.method("naplnobsah", [](listcontrol& l, std::vector<Value>& a) {
    // The mere presence of an argument keeps editing switched on; its value is not looked at, so
    // passing false has the same effect as true.
    l.naplnobsah(!a.empty());
    return Value::logical(true);
  });
  auto plain = [&b](const char* name, void (listcontrol::*fn)()) {
    b.method(name, [fn](listcontrol& l, std::vector<Value>&) {
      (l.*fn)();
      return Value::logical(true);
    });
  };
  plain("upravvelkost", &listcontrol::upravvelkost);
  plain("pridaj", &listcontrol::pridaj);
  plain("uprava", &listcontrol::uprava);
  plain("vymaz", &listcontrol::vymaz);
  plain("nastavdefault", &listcontrol::nastavdefault);
  plain("zavriupravy", &listcontrol::zavriupravy);
  plain("pridajitem", &listcontrol::pridajitem);
  b.method("shmenuitem", [](listcontrol& l, std::vector<Value>&) {
    l.shmenuitem();
    return Value::logical(true);
  });
  b.method("shmenunoitem", [](listcontrol& l, std::vector<Value>&) {
    l.shmenunoitem();
    return Value::logical(true);
  });
}

// ---- lstpodmienka ----

lstpodmienka::lstpodmienka() {
  // These names steer the inherited tick and colour handling. naplnobsah below reads podm_slk,
  // povinne, pouzit and neukazovat by fixed names, so a change of cpolia alone does not change its
  // rows.
  cdaba = "pompodm";
  cpolia = "podm_slk";
  chlavpolia = "Vybraná podmienka";
  cpolecheck = "pouzit";
  cpolebold = "povinne";
  cpolecolor = "farba";
  cpovtyp = "3";
  lcicheck = true;
  lcizobraztoolbar = false;
  // The list takes the container's width: its menu and header edit the
  // conditions, no buttons beside it.
  lukazcommand = false;
}

// The letter may be in either case and have blanks around it. An unknown or empty letter gives -1,
// the value for a row without a colour of its own.
int lstpodmienka::letterColor(const std::string& letter) {
  std::string l = xb::upper(xb::alltrim(letter));
  if (l == "H") return rgb(128, 64, 64);
  if (l == "B") return rgb(0, 0, 192);
  if (l == "G") return rgb(0, 255, 0);
  if (l == "R") return rgb(255, 0, 0);
  return -1;
}

bool lstpodmienka::Init() {
  FormSession in(form());
  // The form can name another condition table. This, the creation of a missing table and the
  // caption must come before listcontrol::Init, which looks for the source and builds the column
  // from them.
  if (Form* f = form(); f && f->hasProperty("cdabafilter", 'C')) cdaba = xb::alltrim(f->get("cdabafilter").str());
  if (!xb::session().used(cdaba)) createPompodm(cdaba);
  if (xb::upper(xb::alltrim(xb::setting<std::string>("e_jazyk", "SK"))) == "EN") chlavpolia = "Selected condition";
  if (!listcontrol::Init()) return false;
  Olelist.HideSelection = true;
  return true;
}

// Fills the list without the argument and without enableEdit, as this control has no buttons to
// switch. The one column is made at the first fill and keeps its width afterwards.
void lstpodmienka::naplnobsah(bool) {
  FormSession in(form());
  Olelist.Width = Width;
  auto captions = trav::aretaz(chlavpolia), widths = trav::aretaz(csirpolia);
  xb::Cursor* c = source();
  if (!c) return;
  xb::SelectGuard keep;
  uint32_t remembered = c->eof() ? 0 : c->recno();
  int count = int(xb::countRows(*c, {xb::CommandScope::All}));
  int room = count > nmaxbezscrollbaru ? 20 : 0;
  if (Olelist.columns.empty()) {
    ListColumn col;
    col.caption = captions.empty() ? std::string() : captions[0];
    col.width = widths.empty() ? 0 : widthOf(widths[0]);
    Olelist.columns.push_back(col);
    // Never narrower than its caption: the header shows it whole.
    Olelist.columns.back().width = std::max(Olelist.Width - room - 5, captionWidth(col.caption));
  }
  Olelist.items.clear();
  Olelist.selected = 0;
  // A logical colour field turns true rows blue; with another type the field's letter picks the
  // colour through letterColor.
  bool logicalColor = c->fieldType(cpolecolor) == 'L';
  c->goTop();
  while (!c->eof()) {
    // Deleted and hidden conditions take no place in the list, so an item's position can differ
    // from its record number; the tag carries the latter.
    if (c->deleted() || truthy(c->get("neukazovat"))) {
      c->skip(1);
      continue;
    }
    ListItem it;
    it.text = xb::alltrim(firstTextOf(c->get("podm_slk")));
    it.tag = std::to_string(c->recnoShown());
    it.key = it.tag + "_";
    it.bold = truthy(c->get("povinne"));
    if (c->hasField(cpolecolor)) {
      Value v = c->get(cpolecolor);
      it.color = logicalColor ? (truthy(v) ? rgb(0, 0, 255) : -1) : letterColor(v.isText() ? v.str() : "");
    }
    it.checked = truthy(c->get("pouzit"));
    Olelist.items.push_back(std::move(it));
    if (c->recno() == remembered) Olelist.selected = int(Olelist.items.size());
    c->skip(1);
  }
  returnTo(*c, remembered);
  Olelist.notify("items");
}

// Joins the ticked conditions in table order, keeping the two notations side by side. Rows "a>1"
// and "b=2" give "a>1 .AND. b=2", and no ticked row gives empty texts. Hidden conditions take part
// when ticked, as neukazovat is not tested here.
void lstpodmienka::vytvorvyraz() {
  FormSession in(form());
  std::string fox, sql;
  if (xb::Cursor* c = source()) {
    xb::SelectGuard keep;
    uint32_t at = c->eof() ? 0 : c->recno();
    c->goTop();
    while (!c->eof()) {
      if (!c->deleted() && truthy(c->get("pouzit"))) {
        std::string f = xb::alltrim(c->get("podm_fox").str()), q = xb::alltrim(c->get("podm_sql").str());
        if (fox.empty()) fox = f, sql = q;
        else fox += " .AND. " + f, sql += " .AND. " + q;
      }
      c->skip(1);
    }
    // A cursor that was at its end stays there; otherwise the record from before the scan is
    // restored.
    if (at) c->go(at);
  }
  pfilter = fox;
  pfiltersql = sql;
  // The result goes to the control, to a public variable and to the form, where just those
  // properties are set that the form has as text.
  setPublicVar("pfilter", Value::character(fox));
  if (Form* f = form()) {
    if (f->hasProperty("pfilter", 'C')) f->set("pfilter", Value::character(fox));
    if (f->hasProperty("pfiltersql", 'C')) f->set("pfiltersql", Value::character(sql));
  }
}

void lstpodmienka::ukazvyraz() {
  vytvorvyraz();
  std::string filter;
  {
    FormSession in(form());
    xb::SelectGuard keep;
    Form* f = form();
    std::string alias = f && f->hasProperty("calias", 'C') ? xb::alltrim(f->get("calias").str()) : std::string();
    // The text shown is the filter now set on the form's calias cursor, not the expression just
    // built. It is empty when the form names no alias or the alias is not open.
    if (xb::Cursor* c = alias.empty() ? nullptr : xb::session().cursor(alias)) filter = c->filter();
  }
  doForm("e_edit", {Value::character(filter), Value::character(std::string("Nastavený filter v jazyku ") + kLanguage)});
}

void lstpodmienka::shmenuitem() {
  Popup& p = menus().definePopup(kMenu, true);
  npocbar = 0;
  p.defineBar(++npocbar, "Upraviť");
  p.onSelection(npocbar, [] { callActiveForm("do_filter"); });
  shdoplnitem(p);
  p.defineBar(++npocbar, "\\-");
  // Set by the handler of the last bar. After the menu closes without it, nmousestlac goes back to
  // 1.
  auto shown = std::make_shared<bool>(false);
  p.defineBar(++npocbar, std::string("Zobraziť príkaz ") + kLanguage);
  p.onSelection(npocbar, [this, shown] {
    *shown = true;
    ukazvyraz();
  });
  menus().activatePopup(kMenu);
  if (!*shown) nmousestlac = 1;
}

// The header leads to the same form method as the menu's first bar, and does nothing when the
// active form lacks it.
void lstpodmienka::headerClicked() { callActiveForm("do_filter"); }

XB_DEFINE_CLASS(lstpodmienka, listcontrol, b) {
  b.prop("pfilter", &lstpodmienka::pfilter);
  b.prop("pfiltersql", &lstpodmienka::pfiltersql);
  b.method("vytvorvyraz", [](lstpodmienka& l, std::vector<Value>&) {
    l.vytvorvyraz();
    return Value::logical(true);
  });
  b.method("ukazvyraz", [](lstpodmienka& l, std::vector<Value>&) {
    l.ukazvyraz();
    return Value::logical(true);
  });
}

}  // namespace ui
