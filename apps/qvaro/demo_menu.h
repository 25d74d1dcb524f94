// The bundled installation's own application program: the suite's menu
// programs and start routines lie outside this system, so QVARO brings a
// small menu program `DEMOM` and the start routine of its application
// letter. Every form the menu opens is registered by name in the form
// registry and opened through its own view inside the main window.
//
// Menu bar of DEMOM:
//   Sklad     Príjemka, Výdajka (the stock document form for a receipt and
//             for an issue), Predaj (the sales form), Skladové karty (the
//             results browser over the stock cards), Prehľad odberov podľa
//             partnerov / podľa kariet (the stock overviews)
//   Program   O programe (the about box), Koniec (the end of work, asking
//             first; with a form open it closes that form first)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace ui {
class Form;
namespace qt {
class FormView;
}
}  // namespace ui

namespace trav::qvaro {

// The menu program as `oapp.cappmenu` names it.
inline constexpr const char* kDemoMenu = "DEMOM.MPR";

// The forms of the suite by name: "sklprvyd" (argument: the direction, "P"
// a receipt, "V" an issue), "sklpredaj", "s_karty" (the results browser of
// the stock cards), "frm_obrmesn" and "frm_obrmes".
void registerDemoForms();
// Makes the form registered as `name` and opens it through its own view;
// nullptr when there is no such form or it refused to open.
ui::qt::FormView* openRegisteredForm(const std::string& name, const std::vector<xb::Value>& args = {});

// Registers the menu program `DEMOM` and the start routine `skladstart`,
// which puts the firm and the user on the status line through `status`.
void registerDemoProgram(std::function<void(const std::string&)> status);

}  // namespace trav::qvaro
