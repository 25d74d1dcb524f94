/*
 * Lets the user review new EAN codes waiting in the table doplean and writes the marked ones to
 * the stock cards. The form shows the open doplean in a grid; zapis puts each code either on the
 * card itself or in the table of extra codes, then deletes the written rows from doplean. Rows not
 * written stay for a later review. Destroy closes doplean and reopens it exclusively to remove the
 * deleted rows for good.
 */
#include "documents/ean_completion.h"

#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kTitle = "Aktualizácia EAN kódov";

// A missing field or a value that is not text reads as empty, so callers can compare codes without
// checking the table's structure first.
std::string trimmed(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return {};
  Value v = c.get(f);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}

bool openTable(const char* name) {
  // Keeps the caller's selected work area while the table is opened.
  xb::SelectGuard keep;
  return opendbf(Value::character(name), Value::number(1));
}

// Stores a buffered table's rows and closes it.
void storeAndClose(const char* name) {
  auto& s = xb::session();
  xb::Cursor* c = s.cursor(name);
  // A table that is not open is passed over, so zapis can call this for druh_skl_ean even when the
  // firm has none.
  if (!c) return;
  if (c->buffering() > 1) c->tableUpdate(1, false);
  s.closeAlias(name);
}

}  // namespace

// A failed open is not thrown on; the result is whether the alias is in use afterwards, so the
// caller must test it.
bool useDoplean(const std::string& path, bool exclusive) {
  auto& s = xb::session();
  try {
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = path;
    o.alias = "doplean";
    o.newArea = true;
    o.exclusive = exclusive;
    s.use(o);
  } catch (const xb::Error&) {
  }
  return s.used("doplean");
}

s_eandoplpreh::s_eandoplpreh()
    : Cmdcommandbutton1(add<ui::cmdcommandbutton>("Cmdcommandbutton1")),
      Qvsbar(add<ui::qvsbar>("qvsbar")),
      Cmdvsetko(Qvsbar.add<ui::cmdcommandbutton>("Cmdvsetko")),
      Cmdnic(Qvsbar.add<ui::cmdcommandbutton>("Cmdnic")) {
  Caption = "Doplnenie EAN kódov do kariet";
  Width = 660, Height = 400;
  calias = "doplean";
  ckluc = "skl_cislo";
  grdgrid_.RecordSource = "doplean";
  // With Height 400 the grid is 341 high and ends at 346, just above the buttons at 348.
  grdgrid_.Left = 5, grdgrid_.Top = 5, grdgrid_.Width = Width - 10, grdgrid_.Height = Height - 54 - 5;
  // The three lists are matched by position: a column added to one needs an entry at the same
  // place in the other two.
  grdgrid_.czoznampoli = "citlac,skl_cislo,ean,druh,jkpov,colorname";
  grdgrid_.czoznamheader = "O.,Skl. číslo,EAN nový,Názov,EAN pôvodný,Farba";
  grdgrid_.czoznamvelkosti = "40,80,100,200,100,100";
  grdgrid_.cpolecheck = "citlac";
  grdgrid_.czoznmodipoli = "citlac";
  grdgrid_.lcimodify = true;
  Cmdzapis.Caption = "Zápis do skladových kariet";
  Cmdzapis.Left = Width - 380, Cmdzapis.Top = Height - 52, Cmdzapis.Width = 180;
  Cmdzapis.onClick = [this](ui::Control&) { zapis(); };
  Cmdstorno.Left = Width - 100, Cmdstorno.Top = Height - 52;
  Cmdcommandbutton1.Caption = "Zrušiť neoznačené karty";
  Cmdcommandbutton1.Picture = "delete.bmp";
  Cmdcommandbutton1.Left = 5, Cmdcommandbutton1.Top = Height - 52, Cmdcommandbutton1.Width = 170;
  Cmdcommandbutton1.onClick = [this](ui::Control&) { zrusneoznacene(); };
  Qvsbar.Left = 0, Qvsbar.Top = Height - 22, Qvsbar.Width = Width;
  Cmdvsetko.Picture = "ok_all.bmp";
  Cmdvsetko.Left = 2, Cmdvsetko.Top = 0, Cmdvsetko.Width = 24, Cmdvsetko.Height = 22;
  Cmdvsetko.onClick = [this](ui::Control&) { oznac(true); };
  Cmdnic.Picture = "ok_none.bmp";
  Cmdnic.Left = 28, Cmdnic.Top = 0, Cmdnic.Width = 24, Cmdnic.Height = 22;
  Cmdnic.onClick = [this](ui::Control&) { oznac(false); };
}

