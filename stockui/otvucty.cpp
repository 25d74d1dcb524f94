/*
 * Shows the open bills, tables or cashiers of a sales form as rows of large buttons and reports
 * the touched one to the host form. The panel's `Init` picks the cashier or the bill list; both
 * builders remove the old buttons, read their records, make new buttons numbered from 1 and fill
 * them through the `_assign` setters, which also set captions and colours. A touch goes from a
 * label to the button's `Click`, on to the panel's `ucet_zmen`, which moves the highlight, and
 * from there to the host. The panel finds its buttons again by number, so the numbering must have
 * no gaps.
 */
#include "stockui/otvucty.h"

#include <algorithm>
#include <memory>

#include "frame/instalaciafirmy.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stockui/polia.h"
#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using ui::rgb;

namespace {

constexpr int kOpenBack = rgb(170, 98, 98), kClosedBack = rgb(235, 218, 218);
constexpr int kWhite = rgb(255, 255, 255), kBlack = rgb(0, 0, 0), kYellow = rgb(255, 255, 0);
constexpr int kGrey = rgb(192, 192, 192);
// Distances from one button to the next. A button is 100 wide and 55 high, so steps of 108 and 60
// leave gaps of 8 and 5 between neighbours.
constexpr int kRow = 60, kColumn = 108, kTop = 8;

// Calls the host form's member `name` with the id, when it has one.
void tellHost(ui::Control& from, const char* name, const std::string& id) {
  // A panel that stands in no form yet, or whose form lacks the member, is passed over silently.
  ui::Form* host = from.form();
  if (host && host->hasMethod(name)) host->call(name, {Value::character(id)});
}

}  // namespace

// ---- cmd_ucetkey ---------------------------------------------------------------

cmd_ucetkey::cmd_ucetkey()
    : Lblstol(add<ui::lbllabel>("Lblstol")), Lblcena(add<ui::lbllabel>("Lblcena")), Lblmeno(add<ui::lbllabel>("Lblmeno")) {
  Width = 100, Height = 55;
  Lblstol.Caption = "Stol", Lblcena.Caption = "Cena", Lblmeno.Caption = "Meno";
  Lblstol.Left = 5, Lblstol.Top = 3, Lblstol.Width = 90;
  Lblcena.Left = 5, Lblcena.Top = 20, Lblcena.Width = 90, Lblcena.Alignment = 1;
  Lblmeno.Left = 5, Lblmeno.Top = 36, Lblmeno.Width = 90;
  // The labels cover most of the button, so each passes its own click to the button's `Click`.
  for (ui::lbllabel* l : {&Lblstol, &Lblcena, &Lblmeno}) {
    l->BackColor = -1;  // transparent: the button's colour shows through
    l->onClick = [this](ui::Control&) { Click(); };
  }
  colours();
}

// Null when the button's parent is no such panel; `Click` then ends after the container's own
// part.
touch_ucetkey* cmd_ucetkey::panel() { return dynamic_cast<touch_ucetkey*>(parent()); }

// The order of the lines matters. The table label copies the name's colour before grey is applied,
// so on a disabled button the name and price turn grey while the table label stays white or black.
// An open, active and enabled button gets the dark back, white names, a yellow price and a border
// of 4.
void cmd_ucetkey::colours() {
  BackColor = isopen ? kOpenBack : kClosedBack;
  Lblmeno.ForeColor = isopen ? kWhite : kBlack;
  Lblstol.ForeColor = Lblmeno.ForeColor;
  BorderWidth = isactiv ? 4 : 0;
  Lblcena.ForeColor = isactiv ? kYellow : kWhite;
  if (!Enabled) Lblmeno.ForeColor = Lblcena.ForeColor = kGrey;
}

// The member keeps the text as given, spaces included; the caption alone is trimmed.
void cmd_ucetkey::stol_assign(const std::string& v) {
  stol = v;
  Lblstol.Caption = xb::alltrim(v);
}

void cmd_ucetkey::menouctu_assign(const std::string& v) {
  menouctu = v;
  Lblmeno.Caption = xb::alltrim(v);
}

// A price of 0 hides the label and leaves its old caption in place, so visibility tells whether
// the caption counts. 12.5 is written with two decimals, as 12.50.
void cmd_ucetkey::cena_assign(double v) {
  cena = v;
  Lblcena.Visible = v != 0;
  if (v != 0) Lblcena.Caption = xb::str(v, 10, 2);
}

void cmd_ucetkey::isopen_assign(bool v) {
  isopen = v;
  colours();
}

