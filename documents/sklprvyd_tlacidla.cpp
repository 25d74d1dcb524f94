// The stock document form's command buttons, the context menu of the line
// grid, the status bar that describes the current line, the parked-document
// buttons over the store `Buffer`, the e-document and tobacco buttons, the
// label descriptions for the sales form's label print, and the readers
// (scanners and card reader) polled by the form's timer.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "documents/sklprvyd.h"
#include "documents/sklprvyd_import.h"
#include "documents/terminal_routes.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stockui/polia.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Reads a yes/no column as a bool. The end of the table or a missing column gives false, and a
// numeric column counts as set when it is not zero.
bool fieldFlag(const xb::Cursor& c, const char* f) {
  if (c.eof() || !c.hasField(f)) return false;
  Value v = c.get(f);
  return v.kind() == xb::Kind::Logical ? v.asBool() : v.isNumeric() && v.toDouble() != 0;
}
// Anything that is not text, such as a number or a logical, comes back as an empty string, so
// callers need just one emptiness test.
std::string valueText(const Value& v) { return v.isText() ? xb::alltrim(v.str()) : std::string(); }

// A table name the form holds in a member, used as an identifier.
bool plainName(const std::string& s) {
  // The name is joined into SQL text, where no parameter can stand for a table, so an empty name
  // or one with a blank, quote or semicolon is refused. The unsigned char matters: std::isalnum is
  // undefined for negative char values.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isalnum(ch) || ch == '_'; });
}

}  // namespace

// --- members ------------------------------------------------------------------

ui::cmdcommandbutton& sklprvyd::noveTlacidlo(const char* name, const char* picture, const char* tip) {
  // Adds the button to the form and returns it without a click handler; the caller attaches one.
  // The 28 by 28 size is a start value, and pripravtlacidla cuts several of the small buttons to
  // 26.
  auto& b = add<ui::cmdcommandbutton>(name);
  b.Picture = picture;
  b.ToolTipText = tip;
  b.Width = 28, b.Height = 28;
  return b;
}

// A label used as a layout switch: clicking it writes its own fixed choice to the form's lclassic
// member, so two of them, one per value, make a pair.
ui::lbllabel& sklprvyd::noveTlacidloRozlozenia(const char* name, const char* tip, bool classic) {
  auto& l = add<ui::lbllabel>(name);
  l.ToolTipText = tip;
  l.Caption = classic ? "|▯" : "▭";
  l.Width = 16, l.Height = 16;
  // The choice is captured by value because the handler runs long after this call has returned.
  l.onClick = [this, classic](ui::Control&) { set("lclassic", Value::logical(classic)); };
  return l;
}

// Finds the button by name or creates it, so callers can use the result without a null check and
// in any order. The lookup itself adds a missing button to the form.
ui::cmdcommandbutton& sklprvyd::tlacidlo(const char* name) {
  if (auto* b = member<ui::cmdcommandbutton>(name)) return *b;
  return add<ui::cmdcommandbutton>(name);
}

