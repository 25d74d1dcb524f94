// The pads "Predaj" and "Pokladňa" of the sales form: built at every
// activation from the device family and the settings, removed at
// deactivation; every bar acts on the active sales form, and its skip
// condition reads that form's controls when the pop-up opens. Activation
// also starts the barcode scanners and the scale, deactivation stops them.
#include <string>

#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "ui/model/menu.h"
#include "ui/model/registry.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;

namespace {

constexpr const char* kPadPredaj = "_predaj";
constexpr const char* kPadPokladna = "_pokladna";
// The FoxPro name of the system menu pad, used as the fixed point before which both sales pads are
// placed.
constexpr const char* kSystemPad = "_msm_systm";

// The sales form whose pads are shown: the active form.
sklpredaj* activeSale() { return dynamic_cast<sklpredaj*>(ui::Form::active()); }

// Whether a reader's setting asks for it (a port text, a flag or a number).
bool readerWanted(const char* name) {
  // Decided by the type letter of the setting: "COM3", true or 1 asks for the reader; blank text,
  // false, 0, another type or a missing variable does not.
  switch (xb::vars().type(name)) {
    case 'L': return xb::vars().get(name).asBool();
    case 'C': return !xb::alltrim(xb::vars().get(name).str()).empty();
    case 'N': return xb::vars().get(name).toDouble() != 0;
    default: return false;
  }
}

// Adds the bars in order, numbering them.
struct Bars {
  ui::Popup& p;
  // Raised before use, so the first bar is 1. Separators take a number too, and a bar left out by
  // a setting shifts those after it, so bar numbers are not fixed.
  int n = 0;
  ui::MenuItem& bar(std::string prompt, std::string keyLabel = {}, std::string keyText = {}, std::string message = {}) {
    // `defineBar` takes the message before the key label, the other way round than `bar` does.
    ui::MenuItem& m = p.defineBar(++n, std::move(prompt), std::move(message), std::move(keyLabel));
    m.keyText = std::move(keyText);
    return m;
  }
  // "\\-" is the FoxPro prompt for a dividing line.
  void separator() { p.defineBar(++n, "\\-"); }
};

// Runs `act` on the active sales form; what it changed shows, as after a
// key the form handled.
std::function<void()> onSale(std::function<void(sklpredaj&)> act) {
  // The form is looked up when the bar is chosen, not when the menu is built, so the menu holds no
  // pointer to a form that may be gone.
  return [act] {
    sklpredaj* f = activeSale();
    if (!f) return;
    // Keeps the form alive until `refreshBound` has run, even if `act` closes it.
    auto keep = f->shared_from_this();
    act(*f);
    f->refreshBound();
  };
}
std::function<void()> op(const char* name, std::vector<Value> args = {}) {
  // The name and the arguments are copied into the handler, because it runs long after `op` has
  // returned.
  std::string n = name;
  return onSale([n, args](sklpredaj& f) { f.Operacie->spusti(f, n, args); });
}
// A skip condition over the active sales form (skipped when none is active).
std::function<bool()> skipIf(std::function<bool(sklpredaj&)> cond) {
  return [cond] {
    sklpredaj* f = activeSale();
    return !f || cond(*f);
  };
}

}  // namespace

