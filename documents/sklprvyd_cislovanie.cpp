// The document form's numbering: the next number, the warehouse and movement
// changes and the check of a typed number.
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

namespace {

// The movement kinds of one direction only while the series by movement
// kind reads or writes its template row: the same code stands in both
// directions with a series of its own. Transfers take the issue kind.
class KindsOfDirection {
 public:
  // Adds a direction condition to the skl_kfg filter for as long as the object lives. If the table
  // cannot be opened, the exception is swallowed and the cursor test below decides what happens.
  explicit KindsOfDirection(const std::string& prvyd) {
    xb::SelectGuard keep;
    auto& s = xb::session();
    if (!s.used("skl_kfg")) try {
        opendbf(Value::character("skl_kfg"), Value::number(1));
      } catch (const std::exception&) {
      }
    // Without the cursor or its pr_vyd column, t_ ends up null, and the constructor and destructor
    // both leave filters untouched.
    t_ = s.cursor("skl_kfg");
    if (!t_ || !t_->hasField("pr_vyd")) {
      t_ = nullptr;
      return;
    }
    // The filter in force is saved first, then narrowed. Its parentheses keep an "or" inside it
    // from escaping the direction test: with prvyd "R" and filter "a or b" the result is (a or b)
    // and alltrim(pr_vyd) == "V".
    was_ = t_->filter();
    const std::string dir = prvyd == "R" ? "V" : prvyd;
    const std::string only = "alltrim(pr_vyd) == \"" + dir + "\"";
    t_->setFilter(was_.empty() ? only : "(" + was_ + ") and " + only);
    t_->goTop();
  }
  ~KindsOfDirection() {
    if (t_) t_->setFilter(was_);
  }

 private:
  // Not owned; null means there is no filter to put back.
  xb::Cursor* t_ = nullptr;
  std::string was_;
};

}  // namespace

// --- numbering --------------------------------------------------------------

void sklprvyd::autcis() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  // Must run before the reads below, which pick up the number and the switch it leaves in Autcisl.
  // A cktore of "I" or "O" selects its own pair; any other value, empty included, takes the
  // document pair.
  Autcisl->autcis_();
  const std::string which = xb::upper(xb::alltrim(Autcisl->cktore));
  const std::string& n = which == "I" ? Autcisl->cninecislo : which == "O" ? Autcisl->cnothcislo : Autcisl->cndokcislo;
  // A series that is not numbered leaves its last number in place (the
  // number typed for the document before); the next document gets none.
  const bool on = which == "I" ? Autcisl->ineautcis : which == "O" ? Autcisl->othautcis : Autcisl->dokautcis;
  fa->dod_list = on ? n : std::string();
  Txtdoklad.Refresh();
}

void sklprvyd::vskladu_zmena() {
  ui::FormSession in(this);
  // Acts only when s_spc is 2, while vobratu_zmena needs 3, so a given setting lets at most one of
  // the two change the series.
  if (int(nastavenieN("s_spc", 1)) != 2 || lrezimupravy || lobjed || lponuka) return;
  const std::string sklad = xb::alltrim(fa->sklad);
  // An unchanged warehouse stops here, so repeating the event does not ask for another number.
  if (sklad.empty() || sklad == xb::alltrim(Autcisl->ckey)) return;
  // Called while ckey and ctypobratu still describe the previous series; both are replaced only
  // afterwards. Direction "V" with warehouse "01" then gives "SV01".
  Autcisl->zrusblok();
  Autcisl->ckey = sklad;
  Autcisl->ctypobratu = std::string(prvyd == "P" ? "SP" : prvyd == "V" ? "SV" : "SR") + sklad;
  autcis();
}

void sklprvyd::vobratu_zmena() {
  ui::FormSession in(this);
  if (int(nastavenieN("s_spc", 1)) != 3 || lrezimupravy || lobjed || lponuka) return;
  std::string kind = xb::alltrim(fa->druhobratu);
  // Transfers use kind "09" whatever the document holds, so even an empty druhobratu passes the
  // next test.
  if (prvyd == "R") kind = "09";
  if (kind.empty() || kind == xb::alltrim(Autcisl->ckey)) return;
  Autcisl->zrusblok();
  Autcisl->ckey = kind;
  // The direction set on Vobratu wins over the form's own. Anything but "P" gets the issue prefix,
  // so a transfer with cprvyd empty becomes "IDSV09".
  const std::string dir = Vobratu.cprvyd.empty() ? prvyd : Vobratu.cprvyd;
  Autcisl->ctypobratu = (dir == "P" ? "IDSP" : "IDSV") + kind;
  // Has to be a named local: it must outlive autcis(), and its destructor then restores the
  // filter, also when autcis() throws.
  KindsOfDirection only(prvyd);
  autcis();
}