void cmd_ucetkey::isactiv_assign(bool v) {
  isactiv = v;
  colours();
}

// Turns the button into a cashier's: the name alone, centred. No other value undoes this, and a
// later `cena_assign` with a price other than 0 would show the price label again, so the cashier
// list never calls it.
void cmd_ucetkey::crezim_assign(const std::string& v) {
  crezim = v;
  if (xb::lower(xb::alltrim(v)) != "user") return;
  Lblstol.Visible = false;
  Lblcena.Visible = false;
  Lblmeno.Top = 12;
  Lblmeno.AutoSize = true;
  Lblmeno.Width = Width - 10;
  Lblmeno.Left = 5;
  Lblmeno.Alignment = 2;
}

// Disabling also drops the highlight, and enabling again does not bring it back; the panel has to
// mark the button anew.
void cmd_ucetkey::Enabled_assign(bool v) {
  Enabled = v;
  if (!v) isactiv = false;
  colours();
}

// The name label keeps 5 free on both sides in cashier mode: a width of 200 gives a label of 190.
// In bill mode the labels keep their 90.
void cmd_ucetkey::Width_assign(int v) {
  Width = v;
  if (xb::lower(xb::alltrim(crezim)) == "user") Lblmeno.Width = v - 10;
}

// The container's click runs even on a disabled button; the choice does not. The call to the panel
// stays last because it ends in the host, and a host that answers by rebuilding the panel removes
// this very button.
void cmd_ucetkey::Click() {
  ui::Container::Click();
  if (!Enabled) return;
  if (touch_ucetkey* p = panel()) {
    p->cmdactive = Name;
    p->ucet_zmen(id_ucet);
  }
}

// ---- touch_ucetkey -------------------------------------------------------------

touch_ucetkey::touch_ucetkey() {
  Width = 340, Height = 60;
  BackColor = rgb(240, 240, 240);
}

// Null for a number without a button. `ucet_zmen`, `deactivall` and `Enabled_assign` take that as
// the end of the list.
cmd_ucetkey* touch_ucetkey::button(int i) const { return member<cmd_ucetkey>("cmd_ucetkey" + std::to_string(i)); }

bool touch_ucetkey::Init() {
  if (!ui::Container::Init()) return false;
  if (lusers) {
    user_tvor();
  } else {
    // A numeric variable `s_otvu` overrides the member; otherwise the member's value stays, 4
    // unless it was changed. `lusers` must be set before `Init`, since it decides which list is
    // built.
    if (xb::vars().type("s_otvu") == 'N') s_otvu = xb::vars().get("s_otvu").toDouble();
    ucet_tvor();
  }
  return true;
}

// Tries all the numbers up to the limit instead of stopping at the first gap, so no old button can
// stay behind a missing one.
void touch_ucetkey::removeButtons() {
  for (int i = 1; i <= kMaxButtons; ++i)
    if (button(i)) RemoveObject("cmd_ucetkey" + std::to_string(i));
  npocet = 0;
}

// `Name` repeats the member name because `Click` and `ucet_zmen` store it in `cmdactive`. The
// container shares ownership of the button, so the reference stays good after the local pointer is
// gone.
cmd_ucetkey& touch_ucetkey::newButton(int i) {
  auto b = std::make_shared<cmd_ucetkey>();
  cmd_ucetkey& ref = *b;
  add("cmd_ucetkey" + std::to_string(i), b, form() != nullptr);
  ref.Name = "cmd_ucetkey" + std::to_string(i);
  return ref;
}

