// The document form's lines: adding, removing and numbering them.
#include "documents/sklprvyd.h"
#include "documents/terminal_exchange.h"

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

// --- lines ------------------------------------------------------------------

void sklprvyd::renumber() {
  xb::Cursor* c = skv();
  if (!c) return;
  int n = 0;
  // The walk moves the record pointer, so the caller's place is kept by record number. 0 stands
  // for "was past the end", and then the pointer stays there.
  const uint32_t at = c->eof() ? 0 : c->recno();
  for (c->goTop(); !c->eof(); c->skip()) c->replace("por_c", Value::number(++n));
  if (at) c->go(at);
}

void sklprvyd::pridajzaznam(bool zklav) {
  ui::FormSession in(this);
  // The same flag stops adding and removing. lrezimupravy_assign raises it when an existing stock
  // document is opened with rights below 7.
  if (l_zakazulozit) return;
  xb::Cursor* c = skv();
  if (!c) return;
  // Without an order the cursor goes by record number, so goBottom below lands on the appended
  // row.
  c->setOrder("");
  int n = 0;
  for (c->goTop(); !c->eof(); c->skip()) ++n;
  xb::Row r;
  // The shown number comes from the lines walked, the id from reccount, which also counts deleted
  // records. With five records, two of them deleted, the new line gets por_c 4 and idr_skv 6, so
  // no removed line's id comes back.
  r.set("por_c", Value::number(n + 1)).set("idr_skv", Value::number(double(c->reccount() + 1)));
  if (lponuka) r.set("dan", Value::number(nastavenieZap("ldph") ? nastavenieN("dph2", 0) : 0));
  if (czobrazvyroba == "P") r.set("praca", Value::logical(true));
  if (czobrazvyroba == "V") r.set("vlvyrobok", Value::logical(true));
  c->appendRow(r);
  reservationRow(c->get("idr_skv").toDouble());
  if (zklav) {
    for (int i = 1; i <= Grid.ColumnCount(); ++i)
      if (xb::lower(Grid.column(i)->ControlSource).find("sklcis") != std::string::npos) {
        Grid.SetFocus();
        Grid.ActivateCell(Grid.rowOfRecord(c->recno()), i);
        break;
      }
  }
  c->goBottom();
  if (!zklav) {
    ui::keyboard().clearTypeahead();
    ui::keyboard().type("{DNARROW}");
  }
  if (xb::vars().type("oexdisp") == 'O') {
    auto d = xb::vars().get("oexdisp").obj();
    if (d && d->hasProperty("criadok1")) d->set("criadok1", Value::character("Medzisúčet"));
    if (d && d->hasProperty("criadok2")) d->set("criadok2", Value::character(xb::alltrim(xb::str(Display.nsdph, 12, 2))));
  }
  nrecno = c->recno();
  Grid.Refresh();
}

void sklprvyd::zruszaznam() {
  ui::FormSession in(this);
  if (l_zakazulozit) return;
  xb::Cursor* c = skv();
  if (!c || c->eof()) return;
  auto app = oapp();
  const bool override_ = rightsLevel() > 8 && app && xb::upper(xb::alltrim(app->ctypapl)) == "T";
  if (c->hasField("lblok") && c->get("lblok").asBool() && !override_) {
    xb::messageBox("Položka je blokovaná a nesmie sa zrušiť !", xb::mb::IconExclamation, "Zrušenie položky");
    return;
  }
  if (c->hasField("pripoj") && xb::lower(xb::alltrim(c->get("pripoj").str())) == "kalk") kalkpripoj("V");
  // Read before the deletion, because the clean-up of skv_tat at the end still needs it.
  const std::string item = xb::alltrim(c->get("sklcis").str());
  int count = 0;
  {
    const uint32_t at = c->recno();
    for (c->goTop(); !c->eof(); c->skip()) ++count;
    c->go(at);
  }
  // Removing the only line puts a new one in its place unless lvymazposl is set.
  if (count <= 1) {
    // The reservation goes first, while the cursor still stands on the line whose id it needs.
    dropReservationRow(c->get("idr_skv").toDouble());
    c->deleteCurrent();
    if (!lvymazposl) newLine(double(c->reccount() + 1));
    c->goTop();
  } else {
    dropReservationRow(c->get("idr_skv").toDouble());
    const uint32_t at = c->recno();
    c->deleteCurrent();
    // Stand on the next line, or on the previous one when the last was removed: of records 1, 2,
    // 3, removing 2 leads to 3 and removing 3 leads to 2.
    c->go(at);
    c->skip();
    if (c->eof()) {
      c->go(at);
      c->skip(-1);
    }
    if (c->eof() || c->deleted()) c->goTop();
    renumber();
  }
  if (nastavenieZap("e_tat"))
    if (xb::Cursor* t = xb::session().cursor("skv_tat"))
      for (uint32_t r = 1; r <= t->reccount(); ++r) {
        t->go(r);
        if (!t->deleted() && xb::alltrim(t->get("sklcis").str()) == item) t->deleteCurrent();
      }
  showTotal();
  nrecno = c->eof() ? 0 : c->recno();
  Grid.Refresh();
}

}  // namespace trav
