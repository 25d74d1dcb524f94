// The arrangement of the stock document form: the header's labels and
// fields in rows, the column of buttons on the right (classic) or the row
// of buttons at the bottom, the lower row of small buttons with the marks
// that add and remove lines, the total and packaging displays, the note
// box, the arrows of the calling list, the status bar, and the edit mode's
// caption and arrows.
//
// Offsets from the bottom count from the status bar's top as if it had one
// row: its second row is what the form grew by (pripravtlacidla).
#include <algorithm>

#include "documents/sklprvyd.h"
#include "stockui/sklpvgrdruh.h"
#include "stockui/sklpvskup.h"
#include "ui/model/viewchooser.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The status bar's panel widths; panel 5 takes what is left.
constexpr int kPanelWidths[8] = {90, 90, 90, 90, 0, 40, 100, 60};
// The column of buttons: its distance from the right edge and its width.
constexpr int kColumn = 80, kColumnWidth = 75;
// Header rows.
constexpr int kRowTop = 10, kRowStep = 28;

void place(ui::Control& c, int left, int top, int width = -1, int height = -1) {
  c.Left = left, c.Top = top;
  if (width >= 0) c.Width = width;
  if (height >= 0) c.Height = height;
}

// The display's parts follow its size.
void sizeDisplay(display& d, int width, int height) {
  d.Width = width, d.Height = height;
  d.Shpodklad.Width = width, d.Shpodklad.Height = height;
  for (ui::txtnoedit* t : {&d.Text, &d.Texttien}) t->Width = width, t->Height = height;
  // The unrounded total under the caption, clear of the big number.
  d.Txtfull.Left = 4;
  d.Txtfull.Top = height - d.Txtfull.Height - 2;
}

}  // namespace

ui::lbllabel& sklprvyd::stitok(const char* name, const char* caption) {
  if (auto* l = member<ui::lbllabel>(name)) return *l;
  auto& l = add<ui::lbllabel>(name);
  l.Caption = caption;
  l.AutoSize = false;
  stitkyzakladu_.push_back(name);
  return l;
}

void sklprvyd::rozloz() {
  upravvelkost();
  dorozloz();
}

void sklprvyd::dorozloz() {
  auto covers = [this](const ui::Control& c, const std::vector<const ui::Control*>& skip) {
    for (const auto& o : controls()) {
      const ui::Control* other = o.get();
      if (!other->Visible || other == &c || dynamic_cast<const ui::Shape*>(other) ||
          dynamic_cast<const ui::Line*>(other) || std::find(skip.begin(), skip.end(), other) != skip.end())
        continue;
      const bool apart = c.Left + c.Width <= other->Left || other->Left + other->Width <= c.Left ||
                         c.Top + c.Height <= other->Top || other->Top + other->Height <= c.Top;
      if (!apart) return true;
    }
    return false;
  };
  // The labels this form made: beside their fields, hidden where there is no room.
  const std::pair<const char*, ui::Control*> buddies[] = {
      {"Lbldokl", &Txtdoklad}, {"Lbldatum", &Txtdatum},     {"Lblfaktura", &Txtfaktura}, {"Lbllabel1", &Txtobj},
      {"Lblsklad", &Vskladu},  {"Lblpozn", &Txtpozn},       {"Lbloprzar", &Txtoprzar},   {"Lblrozvoz", &Txtidrozvoz}};
  for (const auto& [name, field] : buddies) {
    if (std::find(stitkyzakladu_.begin(), stitkyzakladu_.end(), name) == stitkyzakladu_.end()) continue;
    auto* l = member<ui::lbllabel>(name);
    if (!l) continue;
    l->Left = field->Left - l->Width - 2, l->Top = field->Top + 3;
    l->Visible = field->Visible && l->Left >= 0 && !covers(*l, {field});
  }
  // The small buttons of the lower row that another layout covered.
  std::vector<ui::Control*> small;
  for (const char* n : {"Cmdkarta", "Cmdobratkarty", "Cmdsklady", "Cmdobjed", "Cmdzapisbuffer", "Cmdvyberbufer",
                        "Cmdobaladd", "Cmdobaldel", "Cmdtabak"})
    if (ui::Control* c = member(n)) small.push_back(c);
  const std::vector<const ui::Control*> row(small.begin(), small.end());
  std::vector<ui::Control*> covered;
  for (ui::Control* c : small)
    if (c->Visible && covers(*c, row)) covered.push_back(c);
  if (covered.empty()) return;
  const bool under = Cmdkoniec.Top + Cmdkoniec.Height + 6 + 60 <= Height - 40;
  const int perRow = under ? 4 : int(covered.size());
  const int x0 = under ? Cmdkoniec.Left : Cmdkoniec.Left - perRow * 28 - 6;
  const int y0 = under ? Cmdkoniec.Top + Cmdkoniec.Height + 6 : Cmdkoniec.Top;
  for (size_t i = 0; i < covered.size(); ++i)
    place(*covered[i], x0 + int(i % perRow) * 28, y0 + int(i / perRow) * 30);
}

