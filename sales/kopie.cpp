// Around the printing of a sale: the customer displays, the zero-price check
// before a receipt, the bottle-return vouchers of the sale and the
// loyalty-point discount.
#include "sales/predaj_hlavicka.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"

#include <cmath>

#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using predaj::S;
using predaj::trim;
using predaj::sumadispleja;
using xb::Value;

void sklpredaj::exdisplay_zobraz() {
  if (pohyb() == "01") return;
  auto oex = exdisplay();
  bool efoxdisp = xb::vars().exists("oefoxdisp") && xb::vars().get("oefoxdisp").kind() == xb::Kind::Object;
  if (!oex && !efoxdisp && !tlefox && !tlvaros) return;
  const Value riadok1 =
      Value::character(trim(Display.Lblco.Caption) == "Vrátiť" ? "Vrátiť" : "Celkom");
  std::string riadok2 = sumadispleja(Display.nsdph, 16);
  if (oex) {
    riadok2 = sumadispleja(Display.nsdph, 20);
    if (oex->hasProperty("lblok")) oex->set("lblok", Value::logical(false));
    if (oex->hasMethod("displaytext")) oex->call("displaytext", {riadok1, Value::character(riadok2)});
    if (oex->hasProperty("lblok")) oex->set("lblok", Value::logical(true));
  }
  if (tlefox && tlefox->hasMethod("display_text")) tlefox->call("display_text", {riadok1, Value::character(riadok2)});
  if (tlvaros && tlvaros->hasMethod("display_text"))
    tlvaros->call("display_text", {Value::character("=" + xb::str(Display.nsdph, 15, 2))});
}

bool sklpredaj::kontrola_cenysdph() {
  ui::FormSession in(this);
  xb::Cursor* skv = session().cursor("skv");
  if (!skv) return true;
  const uint32_t rec = skv->eof() ? 0 : skv->recno();
  std::string zoznam;
  for (skv->goTop(); !skv->eof(); skv->skip()) {
    if (skv->deleted() || trim(poleText(*skv, "sklcis")).empty()) continue;
    Value c = skv->fieldIndex("cenasdph") >= 0 ? skv->get("cenasdph") : Value::number(0);
    if (c.toDouble() != 0) continue;
    zoznam += "\r\n" + trim(poleText(*skv, "sklcis")) + " " + trim(poleText(*skv, skv->fieldIndex("nazov") >= 0 ? "nazov" : "druh"));
  }
  if (rec) skv->go(rec);
  if (zoznam.empty()) return true;
  xb::messageBox("Na doklade sa nachádza položka s nulovou predajnou cenou s DPH !" + zoznam +
                     "\r\nOpravte a skúste znovu !!!",
                 xb::mb::IconStop, "Kontrola položiek dokladu");
  return false;
}

std::string sklpredaj::rvm_zisti() {
  ui::FormSession in(this);
  rvm_eans.clear();
  if (trim(S("s_petrc")).empty()) return rvm_eans;
  xb::Cursor* skv = session().cursor("skv");
  if (!skv || skv->fieldIndex("sn_in") < 0) return rvm_eans;
  for (skv->goTop(); !skv->eof(); skv->skip()) {
    if (skv->deleted()) continue;
    std::string kod = trim(poleText(*skv, "sn_in"));
    if (!kod.empty()) rvm_eans += (rvm_eans.empty() ? "" : ",") + kod;
  }
  skv->goTop();
  return rvm_eans;
}

void sklpredaj::lzlavavp_assign(bool v) {
  lzlavavp = v;
  if (v) {
    nvpzlava = Vyb_partner.nvpdisp;
    if (nvpzlava > ncprcbezzlsdph) nvpzlava = std::floor(ncprcbezzlsdph - 0.01);
  } else {
    nvpzlava = 0;
  }
  fa->zlava_vp = nvpzlava;
  if (!lblokdisplay) Display.n_zobraz_assign(Skl->ksuma().toDouble());
}

}  // namespace trav
