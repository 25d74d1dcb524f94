/*
 * Runs the terminal dialog from the choice of device to the exchange itself, passing data to the
 * component `oa` through its properties and through cursors with fixed aliases. Load must come
 * first: it copies the terminals open to the user into `_s_pda` and creates `oa`, which the later
 * methods use without a check. Init then narrows the list by mode and calls zmenahodnoty, which
 * moves the settings of the current `_s_pda` row into `oa` and decides which buttons show. A
 * button handler prepares its cursor, if it needs one, and calls one named operation of the
 * component. Destroy closes what Load opened, and the form's result is `lretval`.
 */
#include "documents/terminal_exchange.h"

#include <algorithm>
#include <map>
#include <vector>

#include "devices/components.h"
#include "documents/ean_completion.h"
#include "documents/recent_issues.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "ui/model/registry.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kTitle = "Komunikácia s mobilnými zariadeniami";
constexpr const char* kLibrary = "unitech";

// Reads an optional column: a missing field and a value that is not text both give an empty
// string, so callers can test settings without knowing which columns the table has.
std::string text(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return {};
  Value v = c.get(f);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}
// Accepts a logical column or a numeric one, where anything but 0 is true; a missing column or
// another kind of value counts as false.
bool flag(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return false;
  Value v = c.get(f);
  if (v.kind() == xb::Kind::Logical) return v.asBool();
  return v.isNumeric() && v.toDouble() != 0;
}
// Text is converted with xb::val, so a setting kept in a character column works too; a missing
// column gives 0.
double number(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return 0;
  Value v = c.get(f);
  if (v.isNumeric()) return v.toDouble();
  if (v.isText()) return xb::val(v.str());
  return 0;
}

// The public header object `fa`, nullptr when there is none.
std::shared_ptr<xb::Object> publicFa() {
  if (xb::vars().type("fa") != 'O') return nullptr;
  return xb::vars().get("fa").obj();
}

// A new cursor `alias` with the columns of `from` (all, or the names given),
// closing an older one of that name.
xb::Cursor& cursorLike(const std::string& alias, const xb::Cursor& from, const std::vector<std::string>& names = {}) {
  // The new cursor takes its columns in the order of `from`, not of `names`, and a name that
  // `from` lacks is left out. A reference to an older cursor of this alias must not be used after
  // the call, because that cursor is closed here.
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
  std::vector<xb::FieldDef> defs;
  for (const auto& f : from.fields()) {
    if (names.empty()) {
      defs.push_back(f);
      continue;
    }
    for (const auto& n : names)
      if (xb::lower(n) == xb::lower(f.name)) defs.push_back(f);
  }
  xb::SelectGuard keep;
  return s.createCursor(alias, defs);
}

// The rows of a table that pass `keep`, copied into a new cursor.
template <class Keep>
void copyRows(xb::Cursor& from, xb::Cursor& to, Keep keep) {
  // The position of `from` is remembered as a record number and restored after the scan; 0 stands
  // for "was at the end", and then it stays at the end. `keep` runs before the row is appended, so
  // it may look at how many rows `to` already holds.
  const uint32_t at = from.eof() ? 0 : from.recno();
  for (from.goTop(); !from.eof(); from.skip()) {
    if (!keep(from)) continue;
    to.appendRow(from.scatterRow());
  }
  if (at) from.go(at);
  to.goTop();
}

}  // namespace