bool s_eandoplpreh::Init() {
  if (!frm_grid::Init()) return false;
  // The mark is a check box; the other columns are read only.
  for (int i = 1; i <= grdgrid_.ColumnCount(); ++i) {
    ui::Column* c = grdgrid_.column(i);
    const bool mark = xb::lower(xb::alltrim(c->ControlSource)).find("citlac") != std::string::npos;
    c->ReadOnly = !mark;
    // The check for Check1 keeps a second check box from being added to the column.
    if (mark && !c->member("Check1")) c->addControl<ui::CheckBox>("Check1").Caption = "";
  }
  if (xb::Cursor* d = session().cursor("doplean")) {
    // Without buffering, marks and deletions go straight to the table, which is why zapis does no
    // tableUpdate on doplean.
    if (d->buffering() > 1) d->setBuffering(1);
    d->goTop();
  }
  return true;
}

// Returns true only after the whole run. False means the user declined, or a table could not be
// opened or locked, and then no code has been written.
bool s_eandoplpreh::zapis() {
  if (xb::messageBox("Chcete skutočne zaktualizovať EAN na označených skladových kartách ?",
                     xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond, kTitle) != xb::mb::AnswerYes)
    return false;
  auto& s = session();
  xb::Cursor* d = s.cursor("doplean");
  if (!d) return false;
  if (!openTable("druh_skl")) {
    xb::messageBox("Skladové karty sa nepodarilo otvoriť, EAN kódy neboli zaktualizované.", xb::mb::IconStop, kTitle);
    return false;
  }
  xb::Cursor& cards = s.need("druh_skl");
  // A firm without the table of extra EANs gets main EANs only; the codes
  // that need an extra row stay for a later completion.
  xb::Cursor* extra = openTable("druh_skl_ean") ? s.cursor("druh_skl_ean") : nullptr;
  // Looking a code up and adding it is one step for the users of the table:
  // two reviews writing the same code never add it twice.
  if (extra && extra->table() && !extra->table()->flock()) {
    xb::messageBox("Zoznam EAN kódov kariet práve upravuje iný užívateľ, skúste znovu.", xb::mb::IconExclamation, kTitle);
    return false;
  }
  auto app = oapp();
  const int width = app ? int(app->npmsklcis) : 6;
  const bool right = xb::setting<bool>("s_vpr", false);

  // Done before the codes are written, because the rows copied to druh_skl_ean below take their
  // values from here.
  for (d->goTop(); !d->eof(); d->skip())
    if (d->get("koefmn").toDouble() == 0) d->replace("koefmn", Value::number(1));

  for (d->goTop(); !d->eof(); d->skip()) {
    if (!d->get("citlac").asBool()) continue;
    const std::string ean = trimmed(*d, "ean"), no = trimmed(*d, "skl_cislo");
    // A card's own main EAN is never written again.
    if (ean.empty() || ean == trimmed(*d, "jkpov")) continue;
    bool done = false;
    // Only a row without a colour may become the card's main EAN, and only while that is empty.
    // Two such rows for one card with codes A and B put A on the card; B then finds jkpov filled
    // and goes to the extra codes.
    if (trimmed(*d, "colorname").empty()) {
      for (cards.goTop(); !cards.eof(); cards.skip()) {
        if (trimmed(cards, "skl_cislo") != no || !trimmed(cards, "jkpov").empty()) continue;
        cards.replace("jkpov", Value::character(ean));
        done = true;
        break;
      }
    }
    // The row does not get lok, so it stays in doplean.
    if (!done && !extra) continue;
    if (!done) {
      // An extra row with the same card number and code is updated; otherwise the whole row is
      // appended.
      const xb::Row row = d->scatterRow();
      bool found = false;
      for (extra->goTop(); !extra->eof(); extra->skip()) {
        if (trimmed(*extra, "skl_cislo") != no || trimmed(*extra, "ean") != ean) continue;
        // The row's key stays as stored (right-aligned or not).
        std::vector<std::string> names;
        for (const auto& f : extra->fields())
          if (xb::lower(f.name) != "skl_cislo" && xb::lower(f.name) != "ean" && row.find(f.name)) names.push_back(f.name);
        extra->gatherRow(row, names);
        found = true;
        break;
      }
      if (!found) {
        xb::Row add = row;
        // With width 6, number 123 is stored with three leading spaces.
        if (right) add.set("skl_cislo", Value::character(xb::padl(no, width)));
        extra->appendRow(add);
      }
    }
    // Marks the row as written. It is deleted only after the card tables have been stored and
    // closed.
    d->replace("lok", Value::logical(true));
  }
  if (extra && extra->table()) extra->table()->unlockAll();
  storeAndClose("druh_skl_ean");
  storeAndClose("druh_skl");
  for (d->goTop(); !d->eof(); d->skip())
    if (d->get("lok").asBool()) d->deleteCurrent();
  d->goTop();
  xb::messageBox("EAN kódy boli zaktualizované", xb::mb::IconInformation, kTitle);
  retval = Value::logical(true);
  Release();
  return true;
}

