// The movement chooser's Valid: switches the form between invoice mode
// (every code but "02" and "08"), cash mode ("02") and card mode ("08"), and
// the button rules that follow whether the document has lines.
#include "sales/predaj_hlavicka.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"

#include "frame/opendbf.h"

#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using predaj::B;
using predaj::Nset;
using predaj::S;
using predaj::trim;
using predaj::sumadispleja;
using xb::Value;

namespace {

std::string upper(const std::string& s) { return xb::upper(s); }
bool has(const std::string& t, const char* p) { return t.find(p) != std::string::npos; }

}  // namespace

std::shared_ptr<xb::Object> sklpredaj::exdisplay() const {
  if (!xb::vars().exists("oexdisp")) return nullptr;
  Value d = xb::vars().get("oexdisp");
  return d.kind() == xb::Kind::Object ? d.obj() : nullptr;
}

// The partner's D or N outranks the s_fadph setting: with s_fadph on and N for the partner the
// result is false. Any other value, blank included, leaves the setting in force.
bool sklpredaj::vdphcenach() const {
  bool sdph = B("s_fadph");
  if (trim(cparttyp_fadph) == "D") sdph = true;
  if (trim(cparttyp_fadph) == "N") sdph = false;
  return sdph;
}

void sklpredaj::cenuroven_predvolena(const char* setting) {
  if (!trim(cpartcenuroven).empty()) return;
  std::string u = trim(S(setting));
  if (u.empty() || u == "S") return;  // "S" keeps the warehouse's level
  Cbocenuroven.selectValue(Value::character(u));
}

// Selects the default warehouse, then locks or frees the chooser by the zmena setting. A locked
// chooser makes the method return at once, so after a default set with zmena off the next call
// does nothing until something enables Vskladu again, as tlacidla_pravidla can.
void sklpredaj::sklad_predvoleny(bool arg, const char* sklad, const char* zmena) {
  if (!B("s_skl") || !lpovolzmenuskladu || arg || lzakazzmskladu || !Vskladu.Enabled) return;
  std::string s = S(sklad);
  if (!trim(s).empty()) Vskladu.selectValue(Value::character(s));
  Vskladu.Enabled = B(zmena);
}

