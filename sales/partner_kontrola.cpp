// The chosen partner applied to the sales form: invoice ban, price basis and
// level, discounts, payment method and movement, domestic reverse charge,
// OSS rates, the alcohol-licence warning, the loyalty block and the credit
// limit under the picker.
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"

#include "documents/e_dphset.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using predaj::B;
using predaj::Nset;
using predaj::S;
using predaj::trim;
using xb::Value;

namespace {

bool mapole(const xb::Cursor& c, const char* f) { return c.fieldIndex(f) >= 0; }
// A missing column, a null or a non-logical value all read as false, so the callers can test
// optional flags without checking the table structure first.
bool logicke(const xb::Cursor& c, const char* f) {
  if (!mapole(c, f)) return false;
  Value v = c.get(f);
  return v.kind() == xb::Kind::Logical && v.asBool();
}
// Reads a number from either a numeric or a text column; text goes through val. A missing column
// and other kinds of value give 0.
double num(const xb::Cursor& c, const char* f) {
  if (!mapole(c, f)) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : v.isText() ? xb::val(v.str()) : 0;
}
std::string text(const xb::Cursor& c, const char* f) { return poleText(c, f); }

// One number of the first row of a statement on the ad-hoc handle, the one
// value passed as the parameter ?ckluc; nullopt when no cursor was made. The
// cursor `alias` stays open.
std::optional<double> sqlcislo(const std::string& sql, const std::string& kluc, const std::string& alias) {
  auto app = oapp();
  auto params = [&](const xb::odbc::Marker& m) {
    // Marker names are compared in lower case, so ?cKluc and ?ckluc both receive the key. A marker
    // with another name is bound to null.
    return xb::lower(m.name) == "ckluc" ? Value::character(kluc) : Value::null();
  };
  if (xb::odbc::exec(int(app->sqlhndl2), sql, alias, params) < 0) return std::nullopt;
  // The answer may sit in a result set or in a cursor under the alias, so both places are tried.
  // An empty result or a first value that is not numeric gives 0; nullopt is kept for a failed
  // statement or no result at all. A caller that must tell "no row" from "zero" has to look at the
  // alias itself, as partnerlimit does.
  if (const xb::odbc::ResultSet* rs = xb::odbc::result(alias)) {
    if (!rs->rows.empty() && !rs->rows[0].empty() && rs->rows[0][0].isNumeric()) return rs->rows[0][0].toDouble();
    return 0.0;
  }
  if (xb::Cursor* c = xb::session().cursor(alias)) {
    c->goTop();
    if (!c->eof() && c->fieldCount() > 0 && c->get(0).isNumeric()) return c->get(0).toDouble();
    return 0.0;
  }
  return std::nullopt;
}

}  // namespace

void sklpredaj::txtprij_valid() {
  ui::FormSession in(this);
  // The picker validates against its own table, so that table is opened first when its alias is
  // not yet in use.
  if (!trim(Vyb_partner.cdaba).empty() && !session().used(trim(Vyb_partner.cdaba))) opendbf(trim(Vyb_partner.cdaba));
  // The picker's look-up runs validhod_dopln; then the partner is applied.
  Vyb_partner.validhodn();
  Vyb_partner.ukoncinakcia();
}

void sklpredaj::vypsaldo() {
  ui::FormSession in(this);
  const std::string cislo = trim(Vyb_partner.txtprij.Value.isText() ? Vyb_partner.txtprij.Value.str() : std::string());
  // The customer's open invoices only: the box shows receivables.
  Vyb_partner.nsaldo = cislo.empty() || !Data ? 0 : Data->vypsaldo(cislo, true);
}

void sklpredaj::partner_valid() {
  ++partnerValidy;
  txtprij_valid();
}

// Returns the partner cursor when its row agrees with the number typed in the picker, otherwise
// null. At end of file an empty number still returns the cursor, so a caller must test eof()
// before reading fields. For example, a typed "15" with the cursor on "16" gives null.
xb::Cursor* sklpredaj::partnerriadok() const {
  xb::Cursor* p = session().cursor("partner");
  if (!p) return nullptr;
  std::string cislo = trim(Vyb_partner.txtprij.Value.isText() ? Vyb_partner.txtprij.Value.str() : std::string());
  if (p->eof()) return cislo.empty() ? p : nullptr;
  return trim(text(*p, "partner")) == cislo ? p : nullptr;
}