// Wires up the buttons, the store and the readers. Handlers are mostly assigned only where none is
// set, so a form built on this one that assigned its own earlier keeps it. The form must already
// be held by a shared_ptr, because shared_from_this is called below.
void sklprvyd::pripravtlacidla() {
  // Buttons a form built on this one may carry with captions of its own.
  struct Own {
    const char* name;
    const char* caption;
    const char* picture;
    const char* tip;
    bool visible;
  };
  // Defaults for buttons the form does not have yet. The last three start hidden, although their
  // handlers are attached below all the same.
  const Own own[] = {{"Cmddl", "Tlač DL", "", "", true},
                     {"Cmdkarta", "", "formedit", "Detail skladovej položky", true},
                     {"Cmddalej", "", "wznext", "", false},
                     {"Cmdspat", "", "wzback", "", false},
                     {"Cmdexport", "", "wzimport", "", false}};
  for (const Own& o : own) {
    // This has to be asked before tlacidlo, which creates a missing button; afterwards the answer
    // would always be false. A button that already existed keeps its own caption, picture, tip and
    // visibility.
    const bool made = member(o.name) == nullptr;
    ui::cmdcommandbutton& b = tlacidlo(o.name);
    if (!made) continue;
    b.Caption = o.caption, b.Picture = o.picture, b.ToolTipText = o.tip, b.Visible = o.visible;
  }
  // The delivery note in the column of buttons, where the tobacco button
  // stands on the forms that show that one.
  if (ui::cmdcommandbutton& d = tlacidlo("Cmddl"); d.Left == 0 && d.Top == 0)
    d.Left = Cmdtabak.Left, d.Top = Cmdtabak.Top, d.Width = Cmdtabak.Width, d.Height = Cmdtabak.Height;
  ui::cmdcommandbutton& dl = tlacidlo("Cmddl");
  if (!dl.onClick) dl.onClick = [this](ui::Control&) { cmddl_click(); };
  dl.Enabled = Skl->lcinieprazdny;  // as the document's lines set it later
  if (!Cmddoklad.onClick) Cmddoklad.onClick = [this](ui::Control&) { cmddoklad_click(); };
  ui::cmdcommandbutton& exp = tlacidlo("Cmdexport");
  if (!exp.onClick) exp.onClick = [this](ui::Control&) { cmdexport_click(); };
  ui::cmdcommandbutton& dalej = tlacidlo("Cmddalej");
  if (!dalej.onClick) dalej.onClick = [this](ui::Control&) { dalsi(); };
  ui::cmdcommandbutton& spat = tlacidlo("Cmdspat");
  if (!spat.onClick) spat.onClick = [this](ui::Control&) { predosly(); };

  // The item buttons and their hidden twins on the status bar.
  using Click = void (sklprvyd::*)();
  // One table drives both the button on the form and its twin on the status bar, so the two run
  // the same method. stavokno lists the same four names and must be kept in step with it.
  const std::pair<const char*, Click> items[] = {{"Cmdkarta", &sklprvyd::cmdkarta_click},
                                                 {"Cmdobratkarty", &sklprvyd::cmdobratkarty_click},
                                                 {"Cmdsklady", &sklprvyd::cmdsklady_click},
                                                 {"Cmdobjed", &sklprvyd::cmdobjed_click}};
  for (const auto& [name, fn] : items) {
    ui::cmdcommandbutton& b = tlacidlo(name);
    // The member pointer is copied with an init-capture because a structured binding cannot be
    // captured by plain name before C++20.
    if (!b.onClick) b.onClick = [this, fn = fn](ui::Control&) { (this->*fn)(); };
    auto* twin = olesbar.member<ui::cmdcommandbutton>(name);
    if (!twin) {
      // The twin is created hidden. stavokno later enables and disables it together with the
      // button on the form, but does not make it visible.
      twin = &olesbar.add<ui::cmdcommandbutton>(name);
      twin->Visible = false;
      twin->onClick = [this, fn = fn](ui::Control&) { (this->*fn)(); };
    }
  }
  // The two store methods do the reverse of what their names suggest: cmdzapisbuffer_click opens
  // the store form and takes a document's partner from it, while cmdvyberbufer_click fills the
  // store object and writes it.
  if (!Cmdzapisbuffer.onClick) Cmdzapisbuffer.onClick = [this](ui::Control&) { cmdzapisbuffer_click(); };
  if (!Cmdvyberbufer.onClick) Cmdvyberbufer.onClick = [this](ui::Control&) { cmdvyberbufer_click(""); };
  if (!Cmdmoznosti.onClick)
    Cmdmoznosti.onClick = [this](ui::Control&) {
      // The options come first, so that rozloz lays the form out with the settings as the options
      // form left them.
      do_moznosti();
      rozloz();
    };
  Cmdmoznosti.Picture = "prop";
  if (!Cmdedok.onClick) Cmdedok.onClick = [this](ui::Control&) { cmdedok_click(); };
  Cmdedok.ToolTipText = "Obrázky a dokumenty k skladovej karte";
  if (!Cmddeledok.onClick) Cmddeledok.onClick = [this](ui::Control&) { cmddeledok_click(); };
  Cmddeledok.Picture = "delete";
  Cmddeledok.ToolTipText = "Zruší priložený elektronický dokument";
  Cmddeledok.Enabled = false;
  if (!Cmdtabak.onClick) Cmdtabak.onClick = [this](ui::Control&) { cmdtabak_click(); };
  Cmdtabak.ToolTipText = "Spracovať tabakové výrobky (Track & Trace)";
  Cmdtabak.Visible = false;
  if (!Grid.onRightClick) Grid.onRightClick = [this](ui::Control&) { pravetlacidlo(Grid.ActiveColumn()); };
  if (!Chkuzamk.onInteractiveChange) Chkuzamk.onInteractiveChange = [this](ui::Control&) { chkuzamk_zmena(); };

  // The box is bound to a form member by name, so renaming lkbdr means changing this string too;
  // the compiler will not notice a mismatch. The same goes for lkbsk below.
  Chkdruhy.ControlSource = "thisform.lkbdr";
  Chkdruhy.ToolTipText = "Zobrazí výberové okno skladových kariet priamo v okne dokladu";
  Chkdruhy.Visible = false;
  Chkskup.ControlSource = "thisform.lkbsk";
  Chkskup.ToolTipText = "Zobrazí okno so zoznamom skladových skupín";
  Chkskup.Visible = Chkskup.Enabled = false;

  // The small buttons: upravvelkost places them on the lower row.
  for (ui::Control* b : std::initializer_list<ui::Control*>{&tlacidlo("Cmdkarta"), &Cmdobratkarty, &Cmdsklady,
                                                           &Cmdobjed, &Cmdzapisbuffer, &Cmdvyberbufer})
    b->Width = 26, b->Height = 26;
  // Two rows per panel on the status bar: the form grows by the second row.
  if (!lsbar1riadok && olesbar.Height < 36) {
    // The form has to grow before the bar is resized, since the difference is taken from the bar's
    // old height: a bar of 22 makes the form 14 taller. In the other order the difference would be
    // 0.
    Height += 36 - olesbar.Height;
    olesbar.Height = 36;
  }

  // The store: its kind letter is settled by the first store button.
  Buffer->p_v.clear();
  // shared_from_this works only while a shared_ptr owns the form, so this method cannot be called
  // from the constructor.
  Buffer->setHost(shared_from_this());
  Sbuffer = makeConfirmingStore(shared_from_this());

  // The readers, each on its port.
  auto reader = [](formsnimac::Druh druh, const std::string& port) {
    // The port setting is stored without its colon: "COM1" becomes "COM1:". An empty setting stays
    // empty instead of turning into a lone colon.
    auto r = std::make_shared<formsnimac>(druh);
    r->commport = port.empty() ? std::string() : port + ":";
    return r;
  };
  // The first reader prefers s_scport and falls back to e_scport when that is empty. The other two
  // have a single setting each.
  std::string own1 = nastavenieText("s_scport");
  if (own1.empty()) own1 = nastavenieText("e_scport");
  auto me = std::static_pointer_cast<sklprvyd>(shared_from_this());
  Snimac = reader(formsnimac::Druh::Snimac, own1);
  Snimac2 = reader(formsnimac::Druh::Snimac2, nastavenieText("e_s2port"));
  rfsnimac = reader(formsnimac::Druh::Rf, nastavenieText("e_rfport"));
  for (auto* r : {&Snimac, &Snimac2, &rfsnimac}) (*r)->setForm(me);
  // The timer stays idle until snimacespusti gives it an interval; here it just gets its handler.
  Tmrsnimac.Interval = 0;
  Tmrsnimac.onTimer = [this](ui::Timer&) {
    // The members are looked up on each tick, so a reader that was replaced or reset in the
    // meantime is picked up, and one whose spust is off is passed over.
    for (auto* r : {&Snimac, &Snimac2, &rfsnimac})
      if (*r && (*r)->spust) (*r)->tick();
  };
}

// --- readers ------------------------------------------------------------------

