// The card sale: the card button's steps around the cash sale's, and the
// hand-over of the total to the payment terminal.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/components.h"
#include "sales/predaj_hlavicka.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;
namespace fs = std::filesystem;

namespace {

const char* kTerminal = "Komunikácia s platobným terminálom";

}  // namespace

// Steps that can refuse the sale come before the terminal is asked, so a bad line or a zero price
// stops the sale with no card charged. The result is true only for a receipt that was printed
// while `lciznovu` is off.
bool sklpredaj::cmdsek_click() {
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  cpayterm_cust.clear();
  nastavpohyb("08");
  vobratu_valid(true);
  if (xb::vars().exists("oexdisp")) {
    Value d = xb::vars().get("oexdisp");
    if (auto o = d.kind() == xb::Kind::Object ? d.obj() : nullptr) {
      if (o->hasProperty("criadok1")) o->set("criadok1", Value::character("Celkom"));
      if (o->hasProperty("criadok2")) o->set("criadok2", Value::character(sumadispleja(Display.nsdph, 20)));
      if (o->hasMethod("displaytext")) o->call("displaytext");
    }
  }
  if (tlefox && tlefox->hasMethod("display_text"))
    tlefox->call("display_text", {Value::character("Celkom"), Value::character(sumadispleja(Display.nsdph, 16))});
  Txtfaktura.setValue(Value::character(""));
  if (!kontrolatat()) return false;
  kontrolaobalov();
  fa->prevoddopublic();
  pridajzaznam(true);
  if (!kontrola_sklcis()) return false;
  // `kontrola_cenysdph` answers true when no line has a zero price; `lpovolcenu_0` skips the check
  // altogether.
  if (!lpovolcenu_0 && !kontrola_cenysdph()) return false;
  odstranprazdneriadky();
  if (!kontrolanuly()) return false;
  bool vytlacene = false;
  zostavhlavicku();
  // a payment the terminal took: a receipt that then fails must say so
  bool zaplatene = false;
  if (lpayterm && (zacina(paytyp, "INGENICO") || zacina(paytyp, "PRINTEC"))) {
    // Cleared first, so an acceptance left from an earlier sale is not taken for this one.
    // `sendpay2term` also returns true when nothing was charged, which is why `zaplatene` is read
    // from this flag and not from the result.
    lplatbaprijata = false;
    if (!sendpay2term()) return false;
    zaplatene = lplatbaprijata;
  }
  if (lokamzstorno) otocmnozstva(skv);
  rvm_eans = rvm_zisti();
  vytlacene = tlacpodlarodiny(true, false, false);
  if (lokamzstorno && vytlacene) otocmnozstva(skv);
  bool vysledok = true;
  if (vytlacene && !lciznovu) {
    // With `lautzarad` the sale is filed at once and the form goes back from movement "08" to
    // "02", undoing the switch made at the start of this method.
    if (lautzarad) {
      cislopouzite();
      Cmdzarad.Enabled = true;
      cmdzarad_click();
      nastavpohyb("02");
      vobratu_valid(false);
    } else {
      prepnistorno(true);
    }
  } else {
    Cmdzarad.Enabled = false;
    // nothing printed is no completed sale
    vysledok = false;
    // A printed receipt with `lciznovu` on also ends in this branch, so `vytlacene` is tested
    // again before the warning.
    if (!vytlacene && zaplatene)
      xb::messageBox("Platba kartou bola na platobnom termináli prijatá, ale doklad sa nevytlačil.\r\n"
                     "Pri opakovanej tlači dokladu platbu na termináli znovu nezadávajte.",
                     xb::mb::IconExclamation, kTerminal);
  }
  fa->prevodzpublic();
  return vysledok;
}

// Answers whether the sale may go on, not whether the card was charged; the latter is told by
// `lplatbaprijata`, set for code 0 alone.
bool sklpredaj::sendpay2term() {
  // Code 9 stands until the terminal answers: with no `Payterm`, or no value from `spusti`, the
  // cashier gets the time-out question.
  int kod = 9;
  std::error_code ec;
  const fs::path kopia = fs::path(xb::os::defaultFolder()) / "payprintcust.txt";
  // The old customer copy goes first, so a file found after code 0 is not left from an earlier
  // payment. With `ec` a missing file raises no exception.
  fs::remove(kopia, ec);
  // A total of 0 or, say, -5.00 goes on to printing without the terminal.
  if (ncprcenasdph <= 0) return true;
  cpayterm_cust.clear();
  if (Payterm)
    if (std::optional<int> k = Payterm->spusti(ncprcenasdph, trim(paytyp), trim(payport), trim(pay_id))) kod = *k;
  const std::string otazka = "\r\n\r\nChcete napriek tomu zapísať doklad a platby do platobného terminálu zapisovať ručne ?";
  // The second button, No, is the default, so going on without the terminal has to be chosen on
  // purpose.
  auto pokracovat = [&](const std::string& sprava) {
    return xb::messageBox(sprava + otazka, xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond, kTerminal) ==
           xb::mb::AnswerYes;
  };
  switch (kod) {
    case 0:
      lplatbaprijata = true;
      if (lpayprint && fs::exists(kopia, ec)) {
        std::ifstream in(kopia, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        cpayterm_cust = ss.str();
      }
      return true;
    case 3:
      xb::messageBox("Operácia na platobnom termináli bola prerušená obsluhou alebo vypršal čas čakania...",
                     xb::mb::IconStop, kTerminal);
      return false;
    case 7:
      return pokracovat("Operácia na platobnom termináli bola zamietnutá...");
    case 8:
      if (pokracovat("Platobný terminál nereaguje - skontrolujte jeho pripojenie k počítaču !")) {
        // Going on after code 8 also switches the terminal off for later card sales, until
        // `lpayterm` is set again; after codes 7 and 9 it stays on.
        lpayterm = false;
        return true;
      }
      return false;
    case 9:
      return pokracovat("Platobný terminál nereaguje - vypršal čas čakania na odozvu !");
    // Codes not listed above stop the sale without a message.
    default:
      return false;
  }
}

}  // namespace trav