// The form can arrive here from any earlier mode, so whatever a branch does not set keeps that
// mode's state; a new control usually needs a line in each branch. The branches must also fill
// ctypobratu before step 10 looks it up, and the button rules at the end override Enabled flags
// set on the way.
void sklpredaj::vobratu_valid(bool arg) {
  ++vobratuValidy;
  ui::FormSession in(this);
  const std::string kod = pohyb();
  const bool hotkarta = kod == "02" || kod == "08";
  // 1. The external display starts the new mode blank with the total.
  if (auto o = exdisplay()) {
    if (o->hasProperty("lblok")) o->set("lblok", Value::logical(false));
    const Value prazdny = Value::character(std::string(20, ' '));
    const Value suma = Value::character(sumadispleja(Display.nsdph, 20));
    o->set("criadok1", prazdny);
    o->set("criadok2", suma);
    if (o->hasMethod("displaytext")) o->call("displaytext", {prazdny, suma});
    // The total stays in criadok2 just for the displaytext call; afterwards the object holds two
    // blank rows.
    o->set("criadok2", prazdny);
  }
  // 2. A register receipt takes no stock or invoice number: give back the
  // reserved ones.
  if (hotkarta && !lnewdlisthned) {
    // Blanking c_newvydd after zrusblok keeps a later switch between 02 and 08 from releasing the
    // same number again; the ten blanks in faktura do this for the invoice number.
    if (!trim(c_newvydd).empty()) {
      Autcisl->zrusblok();
      c_newvydd.clear();
    }
    if (!trim(fa->faktura).empty()) {
      if (Autcisfak) Autcisfak->zrusblok();
      fa->faktura = std::string(10, ' ');
    }
  }
  // 3.
  Skl->lzaokzaklad = true;
  if (upper(trim(S("e_region"))) == "SK" && cdbdokl != "o_dokl" && !lciznovu) Skl->lkontlimit = true;
  if (lrezimupravy) lzakazzmskladu = true;
  // 4. Domestic reverse charge follows the partner, never on a receipt.
  if (hotkarta) {
    Skl->ldph_tp = false;
  } else if (B("ldph")) {
    // The partner cursor may stand on another row, so its key must equal the header's partner
    // before its drc counts. The drc test is a prefix match: one beginning with SK passes, one
    // beginning with CZ does not.
    xb::Cursor* p = session().cursor("partner");
    if (p && !p->eof() && !trim(fa->partner).empty() && trim(poleText(*p, "partner")) == trim(fa->partner) &&
        trim(poleText(*p, "drc")).rfind("SK", 0) == 0)
      Skl->ldph_tp = true;
  }
  const std::string tf = upper(trim(typfiskal));
  auto rodinypokladne = [&] {
    Skl->hlcicenasdanou = B("s_hodph");
    // The codes are looked for anywhere in typfiskal, so EFOX covers both E_EFOX and EUROEFOX. A
    // hit turns hlcicenasdanou on whatever s_hodph says; for EASYPOS below, s_hodph still decides.
    for (const char* r : {"EURO", "VAR", "FISPRO", "LLARIK", "EFOX", "NEFISK"})
      if (has(tf, r)) Skl->lvyp_ecr = Skl->hlcicenasdanou = true;
    if (has(tf, "EASYPOS")) {
      Skl->lzaokzaklad = false;
      if (Skl->hlcicenasdanou) Skl->lvyp_ecr = true;
    }
  };
  auto dnesnydatum = [&] {
    if (lrezimupravy) return;
    Txtdatum.Enabled = false;
    fa->datum = Value::date(xb::today());
    Txtdatum.setValue(fa->datum);
  };
  auto cenuroven = [&] {
    // A chooser that is already disabled stays so: the setting can close it here but not open it.
    if (Cbocenuroven.Enabled) Cbocenuroven.Enabled = B("s_hozcu");
    cenuroven_predvolena("s_hoccu");
  };
  const bool eur = upper(trim(S("e_mena"))) == "EUR";
  if (!hotkarta) {
    // 5. Invoice mode.
    if (B("s_cever")) {
      lzlavavp = false;
      Chkvpuse.Visible = false;
      Vyb_partner.lvpuse = false;
    }
    Display.nfarba_assign(int(Nset("s_fadiff", 65280)));
    Display.nfarpod_assign(int(Nset("s_fadifb", 0)));
    Skl->hlcicenasdanou = false;
    if (kod == "01" || kod == "91") {
      if (vdphcenach()) {
        Skl->hlcicenasdanou = true;
        npr_c_assign(2);
      }
      Chkdobropis.Visible = true;
    } else {
      // The box is cleared and its change handler run before it is hidden, so a choice ticked
      // under 01 does not stay in force unseen in another movement.
      Chkdobropis.setValue(Value::logical(false));
      chkdobropis_interactivechange();
      Chkdobropis.Visible = false;
    }
    Skl->lvyp_ecr = false;
    // Later assignments win: a filled s_ulfmd replaces s_utfmd, ctypfaskl replaces either when
    // s_utfmd is SKL, and a filled ctypfapart beats them all.
    ctypobratu = trim(S("s_ulfmd")).empty() ? S("s_utfmd") : S("s_ulfmd");
    if (upper(trim(S("s_utfmd"))) == "SKL" && !trim(ctypfaskl).empty()) ctypobratu = ctypfaskl;
    if (!trim(ctypfapart).empty()) ctypobratu = ctypfapart;
    Cmddoklad.Enabled = true;
    Txtdoklad.setValue(Value::character(c_newvydd));
    Txtdoklad.Enabled = true;
    Cmdhot.Enabled = Cmdsek.Enabled = false;
    Txtdatum.Enabled = lpovolzmenitdatum;
    if (Tlretax) Tlretax->luver = false;
    if (kod == "01") {
      Txtfaktura.Enabled = Lblfaktura.Enabled = true;
      Skl->lzaok14 = B("u_ofzaok") && !eur;
    }
    Cmdvfakt.Enabled = false;
    if (Cbocenuroven.Enabled) Cbocenuroven.Enabled = B("s_fazcu");
    cenuroven_predvolena("s_faccu");
    sklad_predvoleny(arg, "s_facskl", "s_fazskl");
    Txtzlava.Visible = Lblzlavap.Visible = B("s_fazla");
    if (!lnewdlisthned) Txtdoklad.Enabled = false;
  } else if (kod == "02") {
    // 6. Cash mode.
    if (B("s_cever")) validhod_dopln();
    Cmdhot.Enabled = true;
    Cmdsek.Enabled = !lblokcmd;
    rodinypokladne();
    Display.nfarba_assign(int(Nset("s_fadihf", 65280)));
    Display.nfarpod_assign(int(Nset("s_fadihb", 0)));
    ctypobratu = trim(S("s_ulhmd")).empty() ? S("s_uthmd") : S("s_ulhmd");
    Cmddoklad.Enabled = Cmdzarad.Enabled = false;
    Txtdoklad.setValue(Value::character(c_newpokld));
    Txtdoklad.Enabled = false;
    Cmdhot.Enabled = true;
    dnesnydatum();
    if (Tlretax) Tlretax->luver = false;
    Txtfaktura.Enabled = Lblfaktura.Enabled = Cmdvfakt.Enabled = false;
    cenuroven();
    sklad_predvoleny(arg, "s_hocskl", "s_hozskl");
    Txtzlava.Visible = Lblzlavap.Visible = B("s_hozla");
    Skl->lzaok14 = !eur;
  } else if (!lnofm) {
    // 7. Card mode; the display, the invoice field and its buttons stay.
    Cmdsek.Enabled = true;
    // lblokcmd shuts the button of the other payment: cash mode closes Cmdsek, card mode Cmdhot.
    // With lnofm set, 08 skips this branch and these controls keep their earlier state.
    Cmdhot.Enabled = !lblokcmd;
    rodinypokladne();
    ctypobratu = S("s_utumd");
    Txtdoklad.setValue(Value::character(c_newpokld));
    Txtdoklad.Enabled = false;
    dnesnydatum();
    if (Tlretax) Tlretax->luver = true;
    cenuroven();
    sklad_predvoleny(arg, "s_hocskl", "s_hozskl");
    Txtzlava.Visible = Lblzlavap.Visible = B("s_hozla");
    Skl->lzaok14 = !eur;
  }
  // 8. Foreign currency only on invoices.
  if ((kod == "01" || kod == "91") && B("s_fadev")) {
    Vyb_meny.Visible = Txtkurz.Visible = true;
  } else {
    Vyb_meny.Visible = Txtkurz.Visible = false;
    // A currency left from an earlier invoice must go too, so it is blanked and the chooser's
    // Valid is run after the blanking.
    cmena.clear();
    Vyb_meny.Valid();
  }
  // 9.
  Skl->ncenuroven = xb::val(Cbocenuroven.Value.isText() ? Cbocenuroven.Value.str() : std::string("1"));
  // 10. The revenue's document type and account.
  xb::Cursor* t = session().cursor("typydokl");
  if (!t && opendbf(Value::character("typydokl"), Value::number(1))) t = session().cursor("typydokl");
  if (!t) return;
  const std::string hladany = trim(ctypobratu);
  // The scan is spared when the cursor already stands on the wanted type. If no undeleted row has
  // it, the method ends with cucetpredpis unchanged.
  if (t->eof() || trim(poleText(*t, "typobratu")) != hladany) {
    bool found = false;
    for (t->goTop(); !t->eof(); t->skip())
      if (!t->deleted() && trim(poleText(*t, "typobratu")) == hladany) {
        found = true;
        break;
      }
    if (!found) return;
  }
  cucetpredpis = poleText(*t, "ucet");
  // 11. The totals, which run the button rules for the new code.
  if (!lblokdisplay) {
    Display.n_zobraz_assign(Skl->ksuma().toDouble());
    tlacidla_pravidla();
  }
}