// Deletes rows of doplean only; the stock cards themselves are not touched, though the question
// speaks of cards.
void s_eandoplpreh::zrusneoznacene() {
  if (xb::messageBox("Skutočne chcete vymazať neoznačené karty ?", xb::mb::YesNo | xb::mb::DefaultSecond,
                     "Vymazanie záznamov") != xb::mb::AnswerYes)
    return;
  xb::Cursor* d = session().cursor("doplean");
  if (!d) return;
  for (d->goTop(); !d->eof(); d->skip())
    if (!d->get("citlac").asBool()) d->deleteCurrent();
  d->goTop();
  grdgrid_.Refresh();
}

void s_eandoplpreh::oznac(bool all) {
  xb::Cursor* d = session().cursor("doplean");
  if (!d || d->reccount() == 0) return;
  // The loop moves the record pointer, so the user's row is remembered and selected again; 0
  // stands for no current row.
  const uint32_t at = d->eof() ? 0 : d->recno();
  for (d->goTop(); !d->eof(); d->skip()) d->replace("citlac", Value::logical(all));
  if (at) d->go(at);
  else d->goTop();
  grdgrid_.Refresh();
}

void s_eandoplpreh::Destroy() {
  // Runs in the form's own data session, where doplean is open.
  ui::FormSession in(this);
  auto& s = session();
  std::string path;
  if (xb::Cursor* d = s.cursor("doplean")) {
    // The path must be read before the alias is closed, as the table is reopened by it below.
    path = d->sourcePath();
    s.closeAlias("doplean");
  }
  frm_grid::Destroy();
  if (path.empty()) return;
  // Another user holding the table keeps the deleted rows hidden until a
  // later closing packs it.
  if (!useDoplean(path, true)) return;
  // Packing needs the table exclusively, hence the close and second open. It physically removes
  // the rows deleted during the review.
  if (xb::Cursor* c = s.cursor("doplean"); c && c->table()) c->table()->pack();
  s.closeAlias("doplean");
}

XB_DEFINE_CLASS(s_eandoplpreh, ui::frm_grid, b) {
  // Makes zapis callable by name, with its result as a logical value.
  b.method("zapis", [](s_eandoplpreh& f, std::vector<Value>&) { return Value::logical(f.zapis()); });
}

}  // namespace trav