bool sklprvyd::txtdoklad_valid(bool bezotazky) {
  ui::FormSession in(this);
  // The number typed, not the one the box read before.
  if (Txtdoklad.changedSinceRead()) Txtdoklad.writeBack();
  const std::string number = xb::alltrim(fa->dod_list);
  // A disabled box, edit mode or an empty number is accepted unchecked, and Autcisl keeps the
  // number it had.
  if (!Txtdoklad.Enabled || lrezimupravy || number.empty()) return true;
  if (hasProperty("c_newvydd", 'C')) set("c_newvydd", Value::character(fa->dod_list));
  bool loaded = false;
  if (lobjed) {
    // An order of this number may be taken over whole.
    std::string key;
    if (sql()) {
      auto r = sqlExec("select id_obj from o_dokl where obj_cislo = ?", {Value::character(number)});
      if (r && !r->rows.empty() && !r->rows[0].empty()) key = trimmed(r->rows[0][0]);
    } else {
      xb::SelectGuard keep;
      if (!xb::session().used("o_dokl")) try {
          opendbf(Value::character("o_dokl"));
        } catch (const std::exception&) {
        }
      if (xb::Cursor* d = xb::session().cursor("o_dokl"); d && d->hasField("obj_cislo")) {
        // The scan moves the record pointer, so the position is remembered; 0 stands for end of
        // file, where no return is made.
        const uint32_t at = d->eof() ? 0 : d->recno();
        for (uint32_t r = 1; r <= d->reccount() && key.empty(); ++r) {
          d->go(r);
          if (!d->deleted() && xb::alltrim(d->get("obj_cislo").str()) == number) key = trimmed(d->get("id_obj"));
        }
        if (at) d->go(at);
      }
    }
    // bezotazky skips the question. Answering no leaves loaded false, and the typed number is kept
    // for a new order.
    if (!key.empty() &&
        (bezotazky || xb::messageBox("Objednávka '" + number + "' existuje. Chcete preniesť jej obsah do dokladu ?",
                                     xb::mb::IconQuestion | xb::mb::YesNo, "Prevod objednávky") == xb::mb::AnswerYes)) {
      natiahniobj(key);
      Vyb_partner.validhodn();
      Vyb_partner.Refresh();
      loaded = true;
    }
  } else if (!lponuka) {
    bool exists = false;
    if (sql()) {
      // A number is taken only within its own direction: "15" used on a receipt does not block
      // "15" on an issue.
      auto r = sqlExec("select count(*) as pocet from skl_dokl where dod_list = ? and pr_vyd = ?",
                       {Value::character(number), Value::character(prvyd)});
      exists = r && !r->rows.empty() && r->rows[0].at(0).toDouble() > 0;
    } else {
      xb::SelectGuard keep;
      // A failed open is not caught here, unlike for orders, so it cannot pass for a free number.
      if (!xb::session().used("skl_dokl")) opendbf(Value::character("skl_dokl"));
      if (xb::Cursor* d = xb::session().cursor("skl_dokl")) {
        const uint32_t at = d->eof() ? 0 : d->recno();
        for (uint32_t r = 1; r <= d->reccount() && !exists; ++r) {
          d->go(r);
          exists = !d->deleted() && xb::alltrim(d->get("dod_list").str()) == number &&
                   xb::alltrim(d->get("pr_vyd").str()) == prvyd;
        }
        if (at) d->go(at);
      }
    }
    if (exists) {
      xb::messageBox("Doklad '" + number + "' existuje. Ak ho chcete upravovať, musíte si ho otvoriť cez prehľad dokladov !!!",
                     xb::mb::IconInformation, "Kontrola čísla dokladu");
      return false;
    }
  }
  // Only a number that stays with a new document goes to Autcisl. After an order is taken over,
  // edit mode is switched on instead, which makes later calls here and in the two change handlers
  // return early.
  if (!loaded) Autcisl->cndokcislo = fa->dod_list;
  if (lrezimupravy != loaded) set("lrezimupravy", Value::logical(loaded));
  return true;
}

void sklprvyd::zistikurz(const std::string& mena) {
  ui::FormSession in(this);
  double k = e_kurzzisti(mena, Value::date(xb::today()));
  // Zero counts as no rate. After a second zero the rate becomes 1, so neither nkurz nor fa->kurz
  // is left at zero.
  if (k == 0) k = e_kurzzisti(mena, Value::date(xb::today()));
  if (k == 0) k = 1;
  nkurz = k;
  fa->kurz = k;
  // The public variable fa may be missing, may not be an object or may lack kurz; it is updated
  // only when all three hold.
  if (auto pub = xb::vars().exists("fa") ? xb::vars().get("fa") : Value(); pub.kind() == xb::Kind::Object && pub.obj())
    if (pub.obj()->hasProperty("kurz")) pub.obj()->set("kurz", Value::number(k));
}

}  // namespace trav
