// The document form's keys, activation and closing, and its assignment hooks.
#include "documents/sklprvyd.h"
#include "documents/terminal_exchange.h"

#include <algorithm>

#include "documents/e_dphset.h"
#include "documents/sklprvyd_internal.h"
#include "stockui/odlozene_formy.h"
#include "eshop/webapi.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace prvyd;

// --- keys, activation, closing ------------------------------------------------

void sklprvyd::KeyPress(int code, int shift) {
  // The first matching branch takes the key, and Form::KeyPress() still runs at the end, so
  // NoDefault() is what marks a key as used up.
  ui::Control* focus = ActiveControl();
  // The focus may be on the grid itself, on its child or on a grandchild; without a focused
  // control inGrid is false.
  const bool inGrid = focus && (focus == &Grid || focus->parent() == &Grid ||
                                (focus->parent() && focus->parent()->parent() == &Grid));
  if (inGrid && code == 147) {
    NoDefault();
    zruszaznam();
  } else if (inGrid && code == '+') {
    NoDefault();
    pridajzaznam(true);
    ui::keyboard().type("{HOME}{DEL}");
  } else if (inGrid && code == 11) {
    NoDefault();
    Cmddoklad.SetFocus();
  } else if (!inGrid && code == 21) {
    NoDefault();
    Grid.SetFocus();
  } else if (inGrid && code == -1 && lkbdr && aktivujdruh()) {
    NoDefault();  // the quick item picker takes F2
  } else if (inGrid && code == -1 && f2vyber()) {
    // Reached with lkbdr off or after aktivujdruh() returned false; when f2vyber() returns false
    // as well, the key keeps its default.
    NoDefault();
  } else if (inGrid && code == ui::key::Enter && Grid.cellEditing()) {
    NoDefault();
    enterdalej();
  }
  ui::Form::KeyPress(code, shift);
}

// The key label is global and holds the form by a weak pointer, so it does not keep the form alive
// and does nothing once the form is gone. Deactivate() reverses the label, both public flags and
// the scanner start.
void sklprvyd::Activate() {
  std::weak_ptr<xb::Object> me = shared_from_this();
  ui::keyboard().onKeyLabel("CTRL+DEL", [me] {
    if (auto f = std::dynamic_pointer_cast<sklprvyd>(me.lock())) {
      ui::FormSession in(f.get());
      // KeyPress() is called directly here, outside a key event, so the NoDefault mark it may
      // leave is taken off straight after. With the focus outside the grid, code 147 does not
      // reach zruszaznam().
      f->KeyPress(147, ui::key::Ctrl);
      f->takeNoDefault();
      f->refreshBound();
    }
  });
  xb::vars().declarePublic("ltlbprop").value = Value::logical(false);
  xb::vars().declarePublic("lcijeform").value = Value::logical(true);
  obnovtoolbar();
  snimacespusti();
}

void sklprvyd::Deactivate() {
  ui::keyboard().onKeyLabel("CTRL+DEL", std::function<void()>{});
  xb::vars().declarePublic("ltlbprop").value = Value::logical(true);
  xb::vars().declarePublic("lcijeform").value = Value::logical(false);
  obnovtoolbar();
  snimacezastav();
}

// True lets the form close, false keeps it open. A new document can raise two separate questions,
// one for filled lines and one for a printed document; an edited one closes without asking and
// drops the filter on skl_dokl.
bool sklprvyd::QueryUnload() {
  if (lkoniecoverene) return true;
  ui::FormSession in(this);
  obnovtoolbar();
  if (!lrezimupravy) {
    int lines = 0;
    if (xb::Cursor* c = skv()) {
      // Counting moves the record pointer, so the record is remembered; 0 stands for end of file,
      // where there is nothing to return to.
      const uint32_t at = c->eof() ? 0 : c->recno();
      for (c->goTop(); !c->eof(); c->skip())
        if (!xb::alltrim(c->get("sklcis").str()).empty()) ++lines;
      if (at) c->go(at);
    }
    if (lines > 0 && xb::messageBox("Doklad obsahuje položky !\r\nChcete ukončiť doklad bez zaradenia položiek ?",
                                    xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond,
                                    "Koniec zadávania") != xb::mb::AnswerYes)
      return false;
    if (fa->luzsktlac &&
        xb::messageBox("Doklad už bol vytlačený !!!\r\nChcete aj napriek tomu ukončiť doklad bez zaradenia položiek ?",
                       xb::mb::YesNo + xb::mb::IconStop + xb::mb::DefaultSecond, "Koniec zadávania") != xb::mb::AnswerYes)
      return false;
  } else if (xb::Cursor* d = xb::session().cursor("skl_dokl")) {
    d->setFilter("");
  }
  return true;
}