s_mobkom::s_mobkom(Value cidoklady, Value lcdoctype)
    : Listpokl(add<ui::listcontrol>("Listpokl")),
      Cboktore(add<ui::cbocombobox>("Cboktore")),
      Txtdatum(add<ui::txtdatum>("Txtdatum")),
      Shram(add<ui::shramcek3d>("Shram")),
      Lbllabel1(add<ui::lbllabel>("Lbllabel1")),
      Cmdkom(add<ui::cmdcommandbutton>("Cmdkom")),
      Cmdzakazky(add<ui::cmdcommandbutton>("Cmdzakazky")),
      Cmdpart(add<ui::cmdcommandbutton>("Cmdpart")),
      Cmdean(add<ui::cmdcommandbutton>("Cmdean")),
      Cmdlocation(add<ui::cmdcommandbutton>("Cmdlocation")),
      Cmdoklad(add<ui::cmdcommandbutton>("Cmdoklad")),
      Cmdkon(add<ui::cmdcommandbutton>("Cmdkon")),
      lcdoctype_(lcdoctype) {
  // An argument that is not text leaves `cdoklady` empty, which is the mode where the user chooses
  // what to send.
  if (cidoklady.isText()) cdoklady = xb::alltrim(cidoklady.str());
  Caption = kTitle;
  Width = 470, Height = 330;
  Lbllabel1.Caption = "Vyberte mobilné zariadenie pre komunikáciu";
  Lbllabel1.Left = 10, Lbllabel1.Top = 8, Lbllabel1.Width = 280;
  Listpokl.Left = 10, Listpokl.Top = 28, Listpokl.Width = 270, Listpokl.Height = 200;
  // Only the alias is named here; the cursor itself is created later, in Load.
  Listpokl.cdaba = "_s_pda";
  Listpokl.cpolia = "pda_id,nazov";
  Listpokl.chlavpolia = "Č. mt.,Názov zariadenia";
  Listpokl.csirpolia = "50,200";
  Listpokl.cpovtyp = "3";
  Listpokl.lcizobraztoolbar = false;
  Listpokl.lcicheck = false;
  Listpokl.lciobrazky = false;
  Listpokl.lukazpridat = false;
  Listpokl.lukazvymaz = false;
  Listpokl.lukazcommand = false;
  Listpokl.cprguprav = "s_pdadet";
  Listpokl.onZmenahodnoty = [this](ui::listcontrol&) { zmenahodnoty(); };

  Shram.Left = 10, Shram.Top = 236, Shram.Width = 270, Shram.Height = 40;
  Cboktore.Left = 18, Cboktore.Top = 244, Cboktore.Width = 120;
  Cboktore.AddItem("zmenené po");
  Cboktore.AddItem("všetko");
  Txtdatum.Left = 150, Txtdatum.Top = 244, Txtdatum.Width = 90;
  // The choice of cards by date starts hidden; Init shows it only when the form was opened without
  // a mode.
  for (ui::Control* c : {static_cast<ui::Control*>(&Shram), static_cast<ui::Control*>(&Cboktore),
                         static_cast<ui::Control*>(&Txtdatum)})
    c->Visible = false;
  Cboktore.onInteractiveChange = [this](ui::Control&) { Txtdatum.Visible = Cboktore.Visible && changedOnly(); };

  int top = 28;
  // Each call places one button and moves `top` down by 32, so the first stands at 28, the second
  // at 60 and the third at 92. The handler keeps its own copy of `act`, since the parameter is
  // gone by the time of a click.
  auto button = [&](ui::cmdcommandbutton& b, const char* caption, std::function<void()> act) {
    b.Caption = caption;
    b.Left = 300, b.Top = top, b.Width = 160, b.Height = 27;
    top += 32;
    b.onClick = [act](ui::Control&) { act(); };
  };
  button(Cmdkom, "Odoslať EAN kódy", [this] { odoslikarty(); });
  button(Cmdzakazky, "Odoslať zákazky", [this] { odoslizakazky(); });
  button(Cmdpart, "Odoslať odberateľov", [this] { odosliodberatelov(); });
  button(Cmdean, "Doplnenie EAN", [this] { doplnean(); });
  button(Cmdlocation, "Odoslať umiestnenia", [this] { odosliumiestnenia(); });
  button(Cmdoklad, "Odoslať doklad", [this] { odoslidoklad(); });
  button(Cmdkon, "Koniec", [this] { Release(); });
  // The running position would give this button 220; it is set apart from the exchanges at the
  // bottom instead.
  Cmdkon.Top = 288;
  Cmdkon.Cancel = true;
  // These depend on the mode or on the terminal's settings, so Init and zmenahodnoty show them
  // when they apply.
  for (ui::cmdcommandbutton* b : {&Cmdzakazky, &Cmdean, &Cmdlocation, &Cmdoklad}) b->Visible = false;
}

void s_mobkom::lzakazky_assign(bool v) {
  lzakazky_ = v;
  if (v) Cmdzakazky.Visible = true;
}

// The list counts from 1 and its second entry is "všetko"; any other index, including no choice at
// all, means changed records only.
bool s_mobkom::changedOnly() const { return Cboktore.ListIndex() != 2; }

// A field without a date falls back to yesterday, the same day Init offers.
Value s_mobkom::chosenDate() const {
  return Txtdatum.Value.kind() == xb::Kind::Date ? Txtdatum.Value : Value::date(xb::today() - 1);
}