// Mode 1 shows no buttons, mode 4 reads the places from `s_miesta`, and other modes read `s_otvu`.
// The old buttons go first in all modes, so mode 1 also serves to empty the panel.
void touch_ucetkey::ucet_tvor() {
  removeButtons();
  const int mode = int(s_otvu);
  if (mode == 1) return;
  // A panel 340 wide gets three columns, one 339 wide two. The width must therefore be final
  // before this runs.
  const int columns = Width < 340 ? 2 : 3;
  const int margin = Width < 340 ? 20 : 8;
  Height = kRow;
  struct Row {
    std::string id, stol, miestnost;
    double cena = 0, x = 0, y = 0;
  };
  std::vector<Row> rows;
  auto& s = xb::session();
  xb::SelectGuard keep;
  // Goes by record number, so the buttons follow the order in which the table holds its records.
  // The values are copied into `rows`, and the cursor is not needed once the buttons are made.
  auto take = [&](xb::Cursor& c, const std::function<bool(xb::Cursor&)>& use) {
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (c.deleted() || !use(c)) continue;
      rows.push_back({poleT(c, "id_miesto"), poleT(c, "stol"), poleT(c, "miestnost"), poleN(c, "cena"),
                      poleN(c, "sur_x"), poleN(c, "sur_y")});
    }
  };
  if (mode == 4) {
    if (!opendbf(Value::character("s_miesta"))) return;
    xb::Cursor& c = s.need("s_miesta");
    // A first pass looks for a live record whose `parent` is not "0_". If there is one, only such
    // records become buttons; if there is none, all live ones do. Parents "0_", "0_", "1_" give
    // one button, three times "0_" gives three.
    bool tables = false;
    for (uint32_t r = 1; r <= c.reccount() && !tables; ++r) {
      c.go(r);
      tables = !c.deleted() && poleT(c, "parent") != "0_";
    }
    take(c, [&](xb::Cursor& row) { return !tables || poleT(row, "parent") != "0_"; });
  } else {
    auto app = oapp();
    if (!(app && app->lsql)) {
      // Compacted only while no other register has it open; else left as it is.
      if (s.used("s_otvu")) s.closeAlias("s_otvu");
      try {
        if (opendbf(Value::character("s_otvu"), Value(), Value::logical(true))) {
          if (xb::Cursor* c = s.cursor("s_otvu"); c && c->table()) c->table()->pack();
        }
      } catch (const xb::Error&) {
        // the table stays as it was
      }
      // The table must not stay open as it was for packing; it is closed here and opened again
      // below without the third argument.
      if (s.used("s_otvu")) s.closeAlias("s_otvu");
    }
    if (!opendbf(Value::character("s_otvu"))) return;
    take(s.need("s_otvu"), [](xb::Cursor&) { return true; });
  }
  // Records beyond the 99th get no button.
  const int n = std::min<int>(int(rows.size()), kMaxButtons);
  for (int i = 1; i <= n; ++i) {
    const Row& row = rows[size_t(i - 1)];
    // Row and column count from 0: with three columns the fifth button has r = 4 / 3 = 1 and c = 4
    // % 3 = 1, so Top is 8 + 60 = 68 and Left 8 + 108 = 116.
    const int r = (i - 1) / columns, c = (i - 1) % columns;
    cmd_ucetkey& b = newButton(i);
    b.id_ucet = row.id;
    b.stol_assign(row.stol);
    b.menouctu_assign(row.miestnost);
    b.Top = kTop + kRow * r;
    b.Left = margin + kColumn * c;
    // In mode 4 a place with a stored position stands there instead of in the grid; 0 and 0
    // together mean it has none.
    if (mode == 4 && (row.x != 0 || row.y != 0)) b.Top = int(row.y), b.Left = int(row.x);
    b.cena_assign(row.cena);
    // A bill counts as open by its amount, so a table with price 0 is drawn closed.
    b.isopen_assign(row.cena > 0);
    b.Visible = true;
    Height = kRow * (r + 1);
    npocet = i;
  }
}

void touch_ucetkey::user_tvor() {
  removeButtons();
  auto& s = xb::session();
  // A cursor `aplogin` that is already open is used as it stands; it is loaded only when there is
  // none.
  if (!s.used("aplogin")) {
    o_instalaciafirmy users;
    users.nacitajuser(Value::character("S"));
  }
  xb::Cursor* c = s.cursor("aplogin");
  if (!c) return;
  struct Cashier {
    std::string id, meno;
  };
  std::vector<Cashier> shown;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    const std::string id = poleT(*c, "id_technik");
    // Without `caktusers` the live records are shown. With it, a cashier is shown when the id
    // occurs in that text, and the deletion mark is not looked at.
    if (caktusers.empty() ? c->deleted() : caktusers.find(id) == std::string::npos) continue;
    shown.push_back({id, poleT(*c, "meno")});
  }
  const int n = std::min<int>(int(shown.size()), kMaxButtons);
  // One column as long as the buttons fit the height and there are at most five. With Height 300,
  // five buttons need 300 and stay in one column; a sixth makes two.
  const int columns = (kRow * n > Height || n > 5) ? 2 : 1;
  auto app = oapp();
  const std::string user = app ? xb::alltrim(app->cusername) : std::string();
  for (int i = 1; i <= n; ++i) {
    const int r = (i - 1) / columns, col = (i - 1) % columns;
    cmd_ucetkey& b = newButton(i);
    b.Top = kTop + kRow * r;
    b.Left = 8 + kColumn * col;
    if (columns == 1) b.Width_assign(200);
    b.id_ucet = shown[size_t(i - 1)].id;
    b.menouctu_assign(shown[size_t(i - 1)].meno);
    b.crezim_assign("user");
    b.isopen_assign(true);
    // Compares over the length of the logged-in name. The test for an empty name is needed because
    // an empty beginning would match every cashier.
    b.isactiv_assign(!user.empty() && b.id_ucet.substr(0, user.size()) == user);
    npocet = i;
  }
}

