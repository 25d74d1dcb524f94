/*
 * Runs the card list from which a user adds stock items to the host form's document. Init() opens
 * the card table in the host's session, turns the host's values into a list of columns and lays
 * everything out. Double click, Enter and the move button all end in presun(), which passes the
 * card number to the host's engine and then decides where the focus goes. The host is reached by
 * property and member names, and a missing value falls back to a default.
 */
#include "stockui/sklpvgrdruh.h"

#include "frame/opendbf.h"
#include "stockui/sklpvskup.h"
#include "ui/model/form.h"
#include "ui/model/keys.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/object_members.h"

namespace trav {

using xb::Value;

// Example: letters "SB", `npr_c` 2, price level 3 and warehouse "01" on an issue give skl_cislo,
// druh, balenie, p_cdiii and stav01, in that order.
std::vector<sklpvstlpec> sklpvstlpce(const sklpvhost& h) {
  std::vector<sklpvstlpec> out;
  const auto has = [&](char letter) { return h.czobrpolia.find(letter) != std::string::npos; };
  if (has('S')) {
    if (h.lpr_kod == "Kód EAN") out.push_back({"jkpov", "Kód EAN"});
    else out.push_back({"skl_cislo", "Skl. číslo"});
  }
  if (has('O')) out.push_back({"objcis", "Obj. číslo"});
  out.push_back({"druh", "Druh"});
  if (h.lpr_dopltext) out.push_back({"dopl_nazov", "Dopl. názov"});
  if (has('B')) out.push_back({"balenie", "Balenie"});
  // An order or an offer is not treated as a receipt even when `prvyd` is "P". Receipts use one
  // price field and ignore the price level.
  const bool receipt = h.prvyd == "P" && !h.lobjed && !h.lponuka;
  // Any level other than 2 or 3 falls back to the first price.
  const char* level = h.ncenuroven == 2 ? "ii" : h.ncenuroven == 3 ? "iii" : "i";
  if (h.npr_c == 2) out.push_back({receipt ? std::string("p_cdi") : std::string("p_cd") + level, "Cena s DPH"});
  else out.push_back({receipt ? std::string("pos_ncena") : std::string("p_c") + level, "Cena bez DPH"});
  if (h.lobjed) {
    out.push_back({"stav", "Stav"});
  } else {
    // The warehouse code becomes part of the field name in lower case, while the caption keeps it
    // as written.
    const std::string wh = xb::alltrim(h.sklad);
    out.push_back({"stav" + xb::lower(wh), "Stav - " + wh});
  }
  return out;
}

namespace {

// A missing form or a value that is not text gives an empty string, so callers need no checks of
// their own.
std::string hostText(ui::Form* f, const char* name) {
  Value v = f ? xb::propertyValue(f, name) : Value();
  return v.isText() ? v.str() : std::string();
}
double hostNum(const xb::Object* o, const char* name, double def) {
  Value v = o ? xb::propertyValue(o, name) : Value();
  return v.isNumeric() ? v.toDouble() : def;
}
// A null logical counts as false and must be ruled out before asBool().
bool hostFlag(const xb::Object* o, const char* name) {
  Value v = o ? xb::propertyValue(o, name) : Value();
  return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
}
ui::Grid* hostGrid(ui::Form* f) { return f ? f->member<ui::Grid>("Grid") : nullptr; }

}  // namespace

sklpvgrdruh::sklpvgrdruh()
    : Grddruhy(add<ui::grdgrid>("Grddruhy")),
      Chkblok(add<ui::chkblok>("Chkblok")),
      Cmdpresun(add<ui::cmdcommandbutton>("Cmdpresun")),
      Cmdstavskl(add<ui::cmdcommandbutton>("Cmdstavskl")) {
  Width = 600, Height = 180;
  Grddruhy.RecordSource = "druh_skl";
  Grddruhy.llocate = true;
  Grddruhy.loznzaznamov = true;
  Grddruhy.ReadOnly = true;
  Grddruhy.DeleteMark = false;
  Grddruhy.onDblClick = [this](ui::Control&) { presun(); };
  // Enter in the list adds the card (the host passes it here).
  Grddruhy.onKeyPress = [this](ui::Control& c, int code, int) {
    if (code != ui::key::Enter) return;
    // Enter is used up here, so the grid does not also act on it; other keys pass by untouched.
    c.NoDefault();
    presun();
  };
  Chkblok.Value = Value::logical(false);
  Chkblok.Enabled = false;
  Chkblok.TabStop = false;
  Chkblok.Caption = "";
  Chkblok.ToolTipText = "Zablokuje okno výberu ";
  Cmdpresun.TabStop = false;
  Cmdpresun.Caption = "";
  Cmdpresun.Picture = "presun";
  Cmdpresun.ToolTipText = "Presunie položku do zoznamu";
  Cmdpresun.onClick = [this](ui::Control&) { presun(); };
  Cmdstavskl.TabStop = false;
  Cmdstavskl.Caption = "";
  Cmdstavskl.Picture = "stavskl";
  Cmdstavskl.ToolTipText = "Stav v jednotlivých skladoch";
  Cmdstavskl.onClick = [this](ui::Control&) { stavskl(); };
  // Gives the container a usable layout before any columns exist; Init() repeats it once they do.
  rozloz();
}

// `prvyd` is trimmed and put in upper case, so " p" still counts as "P". Prices without VAT and
// price level 1 are the defaults when the host does not say.
sklpvhost sklpvgrdruh::hostvalues() {
  ui::Form* f = form();
  sklpvhost h;
  h.czobrpolia = hostText(f, "czobrpolia");
  h.lpr_kod = xb::alltrim(hostText(f, "lpr_kod"));
  h.lpr_dopltext = hostFlag(f, "lpr_dopltext");
  h.npr_c = int(hostNum(f, "npr_c", 1));
  h.prvyd = xb::upper(xb::alltrim(hostText(f, "prvyd")));
  h.lobjed = hostFlag(f, "lobjed");
  h.lponuka = hostFlag(f, "lponuka");
  if (auto fa = f ? xb::propertyObject(f, "fa") : nullptr) {
    Value w = xb::propertyValue(fa, "sklad");
    if (w.isText()) h.sklad = w.str();
  }
  h.ncenuroven = int(hostNum(f ? xb::propertyObject(f, "Skl").get() : nullptr, "ncenuroven", 1));
  return h;
}

bool sklpvgrdruh::Init() {
  ui::Form* f = form();
  {
    // The host's session is entered for this block only and left before the columns are built.
    ui::FormSession in(f);
    xb::SelectGuard keep;
    try {
      // A refused open and a thrown error end alike: Init() returns false before any column is
      // set.
      if (!xb::session().used("druh_skl") && !opendbf(Value::character("druh_skl"), Value::number(0))) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  czobrpolia = hostText(f, "czobrpolia");
  sklpvhost h = hostvalues();
  h.czobrpolia = czobrpolia;
  stlpce = sklpvstlpce(h);
  std::string fields, captions;
  // The two lists run in step, the nth caption belonging to the nth field, as in "skl_cislo,druh"
  // and "Skl. číslo,Druh".
  for (const auto& s : stlpce) {
    fields += (fields.empty() ? "" : ",") + s.pole;
    captions += (captions.empty() ? "" : ",") + s.caption;
  }
  Grddruhy.czoznampoli = fields;
  Grddruhy.czoznamheader = captions;
  // The field and caption lists must be set before this call, as the loop below already works on
  // the finished columns.
  if (!ui::Container::Init()) return false;
  // A caption of 10 characters gets at least 8 * 10 + 12 = 92 pixels; a column that is already
  // wider stays so.
  for (int i = 1; i <= Grddruhy.ColumnCount(); ++i) {
    ui::Column& k = *Grddruhy.column(i);
    k.ReadOnly = true;
    // Wide enough for its caption.
    k.Width = std::max(k.Width, 8 * xb::len(k.header().Caption) + 12);
  }
  rozloz();
  return true;
}

void sklpvgrdruh::rozloz() {
  const int side = 26;
  Grddruhy.Left = 0, Grddruhy.Top = 0;
  // At the starting width of 600 the grid gets 600 - 26 - 2 = 572 and the buttons stand at 574,
  // with tops at 0, 28 and 56. The minimums keep the grid usable in a very small container.
  Grddruhy.Width = std::max(60, Width - side - 2);
  Grddruhy.Height = std::max(40, Height);
  int top = 0;
  for (ui::Control* c : {static_cast<ui::Control*>(&Cmdpresun), static_cast<ui::Control*>(&Chkblok),
                         static_cast<ui::Control*>(&Cmdstavskl)}) {
    c->Left = Grddruhy.Width + 2, c->Top = top, c->Width = 24, c->Height = 24;
    top += 28;
  }
  // The name takes what the other columns leave.
  int fixed = 0, name = 0;
  // The end of the source is compared, so a field name with an alias in front matches too. Without
  // columns `name` stays 0 and no width is changed.
  for (int i = 1; i <= Grddruhy.ColumnCount(); ++i) {
    ui::Column* k = Grddruhy.column(i);
    if (xb::lower(k->ControlSource).ends_with("druh")) name = i;
    else fixed += k->Width;
  }
  // With a grid of 572 and 300 taken by the other columns, the name gets 572 - 300 - 30 = 242; it
  // never falls below 120, even if the columns then exceed the grid.
  if (name) Grddruhy.column(name)->Width = std::max(120, Grddruhy.Width - fixed - 30);
  // Sizes were assigned straight to the fields, so the subscribers have to be told.
  for (auto& c : controls()) c->notify("Width");
  Grddruhy.notify("columns");
}

bool sklpvgrdruh::presun() {
  ui::Form* f = form();
  if (!f) return false;
  auto skl = xb::propertyObject(f, "Skl");
  ui::FormSession in(f);
  xb::SelectGuard keep;
  auto& s = xb::session();
  xb::Cursor* cards = s.cursor("druh_skl");
  xb::Cursor* skv = s.cursor("skv");
  // Everything needed is checked before the first change, so a refusal here leaves the document
  // line as it was.
  if (!skl || !cards || !skv || cards->eof() || cards->bof()) return false;
  const std::string no = cards->hasField("skl_cislo") ? xb::alltrim(cards->get("skl_cislo").str()) : std::string();
  if (no.empty()) return false;
  // The engine may move the card table while it fills the line, so the record number is kept to
  // bring the list back to the same card.
  const uint32_t card = cards->recno();
  const bool blok = Chkblok.checked();
  // 1. A blocked list keeps a filled line and adds the card on a new one.
  if (blok && !skv->eof() && !xb::alltrim(skv->get("sklcis").str()).empty()) f->call("pridajzaznam", {Value::logical(false)});
  // 2.
  skl->call("zapisskv", {Value::character(no)});
  // Goes back only if the table still has that many records.
  if (card <= cards->reccount()) cards->go(card);
  // 3.
  ui::Grid* grid = hostGrid(f);
  // A blocked list with `l_mn1` on sets the quantity to 1 and keeps the focus in the list, ready
  // for the next card. In all other cases, a blocked list without `l_mn1` included, the focus
  // moves to the line grid.
  if (blok && hostFlag(f, "l_mn1")) {
    if (skv->hasField("mnozstvo") && !skv->eof()) skv->replace("mnozstvo", Value::number(1));
    Grddruhy.SetFocus();
    if (grid) grid->Refresh();
  } else if (grid) {
    grid->Refresh();
    grid->SetFocus();
    // The user goes on with the quantity.
    for (int i = 1; i <= grid->ColumnCount(); ++i)
      if (xb::lower(grid->column(i)->ControlSource) == "skv.mnozstvo") {
        // The row is looked up after the grid's refresh, so a line just added can be found.
        grid->ActivateCell(grid->rowOfRecord(skv->recno()), i);
        break;
      }
  }
  Grddruhy.Refresh();
  f->refreshBound();
  return true;
}

void sklpvgrdruh::stavskl() { ui::doForm("s_stavjed"); }

XB_DEFINE_CLASS(sklpvgrdruh, ui::Container, b) {
  b.prop("czobrpolia", &sklpvgrdruh::czobrpolia);
  b.method("presun", [](sklpvgrdruh& g, std::vector<Value>&) { return Value::logical(g.presun()); });
  b.method("rozloz", [](sklpvgrdruh& g, std::vector<Value>&) {
    g.rozloz();
    return Value::logical(true);
  });
}

void registerSklpv() {
  // Both classes are registered together, so finding the first one is enough to skip both.
  if (xb::classRegistered("sklpvgrdruh")) return;
  xb::registerClass<sklpvgrdruh>("sklpvgrdruh");
  xb::registerClass<sklpvskup>("sklpvskup");
}

}  // namespace trav