bool s_mobkom::Load() {
  found_ = false;
  auto app = oapp();
  auto& s = xb::session();
  // `openedPda_` becomes true only when the table was not in use before, so that closing the form
  // leaves alone a table opened by someone else.
  bool opened = s.used("s_pda");
  if (!opened) {
    xb::SelectGuard keep;
    opened = openedPda_ = opendbf(Value::character("s_pda"), Value::number(1));
  }
  if (opened) {
    xb::Cursor& pda = s.need("s_pda");
    const std::string initials = app ? xb::alltrim(app->cuserinicname) : std::string();
    // The service login sees every terminal; an empty setting names nobody.
    const std::string service = xb::alltrim(xb::setting<std::string>("e_servislogin", ""));
    const bool all = !service.empty() && app && xb::alltrim(app->cuserloginname) == service;
    xb::Cursor& out = cursorLike("_s_pda", pda);
    copyRows(pda, out, [&](xb::Cursor& c) {
      if (all) return true;
      // A terminal with an empty `users` is open to everybody. Otherwise the user's initials must
      // occur somewhere in that text, and a user without initials gets only the terminals with an
      // empty list.
      const std::string users = text(c, "users");
      return users.empty() || (!initials.empty() && users.find(initials) != std::string::npos);
    });
    found_ = out.reccount() > 0;
  }
  // The cursors are closed here as well, before the message; Destroy tests each alias for use, so
  // running it later does no harm.
  if (!found_) {
    if (s.used("_s_pda")) s.closeAlias("_s_pda");
    if (openedPda_ && s.used("s_pda")) s.closeAlias("s_pda");
    xb::messageBox("Nemáte prístup k žiadnemu mobilnému zariadeniu...", xb::mb::IconStop, kTitle);
    return false;
  }
  // The class library is loaded before an object of its class is asked for. Without a component
  // Load fails, which is why the rest of the form calls `oa` unchecked.
  loadClassLibrary(kLibrary);
  oa = newDeviceObject("uniand", kLibrary);
  return oa != nullptr;
}

bool s_mobkom::Init() {
  // Showing Cboktore does more than display it: choiceShown() reads this visibility, so the date
  // filter of the cards and jobs applies only in this mode.
  if (cdoklady.empty()) {
    Cboktore.Visible = Txtdatum.Visible = Shram.Visible = true;
    Cboktore.setListIndex(1);
    Txtdatum.Value = Value::date(xb::today() - 1);
  }
  if (!found_) return false;
  if (!frm_dialog::Init()) return false;
  auto& s = xb::session();
  if (cdoklady == "ROZV" || cdoklady == "_KARTY" || cdoklady.empty()) {
    if (cdoklady == "ROZV") {
      oa->set("doctype", Value::character("0"));
      oa->set("rozvoz", Value::character(lcdoctype_.isText() ? xb::alltrim(lcdoctype_.str()) : std::string()));
    }
    // These modes work with the one kind of terminal, whoever the user is.
    xb::Cursor& pda = s.need("s_pda");
    // This replaces the list made in Load and starts again from all of `s_pda`, so the filter by
    // user no longer applies.
    xb::Cursor& out = cursorLike("_s_pda", pda);
    bool ean = false;
    copyRows(pda, out, [&](xb::Cursor& c) {
      if (text(c, "pda_typ").find("EA602") == std::string::npos) return false;
      // The flag is gathered before the row is accepted or refused, so it covers terminals that
      // are not offered. With two EA602 rows where only the second has `leandopl`, the list holds
      // the first one and the EAN button still shows.
      ean = ean || flag(c, "leandopl");
      // Only the first of them is offered, under the kind's name.
      return out.reccount() == 0;
    });
    if (ean) Cmdean.Visible = true;
    out.goTop();
    // Only the working cursor is renamed; the record in `s_pda` keeps its own name.
    if (!out.eof()) out.replace("nazov", Value::character("Unitechy EA602/630"));
    Listpokl.naplnobsah();
  }
  // This has to follow the block above, which may have just shown the EAN button.
  if (cdoklady == "_KARTY") Cmdpart.Visible = Cmdean.Visible = Cmdoklad.Visible = false;
  if (cdoklady == "SKV") oa->set("doctype", lcdoctype_.isNull() ? Value::character("") : lcdoctype_);
  if (xb::Cursor* c = s.cursor("_s_pda")) {
    if (c->eof()) c->goTop();
    if (!c->eof()) Listpokl.Olelist.selected = 1;
  }
  // The settings of the first terminal are applied directly, so `oa` is prepared before the user
  // touches the list.
  zmenahodnoty();
  // The result stays false unless a handler that sends the locations or the document changes it.
  lretval = false;
  return true;
}

