// The header side of the stock document form: the choosers' lists, the
// enabling of posting, printing and the warehouse chooser by the document's
// content, and the stock of the lines in the chosen warehouse.
#include <map>

#include "documents/sklprvyd.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The form's engine: its "document has lines" flag acts in the form.
class prvskladengine : public skladengine {
 public:
  std::function<void(bool)> naZmenu;
  void lcinieprazdny_assign(bool v) override {
    lcinieprazdny = v;
    if (naZmenu) naZmenu(v);
  }
};

}  // namespace

std::shared_ptr<skladengine> sklprvyd::novyengine() { return std::make_shared<prvskladengine>(); }

void sklprvyd::pripravvyber() {
  if (auto* e = dynamic_cast<prvskladengine*>(Skl.get()))
    e->naZmenu = [this](bool v) { lcinieprazdny_assign(v); };
  Vobratu.prvyd = prvyd == "P" ? "P" : "V";
  Vskladu.naplnlist();
  Vobratu.naplnlist();
}

void sklprvyd::lcinieprazdny_assign(bool v) {
  const bool issue = prvyd == "V" && !lobjed;
  if (!v) {
    Cmdzarad.Enabled = lrezimupravy && !larchiv;
    if (issue && Skl->lkontrolastavu) {
      lpovolzmenuskladu = true;
      Vskladu.Enabled = true;
      Vyb_zak.Enabled = true;
    }
  } else {
    lpovolzmenuskladu = true;
    Cmdzarad.Enabled = !l_zakazulozit && !larchiv;
    if (issue && xb::upper(Name) == "S_PREDAJ" && xb::alltrim(fa->druhobratu) == "02") Cmdzarad.Enabled = false;
    if (issue && Skl->lkontrolastavu) {
      Vskladu.Enabled = false;
      lpovolzmenuskladu = false;
      const std::string s = xb::upper(xb::alltrim(fa->sklad));
      if (s == "RRR" || s == "XXX") Vyb_zak.Enabled = false;
    }
  }
  if (l_zakazulozit) Cmdzarad.Enabled = false;
}

void sklprvyd::nacitajstav(const std::string& sklad) {
  const std::string code = xb::alltrim(sklad);
  xb::Cursor* c = skv();
  if (code.empty() || !c || sql() || Vskladu.lnostav) return;
  xb::SelectGuard keep;
  xb::Cursor* d = xb::session().cursor("druh_skl");
  if (!d) try {
      if (opendbf(Value::character("druh_skl"))) d = xb::session().cursor("druh_skl");
    } catch (const std::exception&) {
    }
  if (!d) return;
  // The column name comes from the warehouse code: only a column the card
  // table really has is read.
  const std::string field = "stav" + xb::lower(code);
  if (d->fieldIndex(field) < 0) return;
  std::map<std::string, double> stav;
  const uint32_t dat = d->eof() ? 0 : d->recno();
  for (uint32_t r = 1; r <= d->reccount(); ++r) {
    d->go(r);
    if (!d->deleted()) stav[xb::alltrim(poleText(*d, "skl_cislo"))] = d->get(field).toDouble();
  }
  if (dat) d->go(dat);
  const uint32_t at = c->eof() ? 0 : c->recno();
  for (c->goTop(); !c->eof(); c->skip()) {
    const std::string no = xb::alltrim(poleText(*c, "sklcis"));
    if (no.empty()) continue;
    if (auto it = stav.find(no); it != stav.end()) c->replace("stav", Value::number(it->second));
  }
  if (at) c->go(at);
}

}  // namespace trav