void sklprvyd::snimacespusti() {
  // Pairs each reader with the setting that permits it. The array holds pointers to the members,
  // not copies of the shared pointers.
  const std::pair<std::shared_ptr<formsnimac>*, const char*> readers[] = {
      {&Snimac, "s_scan"}, {&Snimac2, "e_scan2"}, {&rfsnimac, "e_rfscan"}};
  bool any = false;
  for (const auto& [r, setting] : readers) {
    if (!*r || !nastavenieL(setting)) continue;
    // A port is opened once; a failed one switched its setting off.
    if ((*r)->portOpen()) (*r)->spust = true;
    else (*r)->inicializacia();
    // spust is read after the start attempt, so a reader that did not come up does not count. When
    // none is running the timer is left alone.
    any = any || (*r)->spust;
  }
  if (any) Tmrsnimac.setInterval(400);
}

// Pauses the polling without closing a port here: the flags go off and the timer stops. A later
// snimacespusti finds a port that is still open and simply sets the flag again.
void sklprvyd::snimacezastav() {
  for (auto* r : {&Snimac, &Snimac2, &rfsnimac})
    if (*r) (*r)->spust = false;
  Tmrsnimac.setInterval(0);
}

// --- status bar -----------------------------------------------------------------

void sklprvyd::stavokno() {
  ui::FormSession in(this);
  // The item buttons and their twins are gathered once so that enableItems can switch both sets
  // together. A twin missing from the bar is simply left out of the list.
  const std::vector<ui::Control*> itemButtons = {&tlacidlo("Cmdkarta"), &Cmdobratkarty, &Cmdsklady, &Cmdobjed};
  std::vector<ui::Control*> twins;
  for (const char* n : {"Cmdkarta", "Cmdobratkarty", "Cmdsklady", "Cmdobjed"})
    if (ui::Control* t = olesbar.member(n)) twins.push_back(t);
  auto enableItems = [&](bool on) {
    for (ui::Control* b : itemButtons) b->Enabled = on;
    for (ui::Control* t : twins) t->Enabled = on;
  };
  olesbar.setPanels(8);
  // The first call sizes the panels; a form built on this one that chose
  // one row per panel after the start has its bar re-laid.
  if (!lsbarhotovy || olesbar.ldvariadky == lsbar1riadok) {
    // Before the first layout the item buttons go off; the end of this method switches them on
    // again if the current line has an item.
    if (!lsbarhotovy) enableItems(false);
    lsbarhotovy = true;
    olesbar.Height = lsbar1riadok ? 22 : 36;
    // ldvariadky means two rows and lsbar1riadok means one, so the two are equal exactly when the
    // bar disagrees with the wanted layout. After this assignment they differ, and later calls
    // skip the re-laying until lsbar1riadok changes.
    olesbar.ldvariadky = !lsbar1riadok;
    rozlozpanely();
  }
  // Text and text2 keep the parts, while Caption joins them: side by side with one row per panel,
  // or with the value on a second line otherwise.
  auto panel = [&](int n, const std::string& caption, const std::string& value) {
    ui::qvsbpanel* p = olesbar.panel(n);
    p->Text = caption;
    p->text2 = value;
    p->Caption = lsbar1riadok ? caption + value : caption + "\n" + value;
  };
  // This control is not created here, so it can be null and each use below checks for that.
  ui::Control* cmdblok = member("cmdblok");
  xb::Cursor* c = xb::session().cursor("skv");
  // False when there is no table or it stands at its end; the figures below then fall back to zero
  // or to empty text instead of reading a field.
  const bool line = c && !c->eof();
  const std::string item = line ? poleT(*c, "sklcis") : std::string();
  panel(1, "Skl.č.", line ? poleT(*c, "sklcis") : std::string());
  auto q3 = [&](const char* f) { return xb::str(line ? poleN(*c, f) : 0, 10, 3); };
  // Stock and prices are shown outside edit mode, and for orders and offers in edit mode too. For
  // other documents being edited, panels 2 to 5 are blanked in the last branch.
  if (!lrezimupravy || lobjed || lponuka) {
    // A blocked order line shows the notice in place of stock and price. Offers are excluded even
    // when lobjed is set as well.
    if (lobjed && !lponuka && line && fieldFlag(*c, "lblok")) {
      panel(2, "", "");
      panel(3, " Zablokovaná...", "");
      panel(4, "", "");
      panel(5, "", "");
      if (cmdblok) cmdblok->Enabled = true;
    } else {
      const double vat = line ? poleN(*c, "dan") : 0;
      const bool gross = npr_c == 2;
      // With npr_c at 2 the price gets the line's tax added: a posncena of 10 with a dan of 20
      // gives 10 * (1 + 20 / 100) = 12. Otherwise the stored price is shown unchanged.
      auto price = [&](const char* f) { return (line ? poleN(*c, f) : 0) * (gross ? 1 + vat / 100 : 1); };
      if (lsbar1riadok) {
        panel(2, "Stav", "");
        // With one row the caption and the figure do not share a panel: "Stav" stands in panel 2
        // and the quantity in panel 3.
        panel(3, "", q3("stav"));
        panel(4, "", "");
        panel(7, "", "");
        panel(5, lzobraznc ? (gross ? "NC s dph:" : "Pos. NC :") : "",
              lzobraznc ? xb::str(price("posncena"), 12, 4) : std::string());
        panel(8, "", lzobraznc && nastavenieL("s_zlvyp") ? std::string(9, ' ') + xb::str(line ? poleN(*c, "marza") : 0, 6, 1)
                                                   : std::string());
      } else {
        panel(2, "Stav", q3("stav"));
        panel(3, "Blokované", q3("stavrrr"));
        panel(4, "Rez. objed.", q3("rez_obj"));
        // Purchase prices and the margin only where they may be shown; an
        // earlier line's figures do not stay behind.
        if (lzobraznc) {
          panel(5, gross ? "Pos. NC s dph" : "Pos. NC", xb::str(price("posncena"), 12, 4));
          panel(7, gross ? "Pr. NC s dph" : "Pr. NC", xb::str(price("priencena"), 12, 4));
        } else {
          panel(5, "", "");
          panel(7, "", "");
        }
        if (lzobraznc && nastavenieL("s_zlvyp")) panel(8, std::string(5, ' '), xb::str(line ? poleN(*c, "marza") : 0, 6, 1));
        else panel(8, "", "");
      }
      // This may be overridden below: when the current line has no item, cmdblok is enabled
      // whatever the document kind.
      if (cmdblok) cmdblok->Enabled = vstup == "DOD";
    }
  } else {
    for (int n = 2; n <= 5; ++n) panel(n, "", "");
  }
  int count = 0;
  if (c) {
    // Counting moves the shared cursor, so the record is remembered and restored. Zero marks a
    // cursor that stood at the end, which is where the loop leaves it anyway.
    const uint32_t at = c->eof() ? 0 : c->recno();
    for (c->goTop(); !c->eof(); c->skip()) ++count;
    if (at) c->go(at);
  }
  // Stored on the form as the current number of lines; the two delete labels below depend on it
  // being up to date.
  naktpocpol = count;
  if (!item.empty()) {
    enableItems(true);
  } else {
    enableItems(false);
    if (cmdblok) cmdblok->Enabled = true;
  }
  // Deleting lines makes sense only while the document has some.
  Lblzrus.Enabled = Lbldel.Enabled = naktpocpol > 0;
  // Every cell of the grid opens the context menu too.
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (auto* col = Grid.column(i))
      ui::forEachControl(*col, [this](ui::Control& cell) {
        // Run on each call so that cells added since the last one get the menu too. A cell that
        // already has a right-click handler keeps it.
        if (!cell.onRightClick) cell.onRightClick = [this](ui::Control&) { pravetlacidlo(Grid.ActiveColumn()); };
      });
}