void sklprvyd::obnovtoolbar() {
  auto& v = xb::vars();
  if (v.type("otoolbar") != 'O') return;
  auto tb = v.get("otoolbar").obj();
  if (!tb || !tb->hasMethod("refresh")) return;
  try {
    tb->call("refresh", {});
  } catch (const std::exception&) {
    // A toolbar that cannot refresh leaves the form as it is.
  }
}

void sklprvyd::rozlozpanely() {
  olesbar.Left = 0;
  olesbar.Width = Width;
  olesbar.Top = Height - olesbar.Height;
  olesbar.setPanels(8);
  int fixed = 0;
  for (int w : kPanelWidths) fixed += w;
  int left = 0;
  for (int i = 1; i <= 8; ++i) {
    ui::qvsbpanel* p = olesbar.panel(i);
    p->Left = left, p->Top = 2;
    p->Width = i == 5 ? std::max(80, olesbar.Width - fixed) : kPanelWidths[i - 1];
    p->Height = olesbar.Height - 4;
    left += p->Width;
  }
  Chkuzamk.Left = olesbar.panel(6)->Left + 2;
}

void sklprvyd::rozlozhlavicku() {
  // The header ends before the column of buttons in the classic arrangement.
  const int limit = lclassic && !lfullsirgrid ? Width - kColumn - 8 : Width - Grid.Left;
  // A field with its label, placed in flow: `x` moves past it when it shows.
  struct Item {
    ui::lbllabel* label;
    ui::Control* field;
    int labelWidth, width;
    int span() const { return labelWidth + (label ? 2 : 0) + width; }
  };
  auto put = [](const Item& it, int& x, int top) {
    if (it.label) {
      place(*it.label, x, top + 3, it.labelWidth, 17);
      it.label->Visible = it.field->Visible;
      if (it.field->Visible) x += it.labelWidth + 2;
    }
    const bool check = dynamic_cast<ui::CheckBox*>(it.field) != nullptr;
    place(*it.field, x, top + (check ? 3 : 0), it.width);
    if (it.field->Visible) x += it.width + 8;
  };
  // Row 1: number, date, invoice, order number (with its chooser on receipts).
  const int row1 = kRowTop, row2 = kRowTop + kRowStep, row3 = kRowTop + 2 * kRowStep;
  int x = Grid.Left;
  for (const Item& it : {Item{&stitok("Lbldokl", "Doklad"), &Txtdoklad, 46, 90},
                         Item{&stitok("Lbldatum", "Dátum"), &Txtdatum, 44, 84},
                         Item{&stitok("Lblfaktura", "Faktúra"), &Txtfaktura, 50, 92},
                         Item{&stitok("Lbllabel1", "Objednávka"), &Txtobj, 76, 92}})
    put(it, x, row1);
  place(Cmdobjvyb, Txtobj.Left + Txtobj.Width + 2, row1, 20, 23);
  // Row 2: warehouse, movement kind, partner (its description under it).
  x = Grid.Left;
  put({&stitok("Lblsklad", "Sklad"), &Vskladu, 46, 110}, x, row2);
  put({nullptr, &Vobratu, 0, 150}, x, row2);
  Vyb_partner.Left = x, Vyb_partner.Top = row2;
  const int row3limit = Vyb_partner.Visible ? x - 8 : limit;
  int bottom = row2 + 24;
  if (Vyb_partner.Visible) bottom = std::max(bottom, Vyb_partner.Top + Vyb_partner.Height);
  // Row 3, left of the partner's description; what does not fit there, and
  // the fields shown by mode, go to rows of their own below.
  const Item rest[] = {{&stitok("Lblpozn", "Pozn."), &Txtpozn, 46, 140},
                       {nullptr, &Cbocenuroven, 0, 120},
                       {nullptr, &Chkpotvrd, 0, 130},
                       {&stitok("Lbloprzar", "v.č."), &Txtoprzar, 32, 90},
                       {&stitok("Lblrozvoz", "Rozvoz"), &Txtidrozvoz, 50, 60},
                       {nullptr, &Vyb_rozv, 0, Vyb_rozv.Width},
                       {nullptr, &Vyb_zak, 0, Vyb_zak.Width},
                       {nullptr, &Vyb_stred, 0, Vyb_stred.Width}};
  int top = row3, rowLimit = row3limit, rowHeight = 0;
  x = Grid.Left;
  for (const Item& it : rest) {
    if (!it.field->Visible) {
      put(it, x, top);
      continue;
    }
    if (x + it.span() > rowLimit && x > Grid.Left) {
      top = std::max(top + rowHeight, bottom) + 4;
      x = Grid.Left, rowHeight = 0, rowLimit = limit;
    }
    put(it, x, top);
    rowHeight = std::max(rowHeight, it.field->Height);
  }
  if (rowHeight) bottom = std::max(bottom, top + rowHeight);
  Grid.Top = bottom + 8;
}