// Has the last word on the buttons after a movement change. Without lines in the document they are
// all closed; with lines, the code, edit mode and lblokcmd decide which ones open. The final step
// is the exception: in edit mode Cmdzarad follows l_zakazulozit alone, lines or not.
void sklpredaj::tlacidla_pravidla() {
  const std::string kod = pohyb();
  // 1.
  if (lpovolzmenuskladu) Vskladu.Enabled = kod == "01" ? B("s_fazskl") : B("s_hozskl");
  if (!Skl->lcinieprazdny) {
    // 2.
    Cmdzarad.Enabled = Cmddl.Enabled = Cmddoklad.Enabled = Cmdhot.Enabled = Cmdsek.Enabled = false;
  } else {
    // 3.
    Cmdzarad.Enabled = Cmddl.Enabled = true;
    Cmddoklad.Enabled = kod == "01";
    if (kod == "02" || kod == "08" || kod == "15") {
      // On 02, 08 and 15 plain posting is open just when lnofm is set and the register is not
      // RETCZ; otherwise the payment buttons are the way on.
      Cmdzarad.Enabled = lnofm && upper(trim(typfiskal)) != "RETCZ";
      if (lrezimupravy) {
        Cmdhot.Enabled = Cmdsek.Enabled = false;
      } else if (lblokcmd) {
        if (kod == "02") Cmdhot.Enabled = true, Cmdsek.Enabled = false;
        if (kod == "08") Cmdsek.Enabled = true, Cmdhot.Enabled = false;
      } else {
        Cmdhot.Enabled = Cmdsek.Enabled = true;
      }
    } else {
      Cmdhot.Enabled = Cmdsek.Enabled = false;
    }
  }
  // 4.
  if (lrezimupravy) Cmdzarad.Enabled = !l_zakazulozit;
}

