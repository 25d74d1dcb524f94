#include "sales/sklprvyd_zaklad.h"

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

std::string poleText(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return {};
  Value v = c.get(f);
  return v.isText() ? v.str() : std::string();
}

void vobratu::naplnlist() {
  Clear();
  RowSourceType = 0;
  ColumnCount = 2;
  BoundColumn = 2;
  xb::Cursor* c = xb::session().cursor("skl_kfg");
  if (!c && opendbf("skl_kfg")) c = xb::session().cursor("skl_kfg");
  int row = 0;
  auto addRow = [&](const std::string& t, const std::string& code) {
    AddItem(t);
    ++row;
    AddListItem(code, row, 2);
  };
  if (c) {
    for (c->goTop(); !c->eof(); c->skip()) {
      if (c->deleted()) continue;
      std::string code = xb::alltrim(poleText(*c, "c_poh"));
      bool predaj = c->fieldIndex("predaj") >= 0 && c->get("predaj").asBool();
      bool pouz = c->fieldIndex("pouz") < 0 || c->get("pouz").asBool();
      if (prvyd == "VP") {
        if (xb::alltrim(poleText(*c, "pr_vyd")) != "V" || !predaj) continue;
      } else if (xb::alltrim(poleText(*c, "pr_vyd")) != prvyd) {
        continue;
      }
      if (lbuffer && code != "02") continue;
      if (!pouz && !(lajtrzby && predaj)) continue;
      if (!lajhot && (code == "02" || code == "08")) continue;
      addRow(xb::alltrim(poleText(*c, "pohyb")), code);
    }
  }
  if (prvyd == "VP" && xb::setting<bool>("s_dafa", false)) addRow("Zberná faktúra", "91");
  if (ListCount() > 0) selectValue(boundValue(1));
}

void vobratu::znovu() { naplnlist(); }

void vskladu::naplnlist() {
  Clear();
  RowSourceType = 0;
  ColumnCount = 2;
  BoundColumn = 2;
  int row = 0;
  if (!cprvyitem.empty()) {
    AddItem(cprvyitem);
    AddListItem("   ", ++row, 2);
  }
  if (xb::Cursor* c = xb::session().cursor("sklady")) {
    for (c->goTop(); !c->eof(); c->skip()) {
      AddItem(xb::alltrim(poleText(*c, "nazov")));
      AddListItem(poleText(*c, "sklad"), ++row, 2);
    }
  }
  if (ListCount() == 0) {
    AddItem("Sklady nie sú členené");
    Enabled = false;
  }
}

XB_DEFINE_CLASS(vobratu, vyberhlav, b) {
  b.prop("prvyd", &vobratu::prvyd)
      .prop("lajhot", &vobratu::lajhot)
      .prop("lbuffer", &vobratu::lbuffer)
      .prop("lzaruka", &vobratu::lzaruka)
      .prop("lreklam", &vobratu::lreklam)
      .prop("luzavzak", &vobratu::luzavzak);
}
XB_DEFINE_CLASS(vskladu, vyberhlav, b) {
  b.prop("cprvyitem", &vskladu::cprvyitem).prop("sklad_nazov", &vskladu::sklad_nazov).prop("lpovoluser", &vskladu::lpovoluser);
}
}  // namespace trav