// Ids are compared without outer spaces, but the host receives the id as it was given. When no
// button matches, the highlights go out, the remembered table and name stay, and the host is told
// all the same. The host is called last and so finds the new choice in the members.
void touch_ucetkey::ucet_zmen(const std::string& ciducet) {
  id_ucet = ciducet;
  const std::string want = xb::alltrim(ciducet);
  for (int i = 1; cmd_ucetkey* b = button(i); ++i) {
    const bool hit = xb::alltrim(b->id_ucet) == want;
    b->isactiv_assign(hit);
    if (hit) {
      activestol = b->stol;
      activemeno = b->menouctu;
      cmdactive = b->Name;
    }
  }
  tellHost(*this, lusers ? "user_vyber" : "ucet_vyber", ciducet);
}

// Takes away the highlight only; `id_ucet` and `cmdactive` keep the last choice.
void touch_ucetkey::deactivall() {
  for (int i = 1; cmd_ucetkey* b = button(i); ++i) b->isactiv_assign(false);
}

// Reaches the buttons that exist at the time of the call, so it belongs after the list is built.
void touch_ucetkey::Enabled_assign(bool v) {
  Enabled = v;
  for (int i = 1; cmd_ucetkey* b = button(i); ++i) b->Enabled_assign(v);
}

// ---- touch_ucty ----------------------------------------------------------------

touch_ucty::touch_ucty()
    : ucetkey(add<touch_ucetkey>("ucetkey")), Cmdhore(add<ui::cmdcommandbutton>("Cmdhore")),
      Cmddole(add<ui::cmdcommandbutton>("Cmddole")) {
  Width = 340, Height = 300;
  Cmdhore.Caption = "", Cmddole.Caption = "";
  Cmdhore.Picture = "hore.bmp", Cmddole.Picture = "dole.bmp";
  Cmdhore.Top = 0, Cmdhore.Height = 30;
  ucetkey.Top = 30;
  Cmddole.Top = Height - 30, Cmddole.Height = 30;
  // The panel itself is moved, by one button row: the upper key pushes it down and brings earlier
  // rows into view.
  Cmdhore.onClick = [this](ui::Control&) { ucetkey.Top += kRow; };
  Cmddole.onClick = [this](ui::Control&) { ucetkey.Top -= kRow; };
  Resize();
}

void touch_ucty::Resize() {
  Cmdhore.Width = Cmddole.Width = ucetkey.Width = Width;
  // `nrady` falls from 3 to 2 here, so the rebuild for a narrow frame happens once. The panel's
  // width is set before it because `ucet_tvor` takes its columns from it. Without a form there is
  // no rebuild; the panel's `Init` makes the buttons later.
  if (Width < 300 && ucetkey.nrady == 3) {
    ucetkey.nrady = 2;
    if (form()) ucetkey.ucet_tvor();
  }
}

void touch_ucty::Width_assign(int v) {
  Width = v;
  Resize();
}

// ---- touch_partner -------------------------------------------------------------

touch_partner::touch_partner()
    : Lbllabel1(add<ui::lbllabel>("Lbllabel1")), Lblfirma(add<ui::lbllabel>("Lblfirma")),
      Cmdclear(add<cmdnumkey>("Cmdclear")), Cmdvyber(add<cmdnumkey>("Cmdvyber")) {
  Width = 300, Height = 40;
  Lbllabel1.Caption = "Zákazník";
  Lblfirma.Caption = "Zákazník";
  Lblfirma.Visible = false;
  Cmdclear.Caption = "x";
  Cmdvyber.Caption = "...";
  Cmdclear.Left = 200, Cmdclear.Width = 40, Cmdclear.Height = 40;
  Cmdvyber.Left = 250, Cmdvyber.Width = 40, Cmdvyber.Height = 40;
  Cmdclear.akcia = [this] { partner = ""; };
  // Applies the starting mode; "PAR" leaves the captions as they were just set.
  crezim_assign(crezim);
}

void touch_partner::crezim_assign(const std::string& v) {
  crezim = v;
  if (xb::upper(xb::alltrim(v)) == "ROOM") Lbllabel1.Caption = "Č. izby";
}