// Rewrites dan on the undeleted sale lines from their dph_hlad: "1" takes dph1, "2" takes dph2,
// anything else keeps its rate. Both settings are read once at the start, so a change of rates has
// to come before the call.
void sklpredaj::dphriadkov(bool tuzemsko) {
  xb::Cursor* skv = session().cursor("skv");
  if (!skv) return;
  const double d1 = xb::setting<double>("dph1", 10), d2 = xb::setting<double>("dph2", 20);
  // Zero marks a cursor that stood at end of file. The scan finishes there anyway, so the pointer
  // is put back just for a real record number.
  uint32_t rec = skv->eof() ? 0 : skv->recno();
  for (skv->goTop(); !skv->eof(); skv->skip()) {
    if (skv->deleted()) continue;
    std::string h = trim(text(*skv, "dph_hlad"));
    if (h == "2") skv->replace("dan", Value::number(d2));
    if (h == "1") skv->replace("dan", Value::number(d1));
    // This must follow the two rate lines because it overrides them: a line with dph_hlad "2" and
    // dph_tp set first gets dph2 and then ends at 0.
    if (tuzemsko && Skl->ldph_tp && logicke(*skv, "dph_tp")) skv->replace("dan", Value::number(0));
  }
  if (rec) skv->go(rec);
}