// --- context menu ---------------------------------------------------------------

std::vector<sklprvyd::polozkamenu> sklprvyd::kontextmenu() {
  // Texts follow the e_jazyk setting: CZ and EN have their own, and any other value, an empty one
  // included, gives Slovak. Some entries below have a Slovak text only.
  const std::string lang = xb::upper(nastavenieText("e_jazyk"));
  auto t = [&](const char* sk, const char* cz, const char* en) { return lang == "CZ" ? cz : lang == "EN" ? en : sk; };
  // The state stavokno left on the button tells whether the current line has an item, so both item
  // entries follow it without reading the table again.
  const bool card = tlacidlo("Cmdkarta").Enabled;
  // The entries copy this lambda with [=], because their actions run after kontextmenu has
  // returned; a reference to it would dangle by then.
  auto goTo = [this](bool top) {
    ui::FormSession in(this);
    if (xb::Cursor* c = xb::session().cursor("skv")) {
      if (top) c->goTop();
      else c->goBottom();
    }
    Grid.Refresh();
    // The move changes the current line, so the status bar and item buttons must be recomputed.
    stavokno();
  };
  std::vector<polozkamenu> m;
  m.push_back({t("Prvý záznam", "První záznam", "Go Top"), false, false, true, "", [=] { goTo(true); }});
  m.push_back({t("Posledný záznam", "Poslední záznam", "Go Bottom"), false, false, true, "", [=] { goTo(false); }});
  m.push_back({"", true});
  m.push_back({"Skladová karta", false, true, card, "", [this] { tlacidlo("Cmdkarta").Click(); }});
  m.push_back({"Obraty skladovej karty", false, false, card, "", [this] { Cmdobratkarty.Click(); }});
  m.push_back({"", true});
  m.push_back({t("Možnosti", "Možnosti", "Options"), false, false, true, "prop", [this] { do_moznosti(); }});
  m.push_back({"", true});
  // This entry parks the document and so calls cmdvyberbufer_click, and the next one picks a
  // parked document through cmdzapisbuffer_click. The method names read the other way round, so do
  // not swap the calls to match them.
  m.push_back({"Zápis dokladu do zásobníka", false, false, Cmdvyberbufer.Enabled, "",
               [this] { cmdvyberbufer_click(""); }});
  m.push_back({"Výber dokladu zo zásobníka", false, false, true, "", [this] { cmdzapisbuffer_click(); }});
  return m;
}

// Builds the menu afresh, lets ukazmenu display it and runs the chosen entry. The column passed in
// is not used. Without a ukazmenu callback nothing happens.
void sklprvyd::pravetlacidlo(int) {
  if (!ukazmenu) return;
  auto entries = kontextmenu();
  // The result is an index into entries, with separators counted: 0 is the first record and 2 the
  // first separator. A value outside the list means nothing was chosen.
  const int chosen = ukazmenu(*this, entries);
  if (chosen < 0 || chosen >= int(entries.size())) return;
  const polozkamenu& e = entries[size_t(chosen)];
  // A separator, a disabled entry or one without an action is ignored, even if the menu returned
  // its index.
  if (e.oddelovac || !e.dostupne || !e.akcia) return;
  e.akcia();
  refreshBound();
}

// --- options ----------------------------------------------------------------------

void sklprvyd::do_moznosti() {
  // The options form gets at this form through the public variable _aktform, so it is declared
  // before the form opens and released after it returns.
  xb::vars().declarePublic("_aktform").value = Value::object(shared_from_this());
  ui::doForm("s_prvydini", {Value::character(Name)});
  xb::vars().release("_aktform");
  // The letter B is removed first and then added back according to lbal, so it appears at most
  // once, at the end: "ABC" becomes "ACB" with lbal on and "AC" with it off. grid_zmeny comes
  // after the list is settled.
  czobrpolia.erase(std::remove(czobrpolia.begin(), czobrpolia.end(), 'B'), czobrpolia.end());
  if (lbal) czobrpolia += "B";
  grid_zmeny();
}

// --- close --------------------------------------------------------------------------

void sklprvyd::cmdkoniec_click() {
  // The print forms open modally: none is left open when the button is
  // reachable.
  if (!QueryUnload()) return;
  // Reached only after QueryUnload agreed, so nothing is reset when closing is refused.
  lvysl = false;
  if (nastavenieL("s_scan") && Snimac) Snimac->spust = false;
  fa->luzsktlac = false;
  // An archived document has no number of its own to give back; its form
  // closes all the same.
  if (!larchiv) Autcisl->zrusblok();
  // The check was answered: the release does not ask again.
  lkoniecoverene = true;
  // If the release is refused the form lives on, so the flag is withdrawn and the next attempt to
  // close asks again.
  if (!Release()) lkoniecoverene = false;
}