// Builds both pads from nothing, so each call needs `odstranpady` before the next one; `Activate`
// and `Deactivate` form that pair. Conditions written as plain `if` are settled here once, while
// those in `skipWhen` are evaluated again when the pop-up opens.
void sklpredaj::definujpady() {
  auto& m = ui::menus();
  const std::string tf = xb::upper(trim(typfiskal));
  auto begins = [&](const char* c) { return tf.rfind(c, 0) == 0; };
  auto contains = [&](const char* c) { return tf.find(c) != std::string::npos; };
  // Despite its name, `is` tests the beginning and not equality: a family "VAR4000X" would pass
  // `is("VAR4000")`.
  auto is = begins;

  ui::MenuItem& predajPad = m.definePad(kPadPredaj, "\\<Predaj", "ALT+P");
  predajPad.keyText = "Alt+P";
  m.onPad(kPadPredaj, "predaj");
  m.definePad(kPadPokladna, "Pokladňa");
  m.onPad(kPadPokladna, "pokladna");
  // Each pad is moved directly before the system pad, so moving Predaj first gives the order
  // Predaj, Pokladňa, system. Swapping the two calls would swap the pads.
  m.movePadBefore(kPadPredaj, kSystemPad);
  m.movePadBefore(kPadPokladna, kSystemPad);

  Bars p{m.definePopup("predaj")};
  p.bar("Zadávanie položiek", "CTRL+U", "^U", "Vstup kurzora do položiek").run = onSale([](sklpredaj& f) {
    f.Grid.SetFocus();
  });
  p.bar("Zadanie odberateľa", "CTRL+K", "^K", "Vstup kurzora do partnera").run = onSale([](sklpredaj& f) {
    f.Vyb_partner.txtprij.SetFocus();
  });
  p.bar("Dodací list", "F6", "F6", "Tlač dodacieho listu").run = onSale([](sklpredaj& f) { f.Cmddl.Click(); });
  {
    auto& b = p.bar("Pokladničný doklad", "F7", "F7", "Tlač pokladničného dokladu cez fiškálnu pamäť");
    b.skipWhen = skipIf([](sklpredaj& f) { return !f.Cmdhot.Enabled; });
    b.run = onSale([](sklpredaj& f) { f.Cmdhot.Click(); });
  }
  {
    auto& b = p.bar("Faktúra", "F8", "F8", "Tlač faktúry");
    // The opposite of the condition of the receipt bar above, so F7 and F8 cannot both be
    // available; an invoice also needs a non-zero total.
    b.skipWhen = skipIf([](sklpredaj& f) { return f.Cmdhot.Enabled || f.ncprcena == 0; });
    b.run = onSale([](sklpredaj& f) { f.Cmddoklad.Click(); });
  }
  {
    auto& b = p.bar("Platba kartou", "CTRL+F6", "^ F6", "Tlač dokladu ku kreditnej karte");
    b.skipWhen = skipIf([](sklpredaj& f) { return !f.Cmdsek.Enabled || f.ncprcena == 0; });
    b.run = onSale([](sklpredaj& f) { f.Cmdsek.Click(); });
  }
  {
    auto& b = p.bar("Kombinovaná platba", "CTRL+F7", "^ F7", "Zápis kombinovanej platby");
    // Unlike the card bar, a zero total blocks the combined payment only for families beginning
    // with "RET".
    b.skipWhen = skipIf([](sklpredaj& f) {
      return !f.Cmdsek.Enabled || (f.ncprcena == 0 && xb::upper(trim(f.typfiskal)).rfind("RET", 0) == 0);
    });
    b.run = op("hot_zmeny", {Value::character("KOMBI")});
  }
  p.separator();
  {
    auto& b = p.bar("Zaplatené", "F4", "F4", "Zápis hotovosti vloženej zákazníkom");
    b.skipWhen = skipIf([](sklpredaj& f) { return !f.Cmdhot.Enabled; });
    b.run = op("hot_zmeny", {Value::character("PLATI")});
  }
  {
    auto& b = p.bar("Zmena cenovej úrovne", "CTRL+F4", "^F4", "Zmena cenovej úrovne");
    b.skipWhen = skipIf([](sklpredaj& f) { return !f.Cbocenuroven.Enabled; });
    b.run = op("zmencukb");
  }
  {
    auto& b = p.bar("Skladová karta", "F5", "F5", "Zobrazenie skladovej karty položky");
    b.skipWhen = skipIf([](sklpredaj& f) { return !f.Cmdkarta.Enabled; });
    b.run = onSale([](sklpredaj& f) { f.Cmdkarta.Click(); });
  }
  // Mode 2 or 3 offers both changing and opening an account, mode 4 only changing, since
  // `ucet_zapis` then works with the fixed places of `s_miesta`. Modes 0 and 1 add neither bar.
  const double otvu = Nset("s_otvu", 0);
  if (otvu > 1) p.bar("Zmena otvoreného účtu", "F9", "F9", "Zmena otvoreného účtu alebo stola").run = op("zmenauctu");
  if (otvu == 2 || otvu == 3) p.bar("Nový otvorený účet", "CTRL+F9", "^ F9").run = op("ucet_novy");
  if (otvu > 1)
    if (auto* k = dynamic_cast<ui::Control*>(member("cmdobjkuch")); k && k->Visible)
      p.bar("Objednávka pre kuchyňu", "F11", "F11").run = onSale([](sklpredaj& f) {
        if (auto* b = dynamic_cast<ui::Control*>(f.member("cmdobjkuch"))) b->Click();
      });
  if (Txtzlava.Visible) {
    p.separator();
    p.bar("Zadanie zľavy", "F12", "F12", "Zadanie zľavy").run = op("zadajzlavu");
  }
  if (B("s_eob")) {
    // A property that is missing or not logical reads as false, so the packaging bar that depends
    // on it is skipped rather than failing.
    auto flag = [](sklpredaj& f, const char* name) { return f.hasProperty(name, 'L') && f.get(name).asBool(); };
    auto& add = p.bar("Pridať obaly", "CTRL+B", "^B", "Pridanie obalov");
    add.skipWhen = skipIf([flag](sklpredaj& f) { return !flag(f, "lobaltreba"); });
    add.run = op("obal_pripoj");
    auto& drop = p.bar("Zrušiť obaly", "", "", "Zrušenie pridaných obalov");
    drop.skipWhen = skipIf([flag](sklpredaj& f) { return !flag(f, "lobaluzje"); });
    drop.run = op("obal_pripoj", {Value::character("zrus")});
    p.bar("Obalové konto", "CTRL+O", "^O", "Prehľad obratov karty konkrétneho partnera").run = op("obalkonto");
  }
  p.bar("Vymazať riadok", "CTRL+DEL", "Ctrl+Del", "Vymazanie riadku zo zozname").run = op("zruszaznam");

  Bars k{m.definePopup("pokladna")};
  k.bar("Vklad hotovosti", "CTRL+F5", "^F5").run = op("hot_zmeny", {Value::character("VKLAD")});
  k.bar("Výber hotovosti").run = op("hot_zmeny", {Value::character("VYBER")});
  k.separator();
  k.bar("Stav hotovosti", "CTRL+F8", "^F8", "Zobrazenie stavu hotovosti v pokladni").run =
      op("hot_zmeny", {Value::character("STAVHOT")});
  k.bar("Denná tržba").run = op("hot_zmeny", {Value::character("DTRZBA")});
  k.bar("Denné vklady a výbery").run = op("hot_zmeny", {Value::character("DVKLVYB")});
  // `contains("EFOX")` covers both "EUROEFOX" and "E_EFOX", which a test of the beginning would
  // have to name separately.
  if (begins("EASY") || begins("VAR") || contains("EFOX") || is("FISPRO") || is("E_EURO") || is("LLARIK")) {
    k.separator();
    k.bar("Opis posledného dokladu").run = op("opisdokladu");
    // The "lakt" argument makes `opisdokladu` copy the current document; the bar is offered only
    // when `lciznovu` is on at the time the menu is built.
    if ((begins("VAR") || is("LLARIK")) && lciznovu)
      k.bar("Opis aktuálneho dokladu").run = op("opisdokladu", {Value::character("lakt")});
  }
  if (begins("EETCZ")) {
    k.separator();
    k.bar("Opis aktuálního dokladu").run = op("opisdokladu", {Value::character("lakt")});
    k.bar("Doposlání EET").run = op("eetsend");
  }
  if (begins("VAR") || contains("EFOX") || contains("FISPRO") || is("E_EURO") || is("LLARIK")) {
    k.separator();
    k.bar("Otvorenie peňažnej zásuvky").run = op("otvorzasuvku");
  }
  k.separator();
  if (contains("4000") || contains("EURO") || contains("FISPRO") || contains("LLARIK") || contains("EFOX"))
    k.bar("Úhrada faktúry").run = op("tlacuhrfa");
  k.bar("Príjmový pokladničný doklad", "CTRL+P", "^P").run = op("tlacppd");
  k.bar("Doklad o prijatej platbe").run = op("tlacppd", {Value::character("OH")});
  if (contains("FISPRO") || contains("LLARIK") || is("E_EURO") || is("E_EFOX")) {
    k.separator();
    k.bar("Refundácia dokladu").run = op("refundacia");
  }
  k.separator();
  if (contains("EFOX")) k.bar("Stav registrov EFox").run = op("hot_zmeny", {Value::character("STATUS")});
  if (is("FISPRO")) k.bar("Stav registrov FiskalPro").run = op("hot_zmeny", {Value::character("STATUS")});
  if (is("LLARIK")) {
    k.bar("Stav registrov isKasa LLarik").run = op("hot_zmeny", {Value::character("STATUS")});
    // Opens its form directly and not through `op`, so it needs no active sales form and refreshes
    // none afterwards.
    k.bar("Denná uzávierka isKasa LLarik").run = [] { ui::doForm("r_otvden", {Value::character("UZADEN")}); };
  }
  if (is("VAR4000")) k.bar("Stav registrov VAROS FT4000").run = op("hot_zmeny", {Value::character("STATUS")});
}