// `s_pda` is closed only if this form opened it, and the base class is called last, after the
// cursors are gone.
void s_mobkom::Destroy() {
  auto& s = xb::session();
  if (s.used("_s_pda")) s.closeAlias("_s_pda");
  if (openedPda_ && s.used("s_pda")) s.closeAlias("s_pda");
  frm_dialog::Destroy();
}

// Runs once from Init and again at each change in the list. With no current row it returns at once
// and the component keeps the settings it had.
void s_mobkom::zmenahodnoty() {
  xb::Cursor* c = xb::session().cursor("_s_pda");
  if (!c || c->eof()) return;
  n_curoven = number(*c, "cenuroven");
  // A terminal with no price level set uses level 1.
  if (n_curoven == 0) n_curoven = 1;
  npocpol = number(*c, "pocpol");
  llocreg = flag(*c, "llocreg");
  // A `Z` anywhere in `rezim` turns the jobs on. The button stays visible when a terminal without
  // it is picked later, because the setter only shows it.
  lzakazky_assign(text(*c, "rezim").find('Z') != std::string::npos);
  if (flag(*c, "leandopl") && cdoklady != "_KARTY") Cmdean.Visible = true;
  if (documentMode()) {
    // `configtype` is set before the component may be exchanged below, so the copying loop carries
    // it over to the new one.
    if (auto fa = publicFa(); fa && fa->hasProperty("pdarezim", 'C')) {
      const std::string r = xb::alltrim(fa->get("pdarezim").str());
      if (r == "P" || r == "V") oa->set("configtype", Value::character("D"));
    }
    Cmdkom.Visible = Cmdean.Visible = Cmdpart.Visible = false;
    // The document button takes the place of the cards button at the top of the column, since the
    // cards button is hidden in this mode.
    Cmdoklad.Left = Cmdkom.Left, Cmdoklad.Top = Cmdkom.Top;
    Cmdoklad.Visible = true;
    if (cdoklady == "ROZV") Cmdoklad.Caption = "Odoslať rozvoz";
  } else if (llocreg && cdoklady != "_KARTY") {
    Cmdlocation.Visible = true;
  }
  // The exchange happens at most once per form. If the `android` object cannot be made, the
  // present component stays in use and the next change in the list tries again.
  if (!android_ && text(*c, "pda_typ").find("EA600") != std::string::npos) {
    if (auto a = newDeviceObject("android", kLibrary)) {
      // The replacement carries what the first component was given.
      for (const char* p : {"doctype", "rozvoz", "configtype"}) {
        // Each property is tried on its own, so one that fails does not keep the others from being
        // copied.
        try {
          if (oa && oa->hasProperty(p) && a->hasProperty(p)) a->set(p, oa->get(p));
        } catch (const xb::Error&) {
        }
      }
      oa = a;
      android_ = true;
    }
  }
  // From here on the settings go to whichever component is now in `oa`, so this part must stay
  // after the exchange above.
  oa->set("loginname", Value::character(text(*c, "wsname")));
  oa->set("loginpass", Value::character(text(*c, "wspass")));
  oa->set("apikey", Value::character(text(*c, "apikey")));
  oa->set("ncenuroven", Value::number(n_curoven));
  // The column says "no EAN" while the property says "with EAN", hence the negation.
  oa->set("lenean", Value::logical(!flag(*c, "lnoean")));
  oa->set("lpartean", Value::logical(flag(*c, "lpartean")));
  oa->set("location_col", c->hasField("secrow") ? c->get("secrow") : Value::character(""));
  oa->set("sklad", Value::character(text(*c, "sklad")));
  oa->set("lsendprint", Value::logical(flag(*c, "lprint")));
  oa->set("llocreg", Value::logical(llocreg));
  // A component may lack these; what follows a missing one is left out.
  try {
    // These two are passed as the words "true" and "false", not as logical values.
    oa->set("showprice", Value::character(flag(*c, "lzobrcen") ? "true" : "false"));
    oa->set("requireexpiration", Value::character(flag(*c, "ldatspot") ? "true" : "false"));
    oa->set("lzakazka", Value::logical(lzakazky_));
    oa->set("pskupina", Value::character(text(*c, "pskupina")));
    oa->set("pskupako", c->hasField("pskupako") ? c->get("pskupako") : Value::character(""));
  } catch (const xb::Error&) {
  }
}