// --- printing -------------------------------------------------------------------------

// Steps 1 to 7 of both print buttons; false when the print stops.
bool sklprvyd::tlacPriprava(bool dodaci) {
  // Copies the header, footer and weight into `fa`, publishes it, completes the public object and
  // drops the lines that are not to be printed. tlacKoniec is its counterpart after the print
  // form.
  ui::FormSession in(this);
  fa->txtzahlavie = xb::alltrim(czahlavie);
  fa->txtpata = xb::alltrim(cpata);
  fa->vaha = Skl->ncelkvaha;
  if (dodaci) fa->datvyst = fa->datum;
  // The assignments to fa stand before this call so that they are part of what is published. The
  // values below are set directly on the public object instead.
  fa->prevoddopublic();
  auto pub = xb::vars().get("fa").obj();
  const std::string partner = valueText(Vyb_partner.txtprij.Value);
  if (pub) pub->set("partner", Value::character(partner));
  // A delivery note needs a partner, so its print stops here with a message. The other document
  // print goes on without one.
  if (dodaci && partner.empty()) {
    xb::messageBox("Nezadali ste odberateľa...", xb::mb::IconExclamation, "Tlač dokladu");
    return false;
  }
  if (pub) {
    // Only a delivery note starts from the stored warehouse name. If that is empty, or for the
    // other print, the name comes from column 1 of the selected row; with nothing selected it
    // stays empty.
    std::string whs = dodaci ? xb::alltrim(Vskladu.sklad_nazov) : std::string();
    if (whs.empty() && Vskladu.ListIndex() > 0) whs = xb::alltrim(Vskladu.List(Vskladu.ListIndex(), 1));
    pub->set("sklad_nazov", Value::character(whs));
    if (!dodaci) pub->set("cenacelknc", Value::number(Skl->ncelncena));
  }
  if (xb::Cursor* c = xb::session().cursor("skv")) {
    const uint32_t at = c->eof() ? 0 : c->recno();
    for (c->goTop(); !c->eof(); c->skip()) {
      const bool noItem = poleT(*c, "sklcis").empty();
      const bool zero = poleN(*c, "mnozstvo") == 0;
      // With lnerusnula off, a line needs both an item and a quantity: item 123 with quantity 0 is
      // deleted. With it on, that line stays, and in an offer so does a line without an item.
      const bool keep = lnerusnula ? (!noItem || lponuka) : (!noItem && !zero);
      if (!keep) c->deleteCurrent();
    }
    c->goTop();
    // The former line may have been deleted by the loop above; in that case the cursor stays on
    // the first line rather than on a deleted one.
    if (at && at <= c->reccount()) {
      c->go(at);
      if (c->deleted()) c->goTop();
    }
  }
  return true;
}

// Takes the values back from the public object after printing and returns the header and footer to
// the form, so changes made to them during the print are kept.
void sklprvyd::tlacKoniec() {
  fa->prevodzpublic();
  czahlavie = xb::alltrim(fa->txtzahlavie);
  cpata = xb::alltrim(fa->txtpata);
}

bool sklprvyd::cmddl_click() {
  if (!tlacPriprava(true)) return false;
  // The order of the arguments is fixed by the print form: lciznovu first, then the document type.
  // With s_tldlok on, the type is "DL" and two more flags follow.
  std::vector<Value> args{Value::logical(lciznovu)};
  if (nastavenieL("s_tldlok")) {
    args.push_back(Value::character("DL"));
    args.push_back(Value::logical(false));
    args.push_back(Value::logical(true));
  } else {
    // ldobropisy may not exist on a given form, so its presence is tested before it is read. It
    // switches the type from "DL" to "DP".
    args.push_back(Value::character(hasProperty("ldobropisy") && get("ldobropisy").asBool() ? "DP" : "DL"));
  }
  ui::doForm("s_tldok", args);
  tlacKoniec();
  Grid.Refresh();
  return true;
}

bool sklprvyd::cmddoklad_click() {
  if (!tlacPriprava(false)) return false;
  ui::doForm("s_tldok", {Value::logical(lciznovu), Value::character(typdokladu)});
  tlacKoniec();
  Grid.Refresh();
  // luzsktlac is tested after tlacKoniec has read the public values back into fa. With lautzarad
  // on as well, the document is filed by the same click handler as the button.
  if (lautzarad && fa->luzsktlac) Cmdzarad.Click();
  return true;
}

// --- parked documents ----------------------------------------------------------------

void sklprvyd::settleBufferKind(const std::string& rezim) {
  // Works on the store's own letter by reference. An empty letter starts as prvyd; then an offer
  // gives N, and an order gives Y for a receipt or O otherwise. An existing A is left alone, and a
  // non-empty rezim overrides everything and is remembered.
  std::string& k = Buffer->p_v;
  if (xb::alltrim(k).empty()) k = prvyd;
  if (k != "A") {
    if (lponuka) k = "N";
    else if (lobjed) k = receipt() ? "Y" : "O";
  }
  if (!rezim.empty()) k = rezim;
}

void sklprvyd::cmdzapisbuffer_click() {
  settleBufferKind();
  // The warehouse and the kind letter are set before the store form opens.
  Buffer->sklad = xb::alltrim(fa->sklad);
  const std::optional<Value> got =
      ui::doForm("s_buffer", {Value::character(Buffer->p_v), Value::number(Skl->ncenuroven)});
  ui::FormSession in(this);
  // The order number comes back through a public variable, not through the form's result. It is
  // released once taken over, so a later call cannot apply it to another document.
  if (xb::vars().exists("buffobjed") && xb::vars().type("buffobjed") == 'C') {
    fa->objednavka = xb::alltrim(xb::vars().get("buffobjed").str());
    xb::vars().release("buffobjed");
  }
  lzakazzmcu = true;
  // No result or an empty one leaves the document's present partner in place.
  const std::string partner = got ? valueText(*got) : std::string();
  if (!partner.empty()) {
    fa->partner = partner;
    Vyb_partner.txtprij.setValue(Value::character(partner));
    Vyb_partner.validhodn();
    Vyb_partner.Refresh();
  }
  // Puts the cursor into the first of these columns that exists and is enabled; the item number is
  // preferred to the description.
  for (const char* cell : {"Colsklcis", "Coldruh"})
    if (const int col = gridColumn(cell); col > 0 && Grid.column(col)->Enabled) {
      Grid.ActivateCell(1, col);
      break;
    }
  // The total is computed before it is shown, and both happen while lzakazzmcu is still on. It
  // goes off before the Refresh below.
  Skl->ksuma();
  showTotal();
  lzakazzmcu = false;
  if (xb::Cursor* c = xb::session().cursor("skv")) c->goTop();
  // The job number is kept across Refresh and put back if the refresh left it empty; a new
  // non-empty value is respected.
  const std::string job = xb::alltrim(fa->zakazka);
  Refresh();
  if (xb::alltrim(fa->zakazka).empty() && !job.empty()) fa->zakazka = job;
  stavokno();
}