void sklpredaj::vskladu_init() {
  if (Vskladu.ListCount() < 2) lzakazzmskladu = true;
}

void sklpredaj::vskladu_interactivechange(const Value& movement) {
  (void)movement;
  ++vskladuZmeny;
  // The stock document form's change: numbering, account, invoice type,
  // price level, key use and the movement list of the warehouse.
  vskladu_zmena();
  skladzmena();
  // A blank choice stands for all warehouses; issuing from several also needs s_pvvc.
  const bool vsetky = trim(Vskladu.Value.isText() ? Vskladu.Value.str() : std::string()).empty();
  lvydajviacskl = vsetky && B("s_pvvc");
  Skl->lvydajzviacskladov = lvydajviacskl;
  // Runs after vskladu_zmena, which deals with the movement list, so the prescribed movement is
  // the one left selected.
  if (!trim(cpovindrobr).empty()) nastavpohyb(cpovindrobr);
  if (!lrezimupravy && Nset("s_prstr") == 1 && !trim(S("s_hfstr")).empty())
    Vyb_stred.txtprij.setValue(Value::character(S("s_hfstr")));
}

void sklpredaj::display_nsdph_assign(const Value& v) {
  if (!v.isNumeric()) return;
  if (v.toDouble() == Display.nsdph) return;
  Display.nsdph = v.toDouble();
  // The code is compared as a number: 02 gives 2 and passes, 01 gives 1 and does not.
  if (xb::val(pohyb()) > 1 && Nset("r_papier", 1) == 2) exdisplay_zobraz();
}

}  // namespace trav