void s_mobkom::odoslikarty() {
  auto& s = xb::session();
  // A cursor left by an earlier press is dropped first, so sending everything does not find the
  // selection of the previous run.
  if (s.used("_druh_skl")) s.closeAlias("_druh_skl");
  if (choiceShown() && changedOnly()) {
    const int32_t from = dayOfValue(chosenDate());
    bool opened;
    {
      xb::SelectGuard keep;
      opened = opendbf(Value::character("druh_skl"), Value::number(1));
    }
    if (opened) {
      xb::Cursor& cards = s.need("druh_skl");
      xb::Cursor& out = cursorLike("_druh_skl", cards);
      copyRows(cards, out, [&](xb::Cursor& c) {
        // A card passes when it was changed or created on the chosen day or later. With the
        // default date, cards touched yesterday or today are taken. A table without one of the two
        // stamps is judged by the other.
        return (c.hasField("caszmeny") && dayOfValue(c.get("caszmeny")) >= from) ||
               (c.hasField("casvytvor") && dayOfValue(c.get("casvytvor")) >= from);
      });
      oa->set("lupdate", Value::logical(true));
    }
  }
  oa->call("send_cards");
}

// Works like odoslikarty, but builds a narrower, sorted cursor `_zozzak` instead of copying whole
// rows.
void s_mobkom::odoslizakazky() {
  auto& s = xb::session();
  if (choiceShown() && changedOnly()) {
    const int32_t from = dayOfValue(chosenDate());
    bool opened;
    {
      xb::SelectGuard keep;
      opened = opendbf(Value::character("zakazka"), Value::number(1));
    }
    if (opened) {
      xb::Cursor& jobs = s.need("zakazka");
      if (s.used("_zozzak")) s.closeAlias("_zozzak");
      std::vector<xb::FieldDef> defs;
      for (const char* f : {"zakazka", "typ", "typopravy", "stav", "vyr_cislo"}) {
        const int i = jobs.fieldIndex(f);
        // A column the table lacks is simply left out of the cursor.
        if (i >= 0) defs.push_back(jobs.fields()[size_t(i)]);
      }
      // These two columns are extra: no row collected below carries a value for them.
      defs.push_back(xb::dbf::field("cstav", 'C', 1));
      defs.push_back(xb::dbf::field("ctypopr", 'C', 1));
      std::vector<xb::Row> rows;
      const uint32_t at = jobs.eof() ? 0 : jobs.recno();
      for (jobs.goTop(); !jobs.eof(); jobs.skip()) {
        // Jobs of repair type `O` and rows without a job number are never collected.
        if (text(jobs, "typopravy") == "O" || text(jobs, "zakazka").empty()) continue;
        if (!((jobs.hasField("caszmeny") && dayOfValue(jobs.get("caszmeny")) >= from) ||
              (jobs.hasField("casvytvor") && dayOfValue(jobs.get("casvytvor")) >= from)))
          continue;
        rows.push_back(jobs.scatterRow({"zakazka", "typ", "typopravy", "stav", "vyr_cislo"}));
      }
      if (at) jobs.go(at);
      // The order is that of text, so "10" comes before "9"; rows with the same number keep the
      // order of the table.
      std::stable_sort(rows.begin(), rows.end(), [](const xb::Row& a, const xb::Row& b) {
        const Value* x = a.find("zakazka");
        const Value* y = b.find("zakazka");
        return (x ? x->str() : std::string()) < (y ? y->str() : std::string());
      });
      xb::SelectGuard keep;
      xb::Cursor& out = s.createCursor("_zozzak", defs);
      for (const auto& r : rows) out.appendRow(r);
      out.goTop();
    }
    if (s.used("_zozzak")) oa->set("lupdate", Value::logical(true));
  }
  oa->call("send_claims");
}

void s_mobkom::odosliodberatelov() { oa->call("send_partners"); }

void s_mobkom::odosliumiestnenia() {
  // The form reports success as soon as the locations are handed over; the result of the call is
  // not looked at.
  lretval = true;
  oa->call("send_location");
  Release();
}