// Copies the document's head and totals into the store object and has it written. A non-empty
// rezim sets the kind letter for this and later uses.
void sklprvyd::cmdvyberbufer_click(const std::string& rezim) {
  settleBufferKind(rezim);
  ui::FormSession in(this);
  sbuffer& b = *Buffer;
  // Stored as a Julian day number, with 0 for a date that is null or not a date at all.
  b.ddatum = xb::typeLetter(fa->datum) == 'D' && !fa->datum.isNull() ? fa->datum.julian() : 0;
  b.c_partner = valueText(Vyb_partner.txtprij.Value);
  b.c_nazpart = valueText(Vyb_partner.txtpopis.Value);
  b.obj_orig = xb::alltrim(fa->objednavka);
  b.c_poznamka = valueText(Txtpozn.Value);
  // The note box wins; the document's own note is used only when the box is empty.
  if (b.c_poznamka.empty()) b.c_poznamka = xb::alltrim(fa->poznamka);
  b.ncena = Display.nbdph;
  // A receipt is parked with 0 as its price including tax, while the price without tax is stored
  // for both kinds.
  b.ncenasdph = receipt() ? 0 : Display.nsdph;
  b.buffer_zapis();
}

// --- item buttons ----------------------------------------------------------------------

void sklprvyd::cmdkarta_click() {
  // Opens the card form for the current line's item and does nothing when the line has none. The
  // item is copied out so that the FormSession ends with the inner block, before the card form
  // opens.
  std::string item;
  {
    ui::FormSession in(this);
    if (xb::Cursor* c = xb::session().cursor("skv")) item = poleT(*c, "sklcis");
    if (item.empty()) return;
    cklhodnota = item;
    if (!sql()) {
      // The card table stands on the item for the card form.
      xb::SelectGuard keep;
      if (!xb::session().used("druh_skl")) opendbf(Value::character("druh_skl"));
      if (xb::Cursor* k = xb::session().cursor("druh_skl"))
        for (uint32_t r = 1; r <= k->reccount(); ++r) {
          // The scan goes by record number, 1 to reccount, so a deleted record can come up and
          // must be tested for here.
          k->go(r);
          if (!k->deleted() && poleT(*k, "skl_cislo") == item) break;
        }
    }
  }
  // The setting picks the card form: J gives s_karta, N gives s_kartanewxx, and anything else,
  // empty included, gives s_kartanew.
  const std::string which = xb::upper(nastavenieText("s_otvkar"));
  const char* form = which == "J" ? "s_karta" : which == "N" ? "s_kartanewxx" : "s_kartanew";
  // Rights of 7 and above open the card with "U", lower ones with "P".
  ui::doForm(form, {Value::character(rightsLevel() >= 7 ? "U" : "P"), Value::character(item)});
}

void sklprvyd::cmdobratkarty_click() {
  std::string item;
  {
    ui::FormSession in(this);
    if (xb::Cursor* c = xb::session().cursor("skv")) item = poleT(*c, "sklcis");
  }
  if (!item.empty()) ui::doForm("s_obrpol", {Value::character(item), Value::character(xb::alltrim(fa->sklad))});
}

void sklprvyd::cmdsklady_click() {
  std::string item;
  {
    ui::FormSession in(this);
    if (xb::Cursor* c = xb::session().cursor("skv")) item = poleT(*c, "sklcis");
  }
  if (!item.empty()) ui::doForm("s_stavjed", {Value::character(item), Value::character(xb::alltrim(fa->sklad))});
}

void sklprvyd::cmdobjed_click() { ui::doForm("o_rezjed"); }

// --- e-documents --------------------------------------------------------------------------

void sklprvyd::zobrazpictures(bool tmp, const std::string& pocet) {
  // Has two modes: normally it opens the picture form, while "NCOUNT" in any letter case just
  // refreshes the document count. tmp selects the temporary cursor of an unsaved document instead
  // of the stored table.
  ui::FormSession in(this);
  if (xb::upper(pocet) != "NCOUNT") {
    // The picture form is steered through these two members, so their former values are put back
    // afterwards. With tmp the caller has already set cklhodnota.
    const std::string keptValue = cklhodnota, keptKey = ckluc;
    if (!tmp) cklhodnota = cdodlist;
    ckluc = lobjed ? "ID_OBJ" : "ID_DL";
    if (tmp) ui::doForm("e_pictures", {Value::logical(true)});
    else ui::doForm("e_pictures");
    cklhodnota = keptValue, ckluc = keptKey;
    return;
  }
  if (tmp) {
    if (xb::Cursor* c = xb::session().cursor(cdbfpicture)) {
      int n = 0;
      const uint32_t at = c->eof() ? 0 : c->recno();
      for (c->goTop(); !c->eof(); c->skip()) ++n;
      if (at) c->go(at);
      npocetdok_assign(n);
    }
    return;
  }
  // The table name is part of the SQL text and must be a plain identifier; the key travels as a
  // parameter. If the query cannot run or returns nothing, the old count stays.
  if (!sql() || !plainName(cdbfpicture)) return;
  auto r = sqlExec("select count(*) as pocet from " + cdbfpicture + " where kluc = ?", {Value::character(cdodlist)});
  if (r && !r->rows.empty() && !r->rows[0].empty()) npocetdok_assign(r->rows[0][0].toDouble());
}