// Undoes `definujpady`: the pads go first, then the pop-ups they open. The names have to match
// those used there, or a piece of the menu would outlive the form.
void sklpredaj::odstranpady() {
  auto& m = ui::menus();
  m.releasePad(kPadPredaj);
  m.releasePad(kPadPokladna);
  m.releasePopup("predaj");
  m.releasePopup("pokladna");
}

namespace {
// Starts or stops the readers that the settings ask for.
void readers(sklpredaj& f, bool on) {
  // Pairs each reader's member on the form with the setting that asks for it. The names do not
  // follow one pattern, so a new reader needs both written here.
  for (auto [member, setting] : {std::pair{"snimac", "s_scan"}, std::pair{"snimac2", "e_scan2"},
                                 std::pair{"rfsnimac", "e_rfscan"}}) {
    // A reader that no setting asks for is left untouched, when stopping as well as when starting;
    // so is one whose member the form does not have.
    if (!readerWanted(setting) || !f.hasProperty(member, 'O')) continue;
    if (auto r = f.get(member).obj(); r && r->hasProperty("spust")) r->set("spust", Value::logical(on));
  }
  // A scale speaking the CAS protocol is left alone.
  if (f.lvahy && f.vahaacs && xb::upper(trim(f.vahy_prot)) != "CAS") f.vahaacs->set("spust", Value::logical(on));
}
}  // namespace

// The base class goes first. `laktiv_assign(true)` may then show the total on the customer
// display, and the readers start last, when the form is marked active and its menu is in place.
void sklpredaj::Activate() {
  sklprvyd::Activate();
  laktiv_assign(true);
  definujpady();
  readers(*this, true);
}

// Takes the menu down and clears `laktiv`, which lets the next activation refresh the display
// again. The base class comes last, after the readers are stopped.
void sklpredaj::Deactivate() {
  odstranpady();
  laktiv_assign(false);
  readers(*this, false);
  sklprvyd::Deactivate();
}

}  // namespace trav
