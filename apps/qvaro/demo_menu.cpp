/*
 * Ties form names to the factories that make their models and, for two of them, to the views they
 * open in, then builds a menu whose bars open forms by those names. A picked bar goes through
 * openRegisteredForm, which asks the form registry for a model and then the view table for an
 * opener. The names are the only link between the parts, so registerDemoForms has to run before a
 * bar is picked. The menu itself is built when its routine runs, not when the routine is
 * registered.
 */
#include "apps/qvaro/demo_menu.h"

#include <map>

#include "documents/qt/sklprvyd_view.h"
#include "documents/sklprvyd.h"
#include "frame/startapp.h"
#include "sales/qt/sklpredaj_view.h"
#include "sales/sklpredaj.h"
#include "stockui/prehlady.h"
#include "ui/model/menu.h"
#include "ui/model/registry.h"
#include "ui/model/vysled.h"
#include "ui/qt/views.h"
#include "xbase/text/strings.h"
#include "xbase/vars/object.h"

namespace trav::qvaro {

using xb::Value;

namespace {

using View = std::function<ui::qt::FormView*(const std::shared_ptr<ui::Form>&)>;

// The view each form opens in; forms not named here take the generic one.
std::map<std::string, View>& views() {
  // Built on the first call, so it does not depend on the order in which static objects are set
  // up.
  static std::map<std::string, View> v;
  return v;
}

std::string letterArg(const std::vector<Value>& a, const char* fallback) {
  // A text argument is trimmed and upper-cased, so " v " gives "V". The fallback stands in for a
  // missing or non-text argument only; an empty text stays empty.
  return !a.empty() && a[0].isText() ? xb::upper(xb::alltrim(a[0].str())) : std::string(fallback);
}

}  // namespace

void registerDemoForms() {
  registerSales();  // the stock document form's classes with it
  registerOverviews();
  ui::registerForm("sklprvyd", [](const std::vector<Value>& a) -> std::shared_ptr<ui::Form> {
    auto f = std::make_shared<sklprvyd>();
    // Whatever is not "V" becomes "P", an empty text included, so prvyd holds one of these two
    // letters from here on.
    f->prvyd = letterArg(a, "P") == "V" ? "V" : "P";
    if (f->prvyd == "V") f->csekciaini = "vydaj";
    return f;
  });
  ui::registerForm("sklpredaj", [](const std::vector<Value>&) -> std::shared_ptr<ui::Form> {
    return std::make_shared<sklpredaj>();
  });
  ui::registerForm("s_karty", [](const std::vector<Value>&) -> std::shared_ptr<ui::Form> {
    // No class of its own: the general results browser is set up through its properties. Fields
    // and widths are parallel lists of six entries, skl_cislo beside 70 and druh beside 220, so a
    // change to one needs the same change in the other.
    auto f = std::make_shared<ui::frm_vysled>();
    f->Name = "s_karty";
    f->Caption = "Skladové karty";
    f->calias = "druh_skl";
    f->grddefapolia = "skl_cislo,druh,jkpov,mer_jed,p_cdi,stav";
    f->grddefavelkost = "70,220,110,40,80,80";
    f->Olecbo.cdaba = "DRUH_SKL";
    return f;
  });
  ui::registerForm("frm_obrmesn", [](const std::vector<Value>&) -> std::shared_ptr<ui::Form> {
    return std::make_shared<frm_obrmesn>();
  });
  ui::registerForm("frm_obrmes", [](const std::vector<Value>&) -> std::shared_ptr<ui::Form> {
    return std::make_shared<frm_obrmes>();
  });
  // The cast is unchecked, so this key must stay the one whose factory above makes a sklprvyd.
  views()["sklprvyd"] = [](const std::shared_ptr<ui::Form>& f) {
    return trav::qt::openDocument(std::static_pointer_cast<sklprvyd>(f));
  };
  views()["sklpredaj"] = [](const std::shared_ptr<ui::Form>& f) {
    return trav::qt::openSklpredaj(std::static_pointer_cast<sklpredaj>(f));
  };
}

ui::qt::FormView* openRegisteredForm(const std::string& name, const std::vector<Value>& args) {
  std::shared_ptr<ui::Form> form = ui::makeForm(name, args);
  if (!form) return nullptr;
  // a form opened by name answers to that name
  if (form->Name.empty()) form->Name = name;
  // The name is lower-cased for the lookup, so keys in views() must be written in lower case.
  auto v = views().find(xb::lower(name));
  return v != views().end() ? v->second(form) : ui::qt::openForm(form);
}

void registerDemoProgram(std::function<void(const std::string&)> status) {
  xb::registerRoutine("DEMOM", [](std::vector<Value>&) {
    ui::Menus& m = ui::menus();
    // The action keeps its own copy of the arguments but only the pointer of the name, so the name
    // must outlive the menu, as a string literal does.
    auto open = [](const char* name, std::vector<Value> args = {}) {
      return [name, args] { openRegisteredForm(name, args); };
    };
    m.definePad("sklad", "\\<Sklad", "ALT+S");
    ui::Popup& sklad = m.definePopup("sklad");
    // The bar number joins a bar to its action; bar 4 is a separator and takes a number without
    // having one.
    sklad.defineBar(1, "\\<Príjemka", "Príjem tovaru na sklad");
    sklad.onSelection(1, open("sklprvyd", {Value::character("P")}));
    sklad.defineBar(2, "\\<Výdajka", "Výdaj tovaru zo skladu");
    sklad.onSelection(2, open("sklprvyd", {Value::character("V")}));
    sklad.defineBar(3, "P\\<redaj", "Predaj v hotovosti a na faktúru");
    sklad.onSelection(3, open("sklpredaj"));
    sklad.defineBar(4, "\\-");
    sklad.defineBar(5, "Skladové \\<karty", "Zoznam skladových kariet");
    sklad.onSelection(5, open("s_karty"));
    sklad.defineBar(6, "Prehľad odberov podľa p\\<artnerov", "Odbery a tržby po mesiacoch podľa partnerov");
    sklad.onSelection(6, open("frm_obrmesn"));
    sklad.defineBar(7, "Prehľad odberov podľa ka\\<riet", "Odbery a tržby po mesiacoch podľa kariet");
    sklad.onSelection(7, open("frm_obrmes"));
    m.onPad("sklad", "sklad");

    m.definePad("program", "\\<Program", "ALT+G");
    ui::Popup& program = m.definePopup("program");
    program.defineBar(1, "\\<O programe", "O programe");
    program.onSelection(1, [] {
      // The application is fetched at the click and not captured, so the menu does not keep it
      // alive and a pick without one does nothing.
      if (auto app = oapp()) app->about();
    });
    program.defineBar(2, "\\-");
    program.defineBar(3, "\\<Koniec", "Ukončenie práce s programom");
    program.onSelection(3, [] {
      if (auto app = oapp()) app->koniec(true);
    });
    m.onPad("program", "program");
    m.touch();
    return Value::logical(true);
  });
  xb::registerRoutine("skladstart", [status](std::vector<Value>&) {
    auto app = oapp();
    if (app && status)
      status("Firma: " + xb::alltrim(app->cmenofirmy) + "   Používateľ: " + xb::alltrim(app->cuzivatel));
    return Value::logical(true);
  });
}

}  // namespace trav::qvaro