void sklprvyd::cmdedok_click() {
  // Outside edit mode the pictures are collected in a cursor, in edit mode they belong to the
  // stored document. Both ways count after the form has closed, so that its changes are included.
  if (!lrezimupravy) {
    {
      ui::FormSession in(this);
      if (!xb::session().used(cdbfpicture)) {
        xb::SelectGuard keep;
        using xb::dbf::field;
        // Created only when it is not open yet, so pictures added by an earlier click are still
        // there.
        xb::session().createCursor(cdbfpicture, {field("kluc", 'C', 14), field("imgbin", 'W'), field("imgsign", 'W'),
                                                 field("typsub", 'C', 4), field("predvolba", 'L'),
                                                 field("popis", 'V', 40), field("origsub", 'V', 80),
                                                 field("primkey", 'I')});
      }
      cklhodnota = xb::alltrim(fa->dod_list);
    }
    zobrazpictures(true);
    zobrazpictures(true, "NCOUNT");
  } else {
    zobrazpictures(false);
    zobrazpictures(false, "NCOUNT");
  }
}

// Discards the collected pictures by closing their cursor; the next cmdedok_click outside edit
// mode creates an empty one. Nothing is deleted from a stored table here.
void sklprvyd::cmddeledok_click() {
  {
    ui::FormSession in(this);
    if (xb::session().used(cdbfpicture)) xb::session().closeAlias(cdbfpicture);
  }
  npocetdok_assign(0);
  Cmddeledok.Enabled = false;
}

// --- tobacco report -------------------------------------------------------------------------

void sklprvyd::cmdtabak_click() {
  {
    ui::FormSession in(this);
    // The warehouse identifier is looked up only when it is missing, the partner's each time. Both
    // come before prevoddopublic so that the tobacco form sees them.
    if (xb::alltrim(fa->ttt_fid_skl).empty()) tttsklad();
    tttpartner();
    fa->prevoddopublic();
  }
  const Value request = hasProperty("ttt_request") ? get("ttt_request") : Value::character("");
  if (ui::resultTrue(ui::doForm("s_tabakttt", {request}))) ltabakuzje = true;
  // Runs whatever the form returned. A positive result only sets ltabakuzje, and nothing here
  // clears it again.
  tabak_spracuj(Value::logical(true));
  Grid.Refresh();
}

// --- lock box --------------------------------------------------------------------------------

void sklprvyd::chkuzamk_zmena() {
  const Value v = Chkuzamk.Value;
  // The box may hold a logical or a number, so 1 and true both lock. Other kinds of value count as
  // unlocked.
  lbloksave = v.kind() == xb::Kind::Logical ? v.asBool() : v.isNumeric() && v.toDouble() != 0;
  Grid.ReadOnly = lbloksave;
}

// --- import and export ------------------------------------------------------------------------

void sklprvyd::cmdexport_click() {
  // The button serves both directions: a caption of "Import" is passed on as the import flag, and
  // lineRoute chooses the exchange from it and from the form.
  switch (lineRoute(*this, tlacidlo("Cmdexport").Caption == "Import")) {
    case LineRoute::Export:
      return export_();
    case LineRoute::Import:
      return import_();
    case LineRoute::OrderFile: {
      // A missing file chooser acts like a cancelled one: the name is empty and nothing is
      // imported. The grid is refreshed only after a successful import.
      const std::string file = vybersubor ? vybersubor("dbf") : std::string();
      if (!file.empty() && importobjqvaro(*this, file)) Grid.Refresh();
      return;
    }
    case LineRoute::Edi: {
      const std::string file = vybersubor ? vybersubor("csv") : std::string();
      if (!file.empty() && importedi(*this, file)) Grid.Refresh();
      return;
    }
    case LineRoute::Terminals:
      if (importbartech(*this)) Grid.Refresh();
      return;
    case LineRoute::Pohoda:
      if (importiservis(*this)) Grid.Refresh();
      return;
    case LineRoute::Seb:
      // that partner's own exchange is not part of this program
      xb::logMessage("Cmdexport: importseb nie je k dispozícii");
      return;
  }
}

void sklprvyd::export_() {
  const std::string folder = vyberpriecinok ? vyberpriecinok("Export dokladu") : std::string();
  if (folder.empty()) return;
  // The bell and the message follow a successful export only.
  if (exportDokladu(*this, folder, nastavenieL("s_vexdos"))) {
    xb::bell();
    xb::waitWindow("Export bol ukončený...", {false, 1});
  }
}

void sklprvyd::import_() {
  const std::string file = vybersubor ? vybersubor("dbf") : std::string();
  if (file.empty()) return;
  if (importLines(*this, file)) {
    Grid.Refresh();
    xb::bell();
    xb::waitWindow("Import bol ukončený...", {false, 1});
  }
}

// --- label descriptions ------------------------------------------------------------------------