bool openDoplean() {
  auto& s = xb::session();
  if (s.used("doplean")) {
    s.select("doplean");
    return true;
  }
  const std::string path = xb::os::forcePath("doplean.dbf", xb::os::defaultFolder());
  if (!xb::os::fileExists(path)) {
    auto app = oapp();
    // The item number column follows the width set in the application, with 6 when there is no
    // application object.
    const int width = app ? int(app->npmsklcis) : 6;
    const std::vector<xb::FieldDef> defs = {
        xb::dbf::field("citlac", 'L', 1),      xb::dbf::field("skl_cislo", 'C', width), xb::dbf::field("ean", 'C', 20),
        xb::dbf::field("druh", 'C', 40),       xb::dbf::field("jkpov", 'C', 14),        xb::dbf::field("colorname", 'C', 20),
        xb::dbf::field("typprace", 'C', 1),    xb::dbf::field("koefmn", 'N', 4),        xb::dbf::field("lok", 'L', 1)};
    // Made whole under a name of its own, then renamed into place; another
    // user who made it meanwhile keeps theirs.
    const std::string work = xb::os::forcePath("dpl" + xb::lower(xb::uniqueName()) + ".dbf", xb::os::defaultFolder());
    try {
      xb::createTableWithRows(work, defs, {});
      // The name is tested again just before the rename, because the table may have appeared while
      // this one was being built.
      if (!xb::os::fileExists(path)) xb::os::renameFile(work, path);
    } catch (const xb::Error&) {
    }
    // After a successful rename the working name no longer exists and nothing is deleted;
    // otherwise the leftover goes away. If creation failed, the opening below fails too and the
    // user gets the message.
    if (xb::os::fileExists(work)) xb::os::deleteFiles(work);
  }
  const bool opened = useDoplean(path, false);
  if (!opened) {
    // The codes kept there stay as they are: nothing is made over them.
    xb::messageBox("Tabuľku doplean sa nepodarilo otvoriť, skúste znovu neskôr.", xb::mb::IconStop, kTitle);
    return false;
  }
  s.select("doplean");
  return true;
}

// `doplean` has to be open before the component is asked for the codes. The rows are then
// completed in two steps, first the item number from the extra EANs and then the description from
// the card, because the second looks cards up by what the first filled in.
void s_mobkom::doplnean() {
  auto& s = xb::session();
  if (!openDoplean()) return;
  xb::Cursor& d = s.need("doplean");
  oa->call("get_eans");
  // Every row is marked, including any that were in the table before this run.
  for (d.goTop(); !d.eof(); d.skip()) d.replace("citlac", Value::logical(true));
  // A code that is already an extra EAN names its card.
  bool haveEans;
  {
    xb::SelectGuard keep;
    haveEans = opendbf(Value::character("druh_skl_ean"), Value::number(1));
  }
  if (haveEans) {
    xb::Cursor& e = s.need("druh_skl_ean");
    std::map<std::string, std::pair<Value, Value>> byEan;
    for (e.goTop(); !e.eof(); e.skip()) {
      const std::string code = text(e, "ean");
      // The first record with a given code wins; later duplicates are ignored.
      if (!code.empty() && !byEan.count(code))
        byEan[code] = {e.get("skl_cislo"), e.hasField("koefmn") ? e.get("koefmn") : Value::number(0)};
    }
    for (d.goTop(); !d.eof(); d.skip()) {
      auto it = byEan.find(text(d, "ean"));
      if (it == byEan.end()) continue;
      d.replace("skl_cislo", Value::character(xb::alltrim(it->second.first.str())));
      d.replace("koefmn", Value::number(it->second.second.toDouble()));
    }
  }
  bool haveCards;
  {
    xb::SelectGuard keep;
    haveCards = opendbf(Value::character("druh_skl"), Value::number(1));
  }
  if (haveCards) {
    // Maps an item number to the records of `doplean` that need it, so the card table is read only
    // once. If records 3 and 7 both carry item "000123", the entry is {3, 7} and both are filled
    // when that card turns up.
    std::map<std::string, std::vector<uint32_t>> wanted;
    for (d.goTop(); !d.eof(); d.skip()) {
      const std::string no = text(d, "skl_cislo");
      if (!no.empty()) wanted[no].push_back(d.recno());
    }
    xb::Cursor& k = s.need("druh_skl");
    for (k.goTop(); !k.eof() && !wanted.empty(); k.skip()) {
      auto it = wanted.find(text(k, "skl_cislo"));
      if (it == wanted.end()) continue;
      const Value druh = k.get("druh"), jkpov = k.get("jkpov");
      const Value typ = k.hasField("typprace") ? k.get("typprace") : Value::character("");
      for (uint32_t r : it->second) {
        d.go(r);
        d.replace({{"druh", druh}, {"jkpov", jkpov}, {"typprace", typ}});
      }
      // A found item is removed, so the first card with that number is the one used and the scan
      // can stop as soon as nothing is wanted.
      wanted.erase(it);
    }
  }
  // A code with no item number after both steps belongs to no card and is dropped before the
  // review.
  for (d.goTop(); !d.eof(); d.skip())
    if (text(d, "skl_cislo").empty()) d.deleteCurrent();
  d.goTop();
  s.select("doplean");
  // The codes are deleted through the component only when the review form returns true; after a
  // cancel that call is not made.
  if (ui::resultTrue(ui::doForm("s_eandoplpreh"))) oa->call("delete_eans");
}