// Applies the row under the picker to the form. The steps depend on their order: ldph_tp is set
// before the line rates are rewritten, and spzlavy is settled before the discount branch reads it.
void sklpredaj::ukoncinakcia() {
  ui::FormSession in(this);
  // 1. Only the row the picker stands on.
  xb::Cursor* p = partnerriadok();
  // A number that does not match the current row changes nothing on the form.
  if (!p) return;
  const std::string cislo = trim(Vyb_partner.txtprij.Value.isText() ? Vyb_partner.txtprij.Value.str() : std::string());
  // 2.
  lzakazfa = false;
  // Without a partner the invoice ban is already off and the discount mode returns to the form's
  // own settings. The later steps read columns of a row, so they are not reached.
  if (cislo.empty() || p->eof()) {
    ltlzlava = B("s_zltl");
    set("spzlavy", Value::number(Nset("s_zls", 1)));
    return;
  }
  // 3.
  if (B("e_sw_partdesm") && mapole(*p, "c_pmpc")) {
    // One partner value serves both fields: c_pmpc "3" makes n_pmpc and n_pmcd 3. A blank value
    // reloads both settings, so the previous partner's number does not linger.
    if (!trim(text(*p, "c_pmpc")).empty()) {
      n_pmpc = n_pmcd = xb::val(text(*p, "c_pmpc"));
    } else {
      n_pmpc = Nset("s_pmpc", 3);
      n_pmcd = Nset("s_pmcd", 2);
    }
  }
  // 4. Optional columns keep the form's default where the table lacks them.
  if (mapole(*p, "zakazfa")) lzakazfa = logicke(*p, "zakazfa");
  if (mapole(*p, "zaktlbobj")) lpovincobjed = logicke(*p, "zaktlbobj");
  ctypfapart = text(*p, "typ_fa");
  cpformapodn = text(*p, "formapodn");
  cparttyp_fadph = text(*p, "typ_fadph");
  // 5.
  const std::string drc = trim(text(*p, "drc"));
  // rfind from position 0 can match at the start alone, so this is a prefix test: "SK12" passes,
  // "CZSK" does not. dphriadkov reads the flag later when it sets reverse-charge lines to 0.
  Skl->ldph_tp = B("ldph") && drc.rfind("SK", 0) == 0;
  // 6.
  vobratu_valid(true);
  // 7.
  if (mapole(*p, "cenuroven")) {
    cpartcenuroven = text(*p, "cenuroven");
    // A blank or zero level leaves the price level chosen on the form alone.
    if (xb::val(cpartcenuroven) > 0) {
      Value pred = Cbocenuroven.Value;
      Cbocenuroven.selectValue(Value::character(trim(cpartcenuroven)));
      // The combo is compared before and after the selection, and its change handling, which
      // reprices the sale, runs on a difference. If either value is not text, it counts as
      // changed.
      bool zmena = !(pred.isText() && Cbocenuroven.Value.isText() && pred.str() == Cbocenuroven.Value.str());
      if (zmena) Cbocenuroven.InteractiveChange();
    }
  } else {
    cpartcenuroven = " ";
  }
  // 8. A warning only: the sale goes on.
  if (B("lalk") && mapole(*p, "alkcolcis") && trim(text(*p, "alkcolcis")).empty() &&
      trim(text(*p, "alkdiscis")).empty())
    xb::messageBox("UPOZORNENIE ! Odberateľ nemá pridelené číslo oprávnenia pre obchodovanie s alkoholom\r\n"
                   "alebo ho nemáte zaevidované !",
                   xb::mb::IconExclamation, "Kontrola povolenia obchodovať s alkoholom");
  // 9.
  if (B("e_tat")) {
    fa->ttt_eoid_part = trim(text(*p, "eoid"));
    fa->ttt_fid_part = trim(text(*p, "fid"));
  }
  // 10.-12.
  if (trim(S("s_datsp")) == "P") lzobrazdatsp_assign(logicke(*p, "tlac_datsp"));
  // Both sides must agree: the form's setting allows it and the partner's zakaztlzl does not
  // forbid it.
  ltlzlava = B("s_zltl") && !logicke(*p, "zakaztlzl");
  double sz = Nset("s_zls", 1);
  // The partner's letter outranks the form's setting: "D" gives mode 2 and "P" mode 5. A blank or
  // other letter keeps s_zls, so s_zls 4 with a blank stays 4 and with "D" becomes 2.
  std::string psz = xb::upper(trim(text(*p, "spzlavy")));
  if (psz == "D") sz = 2;
  if (psz == "P") sz = 5;
  set("spzlavy", Value::number(sz));
  // 13.
  std::string upres = trim(text(*p, "upres"));
  Vyb_partner.cmddetail.ToolTipText = upres.empty() ? "Zobrazí detail vybraného partnera" : upres;
  // 14. The category recalculation belongs to the discount controls.
  if (spzlavy >= 4) {
    // The old category is kept for comparison, so the recalculation runs just on a real change, in
    // mode 4 and outside lciznovu. Mode 5 stores the category without recalculating here.
    const double bola = nkatzlavy;
    nkatzlavy = num(*p, "katzlava");
    if (nkatzlavy != bola && spzlavy == 4 && !lciznovu) prepockatzl();
  } else if (spzlavy == 2 && !lciznovu) {
    double perc = num(*p, "poszlava");
    if (perc != nczlavaperc) {
      nczlavaperc_assign(perc);
    } else {
      Txtzlava.Valid();
    }
  }
  // 15., 16. The payment method chooses the movement.
  lpartdavfa = false;
  const std::string uhr = xb::upper(trim(text(*p, "spuhrady")));
  // The partner's payment letter may change the movement when the document is not in ldobropisy or
  // lrezimupravy and cpovindrobr is empty or "01".
  if (!ldobropisy && (cpovindrobr.empty() || cpovindrobr == "01") && !lrezimupravy && !uhr.empty()) {
    std::string novy;
    if (uhr == "H") novy = "02";
    // "F" is the one letter that depends on the form: 91 with lbuffer on, otherwise 01. A letter
    // not handled here leaves novy empty, and the movement stays.
    if (uhr == "F") novy = Vobratu.lbuffer ? "91" : "01";
    if (uhr == "Z") novy = "91";
    // The comma keeps both assignments under the one condition. lpartdavfa is therefore set even
    // when the movement is 01 already and no switch follows.
    if (uhr == "D") novy = "01", lpartdavfa = true;
    if (!novy.empty() && novy != pohyb()) {
      nastavpohyb(novy);
      vobratu_valid();
    }
  }
  // 17. OSS: a consumer of another state pays that state's rates.
  if (xb::upper(trim(S("e_region"))) == "SK") {
    // The state is reset before the tests, so a foreign consumer chosen earlier leaves no region
    // behind for the next partner.
    ctypdph = "Y";
    cregionoss.clear();
    if (B("u_dphoss") && trim(ckatdph).empty()) {
      Value datum = Txtdatum.Value.kind() == xb::Kind::Date ? Txtdatum.Value : fa->datum;
      Dphset(datum, "");
      const std::string stat = xb::upper(trim(text(*p, "statkod")));
      // A partner without ico, drc and dic is treated as a consumer; any one of the three numbers
      // rules out the OSS branch.
      const bool bezcisel =
          trim(text(*p, "ico")).empty() && trim(text(*p, "drc")).empty() && trim(text(*p, "dic")).empty();
      if (!stat.empty() && stat != "SK") {
        if (bezcisel) {
          ctypdph = "S";
          // A filled cregionosszak outranks the partner's state. With statkod "CZ", no numbers and
          // cregionosszak blank, ctypdph becomes "S" and cregionoss "CZ".
          cregionoss = trim(cregionosszak).empty() ? stat : trim(cregionosszak);
          Dphset(datum, cregionoss);
          dphriadkov(false);
        }
      } else {
        // A blank state counts as domestic. The lines are rewritten here too, which takes them off
        // another state's rates and applies the reverse charge.
        dphriadkov(true);
      }
    }
  }
  // 18.
  grid_zmeny();
}