void sklprvyd::vytvorpopisetik() {
  // Builds `etikpopis` with one row for each different pair of item and date among the lines
  // marked lpopisetik. The old cursor is closed first, so when no line is marked none is left
  // behind.
  ui::FormSession in(this);
  auto& s = xb::session();
  if (s.used("etikpopis")) s.closeAlias("etikpopis");
  xb::Cursor* c = s.cursor("skv");
  if (!c) return;
  std::vector<std::pair<std::string, Value>> pairs;
  // The set finds repeats while the vector keeps the order of the lines. Three lines of one item,
  // two with the same date and one with another, give two rows.
  std::set<std::pair<std::string, int32_t>> seen;
  const uint32_t at = c->eof() ? 0 : c->recno();
  for (c->goTop(); !c->eof(); c->skip()) {
    if (!fieldFlag(*c, "lpopisetik")) continue;
    const std::string item = poleT(*c, "sklcis");
    Value date = c->hasField("dat_spot") ? c->get("dat_spot") : Value::date(0);
    // A missing, null or non-date value becomes day 0, so all undated lines of an item share one
    // row.
    const int32_t day = xb::typeLetter(date) == 'D' && !date.isNull() ? date.julian() : 0;
    if (seen.insert({item, day}).second) pairs.push_back({item, Value::date(day)});
  }
  if (at) c->go(at);
  if (pairs.empty()) return;
  auto app = oapp();
  // The width of the item column follows the application's setting, or is 6 when there is no
  // application object or the setting is below 1.
  const int width = app && app->npmsklcis >= 1 ? int(app->npmsklcis) : 6;
  using xb::dbf::field;
  std::vector<xb::Row> rows;
  // rfind with position 0 is a prefix test: the caption has to begin with this word. Only then may
  // the general note stand in for an empty composition.
  const bool composition = xb::lower(nastavenieText("s_txtpozn")).rfind("zloženie", 0) == 0;
  for (const auto& [item, date] : pairs) {
    const xb::Row card = kartariadok(item);
    // A column that is missing or not text gives an empty string, so a card that was not found
    // still produces a label row.
    auto cardText = [&](const char* f) {
      const Value* v = card.find(f);
      return v && v->isText() ? xb::alltrim(v->str()) : std::string();
    };
    xb::Row r;
    r.set("skl_cislo", Value::character(item));
    for (const char* f : {"druh", "skupina", "vyrobca", "rezerva1", "rezerva2", "rezerva3", "rezerva4", "textecr",
                          "location"})
      r.set(f, Value::character(cardText(f)));
    r.set("dat_spot", date);
    // The card's note row: its composition, else its note under the
    // composition caption.
    std::string note;
    if (sql()) {
      auto q = sqlExec("select zlozenie, poznamka from druh_skl_pozn where ltrim(rtrim(kluc)) = ?",
                       {Value::character(item)});
      if (q && !q->rows.empty()) {
        xb::Row nr = xb::Row();
        // Column names are lowered because the lookups below use lower case. Both bounds are
        // checked, so a row shorter than the field list is not read past its end.
        for (size_t i = 0; i < q->fields.size() && i < q->rows[0].size(); ++i)
          nr.set(xb::lower(q->fields[i].name), q->rows[0][i]);
        const Value* z = nr.find("zlozenie");
        const Value* p = nr.find("poznamka");
        note = z && z->isText() ? xb::alltrim(z->str()) : std::string();
        if (note.empty() && composition && p && p->isText()) note = xb::alltrim(p->str());
      }
    } else {
      xb::SelectGuard keep;
      bool opened = s.used("druh_skl_pozn");
      // A note table that cannot be opened is not an error: the exception is caught and the label
      // is printed with an empty note.
      if (!opened) try {
          opened = opendbf(Value::character("druh_skl_pozn"));
        } catch (const std::exception&) {
          opened = false;
        }
      if (xb::Cursor* n = opened ? s.cursor("druh_skl_pozn") : nullptr)
        for (n->goTop(); !n->eof(); n->skip())
          if (poleT(*n, "kluc") == item) {
            // The first matching row decides; even if its texts are empty the search ends there.
            note = poleT(*n, "zlozenie");
            if (note.empty() && composition) note = poleT(*n, "poznamka");
            break;
          }
    }
    r.set("poznamka", Value::memo(note));
    rows.push_back(std::move(r));
  }
  xb::SelectGuard keep;
  // The cursor is created after all rows are ready, so the card and note lookups are finished by
  // then.
  xb::Cursor& e = s.createCursor(
      "etikpopis", {field("skl_cislo", 'C', width), field("druh", 'C', 40), field("skupina", 'C', 3),
                    field("vyrobca", 'C', 30), field("rezerva1", 'C', 30), field("rezerva2", 'C', 30),
                    field("rezerva3", 'C', 20), field("rezerva4", 'C', 20), field("textecr", 'C', 30),
                    field("dat_spot", 'D'), field("location", 'C', 30), field("poznamka", 'M')});
  for (const xb::Row& r : rows) e.appendRow(r);
  e.goTop();
}

// --- member table ------------------------------------------------------------------------------

void sklprvyd::tlacidlaMembers(xb::ClassBuilder<sklprvyd>& b) {
  // Registers a method that takes no arguments and returns true. fn is copied into the stored
  // lambda, since the registered method outlives this call.
  auto none = [&b](const char* n, auto fn) {
    b.method(n, [fn](sklprvyd& f, std::vector<Value>&) {
      fn(f);
      return Value::logical(true);
    });
  };
  b.prop("Buffer", [](const sklprvyd& f) { return Value::object(f.Buffer); });
  b.prop("Sbuffer", [](const sklprvyd& f) { return Value::object(f.Sbuffer); });
  b.prop("Snimac", [](const sklprvyd& f) { return Value::object(f.Snimac); });
  b.prop("Snimac2", [](const sklprvyd& f) { return Value::object(f.Snimac2); });
  b.prop("rfsnimac", [](const sklprvyd& f) { return Value::object(f.rfsnimac); });
  b.method("pravetlacidlo", [](sklprvyd& f, std::vector<Value>& a) {
    // A call without an argument passes column 0.
    f.pravetlacidlo(a.empty() ? 0 : int(a[0].toDouble()));
    return Value::logical(true);
  });
  none("do_moznosti", [](sklprvyd& f) { f.do_moznosti(); });
  none("vytvorpopisetik", [](sklprvyd& f) { f.vytvorpopisetik(); });
  b.method("zobrazpictures", [](sklprvyd& f, std::vector<Value>& a) {
    // Only a real logical true selects the temporary cursor; a missing first argument or a number
    // such as 1 counts as false. A second argument that is not text is treated as not given.
    const bool tmp = !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool();
    f.zobrazpictures(tmp, a.size() > 1 && a[1].isText() ? a[1].str() : std::string());
    return Value::logical(true);
  });
  b.method("cmdvyberbufer_click", [](sklprvyd& f, std::vector<Value>& a) {
    // A missing or non-text argument becomes an empty mode, which leaves the choice of kind letter
    // to settleBufferKind.
    f.cmdvyberbufer_click(!a.empty() && a[0].isText() ? xb::alltrim(a[0].str()) : std::string());
    return Value::logical(true);
  });
  none("cmdzapisbuffer_click", [](sklprvyd& f) { f.cmdzapisbuffer_click(); });
}

}  // namespace trav