void s_mobkom::odoslidoklad() {
  lretval = true;
  auto& s = xb::session();
  if (cdoklady == "ROZV") {
    oa->call("send_rozv");
    Release();
    return;
  }
  auto fa = publicFa();
  // The list name is kept aside because each part sends under a name derived from it; it is
  // written back to `dod_list` at the end.
  const Value base = fa && fa->hasProperty("dod_list_tmp") ? fa->get("dod_list_tmp") : Value::character("");
  xb::Cursor* skv = s.cursor("skv");
  if (skv) {
    static const std::vector<std::string> kCols = {"sklcis", "jkpov", "druh", "mnozstvo", "mer_jed"};
    std::vector<xb::Row> lines;
    const uint32_t at = skv->eof() ? 0 : skv->recno();
    for (skv->goTop(); !skv->eof(); skv->skip()) {
      // Rows flagged `praca` are not sent and do not count towards the size of a part.
      if (flag(*skv, "praca")) continue;
      lines.push_back(skv->scatterRow(kCols));
    }
    if (at) skv->go(at);
    std::stable_sort(lines.begin(), lines.end(), [](const xb::Row& a, const xb::Row& b) {
      const Value* x = a.find("druh");
      const Value* y = b.find("druh");
      return (x ? x->str() : std::string()) < (y ? y->str() : std::string());
    });
    // A terminal without a limit gets 100000, which in practice means a single part.
    size_t part = npocpol > 0 ? size_t(npocpol) : 100000;
    // The part number after "__" has two digits at most: a longer document
    // gets bigger parts rather than a third digit.
    if (lines.size() > part * 99) part = (lines.size() + 98) / 99;
    xb::Cursor* out = &cursorLike("_skv", *skv, kCols);
    size_t held = 0;
    // Sends the rows gathered so far under the name with the part number, then makes an empty
    // `_skv` for the next part. That closes the old cursor, so `out` must be pointed at the new
    // one before anything is appended.
    auto sendPart = [&](int n) {
      if (fa) fa->set("dod_list", Value::character(xb::alltrim(base.str()) + "__" + std::to_string(n)));
      out->goTop();
      oa->call("send_docs");
      out = &cursorLike("_skv", *skv, kCols);
      held = 0;
    };
    if (lines.size() > part) {
      int n = 0;
      for (const auto& r : lines) {
        out->appendRow(r);
        if (++held >= part) sendPart(++n);
      }
      // Sends the remainder. With 25 lines in parts of 10, parts 1 and 2 go from the loop and the
      // last 5 lines here; with 20 lines nothing is left and no empty part is sent.
      if (held > 0) sendPart(++n);
    } else {
      // A document that fits goes in one call with no part number, even if it has no lines, and
      // here the answer of the component becomes the form's result.
      for (const auto& r : lines) out->appendRow(r);
      out->goTop();
      lretval = oa->call("send_docs").asBool();
    }
    s.closeAlias("_skv");
  }
  if (fa) fa->set("dod_list", base);
  Release();
}