// ---- member tables -------------------------------------------------------------

XB_DEFINE_CLASS(cmd_ucetkey, ui::Container, b) {
  b.prop("id_ucet", &cmd_ucetkey::id_ucet).prop("stol", &cmd_ucetkey::stol).prop("menouctu", &cmd_ucetkey::menouctu);
  b.prop("crezim", &cmd_ucetkey::crezim).prop("cena", &cmd_ucetkey::cena).prop("isopen", &cmd_ucetkey::isopen);
  b.prop("isactiv", &cmd_ucetkey::isactiv).prop("BorderWidth", &cmd_ucetkey::BorderWidth);
  // Wraps a setter for a call by name: the first argument is passed on, and a call without
  // arguments changes nothing and still returns true.
  auto hook = [&b](const char* n, auto fn) {
    b.method(n, [fn](cmd_ucetkey& k, std::vector<Value>& a) {
      if (!a.empty()) fn(k, a[0]);
      return Value::logical(true);
    });
  };
  hook("stol_assign", [](cmd_ucetkey& k, const Value& v) { k.stol_assign(v.str()); });
  hook("menouctu_assign", [](cmd_ucetkey& k, const Value& v) { k.menouctu_assign(v.str()); });
  hook("cena_assign", [](cmd_ucetkey& k, const Value& v) { k.cena_assign(v.toDouble()); });
  hook("isopen_assign", [](cmd_ucetkey& k, const Value& v) { k.isopen_assign(v.asBool()); });
  hook("isactiv_assign", [](cmd_ucetkey& k, const Value& v) { k.isactiv_assign(v.asBool()); });
  hook("crezim_assign", [](cmd_ucetkey& k, const Value& v) { k.crezim_assign(v.str()); });
  hook("Enabled_assign", [](cmd_ucetkey& k, const Value& v) { k.Enabled_assign(v.asBool()); });
  hook("Width_assign", [](cmd_ucetkey& k, const Value& v) { k.Width_assign(int(v.toDouble())); });
}

XB_DEFINE_CLASS(touch_ucetkey, ui::Container, b) {
  b.prop("s_otvu", &touch_ucetkey::s_otvu).prop("lusers", &touch_ucetkey::lusers);
  b.prop("caktusers", &touch_ucetkey::caktusers).prop("id_ucet", &touch_ucetkey::id_ucet);
  b.prop("cmdactive", &touch_ucetkey::cmdactive).prop("activestol", &touch_ucetkey::activestol);
  b.prop("activemeno", &touch_ucetkey::activemeno).prop("npocet", &touch_ucetkey::npocet);
  b.prop("nrady", &touch_ucetkey::nrady);
  auto none = [&b](const char* n, auto fn) {
    b.method(n, [fn](touch_ucetkey& p, std::vector<Value>&) {
      fn(p);
      return Value::logical(true);
    });
  };
  none("ucet_tvor", [](touch_ucetkey& p) { p.ucet_tvor(); });
  none("user_tvor", [](touch_ucetkey& p) { p.user_tvor(); });
  none("deactivall", [](touch_ucetkey& p) { p.deactivall(); });
  b.method("ucet_zmen", [](touch_ucetkey& p, std::vector<Value>& a) {
    p.ucet_zmen(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
  b.method("Enabled_assign", [](touch_ucetkey& p, std::vector<Value>& a) {
    if (!a.empty()) p.Enabled_assign(a[0].asBool());
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(touch_ucty, ui::Container, b) {
  b.method("resize", [](touch_ucty& t, std::vector<Value>&) {
    t.Resize();
    return Value::logical(true);
  });
  b.method("Width_assign", [](touch_ucty& t, std::vector<Value>& a) {
    if (!a.empty()) t.Width_assign(int(a[0].toDouble()));
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(touch_partner, ui::Container, b) {
  b.prop("partner", &touch_partner::partner).prop("crezim", &touch_partner::crezim);
  b.method("crezim_assign", [](touch_partner& t, std::vector<Value>& a) {
    if (!a.empty()) t.crezim_assign(a[0].str());
    return Value::logical(true);
  });
}

void registerOtvUcty() {
  // One registered class stands for all four, so a repeated call does nothing.
  if (xb::classRegistered("touch_ucetkey")) return;
  xb::registerClass<cmd_ucetkey>("cmd_ucetkey");
  xb::registerClass<touch_ucetkey>("touch_ucetkey");
  xb::registerClass<touch_ucty>("touch_ucty");
  xb::registerClass<touch_partner>("touch_partner");
}

}  // namespace trav