void sklprvyd::upravvelkost() {
  ui::FormSession in(this);
  rozlozpanely();
  const bool full = lfullsirgrid;
  const bool classic = lclassic;
  // The form's bottom as the offsets count it: the status bar's first row.
  const int floor = olesbar.Top + 22;
  nradok = lkbdr && nprv > 0 ? nprv - 22 : floor - (classic ? 71 : 96);
  nramcek = classic ? 0 : olesbar.Top - 38;
  auto* frame = member<ui::Line>("Linetlac");
  if (!frame) frame = &add<ui::Line>("Linetlac");
  place(*frame, 0, nramcek, Width, 1);
  frame->Visible = !classic;
  const int row = nradok;
  rozlozhlavicku();

  // The vertical divider: the grid and the note box end there.
  int right = Width - Grid.Left - (classic && !full ? 92 : 0);
  if (auto* tree = member<sklpvskup>("kbskup")) right = std::min(right, Width - tree->Width - 4);

  // The lower row: the marks that add and remove lines, the small buttons.
  int x = Grid.Left;
  place(Shapepridaj, x, row, 70, 24);
  place(Lblnovy, x + 4, row + 4, 36, 17);
  place(Lblplus, x + 46, row + 4, 18, 17);
  x += 74;
  place(Shapevymaz, x, row, 80, 24);
  place(Lblzrus, x + 4, row + 4, 40, 17);
  place(Lbldel, x + 46, row + 4, 30, 17);
  x += 88;
  for (ui::Control* b : std::initializer_list<ui::Control*>{member("Cmdkarta"), &Cmdobjed, &Cmdvyberbufer,
                                                           &Cmdobaladd, &Cmdobaldel, &Cmdtabak, &Cmdzapisbuffer,
                                                           &Cmdobratkarty, &Cmdsklady}) {
    if (!b) continue;
    place(*b, x, row - 1, 26, 26);
    if (b->Visible) x += 28;
  }

  // The displays on the same row, at the divider.
  const int displayBottom = (classic ? olesbar.Top : nramcek) - 3;
  if (Display.Top > 200) {
    // As high as the row leaves it above the status bar or the frame.
    sizeDisplay(Display, Display.Width, std::clamp(displayBottom - row, 24, 46));
    Display.Top = row;
  }
  Display.Left = right - Display.Width;
  const bool packs = Dispbal.Visible;
  if (packs) {
    // Small displays in the 28 pixels above the total.
    sizeDisplay(Dispbal, 140, 26);
    sizeDisplay(Dispvaha, 140, 26);
    place(Dispbal, right - Dispbal.Width, Display.Top - 28);
    place(Dispvaha, Dispbal.Left - Dispvaha.Width - 4, Dispbal.Top);
  }

  // The note box above the row, the grid above it.
  if (packs && !lobjed) Edtpozn.Visible = false;
  const bool note = Edtpozn.Visible;
  if (note) {
    // In an order beside the packaging displays.
    const int end = packs ? (Dispvaha.Visible ? Dispvaha.Left : Dispbal.Left) - 4 : right;
    place(Edtpozn, Grid.Left, row - 60, std::max(60, end - Grid.Left), 55);
  }
  Grid.Width = std::max(100, right - Grid.Left);
  Grid.Height = std::max(60, (note ? Edtpozn.Top - 2 : row - 5 - (packs ? 30 : 0)) - Grid.Top);

  // The buttons.
  // Buttons that forms built on this one may lack until their start.
  ui::Control* dl = member("Cmddl");
  ui::Control* exp = member("Cmdexport");
  ui::Control* ea = member("Cmdea602");
  Shnclass1.Visible = classic && !full;
  Shclass1.Visible = !classic && !full;
  if (classic) {
    const int col = Width - kColumn;
    int top = 36;
    for (ui::Control* b : std::initializer_list<ui::Control*>{&Cmddoklad, dl, &Cmdmoznosti}) {
      if (!b) continue;
      place(*b, col, top, kColumnWidth, 28);
      top += 32;
    }
    // Its caption is wider than the column: it reaches into the gap before it.
    place(Chkkontst, col - 8, top - 2, kColumn + 6, 20);
    top += 22;
    for (ui::Control* b : std::initializer_list<ui::Control*>{exp, ea}) {
      if (!b) continue;
      place(*b, col, top, kColumnWidth, 28);
      if (b->Visible) top += 32;
    }
    place(Cmdedok, col, top, Cmddeledok.Visible ? kColumnWidth - 28 : kColumnWidth, 28);
    place(Cmddeledok, col + kColumnWidth - 26, top, 26, 28);
    place(Cmdkoniec, col, row, kColumnWidth, 28);
    if (full) place(Cmdzarad, col - kColumnWidth - 4, row, kColumnWidth, 28);
    else place(Cmdzarad, col, row - 36, kColumnWidth, 28);
    place(Shnclass1, Width - 18, Cmdzarad.Top - 22, 16, 16);
  } else {
    const int top = nramcek + 4;
    // From the right: close, post, options, import and export, e-documents, EA602.
    int rx = Width - Grid.Left;
    for (ui::Control* b : std::initializer_list<ui::Control*>{&Cmdkoniec, &Cmdzarad, &Cmdmoznosti, exp, &Cmdedok, ea}) {
      if (!b) continue;
      const bool del = b == &Cmdedok && Cmddeledok.Visible;
      const int w = b == &Cmdedok ? 60 : kColumnWidth;
      if (del) {
        place(Cmddeledok, rx - 26, top, 26, 28);
        rx -= 28;
      }
      place(*b, rx - w, top, w, 28);
      if (b->Visible) rx -= w + 4;
    }
    // At the left: the switch back, the two print buttons, the stock check.
    int lx = Grid.Left;
    place(Shclass1, lx, top + 6, 16, 16);
    lx += 20;
    for (ui::Control* b : std::initializer_list<ui::Control*>{dl, &Cmddoklad}) {
      if (!b) continue;
      place(*b, lx, top, 90, 28);
      if (b->Visible) lx += 94;
    }
    place(Chkkontst, lx + 4, top + 4, std::max(60, std::min(110, rx - lx - 8)), 20);
  }
  // The arrows of the calling list at the top right corner.
  if (ui::Control* b = member("Cmdspat")) place(*b, Width - kColumn, 4, 36, 26);
  if (ui::Control* b = member("Cmddalej")) place(*b, Width - kColumn + 39, 4, 36, 26);
  // The quick picker below its divider, down to the frame; the name
  // columns take the width the grid got.
  std::vector<int> widths;
  for (int i = 1; i <= Grid.ColumnCount(); ++i) widths.push_back(Grid.column(i)->Width);
  rozlozvyber();
  grid_resize();
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (size_t(i) > widths.size() || widths[size_t(i - 1)] != Grid.column(i)->Width) {
      Grid.notify("columns");
      break;
    }
}

void sklprvyd::lrezimupravy_assign(bool v) {
  lrezimupravy = v;
  const bool arrows = v && lpovolpohyb;
  if (v) {
    Cmdzarad.Caption = ui::lncap("Upraviť");
    if (rightsLevel() < 7 && stockDoc() && !natiahninaopak) {
      l_zakazulozit = true;
      Cmdzarad.Enabled = false;
      grid_zmeny();
    }
    if (lpovolpohyb)
      for (const char* f : {"ltlbtop", "ltlbbott", "ltlbnext", "ltlbback"})
        xb::vars().declarePublic(f).value = Value::logical(false);
  } else {
    Cmdzarad.Caption = ui::lncap("Zaradiť");
    for (const char* f : {"ltlbtop", "ltlbbott", "ltlbnext", "ltlbback"})
      xb::vars().declarePublic(f).value = Value::logical(true);
  }
  for (const char* n : {"Cmddalej", "Cmdspat"})
    if (ui::Control* b = member(n)) b->Visible = arrows;
  Skl->luprava = v;
  obnovtoolbar();
}

}  // namespace trav