// Collects the item's promotional price rows, lets the promotion's own record override their dates
// and warehouse, and returns the first row in table order that is valid today, not the lowest
// price.
double s_mobkom::zistiakccenu(const std::string& lcsklcis) {
  auto& s = xb::session();
  struct Row {
    Value id, p_cd, zac, kon;
    std::string sklad;
  };
  std::vector<Row> rows;
  {
    xb::SelectGuard keep;
    if (!opendbf(Value::character("druh_skl_ceny"), Value::number(1))) return 0;
  }
  xb::Cursor& ceny = s.need("druh_skl_ceny");
  for (ceny.goTop(); !ceny.eof(); ceny.skip()) {
    if (text(ceny, "skl_cislo") != xb::alltrim(lcsklcis)) continue;
    const Value id = ceny.get("id_akcia");
    // The promotion number may be numeric or text; 0 or blank marks an ordinary price, which is
    // skipped.
    const bool promo = id.isNumeric() ? id.toDouble() != 0 : (id.isText() && !xb::alltrim(id.str()).empty());
    if (!promo) continue;
    rows.push_back({id, ceny.get("p_cd"), ceny.hasField("zac_ob") ? ceny.get("zac_ob") : Value::date(0),
                    ceny.hasField("kon_ob") ? ceny.get("kon_ob") : Value::date(0), {}});
  }
  if (rows.empty()) return 0;
  bool promos;
  {
    xb::SelectGuard keep;
    promos = opendbf(Value::character("s_akcceny"), Value::number(1));
  }
  if (promos) {
    xb::Cursor& a = s.need("s_akcceny");
    for (auto& r : rows) {
      for (a.goTop(); !a.eof(); a.skip()) {
        const Value id = a.get("id_akcia");
        // Numbers are compared as numbers only when both sides are numeric; otherwise the trimmed
        // texts must match.
        const bool same = id.isNumeric() && r.id.isNumeric() ? id.toDouble() == r.id.toDouble()
                                                               : xb::alltrim(id.str()) == xb::alltrim(r.id.str());
        if (!same) continue;
        // A promotion limited to a partner or partner group does not override anything: the price
        // row keeps the dates it came with. Either way the first record with the same number ends
        // the search.
        if (text(a, "partner").empty() && text(a, "partskup").empty()) {
          r.zac = a.get("dzacakc");
          r.kon = a.get("dkonakc");
          r.sklad = text(a, "sklad");
        }
        break;
      }
    }
  }
  const int32_t today = xb::today();
  const std::string whs = xb::alltrim(csklad);
  for (const auto& r : rows) {
    // The warehouse matters only when both the form and the promotion name one.
    if (!whs.empty() && !r.sklad.empty() && r.sklad != whs) continue;
    const int32_t from = dayOfValue(r.zac), to = dayOfValue(r.kon);
    // Both end days are included and one missing end is open: with no start and an end three days
    // ahead the price is valid. A row with neither date is never valid.
    if ((from && today < from) || (to && today > to) || (!from && !to)) continue;
    return r.p_cd.toDouble();
  }
  return 0;
}

void s_mobkom::uprava() { ui::doForm("e_vyvreport", {Value::character(creport)}); }

XB_DEFINE_CLASS(s_mobkom, ui::frm_dialog, b) {
  b.prop("cdoklady", &s_mobkom::cdoklady);
  b.prop("lretval", &s_mobkom::lretval);
  b.prop("n_curoven", &s_mobkom::n_curoven);
  b.prop("npocpol", &s_mobkom::npocpol);
  b.prop("llocreg", &s_mobkom::llocreg);
  b.prop("csklad", &s_mobkom::csklad);
  b.prop("csekciaini", &s_mobkom::csekciaini);
  b.prop("creport", &s_mobkom::creport);
  b.method("zmenahodnoty", [](s_mobkom& f, std::vector<Value>&) {
    f.zmenahodnoty();
    return Value::logical(true);
  });
  b.method("zistiakccenu", [](s_mobkom& f, std::vector<Value>& a) {
    // A call without an argument looks for an empty item number.
    return Value::number(f.zistiakccenu(a.empty() ? std::string() : a[0].str()));
  });
}

void registerStockSmallForms() {
  ui::registerForm("s_mobkom", [](const std::vector<Value>& a) -> std::shared_ptr<ui::Form> {
    // Missing arguments become empty values, so opening the form by name alone gives the mode
    // without a document.
    return std::make_shared<s_mobkom>(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value());
  });
  ui::registerForm("s_eandoplpreh", [](const std::vector<Value>&) -> std::shared_ptr<ui::Form> {
    return std::make_shared<s_eandoplpreh>();
  });
  ui::registerForm("s_vydajkar", [](const std::vector<Value>&) -> std::shared_ptr<ui::Form> {
    return std::make_shared<s_vydajkar>();
  });
}

}  // namespace trav