void sklprvyd::Destroy() {
  // Position, reservations and settings are handled while the form's members still exist; the base
  // Destroy() comes last.
  Winpos->savewindpos(*this);
  // Cleared here as well, so the label goes even if Deactivate() did not run before.
  ui::keyboard().onKeyLabel("CTRL+DEL", std::function<void()>{});
  if (xb::vars().exists("fa") && xb::vars().get("fa").kind() == xb::Kind::Object) xb::vars().release("fa");
  e_dphset(Value::number(nastavenieN("e_rok", xb::year(xb::today()))));
  if (!carchadr.empty() && !cpathfirma.empty()) xb::os::setDefaultFolder(cpathfirma);
  if (keepsReservations()) sqlExec("delete from _skvrez where id_skv = ?", {Value::character(Skl->id_skv)});
  if (auto app = oapp()) app->domenu();
  ui::Form::Destroy();
}

// The form's result is lvysl, which zaradenie() sets to the outcome of the last posting it tried.
Value sklprvyd::Unload() { return Value::logical(lvysl); }

void sklprvyd::Click() {
  if (pausing_) pauseBroken_ = true;
  ui::Form::Click();
}

// --- assignment hooks -------------------------------------------------------

void sklprvyd::nczlavaperc_assign(double v) {
  nczlavaperc = v;
  // The discount goes into fa before ksuma() is asked for the total to display.
  fa->zlava = v;
  if (!lblokdisplay) Display.set("n_zobraz", Value::number(Skl->ksuma().toDouble()));
}

void sklprvyd::grdynamicbackcolor_assign(const std::string& v) {
  grdynamicbackcolor = v;
  Grid.setDynamicBackColor(v);
}

void sklprvyd::lponuka_assign(bool v) {
  lponuka = v;
  Skl->lponuka = v;
  // Set on both switching on and switching off.
  lnerusnula = true;
}

void sklprvyd::lclassic_assign(bool v) {
  lclassic = v;
  grid_zmeny();
  rozloz();
}

void sklprvyd::lpovolzmendatum_assign(bool v) {
  lpovolzmendatum = v;
  Txtdatum.Enabled = v;
}

void sklprvyd::lzobrazdatsp_assign(bool v) {
  lzobrazdatsp = v;
  // Old marks are removed first, so setting true twice leaves one 'Y': "AYB" becomes "ABY" with
  // true and "AB" with false.
  czobrpolia.erase(std::remove(czobrpolia.begin(), czobrpolia.end(), 'Y'), czobrpolia.end());
  if (v) czobrpolia += "Y";
}

void sklprvyd::lnoceny_assign(bool v) {
  lnoceny = v;
  // Columns count from 1 and are found by their data source, not by caption. Setting false makes
  // each matching column visible, whatever hid it before.
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (xb::lower(Grid.column(i)->ControlSource).find("cena") != std::string::npos) Grid.column(i)->Visible = !v;
}

void sklprvyd::npocetdok_assign(double v) {
  npocetdok = v;
  // The caption is capped to fit two digits while npocetdok keeps the real count: 5 gives "e-Dok.
  // (5)", 120 gives "e-Dok. (99)", and 0 removes the brackets.
  Cmdedok.Caption = v > 0 ? "e-Dok. (" + xb::alltrim(xb::str(std::min(v, 99.0), 2, 0)) + ")" : "e-Dok.";
}

void sklprvyd::ltabaktreba_assign(bool v) {
  ltabaktreba = v;
  Cmdtabak.Enabled = v;
}

}  // namespace trav