// Completes the picker after its look-up. povpart remembers the last number handled, so validating
// the same partner again does not repeat the credit limit work.
void sklpredaj::validhod_dopln() {
  ui::FormSession in(this);
  const std::string cislo = trim(Vyb_partner.txtprij.Value.isText() ? Vyb_partner.txtprij.Value.str() : std::string());
  if (cislo.empty()) return;
  xb::Cursor* p = session().cursor("partner");
  // When the cursor is not on the typed partner, the row's fields count as blank or zero instead
  // of being read from a stranger's row.
  const bool naRiadku = p && !p->eof() && trim(text(*p, "partner")) == cislo;
  const std::string drc = naRiadku ? trim(text(*p, "drc")) : std::string();
  // 2.1
  bool zmena = false;
  if (cislo != trim(Vyb_partner.povpart)) {
    Vyb_partner.povpart = cislo;
    zmena = true;
    if (!Vyb_partner.lvyberasa && B("s_dphso") && !drc.empty()) Partstatdph(cislo);
  }
  // 2.2 Loyalty members get points instead of a limit.
  if (!lrezimupravy && B("s_cever")) {
    if (naRiadku && logicke(*p, "vp") && !lzakazvp) {
      Vyb_partner.lvpuse = true;
      Vyb_partner.nvpdisp = num(*p, "vp_body");
      Txtvpbody.Visible = Lblvpbody.Visible = Chkvpuse.Visible = true;
      // Switching this off makes the method return before the credit limit part below.
      Vyb_partner.lpocitajlimit = false;
    } else {
      Txtvpbody.Visible = Lblvpbody.Visible = Chkvpuse.Visible = false;
      Vyb_partner.lvpuse = false;
      Vyb_partner.nvpdisp = 0;
      lzlavavp_assign(false);
    }
  }
  // 3. The credit limit, once per partner.
  if (!zmena || lrezimupravy || !B("s_krlim") || !Vyb_partner.lpocitajlimit) return;
  if (!Vyb_partner.lvyberasa && B("s_dphso") && !drc.empty()) Partstatdph(drc);
  if (!p) return;
  const std::string famiesto = naRiadku ? trim(text(*p, "famiesto")) : std::string();
  if (!famiesto.empty()) {
    auto limit = partnerlimit(famiesto);
    if (limit) Vyb_partner.nkrlimit = *limit;
  } else {
    // Without famiesto the partner's own limit applies. Off the row it is 0, which makes limitdisp
    // hide the box.
    Vyb_partner.nkrlimit = naRiadku ? num(*p, "krlimit") : 0;
    n_pmpc = Nset("s_pmpc", 3);
    n_pmcd = Nset("s_pmcd", 2);
    if (B("e_sw_partdesm") && naRiadku && !trim(text(*p, "c_pmpc")).empty())
      n_pmpc = n_pmcd = xb::val(text(*p, "c_pmpc"));
  }
  // The balance and the uninvoiced deliveries are looked up just for forms that show them.
  if (!lzobrsaldo) return;
  if (Vyb_partner.cmddetail.Enabled) {
    Vyb_partner.vypsaldo();
    Vyb_partner.nnfdod = vypnfdod(cislo);
    Cmdfak.Enabled = true;
  } else {
    // A zero limit makes the limitdisp call below hide the whole block.
    Vyb_partner.nkrlimit = Vyb_partner.nsaldo = Vyb_partner.nnfdod = 0;
    Cmdfak.Enabled = false;
  }
  limitdisp();
}

// Works out what is left of the limit; its inputs must be filled beforehand. With limit 1000,
// nnfdod 200, nnrobp 50, nsaldo 300 and a sale of 150, 300 remains and npodklad is 5. A sale of
// 500 leaves -50 and npodklad 3. A limit of zero or less hides all four controls.
void sklpredaj::limitdisp() {
  ui::vyb_partner& v = Vyb_partner;
  const bool ukaz = v.nkrlimit > 0;
  if (ukaz) {
    v.nndisp = v.nkrlimit - v.nnfdod - v.nnrobp - v.nsaldo - ncprcenasdph;
    Txtdisp.npodklad = v.nndisp < 0 ? 3 : 5;
  }
  Lbllimit.Visible = Txtlimit.Visible = Txtdisp.Visible = Lbldisp.Visible = ukaz;
}

// Finds the limit held by another partner row. nullopt means no such partner, which differs from a
// partner whose limit is 0.
std::optional<double> sklpredaj::partnerlimit(const std::string& famiesto) {
  auto app = oapp();
  if (app && app->lsql) {
    auto v = sqlcislo("SELECT krlimit FROM partner WHERE partner = ?ckluc", famiesto, "_partlim");
    // sqlcislo returns 0 both for no row and for a stored zero, so the rows are checked
    // separately, before the alias is closed.
    bool najdeny = false;
    if (const xb::odbc::ResultSet* rs = xb::odbc::result("_partlim")) najdeny = !rs->rows.empty();
    else if (xb::Cursor* c = session().cursor("_partlim")) najdeny = (c->goTop(), !c->eof());
    if (session().used("_partlim")) session().closeAlias("_partlim");
    return najdeny ? v : std::nullopt;
  }
  xb::Cursor* p = session().cursor("partner");
  if (!p) return std::nullopt;
  // The form works with the current partner row, so the search has to leave the pointer where it
  // found it.
  uint32_t rec = p->eof() ? 0 : p->recno();
  std::optional<double> out;
  for (p->goTop(); !p->eof(); p->skip())
    if (!p->deleted() && trim(text(*p, "partner")) == famiesto) {
      out = num(*p, "krlimit");
      break;
    }
  if (rec) {
    p->go(rec);
  } else {
    // A cursor that started at end of file is moved back there, since a hit leaves it on the found
    // row.
    p->goBottom();
    p->skip();
  }
  return out;
}

double sklpredaj::vypnfdod(const std::string& partner) {
  ui::FormSession in(this);
  // Running the statement or opening the table may change the selected work area, so it is
  // restored before returning.
  const int area = session().selected();
  double suma = 0;
  bool made = false;
  auto app = oapp();
  if (app && app->lsql) {
    auto v = sqlcislo("SELECT SUM(pr_cenadph) AS suma FROM skl_dokl WHERE druh_poh = N'01' AND pr_vyd = N'V' AND "
                      "faktura = N'' AND partner = ?ckluc",
                      trim(partner), "_nefadl");
    made = v.has_value();
    suma = v.value_or(0);
  } else {
    xb::Cursor* d = session().cursor("skl_dokl");
    if (!d && opendbf("skl_dokl")) d = session().cursor("skl_dokl");
    if (d) {
      made = true;
      for (d->goTop(); !d->eof(); d->skip()) {
        if (d->deleted()) continue;
        // These conditions mirror the WHERE clause of the statement above; a change to one has to
        // be made in both, or the two kinds of database give different sums.
        if (trim(text(*d, "druh_poh")) == "01" && trim(text(*d, "pr_vyd")) == "V" && trim(text(*d, "faktura")).empty() &&
            trim(text(*d, "partner")) == trim(partner))
          suma += num(*d, "pr_cenadph");
      }
    }
  }
  session().select(area);
  return made ? suma : 0;
}

}  // namespace trav
